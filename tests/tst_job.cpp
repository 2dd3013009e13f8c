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
    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    QString out = dir.path() + "/out";
    qm::JobModel model;
    Model() {
        model.appendNames({"A001", "B001", "C001"});
        for (const char* rel : {"day1/cam/A001.mov", "blocked/B001.mov"})
            model.addMedia({*qm::clipInfoFor(writeFile(media + '/' + rel, "x"))});
        model.findmatches(false);
        QDir().mkpath(out);
    }
};

} // namespace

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
    void clashesDecided();
};

void TestJob::setUpCopy_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QStringList>("made"); // what the output folder holds afterwards
    QTest::newRow("system tool") << false << false << QStringList();
    QTest::newRow("verified engine") << true << false << QStringList();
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
    CaptureStdout trace;
    const std::optional<qm::CopySetup> setup = qm::setUpCopy(m.model, settings);
    QVERIFY(setup);
    QCOMPARE(trace.lines(), retain ? (QStringList{"succes", "succes"}) : QStringList());
    QCOMPARE(entriesIn(m.out), made);
    QVERIFY(!retain || QFileInfo(m.out + "/day1/cam").isDir());

    QCOMPARE(setup->items.size(), 2);
    QCOMPARE(setup->items[1].tapeName, QStringLiteral("B001"));
    QCOMPARE(setup->items[1].clip.fullpath, m.media + "/blocked/B001.mov");
    // The files go into the output folder itself, retained subfolders or not.
    QCOMPARE(setup->items[1].target, m.out + "/B001.mov");
    QCOMPARE(setup->options.outputFolder, m.out);
    QCOMPARE(setup->options.engine,
             verified ? qm::CopyJob::Engine::Verified : qm::CopyJob::Engine::System);
    // Only a verified job reports what was not found.
    QCOMPARE(setup->options.notFound, verified ? QStringList{"C001"} : QStringList());
}

void TestJob::retainedSubfolderCannotBeMade() {
    Model m;
    writeFile(m.out + "/blocked", "a file where the folder belongs");
    qm::CopySettings settings;
    settings.outputFolder = m.out;
    settings.retainSubfolders = true;
    settings.inputFolder = m.media;
    CaptureStdout trace;
    QVERIFY(!qm::setUpCopy(m.model, settings));
    QCOMPARE(trace.lines(), (QStringList{"succes", "mkdir outfolder failed"}));
    // The folder made before the failure stays.
    QVERIFY(QFileInfo(m.out + "/day1/cam").isDir());
}

void TestJob::copyReport_data() {
    QTest::addColumn<qm::CopySummary>("summary");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");

    qm::CopySummary plain;
    plain.toolName = "rsync";
    QTest::newRow("all copied") << plain << "all done!"
                                << "all done!";

    qm::CopySummary failed = plain;
    failed.failures = QStringList{"/m/A001.mov: gone", "/m/B001.mov: disk full"};
    QTest::newRow("two failed") << failed << "all done! 2 file(s) could not be copied."
                                << "all done!\n\nThese files could not be copied:\n"
                                   "/m/A001.mov: gone\n/m/B001.mov: disk full";

    qm::CopySummary notStarted = failed;
    notStarted.startError = "No such file or directory";
    QTest::newRow("the tool could not be started, whatever else")
        << notStarted << "Copy stopped: the copy tool could not be started."
        << "The copy tool \"rsync\" could not be started:\nNo such file or directory";

    qm::CopySummary different = plain;
    different.differentSkipped = QStringList{"/m/C001.mov"};
    QTest::newRow("a different file in the way")
        << different << "all done!"
        << "all done!\n\nThese files were not copied, because a different file of the same "
           "name is already in the output folder:\n/m/C001.mov";

    qm::CopySummary recorded = plain;
    recorded.toolName = "verified";
    recorded.manifestPath = "/o/ascmhl/0001_o_2024-01-01_000000Z.mhl";
    recorded.reportPath = "/o/ascmhl/pullreport_2024-01-01_000000Z.txt";
    QTest::newRow("verified, recorded")
        << recorded << "all done!"
        << "all done!\n\nRecorded in the ASC MHL manifest /o/ascmhl/0001_o_2024-01-01_000000Z.mhl"
           "\nPull report: /o/ascmhl/pullreport_2024-01-01_000000Z.txt";

    qm::CopySummary everything = recorded;
    everything.failures = QStringList{"/m/A001.mov: gone"};
    everything.differentSkipped = QStringList{"/m/C001.mov"};
    everything.recordError = "the disk is full";
    QTest::newRow("everything, in order")
        << everything << "all done! 1 file(s) could not be copied."
        << "all done!\n\nThese files could not be copied:\n/m/A001.mov: gone"
           "\n\nThese files were not copied, because a different file of the same name is "
           "already in the output folder:\n/m/C001.mov"
           "\n\nRecorded in the ASC MHL manifest /o/ascmhl/0001_o_2024-01-01_000000Z.mhl"
           "\nPull report: /o/ascmhl/pullreport_2024-01-01_000000Z.txt"
           "\n\nThe records of this copy could not be written: the disk is full";

    qm::CopySummary unrecorded = plain;
    unrecorded.recordError = "the disk is full";
    QTest::newRow("records not written")
        << unrecorded << "all done!"
        << "all done!\n\nThe records of this copy could not be written: the disk is full";
}

