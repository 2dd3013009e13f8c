// The job's setup and its end reports, without the window: the copy set up from the model, and
// the texts that tell how a copy or a check went.
#include "testsupport.h"

#include "core/job/copysetup.h"
#include "core/job/reports.h"
#include "core/model/jobmodel.h"
#include "import/clipinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(qm::CopySummary)
Q_DECLARE_METATYPE(qm::mhl::VerifyReport)

namespace {

// Entries A001 B001 C001, with media A001 in day1/cam and B001 in blocked below `media`; C001 is
// missing.
struct Model {
    // Declared first because members are initialised in this order and both paths below are built
    // from it. The folder is removed with the Model, so the Model must live as long as its files
    // are used.
    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    QString out = dir.path() + "/out";
    qm::JobModel model;
    // Builds the state a copy starts from: names first, then media, then the matching that ties
    // them together. Copy items come from matched entries, so the order matters.
    Model() {
        model.appendNames({"A001", "B001", "C001"});
        for (const char* rel : {"day1/cam/A001.mov", "blocked/B001.mov"})
            model.addMedia({*qm::clipInfoFor(writeFile(media + '/' + rel, "x"))});
        model.findmatches(false);
        // The output folder has to exist and be empty, since the tests list what a setup leaves in
        // it or put a file in the way.
        QDir().mkpath(out);
    }
};

} // namespace

// Covers the steps around a copy that need no window. Most slots come in pairs, where the one
// ending in _data fills a table and its partner runs once per row; the others build a single case
// by hand. Clashes are found first and then handed to the setup through the settings, which is the
// path clashesDecided follows from end to end.
class TestJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setUpCopy_data();
    void setUpCopy();
    void retainedSubfolderCannotBeMade();
    void copyReport_data();
    void copyReport();
    void verifyReport_data();
    void verifyReport();
    void clashes_data();
    void clashes();
    void takes_data();
    void takes();
    void clashesDecided();
};

void TestJob::setUpCopy_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QStringList>("made"); // what the output folder holds afterwards
    QTest::newRow("system tool") << false << false << QStringList();
    QTest::newRow("verified engine") << true << false << QStringList();
    // Only the top level is listed here; the nested day1/cam is checked separately in the test.
    QTest::newRow("retained subfolders") << false << true << QStringList{"blocked", "day1"};
}

void TestJob::setUpCopy() {
    QFETCH(bool, verified);
    QFETCH(bool, retain);
    QFETCH(QStringList, made);
    Model m;
    qm::CopySettings settings;
    settings.outputFolder = m.out;
    settings.verified = verified;
    settings.retainSubfolders = retain;
    settings.inputFolder = m.media;
    // Has to exist before the setup runs, because the lines it prints while making folders are
    // part of what is compared.
    CaptureStdout trace;
    const std::optional<qm::CopySetup> setup = qm::setUpCopy(m.model, settings);
    QVERIFY(setup);
    // One line is printed for each folder made, here day1/cam and blocked. Without retained
    // subfolders nothing is made and nothing is printed. The spelling is compared letter by
    // letter.
    QCOMPARE(trace.lines(), retain ? (QStringList{"succes", "succes"}) : QStringList());
    QCOMPARE(entriesIn(m.out), made);
    QVERIFY(!retain || QFileInfo(m.out + "/day1/cam").isDir());

    // Three entries give two items, since C001 has no media; it turns up in notFound instead.
    QCOMPARE(setup->items.size(), 2);
    QCOMPARE(setup->items.at(1).tapeName, QStringLiteral("B001"));
    QCOMPARE(setup->items.at(1).clip.fullpath, m.media + "/blocked/B001.mov");
    // The files go into the output folder itself, retained subfolders or not.
    QCOMPARE(setup->items.at(1).target, m.out + "/B001.mov");
    QCOMPARE(setup->options.outputFolder, m.out);
    // The verified setting alone picks the engine; the subfolder setting has no influence on it.
    QCOMPARE(setup->options.engine,
             verified ? qm::CopyJob::Engine::Verified : qm::CopyJob::Engine::System);
    // Every job reports what was not found, in its end report.
    QCOMPARE(setup->options.notFound, QStringList{"C001"});
}

