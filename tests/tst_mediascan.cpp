// The media scan as plain functions: path rules, the folder walks and the item rules on real
// folder trees, and the records built from the paths found.

#include "common/pathrules.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using qm::Platform;
// Qt Test keeps the values of a data row by meta type, so both enums must be declared here, at
// global scope, before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(qm::Platform)
Q_DECLARE_METATYPE(ScanResult::Kind)

namespace {

// Builds a tree below root from lines: "dir/" a folder, "name -> target" a symbolic link,
// anything else an empty file.
void makeTree(const QString& root, const QStringList& lines) {
    for (const QString& line : lines) {
        // The link form is tested first, so a line holding " -> " makes a link even if it ends in
        // a slash.
        if (line.contains(QLatin1String(" -> "))) {
            const QStringList parts = line.split(QStringLiteral(" -> "));
            const QString link = root + QLatin1Char('/') + parts[0];
            // The folder of the link must exist before the link can be made in it. It may be one
            // that no earlier line has named, such as loop for "loop/back -> ..".
            QDir().mkpath(QFileInfo(link).absolutePath());
            // The target is stored as written, so a relative one counts from the folder of the
            // link: "loop/back -> .." leads back to the root of the tree. The target need not
            // exist, which is how a dangling link is made.
            if (!QFile::link(parts[1], link))
                qFatal("cannot link %s", qPrintable(link));
        } else if (line.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + line);
        } else {
            // No mkpath here: for a line such as "sub/deeper/A008.Avi" the missing folders are
            // left to writeFile.
            writeFile(root + QLatin1Char('/') + line, QByteArray());
        }
    }
}

// Fills in the folder names known only at run time: "@" becomes root and "%" becomes windowsRoot,
// so "@/sub" gives "/tmp/x/tree/sub" for a root of "/tmp/x/tree". The loop takes each line by
// value because replace changes the string in place.
QStringList expand(const QStringList& lines, const QString& root, const QString& windowsRoot) {
    QStringList out;
    for (QString line : lines)
        out << line.replace(QLatin1Char('@'), root).replace(QLatin1Char('%'), windowsRoot);
    return out;
}

const QStringList exts = qm::scanExtensions();

} // namespace

// Qt Test runs initTestCase first and calls each _data slot before the test of the same name. The
// scan tests and buildRecordsDoublesAndFailures read the tree below root and must leave it as it
// is, since the expected lists name its exact content. Tests that need files of their own put them
// beside it in tmp, or in a temporary folder of their own.
class TestMediaScan : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString root; // the shared tree

private Q_SLOTS:
    void initTestCase();
    void pathRules_data();
    void pathRules();
    void normalPath_data();
    void normalPath();
    void codePointOrder();
    void folderScan_data();
    void folderScan();
    void items_data();
    void items();
    void unreadableFolders();
    void recordSizes_data();
    void recordSizes();
    void recordFromLinksAndFolders();
    void buildRecordsDoublesAndFailures();
};

void TestMediaScan::initTestCase() {
    QVERIFY(tmp.isValid());
    // The tree gets a folder of its own inside tmp, so that the sizes and records folders made by
    // later tests do not turn up in the scans.
    root = tmp.path() + QStringLiteral("/tree");
    // A001.mov, A001.MOV and a001.mov must be three files, so the temporary folder has to be on a
    // file system that tells case apart. Following linkdir would list the files of sub twice, and
    // following loop/back would go round in a circle. A new entry here may have to be added to the
    // expected lists of folderScan_data and items_data.
    makeTree(root, {
                       QStringLiteral("A001.mov"),
                       QStringLiteral("A001.MOV"),
                       QStringLiteral("a001.mov"),
                       QStringLiteral(".A001.mov"),
                       QStringLiteral("._A001.mov"),
                       QStringLiteral("A001.mov.part"),
                       QStringLiteral("A002.txt"),
                       QStringLiteral("A002.edl"),
                       QStringLiteral("B001.ALE"),
                       QStringLiteral("A003"),
                       QStringLiteral("B001.mp4"),
                       QStringLiteral("notes.doc"),
                       QStringLiteral("a.mov"),
                       QStringLiteral("B.mov"),
                       QStringLiteral("s1.txt"),
                       QStringLiteral("s2.txt"),
                       QStringLiteral("folder.txt/"),
                       QStringLiteral(".hidden/A004.mxf"),
                       QStringLiteral("sub/A001.mov"),
                       QStringLiteral("sub/A005.mov/A006.wav"),
                       QStringLiteral("sub/deeper/A008.Avi"),
                       QStringLiteral("linkdir -> sub"),
                       QStringLiteral("A007.avi -> sub"),
                       QStringLiteral("loop/back -> .."),
                       QStringLiteral("loop/A009.mts"),
                       QStringLiteral("Ä001.mov"),
                   });
}

