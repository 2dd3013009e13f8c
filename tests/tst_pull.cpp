// quillmere-pull as a child process on real trees: exit codes, JSON Lines, a dry run, an
// interrupt, and the same result as the window.
#include "copy/mhl.h"
#include "fakeopener.h"
#include "mediafixtures.h"
#include "testsupport.h"
#include "window/ui_mainwindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1; // -1: crashed; -2: did not end in time
    QByteArray out;
    QByteArray err;
};

Run pull(const QStringList& arguments, const QString& workDir) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(QStringLiteral(QM_PULL_PROGRAM), arguments);
    if (!process.waitForFinished(120000)) {
        // A hang must not read as a clean exit: no test expects this code.
        process.kill();
        process.waitForFinished();
        return {-2, process.readAllStandardOutput(),
                process.readAllStandardError() + "\n(did not finish in time)"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A summary of A001 B001 C001, media with A001 in a subfolder and B001, C001 missing.
struct Tree {
    QTemporaryDir dir;
    QString root = dir.path();
    QString summary = writeFile(root + "/job.txt", summaryBytes({"A001", "B001", "C001"}));
    QByteArray a = QByteArray(5000, 'a');
    QByteArray b = QByteArray(7000, 'b');
    Tree() {
        writeFile(root + "/media/day1/A001.mov", a);
        writeFile(root + "/media/B001.mov", b);
    }
};

// The last line of a run's JSON Lines output, which must be its done event.
nlohmann::json doneEvent(const QByteArray& out) {
    const QByteArray last = out.trimmed().split('\n').last();
    const nlohmann::json event = nlohmann::json::parse(last.toStdString(), nullptr, false);
    return !event.is_discarded() && event.value("event", "") == "done" ? event : nlohmann::json();
}

// The counts of a done event, as "copied=2 verified=2 ...".
QString doneCounts(const nlohmann::json& done) {
    QStringList counts;
    for (const char* key : {"copied", "verified", "skipped", "skipped_different", "failed",
                            "cancelled", "records_failed"})
        counts << QStringLiteral("%1=%2").arg(key).arg(done.value(key, -1));
    return counts.join(' ');
}

// The four timecodes that end an EDL event line.
const char* const tc = "01:00:00:00 01:00:01:00 00:59:53:11 00:59:54:11";

// The folder's history from records written here, for files that need not exist.
QString recordGeneration(const QString& root, const QList<qm::mhl::Entry>& entries) {
    QString error;
    const std::optional<QString> path =
        qm::mhl::writeGeneration(root, entries, qm::mhl::thisCreator(), &error);
    return path ? *path : QStringLiteral("no manifest: ") + error;
}

// Whether the process has the file open.
bool hasOpen(qint64 pid, const QString& path) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    return false;
}

// The rsync processes whose arguments name a path below `folder`: the tool and the helpers it
// forked.
QList<qint64> rsyncsOf(const QString& folder) {
    QList<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({"[0-9]*"}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = file.readAll().split('\0');
        if (args.isEmpty() || !args.first().endsWith("rsync"))
            continue;
        if (std::any_of(args.begin(), args.end(), [&folder](const QByteArray& arg) {
                return arg.startsWith(QFile::encodeName(folder) + '/');
            }))
            found << pid.toLongLong();
    }
    return found;
}

// The state letter of a process ('T' stopped, 'Z' ended), or 0 when it is gone.
char stateOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const int end = stat.lastIndexOf(')');
    return end > 0 && end + 2 < stat.size() ? stat.at(end + 2) : 0;
}

// Every file below `dir` but the records, as "path=content", sorted.
QStringList filesIn(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        if (!rel.startsWith(QLatin1String("ascmhl/")))
            files << rel + '=' + readFile(path);
    }
    files.sort();
    return files;
}

// The events of one kind in a run's JSON Lines output.
QList<nlohmann::json> eventsOf(const QByteArray& out, const char* kind) {
    QList<nlohmann::json> events;
    for (const QByteArray& line : out.split('\n')) {
        const nlohmann::json event = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == kind)
            events << event;
    }
    return events;
}

} // namespace

class TestPull : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitCodes_data();
    void exitCodes();
    void namesAndEngine_data();
    void namesAndEngine();
    void jsonEventsInOrder();
    void jsonMatchEventsByReelAndTimecode();
    void pullByReelAndTimecode();
    void framesOfASequence();
    void soundByRoll();
    void dropFrame();
    void dryRunChangesNothing();
    void interruptLeavesNoPartialCopy();
    void sameAsTheWindow();
    void mediaFileNamesAreNoOptions();
    void cameraClipsInADryRun();
    void cameraCardsPulledWhole_data();
    void cameraCardsPulledWhole();
    void doneEventAndExitCode_data();
    void doneEventAndExitCode();
    void unrecordableNameFails();
    void clashes_data();
    void clashes();
    void failedVersionNeverReplaced();
    void refusedBeforeTheFirstByte_data();
    void refusedBeforeTheFirstByte();
    void twoPullsIntoOneFolder();
    void verify_data();
    void verify();
    void mendDamagedCopy();
    void severalOutputFolders();
    void verifyJson();
    void verifyInterrupted();
    void killedPullLeavesUnfinishedCopy();
    void rerunRemovesUnfinishedCopy();
    void killedPullResumes_data();
    void killedPullResumes();
    void sourceGrowsDuringTheCopy();
    void killedPullLeavesNoCopyTool();
    void verifyInLittleMemory();
};

void TestPull::exitCodes_data() {
    QTest::addColumn<QStringList>("arguments"); // "@" is the tree's root
    QTest::addColumn<QString>("extraMedia");    // a file made first, if any
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("copied");

    QTest::newRow("all found") << QStringList{"--out", "@/out", "--media", "@/media", "@/ab.txt"}
                               << "" << 0 << QStringList{"A001.mov", "B001.mov"};
    QTest::newRow("a clip missing")
        << QStringList{"--out", "@/out", "--media", "@/media", "@/job.txt"} << "" << 3
        << QStringList{"A001.mov", "B001.mov"};
    QTest::newRow("missing, require all")
        << QStringList{"--require-all", "--out", "@/out", "--media", "@/media", "@/job.txt"} << ""
        << 3 << QStringList();
    // A file given by itself is taken whatever its name, and A001 is in A001_B.
    QTest::newRow("matched twice")
        << QStringList{"--out",   "@/out",        "--media",
                       "@/media", "--media-file", "@/extra/A001_B.mov",
                       "@/ab.txt"}
        << "/extra/A001_B.mov" << 3 << QStringList{"A001.mov", "A001_B.mov", "B001.mov"};
    QTest::newRow("matched twice, allowed")
        << QStringList{"--allow-multiple",
                       "--out",
                       "@/out",
                       "--media",
                       "@/media",
                       "--media-file",
                       "@/extra/A001_B.mov",
                       "@/ab.txt"}
        << "/extra/A001_B.mov" << 0 << QStringList{"A001.mov", "A001_B.mov", "B001.mov"};
    QTest::newRow("a copy failed")
        << QStringList{"--out", "@/out", "--media", "@/media", "@/ab.txt"} << "/out/B001.mov/" << 1
        << QStringList{"A001.mov", "B001.mov"};
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", "@/job.txt"} << "" << 2 << QStringList();
    QTest::newRow("no list") << QStringList{"--out", "@/out"} << "" << 2 << QStringList();
    QTest::newRow("unreadable list")
        << QStringList{"--out", "@/out", "--media", "@/media", "@/nothing.txt"} << "" << 2
        << QStringList();
    QTest::newRow("media folder missing")
        << QStringList{"--out", "@/out", "--media", "@/gone", "@/job.txt"} << "" << 2
        << QStringList();
}

void TestPull::exitCodes() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, extraMedia);
    QFETCH(int, exitCode);
    QFETCH(QStringList, copied);
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    if (extraMedia.endsWith('/'))
        QDir().mkpath(tree.root + extraMedia); // a folder where a copy belongs
    else if (!extraMedia.isEmpty())
        writeFile(tree.root + extraMedia, "x");
    for (QString& argument : arguments)
        argument.replace('@', tree.root);

    const Run run = pull(arguments, tree.root);
    QVERIFY2(run.exitCode == exitCode, (run.out + run.err).constData());
    if (exitCode == 2)
        QVERIFY2(run.err.startsWith("quillmere-pull: "), run.err.constData());
    QCOMPARE(entriesIn(tree.root + "/out"), copied);
}