void TestJob::retainedSubfolderCannotBeMade() {
    Model m;
    // A plain file already holds the name of the second folder, so making that folder must fail
    // while day1/cam, which comes first, still succeeds.
    writeFile(m.out + "/blocked", "a file where the folder belongs");
    qm::CopySettings settings;
    settings.outputFolder = m.out;
    settings.retainSubfolders = true;
    settings.inputFolder = m.media;
    CaptureStdout trace;
    // A folder that cannot be made gives an empty optional, so no job can be started from a
    // half-prepared output folder.
    QVERIFY(!qm::setUpCopy(m.model, settings));
    QCOMPARE(trace.lines(), (QStringList{"succes", "mkdir outfolder failed"}));
    // The folder made before the failure stays.
    QVERIFY(QFileInfo(m.out + "/day1/cam").isDir());
}

// Later summaries are copies of earlier ones with a few fields changed, so a value altered in
// plain or failed also changes the expected text of the rows derived from it.
void TestJob::copyReport_data() {
    QTest::addColumn<qm::CopySummary>("summary");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("sections");

    qm::CopySummary plain;
    plain.toolName = "rsync";
    plain.outputFolder = "/o";
    // The count comes first, then the bytes. The shift needs 64 bits, because 3 shifted left by 30
    // is 3221225472 and does not fit a 32-bit int.
    plain.copied = {3, qint64(3) << 30};
    plain.seconds = 125;
    // 3072 MB in 125 s.
    QTest::newRow("all copied") << plain << "all done!"
                                << "Done"
                                << QStringList{"Copied: 3 files, 3.00 GB",
                                               "Time: 2 min 05 s, on average 24.6 MB/s"}
                                << "";

    // With nothing copied there is no average speed, and with all counts at zero a single sentence
    // takes the place of the count lines.
    qm::CopySummary nothing;
    nothing.toolName = "rsync";
    QTest::newRow("nothing to copy")
        << nothing << "all done!"
        << "Done" << QStringList{"No files to copy.", "Time: 0 s"} << "";

    // Skipped files are not copied data, so no speed is given, and 0.4 s rounds down to 0 s.
    qm::CopySummary there = nothing;
    there.skipped = {2, 2048};
    there.seconds = 0.4;
    QTest::newRow("all already there")
        << there << "all done!"
        << "Done"
        << QStringList{"Skipped, already in the output folder: 2 files, 2.00 kB", "Time: 0 s"}
        << "";

    qm::CopySummary failed = plain;
    // 1536 * 1024 bytes are 1.50 MB; over the 3 seconds set below that makes 0.5 MB/s. The 2048
    // bytes of the failed files do not count towards the speed.
    failed.copied = {1, 1536 * 1024};
    failed.failed = {2, 2048};
    failed.seconds = 3;
    failed.failures = QStringList{"/m/A001.mov: gone", "/m/B001.mov: disk full"};
    // An entry may carry a reason after its name; it is listed as it stands, and the summary line
    // counts entries, here 2.
    failed.missing = QStringList{"C001", "D001 (no source file)"};
    QTest::newRow("some failed, some missing")
        << failed << "all done! 2 file(s) could not be copied."
        << "Done with failures"
        << QStringList{"Copied: 1 file, 1.50 MB", "Failed: 2 files, 2.00 kB",
                       "Missing: 2 without media", "Time: 3 s, on average 0.5 MB/s"}
        << "\n\nThese files could not be copied:\n/m/A001.mov: gone\n/m/B001.mov: disk full"
           "\n\nMissing, no media found:\nC001\nD001 (no source file)";

    // The status line is the program's interface and stays; the heading never says done.
    qm::CopySummary allFailed = failed;
    // Clearing the copied count turns the heading from "Done with failures" into "Failed" and
    // takes the average speed away, while the failure and missing sections stay the same.
    allFailed.copied = {};
    QTest::newRow("every file failed")
        << allFailed << "all done! 2 file(s) could not be copied."
        << "Failed"
        << QStringList{"Failed: 2 files, 2.00 kB", "Missing: 2 without media", "Time: 3 s"}
        << "\n\nThese files could not be copied:\n/m/A001.mov: gone\n/m/B001.mov: disk full"
           "\n\nMissing, no media found:\nC001\nD001 (no source file)";

    // A different file in the way is counted apart from failures: the status line stays plain, but
    // the heading admits that not everything went across.
    qm::CopySummary different = plain;
    different.copied = {1, 100};
    different.different = {1, 5};
    // 3725 s are 3600 + 120 + 5, so hours appear and the minutes are padded to 02. 100 bytes over
    // that time round to 0.0 MB/s.
    different.seconds = 3725;
    different.differentSkipped = QStringList{"/m/C001.mov"};
    QTest::newRow("a different file in the way")
        << different << "all done!"
        << "Done with failures"
        << QStringList{"Copied: 1 file, 100 bytes",
                       "Skipped-different, a different file of the same name is in the output "
                       "folder: "
                       "1 file, 5 bytes",
                       "Time: 1 h 02 min 05 s, on average 0.0 MB/s"}
        << "\n\nThese files were not copied, because a different file of the same name is "
           "already in the output folder:\n/m/C001.mov";

    qm::CopySummary stopped = plain;
    stopped.stopped = true;
    stopped.copied = {1, 1024};
    stopped.notCopied = {4, 4096};
    // Rounding comes before the split into minutes: 59.6 becomes 60 and shows as 1 min 00 s, not
    // as 60 s.
    stopped.seconds = 59.6;
    QTest::newRow("stopped") << stopped << "all done!"
                             << "Stopped"
                             << QStringList{"Copied: 1 file, 1.00 kB",
                                            "Cancelled, the copy was stopped: 4 files, 4.00 kB",
                                            "Time: 1 min 00 s, on average 0.0 MB/s"}
                             << "";

    // Takes over the failures and missing entries of failed to show that a start error outranks
    // them: only the error is reported, without a time line or any section.
    qm::CopySummary notStarted = failed;
    notStarted.startError = "No such file or directory";
    QTest::newRow("the tool could not be started, whatever else")
        << notStarted << "Copy stopped: the copy tool could not be started."
        << "Stopped"
        << QStringList{"The copy tool \"rsync\" could not be started:\nNo such file or directory"}
        << "";

    qm::CopySummary recorded = plain;
    recorded.toolName = "verified";
    // Each path that is set adds a line to the section on records; the summary lines stay those of
    // a plain copy.
    recorded.manifestPath = "/o/ascmhl/0001_o_2024-01-01_000000Z.mhl";
    recorded.reportPath = "/o/ascmhl/pullreport_2024-01-01_000000Z.txt";
    QTest::newRow("verified, recorded")
        << recorded << "all done!"
        << "Done"
        << QStringList{"Copied: 3 files, 3.00 GB", "Time: 2 min 05 s, on average 24.6 MB/s"}
        << "\n\nRecorded in:\nASC MHL manifest: /o/ascmhl/0001_o_2024-01-01_000000Z.mhl"
           "\nPull report: /o/ascmhl/pullreport_2024-01-01_000000Z.txt";

    qm::CopySummary unrecorded = plain;
    // The files themselves were copied, so the status line is unchanged, but lost records are
    // enough to change the heading and add a line after the time.
    unrecorded.recordError = "the disk is full";
    QTest::newRow("records not written")
        << unrecorded << "all done!"
        << "Done with failures"
        << QStringList{"Copied: 3 files, 3.00 GB", "Time: 2 min 05 s, on average 24.6 MB/s",
                       "The records of this copy could not be written: the disk is full"}
        << "";
}