// In each row stem and extension joined give the file name again, also where one of them is empty.
// A new row should keep to this.
void TestMediaScan::pathRules_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("folder");

    const Platform o = Platform::Other;
    const Platform w = Platform::Windows;
    QTest::newRow("plain") << o << "/media/A001.mov"
                           << "A001.mov"
                           << ".mov"
                           << "A001"
                           << "/media";
    QTest::newRow("hidden") << o << "/m/.A001.mov"
                            << ".A001.mov"
                            << ".mov"
                            << ".A001"
                            << "/m";
    // Dots at the start of a name do not begin an extension, so ".mov" and "..mov" are all stem.
    // In ".A001.mov" above, other letters come before the last dot, and the extension is ".mov".
    QTest::newRow("only a dot name") << o << "/m/.mov"
                                     << ".mov"
                                     << ""
                                     << ".mov"
                                     << "/m";
    QTest::newRow("only dots before") << o << "/m/..mov"
                                      << "..mov"
                                      << ""
                                      << "..mov"
                                      << "/m";
    // A dot at the end still counts as an extension, of one character, so the stem is "A001" and
    // not "A001.".
    QTest::newRow("lone dot") << o << "/m/A001."
                              << "A001."
                              << "."
                              << "A001"
                              << "/m";
    QTest::newRow("last dot") << o << "m/A001.mov.part"
                              << "A001.mov.part"
                              << ".part"
                              << "A001.mov"
                              << "m";
    // The file name is whatever follows the last separator, here nothing. The path is therefore
    // split into an empty name and the folder "/m/sub".
    QTest::newRow("trailing separator") << o << "/m/sub/"
                                        << ""
                                        << ""
                                        << ""
                                        << "/m/sub";
    // Only the separators right before the file name are dropped. The doubled one inside the
    // folder stays, as folder does not bring a path to normal form.
    QTest::newRow("doubled separators") << o << "/m//sub//A.mov"
                                        << "A.mov"
                                        << ".mov"
                                        << "A"
                                        << "/m//sub";
    // Dropping the separator here would leave an empty folder, so the root keeps its slash.
    QTest::newRow("root") << o << "/A.mov"
                          << "A.mov"
                          << ".mov"
                          << "A"
                          << "/";
    QTest::newRow("backslash is a letter") << o << "/m/C:\\x\\A.mov"
                                           << "C:\\x\\A.mov"
                                           << ".mov"
                                           << "C:\\x\\A"
                                           << "/m";
    QTest::newRow("win backslashes") << w << "C:\\m\\A.mov"
                                     << "A.mov"
                                     << ".mov"
                                     << "A"
                                     << "C:\\m";
    // On Windows both kinds of slash split the path, but the folder comes back with the mixture it
    // was given.
    QTest::newRow("win mixed") << w << "C:/m\\sub/A.MOV"
                               << "A.MOV"
                               << ".MOV"
                               << "A"
                               << "C:/m\\sub";
    // The whole run of separators before the name goes, whatever its mixture: two backslashes and
    // a slash here.
    QTest::newRow("win trailing separators") << w << "C:\\m\\\\/A.mov"
                                             << "A.mov"
                                             << ".mov"
                                             << "A"
                                             << "C:\\m";
    // The backslash stays after a drive, because "C:" alone means the current folder of that drive
    // and not its root.
    QTest::newRow("win drive root") << w << "C:\\A.mov"
                                    << "A.mov"
                                    << ".mov"
                                    << "A"
                                    << "C:\\";
    // Without a separator the colon ends the folder part, and no backslash is added, as that would
    // turn the path into one from the drive root.
    QTest::newRow("win drive relative") << w << "C:A.mov"
                                        << "A.mov"
                                        << ".mov"
                                        << "A"
                                        << "C:";
    // Server and share together form the root, which keeps its closing backslash like a drive
    // root. One level deeper, as in the next row, the separator is dropped.
    QTest::newRow("win share root") << w << "\\\\srv\\share\\A.mov"
                                    << "A.mov"
                                    << ".mov"
                                    << "A"
                                    << "\\\\srv\\share\\";
    QTest::newRow("win share folder") << w << "//srv/share/clips/._A.mov"
                                      << "._A.mov"
                                      << ".mov"
                                      << "._A"
                                      << "//srv/share/clips";
}

