// The copy job through its own interface, with the real rsync: what counts as copied, what is
// refused before the tool starts, and what is never written through.
#include "copy/copyjob.h"
#include "copy/copyrules.h"
#include "copy/historylock.h"
#include "copy/mhl.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/mount.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(qm::CopyOutcome::Kind)

class TestCopyJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sourcesAndTargets_data();
    void sourcesAndTargets();
    void verifiedFailureKeepsSize();
    void aTargetTwiceIsRecordedOnce();
    void verifiedStopEndsTheRunningFile_data();
    void verifiedStopEndsTheRunningFile();
    void recordsWaitForTheHistoryLock_data();
    void recordsWaitForTheHistoryLock();
    void stopWhileTheRecordsAreWritten();
    void aFullFolderIsDropped();
    void sourceChangedDuringTheCopy();
    void removesWhatAnEarlierRunLeft_data();
    void removesWhatAnEarlierRunLeft();
};

void TestCopyJob::sourcesAndTargets_data() {
    QTest::addColumn<QString>("source"); // what A001.mov in the media folder is
    QTest::addColumn<QString>("target"); // what is at out/A001.mov before the job
    QTest::addColumn<qm::CopyOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("toolRan");

    using K = qm::CopyOutcome;
    QTest::newRow("file") << "file"
                          << "none" << K::Copied << "" << true;
    // rsync would skip a link as "non-regular" and still exit 0.
    QTest::newRow("link to a file is copied as the file") << "link"
                                                          << "none" << K::Copied << "" << true;
    QTest::newRow("dangling link")
        << "dangling"
        << "none" << K::Failed << "it is a link that leads nowhere" << false;
    // A pipe would block the tool for ever.
    QTest::newRow("named pipe") << "fifo"
                                << "none" << K::Failed
                                << "it is not a regular file (a pipe, device or socket)" << false;
    QTest::newRow("folder named like a clip")
        << "folder"
        << "none" << K::Failed << "it is a folder, not a file" << false;
    QTest::newRow("a folder at the target")
        << "file"
        << "folder" << K::Failed << "a folder of that name is in the output folder" << false;
    QTest::newRow("a link to a folder at the target")
        << "file"
        << "link" << K::Failed << "the target is a link" << false;
    QTest::newRow("the same size at the target") << "file"
                                                 << "same" << K::Skipped << "" << false;
    QTest::newRow("another size at the target") << "file"
                                                << "other" << K::SkippedDifferent << "" << false;
}

void TestCopyJob::sourcesAndTargets() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(qm::CopyOutcome::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(bool, toolRan);

    QTemporaryDir dir;
    const QString media = dir.path() + "/media/A001.mov";
    const QString out = dir.path() + "/out";
    const QString elsewhere = dir.path() + "/elsewhere";
    const QByteArray content(300 * 1024, 'c');
    QDir().mkpath(out);
    QDir().mkpath(elsewhere);
    QDir().mkpath(dir.path() + "/media");
    if (source == "file")
        writeFile(media, content);
    else if (source == "link")
        QVERIFY(QFile::link(writeFile(elsewhere + "/real.mov", content), media));
    else if (source == "dangling")
        QVERIFY(QFile::link(elsewhere + "/gone.mov", media));
    else if (source == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(media).constData(), 0600), 0);
    else
        QDir().mkpath(media);

    const QString at = out + "/A001.mov";
    if (target == "folder")
        QDir().mkpath(at);
    else if (target == "link")
        QVERIFY(QFile::link(elsewhere, at));
    else if (target == "same")
        writeFile(at, QByteArray(content.size(), 's'));
    else if (target == "other")
        writeFile(at, "older");

    ClipInfo clip;
    clip.fullpath = media;
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    qm::CopyJob job({{QStringLiteral("A001"), clip, at}}, options);
    QSignalSpy tool(&job, &qm::CopyJob::toolFinished);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));

    const qm::CopyOutcome& outcome = job.outcomes().at(0);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(tool.count() > 0, toolRan);
    if (kind == qm::CopyOutcome::Copied) {
        QCOMPARE(qm::copy::inspectPath(at).kind, qm::copy::PathKind::Regular);
        QCOMPARE(readFile(at), content);
    }
    if (kind == qm::CopyOutcome::Failed)
        QCOMPARE(job.failures(), QStringList{media + ": " + reason});
    // Nothing was ever written through a link or into a folder at the target.
    QCOMPARE(entriesIn(elsewhere), source == "link" ? QStringList{"real.mov"} : QStringList());
    if (target == "folder")
        QVERIFY(QDir(at).isEmpty());
    if (target == "other")
        QCOMPARE(job.differentSkipped(), QStringList{media});
}