void TestJob::copyReport() {
    QFETCH(qm::CopySummary, summary);
    QFETCH(QString, status);
    QFETCH(QString, heading);
    QFETCH(QStringList, lines);
    QFETCH(QString, sections);
    // The status line is made by its own function, so it is checked apart from the end report and
    // may word the outcome differently.
    QCOMPARE(qm::copyStatusLine(summary), status);
    const qm::EndReport report = qm::copyEndReport(summary);
    QCOMPARE(report.title, QStringLiteral("Copy"));
    QCOMPARE(report.heading, heading);
    QCOMPARE(report.summary, lines);
    // The sections are compared as one text, in which each begins with a blank line; this fixes
    // their order and spacing as well as their content.
    QCOMPARE(qm::sectionsText(report.sections), sections);
    // The folder and the pull report are offered to be opened.
    QCOMPARE(report.outputFolder, summary.outputFolder);
    // Rows without a recorded copy leave this path empty, and it must stay empty in the report.
    QCOMPARE(report.pullReport, summary.reportPath);
}

void TestJob::verifyReport_data() {
    QTest::addColumn<qm::mhl::VerifyReport>("report");
    QTest::addColumn<QString>("heading"); // in the window
    QTest::addColumn<QString>("text");    // as the pull prints it

    qm::mhl::VerifyReport good;
    good.verified = 3;
    QTest::newRow("all as recorded") << good << "Done"
                                     << "All 3 recorded files in /f are as recorded.";

    // Both an error and a cancelled flag are set: the error wins, and the three verified files are
    // not mentioned.
    qm::mhl::VerifyReport noHistory = good;
    noHistory.error = "it holds no ascmhl folder";
    noHistory.cancelled = true;
    QTest::newRow("no history, whatever else") << noHistory << "Could not verify"
                                               << "Could not verify /f: it holds no ascmhl folder.";

    // A stopped check is incomplete, so the missing file it had noted is left out of the text.
    qm::mhl::VerifyReport stopped = good;
    stopped.cancelled = true;
    stopped.missing = QStringList{"A001.mov"};
    QTest::newRow("stopped") << stopped << "Stopped"
                             << "The check of /f was stopped.";

    // A single difference changes the opening sentence from "All 3" to a bare count, followed by
    // the lists.
    qm::mhl::VerifyReport changed = good;
    changed.changed = QStringList{"A001.mov", "day1/B001.mov"};
    QTest::newRow("changed") << changed << "Differences found"
                             << "3 recorded files in /f are as recorded; these are not:\n\n"
                                "Changed since they were recorded:\nA001.mov\nday1/B001.mov";

    // Left by a stopped verified copy: shown apart, and the recorded files are still as recorded.
    qm::mhl::VerifyReport unfinished = good;
    unfinished.unfinished = QStringList{".A001.mov.1f2e.qmpart", "day1/.B001.mov.9a.qmpart"};
    QTest::newRow("unfinished copies only")
        << unfinished << "Done"
        << "All 3 recorded files in /f are as recorded."
           "\n\nUnfinished copies of an earlier run:\n.A001.mov.1f2e.qmpart\n"
           "day1/.B001.mov.9a.qmpart";
    // The row above already holds its own copy of the report, so the same variable can be changed
    // for this one. One unrecorded file is enough to turn the result into differences, and the
    // unfinished copies still come last.
    unfinished.unrecorded = QStringList{"C001.mov"};
    QTest::newRow("unfinished after not recorded")
        << unfinished << "Differences found"
        << "3 recorded files in /f are as recorded; these are not:"
           "\n\nNot recorded:\nC001.mov"
           "\n\nUnfinished copies of an earlier run:\n.A001.mov.1f2e.qmpart\n"
           "day1/.B001.mov.9a.qmpart";

    qm::mhl::VerifyReport everything = good;
    // No file is as recorded, yet the opening sentence stays and gives the count as 0.
    everything.verified = 0;
    everything.missing = QStringList{"A001.mov"};
    everything.changed = QStringList{"B001.mov"};
    everything.unrecorded = QStringList{"C001.mov"};
    // Entries here pair a name with a reason and are printed as "name: reason"; the manifests
    // below have the same shape.
    everything.unreadable = {{"D001.mov", "Permission denied"}};
    everything.manifests = {{"ascmhl/0001.mhl", "its hash is not the chain's"}};
    QTest::newRow("everything, in order")
        << everything << "Differences found"
        << "0 recorded files in /f are as recorded; these are not:"
           "\n\nMissing:\nA001.mov"
           "\n\nChanged since they were recorded:\nB001.mov"
           "\n\nNot recorded:\nC001.mov"
           "\n\nCould not be checked:\nD001.mov: Permission denied"
           "\n\nManifests that do not match their chain entry:\n"
           "ascmhl/0001.mhl: its hash is not the chain's";
}

