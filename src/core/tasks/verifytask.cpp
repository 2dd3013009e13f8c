#include "verifytask.h"

#include <QDir>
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
    return before + control.bytesDone.load();
}

qint64 VerifyTask::bytesTotal() const {
    QMutexLocker lock(&mutex);
    return total;
}

QString verifyReportText(const QString& folder, const mhl::VerifyReport& report) {
    const QString where = QDir::toNativeSeparators(folder);
    if (!report.error.isEmpty())
        return QStringLiteral("Could not verify %1: %2.").arg(where, report.error);
    if (report.cancelled)
        return QStringLiteral("The check of %1 was stopped.").arg(where);
    QString text = report.allGood()
                       ? QStringLiteral("All %1 recorded files in %2 are as recorded.")
                             .arg(report.verified)
                             .arg(where)
                       : QStringLiteral("%1 recorded files in %2 are as recorded; these are not:")
                             .arg(report.verified)
                             .arg(where);
    auto list = [&](const QString& head, const QStringList& paths) {
        if (!paths.isEmpty())
            text += QStringLiteral("\n\n") + head + QLatin1Char('\n') + paths.join('\n');
    };
    auto problems = [&](const QString& head, const QList<mhl::Problem>& found) {
        QStringList lines;
        for (const mhl::Problem& p : found)
            lines << p.path + QStringLiteral(": ") + p.reason;
        list(head, lines);
    };
    list(QStringLiteral("Missing:"), report.missing);
    list(QStringLiteral("Changed since they were recorded:"), report.changed);
    list(QStringLiteral("Not recorded:"), report.unrecorded);
    problems(QStringLiteral("Could not be checked:"), report.unreadable);
    problems(QStringLiteral("Manifests that do not match their chain entry:"), report.manifests);
    return text;
}

} // namespace qm