void TestJob::copyReport() {
    QFETCH(qm::CopySummary, summary);
    QFETCH(QString, status);
    QFETCH(QString, box);
    const qm::CopyReport report = qm::copyReportText(summary);
    QCOMPARE(report.status, status);
    QCOMPARE(report.box, box);
}

void TestJob::verifyReport_data() {
    QTest::addColumn<qm::mhl::VerifyReport>("report");
    QTest::addColumn<QString>("text");

    qm::mhl::VerifyReport good;
    good.verified = 3;
    QTest::newRow("all as recorded") << good << "All 3 recorded files in /f are as recorded.";

    qm::mhl::VerifyReport noHistory = good;
    noHistory.error = "it holds no ascmhl folder";
    noHistory.cancelled = true;
    QTest::newRow("no history, whatever else")
        << noHistory << "Could not verify /f: it holds no ascmhl folder.";

    qm::mhl::VerifyReport stopped = good;
    stopped.cancelled = true;
    stopped.missing = QStringList{"A001.mov"};
    QTest::newRow("stopped") << stopped << "The check of /f was stopped.";

    qm::mhl::VerifyReport changed = good;
    changed.changed = QStringList{"A001.mov", "day1/B001.mov"};
    QTest::newRow("changed") << changed
                             << "3 recorded files in /f are as recorded; these are not:\n\n"
                                "Changed since they were recorded:\nA001.mov\nday1/B001.mov";

    // Left by a stopped verified copy: shown apart, and the recorded files are still as recorded.
    qm::mhl::VerifyReport unfinished = good;
    unfinished.unfinished = QStringList{".A001.mov.1f2e.qmpart", "day1/.B001.mov.9a.qmpart"};
    QTest::newRow("unfinished copies only")
        << unfinished
        << "All 3 recorded files in /f are as recorded."
           "\n\nUnfinished copies of an earlier run:\n.A001.mov.1f2e.qmpart\n"
           "day1/.B001.mov.9a.qmpart";
    unfinished.unrecorded = QStringList{"C001.mov"};
    QTest::newRow("unfinished after not recorded")
        << unfinished
        << "3 recorded files in /f are as recorded; these are not:"
           "\n\nNot recorded:\nC001.mov"
           "\n\nUnfinished copies of an earlier run:\n.A001.mov.1f2e.qmpart\n"
           "day1/.B001.mov.9a.qmpart";

    qm::mhl::VerifyReport everything = good;
    everything.verified = 0;
    everything.missing = QStringList{"A001.mov"};
    everything.changed = QStringList{"B001.mov"};
    everything.unrecorded = QStringList{"C001.mov"};
    everything.unreadable = {{"D001.mov", "Permission denied"}};
    everything.manifests = {{"ascmhl/0001.mhl", "its hash is not the chain's"}};
    QTest::newRow("everything, in order")
        << everything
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
    QFETCH(QString, text);
    QCOMPARE(qm::verifyReportText("/f", report), text);
}

QTEST_GUILESS_MAIN(TestJob)
Q_DECLARE_METATYPE(qm::Platform)