void TestJob::verifyReport() {
    QFETCH(qm::mhl::VerifyReport, report);
    QFETCH(QString, heading);
    QFETCH(QString, text);
    QCOMPARE(qm::verifyReportText("/f", report), text);
    const qm::EndReport shown = qm::verifyEndReport("/f", report);
    QCOMPARE(shown.heading, heading);
    // Ties the window's report to the printed one: as plain text it must be the heading, a line
    // break and exactly the text compared above.
    QCOMPARE(qm::plainText(shown), heading + '\n' + text);
}

// Starts a core application without a GUI, so these tests also run where there is no display.
QTEST_GUILESS_MAIN(TestJob)
Q_DECLARE_METATYPE(qm::Platform)

void TestJob::clashes_data() {
    // What follows the equals sign is written to the file, so its length is the file's size: "22"
    // is two bytes long.
    QTest::addColumn<QStringList>("files");   // "source path below the folder=content"
    QTest::addColumn<QStringList>("targets"); // of the items, one a file in order; "!" refused
    QTest::addColumn<bool>("content");
    QTest::addColumn<qm::Platform>("platform");
    // Target and sources are given relative to the temporary folder, with the sources in the order
    // of the items.
    QTest::addColumn<QStringList>("clashes"); // "target<-source|source"

    const auto P = qm::Platform::Other;
    QTest::newRow("two targets") << QStringList{"a/A.mov=1", "b/B.mov=22"}
                                 << QStringList{"A.mov", "B.mov"} << false << P << QStringList();
    // Two items with one target are no clash when they name the same source, as either of them
    // would write the same file.
    QTest::newRow("one source for two entries")
        << QStringList{"a/A.mov=1", "a/A.mov=1"} << QStringList{"A.mov", "A.mov"} << true << P
        << QStringList();
    // The two A.mov files have 1 and 2 bytes, which is enough to tell them apart without reading;
    // B.mov has its target to itself and is not reported.
    QTest::newRow("sizes differ") << QStringList{"a/A.mov=1", "b/A.mov=22", "c/B.mov=3"}
                                  << QStringList{"A.mov", "A.mov", "B.mov"} << false << P
                                  << QStringList{"A.mov<-a/A.mov|b/A.mov"};
    // Comparing by size alone takes files of equal length as the same, so 12 and 21 pass here and
    // clash only in the next row.
    QTest::newRow("one size, other bytes, by size")
        << QStringList{"a/A.mov=12", "b/A.mov=21"} << QStringList{"A.mov", "A.mov"} << false << P
        << QStringList();
    QTest::newRow("one size, other bytes, by content")
        << QStringList{"a/A.mov=12", "b/A.mov=21"} << QStringList{"A.mov", "A.mov"} << true << P
        << QStringList{"A.mov<-a/A.mov|b/A.mov"};
    QTest::newRow("identical copies are one file")
        << QStringList{"a/A.mov=12", "b/A.mov=12", "c/A.mov=12"}
        << QStringList{"A.mov", "A.mov", "A.mov"} << true << P << QStringList();
    // Once one source differs, all that share the target are listed, including the two that are
    // identical to each other, since the choice is among all of them.
    QTest::newRow("the third of three differs")
        << QStringList{"a/A.mov=12", "b/A.mov=12", "c/A.mov=13"}
        << QStringList{"A.mov", "A.mov", "A.mov"} << true << P
        << QStringList{"A.mov<-a/A.mov|b/A.mov|c/A.mov"};
    QTest::newRow("letter case: other systems tell apart")
        << QStringList{"a/A.mov=1", "b/a.mov=22"} << QStringList{"A.mov", "a.mov"} << false << P
        << QStringList();
    // The names count as one target here, and the clash carries the spelling of the first item,
    // A.mov.
    QTest::newRow("letter case: one file on Windows")
        << QStringList{"a/A.mov=1", "b/a.mov=22"} << QStringList{"A.mov", "a.mov"} << false
        << qm::Platform::Windows << QStringList{"A.mov<-a/A.mov|b/a.mov"};
    // The same letter is written once as U+00C9 and once as E followed by U+0301. The names differ
    // as character sequences but mean one file to the macOS file system.
    QTest::newRow("decomposed accent: one file on macOS")
        << QStringList{QString::fromUtf8("a/\u00c9.mov=1"), QString::fromUtf8("b/E\u0301.mov=22")}
        << QStringList{QString::fromUtf8("\u00c9.mov"), QString::fromUtf8("E\u0301.mov")} << false
        << qm::Platform::MacOS
        << QStringList{QString::fromUtf8("\u00c9.mov<-a/\u00c9.mov|b/E\u0301.mov")};
    // An item without a target writes nothing, so its different size cannot cause a clash.
    QTest::newRow("a refused item takes nothing")
        << QStringList{"a/A.mov=1", "b/A.mov=22"} << QStringList{"A.mov", "!"} << false << P
        << QStringList();
    // The second items arrive as B, A, C, but the clashes follow the first ones, C, A, B. Sorting
    // by name or by the moment a clash is noticed would give another order.
    QTest::newRow("several clashes in the order of their first items")
        << QStringList{"a/C.mov=1",  "a/A.mov=1",  "a/B.mov=1",
                       "b/B.mov=22", "b/A.mov=22", "b/C.mov=22"}
        << QStringList{"C.mov", "A.mov", "B.mov", "B.mov", "A.mov", "C.mov"} << false << P
        << QStringList{"C.mov<-a/C.mov|b/C.mov", "A.mov<-a/A.mov|b/A.mov",
                       "B.mov<-a/B.mov|b/B.mov"};
    // The whole path below the output folder is compared, so equal card folders from different
    // days collide even though their sources lie apart.
    QTest::newRow("two cards of one name")
        << QStringList{"day1/A001/CLIP/C0001.MP4=1", "day2/A001/CLIP/C0001.MP4=22"}
        << QStringList{"A001/CLIP/C0001.MP4", "A001/CLIP/C0001.MP4"} << false << P
        << QStringList{"A001/CLIP/C0001.MP4<-day1/A001/CLIP/C0001.MP4|day2/A001/CLIP/C0001.MP4"};
}