void TestPull::namesAndEngine_data() {
    QTest::addColumn<QStringList>("arguments"); // "@" is the tree's root
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QString>("error"); // the message on standard error, if any

    // The EDL and the ALE name the clip in the file A001.mov by the reel or tape B001.
    QTest::newRow("EDL: file names first")
        << QStringList{"@/cut.edl"} << 0 << QStringList{"A001.mov"} << "";
    QTest::newRow("EDL: --names reel")
        << QStringList{"--names", "reel", "@/cut.edl"} << 0 << QStringList{"B001.mov"} << "";
    QTest::newRow("EDL: --names clip, which it has not")
        << QStringList{"--names", "clip", "@/cut.edl"} << 2 << QStringList()
        << "quillmere-pull: @/cut.edl has no names of the kind \"clip\"; it has: file, reel.\n";
    QTest::newRow("ALE: the first column first")
        << QStringList{"@/log.ale"} << 0 << QStringList{"A001.mov"} << "";
    QTest::newRow("ALE: --ale-column TAPE")
        << QStringList{"--ale-column", "TAPE", "@/log.ale"} << 0 << QStringList{"B001.mov"} << "";
    QTest::newRow("ALE: --ale-column Name, which it has not")
        << QStringList{"--ale-column", "Name", "@/log.ale"} << 2 << QStringList()
        << "quillmere-pull: @/log.ale has no names of the kind \"Name\"; it has: Source File, "
           "Tape.\n";
    // A summary has one kind of names: the options for lists do not concern it.
    QTest::newRow("summary: --names and --ale-column pass it by")
        << QStringList{"--names", "clip", "--ale-column", "Name", "@/ab.txt"} << 0
        << QStringList{"A001.mov", "B001.mov"} << "";
    QTest::newRow("--match reel-timecode: a summary has no events")
        << QStringList{"--match", "reel-timecode", "@/ab.txt"} << 2 << QStringList()
        << "quillmere-pull: @/ab.txt has no events with reels and timecodes to match.\n";
    // Names would take A001.mov; media that tell no timecode serve no event.
    QTest::newRow("--match reel-timecode: media without timecode")
        << QStringList{"--match", "reel-timecode", "@/cut.edl"} << 3 << QStringList() << "";
    QTest::newRow("--engine verified records the copy")
        << QStringList{"--engine", "verified", "@/ab.txt"} << 0
        << QStringList{"A001.mov", "B001.mov", "ascmhl"} << "";
    QTest::newRow("--engine system") << QStringList{"--engine", "system", "@/ab.txt"} << 0
                                     << QStringList{"A001.mov", "B001.mov"} << "";
    QTest::newRow("--engine of another name")
        << QStringList{"--engine", "fast", "@/ab.txt"} << 2 << QStringList()
        << "quillmere-pull: --engine takes system or verified, not \"fast\"\n"
           "Try 'quillmere-pull --help'.\n";
}

void TestPull::namesAndEngine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, copied);
    QFETCH(QString, error);
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    writeFile(tree.root + "/cut.edl",
              QByteArray("TITLE: CUT\n\n001  B001 V C ") + tc + "\n* FROM CLIP NAME: A001.mov\n");
    writeFile(tree.root + "/log.ale", "Heading\nFIELD_DELIM\tTABS\n\nColumn\nSource "
                                      "File\tTape\n\nData\n/cards/A001.mov\tB001\n");
    for (QString& argument : arguments)
        argument.replace('@', tree.root);
    error.replace('@', tree.root);

    const Run run = pull(QStringList{"--out", "out", "--media", "media"} + arguments, tree.root);
    QVERIFY2(run.exitCode == exitCode, (run.out + run.err).constData());
    if (!error.isEmpty())
        QCOMPARE(QString::fromUtf8(run.err), error);
    QCOMPARE(entriesIn(tree.root + "/out"), copied);
}

void TestPull::jsonMatchEventsByReelAndTimecode() {
    Tree tree;
    writeFile(tree.root + "/cut.edl", QByteArray("TITLE: CUT\n\n001  A001 V C ") + tc +
                                          "\n002  B001 V C 02:00:00:00 02:00:01:00 " +
                                          "01:00:01:00 01:00:02:00\n");
    const Run run = pull({"--json", "--dry-run", "--match", "reel-timecode", "--media", "media",
                          "--missing", "missing.txt", "cut.edl"},
                         tree.root);
    QVERIFY2(run.exitCode == 3, (run.out + run.err).constData());
    const QList<nlohmann::json> matches = eventsOf(run.out, "match");
    // One for each event, then the totals as for names (keys as the parse orders them).
    QCOMPARE(matches.size(), 3);
    QCOMPARE(QString::fromStdString(matches[0].dump()),
             QStringLiteral(R"({"event":"match","number":"001","reel":"A001",)"
                            R"("source_in":"01:00:00:00","source_out":"01:00:01:00",)"
                            R"("sources":[],"state":"missing"})"));
    QCOMPARE(matches[1].value("source_in", ""), "02:00:00:00");
    QCOMPARE(matches[2].value("missing", -1), 2);
    QCOMPARE(readFile(tree.root + "/missing.txt"),
             QByteArray("A001 01:00:00:00-01:00:01:00\nB001 02:00:00:00-02:00:01:00\n"));
}

// A picture of 10 frames at 25 with a timecode track, made by the real ffmpeg.
QString makeMovie(const QString& path, const QString& timecode) {
    QDir().mkpath(QFileInfo(path).path());
    return makeMovie(path, QStringLiteral("25"), timecode, QString());
}

// An ARRI card whose reel is the card, and two Sony cards' C0001: only the timecode tells which
// clip an event uses. An event in no clip is missing.
void TestPull::pullByReelAndTimecode() {
    if (!ffmpegAvailable())
        QSKIP("ffmpeg is missing");
    QTemporaryDir dir;
    const QString m = dir.path() + "/media";
    for (const auto& [path, timecode] :
         {std::pair{"/A004R1JL/A004C010_20100610_R1JL.mov", "10:00:00:00"},
          {"/A004R1JL/A004C011_20100610_R1JL.mov", "10:00:20:00"},
          {"/A005R1JL/A005C001_20100611_R1JL.mov", "10:00:20:00"},
          {"/CARD_A/PRIVATE/M4ROOT/CLIP/C0001.MP4", "09:00:00:00"},
          {"/CARD_B/PRIVATE/M4ROOT/CLIP/C0001.MP4", "14:00:00:00"}}) {
        const QString failed = makeMovie(m + path, timecode);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    writeFile(dir.path() + "/cut.edl",
              "TITLE: CUT\nFCM: NON-DROP FRAME\n\n"
              "001  A004R1JL V     C        10:00:20:02 10:00:20:05 01:00:00:00 01:00:00:03\n"
              "002  C0001    V     C        14:00:00:01 14:00:00:04 01:00:00:03 01:00:00:06\n"
              "003  A004R1JL V     C        11:00:00:00 11:00:00:05 01:00:00:06 01:00:00:11\n");
    const Run run =
        pull({"--json", "--match", "reel-timecode", "--out", "out", "--media", "media", "cut.edl"},
             dir.path());
    QVERIFY2(run.exitCode == 3, (run.out + run.err).constData());
    const QList<nlohmann::json> matches = eventsOf(run.out, "match");
    QCOMPARE(matches.size(), 4);
    QStringList states;
    for (int e = 0; e < 3; ++e)
        states << QString::fromStdString(matches[e].value("state", "")) + ' ' +
                      QString::fromStdString(
                          matches[e].value("sources", nlohmann::json::array()).dump());
    QCOMPARE(states,
             (QStringList{"found [\"media/A004R1JL/A004C011_20100610_R1JL.mov\"]",
                          "found [\"media/CARD_B/PRIVATE/M4ROOT/CLIP/C0001.MP4\"]", "missing []"}));
    // The ARRI clip lands by its name; the Sony clip in its card structure.
    QCOMPARE(entriesIn(dir.path() + "/out"), (QStringList{"A004C011_20100610_R1JL.mov", "CARD_B"}));
    QVERIFY(QFileInfo::exists(dir.path() + "/out/CARD_B/PRIVATE/M4ROOT/CLIP/C0001.MP4"));
}

// A frame sequence that an event uses: only its frames and the handles around them are pulled,
// keeping their names and folder, and the report names the range. A frame missing elsewhere in
// the sequence does not stop it.
void TestPull::framesOfASequence() {
    if (!ffmpegAvailable())
        QSKIP("ffmpeg is missing");
    QTemporaryDir dir;
    const QString shot = dir.path() + "/media/SHOT_010/";
    QDir().mkpath(shot);
    // ffmpeg writes no timecode in a DPX header: frame 90000 at 25 is 01:00:00:00.
    QCOMPARE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x8:rate=25", "-frames:v", "60",
                     "-start_number", "90000", shot + "SHOT_010_%07d.dpx"}),
             QString());
    QVERIFY(QFile::remove(shot + "SHOT_010_0090050.dpx"));
    writeFile(dir.path() + "/cut.edl",
              "TITLE: CUT\nFCM: NON-DROP FRAME\n\n"
              "001  SHOT_010 V     C        01:00:01:00 01:00:01:06 01:00:00:00 01:00:00:06\n");
    const Run run = pull({"--match", "reel-timecode", "--handles", "5", "--engine", "verified",
                          "--out", "out", "--media", "media", "cut.edl"},
                         dir.path());
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    // Source in is frame 25 of the sequence; five frames before it, and the last one used (30)
    // with five after it.
    QStringList frames;
    for (int n = 90020; n <= 90035; ++n)
        frames << QStringLiteral("SHOT_010_%1.dpx").arg(n, 7, 10, QLatin1Char('0'));
    QCOMPARE(entriesIn(dir.path() + "/out"), (QStringList{"SHOT_010", "ascmhl"}));
    QCOMPARE(entriesIn(dir.path() + "/out/SHOT_010"), frames);
    const QStringList reports =
        QDir(dir.path() + "/out/ascmhl").entryList({"pullreport_*.csv"}, QDir::Files);
    QCOMPARE(reports.size(), 1);
    const QString report = QString::fromUtf8(readFile(dir.path() + "/out/ascmhl/" + reports[0]));
    QCOMPARE(report.count(QStringLiteral(",frames 90020-90035 (01:00:00:20-01:00:01:10)\r\n")), 16);

    // Without handles, the event's own frames; a gap within them refuses the sequence.
    QVERIFY(QFile::remove(shot + "SHOT_010_0090027.dpx"));
    const Run gap = pull({"--match", "reel-timecode", "--handles", "0", "--engine", "verified",
                          "--out", "out2", "--media", "media", "cut.edl"},
                         dir.path());
    QVERIFY2(gap.exitCode == 1, (gap.out + gap.err).constData());
    QVERIFY2(gap.out.contains("frames are missing in frames 90025-90030"), gap.out.constData());
    QCOMPARE(entriesIn(dir.path() + "/out2/SHOT_010"), QStringList());
}

