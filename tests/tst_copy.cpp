// The copy job in the real window with the real rsync, driven through the event loop.
#include "fakeopener.h"
#include "testsupport.h"

#include "common/numbers.h"
#include "copy/copyjob.h"
#include "copy/copyrules.h"
#include "copy/mhl.h"
#include "copy/resumejournal.h"
#include "copy/verifiedcopy.h"
#include "import/clipinfo.h"
#include "window/reportdialog.h"
#include "window/ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace {

constexpr int jobTimeout = 60000;

QByteArray pattern(qint64 size, char seed) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(seed + i * 7 + (i >> 10));
    return bytes;
}

// A media record for a file on disk, as the media scan builds it.
ClipInfo clipFor(const QString& path) {
    return *qm::clipInfoFor(path);
}

// A window with database entries and media files on disk, and an output folder.
struct Job {
    WindowFixture fixture;
    QString src = fixture.work() + QStringLiteral("/media");
    QString out = fixture.work() + QStringLiteral("/out");

    Job() { QDir().mkpath(out); }
    Mywindow& w() { return fixture.window(); }
    ScriptedDialogs& dialogs() { return fixture.dialogs(); }

    // The figures of the last job, as they were when it ended.
    QString amountCopied;
    double lastPercentage = -1;

    void entries(const QStringList& names) {
        for (const QString& name : names)
            w().model.appendEntries({CsvInfo(name)});
    }
    QString media(const QString& relPath, const QByteArray& bytes) {
        const QString path = writeFile(src + QLatin1Char('/') + relPath, bytes);
        w().model.addMedia({clipFor(path)});
        return path;
    }
    // Answers the folder dialog with the output folder, presses "Copy" and waits until the job
    // runs, or until the checks before it (on a thread) have ended without one.
    void copy() {
        dialogs().dirAnswers << out;
        w().renderclips();
        QVERIFY(
            QTest::qWaitFor([this] { return w().runningJob() || !w().copyRunning(); }, jobTimeout));
    }
    // As copy(), keeping the job's figures as they are when it ends.
    void copyAndWatch() {
        const QMetaObject::Connection watch =
            QObject::connect(&w(), &Mywindow::copyStarting, [this](qm::CopyJob* job) {
                QObject::connect(job, &qm::CopyJob::finished, [this, job] {
                    amountCopied = job->figures().totalAmountCopied.text();
                    lastPercentage = job->figures().percentageDone;
                });
            });
        copy();
        QObject::disconnect(watch);
    }
    // The verified engine chosen from the menu, and the window shown and active, for the keys.
    bool verifiedAndActive() {
        w().ui->actionVerified_copy->trigger();
        w().show();
        w().activateWindow();
        return QTest::qWaitForWindowActive(&w());
    }
    QStringList outEntries() const { return entriesIn(out); }
    QString status() { return w().ui->info->text(); }
    QStringList boxTexts() {
        QStringList texts;
        for (const auto& box : dialogs().boxes)
            texts << box.text;
        return texts;
    }
    // The report in the last box, and its lists as text.
    const qm::EndReport& report() { return dialogs().boxes.last().report; }
    QString lists() { return qm::sectionsText(report().sections); }
};

// Shows the real report dialog as the window does, and once it is on screen keeps what a user
// sees of it, presses "Open output folder" and then OK.
class ReportOnScreen : public ScriptedDialogs {
public:
    QRect screen;
    QRect frame;
    QSize hint;
    QRect ok; // on the screen
    QString lists;
    bool scrolls = false;
    bool answered = false;

    bool report(QWidget* parent, const qm::EndReport& shown,
                const std::function<void(const QString&)>& open) override {
        ScriptedDialogs::report(parent, shown, open);
        QTimer::singleShot(0, [this] { look(); });
        Dialogs::report(parent, shown, open);
        answered = true;
        return false;
    }

private:
    void look() {
        ReportDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    dialog = dynamic_cast<ReportDialog*>(QApplication::activeModalWidget());
                    return dialog && dialog->isVisible();
                },
                10000))
            return;
        screen = dialog->screen()->availableGeometry();
        frame = dialog->frameGeometry();
        hint = dialog->sizeHint();
        QPushButton* button = dialog->okButton();
        ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        auto* text = dialog->findChild<QPlainTextEdit*>();
        lists = text->toPlainText();
        scrolls = text->verticalScrollBar()->maximum() > 0;
        QTest::mouseClick(dialog->folderButton(), Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// Sets PATH for the lifetime of the object.
class PathGuard {
public:
    explicit PathGuard(const QByteArray& value) : old(qgetenv("PATH")) { qputenv("PATH", value); }
    ~PathGuard() { qputenv("PATH", old); }

private:
    QByteArray old;
};

} // namespace

class TestCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeJob();
    void skipsTargetsThatAppear();
    void nothingToDoAndQuestion();
    void retainSubFolders();
    void retainSubFolderCannotBeMade();
    void failedCopyReportedAtEnd();
    void toolMissing();
    void copyWhileRunningAndCloseDuringCopy();
    void stoppedToolLeavesNoHelperAndNoPartialFile();
    void verifiedCopyStopped_data();
    void verifiedCopyStopped();
    void verifiedCopyAsksToResume_data();
    void verifiedCopyAsksToResume();
    void listEditsDuringCopyDoNotReachTheJob_data();
    void listEditsDuringCopyDoNotReachTheJob();
    void statusLineWithClocks();
    void verifiedCopyFromTheMenu();
    void twoOutputFolders();
    void changedSourceAndLeftoverInTheWindow();
    void differentFilesForOnePlace_data();
    void differentFilesForOnePlace();
    void comparisonStopped_data();
    void comparisonStopped();
    void refusedBeforeTheFirstByte_data();
    void refusedBeforeTheFirstByte();
    void refusedOnAFullDrive();
    void endReportOfManyFailuresFitsTheScreen();
};