// A verified copy damaged on the disk fails after the copy; the source's size found before it is
// still what the job reports.
void TestCopyJob::verifiedFailureKeepsSize() {
    QTemporaryDir scratch;
    const QString media = writeFile(scratch.path() + "/media/A001.mov", QByteArray(4096, 'm'));
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    ClipInfo clip;
    clip.fullpath = media;
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    options.afterFlush = [](const QString& temporary) {
        QFile file(temporary);
        if (file.open(QIODevice::ReadWrite) && file.seek(100))
            file.write("!");
    };
    qm::CopyJob job({{QStringLiteral("A001"), clip, out + "/A001.mov"}}, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    const qm::CopyOutcome& outcome = job.outcomes().at(0);
    QCOMPARE(outcome.kind, qm::CopyOutcome::Failed);
    QCOMPARE(outcome.bytes, qint64(4096));
}

// Two entries of one file share its target: the second finds the first's copy identical. The
// manifest records the path once, however the target was written, as its first copy.
void TestCopyJob::aTargetTwiceIsRecordedOnce() {
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    QList<qm::CopyItem> items;
    for (const QString name : {"A001.mov", "B001.mov"}) {
        ClipInfo clip;
        clip.fullpath = writeFile(scratch.path() + "/media/" + name, name.toUtf8());
        clip.fn = name;
        items.append({name.left(4), clip, out + "/" + name});
    }
    items.append({"A001", items.at(0).clip, out + "/A001.mov"});
    items.append({"A001", items.at(0).clip, out + "/./A001.mov"});
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    qm::CopyJob job(items, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Copied);
    QCOMPARE(job.outcomes().at(2).kind, qm::CopyOutcome::Skipped);
    QCOMPARE(job.outcomes().at(3).kind, qm::CopyOutcome::Skipped);
    const QStringList manifests =
        QDir(out + "/ascmhl").entryList({QStringLiteral("*.mhl")}, QDir::Files);
    QCOMPARE(manifests.size(), 1);
    const QByteArray manifest = readFile(out + "/ascmhl/" + manifests.first());
    QString error;
    const std::optional<QList<qm::mhl::Record>> records = qm::mhl::parseManifest(manifest, &error);
    QVERIFY2(records, qPrintable(error));
    QStringList paths;
    for (const qm::mhl::Record& record : *records)
        paths << record.path;
    QCOMPARE(paths, (QStringList{"A001.mov", "B001.mov"}));
    QCOMPARE(manifest.count("action=\"original\""), 2);
}

void TestCopyJob::verifiedStopEndsTheRunningFile_data() {
    QTest::addColumn<qint64>("size");
    // Large files are copied one at a time: the next is never begun. Small ones go several at a
    // time: the next is in flight already and is stopped too.
    QTest::addColumn<QString>("second");
    QTest::newRow("alone") << (qint64(9) << 20) << "the copy was stopped before this file";
    QTest::newRow("queued") << qint64(100 * 1024) << "the copy was stopped";
}

// A verified job stopped while its engine works on the first file: that file ends as stopped,
// leaving nothing behind, and the records account for both.
void TestCopyJob::verifiedStopEndsTheRunningFile() {
    QFETCH(qint64, size);
    QFETCH(QString, second);
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    QList<qm::CopyItem> items;
    for (const QString& name : {QStringLiteral("A001.mov"), QStringLiteral("A002.mov")}) {
        ClipInfo clip;
        clip.fullpath = writeFile(scratch.path() + "/media/" + name, QByteArray(int(size), 'm'));
        clip.fn = name;
        clip.bytes = size;
        items.append({name.left(4), clip, out + '/' + name});
    }
    // The engine waits, its copy written and not yet read back, until the job has been stopped.
    QSemaphore written;
    QSemaphore resume;
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    std::atomic<bool> first{true};
    options.afterFlush = [&](const QString&) {
        if (!first.exchange(false))
            return;
        written.release();
        resume.tryAcquire(1, 60000);
    };
    qm::CopyJob job(items, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(written.tryAcquire(1, 60000));
    QVERIFY(job.isRunning());
    QVERIFY(!job.verifying());
    QCOMPARE(job.bytesDone(), size);
    job.stop();
    resume.release();
    QVERIFY(finished.wait(60000));

    QVERIFY(job.wasStopped());
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Cancelled);
    QCOMPARE(job.outcomes().at(0).reason, QStringLiteral("the copy was stopped"));
    QCOMPARE(job.outcomes().at(1).kind, second == "the copy was stopped"
                                            ? qm::CopyOutcome::Cancelled
                                            : qm::CopyOutcome::Pending);
    QCOMPARE(entriesIn(out), QStringList{"ascmhl"});
    QVERIFY(job.manifestPath().isEmpty()); // nothing was copied
    const QByteArray report = readFile(job.reportPath());
    QVERIFY2(report.contains(",cancelled,the copy was stopped,") &&
                 report.contains(",cancelled," + second.toUtf8() + ','),
             report.constData());
}

void TestCopyJob::recordsWaitForTheHistoryLock_data() {
    QTest::addColumn<QString>("then"); // what happens while the job waits
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("error"); // the start of the records' error; empty: written
    QTest::newRow("the other job ends") << "release" << 60000 << "";
    QTest::newRow("it holds on past the limit")
        << "" << 300 << "another job kept the history of @ locked; gave up waiting after";
    QTest::newRow("the job is stopped")
        << "stop" << 60000
        << "the job was stopped while it waited for another job to finish writing the history of @";
}

// Another job holds the output folder's history: the records wait for it, saying so once, and
// are written once it is free, or fail after the limit or a stop without writing anything.
void TestCopyJob::recordsWaitForTheHistoryLock() {
    QFETCH(QString, then);
    QFETCH(int, waitMs);
    QFETCH(QString, error);
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    error.replace('@', out);
    ClipInfo clip;
    clip.fullpath = writeFile(scratch.path() + "/media/A001.mov", "a");
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    options.historyWaitMs = waitMs;
    qm::CopyJob job({{QStringLiteral("A001"), clip, out + "/A001.mov"}}, options);
    QSignalSpy waiting(&job, &qm::CopyJob::recordsWaiting);
    QSignalSpy finished(&job, &qm::CopyJob::finished);

    qm::mhl::HistoryLock other;
    QString why;
    QCOMPARE(other.tryTake(out, &why), qm::mhl::HistoryLock::State::Held);
    job.start();
    QVERIFY(waiting.count() == 1 || waiting.wait(60000));
    const QString message =
        QStringLiteral("Waiting for another job to finish writing the history of %1…").arg(out);
    QCOMPARE(waiting.at(0).at(0).toString(), message);
    QCOMPARE(job.feedbackLine(), message);
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Copied);
    // The file is in the resume journal at once; nothing else is written yet.
    QCOMPARE(entriesIn(out + "/ascmhl"), (QStringList{".lock", ".quillmere-resume.journal"}));
    if (then == "release")
        other.release();
    else if (then == "stop")
        job.stop();
    QVERIFY(finished.count() == 1 || finished.wait(60000));

    QCOMPARE(waiting.count(), 1);
    QVERIFY2(error.isEmpty() ? job.recordError().isEmpty() : job.recordError().startsWith(error),
             qPrintable(job.recordError()));
    QCOMPARE(job.recordsFailed(), error.isEmpty() ? 0 : 2);
    // Without a manifest the journal stays, for the next run to resume by.
    QCOMPARE(entriesIn(out + "/ascmhl").size(), error.isEmpty() ? 4 : 2);
    QCOMPARE(QFile::exists(out + "/ascmhl/.quillmere-resume.journal"), !error.isEmpty());
    QCOMPARE(job.manifestPath().isEmpty(), !error.isEmpty());
}