// Production sound by roll and timecode: the iXML tape names the roll, bext the start; two rolls
// with the same timecode, and two takes of one roll, are told apart.
void TestPull::soundByRoll() {
    QTemporaryDir dir;
    const QString sound = dir.path() + "/media/SOUND/";
    QDir().mkpath(sound);
    const quint64 hour = quint64(3600) * 48000;
    for (const auto& [name, roll, start] : {std::tuple{"S01T01.wav", "SR012", hour},
                                            {"S01T02.wav", "SR012", hour + 10 * 48000},
                                            {"S02T01.wav", "SR013", hour + 10 * 48000}})
        QVERIFY(writeBwf(sound + name, 48000, 2 * 48000, start, ixmlText(roll, "25/1", "NDF")));
    writeFile(dir.path() + "/sound.edl",
              "TITLE: SOUND\nFCM: NON-DROP FRAME\n\n"
              "001  SR012    A     C        01:00:10:05 01:00:10:20 01:00:00:00 01:00:00:15\n"
              "002  SR013    AA    C        01:00:10:00 01:00:11:00 01:00:00:15 01:00:01:15\n"
              "003  SR013    A     C        01:00:00:05 01:00:00:10 01:00:01:15 01:00:01:20\n");
    const Run run = pull({"--match", "reel-timecode", "--out", "out", "--media", "media",
                          "--missing", "missing.txt", "sound.edl"},
                         dir.path());
    QVERIFY2(run.exitCode == 3, (run.out + run.err).constData());
    QCOMPARE(entriesIn(dir.path() + "/out"), (QStringList{"S01T02.wav", "S02T01.wav"}));
    QCOMPARE(readFile(dir.path() + "/missing.txt"), QByteArray("SR013 01:00:00:05-01:00:00:10\n"));
}

// A 29.97 drop-frame list against drop-frame clips: seventy minutes in, drop-frame and non-drop
// counts of one label lie 126 frames apart, more than a clip of 12 frames holds.
void TestPull::dropFrame() {
    if (!ffmpegAvailable())
        QSKIP("ffmpeg is missing");
    QTemporaryDir dir;
    const QString card = dir.path() + "/media/A001/";
    QDir().mkpath(card);
    QCOMPARE(makeMovie(card + "A001C001.mov", "30000/1001", "01:00:00;00", QString()), QString());
    QCOMPARE(makeMovie(card + "A001C002.mov", "30000/1001", "01:10:00;00", QString()), QString());
    writeFile(dir.path() + "/cut.edl",
              "TITLE: CUT\nFCM: DROP FRAME\n\n"
              "001  A001     V     C        01:10:00;02 01:10:00;05 01:00:00;00 01:00:00;03\n");
    const Run run = pull(
        {"--match", "reel-timecode", "--out", "out", "--media", "media", "cut.edl"}, dir.path());
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    QCOMPARE(entriesIn(dir.path() + "/out"), QStringList{"A001C002.mov"});
}

void TestPull::jsonEventsInOrder() {
    Tree tree;
    const Run run = pull(
        {"--json", "--out", "out", "--media", "media", "--missing", "missing.txt", tree.summary},
        tree.root);
    QCOMPARE(run.exitCode, 3);
    QStringList events;
    QList<nlohmann::json> objects;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const nlohmann::json object = nlohmann::json::parse(line.toStdString(), nullptr, false);
        QVERIFY2(!object.is_discarded() && object.is_object(), line.constData());
        events << QString::fromStdString(object.at("event").get<std::string>());
        objects << object;
    }
    QCOMPARE(events, (QStringList{"list", "scan", "match", "file", "file", "done"}));
    QCOMPARE(objects[0]["names"].size(), size_t(3));
    QCOMPARE(objects[2]["missing"].get<int>(), 1);
    QCOMPARE(objects[2]["bytes_to_copy"].get<qint64>(), qint64(12000));
    QCOMPARE(QString::fromStdString(objects[3]["tape_name"].get<std::string>()), "A001");
    QCOMPARE(QString::fromStdString(objects[3]["outcome"].get<std::string>()), "copied");
    QCOMPARE(objects[5]["copied"].get<int>(), 2);
    QCOMPARE(readFile(tree.root + "/missing.txt"), QByteArray("C001\n"));
    QCOMPARE(readFile(tree.root + "/out/A001.mov"), tree.a);
}

void TestPull::dryRunChangesNothing() {
    Tree tree;
    const Run run =
        pull({"--dry-run", "--out", "out", "--media", "media", tree.summary}, tree.root);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(!QFileInfo::exists(tree.root + "/out"));
    QCOMPARE(entriesIn(tree.root), (QStringList{"job.txt", "media"}));
}

void TestPull::interruptLeavesNoPartialCopy() {
    Tree tree;
    sparseFile(tree.root + "/media/C001.mov", stoppableSize(tree.root));
    QProcess process;
    process.setWorkingDirectory(tree.root);
    process.start(QStringLiteral(QM_PULL_PROGRAM),
                  {"--json", "--out", "out", "--media", "media", tree.summary});
    QVERIFY(process.waitForStarted());
    // C001 is copying once rsync's hidden file is there.
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(tree.root + "/out").join(' ').contains(".C001.mov."), 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    // What was finished stays; nothing of C001 does.
    QCOMPARE(entriesIn(tree.root + "/out"), (QStringList{"A001.mov", "B001.mov"}));
    // The stopped file is counted.
    QCOMPARE(doneCounts(doneEvent(process.readAllStandardOutput())),
             QStringLiteral("copied=2 verified=0 skipped=0 skipped_different=0 failed=0 "
                            "cancelled=1 records_failed=0"));
}

void TestPull::sameAsTheWindow() {
    Tree tree;
    // The command line.
    const Run run =
        pull({"--out", "cli", "--media", "media", "--missing", "cli-missing.txt", tree.summary},
             tree.root);
    QCOMPARE(run.exitCode, 3);

    // The window, with the same list and folder.
    WindowFixture f;
    FakeOpener opener(QStringLiteral("xdg-open"), 0, QString(), true);
    Mywindow& w = f.window();
    w.pick_csv(tree.summary);
    f.dialogs().dirAnswers << tree.root + "/media";
    w.pick_video();
    QVERIFY(waitForScan(w));
    f.dialogs().saveAnswers << tree.root + "/window-missing.txt";
    w.saveMissing();
    QDir().mkpath(tree.root + "/window");
    f.dialogs().questionAnswers << true;
    f.dialogs().dirAnswers << tree.root + "/window";
    w.renderclips();
    QTRY_VERIFY_WITH_TIMEOUT(!w.copyRunning(), 60000);

    QCOMPARE(readFile(tree.root + "/cli-missing.txt"), readFile(tree.root + "/window-missing.txt"));
    QCOMPARE(entriesIn(tree.root + "/cli"), entriesIn(tree.root + "/window"));
    for (const QString& name : entriesIn(tree.root + "/cli"))
        QCOMPARE(readFile(tree.root + "/cli/" + name), readFile(tree.root + "/window/" + name));
}

// Bare relative names reach the copy tool as paths: never as an option, nor as a remote host
// (which would start ssh and fail the copy).
void TestPull::mediaFileNamesAreNoOptions() {
    QTemporaryDir dir;
    const QString root = dir.path();
    const QStringList names = {"--log-file=pwned", "evilhost:clip", "-n"};
    QStringList arguments = {"--out", "out"};
    for (const QString& name : names) {
        writeFile(root + "/" + name + ".mov", name.toUtf8());
        arguments << "--media-file=" + name + ".mov";
    }
    arguments << writeFile(root + "/job.txt", summaryBytes(names));
    const Run run = pull(arguments, root);
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    for (const QString& name : names)
        QCOMPARE(readFile(root + "/out/" + name + ".mov"), name.toUtf8());
    QVERIFY(!QFileInfo::exists(root + "/pwned.mov"));
}