void TestCopy::wholeJob() {
    Job job;
    job.entries({"A001", "A002", "A003"});
    const QString a1 = job.media("day1/A001.mov", pattern(3 * 1024 * 1024 + 17, 1));
    const QString a2 = job.media("day1/A002.mov", pattern(1, 2));
    const QString a3 = job.media("day2/A003.mov", pattern(600 * 1024, 3));
    // A target that exists before the job is dropped and left as it is; since it is not the
    // source's size, the end box says so.
    writeFile(job.out + "/A003.mov", "older copy");
    job.w().findmatches();
    QCOMPARE(job.w().model.matchlist().size(), 3);

    CaptureStdout trace;
    job.copyAndWatch();
    QVERIFY(job.w().copyRunning());
    QCOMPARE(job.w().runningJob()->figures().totalSizeToCopy.text(), QStringLiteral("0.003"));
    QCOMPARE(job.dialogs().calls.size(), 1);
    QCOMPARE(job.dialogs().calls.first().caption, QStringLiteral("Select an Output folder."));

    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    const QString different =
        "\n\nThese files were not copied, because a different file of the same name is already "
        "in the output folder:\n" +
        a3;
    QCOMPARE(job.status(), QStringLiteral("all done!"));
    QCOMPARE(job.dialogs().boxes.size(), 1);
    QCOMPARE(job.report().heading, QStringLiteral("Done with failures"));
    QCOMPARE(job.report().summary.mid(0, 2),
             (QStringList{"Copied: 2 files, 3.00 MB",
                          "Skipped-different, a different file of the same name is in the "
                          "output folder: 1 file, 600.00 kB"}));
    QVERIFY2(job.report().summary.last().startsWith("Time: "), qPrintable(job.boxTexts().last()));
    QCOMPARE(job.lists(), different);
    QCOMPARE(job.report().outputFolder, job.out);
    QCOMPARE(trace.lines(), (QStringList{"0 exitCode", "0 exitStatus", "done", "0 exitCode",
                                         "0 exitStatus", "done"}));
    QCOMPARE(readFile(job.out + "/A001.mov"), readFile(a1));
    QCOMPARE(readFile(job.out + "/A002.mov"), readFile(a2));
    QCOMPARE(readFile(job.out + "/A003.mov"), QByteArray("older copy"));
    QCOMPARE(job.outEntries(), (QStringList{"A001.mov", "A002.mov", "A003.mov"}));
    QCOMPARE(job.amountCopied, QStringLiteral("0.003"));
    // The tool's own progress lines reached the job: the last file reported 100 %.
    QCOMPARE(job.lastPercentage, 100.0);
    QVERIFY(job.w()._stepTimer() == nullptr);
    QCOMPARE(job.w().prefs.lastoutputloc(), job.out);
    // The matcher ran again at the end.
    QCOMPARE(job.w().model.matchlist().size(), 3);

    // Copy once more into the same folder: every target exists, so it is done at once.
    job.copy();
    QVERIFY(!job.w().copyRunning());
    QCOMPARE(job.dialogs().boxes.size(), 2);
    QCOMPARE(job.report().summary.mid(0, 2),
             (QStringList{"Skipped, already in the output folder: 2 files, 3.00 MB",
                          "Skipped-different, a different file of the same name is in the "
                          "output folder: 1 file, 600.00 kB"}));
    QCOMPARE(job.lists(), different);
    QCOMPARE(job.status(), QStringLiteral("all done!"));
}

void TestCopy::skipsTargetsThatAppear() {
    Job job;
    job.w().prefs.setFlag("allow_multiple_targets", true);
    // Two different records of one name, which the window asks about and leaves out; one file
    // matched by two entries; one target written by someone else while the first file copies.
    job.entries({"A001", "B001", "B001", "C001"});
    const QString firstA = job.media("x/A001.mov", pattern(2 * 1024 * 1024, 1));
    job.media("y/A001.mov", pattern(3 * 1024 * 1024, 2));
    const QString b = job.media("x/B001.mov", pattern(1024 * 1024, 3));
    job.media("x/C001.mov", pattern(1024 * 1024, 4));
    job.w().findmatches();
    QCOMPARE(job.w().model.matchlist().size(), 5);

    CaptureStdout trace;
    // "Copy the other files and leave these out?"
    job.dialogs().questionAnswers << true;
    job.copyAndWatch();
    QVERIFY(job.w().copyRunning());
    QCOMPARE(job.w().runningJob()->figures().totalSizeToCopy.text(), QStringLiteral("0.003"));
    // Written by someone else while the first file copies, at the source's size.
    writeFile(job.out + "/C001.mov", pattern(1024 * 1024, 9));

    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    // Neither A001.mov lands: the order of the files never decides which; the box names both.
    const QString leftOut = QStringLiteral(": left out: a different file would take its place");
    QCOMPARE(job.lists(), "\n\nThese files "
                          "could not be copied:\n" +
                              firstA + leftOut + '\n' + job.src + "/y/A001.mov" + leftOut);
    QCOMPARE(trace.lines().count("done"), 1);
    QVERIFY(!QFileInfo::exists(job.out + "/A001.mov"));
    QCOMPARE(readFile(job.out + "/B001.mov"), readFile(b));
    QCOMPARE(readFile(job.out + "/C001.mov"), pattern(1024 * 1024, 9));
    QCOMPARE(job.outEntries(), (QStringList{"B001.mov", "C001.mov"}));
    // Every pair counts as done, the skipped ones included.
    QCOMPARE(job.amountCopied, QStringLiteral("0.003"));
}

void TestCopy::nothingToDoAndQuestion() {
    Job job;
    job.w().renderclips();
    QCOMPARE(job.boxTexts(), QStringList{"Nothing to do yet."});

    // An entry without a match brings the one question; No stops before the folder dialog.
    job.entries({"A001", "Z999", "Z998"});
    job.media("A001.mov", "a");
    job.w().findmatches();
    job.w().renderclips();
    QCOMPARE(job.dialogs().boxes.size(), 2);
    QCOMPARE(job.dialogs().boxes.last().kind, QStringLiteral("question"));
    QCOMPARE(job.dialogs().boxes.last().text,
             QStringLiteral("Not all database clips are found,\nor there are errors.\nDo you "
                            "want to continue?"));
    QVERIFY(job.dialogs().calls.isEmpty());
    QVERIFY(!job.w().copyRunning());

    // Yes goes on; cancelling the folder dialog then stops with nothing changed.
    job.dialogs().questionAnswers << true;
    job.w().renderclips();
    QCOMPARE(job.dialogs().boxes.size(), 3);
    QCOMPARE(job.dialogs().calls.size(), 1);
    QVERIFY(!job.w().copyRunning());
    QVERIFY(job.outEntries().isEmpty());
    QVERIFY(job.w().prefs.lastoutputloc() != job.out);
}

