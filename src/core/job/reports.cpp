/*
 * Turns the result of a copy job or of a folder check into tallies, headings and texts for the
 * user. summarizeCopy() reads the job once into a CopySummary; copyStatusLine() and
 * copyEndReport() work from that summary and never touch the job. verifyEndReport() builds the
 * same kind of EndReport from a check's findings, and plainText() and sectionsText() flatten a
 * report into a string. The functions keep no state between calls, and counts, sizes and durations
 * get their wording from the helpers at the end.
 */
#include "reports.h"

#include "copy/copyjob.h"

#include <QDir>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <utility>

namespace qm {

namespace {

// A negative size still counts as a file but adds no bytes, so that it cannot lower the sum.
void count(Tally& tally, qint64 bytes) {
    ++tally.files;
    tally.bytes += std::max<qint64>(0, bytes);
}

QString tallyLine(const QString& what, const Tally& tally) {
    return QStringLiteral("%1: %2, %3").arg(what, fileCount(tally.files), sizeText(tally.bytes));
}

QString nativePaths(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The order of the tests decides: a start error or a stop outranks failures. Files skipped because
// they differ count as trouble like failed ones, while files skipped as already there count as
// delivered: two failed and one skipped give "Done with failures", two failed alone give "Failed".
// A record that could not be written is enough to deny a plain "Done".
QString copyHeading(const CopySummary& summary) {
    if (!summary.startError.isEmpty() || summary.stopped)
        return QStringLiteral("Stopped");
    const int troubles = summary.failed.files + summary.different.files;
    // Nothing reached the output folder: never worded as if the job had done its work.
    if (troubles > 0 && summary.copied.files + summary.skipped.files == 0)
        return QStringLiteral("Failed");
    if (troubles > 0 || !summary.recordError.isEmpty())
        return QStringLiteral("Done with failures");
    return QStringLiteral("Done");
}

QString timeAndSpeed(const CopySummary& summary) {
    QString line = QStringLiteral("Time: ") + durationWords(summary.seconds);
    // Only copied bytes count towards the average, since skipped files would inflate it:
    // 1073741824 bytes in 80 seconds are 1024 / 80 = 12.8 MB/s. The test also keeps a zero
    // duration out of the division.
    if (summary.copied.bytes > 0 && summary.seconds > 0)
        line += QStringLiteral(", on average %1 MB/s")
                    .arg(double(summary.copied.bytes) / 1048576.0 / summary.seconds, 0, 'f', 1);
    return line;
}

} // namespace

CopySummary summarizeCopy(const CopyJob& job) {
    CopySummary summary;
    summary.toolName = job.toolName();
    summary.startError = job.startError();
    summary.stopped = job.wasStopped();
    summary.failures = job.failures();
    summary.differentSkipped = job.differentSkipped();
    summary.missing = job.notFound();
    // Items and outcomes are read by the same index, so the job must hold an outcome for each
    // item.
    for (int k = 0; k < job.items().size(); ++k) {
        const CopyOutcome& outcome = job.outcomes().at(k);
        // The outcome's own size wins; a negative one means it is unknown, and the size listed
        // with the item stands in.
        const qint64 bytes = outcome.bytes >= 0 ? outcome.bytes : job.items().bytes(k);
        switch (outcome.kind) {
        case CopyOutcome::Copied:
            count(summary.copied, bytes);
            if (outcome.mended)
                summary.mended << nativePaths(job.items().target(k));
            break;
        case CopyOutcome::Skipped:
            count(summary.skipped, bytes);
            break;
        case CopyOutcome::SkippedDifferent:
            count(summary.different, bytes);
            break;
        case CopyOutcome::Failed:
            count(summary.failed, bytes);
            break;
        // A file never tried and one cut short by a stop share one tally, which copyEndReport()
        // words as cancelled.
        case CopyOutcome::Pending:
        case CopyOutcome::Cancelled:
            count(summary.notCopied, bytes);
            break;
        }
    }
    summary.seconds = job.durationSeconds();
    summary.outputFolder = job.outputFolder();
    summary.manifestPath = job.manifestPath();
    summary.reportPath = job.reportPath();
    summary.manifestPaths = job.manifestPaths();
    summary.reportPaths = job.reportPaths();
    // Each folder's own tally, in the vocabulary of the outcomes.
    QMap<QString, QMap<int, int>> perFolder;
    // The map sorts by path, so this list keeps the order in which the folders first appear in the
    // outcomes.
    QStringList folders;
    for (const CopyOutcome& outcome : job.outcomes())
        for (const CopyOutcome::AtFolder& at : outcome.folders) {
            // Has to be asked before the increment below, which creates the folder's entry. A new
            // counter starts at 0.
            if (!perFolder.contains(at.folder))
                folders << at.folder;
            ++perFolder[at.folder][at.kind];
        }
    for (const QString& folder : qAsConst(folders)) {
        QStringList counts;
        // value() returns a copy; binding it to a const reference keeps that copy alive for the
        // loop. The map is ordered by key, so the counts follow the numeric order of the outcome
        // kinds.
        const QMap<int, int>& kinds = perFolder.value(folder);
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
            counts << QStringLiteral("%1 %2")
                          .arg(it.value())
                          .arg(outcomeWord(CopyOutcome::Kind(it.key())));
        // Both texts go in with one arg() call: with two calls, a "%2" inside the folder's name
        // would be taken for a place marker.
        summary.folderLines << QStringLiteral("In %1: %2")
                                   .arg(nativePaths(folder), counts.join(QStringLiteral(", ")));
    }
    summary.recordError = job.recordError();
    return summary;
}

QString copyStatusLine(const CopySummary& summary) {
    if (!summary.startError.isEmpty())
        return QStringLiteral("Copy stopped: the copy tool could not be started.");
    if (summary.failures.isEmpty())
        return QStringLiteral("all done!");
    // The number is the length of the failures list; files skipped because they differ are not in
    // it.
    return QStringLiteral("all done! %1 file(s) could not be copied.").arg(summary.failures.size());
}

EndReport copyEndReport(const CopySummary& summary) {
    EndReport report;
    report.title = QStringLiteral("Copy");
    report.heading = copyHeading(summary);
    report.outputFolder = summary.outputFolder;
    // Without a running tool there are no figures to show, so the report ends here, with the
    // output folder set but no tallies, time or sections.
    if (!summary.startError.isEmpty()) {
        report.summary << QStringLiteral("The copy tool \"%1\" could not be started:\n%2")
                              .arg(summary.toolName, summary.startError);
        return report;
    }
    // The pointers lead into `summary`, which outlives this list. The order here is the order of
    // the lines in the report, and tallies without files are left out.
    const std::initializer_list<std::pair<QString, const Tally*>> tallies = {
        {QStringLiteral("Copied"), &summary.copied},
        {QStringLiteral("Skipped, already in the output folder"), &summary.skipped},
        {QStringLiteral("Skipped-different, a different file of the same name is in the output "
                        "folder"),
         &summary.different},
        {QStringLiteral("Failed"), &summary.failed},
        {QStringLiteral("Cancelled, the copy was stopped"), &summary.notCopied}};
    for (const auto& [what, tally] : tallies)
        if (tally->files > 0)
            report.summary << tallyLine(what, *tally);
    // Asked before the missing items and the time are added: after them the summary would never be
    // empty and this line never shown.
    if (report.summary.isEmpty())
        report.summary << QStringLiteral("No files to copy.");
    if (!summary.missing.isEmpty())
        report.summary << QStringLiteral("Missing: %1 without media").arg(summary.missing.size());
    report.summary << timeAndSpeed(summary);
    if (!summary.recordError.isEmpty())
        report.summary << QStringLiteral("The records of this copy could not be written: ") +
                              summary.recordError;

    // Empty lists add no section, so the calls below need no tests of their own.
    auto section = [&](const QString& head, const QStringList& lines) {
        if (!lines.isEmpty())
            report.sections.append({head, lines});
    };
    section(QStringLiteral("These files could not be copied:"), summary.failures);
    section(QStringLiteral("These files were not copied, because a different file of the same "
                           "name is already in the output folder:"),
            summary.differentSkipped);
    section(QStringLiteral("Missing, no media found:"), summary.missing);
    section(QStringLiteral("Mended, the damaged copy replaced by a checked copy of its source:"),
            summary.mended);
    section(QStringLiteral("Output folders:"), summary.folderLines);
    QStringList records;
    // Those of the first folder stand for all when no list is given.
    const auto all = [](const QStringList& paths, const QString& first) {
        // One path given alone becomes a list of one; with neither given the result is empty, and
        // the "Recorded in:" section disappears.
        return paths.isEmpty() && !first.isEmpty() ? QStringList{first} : paths;
    };
    for (const QString& path : all(summary.manifestPaths, summary.manifestPath))
        records << QStringLiteral("ASC MHL manifest: ") + nativePaths(path);
    for (const QString& path : all(summary.reportPaths, summary.reportPath))
        records << QStringLiteral("Pull report: ") + nativePaths(path);
    // A report opens at most one pull report, the one in `reportPath`, even when several folders
    // have their own and all are listed.
    if (!summary.reportPath.isEmpty())
        report.pullReport = summary.reportPath;
    section(QStringLiteral("Recorded in:"), records);
    return report;
}

QString sectionsText(const QList<EndReport::Section>& sections) {
    QString text;
    for (const EndReport::Section& section : sections) {
        // A headed section is set off by a blank line; one without a head starts on the very next
        // line, as listReport() needs for its bare lines.
        text += section.head.isEmpty() ? QStringLiteral("\n")
                                       : QStringLiteral("\n\n") + section.head + QLatin1Char('\n');
        text += section.lines.join(QLatin1Char('\n'));
    }
    return text;
}

// The title and the action are not part of the text.
QString plainText(const EndReport& report) {
    QString text = report.heading;
    if (!report.summary.isEmpty())
        text += QLatin1Char('\n') + report.summary.join(QLatin1Char('\n'));
    return text + sectionsText(report.sections);
}

// The lines go into a section without a head, so plainText() puts them directly below the heading.
EndReport listReport(const QString& title, const QString& heading, const QStringList& lines) {
    EndReport report;
    report.title = title;
    report.heading = heading;
    report.sections.append({QString(), lines});
    return report;
}

EndReport verifyEndReport(const QString& folder, const mhl::VerifyReport& found) {
    EndReport report;
    report.title = QStringLiteral("Verify a copied folder");
    report.outputFolder = folder;
    const QString where = nativePaths(folder);
    // An error is tested first and hides a stop. Both ways out leave the sections empty, so a
    // partial result is never shown as if it were the whole.
    if (!found.error.isEmpty()) {
        report.heading = QStringLiteral("Could not verify");
        report.summary << QStringLiteral("Could not verify %1: %2.").arg(where, found.error);
        return report;
    }
    if (found.cancelled) {
        report.heading = QStringLiteral("Stopped");
        report.summary << QStringLiteral("The check of %1 was stopped.").arg(where);
        return report;
    }
    report.heading = found.allGood() ? QStringLiteral("Done") : QStringLiteral("Differences found");
    // The number goes in before the path, so percent signs in the folder's name are no longer
    // looked at when the markers are replaced.
    report.summary << (found.allGood()
                           ? QStringLiteral("All %1 recorded files in %2 are as recorded.")
                                 .arg(found.verified)
                                 .arg(where)
                           : QStringLiteral(
                                 "%1 recorded files in %2 are as recorded; these are not:")
                                 .arg(found.verified)
                                 .arg(where));
    auto list = [&](const QString& head, const QStringList& paths) {
        if (!paths.isEmpty())
            report.sections.append({head, paths});
    };
    // Joins path and reason into one line each and hands them to list(), which drops an empty
    // group.
    auto problems = [&](const QString& head, const QList<mhl::Problem>& problems) {
        QStringList lines;
        for (const mhl::Problem& p : problems)
            lines << p.path + QStringLiteral(": ") + p.reason;
        list(head, lines);
    };
    list(QStringLiteral("Missing:"), found.missing);
    list(QStringLiteral("Changed since they were recorded:"), found.changed);
    // Mending is offered for changed files only; missing or unrecorded ones alone leave the action
    // empty.
    if (!found.changed.isEmpty())
        report.action = QStringLiteral("Mend damaged copies");
    list(QStringLiteral("Not recorded:"), found.unrecorded);
    // Left by a verified copy that was stopped; they do not make the recorded files wrong.
    list(QStringLiteral("Unfinished copies of an earlier run:"), found.unfinished);
    problems(QStringLiteral("Could not be checked:"), found.unreadable);
    problems(QStringLiteral("Manifests that do not match their chain entry:"), found.manifests);
    return report;
}

// The summary and the sections without the heading, unlike plainText().
QString verifyReportText(const QString& folder, const mhl::VerifyReport& report) {
    const EndReport shown = verifyEndReport(folder, report);
    return shown.summary.join(QLatin1Char('\n')) + sectionsText(shown.sections);
}

QString fileCount(int files) {
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

QString sizeText(qint64 bytes) {
    // A fixed locale keeps the text the same whatever the system's language. The traditional
    // format counts in steps of 1024 but writes KB and MB: 1536 bytes become "1.50 KB".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

QString durationWords(double seconds) {
    // Rounded to whole seconds before it is split, so that 59.5 becomes "1 min 00 s" and never "60
    // s". A negative duration counts as 0. For 3725.6 the whole is 3726, which gives "1 h 02 min
    // 06 s".
    const qint64 whole = qint64(std::max(0.0, seconds) + 0.5);
    const qint64 h = whole / 3600;
    const qint64 m = whole / 60 % 60;
    const qint64 s = whole % 60;
    // Pads to two digits; only the units after the leading one go through it.
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QStringLiteral("%1 h %2 min %3 s").arg(h).arg(two(m), two(s));
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(m).arg(two(s));
    return QStringLiteral("%1 s").arg(s);
}

} // namespace qm