// Which targets different sources would take, as the platform's file system compares names.
void TestJob::clashes() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, targets);
    QFETCH(bool, content);
    QFETCH(qm::Platform, platform);
    QFETCH(QStringList, clashes);
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    QList<qm::CopyItem> items;
    // Files and targets are paired by position, so both lists in a row must have the same length.
    for (int i = 0; i < files.size(); ++i) {
        // The path ends at the first equals sign and the content is what follows: "a/A.mov=12"
        // writes the bytes 12 to a/A.mov.
        const QString path = root + files[i].section('=', 0, 0);
        writeFile(path, files[i].section('=', 1).toUtf8());
        const bool refused = targets[i] == "!";
        // The clip is read from the file just written, so its size is real; a refused item gets an
        // empty target and a reason.
        items.append({"tape", *qm::clipInfoFor(path), refused ? QString() : root + targets[i],
                      refused ? QStringLiteral("refused") : QString()});
    }
    // Carries the settings in and the progress out: the same object is read again after the search
    // for its byte counts and its cancelled flag.
    qm::ClashCheck check;
    check.compareContent = content;
    check.platform = platform;
    QStringList found;
    for (const qm::Clash& clash : qm::findClashes(items, check)) {
        QStringList sources;
        // Cuts off the temporary folder's path, which differs on each run, so that the result can
        // be compared with the fixed text of the row.
        for (const QString& source : clash.sources)
            sources << QString(source).remove(0, root.size());
        found << QString(clash.target).remove(0, root.size()) + "<-" + sources.join('|');
    }
    QCOMPARE(found, clashes);
    QVERIFY(!check.cancelled);
    // Identical files are read to the end; by size, nothing is read.
    QCOMPARE(check.bytesDone.load(), content ? check.bytesTotal.load() : 0);
}