void TestCopy::retainSubFolders() {
    Job job;
    job.w().prefs.setFlag("retainSub", true);
    job.w().prefs.setText("lastinputotherloc", job.src);
    job.entries({"A001", "B001", "C001", "D001"});
    job.media("day1/cam/A001.mov", "a");
    job.media("day2/B001.mov", "b");
    job.media("C001.mov", "c");
    // A media file outside the input folder: its relative path would climb out of the output
    // folder, so it gets no folder at all.
    const QString outside = writeFile(job.fixture.work() + "/elsewhere/D001.mov", QByteArray("d"));
    job.w().model.addMedia({clipFor(outside)});
    QDir().mkpath(job.out + "/day2"); // exists already: not made again
    job.w().findmatches();

    CaptureStdout trace;
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(job.dialogs().boxes.size(), 1);
    QCOMPARE(job.report().heading, QStringLiteral("Done"));
    QCOMPARE(job.lists(), QString());
    QCOMPARE(trace.lines().count("succes"), 1);
    QVERIFY(QFileInfo(job.out + "/day1/cam").isDir());
    QVERIFY(QDir(job.out + "/day1/cam").isEmpty());
    // The files go into the output folder itself.
    QCOMPARE(job.outEntries(),
             (QStringList{"A001.mov", "B001.mov", "C001.mov", "D001.mov", "day1", "day2"}));
    QCOMPARE(
        QDir(job.fixture.work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{"elsewhere", "media", "out"}));
    QCOMPARE(QDir(job.fixture.work() + "/elsewhere").entryList(QDir::Files),
             QStringList{"D001.mov"});
}

void TestCopy::retainSubFolderCannotBeMade() {
    Job job;
    job.w().prefs.setFlag("retainSub", true);
    job.w().prefs.setText("lastinputotherloc", job.src);
    job.entries({"A001", "B001"});
    job.media("ok/A001.mov", "a");
    job.media("blocked/B001.mov", "b");
    writeFile(job.out + "/blocked", "a file where the folder belongs");
    job.w().findmatches();

    CaptureStdout trace;
    job.copy();
    QCOMPARE(trace.lines(), (QStringList{"succes", "mkdir outfolder failed"}));
    QCOMPARE(job.boxTexts(), QStringList{"Creating output folder failed!"});
    QVERIFY(!job.w().copyRunning());
    QCOMPARE(job.w().model.matchlist().size(), 2);
    QCOMPARE(job.outEntries(), (QStringList{"blocked", "ok"}));
    QCOMPARE(job.w().prefs.lastoutputloc(), job.out);
}

void TestCopy::failedCopyReportedAtEnd() {
    Job job;
    job.entries({"A001", "A002"});
    const QString gone = job.media("A001.mov", "a");
    const QString a2 = job.media("A002.mov", "b");
    job.w().findmatches();
    QVERIFY(QFile::remove(gone));

    CaptureStdout trace;
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    // A source gone since the scan is reported without starting the tool; the job went on with
    // the next file.
    QCOMPARE(trace.lines(), (QStringList{"0 exitCode", "0 exitStatus", "done"}));
    QCOMPARE(readFile(job.out + "/A002.mov"), readFile(a2));
    QCOMPARE(job.status(), QStringLiteral("all done! 1 file(s) could not be copied."));
    QCOMPARE(job.dialogs().boxes.size(), 1);
    QCOMPARE(job.report().heading, QStringLiteral("Done with failures"));
    QCOMPARE(job.lists(), "\n\nThese files could not be copied:\n" + gone + ": it is gone");
}

void TestCopy::toolMissing() {
    Job job;
    job.entries({"A001"});
    job.media("A001.mov", "a");
    job.w().findmatches();
    {
        QTemporaryDir emptyBin;
        PathGuard path(QFile::encodeName(emptyBin.path()));
        job.copy();
        QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), 10000);
    }
    QCOMPARE(job.dialogs().boxes.size(), 1);
    QCOMPARE(job.report().heading, QStringLiteral("Stopped"));
    const QString box = job.report().summary.join('\n');
    QVERIFY2(box.startsWith("The copy tool \"rsync\" could not be started:\n"), qPrintable(box));
    // Qt's own reason follows.
    QVERIFY2(box.size() > QStringLiteral("The copy tool \"rsync\" could not be started:\n").size(),
             qPrintable(box));
    QCOMPARE(job.status(), QStringLiteral("Copy stopped: the copy tool could not be started."));
    QVERIFY(job.w()._stepTimer() == nullptr);
    QCOMPARE(job.w().model.matchlist().size(), 1); // the matcher ran
    QVERIFY(job.outEntries().isEmpty());
}

void TestCopy::copyWhileRunningAndCloseDuringCopy() {
    Job job;
    job.entries({"A001", "B001"});
    // Sparse: big enough to be still copying when the window closes, without using the disk.
    const QString big = job.src + "/A001.mov";
    sparseFile(big, stoppableSize(job.src));
    job.w().model.addMedia({clipFor(big)});
    job.media("B001.mov", "b");
    job.w().findmatches();
    job.w().show();

    job.copy();
    QVERIFY(job.w().copyRunning());
    // rsync is writing its temporary file.
    QTRY_VERIFY_WITH_TIMEOUT(!job.outEntries().isEmpty(), 20000);
    QVERIFY(job.outEntries().first().startsWith(".A001.mov."));
    // The one-second tick shows the tool's progress. The file's size follows the free space.
    const QRegularExpression line(
        R"(^Total: \d+\.\d+ GB\. Currently done: \d+\.\d GB, Speed: \d+\.\d MB/s\.   )"
        R"(ETA: \d\d:\d\d:\d\d   Copying: A001\.mov$)");
    QTRY_VERIFY2_WITH_TIMEOUT(line.match(job.status()).hasMatch(), qPrintable(job.status()), 10000);

    // "Copy" again changes nothing.
    qm::CopyJob* running = job.w().runningJob();
    job.w().renderclips();
    QCOMPARE(job.boxTexts(), QStringList{"A copy is running. Wait until it is done."});
    QCOMPARE(job.dialogs().calls.size(), 1);
    QCOMPARE(job.w().runningJob(), running);

    // Closing asks first; on Yes the job ends once rsync is gone, without a report, and leaves
    // nothing under the target's name; the window closes then. The next file is never started.
    job.dialogs().questionAnswers << true;
    QVERIFY(!job.w().close());
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().isVisible(), 20000);
    QVERIFY(!job.w().copyRunning());
    QVERIFY(QFileInfo::exists(job.fixture.prefsFile()));
    QVERIFY(job.outEntries().isEmpty());
    QCOMPARE(job.boxTexts(), (QStringList{"A copy is running. Wait until it is done.",
                                          "A copy is running. Stop it and close?"}));
}