// Two cards' C0001 named by their source files, and a RED clip with a segment gap: three clips,
// each counted with all its files, the incomplete one reported.
void TestPull::cameraClipsInADryRun() {
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* card : {"B002", "B003"}) {
        const QString clip = root + "/media/" + card + "/PRIVATE/M4ROOT/CLIP/";
        writeFile(clip + "C0001.MP4", QByteArray(1000, 'v'));
        writeFile(clip + "C0001M01.XML", QByteArray(100, 'x'));
    }
    const QString rdc = root + "/media/A002/A002_0908FT.RDM/A002_C002_0908AB.RDC";
    writeFile(rdc + "/A002_C002_0908AB_001.R3D", QByteArray(400, 'r'));
    writeFile(rdc + "/A002_C002_0908AB_003.R3D", QByteArray(400, 'r'));
    writeFile(root + "/sony.edl",
              QByteArray("TITLE: SONY\n\n001  B002 V C ") + tc +
                  "\n* SOURCE FILE: /Volumes/RAID/B002/PRIVATE/M4ROOT/CLIP/C0001.MP4\n"
                  "002  B003 V C " +
                  tc +
                  "\n* SOURCE FILE: /Volumes/RAID/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4\n"
                  "003  A002_C00 V C " +
                  tc + "\n* FROM CLIP NAME: A002_C002_0908AB_001.R3D\n");

    const Run run = pull(
        {"--json", "--dry-run", "--allow-multiple", "--out", "out", "--media", "media", "sony.edl"},
        root);
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    std::map<std::string, nlohmann::json> events;
    for (const QByteArray& line : run.out.split('\n'))
        if (!line.isEmpty()) {
            const nlohmann::json object = nlohmann::json::parse(line.toStdString());
            events[object.at("event").get<std::string>()] = object;
        }
    QCOMPARE(events["scan"]["media"].get<int>(), 3);
    QCOMPARE(events["scan"]["clips"].get<int>(), 3);
    // The two cards' C0001 are two entries, each matched once, to its own card's clip.
    QCOMPARE(events["list"]["names"].size(), size_t(3));
    QCOMPARE(events["match"]["found"].get<int>(), 3);
    QCOMPARE(events["match"]["multiple"].get<int>(), 0);
    QCOMPARE(events["match"]["bytes_to_copy"].get<qint64>(), qint64(2 * 1100 + 800));
    QStringList pairs;
    for (const nlohmann::json& pair : events["match"]["pairs"])
        pairs << QString::fromStdString(pair.value("reel", "") + " " +
                                        pair.at("source").get<std::string>());
    QCOMPARE(pairs, (QStringList{"B002 media/B002/PRIVATE/M4ROOT/CLIP/C0001.MP4",
                                 "B003 media/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4",
                                 "A002_C00 media/A002/A002_0908FT.RDM/A002_C002_0908AB.RDC"}));
    QVERIFY2(run.err.contains("Incomplete clip: media/A002/A002_0908FT.RDM/A002_C002_0908AB.RDC: "
                              "missing segment 2\n"),
             run.err.constData());
    QVERIFY(!QFileInfo::exists(root + "/out"));
}

void TestPull::cameraCardsPulledWhole_data() {
    QTest::addColumn<bool>("gap"); // a RED segment is not on the card
    QTest::newRow("every clip whole") << false;
    QTest::newRow("a segment gap") << true;
}

// RED, P2 and two Sony cards' C0001 named by an EDL: every file of every clip lands in its card
// structure and is recorded; a clip with a segment gap is never copied and the exit says so.
void TestPull::cameraCardsPulledWhole() {
    QFETCH(bool, gap);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString rdc = "A002/A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_00";
    QStringList files{
        "P2A/CONTENTS/VIDEO/0001AB.MXF",      "P2A/CONTENTS/AUDIO/0001AB00.MXF",
        "B002/PRIVATE/M4ROOT/CLIP/C0001.MP4", "B002/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "B003/PRIVATE/M4ROOT/CLIP/C0001.MP4", "B003/PRIVATE/M4ROOT/CLIP/C0001M01.XML"};
    files << rdc + "1.R3D" << rdc + "3.R3D";
    if (!gap)
        files << rdc + "2.R3D";
    for (const QString& f : qAsConst(files))
        writeFile(root + "/media/" + f, f.toUtf8());
    files << "P2A/CONTENTS/CLIP/0001AB.XML";
    writeFile(root + "/media/P2A/CONTENTS/CLIP/0001AB.XML",
              "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName>"
              "<EssenceList><Video><VideoFormat>MXF</VideoFormat></Video><Audio><AudioFormat>"
              "MXF</AudioFormat></Audio></EssenceList></ClipContent></P2Main>");
    writeFile(root + "/cards.edl",
              QByteArray("TITLE: CARDS\n\n001  A002_C00 V C ") + tc +
                  "\n* FROM CLIP NAME: A002_C001_0908R4_001.R3D\n002  0001AB V C " + tc +
                  "\n* FROM CLIP NAME: 0001AB.MXF\n003  B002 V C " + tc +
                  "\n* FROM CLIP NAME: C0001.MP4\n004  B003 V C " + tc +
                  "\n* FROM CLIP NAME: C0001.MP4\n");

    const Run run = pull({"--json", "--engine", "verified", "--names", "file", "--allow-multiple",
                          "--media", "media", "--out", "out", "cards.edl"},
                         root);
    QCOMPARE(run.exitCode, gap ? 1 : 0);
    const nlohmann::json done = doneEvent(run.out);
    // Ten files, or seven and the RED clip refused whole.
    const int copied = gap ? 7 : 10;
    QCOMPARE(doneCounts(done), QStringLiteral("copied=%1 verified=%1 skipped=0 "
                                              "skipped_different=0 failed=%2 cancelled=0 "
                                              "records_failed=0")
                                   .arg(copied)
                                   .arg(gap ? 1 : 0));
    if (gap)
        QVERIFY2(run.out.contains("\"reason\":\"the clip is incomplete: missing segment 2\""),
                 run.out.constData());

    for (const QString& f : qAsConst(files)) {
        const bool red = f.startsWith(QLatin1String("A002/"));
        QCOMPARE(QFileInfo::exists(root + "/out/" + f), !(gap && red));
        if (!(gap && red))
            QCOMPARE(readFile(root + "/out/" + f), readFile(root + "/media/" + f));
    }
    qm::verified::Control control;
    const qm::mhl::VerifyReport report = qm::mhl::verifyFolder(root + "/out", control);
    QVERIFY(report.allGood());
    QCOMPARE(report.verified, copied);
}

void TestPull::doneEventAndExitCode_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("before"); // what is in the output folder before the pull
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("counts");

    QTest::newRow("verified, all copied")
        << "verified"
        << "" << 0
        << "copied=2 verified=2 skipped=0 skipped_different=0 failed=0 cancelled=0 "
           "records_failed=0";
    QTest::newRow("system, one already there")
        << "system"
        << "same" << 0
        << "copied=1 verified=0 skipped=1 skipped_different=0 failed=0 cancelled=0 "
           "records_failed=0";
    QTest::newRow("verified, one identical already there")
        << "verified"
        << "same" << 0
        << "copied=1 verified=2 skipped=1 skipped_different=0 failed=0 cancelled=0 "
           "records_failed=0";
    QTest::newRow("system, a different file there")
        << "system"
        << "different" << 1
        << "copied=1 verified=0 skipped=0 skipped_different=1 failed=0 cancelled=0 "
           "records_failed=0";
    QTest::newRow("verified, a different file there")
        << "verified"
        << "different" << 1
        << "copied=1 verified=1 skipped=0 skipped_different=1 failed=0 cancelled=0 "
           "records_failed=0";
    QTest::newRow("system, a copy failed")
        << "system"
        << "folder" << 1
        << "copied=1 verified=0 skipped=0 skipped_different=0 failed=1 cancelled=0 "
           "records_failed=0";
    QTest::newRow("verified, a chain that cannot be read")
        << "verified"
        << "bad chain" << 1
        << "copied=2 verified=2 skipped=0 skipped_different=0 failed=0 cancelled=0 "
           "records_failed=1";
}

