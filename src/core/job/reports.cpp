#include "reports.h"

#include "copy/copyjob.h"

#include <QDir>

namespace qm {

CopySummary summarizeCopy(const CopyJob& job) {
    CopySummary summary;
    summary.toolName = job.toolName();
    summary.startError = job.startError();
    summary.failures = job.failures();
    summary.differentSkipped = job.differentSkipped();
    summary.manifestPath = job.manifestPath();
    summary.reportPath = job.reportPath();
    summary.recordError = job.recordError();
    return summary;
}

CopyReport copyReportText(const CopySummary& summary) {
    if (!summary.startError.isEmpty())
        return {QStringLiteral("Copy stopped: the copy tool could not be started."),
                QStringLiteral("The copy tool \"%1\" could not be started:\n%2")
                    .arg(summary.toolName, summary.startError)};
    CopyReport report{QStringLiteral("all done!"), QStringLiteral("all done!")};
    if (!summary.failures.isEmpty()) {
        report.status +=
            QStringLiteral(" %1 file(s) could not be copied.").arg(summary.failures.size());
        report.box += QStringLiteral("\n\nThese files could not be copied:\n") +
                      summary.failures.join(QLatin1Char('\n'));
    }
    if (!summary.differentSkipped.isEmpty())
        report.box += QStringLiteral("\n\nThese files were not copied, because a different file "
                                     "of the same name is already in the output folder:\n") +
                      summary.differentSkipped.join(QLatin1Char('\n'));
    if (!summary.manifestPath.isEmpty())
        report.box += QStringLiteral("\n\nRecorded in the ASC MHL manifest ") +
                      QDir::toNativeSeparators(summary.manifestPath);
    if (!summary.reportPath.isEmpty())
        report.box +=
            QStringLiteral("\nPull report: ") + QDir::toNativeSeparators(summary.reportPath);
    if (!summary.recordError.isEmpty())
        report.box += QStringLiteral("\n\nThe records of this copy could not be written: ") +
                      summary.recordError;
    return report;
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
    // Left by a verified copy that was stopped; they do not make the recorded files wrong.
    list(QStringLiteral("Unfinished copies of an earlier run:"), report.unfinished);
    problems(QStringLiteral("Could not be checked:"), report.unreadable);
    problems(QStringLiteral("Manifests that do not match their chain entry:"), report.manifests);
    return text;
}

} // namespace qm
