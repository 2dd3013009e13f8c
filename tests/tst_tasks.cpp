// The work that runs off the owner's thread, driven without the window: the media scan on real
// folders, the check of a folder that the verified engine copied, the work before a copy's first
// file, and stopping them mid-way.
#include "copy/copyjob.h"
#include "core/tasks/copyprep.h"
#include "core/tasks/scantask.h"
#include "core/tasks/verifytask.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int taskTimeout = 60000;

// Starts a task and waits for its end.
bool runToEnd(qm::Task& task) {
    QSignalSpy finished(&task, &qm::Task::finished);
    task.start();
    return finished.wait(taskTimeout) && !task.isRunning();
}

// Cancels the task from its thread when it first reports progress, so that the work sees the
// stop at its next look, whatever the speed of the machine.
void cancelAtFirstProgress(qm::Task& task) {
    QObject::connect(
        &task, &qm::Task::progressed, &task, [&task] { task.cancel(); }, Qt::DirectConnection);
}

// A folder copied by the verified engine, with its ASC MHL history.
QString verifiedCopy(const QString& work, const QStringList& names) {
    const QString out = work + QStringLiteral("/out");
    QDir().mkpath(out);
    QList<qm::CopyItem> items;
    int seed = 0;
    for (const QString& name : names) {
        const QString media = writeFile(work + QStringLiteral("/media/") + name,
                                        QByteArray(64 * 1024 + seed, char('a' + seed)));
        ++seed;
        items.append({name, *qm::clipInfoFor(media), out + QLatin1Char('/') + name});
    }
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    qm::CopyJob job(items, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    if (!(finished.count() == 1 || finished.wait(taskTimeout)) || job.manifestPath().isEmpty())
        return QString();
    return out;
}

// A job of one entry per file name, each paired with every file of its name under `media`.
qm::JobModel jobOf(const QStringList& names, const QStringList& files) {
    qm::JobModel model;
    model.appendNames(names);
    for (const QString& file : files)
        model.addMedia({*qm::clipInfoFor(file)});
    model.findmatches(true);
    return model;
}

} // namespace

class TestTasks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanFindsAndSizes_data();
    void scanFindsAndSizes();
    void scanStopped_data();
    void scanStopped();
    void verifyCopiedFolder();
    void verifyStopped();
    void verifyWithoutHistoryFails();
    void copyChecks_data();
    void copyChecks();
    void copyChecksStopped();
    void copySetUpMakesFolders();
    void threadNotStarted_data();
    void threadNotStarted();
};

void TestTasks::scanFindsAndSizes_data() {
    QTest::addColumn<bool>("sourceSub");
    QTest::addColumn<QStringList>("paths");   // below the root, as found
    QTest::addColumn<QStringList>("added");   // file names of the new records
    QTest::addColumn<QStringList>("doubles"); // of names already loaded
    QTest::addColumn<qint64>("folders");

    QTest::newRow("with subfolders")
        << true << QStringList{"A001.mov", "day1/A002.mxf", "day1/deep/A003.mov"}
        << QStringList{"A001.mov", "A003.mov"} << QStringList{"A002.mxf"} << qint64(3);
    QTest::newRow("the folder alone") << false << QStringList{"A001.mov"} << QStringList{"A001.mov"}
                                      << QStringList() << qint64(1);
}

void TestTasks::scanFindsAndSizes() {
    QFETCH(bool, sourceSub);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, added);
    QFETCH(QStringList, doubles);
    QFETCH(qint64, folders);

    QTemporaryDir dir;
    const QString root = dir.path() + "/media";
    writeFile(root + "/A001.mov", "one");
    writeFile(root + "/day1/A002.mxf", "two!");
    writeFile(root + "/day1/deep/A003.mov", QByteArray(5000, 'x'));
    writeFile(root + "/day1/B001.mov", "not listed");
    writeFile(root + "/day1/A001.doc", "not media");

    qm::ScanTask::Request request;
    request.items = QStringList{root};
    request.names = QStringList{"A001", "A002", "A003"};
    request.sourceSub = sourceSub;
    request.extlist = qm::scanExtensions();
    request.loadedNames = {"A002.mxf"};
    qm::ScanTask task(request);
    QSignalSpy progressed(&task, &qm::Task::progressed);
    QVERIFY(runToEnd(task));

    QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
    QVERIFY(task.error().isEmpty());
    const qm::ScanTask::Result& result = task.result();
    QVERIFY(!result.cancelled);
    QStringList expected;
    for (const QString& path : paths)
        expected << root + '/' + path;
    QCOMPARE(result.paths, expected);
    QStringList names;
    for (const ClipInfo& clip : result.records.added)
        names << clip.fn;
    QCOMPARE(names, added);
    QCOMPARE(result.records.added.last().bytes, sourceSub ? qint64(5000) : qint64(3));
    QCOMPARE(result.records.doubles, doubles);
    QCOMPARE(task.foldersSeen(), folders);
    QVERIFY(task.filesSeen() >= paths.size());
    QCOMPARE(progressed.count(), 1);
}