// Exit 0 only when every matched file is at its target and, with the verified engine, recorded;
// the done event counts what became of every file and of the records.
void TestPull::doneEventAndExitCode() {
    QFETCH(QString, engine);
    QFETCH(QString, before);
    QFETCH(int, exitCode);
    QFETCH(QString, counts);
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    if (before == "same")
        writeFile(tree.root + "/out/A001.mov", tree.a);
    else if (before == "different")
        writeFile(tree.root + "/out/A001.mov", "older");
    else if (before == "folder")
        QDir().mkpath(tree.root + "/out/B001.mov");
    else if (before == "bad chain")
        writeFile(tree.root + "/out/ascmhl/ascmhl_chain.xml", "not a chain");

    const Run run = pull(
        {"--json", "--engine", engine, "--out", "out", "--media", "media", tree.root + "/ab.txt"},
        tree.root);
    QVERIFY2(run.exitCode == exitCode, (run.out + run.err).constData());
    QCOMPARE(doneCounts(doneEvent(run.out)), counts);
    if (before == "bad chain") {
        QVERIFY2(run.err.contains("the records of this copy could not be written: could not read "),
                 run.err.constData());
        QCOMPARE(readFile(tree.root + "/out/ascmhl/ascmhl_chain.xml"), QByteArray("not a chain"));
    }
}

void TestPull::clashes_data() {
    QTest::addColumn<QStringList>("media");     // "path below media=content"
    QTest::addColumn<QStringList>("arguments"); // added to the run's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>(
        "clashes");                       // targets below out, each with the sources below media
    QTest::addColumn<QStringList>("out"); // what out holds afterwards, as filesIn gives it

    const QString mov = "A001C003_220101_R1AB.mov";
    const QString clip = "PRIVATE/M4ROOT/CLIP/C0001";
    QTest::newRow("two versions refused")
        << QStringList{"a/" + mov + "=the original", "b/" + mov + "=re-offload"} << QStringList()
        << 1 << QStringList{mov + "<-a/" + mov + "|b/" + mov} << QStringList();
    QTest::newRow("a dry run names them too")
        << QStringList{"a/" + mov + "=the original", "b/" + mov + "=re-offload"}
        << QStringList{"--dry-run"} << 1 << QStringList{mov + "<-a/" + mov + "|b/" + mov}
        << QStringList();
    QTest::newRow("--take picks one")
        << QStringList{"a/" + mov + "=the original", "b/" + mov + "=re-offload"}
        << QStringList{"--take", "media/b/" + mov} << 0 << QStringList()
        << QStringList{mov + "=re-offload"};
    QTest::newRow("two cards of one name in different places")
        << QStringList{"day1/A001/" + clip + ".MP4=day one", "day1/A001/" + clip + "M01.XML=<1/>",
                       "day2/A001/" + clip + ".MP4=day two!", "day2/A001/" + clip + "M01.XML=<22/>"}
        << QStringList() << 1
        << QStringList{"A001/" + clip + ".MP4<-day1/A001/" + clip + ".MP4|day2/A001/" + clip +
                           ".MP4",
                       "A001/" + clip + "M01.XML<-day1/A001/" + clip + "M01.XML|day2/A001/" + clip +
                           "M01.XML"}
        << QStringList();
    QTest::newRow("--take picks a card by its folder")
        << QStringList{"day1/A001/" + clip + ".MP4=day one", "day1/A001/" + clip + "M01.XML=<1/>",
                       "day2/A001/" + clip + ".MP4=day two!", "day2/A001/" + clip + "M01.XML=<22/>"}
        << QStringList{"--take", "media/day2/A001"} << 0 << QStringList()
        << QStringList{"A001/" + clip + ".MP4=day two!", "A001/" + clip + "M01.XML=<22/>"};
    QTest::newRow("identical duplicates, verified")
        << QStringList{"a/" + mov + "=same", "b/" + mov + "=same"}
        << QStringList{"--engine", "verified"} << 0 << QStringList() << QStringList{mov + "=same"};
    QTest::newRow("one size, other content, verified")
        << QStringList{"a/" + mov + "=abc", "b/" + mov + "=abd"}
        << QStringList{"--engine", "verified"} << 1 << QStringList{mov + "<-a/" + mov + "|b/" + mov}
        << QStringList();
    QTest::newRow("--take that chooses nothing")
        << QStringList{"a/" + mov + "=the original", "b/" + mov + "=re-offload"}
        << QStringList{"--take", "media/c/" + mov} << 2 << QStringList() << QStringList();
    QTest::newRow("--take that chooses both")
        << QStringList{"a/" + mov + "=the original", "b/" + mov + "=re-offload"}
        << QStringList{"--take", "media"} << 2 << QStringList() << QStringList();
}

// Two different files that would take one target are never left to the scan order: refused
// before anything is copied, each named with its sources, unless --take chooses.
void TestPull::clashes() {
    QFETCH(QStringList, media);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, clashes);
    QFETCH(QStringList, out);
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const QString& file : qAsConst(media))
        writeFile(root + "/media/" + file.section('=', 0, 0), file.section('=', 1).toUtf8());
    const bool cards = media.first().contains("C0001");
    writeFile(root + "/list.txt", summaryBytes({cards ? "C0001" : "A001C003_220101_R1AB"}));

    const Run run = pull(
        QStringList{"--json", "--allow-multiple", "--media", "media", "--out", "out", "list.txt"} +
            arguments,
        root);
    QVERIFY2(run.exitCode == exitCode, (run.out + run.err).constData());
    QStringList events;
    for (const nlohmann::json& event : eventsOf(run.out, "clash")) {
        QStringList sources;
        for (const auto& source : event["sources"])
            sources << QString::fromStdString(source).remove(QRegularExpression("^media/"));
        events << QString::fromStdString(event["target"]).remove(QRegularExpression("^out/")) +
                      "<-" + sources.join('|');
        // Standard error names each target and its sources as well.
        QVERIFY2(run.err.contains(QString::fromStdString(event["target"]).toUtf8()),
                 run.err.constData());
        for (const auto& source : event["sources"])
            QVERIFY2(run.err.contains(QByteArray::fromStdString(source)), run.err.constData());
    }
    QCOMPARE(events, clashes);
    QCOMPARE(filesIn(root + "/out"), out);
    // What --take did not choose is left out, by the user's choice.
    const nlohmann::json done = doneEvent(run.out);
    if (exitCode != 2)
        QCOMPARE(done.value("left_out", -1), arguments.contains("--take") ? int(out.size()) : 0);
}

// Two versions and a full output disk: refused before the first byte whichever is chosen, as the
// larger one may be; neither is copied nor recorded.
void TestPull::failedVersionNeverReplaced() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString mov = "A001C003_220101_R1AB.mov";
    writeFile(root + "/media/a/" + mov, QByteArray(256 * 1024, 'o'));
    writeFile(root + "/media/b/" + mov, QByteArray(1024, 's'));
    writeFile(root + "/list.txt", summaryBytes({"A001C003_220101_R1AB"}));
    QDir().mkpath(root + "/out");
    QVERIFY(mountTmpfs(root + "/out", 128));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(root + "/out"), MNT_DETACH); });

    for (const bool take : {false, true}) {
        QStringList arguments{"--json", "--engine", "verified", "--allow-multiple", "--media",
                              "media",  "--out",    "out",      "list.txt"};
        if (take)
            arguments << "--take"
                      << "media/a/" + mov;
        const Run run = pull(arguments, root);
        QVERIFY2(run.exitCode == 1, (run.out + run.err).constData());
        QCOMPARE(filesIn(root + "/out"), QStringList());
        const nlohmann::json done = doneEvent(run.out);
        QCOMPARE(done.value("copied", -1), 0);
        QCOMPARE(done.value("failed", -1), 0);
        const nlohmann::json refused = nlohmann::json::parse(
            run.out.trimmed().split('\n').value(3).toStdString(), nullptr, false);
        QCOMPARE(QString::fromStdString(refused.value("event", "")), QStringLiteral("refused"));
        QCOMPARE(QString::fromStdString(refused.value("kind", "")), QStringLiteral("no-space"));
        QCOMPARE(refused.value("bytes_to_copy", -1), 256 * 1024);
        QVERIFY(refused.value("bytes_free", -1) < 256 * 1024);
        QVERIFY2(run.err.contains("quillmere-pull: Nothing was copied:\n\nNot enough free space "
                                  "for the output folder "),
                 run.err.constData());
        // No record names the other version: neither copied nor recorded in its place.
        QDirIterator records(root + "/out", QDir::Files, QDirIterator::Subdirectories);
        while (records.hasNext()) {
            const QByteArray text = readFile(records.next());
            QVERIFY2(!text.contains("media/b/"), text.constData());
        }
    }
}

void TestPull::refusedBeforeTheFirstByte_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // on standard error after the program's name; @ the root
    QTest::newRow("output inside the media")
        << QStringList{"--out", "media/out"} << "output-in-media"
        << "Nothing was copied:\n\nThe output folder @/media/out lies inside the media folder "
           "@/media.\nChoose an output folder outside the media folders: the next search of "
           "@/media would find every copy beside its original, and each clip would show "
           "\"Matches 2 items!\".\n";
    QTest::newRow("media inside the output, verified engine")
        << QStringList{"--engine", "verified", "--out", "."} << "media-in-output"
        << "Nothing was copied:\n\nThe output folder @ holds media folders of this job:\n    "
           "@/media\nChoose an output folder that holds none of them: a search of the output "
           "folder would find every copy beside its original.\n";
    // A dry run tells what the copy would refuse.
    QTest::newRow("through a link, dry run")
        << QStringList{"--dry-run", "--out", "link/out"} << "output-in-media"
        << "Nothing was copied:\n\nThe output folder @/link/out (that is @/media/out) lies inside "
           "the media folder @/media.\nChoose an output folder outside the media folders: the "
           "next search of @/media would find every copy beside its original, and each clip "
           "would show \"Matches 2 items!\".\n";
}