// The records are written on a thread of their own once the last file has ended; a stop then
// lets them finish, and the job ends once, after they are on the disk.
void TestCopyJob::stopWhileTheRecordsAreWritten() {
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    ClipInfo clip;
    clip.fullpath = writeFile(scratch.path() + "/media/A001.mov", "a");
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    qm::CopyJob job({{QStringLiteral("A001"), clip, out + "/A001.mov"}}, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    bool recording = false;
    QStringList onDisk; // the records there when the job said it had ended
    // Queued: it runs once the job has gone on from its last file to the records.
    connect(
        &job, &qm::CopyJob::fileFinished, this,
        [&] {
            recording = job.isRecording();
            job.stop();
        },
        Qt::QueuedConnection);
    connect(&job, &qm::CopyJob::finished, this, [&] {
        for (const QString& path : {job.manifestPath(), job.reportPath()})
            if (!path.isEmpty() && QFileInfo(path).isFile())
                onDisk << path;
    });
    job.start();
    QVERIFY(finished.wait(60000));

    QVERIFY(recording);
    QCOMPARE(finished.count(), 1);
    QVERIFY2(job.recordError().isEmpty(), qPrintable(job.recordError()));
    QCOMPARE(job.recordsFailed(), 0);
    QCOMPARE(onDisk.size(), 2);
    QVERIFY(!job.isRunning());
    QVERIFY(!job.isRecording());
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Copied);
}