void TestMediaScan::pathRules() {
    QFETCH(Platform, platform);
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, extension);
    QFETCH(QString, stem);
    QFETCH(QString, folder);
    QCOMPARE(qm::path::fileName(path, platform), fileName);
    // extension and stem take a bare file name and no platform. They get the expected name from
    // the row, not the result of the call above.
    QCOMPARE(qm::path::extension(fileName), extension);
    QCOMPARE(qm::path::stem(fileName), stem);
    QCOMPARE(qm::path::folder(path, platform), folder);
}

void TestMediaScan::normalPath_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normal");
    const Platform o = Platform::Other;
    const Platform w = Platform::Windows;
    QTest::newRow("doubled and trailing") << o << "/a//b/"
                                          << "/a/b";
    QTest::newRow("dot segments") << o << "/a/./b/."
                                  << "/a/b";
    // Doubled separators shrink to one and a trailing one is dropped, but the root must keep its
    // only slash.
    QTest::newRow("root") << o << "//"
                          << "/";
    QTest::newRow("relative") << o << "rel//x/"
                              << "rel/x";
    QTest::newRow("backslash kept") << o << "/a\\b/"
                                    << "/a\\b";
    QTest::newRow("win native") << w << "C:/media//clips/"
                                << "C:\\media\\clips";
    QTest::newRow("win drive root") << w << "C:/"
                                    << "C:\\";
    // The two separators at the start mark a share and stay two, while those further on shrink to
    // one and all become backslashes.
    QTest::newRow("win share") << w << "//srv/share\\clips\\\\"
                               << "\\\\srv\\share\\clips";
    // A single slash at the start stays single, so the path does not turn into a share. The items
    // test depends on this form when it makes the Windows spelling of a root such as
    // "/tmp/x/tree".
    QTest::newRow("win posix-style path") << w << "/tmp/x/"
                                          << "\\tmp\\x";
}

void TestMediaScan::normalPath() {
    QFETCH(Platform, platform);
    QFETCH(QString, path);
    QFETCH(QString, normal);
    QCOMPARE(qm::path::normalPath(path, platform), normal);
}

// QString holds U+1F3AC as the two units D83C DFAC, and D83C is less than E000. Comparing unit by
// unit would put it before U+E000, whereas by code point it comes after. The other names show that
// capitals sort before small letters and that a name sorts before a longer one it begins.
void TestMediaScan::codePointOrder() {
    const QString bmpHigh = QString(QChar(0xE000)) + QStringLiteral(".mov");
    const QString astral = QString::fromUcs4(U"\U0001F3AC.mov");
    QStringList paths = {astral, QStringLiteral("a.mov"), bmpHigh, QStringLiteral("B.mov"),
                         QStringLiteral("B.mo")};
    std::sort(paths.begin(), paths.end(), qm::codePointLess);
    QCOMPARE(paths, QStringList({QStringLiteral("B.mo"), QStringLiteral("B.mov"),
                                 QStringLiteral("a.mov"), bmpHigh, astral}));
}

