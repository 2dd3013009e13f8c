#include "verifytask.h"

#include <QMutexLocker>
#include <QThread>

namespace qm {

VerifyTask::VerifyTask(const QString& folder, QObject* parent) : QObject(parent), root(folder) {}

VerifyTask::~VerifyTask() {
    if (!thread)
        return;
    control.cancel = true;
    thread->wait();
    delete thread;
}

void VerifyTask::start() {
    thread = QThread::create([this] {
        report =
            mhl::verifyFolder(root, control, [this](const QString& name, qint64 done, qint64 all) {
                QMutexLocker lock(&mutex);
                file = name;
                before = done;
                total = all;
            });
    });
    connect(thread, &QThread::finished, this, [this] { Q_EMIT finished(); });
    thread->start();
}

QString VerifyTask::currentFile() const {
    QMutexLocker lock(&mutex);
    return file;
}

qint64 VerifyTask::bytesDone() const {
    QMutexLocker lock(&mutex);
    return before + control.bytesDone.load();
}

qint64 VerifyTask::bytesTotal() const {
    QMutexLocker lock(&mutex);
    return total;
}

} // namespace qm