// The source is written to after rsync read it, before the job looks at what arrived: rsync
// reports success with the old length, the job fails the file and removes the copy.
void TestCopyJob::sourceChangedDuringTheCopy() {
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    QDir().mkpath(out);
    ClipInfo clip;
    clip.fullpath = writeFile(scratch.path() + "/media/A001.mov", QByteArray(300 * 1024, 'm'));
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    qm::CopyJob job({{QStringLiteral("A001"), clip, out + "/A001.mov"}}, options);
    // Emitted when the tool has ended and before what it left is looked at.
    connect(&job, &qm::CopyJob::toolFinished, this, [&clip](int exitCode) {
        QCOMPARE(exitCode, 0);
        QFile source(clip.fullpath);
        QVERIFY(source.open(QIODevice::Append));
        QCOMPARE(source.write("grown"), qint64(5));
    });
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Failed);
    QCOMPARE(job.outcomes().at(0).reason, QStringLiteral("the source changed while it was copied"));
    QCOMPARE(entriesIn(out), QStringList());
}

void TestCopyJob::removesWhatAnEarlierRunLeft_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("left"); // in the output folder before the job
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<bool>("removed");

    QTest::newRow("verified: the target's temporary file")
        << true << ".A001.mov.1a2b3c4d.qmpart" << false << true;
    QTest::newRow("verified: a link of that name")
        << true << ".A001.mov.1a2b3c4d.qmpart" << true << false;
    QTest::newRow("verified: another target's")
        << true << ".B001.mov.1a2b3c4d.qmpart" << false << false;
    QTest::newRow("verified: not a name it makes")
        << true << ".A001.mov.1a2b3c4g.qmpart" << false << false;
    QTest::newRow("verified: a manifest's in the history")
        << true << "ascmhl/.0001_out_2026-01-01_000000Z.mhl.5e6f.qmpart" << false << true;
    QTest::newRow("verified: a link in the history")
        << true << "ascmhl/.0001_out_2026-01-01_000000Z.mhl.5e6f.qmpart" << true << false;
    QTest::newRow("system: rsync's hidden file") << false << ".A001.mov.Ab3xZ9" << false << true;
    QTest::newRow("system: a link of that name") << false << ".A001.mov.Ab3xZ9" << true << false;
    QTest::newRow("system: not rsync's form") << false << ".A001.mov.Ab3x-9" << false << false;
    QTest::newRow("system: the verified engine's")
        << false << ".A001.mov.1a2b3c4d.qmpart" << false << false;
}