// An output folder among the media is refused before anything is made or copied, on standard
// error with what to do and as a refused event, with exit code 1.
void TestPull::refusedBeforeTheFirstByte() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    Tree tree;
    QVERIFY(QFile::link(tree.root + "/media", tree.root + "/link"));
    const QStringList before = filesIn(tree.root);
    const Run run =
        pull(QStringList{"--json", "--media", "media"} << arguments << "job.txt", tree.root);
    QVERIFY2(run.exitCode == 1, (run.out + run.err).constData());
    QCOMPARE(QString::fromUtf8(run.err), "quillmere-pull: " + text.replace('@', tree.root));
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 5); // list, scan, match, refused, done
    const nlohmann::json refused = nlohmann::json::parse(lines.at(3).toStdString());
    QCOMPARE(QString::fromStdString(refused.value("event", "")), QStringLiteral("refused"));
    QCOMPARE(QString::fromStdString(refused.value("kind", "")), kind);
    QCOMPARE(refused.value("folders", nlohmann::json()), nlohmann::json::array({"media"}));
    QCOMPARE(doneEvent(run.out).value("copied", -1), 0);
    QCOMPARE(filesIn(tree.root), before);
    QCOMPARE(entriesIn(tree.root + "/media"), (QStringList{"B001.mov", "day1"}));
}

// A reel whose name holds a control character fails before it is copied, in the pull and in its
// report; the other file is copied and recorded, and the folder checks clean.
void TestPull::unrecordableNameFails() {
    Tree tree;
    const QString reel = QStringLiteral("B\x01"
                                        "C");
    writeFile(tree.root + "/media/" + reel + ".mov", "control");
    writeFile(tree.root + "/list.txt", summaryBytes({"A001", reel}));
    const Run run = pull({"--json", "--engine", "verified", "--out", "out", "--media", "media",
                          tree.root + "/list.txt"},
                         tree.root);
    QVERIFY2(run.exitCode == 1, (run.out + run.err).constData());
    const QByteArray reason =
        "its name cannot be recorded in the ASC MHL manifest: it holds the character U+0001";
    QVERIFY2(run.out.contains("\"outcome\":\"failed\",\"reason\":\"" + reason + "\""),
             run.out.constData());
    QCOMPARE(doneEvent(run.out).value("failed", -1), 1);
    const QString out = tree.root + "/out";
    QStringList history = entriesIn(out + "/ascmhl");
    QCOMPARE(history.size(), 4); // the lock, a manifest, the chain, the report
    QCOMPARE(entriesIn(out), (QStringList{"A001.mov", "ascmhl"}));
    const QByteArray report = readFile(out + "/ascmhl/" + history.last());
    QVERIFY2(report.contains(",failed," + reason), report.constData());
    qm::verified::Control control;
    const qm::mhl::VerifyReport check = qm::mhl::verifyFolder(out, control);
    QVERIFY(check.allGood());
    QCOMPARE(check.verified, 1);
}

// Two verified pulls of different clips into one output folder at the same time, again and again:
// each keeps its manifest and its report, the chain has both, and the folder checks clean.
void TestPull::twoPullsIntoOneFolder() {
    Tree tree;
    writeFile(tree.root + "/a.txt", summaryBytes({"A001"}));
    writeFile(tree.root + "/b.txt", summaryBytes({"B001"}));
    for (int round = 1; round <= 10; ++round) {
        const QString out = tree.root + QStringLiteral("/out%1").arg(round);
        QProcess first;
        QProcess second;
        for (QProcess* process : {&first, &second}) {
            process->setWorkingDirectory(tree.root);
            process->setProcessChannelMode(QProcess::MergedChannels);
        }
        const QStringList common = {"--engine", "verified", "--out", out, "--media", "media"};
        first.start(QStringLiteral(QM_PULL_PROGRAM), common + QStringList{"a.txt"});
        second.start(QStringLiteral(QM_PULL_PROGRAM), common + QStringList{"b.txt"});
        for (QProcess* process : {&first, &second}) {
            QVERIFY(process->waitForFinished(120000));
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                     process->readAll().constData());
        }
        const QStringList history = entriesIn(out + "/ascmhl");
        QCOMPARE(history.filter(QRegularExpression("^000[12]_.*\\.mhl$")).size(), 2);
        QCOMPARE(history.filter(QRegularExpression("^pullreport_.*\\.csv$")).size(), 2);
        QString error;
        const std::optional<QList<qm::mhl::ChainLink>> chain =
            qm::mhl::parseChain(readFile(out + "/ascmhl/ascmhl_chain.xml"), &error);
        QVERIFY2(chain && chain->size() == 2, qPrintable(error));
        qm::verified::Control control;
        const qm::mhl::VerifyReport check = qm::mhl::verifyFolder(out, control);
        QVERIFY2(check.allGood() && check.verified == 2, qPrintable(out));
    }
}

void TestPull::verify_data() {
    QTest::addColumn<QString>("change"); // made to the output folder of a verified pull
    QTest::addColumn<QString>("folder"); // checked, below the tree
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // "@" is the tree's root
    QTest::addColumn<QString>("err");

    QTest::newRow("as recorded") << ""
                                 << "out" << 0 << "All 2 recorded files in @/out are as recorded.\n"
                                 << "";
    QTest::newRow("a copied file changed")
        << "changed"
        << "out" << 1
        << "1 recorded files in @/out are as recorded; these are not:\n\n"
           "Changed since they were recorded:\nA001.mov\n"
        << "";
    QTest::newRow("a link to the same bytes in place of a copy")
        << "link"
        << "out" << 1
        << "1 recorded files in @/out are as recorded; these are not:\n\n"
           "Could not be checked:\nB001.mov: a link, not a copied file\n"
        << "";
    QTest::newRow("no history") << ""
                                << "media" << 2 << ""
                                << "quillmere-pull: Could not verify @/media: no ASC MHL history "
                                   "in this folder.\n";
    QTest::newRow("a linked history")
        << "history"
        << "out" << 2 << ""
        << "quillmere-pull: Could not verify @/out: @/out/ascmhl is a link; the history is never "
           "read or written through a link.\n";
}

void TestPull::verify() {
    QFETCH(QString, change);
    QFETCH(QString, folder);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    const Run copy =
        pull({"--engine", "verified", "--out", "out", "--media", "media", "ab.txt"}, tree.root);
    QVERIFY2(copy.exitCode == 0, (copy.out + copy.err).constData());
    if (change == "changed") {
        writeFile(tree.root + "/out/A001.mov", QByteArray(5000, 'x'));
    } else if (change == "link") {
        QVERIFY(QFile::rename(tree.root + "/out/B001.mov", tree.root + "/B001.mov"));
        QVERIFY(QFile::link(tree.root + "/B001.mov", tree.root + "/out/B001.mov"));
    } else if (change == "history") {
        QVERIFY(QDir().rename(tree.root + "/out/ascmhl", tree.root + "/ascmhl"));
        QVERIFY(QFile::link(tree.root + "/ascmhl", tree.root + "/out/ascmhl"));
    }

    const Run run = pull({"--verify", tree.root + '/' + folder}, tree.root);
    QVERIFY2(run.exitCode == exitCode, (run.out + run.err).constData());
    QCOMPARE(QString::fromUtf8(run.out), out.replace('@', tree.root));
    QCOMPARE(QString::fromUtf8(run.err), err.replace('@', tree.root));
}

// A copy that lost its recorded hash is replaced from its source by the next pull, and the new
// generation records it: the folder checks clean again.
void TestPull::mendDamagedCopy() {
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    const QStringList arguments = {"--engine", "verified", "--out", "out",
                                   "--media",  "media",    "ab.txt"};
    const Run copy = pull(arguments, tree.root);
    QVERIFY2(copy.exitCode == 0, (copy.out + copy.err).constData());
    QByteArray damaged = tree.a;
    damaged[1000] = 'x';
    writeFile(tree.root + "/out/A001.mov", damaged);
    QCOMPARE(pull({"--verify", "out"}, tree.root).exitCode, 1);

    const Run mend = pull(arguments, tree.root);
    QVERIFY2(mend.exitCode == 0, (mend.out + mend.err).constData());
    QVERIFY2(
        mend.out.contains("\ncopied media/day1/A001.mov: mended: the copy in the output folder no "
                          "longer had its recorded hash and was replaced\n"),
        mend.out.constData());
    QCOMPARE(readFile(tree.root + "/out/A001.mov"), tree.a);
    const Run check = pull({"--verify", "out"}, tree.root);
    QVERIFY2(check.exitCode == 0, (check.out + check.err).constData());
    const QStringList manifests = entriesIn(tree.root + "/out/ascmhl").filter(".mhl");
    QCOMPARE(manifests.size(), 2);
    const QByteArray newest = readFile(tree.root + "/out/ascmhl/" + manifests.last());
    QVERIFY2(newest.contains("<path") && newest.count("action=\"original\"") == 1,
             newest.constData());
    const QByteArray report =
        readFile(tree.root + "/out/ascmhl/" +
                 entriesIn(tree.root + "/out/ascmhl").filter("pullreport_").last());
    QVERIFY2(report.contains(",copied and verified,mended: the copy"), report.constData());
}