void TestTasks::scanStopped_data() {
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<int>("paths"); // found before the stop

    // The walk ends before sizing begins: the stop comes between the two.
    QTest::newRow("at the first progress") << false << 2;
    QTest::newRow("before it starts") << true << 0;
}

void TestTasks::scanStopped() {
    QFETCH(bool, beforeStart);
    QFETCH(int, paths);

    QTemporaryDir dir;
    writeFile(dir.path() + "/A001.mov", "a");
    writeFile(dir.path() + "/sub/A002.mov", "b");
    qm::ScanTask::Request request;
    request.items = QStringList{dir.path()};
    request.names = QStringList{"A001", "A002"};
    request.extlist = qm::scanExtensions();
    qm::ScanTask task(request);
    if (beforeStart)
        task.cancel();
    else
        cancelAtFirstProgress(task);
    QVERIFY(runToEnd(task));

    // A stopped scan's result is marked so that nothing of it is added.
    QCOMPARE(task.outcome(), qm::Task::Outcome::Cancelled);
    QVERIFY(task.result().cancelled);
    QCOMPARE(task.result().paths.size(), paths);
    QVERIFY(task.result().records.added.isEmpty());
}

void TestTasks::verifyCopiedFolder() {
    QTemporaryDir dir;
    const QString out = verifiedCopy(dir.path(), {"A001.mov", "A002.mov", "B001.mov"});
    QVERIFY(!out.isEmpty());

    {
        qm::VerifyTask task(out);
        QSignalSpy progressed(&task, &qm::Task::progressed);
        QVERIFY(runToEnd(task));
        QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
        QVERIFY(task.result().allGood());
        QCOMPARE(task.result().verified, 3);
        QCOMPARE(progressed.count(), 3); // before each file
        QCOMPARE(task.bytesTotal(), qint64(3 * 64 * 1024 + 3));
    }

    // A changed byte and a removed file are found; the check itself still ends as done.
    {
        QFile file(out + "/A002.mov");
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(10) && file.write("!") == 1);
    }
    QVERIFY(QFile::remove(out + "/B001.mov"));
    qm::VerifyTask task(out);
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
    QCOMPARE(task.result().verified, 1);
    QCOMPARE(task.result().changed, QStringList{"A002.mov"});
    QCOMPARE(task.result().missing, QStringList{"B001.mov"});
}

void TestTasks::verifyStopped() {
    QTemporaryDir dir;
    const QString out = verifiedCopy(dir.path(), {"A001.mov", "A002.mov"});
    QVERIFY(!out.isEmpty());
    qm::VerifyTask task(out);
    cancelAtFirstProgress(task);
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Cancelled);
    QVERIFY(task.result().cancelled);
    QCOMPARE(task.result().verified, 0);
    QVERIFY(task.error().isEmpty());
}

void TestTasks::verifyWithoutHistoryFails() {
    QTemporaryDir dir;
    writeFile(dir.path() + "/A001.mov", "never recorded");
    qm::VerifyTask task(dir.path());
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Failed);
    QCOMPARE(task.error(), QStringLiteral("no ASC MHL history in this folder"));
    QCOMPARE(task.error(), task.result().error);
}

void TestTasks::copyChecks_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QByteArray>("other"); // the content of b/A001.mov beside a/A001.mov's "aaaa"
    QTest::addColumn<QString>("out");      // below the work folder
    QTest::addColumn<QString>("only");     // a mend's one changed file
    QTest::addColumn<int>("problems");
    QTest::addColumn<int>("clashes");
    QTest::addColumn<qm::CopyCheckTask::Step>("last");
    QTest::newRow("output folder among the media")
        << false << QByteArray("aaaa") << "media/out"
        << "" << 1 << 0 << qm::CopyCheckTask::Step::OutputFolder;
    QTest::newRow("sizes tell") << false << QByteArray("bb") << "out"
                                << "" << 0 << 1 << qm::CopyCheckTask::Step::Clashes;
    QTest::newRow("one size is one file without the verified engine")
        << false << QByteArray("bbbb") << "out"
        << "" << 0 << 0 << qm::CopyCheckTask::Step::Clashes;
    QTest::newRow("the verified engine reads the bytes")
        << true << QByteArray("bbbb") << "out"
        << "" << 0 << 1 << qm::CopyCheckTask::Step::Comparing;
    QTest::newRow("same bytes are one file") << true << QByteArray("aaaa") << "out"
                                             << "" << 0 << 0 << qm::CopyCheckTask::Step::Comparing;
    QTest::newRow("a mend of a file that is no target")
        << true << QByteArray("bb") << "out"
        << "Z001.mov" << 0 << 0 << qm::CopyCheckTask::Step::Clashes;
}