void TestCopy::stoppedToolLeavesNoHelperAndNoPartialFile() {
    Job job;
    job.entries({"A001"});
    const QString big = job.src + "/A001.mov";
    sparseFile(big, stoppableSize(job.src));
    job.w().model.addMedia({clipFor(big)});
    job.w().findmatches();
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.outEntries().isEmpty(), 20000);
    // The tool's start is told through the event loop, which may come after its first file.
    QTRY_VERIFY_WITH_TIMEOUT(job.w().runningJob()->toolProcessGroup() > 0, 20000);
    const qint64 group = job.w().runningJob()->toolProcessGroup();
    // rsync and its helpers do not act on the polite request while they are stopped, as when
    // they hang on a dead share: only the kill after the grace period ends them.
    QCOMPARE(::kill(-pid_t(group), SIGSTOP), 0);

    job.dialogs().questionAnswers << true;
    job.w().close();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(-pid_t(group), 0) != 0 && errno == ESRCH, 10000);
    QVERIFY2(job.outEntries().isEmpty(), qPrintable(job.outEntries().join(", ")));
}

void TestCopy::verifiedCopyStopped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the window") << "close";
}

// Stopped in the middle of a large file, the verified engine removes its partial copy, does not
// start the next file and still writes the manifest of what it finished and the pull report, as
// quillmere-pull does on SIGINT. Closing asks first: No goes on copying.
void TestCopy::verifiedCopyStopped() {
    QFETCH(QString, how);
    Job job;
    QVERIFY(job.verifiedAndActive());
    job.entries({"B001", "A001", "C001"});
    job.media("B001.mov", pattern(1000, 2));
    const QString big = job.src + "/A001.mov";
    sparseFile(big, stoppableSize(job.src));
    job.w().model.addMedia({clipFor(big)});
    job.media("C001.mov", pattern(1000, 3));
    job.w().findmatches();
    QPushButton* stop = job.w().ui->stop_copy;
    QVERIFY(!stop->isEnabled());

    job.copy();
    QVERIFY(job.w().copyRunning());
    QVERIFY(stop->isEnabled());
    qm::CopyJob* running = job.w().runningJob();
    QTRY_VERIFY_WITH_TIMEOUT(running->bytesDone() > 1000, 20000);

    if (how == "button") {
        QTest::mouseClick(stop, Qt::LeftButton);
    } else if (how == "escape") {
        QTest::keyClick(&job.w(), Qt::Key_Escape);
    } else {
        QVERIFY(!job.w().close());
        QCOMPARE(job.dialogs().boxes.last().text,
                 QStringLiteral("A copy is running. Stop it and close?"));
        const qint64 before = running->bytesDone();
        QTRY_VERIFY_WITH_TIMEOUT(running->bytesDone() > before, 20000);
        QVERIFY(job.w().isVisible());
        QVERIFY(!running->wasStopped());
        job.dialogs().questionAnswers << true;
        QVERIFY(!job.w().close());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QVERIFY(!stop->isEnabled());

    QCOMPARE(job.outEntries(), (QStringList{"B001.mov", "ascmhl"}));
    QCOMPARE(QDir(job.out + "/ascmhl").entryList({"*.mhl"}).size(), 1);
    const QStringList reports = QDir(job.out + "/ascmhl").entryList({"pullreport_*.csv"});
    QCOMPARE(reports.size(), 1);
    const QByteArray report = readFile(job.out + "/ascmhl/" + reports.first());
    QVERIFY2(report.contains("A001.mov") && report.contains("C001.mov"), report.constData());

    if (how == "close") {
        QTRY_VERIFY_WITH_TIMEOUT(!job.w().isVisible(), 10000);
        QVERIFY(QFileInfo::exists(job.fixture.prefsFile()));
        QCOMPARE(job.dialogs().boxes.last().kind, QStringLiteral("question"));
        return;
    }
    QVERIFY(job.w().isVisible());
    QCOMPARE(job.report().heading, QStringLiteral("Stopped"));
    QVERIFY2(job.report().summary.join('\n').contains("Cancelled, the copy was stopped: 2 files"),
             qPrintable(job.report().summary.join('\n')));
    QVERIFY(job.lists().contains("\nPull report: " + job.out + "/ascmhl/" + reports.first()));
}

void TestCopy::verifiedCopyAsksToResume_data() {
    QTest::addColumn<bool>("resume");
    QTest::newRow("Yes resumes") << true;
    QTest::newRow("No starts afresh") << false;
}

// A folder where a verified pull stopped after B001: the window asks before it copies. Yes skips
// B001 without reading it (its source changed in its bytes only, which a read would find); No
// compares it and finds it different. Either way the journal goes once the job is recorded.
void TestCopy::verifiedCopyAsksToResume() {
    QFETCH(bool, resume);
    Job job;
    job.w().ui->actionVerified_copy->trigger();
    job.entries({"B001", "C001"});
    const QString b = job.media("B001.mov", pattern(1000, 2));
    job.media("C001.mov", pattern(1000, 3));
    job.w().findmatches();

    // What the stopped pull left: B001's copy, with its source's times, and its journal entry.
    QVERIFY(QFile::copy(b, job.out + "/B001.mov"));
    struct stat source {};
    QCOMPARE(::stat(QFile::encodeName(b).constData(), &source), 0);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(job.out + "/B001.mov").constData(), times, 0),
             0);
    qm::ResumeJournal journal;
    QString error;
    QVERIFY2(journal.open(job.out, &error), qPrintable(error));
    qm::ResumeJournal::Entry entry;
    entry.path = "B001.mov";
    entry.size = 1000;
    entry.modified = qm::copy::inspectPath(job.out + "/B001.mov").modified;
    entry.sourceModified = qm::copy::inspectPath(b).modified;
    entry.xxh64 = *qm::verified::hashFile(b, nullptr, false, &error);
    QVERIFY2(journal.add(entry, &error), qPrintable(error));
    writeFile(b, pattern(1000, 5));
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(b).constData(), times, 0), 0);

    job.dialogs().questionAnswers << resume;
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QVERIFY(job.boxTexts().contains("Resume the stopped pull into " +
                                    QDir::toNativeSeparators(job.out) + "?"));
    const QString summary = job.report().summary.join('\n');
    QCOMPARE(summary.contains("Skipped-different"), !resume);
    QVERIFY(!QFile::exists(qm::ResumeJournal::pathIn(job.out)));
    QCOMPARE(readFile(job.out + "/B001.mov"), pattern(1000, 2));
}