void TestMediaScan::folderScan_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("sourceSub");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    // These are stems, compared with case, while the extension may be in any case, as A008.Avi
    // shows. A005.mov is a folder and A007.avi a link to one, yet both are taken by their names.
    // The folder is also entered, which gives A006.wav, but the link is not.
    const QStringList names = {"A001", "A002", "A004", "A005", "A006",
                               "A007", "A008", "A009", "B001", "Ä001"};
    // Not taken: a001.mov (case of the stem), .A001.mov (stem not listed), ._A001.mov,
    // A001.mov.part, names without a dot, A002.edl and B001.ALE (of the lists, only a ".txt" file
    // is taken like a medium); not entered: linkdir, A007.avi and loop/back, all links.
    QTest::newRow("with subfolders") << "@" << true << names
                                     << QStringList{"@/.hidden/A004.mxf",
                                                    "@/A001.MOV",
                                                    "@/A001.mov",
                                                    "@/A002.txt",
                                                    "@/A007.avi",
                                                    "@/B001.mp4",
                                                    "@/loop/A009.mts",
                                                    "@/sub/A001.mov",
                                                    "@/sub/A005.mov",
                                                    "@/sub/A005.mov/A006.wav",
                                                    "@/sub/deeper/A008.Avi",
                                                    "@/Ä001.mov"};
    // A007.avi stays, as it is an entry of the top folder itself; what lies in .hidden, loop and
    // sub drops out.
    QTest::newRow("without subfolders")
        << "@" << false << names << QStringList{"@/A001.MOV", "@/A001.mov", "@/A002.txt",
                                                "@/A007.avi", "@/B001.mp4", "@/Ä001.mov"};
    // A leading dot does not rule a file out once the list holds its stem with the dot. The stem
    // of ._A001.mov is "._A001", so that file is still not taken.
    QTest::newRow("hidden name listed")
        << "@" << false << QStringList{".A001"} << QStringList{"@/.A001.mov"};
    // The paths found are built on the normal form of the item, "@/sub", while the reference
    // folder stays as it was given.
    QTest::newRow("item in normal form")
        << "@//sub/./" << false << names << QStringList{"@/sub/A001.mov", "@/sub/A005.mov"};
    // An empty list of names matches no file, and the result is still of kind Files, with no
    // paths.
    QTest::newRow("no summary read") << "@" << true << QStringList() << QStringList();
}

void TestMediaScan::folderScan() {
    QFETCH(QString, item);
    QFETCH(bool, sourceSub);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    item.replace(QLatin1Char('@'), root);
    // Both walks must give the same paths in the same order, so each row runs through both against
    // one expected list.
    for (qm::FolderWalk walk : {qm::FolderWalk::Posix, qm::FolderWalk::Portable}) {
        const ScanResult result =
            qm::scanItems({item}, names, sourceSub, exts, Platform::Other, walk);
        QCOMPARE(result.kind, ScanResult::Files);
        QCOMPARE(result.referenceFolder, item);
        QCOMPARE(result.paths, expand(expected, root, QString()));
    }
}

