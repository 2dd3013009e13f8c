// quillmere-pull as a child process on real trees: exit codes, JSON Lines, a dry run, an
// interrupt, and the same result as the window.
#include "fakeopener.h"
#include "testsupport.h"
#include "window/ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <nlohmann/json.hpp>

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

// The four timecodes that end an EDL event line.
const char* const tc = "01:00:00:00 01:00:01:00 00:59:53:11 00:59:54:11";

} // namespace

class TestPull : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitCodes_data();
    void exitCodes();
    void namesAndEngine_data();
    void namesAndEngine();
    void jsonEventsInOrder();
    void dryRunChangesNothing();
    void interruptLeavesNoPartialCopy();
    void sameAsTheWindow();
    void mediaFileNamesAreNoOptions();
    void cameraClipsInADryRun();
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
    sparseFile(tree.root + "/media/C001.mov", qint64(32) << 30);
    QProcess process;
    process.setWorkingDirectory(tree.root);
    process.start(QStringLiteral(QM_PULL_PROGRAM),
                  {"--out", "out", "--media", "media", tree.summary});
    QVERIFY(process.waitForStarted());
    // C001 is copying once rsync's hidden file is there.
    QTRY_VERIFY_WITH_TIMEOUT(entriesIn(tree.root + "/out").join(' ').contains(".C001.mov."), 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    // What was finished stays; nothing of C001 does.
    QCOMPARE(entriesIn(tree.root + "/out"), (QStringList{"A001.mov", "B001.mov"}));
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
    QCOMPARE(events["match"]["found"].get<int>(), 2);
    QCOMPARE(events["match"]["multiple"].get<int>(), 1);
    QCOMPARE(events["match"]["bytes_to_copy"].get<qint64>(), qint64(2 * 1100 + 800));
    QVERIFY2(run.err.contains("Incomplete clip: media/A002/A002_0908FT.RDM/A002_C002_0908AB.RDC: "
                              "missing segment 2\n"),
             run.err.constData());
    QVERIFY(!QFileInfo::exists(root + "/out"));
}

QTEST_MAIN(TestPull)
#include "tst_pull.moc"