void TestCopy::listEditsDuringCopyDoNotReachTheJob_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("pick another folder") << "pick";
    QTest::newRow("remove the running entry") << "remove";
    QTest::newRow("clear the media") << "clear";
    QTest::newRow("drop a file") << "drop";
}

void TestCopy::listEditsDuringCopyDoNotReachTheJob() {
    QFETCH(QString, edit);
    Job job;
    job.w().show();
    const QString summary =
        writeFile(job.fixture.work() + "/job.txt", summaryBytes({"X001", "A001", "B001"}));
    job.w().pick_csv(summary);
    // Large enough that the copy of A001 is still under way when the test holds the tool.
    const qint64 aSize = qint64(256) << 20;
    sparseFile(job.src + "/A001.mov", aSize);
    const QByteArray b = pattern(200 * 1024, 5);
    writeFile(job.src + "/B001.mov", b);
    const QString more = job.fixture.work() + "/more";
    const QByteArray x = pattern(100 * 1024, 6);
    writeFile(more + "/X001.mov", x);
    job.dialogs().dirAnswers << job.src;
    job.w().pick_video();
    QVERIFY(waitForScan(job.w()));
    QCOMPARE(job.w().model.matchlist().size(), 2);

    job.dialogs().questionAnswers << true; // X001 is missing
    job.copy();
    // The tool is held stopped from its start until the edit is done, so the edit comes while the
    // job runs however fast the machine copies.
    qint64 group = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const qm::CopyJob* running = job.w().runningJob();
            group = running ? running->toolProcessGroup() : 0;
            return group > 0;
        },
        20000));
    QCOMPARE(::kill(-pid_t(group), SIGSTOP), 0);
    auto resume = qScopeGuard([group] { ::kill(-pid_t(group), SIGCONT); });
    QVERIFY2(!QFileInfo::exists(job.out + "/A001.mov"), "A001 was copied before the tool was held");
    if (edit == "pick") {
        job.dialogs().dirAnswers << more;
        job.w().pick_video();
    } else if (edit == "remove") {
        clickRow(job.w().ui->tableWidget, 1);
        QTest::mouseClick(job.w().ui->remove_selected, Qt::LeftButton);
        QCOMPARE(job.w().model.todolist().size(), 2);
    } else if (edit == "clear") {
        QTest::mouseClick(job.w().ui->clear_media, Qt::LeftButton);
        QVERIFY(job.w().model.otherlist().isEmpty());
    } else {
        QVERIFY(dropUrls(job.w(), {QUrl::fromLocalFile(more + "/X001.mov")}));
    }
    QVERIFY(waitForScan(job.w()));
    QVERIFY(job.w().copyRunning());
    resume.dismiss();
    QCOMPARE(::kill(-pid_t(group), SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(job.report().heading, QStringLiteral("Done"));
    QCOMPARE(QFileInfo(job.out + "/A001.mov").size(), aSize);
    QCOMPARE(readFile(job.out + "/B001.mov"), b);

    // What the edit added is copied by the next job; what was copied is skipped.
    if (edit == "pick" || edit == "drop") {
        job.copy();
        QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
        QCOMPARE(readFile(job.out + "/X001.mov"), x);
        QCOMPARE(job.outEntries(), (QStringList{"A001.mov", "B001.mov", "X001.mov"}));
    }
}

void TestCopy::statusLineWithClocks() {
    // The job's own figures; every target exists, so it ends at once and keeps its start.
    QTemporaryDir dir;
    const QString media = writeFile(dir.path() + "/A001.mov", "a");
    const QString target = writeFile(dir.path() + "/out/A001.mov", "a");
    qm::CopyJob::Options options;
    options.outputFolder = dir.path() + "/out";
    qm::CopyJob job({{QStringLiteral("A001"), clipFor(media), target}}, options);
    double now = 5000.0;
    job.wallClock = [&] { return now; };
    // The fraction of the second is cut, not rounded.
    job.timeOfDay = [] { return QTime(10, 0, 0, 999); };
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Skipped);
    QCOMPARE(job.startTime().toString(), QStringLiteral("10:00:00:00"));
    QCOMPARE(job.startSeconds(), 5000.0);

    qm::copy::Figures figures;
    figures.totalSizeToCopy = qm::GbFigure(10.0);
    figures.totalAmountCopied = qm::GbFigure(3.0);
    figures.cursize = 2.0;
    figures.percentageDone = 50;
    figures.feedbackname = QStringLiteral("A001.mov");
    job.setFigures(figures);
    now = 5100.0;
    QCOMPARE(job.feedbackLine(), QStringLiteral("Total: 10.0 GB. Currently done: 4.0 GB, Speed: "
                                                "41.0 MB/s.   ETA: 10:04:10   Copying: A001.mov"));
}