// The names only filter what is found inside folders. The first item decides the reference folder:
// the item itself if it is a folder, otherwise the folder it lies in. The items are scanned with
// subfolders.
void TestMediaScan::items_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<ScanResult::Kind>("kind");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("summary");

    const Platform o = Platform::Other;
    const Platform w = Platform::Windows;
    const QStringList a001 = {"A001"};
    // An empty or missing first item ends the scan with Nothing, even though the second item is a
    // good file.
    QTest::newRow("empty first item")
        << o << QStringList{"", "@/A001.mov"} << a001 << ScanResult::Nothing << QStringList()
        << QString() << QString();
    QTest::newRow("missing first item")
        << o << QStringList{"@/gone.mov", "@/A001.mov"} << a001 << ScanResult::Nothing
        << QStringList() << QString() << QString();
    // B.mov and a001.mov are taken though the list holds only A001, as files given singly are not
    // checked against it. The others fail by the "._" at the start or by their extension.
    QTest::newRow("single files whatever their names")
        << o << QStringList{"@/a001.mov", "@/._A001.mov", "@/A001.mov.part",
                            "@/A003",     "@/notes.doc",  "@/B.mov"}
        << a001 << ScanResult::Files << QStringList{"@/B.mov", "@/a001.mov"} << "@" << QString();
    // Only the first item has to exist. A later one is kept, with its doubled slash, and sorts
    // first because "/" comes before "A".
    QTest::newRow("missing later item kept as given")
        << o << QStringList{"@/A001.mov", "@//gone.mov"} << a001 << ScanResult::Files
        << QStringList{"@//gone.mov", "@/A001.mov"} << "@" << QString();
    // sub/A001.mov is given singly and found again in the folder, but is listed once.
    QTest::newRow("file then folder")
        << o << QStringList{"@/sub/A001.mov", "@"} << a001 << ScanResult::Files
        << QStringList{"@/A001.MOV", "@/A001.mov", "@/sub/A001.mov"} << "@/sub" << QString();
    QTest::newRow("folder with its subfolder")
        << o << QStringList{"@/sub", "@"} << QStringList{"A001", "A006"} << ScanResult::Files
        << QStringList{"@/A001.MOV", "@/A001.mov", "@/sub/A001.mov", "@/sub/A005.mov/A006.wav"}
        << "@/sub" << QString();
    // The first summary in the order of the items wins, and the media given before it are dropped
    // from the result.
    QTest::newRow("first summary after media")
        << o << QStringList{"@/A001.mov", "@/s1.txt", "@/s2.txt"} << a001
        << ScanResult::ClipListHandled << QStringList() << QString() << "@/s1.txt";
    QTest::newRow("summary before a folder")
        << o << QStringList{"@/s2.txt", "@"} << a001 << ScanResult::ClipListHandled << QStringList()
        << QString() << "@/s2.txt";
    // The extension is matched in any case, and a later summary counts without a check that it
    // exists.
    QTest::newRow("missing summary in capitals")
        << o << QStringList{"@/A001.mov", "@/X.TXT"} << a001 << ScanResult::ClipListHandled
        << QStringList() << QString() << "@/X.TXT";
    QTest::newRow("._ summary passed over")
        << o << QStringList{"@/A001.mov", "@/._s.txt"} << a001 << ScanResult::Files
        << QStringList{"@/A001.mov"} << "@" << QString();
    QTest::newRow("EDL after media")
        << o << QStringList{"@/A001.mov", "@/A002.edl", "@/s1.txt"} << a001
        << ScanResult::ClipListHandled << QStringList() << QString() << "@/A002.edl";
    QTest::newRow("missing ALE in capitals after a folder")
        << o << QStringList{"@", "@/LOG.ALE"} << a001 << ScanResult::ClipListHandled
        << QStringList() << QString() << "@/LOG.ALE";
    QTest::newRow("._ EDL passed over")
        << o << QStringList{"@/A001.mov", "@/._cut.edl"} << a001 << ScanResult::Files
        << QStringList{"@/A001.mov"} << "@" << QString();
    // folder.txt is a real folder in the tree, but the extension is what decides, so it is handled
    // as a clip list and not searched.
    QTest::newRow("folder named like a summary")
        << o << QStringList{"@/folder.txt"} << a001 << ScanResult::ClipListHandled << QStringList()
        << QString() << "@/folder.txt";
    // The backslash splits here, so ._A001.mov is seen as the name and passed over. Paths found
    // below "@" come back with backslashes, hence "%" in the expected list.
    QTest::newRow("win separators")
        << w << QStringList{"@", "C:\\drop\\._A001.mov", "C:\\drop\\x.MOV"} << a001
        << ScanResult::Files
        << QStringList{"C:\\drop\\x.MOV", "%\\A001.MOV", "%\\A001.mov", "%\\sub\\A001.mov"} << "@"
        << QString();
    // The same item is one long file name here. It begins with "C:" and not with "._", so it is
    // kept.
    QTest::newRow("posix: backslash is a letter")
        << o << QStringList{"@", "C:\\drop\\._A001.mov"} << a001 << ScanResult::Files
        << QStringList{"@/A001.MOV", "@/A001.mov", "@/sub/A001.mov", "C:\\drop\\._A001.mov"} << "@"
        << QString();
    QTest::newRow("win ._ summary passed over")
        << w << QStringList{"@/A001.mov", "C:\\drop\\._sum.txt"} << a001 << ScanResult::Files
        << QStringList{"@/A001.mov"} << "@" << QString();
}