// A clash chosen by `take` keeps the chosen source and lists the others as left out; one that is
// not chosen stays in the job, refused, so that it counts as not copied.
void TestJob::clashesDecided() {
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    qm::JobModel model;
    model.appendNames({"A001", "B001"});
    // The y versions are longer.
    for (const char* rel : {"x/A001.mov", "y/A001.mov", "x/B001.mov", "y/B001.mov"})
        model.addMedia(
            {*qm::clipInfoFor(writeFile(media + '/' + rel, rel[0] == 'x' ? "x" : "yy"))});
    // Both entries must end up with their x and their y file, or there would be nothing to choose
    // between.
    model.findmatches(true);
    qm::CopySettings settings;
    settings.outputFolder = dir.path() + "/out";
    qm::ClashCheck check;
    // The items are built with the folder and platform that the setup will use, so the targets in
    // the clashes match those of the job. The files have 1 and 2 bytes, so comparing sizes finds
    // both clashes.
    settings.clashes =
        qm::findClashes(model.copyItems(settings.outputFolder, settings.platform), check);
    QCOMPARE(settings.clashes.size(), 2);
    // Names a source for A001 and none for B001, which covers a decided and an undecided clash in
    // one setup.
    settings.take = QStringList{media + "/y/A001.mov"};
    const std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    QVERIFY(setup);
    QStringList items;
    // Each item becomes its path below media, a colon and its refusal, so nothing after the colon
    // means that the item will be copied.
    for (const qm::CopyItem& item : setup->items)
        items << item.clip.fullpath.mid(media.size() + 1) + ':' + item.refusal;
    // A001 keeps just the chosen y file. For B001 neither source is preferred: both stay and both
    // are refused, so no file is picked silently.
    QCOMPARE(items, (QStringList{
                        "y/A001.mov:", "x/B001.mov:left out: a different file would take its place",
                        "y/B001.mov:left out: a different file would take its place"}));
    // The source that lost to a choice is kept apart from the refused ones, which remain among the
    // items.
    QCOMPARE(setup->leftOut.size(), 1);
    QCOMPARE(setup->leftOut.at(0).clip.fullpath, media + "/x/A001.mov");
}