void TestJob::clashes_data() {
    QTest::addColumn<QStringList>("files");   // "source path below the folder=content"
    QTest::addColumn<QStringList>("targets"); // of the items, one a file in order; "!" refused
    QTest::addColumn<bool>("content");
    QTest::addColumn<qm::Platform>("platform");
    QTest::addColumn<QStringList>("clashes"); // "target<-source|source"

    const auto P = qm::Platform::Other;
    QTest::newRow("two targets") << QStringList{"a/A.mov=1", "b/B.mov=22"}
                                 << QStringList{"A.mov", "B.mov"} << false << P << QStringList();
    QTest::newRow("one source for two entries")
        << QStringList{"a/A.mov=1", "a/A.mov=1"} << QStringList{"A.mov", "A.mov"} << true << P
        << QStringList();
    QTest::newRow("sizes differ") << QStringList{"a/A.mov=1", "b/A.mov=22", "c/B.mov=3"}
                                  << QStringList{"A.mov", "A.mov", "B.mov"} << false << P
                                  << QStringList{"A.mov<-a/A.mov|b/A.mov"};
    QTest::newRow("one size, other bytes, by size")
        << QStringList{"a/A.mov=12", "b/A.mov=21"} << QStringList{"A.mov", "A.mov"} << false << P
        << QStringList();
    QTest::newRow("one size, other bytes, by content")
        << QStringList{"a/A.mov=12", "b/A.mov=21"} << QStringList{"A.mov", "A.mov"} << true << P
        << QStringList{"A.mov<-a/A.mov|b/A.mov"};
    QTest::newRow("identical copies are one file")
        << QStringList{"a/A.mov=12", "b/A.mov=12", "c/A.mov=12"}
        << QStringList{"A.mov", "A.mov", "A.mov"} << true << P << QStringList();
    QTest::newRow("the third of three differs")
        << QStringList{"a/A.mov=12", "b/A.mov=12", "c/A.mov=13"}
        << QStringList{"A.mov", "A.mov", "A.mov"} << true << P
        << QStringList{"A.mov<-a/A.mov|b/A.mov|c/A.mov"};
    QTest::newRow("letter case: other systems tell apart")
        << QStringList{"a/A.mov=1", "b/a.mov=22"} << QStringList{"A.mov", "a.mov"} << false << P
        << QStringList();
    QTest::newRow("letter case: one file on Windows")
        << QStringList{"a/A.mov=1", "b/a.mov=22"} << QStringList{"A.mov", "a.mov"} << false
        << qm::Platform::Windows << QStringList{"A.mov<-a/A.mov|b/a.mov"};
    QTest::newRow("decomposed accent: one file on macOS")
        << QStringList{QString::fromUtf8("a/\u00c9.mov=1"), QString::fromUtf8("b/E\u0301.mov=22")}
        << QStringList{QString::fromUtf8("\u00c9.mov"), QString::fromUtf8("E\u0301.mov")} << false
        << qm::Platform::MacOS
        << QStringList{QString::fromUtf8("\u00c9.mov<-a/\u00c9.mov|b/E\u0301.mov")};
    QTest::newRow("a refused item takes nothing")
        << QStringList{"a/A.mov=1", "b/A.mov=22"} << QStringList{"A.mov", "!"} << false << P
        << QStringList();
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
    for (int i = 0; i < files.size(); ++i) {
        const QString path = root + files[i].section('=', 0, 0);
        writeFile(path, files[i].section('=', 1).toUtf8());
        const bool refused = targets[i] == "!";
        items.append({"tape", *qm::clipInfoFor(path), refused ? QString() : root + targets[i],
                      refused ? QStringLiteral("refused") : QString()});
    }
    qm::ClashCheck check;
    check.compareContent = content;
    check.platform = platform;
    QStringList found;
    for (const qm::Clash& clash : qm::findClashes(items, check)) {
        QStringList sources;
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
    model.findmatches(true);
    qm::CopySettings settings;
    settings.outputFolder = dir.path() + "/out";
    qm::ClashCheck check;
    settings.clashes =
        qm::findClashes(model.copyItems(settings.outputFolder, settings.platform), check);
    QCOMPARE(settings.clashes.size(), 2);
    settings.take = QStringList{media + "/y/A001.mov"};
    const std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    QVERIFY(setup);
    QStringList items;
    for (const qm::CopyItem& item : setup->items)
        items << item.clip.fullpath.mid(media.size() + 1) + ':' + item.refusal;
    QCOMPARE(items, (QStringList{
                        "y/A001.mov:", "x/B001.mov:left out: a different file would take its place",
                        "y/B001.mov:left out: a different file would take its place"}));
    QCOMPARE(setup->leftOut.size(), 1);
    QCOMPARE(setup->leftOut[0].clip.fullpath, media + "/x/A001.mov");
}

#include "tst_job.moc"