void TestMediaScan::items() {
    QFETCH(Platform, platform);
    QFETCH(QStringList, items);
    QFETCH(QStringList, names);
    QFETCH(ScanResult::Kind, kind);
    QFETCH(QStringList, paths);
    QFETCH(QString, reference);
    QFETCH(QString, summary);
    const QString windowsRoot = qm::path::normalPath(root, Platform::Windows);
    const ScanResult result = qm::scanItems(expand(items, root, windowsRoot), names, true, exts,
                                            platform, qm::defaultFolderWalk());
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.paths, expand(paths, root, windowsRoot));
    // The reference folder is checked for Files only; the rows of the other kinds leave that
    // column empty.
    if (kind == ScanResult::Files)
        QCOMPARE(result.referenceFolder, reference.replace(QLatin1Char('@'), root));
    QCOMPARE(result.clipListPath, summary.replace(QLatin1Char('@'), root));
}

// Root reads every folder, so as root the test runs itself again as an unprivileged user.
void TestMediaScan::unreadableFolders() {
#ifdef Q_OS_UNIX
    QM_RUN_IN_CHILD(ChildRun::Unprivileged);
    // Each open folder holds a locked one, so that whatever the listing order, a locked folder
    // is met while other folders still wait to be searched.
    QTemporaryDir dir;
    const QString top = dir.path();
    makeTree(top, {QStringLiteral("A001.mov"), QStringLiteral("locked/A002.mov"),
                   QStringLiteral("locked/inner/A003.mov"), QStringLiteral("open1/A004.mov"),
                   QStringLiteral("open1/locked/A005.mov"), QStringLiteral("open2/A006.mov"),
                   QStringLiteral("open2/locked/A007.mov")});
    const QStringList locked = {top + "/locked", top + "/open1/locked", top + "/open2/locked"};
    for (const QString& folder : locked)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0) == 0);
    // Locked folders could not be emptied when dir is removed. The guard is declared after dir and
    // so runs before it is destroyed, also when a failed check returns early.
    auto unlock = qScopeGuard([&] {
        for (const QString& folder : locked)
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
    QVERIFY(QDir(locked[0]).entryList(QDir::NoDotAndDotDot).isEmpty());

    // All seven stems are listed, so a file absent from the result is absent because of its locked
    // folder and not because of its name.
    const QStringList names = {"A001", "A002", "A003", "A004", "A005", "A006", "A007"};
    for (qm::FolderWalk walk : {qm::FolderWalk::Posix, qm::FolderWalk::Portable}) {
        ScanResult result = qm::scanItems({top}, names, true, exts, Platform::Other, walk);
        QCOMPARE(result.kind, ScanResult::Files);
        QCOMPARE(result.paths, QStringList({top + "/A001.mov", top + "/open1/A004.mov",
                                            top + "/open2/A006.mov"}));

        // The item itself locked, then an open one: the drop goes on with the second.
        result =
            qm::scanItems({locked[0], top + "/open2"}, names, true, exts, Platform::Other, walk);
        QCOMPARE(result.kind, ScanResult::Files);
        // A locked first item still exists, so unlike a missing one it sets the reference folder
        // and does not end the scan.
        QCOMPARE(result.referenceFolder, locked[0]);
        QCOMPARE(result.paths, QStringList({top + "/open2/A006.mov"}));
    }
#else
    QSKIP("folder permissions are tested on POSIX systems");
#endif
}

void TestMediaScan::recordSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("gb");
    const qint64 mib = 1024 * 1024;
    QTest::newRow("empty") << qint64(0) << 0.0;
    QTest::newRow("just under half a thousandth") << qint64(536870) << 0.0;
    QTest::newRow("just over half a thousandth") << qint64(536871) << 0.001;
    QTest::newRow("64 MiB, half to even down") << 64 * mib << 0.062;
    QTest::newRow("192 MiB, half to even up") << 192 * mib << 0.188;
    QTest::newRow("1.5 GiB") << 1536 * mib << 1.5;
}

void TestMediaScan::recordSizes() {
    QFETCH(qint64, bytes);
    QFETCH(double, gb);
    const QString path = sparseFile(tmp.path() + QStringLiteral("/sizes/A001.mov"), bytes);
    const std::optional<ClipInfo> clip = qm::clipInfoFor(path, Platform::Other);
    // This check returns from the test if there is no record, which has to happen before the empty
    // optional is read below.
    QVERIFY(clip);
    QCOMPARE(clip->fileSize, gb);
}