// The checks before a copy, on the task's thread, go as far as the first thing that keeps the
// copy from starting; the window's model may change meanwhile without reaching them.
void TestTasks::copyChecks() {
    QFETCH(bool, verified);
    QFETCH(QByteArray, other);
    QFETCH(QString, out);
    QFETCH(QString, only);
    QFETCH(int, problems);
    QFETCH(int, clashes);
    QFETCH(qm::CopyCheckTask::Step, last);
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    qm::JobModel model = jobOf({"A001", "B001"}, {writeFile(media + "/a/A001.mov", "aaaa"),
                                                  writeFile(media + "/b/A001.mov", other),
                                                  writeFile(media + "/B001.mov", "b")});
    qm::CopySettings settings;
    settings.outputFolder = dir.path() + '/' + out;
    settings.verified = verified;
    if (!only.isEmpty())
        settings.onlyTargets = QStringList{only};
    qm::CopyCheckTask task(model, settings, {media});
    model.clear();
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
    QCOMPARE(task.itemCount(), only.isEmpty() ? 3 : 0);
    QCOMPARE(task.step(), last);
    QCOMPARE(task.problems().size(), problems);
    QCOMPARE(task.clashes().size(), clashes);
    if (clashes)
        QCOMPARE(task.clashes().first().target, settings.outputFolder + "/A001.mov");
    QVERIFY(!QFileInfo::exists(settings.outputFolder));
}

void TestTasks::copyChecksStopped() {
    QTemporaryDir dir;
    qm::CopySettings settings;
    settings.outputFolder = dir.path() + "/out";
    qm::CopyCheckTask task(jobOf({"A001"}, {writeFile(dir.path() + "/A001.mov", "a")}), settings,
                           {dir.path()});
    cancelAtFirstProgress(task);
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Cancelled);
    QCOMPARE(task.step(), qm::CopyCheckTask::Step::Items);
    QVERIFY(task.problems().isEmpty());
}

// The set-up makes the retained subfolders on its thread, with their trace lines, and looks at
// the targets there already; the folder it cannot make ends it with nothing.
void TestTasks::copySetUpMakesFolders() {
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    qm::CopySettings settings;
    settings.outputFolder = dir.path() + "/out";
    settings.retainSubfolders = true;
    settings.inputFolder = media;
    const qm::JobModel model = jobOf({"A001", "B001"}, {writeFile(media + "/day1/A001.mov", "a"),
                                                        writeFile(media + "/day2/B001.mov", "b")});
    // A copy of A001 there already, which the system's tool would pass over.
    writeFile(settings.outputFolder + "/A001.mov", "a");
    {
        CaptureStdout trace;
        qm::CopySetUpTask task(model, settings);
        QVERIFY(runToEnd(task));
        QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
        QVERIFY(task.result());
        QCOMPARE(task.result()->items.size(), 2);
        QCOMPARE(trace.lines(), (QStringList{"succes", "succes"}));
        QCOMPARE(entriesIn(settings.outputFolder), (QStringList{"A001.mov", "day1", "day2"}));
        QCOMPARE(task.targetsThere(), (QVector<qm::CopyOutcome::Kind>{qm::CopyOutcome::Skipped,
                                                                      qm::CopyOutcome::Pending}));
    }
    // A file where the first folder would go.
    QVERIFY(QDir(settings.outputFolder).removeRecursively());
    writeFile(settings.outputFolder + "/day1", "in the way");
    CaptureStdout trace;
    qm::CopySetUpTask task(model, settings);
    QVERIFY(runToEnd(task));
    QCOMPARE(task.outcome(), qm::Task::Outcome::Done);
    QVERIFY(!task.result());
    QCOMPARE(trace.lines(), QStringList{"mkdir outfolder failed"});
}

void TestTasks::threadNotStarted_data() {
    QTest::addColumn<QString>("task");
    QTest::newRow("scan") << "scan";
    QTest::newRow("check") << "check";
}

// A task whose thread cannot be made still ends, later, as a failure that says why: its owner
// waits for `finished` and would otherwise wait forever.
void TestTasks::threadNotStarted() {
    QFETCH(QString, task);
    QTemporaryDir dir;
    writeFile(dir.path() + "/A001.mov", "media");
    qm::ScanTask::Request request;
    request.items = QStringList{dir.path()};
    request.names = QStringList{"A001"};
    request.extlist = qm::scanExtensions();
    qm::ScanTask scan(request);
    qm::VerifyTask check(dir.path());
    qm::Task& started = task == "scan" ? static_cast<qm::Task&>(scan) : check;
    started.setStackSize(1); // smaller than any system allows
    QSignalSpy finished(&started, &qm::Task::finished);
    started.start();
    QVERIFY(!started.isRunning());
    QCOMPARE(finished.count(), 0); // never within start(): the caller may not be ready for it
    QVERIFY(finished.wait(taskTimeout));
    QCOMPARE(started.outcome(), qm::Task::Outcome::Failed);
    const QString why = QStringLiteral("the system could not start a thread for this work");
    QCOMPARE(started.error(), why);
    QCOMPARE(task == "scan" ? scan.result().error : check.result().error, why);

    started.setStackSize(0); // and it can be started again
    QVERIFY(runToEnd(started));
    QCOMPARE(started.outcome(),
             task == "scan" ? qm::Task::Outcome::Done : qm::Task::Outcome::Failed);
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