// A job removes the temporary files that a killed earlier run left for the targets it copies
// (and, verified, in the history it writes), and says so; nothing of another name, no link.
void TestCopyJob::removesWhatAnEarlierRunLeft() {
    QFETCH(bool, verified);
    QFETCH(QString, left);
    QFETCH(bool, isLink);
    QFETCH(bool, removed);
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    const QString path = out + '/' + left;
    QDir().mkpath(QFileInfo(path).path());
    if (isLink)
        QVERIFY(QFile::link(writeFile(scratch.path() + "/elsewhere", "kept"), path));
    else
        writeFile(path, "unfinished");
    // Made before the run started, to the millisecond.
    const QDateTime made = QDateTime::currentDateTimeUtc();
    QTRY_VERIFY(QDateTime::currentDateTimeUtc() > made);

    ClipInfo clip;
    clip.fullpath = writeFile(scratch.path() + "/media/A001.mov", "a");
    clip.fn = QStringLiteral("A001.mov");
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = verified ? qm::CopyJob::Engine::Verified : qm::CopyJob::Engine::System;
    qm::CopyJob job({{QStringLiteral("A001"), clip, out + "/A001.mov"}}, options);
    QSignalSpy said(&job, &qm::CopyJob::removedUnfinished);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Copied);
    QCOMPARE(qm::copy::inspectPath(path).kind == qm::copy::PathKind::Missing, removed);
    QCOMPARE(said.count(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(said.at(0).at(0).toString(), path);
    if (isLink)
        QCOMPARE(readFile(scratch.path() + "/elsewhere"), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestCopyJob)
// Two output folders, the second on a small drive that fills after the first file: the file that
// does not fit fails there, the folder is dropped with its reason for the files after it, and
// the first folder gets every file, checked and recorded; each folder records what it holds.
void TestCopyJob::aFullFolderIsDropped() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    QTemporaryDir scratch;
    const QString out = scratch.path() + "/out";
    const QString small = scratch.path() + "/small";
    QVERIFY(QDir().mkpath(small));
    // Files larger than the engine's small ones, each copied alone: the drive fills between two.
    QVERIFY(mountTmpfs(small, 48 * 1024));
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small), MNT_DETACH); });
    QList<qm::CopyItem> items;
    for (const auto& [name, size] : {std::pair<QString, int>{"A001.mov", 9 << 20},
                                     {"A002.mov", 27 << 20},
                                     {"card/A003.mov", 9 << 20}}) {
        ClipInfo clip;
        clip.fullpath = writeFile(scratch.path() + "/media/" + name, QByteArray(size, 'm'));
        clip.fn = QFileInfo(name).fileName();
        clip.bytes = size;
        items.append({clip.fn.left(4), clip, out + '/' + name});
    }
    QVERIFY(QDir().mkpath(out + "/card"));
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.moreOutputFolders = QStringList{small};
    options.engine = qm::CopyJob::Engine::Verified;
    bool filled = false;
    options.afterFlush = [&](const QString& temporary) {
        if (filled || !temporary.startsWith(small))
            return;
        filled = true;
        // What the manifest needs stays free; the next copy does not fit.
        const qint64 room = QStorageInfo(small).bytesAvailable() - (64 << 10);
        writeFile(small + "/filler", QByteArray(int(room), 'f'));
    };
    qm::CopyJob job(items, options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.wait(60000));

    const QVector<qm::CopyOutcome>& outcomes = job.outcomes();
    QCOMPARE(outcomes.at(0).kind, qm::CopyOutcome::Copied);
    QCOMPARE(outcomes.at(0).folders.size(), 2);
    QCOMPARE(outcomes.at(0).folders.at(1).kind, qm::CopyOutcome::Copied);
    const QString there = "in " + small + ": ";
    QCOMPARE(outcomes.at(1).kind, qm::CopyOutcome::Failed);
    QVERIFY2(outcomes.at(1).reason.startsWith(there + "could not write the copy: "),
             qPrintable(outcomes.at(1).reason));
    QCOMPARE(outcomes.at(1).folders.at(0).kind, qm::CopyOutcome::Copied);
    QCOMPARE(outcomes.at(2).kind, qm::CopyOutcome::Failed);
    QVERIFY2(outcomes.at(2).reason.startsWith(
                 there + "not copied: this output folder was dropped after a failure: " + small +
                 "/A002.mov: could not write the copy: "),
             qPrintable(outcomes.at(2).reason));
    QCOMPARE(outcomes.at(2).folders.at(0).kind, qm::CopyOutcome::Copied);

    QCOMPARE(job.manifestPaths().size(), 2);
    QCOMPARE(job.reportPaths().size(), 2);
    QVERIFY2(job.recordError().isEmpty(), qPrintable(job.recordError()));
    QVERIFY(QFile::remove(small + "/filler"));
    for (const auto& [folder, files] :
         {std::pair<QString, int>{out, 3}, std::pair<QString, int>{small, 1}}) {
        qm::verified::Control control;
        const qm::mhl::VerifyReport check = qm::mhl::verifyFolder(folder, control);
        QVERIFY2(check.allGood() && check.verified == files,
                 qPrintable(folder + ": " + check.unrecorded.join(' ') + check.error));
    }
    // Each folder's pull report tells its own outcomes at its own targets.
    const QByteArray report = readFile(job.reportPaths().at(1));
    QVERIFY2(report.contains(small.toUtf8() + "/A001.mov,") &&
                 report.contains(",copied and verified,") && !report.contains(out.toUtf8() + "/"),
             report.constData());
}

#include "tst_copyjob.moc"