// Two output folders on one drive: a warning says they are no independent copies, the verified
// engine copies into both, each folder checks clean with its own records, and each file event
// tells the outcome in each folder.
void TestPull::severalOutputFolders() {
    Tree tree;
    const Run run =
        pull({"--json", "--media", "media", "--out", "one", "--out", "two", "job.txt"}, tree.root);
    QVERIFY2(run.exitCode == 3, (run.out + run.err).constData()); // C001 is missing
    QVERIFY2(run.err.contains("Several output folders: the verified engine copies into each of "
                              "them.\n"),
             run.err.constData());
    QVERIFY2(run.err.contains("quillmere-pull: warning: These output folders are on the same "
                              "drive, so their copies are not independent of each other:\n\n"
                              "    one\n    two\n"),
             run.err.constData());
    const QList<nlohmann::json> warnings = eventsOf(run.out, "warning");
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().value("kind", ""), std::string("same-drive"));
    const QList<nlohmann::json> files = eventsOf(run.out, "file");
    QCOMPARE(files.size(), 2);
    for (const nlohmann::json& file : files) {
        QCOMPARE(file.value("outcome", ""), std::string("copied"));
        const nlohmann::json folders = file.value("folders", nlohmann::json::array());
        QCOMPARE(int(folders.size()), 2);
        QCOMPARE(folders.at(1).value("folder", ""), std::string("two"));
        QCOMPARE(folders.at(1).value("outcome", ""), std::string("copied"));
    }
    for (const char* folder : {"one", "two"}) {
        const Run check = pull({"--verify", folder}, tree.root);
        QVERIFY2(check.exitCode == 0, (check.out + check.err).constData());
        QCOMPARE(readFile(tree.root + "/" + folder + "/A001.mov"), tree.a);
        QCOMPARE(entriesIn(tree.root + "/" + folder + "/ascmhl").filter(".mhl").size(), 1);
    }
}

void TestPull::verifyJson() {
    Tree tree;
    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    const Run copy =
        pull({"--engine", "verified", "--out", "out", "--media", "media", "ab.txt"}, tree.root);
    QVERIFY2(copy.exitCode == 0, (copy.out + copy.err).constData());
    writeFile(tree.root + "/out/A001.mov", QByteArray(5000, 'x'));
    writeFile(tree.root + "/out/extra.mov", "x");

    const Run run = pull({"--json", "--verify", "out"}, tree.root);
    QCOMPARE(run.exitCode, 1);
    QStringList events;
    nlohmann::json last;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const nlohmann::json object = nlohmann::json::parse(line.toStdString(), nullptr, false);
        QVERIFY2(!object.is_discarded() && object.is_object(), line.constData());
        QString event = QString::fromStdString(object.at("event").get<std::string>());
        if (event == "problem")
            event += ' ' + QString::fromStdString(object.at("kind").get<std::string>()) + ' ' +
                     QString::fromStdString(object.at("path").get<std::string>());
        events << event;
        last = object;
    }
    QCOMPARE(events,
             (QStringList{"problem changed A001.mov", "problem not-recorded extra.mov", "verify"}));
    QCOMPARE(last["as_recorded"].get<bool>(), false);
    QCOMPARE(last["verified"].get<int>(), 1);
    QCOMPARE(last["changed"].get<int>(), 1);
    QCOMPARE(last["not_recorded"].get<int>(), 1);
    QCOMPARE(last["stopped"].get<bool>(), false);
    // The text goes to standard error beside the events.
    QVERIFY2(run.err.contains("Changed since they were recorded:\nA001.mov"), run.err.constData());
}

void TestPull::verifyInterrupted() {
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    const QString big = sparseFile(out + "/big.mov", qint64(64) << 30);
    const QString manifest =
        recordGeneration(out, {{"big.mov", qint64(64) << 30, QDateTime::currentDateTime(), 0x1234,
                                qm::mhl::Action::Original, QDateTime::currentDateTime()}});
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    QProcess process;
    process.start(QStringLiteral(QM_PULL_PROGRAM), {"--verify", out});
    QVERIFY(process.waitForStarted());
    // The check is under way once the file is open.
    QTRY_VERIFY_WITH_TIMEOUT(hasOpen(process.processId(), big), 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             "The check of " + out + " was stopped.\n");
}

// A verified pull killed in the middle of a copy leaves its hidden temporary file; the check of
// the folder later lists it apart, and the recorded files are still as recorded.
// Starts a verified pull of the summary into out/ and kills it (SIGKILL) once the copy of
// C001.mov has begun; `left` gets the unfinished copy it leaves, the one file checked to be there.
static void killMidCopy(const QString& root, const QString& summary, QStringList& left) {
    QProcess process;
    process.setWorkingDirectory(root);
    process.start(QStringLiteral(QM_PULL_PROGRAM),
                  {"--engine", "verified", "--out", "out", "--media", "media", summary});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(root + "/out").join(' ').contains(".C001.mov."), 60000);
    process.kill();
    QVERIFY(process.waitForFinished(60000));
    left = entriesIn(root + "/out").filter(".C001.mov.");
    QCOMPARE(left.size(), 1);
}

void TestPull::killedPullLeavesUnfinishedCopy() {
    Tree tree;
    sparseFile(tree.root + "/media/C001.mov", stoppableSize(tree.root));
    QStringList left;
    killMidCopy(tree.root, tree.summary, left);
    if (QTest::currentTestFailed())
        return;

    writeFile(tree.root + "/ab.txt", summaryBytes({"A001", "B001"}));
    const Run again =
        pull({"--engine", "verified", "--out", "out", "--media", "media", "ab.txt"}, tree.root);
    QVERIFY2(again.exitCode == 0, (again.out + again.err).constData());
    const Run run = pull({"--verify", "out"}, tree.root);
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    QCOMPARE(QString::fromUtf8(run.out), "All 2 recorded files in out are as recorded.\n\n"
                                         "Unfinished copies of an earlier run:\n" +
                                             left.first() + '\n');
}

// The run after a killed verified pull removes the unfinished copy of a file it copies, says so,
// and the folder checks clean without it.
void TestPull::rerunRemovesUnfinishedCopy() {
    Tree tree;
    const QString c = sparseFile(tree.root + "/media/C001.mov", qint64(32) << 30);
    QStringList left;
    killMidCopy(tree.root, tree.summary, left);
    if (QTest::currentTestFailed())
        return;

    // The card holds a small C001 now, so that the rerun is quick.
    QVERIFY(QFile::remove(c));
    writeFile(c, "c");
    const Run again =
        pull({"--json", "--engine", "verified", "--out", "out", "--media", "media", tree.summary},
             tree.root);
    QVERIFY2(again.exitCode == 0, (again.out + again.err).constData());
    const QString removed = tree.root + "/out/" + left.first();
    QVERIFY2(again.out.contains("{\"event\":\"removed\",\"path\":\"" + removed.toUtf8() + "\"}\n"),
             again.out.constData());
    QCOMPARE(QString::fromUtf8(again.err).split('\n').filter("Removed"),
             QStringList{"Removed an unfinished copy of an earlier run: " + removed});
    QCOMPARE(entriesIn(tree.root + "/out"),
             (QStringList{"A001.mov", "B001.mov", "C001.mov", "ascmhl"}));
    const Run run = pull({"--verify", "out"}, tree.root);
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    QCOMPARE(QString::fromUtf8(run.out), "All 3 recorded files in out are as recorded.\n");
}

void TestPull::killedPullResumes_data() {
    QTest::addColumn<bool>("resume");
    QTest::newRow("resumed") << true;
    QTest::newRow("--no-resume") << false;
}

