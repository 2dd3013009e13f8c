// The work that runs off the owner's thread, driven without the window: the media scan on real
// folders, the check of a folder that the verified engine copied, and stopping both mid-way.
#include "copy/copyjob.h"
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

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