void TestMediaScan::recordFromLinksAndFolders() {
    const QString dir = tmp.path() + QStringLiteral("/records");
    // Both links name their targets relative to this folder. gone.bin is not created, so A002.mov
    // stays dangling.
    makeTree(dir, {QStringLiteral("big.bin"), QStringLiteral("A005.mov/"),
                   QStringLiteral(".A001.mov -> big.bin"), QStringLiteral("A002.mov -> gone.bin")});
    QFile big(dir + QStringLiteral("/big.bin"));
    // makeTree leaves big.bin empty. At 64 MiB its size is 0.0625, which rounds to 0.062 and
    // cannot be mistaken for the few bytes of the link itself.
    QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(64 * 1024 * 1024));
    big.close();

    const std::optional<ClipInfo> link = qm::clipInfoFor(dir + "/.A001.mov", Platform::Other);
    QVERIFY(link);
    // The path, folder and names are those of the link; only the size comes from its target.
    QCOMPARE(link->fullpath, dir + "/.A001.mov");
    QCOMPARE(link->folder, dir);
    QCOMPARE(link->fn, QStringLiteral(".A001.mov"));
    QCOMPARE(link->basename, QStringLiteral(".A001"));
    QCOMPARE(link->fileSize, 0.062); // the size of the file linked to

    // A folder named like a clip gets the size the file system gives for the folder itself.
    const std::optional<ClipInfo> folder = qm::clipInfoFor(dir + "/A005.mov", Platform::Other);
    QVERIFY(folder);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dir + "/A005.mov").constData(), &st), 0);
    // The size of a folder differs between file systems, so the expected value is computed from
    // stat and not written as a number.
    QCOMPARE(folder->fileSize, qm::gigabytes(st.st_size));

    QVERIFY(!qm::clipInfoFor(dir + "/A002.mov", Platform::Other)); // dangling link
    QVERIFY(!qm::clipInfoFor(dir + "/A003.mov", Platform::Other)); // no such file
}

void TestMediaScan::buildRecordsDoublesAndFailures() {
    ClipInfo loaded;
    loaded.fn = QStringLiteral("A001.mov");
    loaded.fullpath = QStringLiteral("/elsewhere/A001.mov");
    // The order matters: two doubles, a new file, a missing one, then another new file. What
    // happens to the last shows whether the run went on after the failure.
    const QStringList paths = {root + "/A001.mov", root + "/sub/A001.mov", root + "/B001.mp4",
                               root + "/gone.mov", root + "/A002.txt"};
    auto fns = [](const QList<ClipInfo>& clips) {
        QStringList out;
        for (const ClipInfo& c : clips)
            out << c.fn;
        return out;
    };

    // Only the file name of the loaded record is passed on, so A001.mov is a double in whatever
    // folder it lies. It is reported once for each path, hence twice.
    qm::NewRecords skip = qm::buildRecords(paths, {loaded.fn}, false, Platform::Other);
    QCOMPARE(fns(skip.added), QStringList({"B001.mp4", "A002.txt"}));
    QCOMPARE(skip.doubles, QStringList({"A001.mov", "A001.mov"}));
    QCOMPARE(skip.unreadable, QStringList({root + "/gone.mov"}));
    QVERIFY(!skip.stopped);

    // With true the run ends at the first path that cannot be read. B001.mp4 before it is kept,
    // A002.txt after it is not reached, and the failed path is still reported. The doubles at the
    // start do not stop it.
    qm::NewRecords stop = qm::buildRecords(paths, {loaded.fn}, true, Platform::Other);
    QCOMPARE(fns(stop.added), QStringList({"B001.mp4"}));
    QCOMPARE(stop.unreadable, QStringList({root + "/gone.mov"}));
    QVERIFY(stop.stopped);

    // Doubles are only those of records loaded before: two of one name in a scan both stay.
    qm::NewRecords fresh =
        qm::buildRecords({root + "/A001.mov", root + "/sub/A001.mov"}, {}, true, Platform::Other);
    // The size is checked first, as the next line reads the second record. Records come in the
    // order of the paths.
    QCOMPARE(fresh.added.size(), 2);
    QCOMPARE(fresh.added[1].fullpath, root + "/sub/A001.mov");
    QVERIFY(fresh.doubles.isEmpty());
}

// Supplies a main function with a core application only, so the tests need no display. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestMediaScan)
#include "tst_mediascan.moc"
