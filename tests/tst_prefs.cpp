/*
 * Checks how preferences are loaded, reset, bounded, serialized and saved, using real files in a
 * temporary folder. A typical test writes a file with chosen bytes, loads it through the load
 * helper and compares the trace lines, the values in memory and the bytes left on disk. An empty
 * trace stands for a file accepted as it is, while "refresh" and "SAVING" show that defaults were
 * put in and written back. The measuring, serializing and folder tests call static functions and
 * need no file.
 */
#include "prefs/prefs.h"
#include "testsupport.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The exact bytes written when there is nothing usable to keep. Key order, the indent of four
// spaces and the missing line break at the end all count, since the tests compare whole files with
// it.
const QByteArray freshFile = "{\n"
                             "    \"version\": \"1.0.0\",\n"
                             "    \"lastcsvloc\": \"\",\n"
                             "    \"matchOnName\": true,\n"
                             "    \"allow_multiple_targets\": false,\n"
                             "    \"lastoutputloc\": \"\",\n"
                             "    \"lastinputltcloc\": \"\",\n"
                             "    \"lastinputotherloc\": \"\",\n"
                             "    \"sourceSubSource\": true,\n"
                             "    \"sourceSubOther\": true,\n"
                             "    \"retainSub\": false\n"
                             "}";

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Set anew by init, so file() and load() point into the folder of the running case.
    QString dir;

    QString file() const { return dir + QStringLiteral("/preferences.json"); }
    // Loads from the case's folder; returns the trace lines printed.
    QStringList load(Prefs& prefs) const {
        // The folder must be set before loadprefs, which reads and may write there. The capture
        // starts after that and ends on return, so it holds the output of this one load.
        prefs.setDataDir(dir);
        CaptureStdout out;
        prefs.loadprefs();
        return out.lines();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no case sees
    // a file left by another. It makes up a name and no folder: a test that needs the folder
    // before loading has to create it, and the first-start test relies on its absence.
    void init() {
        static int n = 0;
        dir = tmp.path() + QStringLiteral("/case%1/nested/Quillmere").arg(++n);
    }

    void firstStartCreatesFolderAndDefaults() {
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList({"refresh", "SAVING"}));
        QCOMPARE(readFile(file()), freshFile);
        QCOMPARE(prefs.prefpath(), QDir::toNativeSeparators(dir));

        // prefpath reaches the file at the next save, appended after the ten keys.
        prefs.saveprefs();
        QVERIFY(readFile(file()).endsWith("    \"retainSub\": false,\n    \"prefpath\": \"" +
                                          dir.toUtf8() + "\"\n}"));
    }

    void currentFileLoadsWithoutWriting() {
        // The changed value differs from the default, so a load that quietly reset the settings
        // would fail the last check.
        QByteArray bytes = freshFile;
        bytes.replace("\"lastcsvloc\": \"\"", "\"lastcsvloc\": \"/media/show\"");
        writeFile(file(), bytes);
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList());
        QCOMPARE(readFile(file()), bytes);
        QCOMPARE(prefs.lastcsvloc(), QStringLiteral("/media/show"));
    }

    // Keys already in the file keep their place and missing ones follow in the order of the
    // defaults. Known keys lose their value, so "/out" becomes empty, while "mine" and "prefpath"
    // are not among the ten defaults and survive. The version here is a number, not text, and
    // still counts as another version.
    void otherVersionResetsKnownKeysAndKeepsOthers() {
        writeFile(file(), "{\n    \"version\": 0.9,\n    \"mine\": [1, {\"a\": []}],\n"
                          "    \"lastoutputloc\": \"/out\",\n    \"prefpath\": \"/old\"\n}");
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList({"refresh", "SAVING"}));
        QCOMPARE(prefs.lastoutputloc(), QString());
        QCOMPARE(prefs.version(), QStringLiteral("1.0.0"));
        const QByteArray expected = "{\n"
                                    "    \"version\": \"1.0.0\",\n"
                                    "    \"mine\": [\n"
                                    "        1,\n"
                                    "        {\n"
                                    "            \"a\": []\n"
                                    "        }\n"
                                    "    ],\n"
                                    "    \"lastoutputloc\": \"\",\n"
                                    "    \"prefpath\": \"/old\",\n"
                                    "    \"lastcsvloc\": \"\",\n"
                                    "    \"matchOnName\": true,\n"
                                    "    \"allow_multiple_targets\": false,\n"
                                    "    \"lastinputltcloc\": \"\",\n"
                                    "    \"lastinputotherloc\": \"\",\n"
                                    "    \"sourceSubSource\": true,\n"
                                    "    \"sourceSubOther\": true,\n"
                                    "    \"retainSub\": false\n"
                                    "}";
        QCOMPARE(readFile(file()), expected);
    }

    void unusableFileIsReplacedByDefaults_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("{\"version\": ");
        QTest::newRow("array") << QByteArray("[\"1.0.0\"]");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("text") << QByteArray("\"1.0.0\"");
        QTest::newRow("object without version") << QByteArray("{\"lastcsvloc\": \"/x\"}");
    }
    void unusableFileIsReplacedByDefaults() {
        QFETCH(QByteArray, bytes);
        writeFile(file(), bytes);
        Prefs prefs;
        // Asks for exactly one save and leaves the other trace lines open.
        QCOMPARE(load(prefs).count(QStringLiteral("SAVING")), 1);
        QCOMPARE(prefs.lastcsvloc(), QString());
        QVERIFY(readFile(file()).startsWith("{\n    "));
        QVERIFY(readFile(file()).contains("\"retainSub\": false\n}"));
    }

    // Each expected count is one plus the opening brackets, opening braces and commas outside
    // strings. The nested row has four openings and three commas, which makes 8. An empty
    // container therefore counts one too many, and broken input still gets a figure. Closing
    // brackets without a partner must not push the depth below zero, or "]]]}[[" would not reach
    // 2.
    void measure_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("depth");
        QTest::addColumn<qint64>("values");
        QTest::newRow("nothing") << QByteArray() << 0 << qint64(1);
        QTest::newRow("a number") << QByteArray("42") << 0 << qint64(1);
        QTest::newRow("nested") << QByteArray("{\"a\": [1, 2, {\"b\": null}], \"c\": {}}") << 3
                                << qint64(8);
        QTest::newRow("brackets and commas in strings")
            << QByteArray("{\"a[{,\": \"]},[{\\\"\"}") << 1 << qint64(2);
        QTest::newRow("escaped backslash ends the string")
            << QByteArray("[\"\\\\\", [[1]]]") << 3 << qint64(5);
        QTest::newRow("closing brackets without opening ones")
            << QByteArray("]]]}[[") << 2 << qint64(3);
        QTest::newRow("unterminated string") << QByteArray("[\"[[[") << 1 << qint64(2);
    }
    void measure() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, depth);
        QFETCH(qint64, values);
        const Prefs::Extent extent = Prefs::measure(bytes);
        QCOMPARE(extent.depth, depth);
        QCOMPARE(extent.values, values);
    }

    // Beyond these bounds a file would crash the start, or be written back thousands of times
    // larger; it is unparsable, and the defaults are written over it.
    void boundedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        const QByteArray head = "{\"version\": \"1.0.0\", \"x\": ";
        auto nested = [&](int levels) {
            // The object around counts as a level.
            return head + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
        };
        auto sized = [&](qint64 size) {
            const QByteArray text = head + "\"\"}";
            // Inserts the padding between the two quotes, so the file is exactly size bytes long
            // while its depth and number of values stay small. That leaves the size as the one
            // bound under test.
            return QByteArray(text).insert(text.size() - 2, QByteArray(size - text.size(), 'p'));
        };
        auto values = [&](int count) {
            // The object and its two members are three values; each element is one more.
            QByteArray list = "[0";
            // For 10000 the loop adds 9996 elements to the first one; with the three values around
            // them that is 9997 + 3 = 10000.
            for (int i = 3; i < count - 1; ++i)
                list += ",0";
            return head + list + "]}";
        };
        QTest::newRow("nested 64 deep") << nested(64) << true;
        QTest::newRow("nested 65 deep") << nested(65) << false;
        QTest::newRow("nested 100,000 deep") << nested(100000) << false;
        QTest::newRow("16 MiB") << sized(Prefs::maxFileSize) << true;
        QTest::newRow("one byte more than 16 MiB") << sized(Prefs::maxFileSize + 1) << false;
        QTest::newRow("10,000 values") << values(10000) << true;
        QTest::newRow("10,001 values") << values(10001) << false;
        // About 12 MB at depth 1, so the file passes the bounds on size and depth and is refused
        // for its 1,000,002 values alone.
        QByteArray keys = "{\"version\": \"1.0.0\"";
        for (int i = 0; i < 1000000; ++i)
            keys += ",\"k" + QByteArray::number(i) + "\":0";
        QTest::newRow("a million keys") << keys + "}" << false;
    }
    void boundedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        writeFile(file(), bytes);
        Prefs prefs;
        const QStringList trace = load(prefs);
        if (loads) {
            QCOMPARE(trace, QStringList());
            // No default is named "x", so finding it proves that the file's own content was taken.
            // The known keys missing from these files do not cause a save.
            QVERIFY(prefs.json().contains("x"));
            QVERIFY(readFile(file()) == bytes);
        } else {
            QCOMPARE(trace, QStringList({"refresh", "SAVING"}));
            QCOMPARE(readFile(file()), freshFile);
        }
    }

    // A pipe would block the start; like any unreadable file it is replaced by the defaults.
    void namedPipeIsReplaced() {
#ifdef Q_OS_UNIX
        // mkfifo does not create parent folders, and init has only made up the name.
        QDir().mkpath(dir);
        QVERIFY(::mkfifo(QFile::encodeName(file()).constData(), 0644) == 0);
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList({"refresh", "SAVING"}));
        QCOMPARE(readFile(file()), freshFile);