void TestCopy::verifiedCopyFromTheMenu() {
    Job job;
    // The first-start file has no word of the engine; an older file without it means off.
    QVERIFY(!readFile(job.fixture.prefsFile()).contains("verifiedCopy"));
    QVERIFY(!job.w().ui->actionVerified_copy->isChecked());
    job.w().ui->actionVerified_copy->trigger();
    QVERIFY(job.w().ui->actionVerified_copy->isChecked());
    QVERIFY(job.w().prefs.verifiedCopy());

    job.entries({"A001", "B001"});
    const QString a = job.media("day1/A001.mov", pattern(3 * 1024 * 1024 + 5, 1));
    job.media("day2/B001.mov", pattern(1000, 2));
    job.w().findmatches();
    CaptureStdout trace;
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(job.report().heading, QStringLiteral("Done"));
    QVERIFY2(job.lists().startsWith("\n\nRecorded in:\nASC MHL manifest: " + job.out +
                                    "/ascmhl/0001_out_"),
             qPrintable(job.lists()));
    QVERIFY(job.lists().contains("\nPull report: " + job.out + "/ascmhl/pullreport_"));
    QVERIFY2(job.report().pullReport.startsWith(job.out + "/ascmhl/pullreport_"),
             qPrintable(job.report().pullReport));
    QCOMPARE(readFile(job.out + "/A001.mov"), readFile(a));
    QVERIFY(trace.lines().isEmpty()); // no copy tool ran
    QCOMPARE(QDir(job.out + "/ascmhl").entryList({"*.mhl"}).size(), 1);

    // Again into the same folder: both are found identical and recorded as verified.
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(QDir(job.out + "/ascmhl").entryList({"*.mhl"}).size(), 2);

    // One byte of a copy changed is found by the check of the folder.
    {
        QFile file(job.out + "/A001.mov");
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(1000);
        file.write("!");
    }
    job.dialogs().dirAnswers << job.out;
    // The report's "Mend damaged copies" chosen: the copy is replaced from its source.
    job.dialogs().reportAnswers << true;
    job.w().ui->actionVerify_folder->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().verifyRunning(), jobTimeout);
    // The mend is a copy job of its own, which ends with its own report.
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning() &&
                                 job.dialogs().boxes.last().title == QStringLiteral("Copy"),
                             jobTimeout);
    const ScriptedDialogs::Box& check = job.dialogs().boxes.at(job.dialogs().boxes.size() - 2);
    QCOMPARE(check.title, QStringLiteral("Verify a copied folder"));
    QCOMPARE(check.report.action, QStringLiteral("Mend damaged copies"));
    QCOMPARE(check.text,
             "Differences found\n1 recorded files in " + job.out +
                 " are as recorded; these are not:\n\nChanged since they were recorded:\nA001.mov");
    QCOMPARE(job.report().heading, QStringLiteral("Done"));
    QVERIFY2(job.lists().contains("Mended, the damaged copy replaced by a checked copy of its "
                                  "source:\n" +
                                  job.out + "/A001.mov\n"),
             qPrintable(job.lists()));
    QCOMPARE(readFile(job.out + "/A001.mov"), readFile(a));
    QCOMPARE(QDir(job.out + "/ascmhl").entryList({"*.mhl"}).size(), 3);
    job.dialogs().dirAnswers << job.out;
    job.w().ui->actionVerify_folder->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().verifyRunning(), jobTimeout);
    QCOMPARE(job.dialogs().boxes.last().text,
             "Done\nAll 2 recorded files in " + job.out + " are as recorded.");

    QVERIFY(job.w().close());
    QVERIFY(readFile(job.fixture.prefsFile()).contains("\"verifiedCopy\": true"));
}

// Copy offers another output folder: the verified engine copies into both, after the warning that
// they share a drive; answered No, that warning copies nothing.
void TestCopy::twoOutputFolders() {
    Job job;
    job.entries({"A001", "B001"});
    job.media("A001.mov", pattern(100 * 1024, 1));
    job.media("B001.mov", pattern(1000, 2));
    job.w().findmatches();
    const QString second = job.fixture.work() + "/second";
    const QString add = QStringLiteral("Add another output folder\u2026");
    for (const bool anyway : {false, true}) {
        job.dialogs().choices.clear();
        job.dialogs().itemAnswers << 1 << 0;
        job.dialogs().dirAnswers << job.out << second;
        job.dialogs().questionAnswers << anyway;
        job.w().renderclips();
        QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
        const auto& choices = job.dialogs().choices;
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(0).label, "Copy the media to:\n    " + job.out);
        QCOMPARE(choices.at(0).items, (QStringList{"Copy", add}));
        QCOMPARE(choices.at(1).label,
                 "Copy the media to:\n    " + job.out + "\n    " + second +
                     "\n\nSeveral output folders: the verified engine copies into each of them.");
        const int asked = anyway ? job.dialogs().boxes.size() - 2 : job.dialogs().boxes.size() - 1;
        QCOMPARE(job.dialogs().boxes.at(asked).text,
                 "These output folders are on the same drive, so their copies are not "
                 "independent of each other:\n\n    " +
                     job.out + "\n    " + second + "\n\nCopy into them anyway?");
        if (!anyway) {
            QVERIFY(!QFileInfo::exists(second));
            QVERIFY(!QFileInfo::exists(job.out + "/A001.mov"));
        }
    }
    QCOMPARE(job.report().heading, QStringLiteral("Done"));
    QVERIFY2(job.lists().contains("Output folders:\nIn " + job.out + ": 2 copied\nIn " + second +
                                  ": 2 copied\n"),
             qPrintable(job.lists()));
    QCOMPARE(job.lists().count("ASC MHL manifest: "), 2);
    for (const QString& folder : {job.out, second}) {
        QCOMPARE(readFile(folder + "/B001.mov"), pattern(1000, 2));
        qm::verified::Control control;
        QVERIFY(qm::mhl::verifyFolder(folder, control).allGood());
    }
}

