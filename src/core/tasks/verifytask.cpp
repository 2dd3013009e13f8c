/*
 * Runs mhl::verifyFolder, whose callback stores the current file and byte figures under a mutex
 * for the getters.
 */
#include "verifytask.h"

#include <QMutexLocker>

namespace qm {

VerifyTask::VerifyTask(const QString& folder, QObject* parent) : Task(parent), root(folder) {}

VerifyTask::~VerifyTask() {
    stopAndWait();
}

Task::End VerifyTask::run() {
    report = mhl::verifyFolder(root, control, [this](const QString& name, qint64 done, qint64 all) {
        {
            QMutexLocker lock(&mutex);
            file = name;
            before = done;
            total = all;
        }
        // Emitted after the lock is released: a directly connected slot may call currentFile(),
        // which would deadlock on the held mutex.
        Q_EMIT progressed();
    });
    if (!report.error.isEmpty())
        return {Outcome::Failed, report.error};
    return {report.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

QString VerifyTask::currentFile() const {
    QMutexLocker lock(&mutex);
    return file;
}

qint64 VerifyTask::bytesDone() const {
    QMutexLocker lock(&mutex);
    // Adds the live counter to the last callback's figure: 300 and 20 give 320.
    return before + control.bytesDone.load();
}

qint64 VerifyTask::bytesTotal() const {
    QMutexLocker lock(&mutex);
    return total;
}

} // namespace qm