#else
        QSKIP("named pipes are made on POSIX systems");
#endif
    }

    // A value of the wrong type is replaced by its default on reading, without a save: the text
    // "yes" does not count as true. sourceSubOther is false here against a default of true, which
    // shows that valid neighbours are still used.
    void wrongTypeOrMissingKeyReadsAsDefault() {
        writeFile(file(), "{\"version\": \"1.0.0\", \"retainSub\": \"yes\", \"sourceSubOther\": "
                          "false, \"lastcsvloc\": 3}");
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList());
        QCOMPARE(prefs.retainSub(), false);
        QCOMPARE(prefs.sourceSubOther(), false);
        QCOMPARE(prefs.lastcsvloc(), QString());
        QCOMPARE(prefs.lastoutputloc(), QString());
        QVERIFY(prefs.json().contains("lastoutputloc")); // written at the next save
    }

    void retainSubTrueIsKept() {
        QByteArray bytes = freshFile;
        bytes.replace("\"retainSub\": false", "\"retainSub\": true");
        writeFile(file(), bytes);
        Prefs prefs;
        load(prefs);
        QVERIFY(prefs.retainSub());
    }

    void utf8WithByteOrderMarkIsRead() {
        QByteArray bytes = freshFile;
        // The letter d is written as \x64 because a hex escape takes in every hex digit that
        // follows; "\xa9d" would be read as one number too large for a char.
        bytes.replace("\"lastcsvloc\": \"\"", "\"lastcsvloc\": \"/m\xc3\xa9\x64ia\"");
        writeFile(file(), "\xef\xbb\xbf" + bytes);
        Prefs prefs;
        QCOMPARE(load(prefs), QStringList());
        QCOMPARE(prefs.lastcsvloc(), QString::fromUtf8("/m\xc3\xa9\x64ia"));
    }

    void serializeEscapesToAscii() {
        Prefs::Json obj = Prefs::Json::object();
        obj["text"] = std::string("caf\xc3\xa9 \xf0\x9f\x8e\xac del\x7f ctl\x01 \b\f\n\r\t \"q\" "
                                  "back\\slash a/b");
        obj["nested"] = Prefs::Json::object({{"empty", Prefs::Json::array()},
                                             {"none", Prefs::Json::object()},
                                             {"list", {true, 2}}});
        const QByteArray expected =
            "{\n"
            "    \"text\": \"caf\\u00e9 \\ud83c\\udfac del\\u007f ctl\\u0001 \\b\\f\\n\\r\\t "
            "\\\"q\\\" back\\\\slash a/b\",\n"
            "    \"nested\": {\n"
            "        \"empty\": [],\n"
            "        \"none\": {},\n"
            "        \"list\": [\n"
            "            true,\n"
            "            2\n"
            "        ]\n"
            "    }\n"
            "}";
        QCOMPARE(Prefs::serialize(obj, qm::Platform::Other), expected);
        QByteArray windows = expected;
        // Changes the line ends of the layout only. The line break inside the text is already a
        // backslash and an n, so it stays the same on Windows.
        windows.replace("\n", "\r\n");
        QCOMPARE(Prefs::serialize(obj, qm::Platform::Windows), windows);
    }

    void nonAsciiFolderRoundTrips() {
        Prefs prefs;
        load(prefs);
        const QString folder = QString::fromUtf8("/m\xc3\xa9\x64ia/\xf0\x9f\x8e\xac/C:\\x");
        // setText changes the value in memory; the file gets it from saveprefs. A second object
        // then reads it back, so escaping and parsing must undo each other, the doubled backslash
        // included.
        prefs.setText("lastinputotherloc", folder);
        prefs.saveprefs();
        QVERIFY(readFile(file()).contains("\"/m\\u00e9dia/\\ud83c\\udfac/C:\\\\x\""));
        Prefs again;
        load(again);
        QCOMPARE(again.lastinputotherloc(), folder);
    }

    void saveFailureDoesNotStopTheProgram() {
        // A folder of the file's own name can be neither read nor written as a file, so loading
        // and saving both meet an error, and the new setting must still be there afterwards.
        QDir().mkpath(file()); // a folder where the file should be
        Prefs prefs;
        load(prefs);
        prefs.setText("lastcsvloc", QStringLiteral("/kept"));
        prefs.saveprefs();
        QCOMPARE(prefs.lastcsvloc(), QStringLiteral("/kept"));
    }

    // The old file stays whole and the reason is told; the session goes on with its settings.
    void fullDiskKeepsTheOldFile() {
        QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
        QDir().mkpath(dir);
        // The order matters: mounting after the file is written would hide it, and filling the
        // file system first would leave no room for it.
        QVERIFY(mountTmpfs(dir, 64));
        QByteArray bytes = freshFile;
        bytes.replace("\"lastcsvloc\": \"\"", "\"lastcsvloc\": \"/media/show\"");
        writeFile(file(), bytes);
        QVERIFY(fillFileSystem(dir));
        Prefs prefs;
        load(prefs);
        prefs.setText("lastcsvloc", QStringLiteral("/media/next"));
        // Starts after the load, so the comparison sees the message of this one save and nothing
        // printed earlier.
        CaptureStdout err(std::cerr);
        prefs.saveprefs();
        QCOMPARE(err.lines(), QStringList(QStringLiteral("Quillmere: cannot save the preferences "
                                                         "to %1: No space left on device")
                                              .arg(file())));
        QCOMPARE(readFile(file()), bytes);
        QCOMPARE(prefs.lastcsvloc(), QStringLiteral("/media/next"));
    }

    // The platform is an argument, so the rules of all three systems are checked on whichever one
    // runs the test. Windows has one more folder level above the program's own.
    void userDataDirPerSystem() {
        QCOMPARE(
            Prefs::userDataDir(QStringLiteral("C:/Users/ed/AppData/Local"), qm::Platform::Windows),
            QStringLiteral("C:/Users/ed/AppData/Local/Pemrow/Quillmere"));
        QCOMPARE(Prefs::userDataDir(QStringLiteral("/Users/ed/Library/Application Support"),
                                    qm::Platform::MacOS),
                 QStringLiteral("/Users/ed/Library/Application Support/Quillmere"));
        QCOMPARE(Prefs::userDataDir(QStringLiteral("/home/ed/.local/share"), qm::Platform::Other),
                 QStringLiteral("/home/ed/.local/share/Quillmere"));
    }
};

// Creates a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