// The window's job removes rsync's hidden file that a killed run left for A001 and says so in the
// trace; A001, written to while rsync copied it, is not kept and the end box says why.
void TestCopy::changedSourceAndLeftoverInTheWindow() {
    Job job;
    job.entries({"A001", "B001"});
    const QString a = job.media("A001.mov", pattern(100 * 1024, 1));
    const QString b = job.media("B001.mov", pattern(1000, 2));
    const QString left = writeFile(job.out + "/.A001.mov.Ab3xZ9", "unfinished");
    const QDateTime made = QDateTime::currentDateTimeUtc();
    QTRY_VERIFY(QDateTime::currentDateTimeUtc() > made);
    job.w().findmatches();

    CaptureStdout trace;
    job.copy();
    QVERIFY(job.w().copyRunning());
    // A001 is written to after rsync read it and before the job looks at the copy.
    bool grown = false;
    connect(job.w().runningJob(), &qm::CopyJob::toolFinished, this, [&] {
        if (std::exchange(grown, true))
            return;
        QFile file(a);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("more"), qint64(4));
    });
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(trace.lines(),
             (QStringList{"Removed an unfinished copy of an earlier run: " + left, "0 exitCode",
                          "0 exitStatus", "done", "0 exitCode", "0 exitStatus", "done"}));
    QCOMPARE(job.status(), QStringLiteral("all done! 1 file(s) could not be copied."));
    QCOMPARE(job.dialogs().boxes.size(), 1);
    QCOMPARE(job.lists(), "\n\nThese files could not be copied:\n" + a +
                              ": the source changed while it was copied");
    QCOMPARE(job.outEntries(), QStringList{"B001.mov"});
    QCOMPARE(readFile(job.out + "/B001.mov"), readFile(b));
}

void TestCopy::refusedBeforeTheFirstByte_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("out"); // @: the test's folder, which holds media and out
    QTest::addColumn<QString>("box");
    QTest::newRow("output inside the media, copy tool")
        << false << "@/media/out"
        << "Nothing was copied:\n\nThe output folder @/media/out lies inside the media folder "
           "@/media.\nChoose an output folder outside the media folders: the next search of "
           "@/media would find every copy beside its original, and each clip would show "
           "\"Matches 2 items!\".";
    QTest::newRow("media inside the output, verified engine")
        << true << "@"
        << "Nothing was copied:\n\nThe output folder @ holds media folders of this job:\n    "
           "@/media\nChoose an output folder that holds none of them: a search of the output "
           "folder would find every copy beside its original.";
}

// The checks of the output folder come before anything is made or copied, with either engine:
// one box says what is wrong and what to do.
void TestCopy::refusedBeforeTheFirstByte() {
    QFETCH(bool, verified);
    QFETCH(QString, out);
    QFETCH(QString, box);
    Job job;
    const QString work = job.fixture.work();
    job.w().prefs.setFlag("verifiedCopy", verified);
    job.w().prefs.setText("lastinputotherloc", job.src);
    job.entries({"A001"});
    job.media("day1/A001.mov", "a");
    job.w().findmatches();

    CaptureStdout trace;
    job.dialogs().dirAnswers << out.replace('@', work);
    job.w().renderclips();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(job.boxTexts(), QStringList{box.replace('@', work)});
    QCOMPARE(entriesIn(work), (QStringList{"media", "out"}));
    QCOMPARE(entriesIn(job.src), QStringList{"day1"});
    QVERIFY(job.outEntries().isEmpty());
    QVERIFY(trace.text().isEmpty());
}

// A full output drive refuses a copy that would write anything, with the figures; once every
// file is there, copying again into it starts and skips them.
void TestCopy::refusedOnAFullDrive() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    Job job;
    QVERIFY(mountTmpfs(job.out, 128));
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(job.out), MNT_DETACH); });
    job.entries({"A001", "B001"});
    const QString a = job.media("A001.mov", pattern(4096, 1));
    const QString b = job.media("B001.mov", pattern(4096, 2));
    job.w().findmatches();
    QVERIFY(QFile::copy(a, job.out + "/A001.mov"));
    QVERIFY(fillFileSystem(job.out));

    job.copy();
    QVERIFY(!job.w().copyRunning());
    QCOMPARE(job.boxTexts(),
             QStringList{"Nothing was copied:\n\nNot enough free space for the output folder " +
                         job.out + ": the files to copy take 4.00 kB, the drive " + job.out +
                         " has 0 bytes free.\nMake room on that drive, or choose an output "
                         "folder on a drive with more free space."});
    QCOMPARE(job.outEntries(), (QStringList{"A001.mov", "filler"}));

    QVERIFY(QFile::remove(job.out + "/filler"));
    QVERIFY(QFile::copy(b, job.out + "/B001.mov"));
    QVERIFY(fillFileSystem(job.out));
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QVERIFY2(job.boxTexts().size() == 2, qPrintable(job.boxTexts().join("\n---\n")));
    QVERIFY2(!job.boxTexts().last().startsWith("Nothing was copied"),
             qPrintable(job.boxTexts().last()));
    QCOMPARE(job.outEntries(), (QStringList{"A001.mov", "B001.mov", "filler"}));
    QCOMPARE(readFile(job.out + "/B001.mov"), readFile(b));
}

QTEST_MAIN(TestCopy)
void TestCopy::differentFilesForOnePlace_data() {
    QTest::addColumn<bool>("verified"); // and the two files of one size, so that bytes tell
    QTest::addColumn<bool>("copyTheRest");
    QTest::newRow("by size, the rest copied") << false << true;
    QTest::newRow("by size, nothing copied") << false << false;
    QTest::newRow("by content, the rest copied") << true << true;
    QTest::newRow("by content, nothing copied") << true << false;
}