void TestJob::takes_data() {
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("source");
    QTest::addColumn<qm::Platform>("platform");
    QTest::addColumn<bool>("took");
    using P = qm::Platform;
    QTest::newRow("the file") << "/m/B002/C0001.MP4"
                              << "/m/B002/C0001.MP4" << P::Other << true;
    // The folder need not be the direct parent: PRIVATE lies between it and the file.
    QTest::newRow("a card folder") << "/m/B002"
                                   << "/m/B002/PRIVATE/C0001.MP4" << P::Other << true;
    // The text /m/B00 is a prefix of /m/B002, but the match must end at a folder boundary.
    QTest::newRow("a folder named alike") << "/m/B00"
                                          << "/m/B002/C0001.MP4" << P::Other << false;
    QTest::newRow("a card folder on Windows")
        << "D:/cards/B002"
        << "D:/cards/B002/PRIVATE/C0001.MP4" << P::Windows << true;
    // Drive letter and folder names may differ in case, and the trailing slash must not prevent
    // the match.
    QTest::newRow("in other letter case on Windows")
        << "d:/CARDS/b002/"
        << "D:/cards/B002/PRIVATE/C0001.MP4" << P::Windows << true;
    // Ignoring letter case does not loosen the folder boundary: B00 still does not take files from
    // B002.
    QTest::newRow("a folder named alike on Windows")
        << "D:/cards/B00"
        << "D:/cards/B002/C0001.MP4" << P::Windows << false;
}

// What --take and the window's choice name: a file, or a folder that holds it.
void TestJob::takes() {
    QFETCH(QString, taken);
    QFETCH(QString, source);
    QFETCH(qm::Platform, platform);
    QFETCH(bool, took);
    // The name to be taken comes first and the source second; swapped, a folder would never be
    // found to hold its file.
    QCOMPARE(qm::takes(taken, source, platform), took);
}

#include "tst_job.moc"