// A verified pull killed (SIGKILL) after it finished many small files, in the copy of a big one,
// and started again: it skips what it had finished without reading a byte of it, removes the
// unfinished copy, completes, and the folder checks clean. --no-resume compares every file again.
void TestPull::killedPullResumes() {
    QFETCH(bool, resume);
    QTemporaryDir dir;
    const QString root = dir.path();
    QStringList names;
    for (int k = 1; k <= 60; ++k) {
        names << QStringLiteral("F%1").arg(k, 3, 10, QLatin1Char('0'));
        writeFile(root + "/media/" + names.last() + ".mov",
                  QByteArray(16 << 10, char('a' + k % 26)));
    }
    names << "Z001";
    const QString big = sparseFile(root + "/media/Z001.mov", stoppableSize(root));
    writeFile(root + "/job.txt", summaryBytes(names));
    const QString journal = root + "/out/ascmhl/.quillmere-resume.journal";
    const QStringList arguments{"--json", "--engine", "verified", "--out",
                                "out",    "--media",  "media",    "job.txt"};

    QProcess process;
    process.setWorkingDirectory(root);
    process.start(QStringLiteral(QM_PULL_PROGRAM), arguments);
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(root + "/out").join(' ').contains(".Z001.mov."), 60000);
    process.kill();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(readFile(journal).count('\n'), 60);

    // A source changed in its bytes only, its size and time kept: read, it would differ.
    const QString changed = root + "/media/F007.mov";
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(changed).constData(), &before), 0);
    writeFile(changed, QByteArray(16 << 10, 'Z'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0), 0);
    // The card holds a small Z001 now, so that the rerun is quick.
    QVERIFY(QFile::remove(big));
    writeFile(big, "z");

    const Run again = pull(resume ? arguments : QStringList(arguments) << "--no-resume", root);
    const QList<nlohmann::json> files = eventsOf(again.out, "file");
    int earlier = 0;
    for (const nlohmann::json& file : files)
        earlier += file.value("reason", "") == "verified by an earlier run" ? 1 : 0;
    const QList<nlohmann::json> resumed = eventsOf(again.out, "resume");
    if (resume) {
        QVERIFY2(again.exitCode == 0, (again.out + again.err).constData());
        QCOMPARE(earlier, 60);
        QCOMPARE(resumed.size(), 1);
        QCOMPARE(resumed.first().value("verified", -1), 60);
        QCOMPARE(doneCounts(doneEvent(again.out)),
                 "copied=1 verified=61 skipped=60 skipped_different=0 failed=0 cancelled=0 "
                 "records_failed=0");
    } else {
        // Compared by reading: the changed source is found different, the rest identical.
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(earlier, 0);
        QVERIFY(resumed.isEmpty());
        QCOMPARE(doneCounts(doneEvent(again.out)),
                 "copied=1 verified=60 skipped=59 skipped_different=1 failed=0 cancelled=0 "
                 "records_failed=0");
    }
    QCOMPARE(eventsOf(again.out, "removed").size(), 1);
    QVERIFY(!entriesIn(root + "/out").join(' ').contains(".qmpart"));
    QVERIFY(!QFile::exists(journal));
    // Without the resume, the changed source's copy is left unrecorded: a different file.
    const Run check = pull({"--verify", "out"}, root);
    QCOMPARE(check.exitCode, resume ? 0 : 1);
    if (resume)
        QCOMPARE(QString::fromUtf8(check.out), "All 61 recorded files in out are as recorded.\n");
}

// A source appended to while rsync copies it: rsync copies the length it saw, the pull fails the
// file, removes that copy and exits 1. rsync is held still while the source grows, so the pull
// cannot have looked at the copy before.
void TestPull::sourceGrowsDuringTheCopy() {
    Tree tree;
    const QString c = sparseFile(tree.root + "/media/C001.mov", qint64(1) << 30);
    QProcess process;
    process.setWorkingDirectory(tree.root);
    process.start(QStringLiteral(QM_PULL_PROGRAM),
                  {"--json", "--out", "out", "--media", "media", tree.summary});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(tree.root + "/out").join(' ').contains(".C001.mov."), 60000);
    const QList<qint64> tools = rsyncsOf(tree.root);
    QVERIFY(!tools.isEmpty());
    for (qint64 pid : tools)
        ::kill(pid_t(pid), SIGSTOP);
    for (qint64 pid : tools)
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(pid), 'T', 10000);
    QFile source(c);
    QVERIFY(source.open(QIODevice::Append));
    QCOMPARE(source.write("grown"), qint64(5));
    source.close();
    for (qint64 pid : tools)
        ::kill(pid_t(pid), SIGCONT);
    QVERIFY(process.waitForFinished(120000));
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY2(process.exitCode() == 1, out.constData());
    QVERIFY2(out.contains("\"outcome\":\"failed\",\"reason\":\"the source changed while it was "
                          "copied\""),
             out.constData());
    QCOMPARE(entriesIn(tree.root + "/out"), (QStringList{"A001.mov", "B001.mov"}));
}

// kill -9 of a pull while rsync copies: rsync goes too, instead of writing on into the output
// folder. The pull's pipes are held open here, so that rsync's lines of progress do not end it
// by themselves: only the end of its parent may.
void TestPull::killedPullLeavesNoCopyTool() {
    Tree tree;
    const QString c = sparseFile(tree.root + "/media/C001.mov", qint64(32) << 30);
    QProcess process;
    process.setWorkingDirectory(tree.root);
    process.start(QStringLiteral(QM_PULL_PROGRAM),
                  {"--engine", "system", "--out", "out", "--media", "media", tree.summary});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(tree.root + "/out").join(' ').contains(".C001.mov."), 60000);
    QList<int> held;
    const auto cleanUp = qScopeGuard([&] {
        for (qint64 pid : rsyncsOf(tree.root))
            ::kill(pid_t(pid), SIGKILL);
        for (int fd : held)
            ::close(fd);
    });
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)).contains("pipe:"))
            held << ::open(QFile::encodeName(fds.filePath(fd)).constData(), O_RDONLY | O_NONBLOCK);
    const QList<qint64> tools = rsyncsOf(tree.root);
    QVERIFY(!tools.isEmpty());
    process.kill();
    QVERIFY(process.waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT(rsyncsOf(tree.root).isEmpty(), 30000);
    QVERIFY(!QFileInfo::exists(tree.root + "/out/C001.mov"));

    // What the killed rsync left is removed by the next run that copies C001, which says so.
    const QStringList left = entriesIn(tree.root + "/out").filter(".C001.mov.");
    QVERIFY(QFile::remove(c));
    writeFile(c, "c");
    const Run again = pull({"--out", "out", "--media", "media", tree.summary}, tree.root);
    QVERIFY2(again.exitCode == 0, (again.out + again.err).constData());
    QStringList said;
    for (const QString& name : left)
        said << "Removed an unfinished copy of an earlier run: " + tree.root + "/out/" + name;
    QCOMPARE(QString::fromUtf8(again.out).split('\n').filter("Removed"), said);
    QCOMPARE(entriesIn(tree.root + "/out"), (QStringList{"A001.mov", "B001.mov", "C001.mov"}));
}

// A history larger than the memory the process may have is an error of the check, never an
// abort: the limit on the address space is found first from a check that passes within it.
void TestPull::verifyInLittleMemory() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves more address space than any limit this test can set");
#endif
    QTemporaryDir dir;
    const QString small = dir.path() + "/small";
    writeFile(small + "/A001.mov", "a");
    QString manifest =
        recordGeneration(small, {{"A001.mov", 1, QDateTime::currentDateTime(),
                                  0xd24ec4f1a98c6e5bULL /* XXH64 of "a" */,
                                  qm::mhl::Action::Original, QDateTime::currentDateTime()}});
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    // 200,000 records, about 40 MB to hold: written here, as the writer's dates cost a time-zone
    // lookup each.
    const QString large = dir.path() + "/large";
    QByteArray bytes = "<?xml version=\"1.0\"?><hashlist version=\"2.0\" "
                       "xmlns=\"urn:ASC:MHL:v2.0\"><hashes>";
    for (int i = 0; i < 200000; ++i)
        bytes += "<hash><path size=\"1000\">day" + QByteArray::number(i % 10) + "/A" +
                 QByteArray::number(i) +
                 "C001_220101_R1AB.mov</path><xxh64 action=\"original\">0123456789abcdef"
                 "</xxh64></hash>\n";
    bytes += "</hashes></hashlist>";
    const QString name = "0001_large_2026-01-01_000000Z.mhl";
    writeFile(large + "/ascmhl/" + name, bytes);
    writeFile(large + "/ascmhl/ascmhl_chain.xml",
              "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist sequencenr=\"1\">"
              "<path>" +
                  name.toUtf8() + "</path><c4>" + qm::mhl::c4id(bytes).toUtf8() +
                  "</c4></hashlist></ascmhldirectory>");

    auto check = [](const QString& folder, qint64 mib) {
        QProcess process;
        process.start(QStringLiteral("prlimit"),
                      {QStringLiteral("--as=%1").arg(mib << 20), "--",
                       QStringLiteral(QM_PULL_PROGRAM), "--verify", folder});
        if (!process.waitForFinished(120000))
            process.kill();
        process.waitForFinished();
        return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput(), process.readAllStandardError()};
    };
    qint64 enough = 0;
    for (qint64 mib = 32; mib <= 1024 && !enough; mib += 4)
        if (check(small, mib).exitCode == 0)
            enough = mib;
    QVERIFY(enough > 0);
    const Run run = check(large, enough + 8);
    QVERIFY2(run.exitCode == 2, (run.out + run.err).constData());
    QCOMPARE(QString::fromUtf8(run.err),
             "quillmere-pull: Could not verify " + large +
                 ": its history cannot be read: there is not enough memory to hold its records.\n");
}

QTEST_MAIN(TestPull)
#include "tst_pull.moc"