// Two different A001.mov for one place: before anything is copied the question names the place
// and both files; the answer copies the rest and counts both as not copied, or copies nothing.
void TestCopy::differentFilesForOnePlace() {
    QFETCH(bool, verified);
    QFETCH(bool, copyTheRest);
    Job job;
    if (verified)
        job.w().ui->actionVerified_copy->trigger();
    job.entries({"A001", "B001"});
    const QString a = job.media("a/A001.mov", pattern(2 * 1024 * 1024, 1));
    const QString b = job.media("b/A001.mov", verified ? pattern(2 * 1024 * 1024, 2) : "short");
    job.media("c/B001.mov", pattern(1000, 3));
    job.w().findmatches();
    // "Matches 2 items!" asks first.
    job.dialogs().questionAnswers << true << copyTheRest;
    CaptureStdout trace;
    job.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);

    const auto& boxes = job.dialogs().boxes;
    QVERIFY(boxes.size() >= 2);
    QCOMPARE(boxes[1].kind, QStringLiteral("question"));
    QCOMPARE(boxes[1].text, QStringLiteral("Different files would be copied to the same place:\n\n"
                                           "%1/A001.mov\n    from %2\n    from %3\n\n"
                                           "Copy the other files and leave these out?\n"
                                           "(No copies nothing.)")
                                .arg(job.out, a, b));
    if (!copyTheRest) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(entriesIn(job.out), QStringList());
        return;
    }
    QVERIFY(entriesIn(job.out).contains("B001.mov"));
    QVERIFY(!QFileInfo::exists(job.out + "/A001.mov"));
    // Both count as not copied, in the end box and the trace.
    const QString reason = ": left out: a different file would take its place";
    QVERIFY2(boxes.last().text.contains("These files could not be copied:\n" + a + reason + '\n' +
                                        b + reason),
             qPrintable(boxes.last().text));
    QVERIFY2(trace.text().contains("Left out, a different file would take its place: " + a),
             qPrintable(trace.text()));
}

void TestCopy::comparisonStopped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Stop") << "stop";
    QTest::newRow("closing the window") << "close";
}

// The work before a verified copy runs off the GUI thread: "Copy" returns at once, the status line
// says what is being done, and Escape or Stop stops the comparison of files of the same name, as
// they stop a scan; closing the window asks, stops it and closes. Nothing is copied.
void TestCopy::comparisonStopped() {
    QFETCH(QString, how);
    Job job;
    QVERIFY(job.verifiedAndActive());
    job.entries({"A001"});
    // Large enough that the comparison is still reading when the stop comes; they differ only at
    // the end.
    for (const char* rel : {"a/A001.mov", "b/A001.mov"}) {
        const QString path = sparseFile(job.src + '/' + rel, qint64(4) << 30);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek((qint64(4) << 30) - 1));
        QVERIFY(file.write(rel, 1) == 1);
        file.close();
        job.w().model.addMedia({clipFor(path)});
    }
    job.w().findmatches();
    job.dialogs().questionAnswers << true; // "Not all database clips are found"
    job.dialogs().dirAnswers << job.out;
    job.w().renderclips();
    QVERIFY(job.w().copyRunning());
    QVERIFY(!job.w().runningJob());
    QTRY_VERIFY2_WITH_TIMEOUT(job.status().startsWith("Comparing files of the same name: "),
                              qPrintable(job.status()), jobTimeout);
    QVERIFY(job.w().ui->stop_copy->isEnabled());
    const int boxes = job.dialogs().boxes.size();
    if (how == "escape") {
        QTest::keyClick(&job.w(), Qt::Key_Escape);
    } else if (how == "stop") {
        QTest::mouseClick(job.w().ui->stop_copy, Qt::LeftButton);
    } else {
        job.dialogs().questionAnswers << true;
        QVERIFY(!job.w().close());
        QCOMPARE(job.boxTexts().last(), QStringLiteral("A copy is running. Stop it and close?"));
        QTRY_VERIFY_WITH_TIMEOUT(!job.w().isVisible(), jobTimeout);
        QVERIFY(!job.w().copyRunning());
        QCOMPARE(job.dialogs().boxes.size(), boxes + 1);
        QVERIFY(QFileInfo::exists(job.fixture.prefsFile()));
        QCOMPARE(job.outEntries(), QStringList());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!job.w().copyRunning(), jobTimeout);
    QCOMPARE(job.boxTexts().mid(boxes),
             QStringList{"The comparison was stopped. Nothing was copied."});
    QVERIFY(!job.w().ui->stop_copy->isEnabled());
    QVERIFY(!job.status().startsWith("Comparing"));
    QCOMPARE(job.outEntries(), QStringList());
}

// 500 files that could not be copied: the real dialog stays within the screen (the offscreen
// screen is smaller than 1280x800), its OK button is on it and closes it, and the failures are
// all there in the text box that scrolls.
void TestCopy::endReportOfManyFailuresFitsTheScreen() {
    Job job;
    auto owned = std::make_unique<ReportOnScreen>();
    ReportOnScreen& dialogs = *owned;
    job.w().setDialogs(std::move(owned));
    QStringList names;
    for (int k = 0; k < 500; ++k)
        names << QStringLiteral("A%1").arg(k, 3, 10, QLatin1Char('0'));
    QStringList gone;
    for (const QString& name : qAsConst(names))
        gone << job.media(name + ".mov", "a");
    job.w().model.appendNames(names);
    job.w().findmatches();
    for (const QString& path : qAsConst(gone))
        QVERIFY(QFile::remove(path));

    FakeOpener opener(QStringLiteral("xdg-open"), 0, QString(), true);
    dialogs.dirAnswers << job.out;
    job.w().renderclips();
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.answered, jobTimeout);
    QCOMPARE(job.status(), QStringLiteral("all done! 500 file(s) could not be copied."));
    QCOMPARE(dialogs.boxes.last().report.heading, QStringLiteral("Failed"));

    QVERIFY2(dialogs.frame.isValid(), "the report dialog was not shown");
    QVERIFY(dialogs.screen.height() <= 800);
    QVERIFY2(dialogs.screen.contains(dialogs.frame), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                    .arg(dialogs.frame.width())
                                                                    .arg(dialogs.frame.height())
                                                                    .arg(dialogs.frame.x())
                                                                    .arg(dialogs.frame.y())));
    QVERIFY(dialogs.hint.height() <= dialogs.screen.height());
    QVERIFY(dialogs.screen.contains(dialogs.ok));
    QVERIFY(dialogs.scrolls);
    const QStringList lines = dialogs.lists.split('\n');
    QCOMPARE(lines.size(), 501);
    QCOMPARE(lines.first(), QStringLiteral("These files could not be copied:"));
    QCOMPARE(lines.last(), gone.last() + ": it is gone");
    QTRY_COMPARE(opener.arguments(), QStringList{job.out});
}

#include "tst_copy.moc"
