/*
 * Puts file paths and help actions through the window and checks what reaches the system's opener
 * and what the user is told. The path rules run as a table of text rows per platform; the window
 * tests build a WindowFixture and a FakeOpener, trigger an action or call a method, then compare
 * the recorded opener arguments and the collected message boxes. The opener may record its
 * arguments after the call has returned, so a test either retries the comparison or waits first.
 * The resource folder in testContext outlives a single test, so a test that changes it must set it
 * back.
 */
#include "common/pathrules.h"
#include "fakeopener.h"
#include "testsupport.h"
#include "window/fileopen.h"
#include "window/ui_mainwindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using qm::Platform;
// QFETCH and addColumn carry values in a QVariant, which can hold this enum only once it is
// declared as a metatype.
Q_DECLARE_METATYPE(qm::Platform)

class TestHelpMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizePath_data();
    void normalizePath();
    void openFileHandsTheNormalisedPathToTheOpener();
    void openFileReportsAnOpenerThatCannotStart();
    void macOpenerIsWaitedForAndItsExitCodeIgnored();
    void macOpenerThatCannotStartFails();
    void aboutShowsVersionAndNotice();
    void manualOpensFromTheResources();
    void missingManualSaysWhereItWasLookedFor();
    void manualDescribesEveryPreference();
};

void TestHelpMenu::normalizePath_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const auto other = Platform::Other;
    QTest::newRow("unix plain") << other << "/media/A001.mov"
                                << "/media/A001.mov";
    QTest::newRow("unix repeated and trailing") << other << "//media///day1//"
                                                << "/media/day1";
    // Steps cancel from left to right: day1 is dropped by the step after it, which leaves
    // /media/day2/A.mov.
    QTest::newRow("unix dot steps") << other << "/media/./day1/../day2/./A.mov"
                                    << "/media/day2/A.mov";
    QTest::newRow("unix parent above root") << other << "/../../x"
                                            << "/x";
    // The first parent step cancels a, the second has nothing left to cancel and is kept, so the
    // result climbs out once: ../b.
    QTest::newRow("unix relative climbs") << other << "a/../../b/"
                                          << "../b";
    // Outside Windows a backslash belongs to the name, so the parent step removes a\b as one
    // folder. Splitting there would give /a/c.
    QTest::newRow("unix backslash is a name") << other << "/a\\b/../c"
                                              << "/c";
    QTest::newRow("unix root") << other << "///"
                               << "/";
    QTest::newRow("unix empty") << other << ""
                                << ".";
    // A path whose steps all cancel must not become empty, so it ends as the current folder, like
    // the empty path above.
    QTest::newRow("unix all cancelled") << other << "a/.."
                                        << ".";
    QTest::newRow("mac same rules") << Platform::MacOS << "/Volumes//A/./b/"
                                    << "/Volumes/A/b";

    const auto win = Platform::Windows;
    QTest::newRow("win forward slashes") << win << "C:/Users/ed/missing.txt"
                                         << "C:\\Users\\ed\\missing.txt";
    QTest::newRow("win mixed repeated trailing") << win << "C:\\a//b\\\\c/"
                                                 << "C:\\a\\b\\c";
    QTest::newRow("win dot steps") << win << "C:\\a\\.\\b\\..\\c"
                                   << "C:\\a\\c";
    QTest::newRow("win parent stops at drive root") << win << "C:\\..\\..\\x"
                                                    << "C:\\x";
    // Without a separator after the colon the path is relative to the drive's current folder, so
    // an extra parent step is kept instead of stopping at the root.
    QTest::newRow("win drive relative climbs") << win << "C:a\\..\\..\\b"
                                               << "C:..\\b";
    QTest::newRow("win drive root") << win << "C:/"
                                    << "C:\\";
    QTest::newRow("win network path") << win << "\\\\server\\share\\day1\\A.mov"
                                      << "\\\\server\\share\\day1\\A.mov";
    QTest::newRow("win network path with slashes") << win << "//server/share//day1/./A.mov/"
                                                   << "\\\\server\\share\\day1\\A.mov";
    // Server and share together form the root, so parent steps cannot remove either of them.
    QTest::newRow("win parent stops at share") << win << "\\\\server\\share\\..\\..\\x"
                                               << "\\\\server\\share\\x";
    QTest::newRow("win share root keeps its separator") << win << "//server/share//"
                                                        << "\\\\server\\share\\";
    // Exactly two leading separators mark a network path; three collapse to one and give a path
    // from the root.
    QTest::newRow("win three leading separators") << win << "///a//b"
                                                  << "\\a\\b";
    QTest::newRow("win relative") << win << "a/./b/../../c"
                                  << "c";
}

void TestHelpMenu::normalizePath() {
    QFETCH(Platform, platform);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(qm::path::normalizePath(path, platform), expected);
}

void TestHelpMenu::openFileHandsTheNormalisedPathToTheOpener() {
    WindowFixture f;
    FakeOpener opener;
    // The space and the apostrophe show that the path arrives as one argument, with no quoting
    // added or lost.
    const QString file = writeFile(f.work() + "/day one/it's here.txt", "x");
    // Nothing here creates sub, so the parent step has to be resolved in the text of the path, not
    // by walking the disk.
    f.window().open_file(f.work() + "//day one/./sub/../it's here.txt/");
    QTRY_COMPARE(opener.arguments(), QStringList{file});
    QVERIFY(f.dialogs().boxes.isEmpty());
}

void TestHelpMenu::openFileReportsAnOpenerThatCannotStart() {
    WindowFixture f;
    FakeOpener none{QString()};
    // The message must quote the path as the caller gave it, so this one keeps its double slash
    // and dot step.
    const QString asPassed = f.work() + "//a/./missing.txt";
    f.window().open_file(asPassed);
    QCOMPARE(f.dialogs().boxes.size(), 1);
    QCOMPARE(f.dialogs().boxes[0].title, QStringLiteral("Warning"));
    QCOMPARE(f.dialogs().boxes[0].text, "could not open " + asPassed);
}

void TestHelpMenu::macOpenerIsWaitedForAndItsExitCodeIgnored() {
    // The fake command takes 0.3 seconds and exits with 1. The call must still succeed and last at
    // least 250 ms, a limit that leaves some room for timer tolerance.
    FakeOpener opener(QStringLiteral("open"), 1, QStringLiteral("0.3"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(qm::openWithSystem("/nowhere/A.pdf", Platform::MacOS));
    // Returning only after the command has finished means its record is already there.
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(opener.arguments(), QStringList{"/nowhere/A.pdf"});
}

void TestHelpMenu::macOpenerThatCannotStartFails() {
    FakeOpener none{QString()};
    QVERIFY(!qm::openWithSystem("/nowhere/A.pdf", Platform::MacOS));
}

void TestHelpMenu::aboutShowsVersionAndNotice() {
    WindowFixture f;
    f.window().ui->actionAbout->trigger();
    QCOMPARE(f.dialogs().boxes.size(), 1);
    const auto box = f.dialogs().boxes[0];
    QCOMPARE(box.title, QStringLiteral("About"));
    QVERIFY2(box.text.startsWith("this is version 1.0.0\r\n"), qPrintable(box.text));
    // What follows the version line is the notice; it must hold text and stay on a single line.
    const QString notice = box.text.mid(QStringLiteral("this is version 1.0.0\r\n").size());
    QVERIFY(!notice.trimmed().isEmpty());
    QVERIFY(!notice.contains('\n') && !notice.contains('\r'));
}

void TestHelpMenu::manualOpensFromTheResources() {
    WindowFixture f;
    FakeOpener opener;
    f.window().ui->actionOpen_the_manual->trigger();
    const QString manual = QStringLiteral(QM_TEST_RESOURCE_DIR "/manual.pdf");
    QTRY_COMPARE(opener.arguments(), QStringList{manual});
    QVERIFY(f.dialogs().boxes.isEmpty());

    QFile pdf(manual);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // The text "/Type /Page" is also found inside "/Type /Pages", so the page tree nodes are
    // subtracted: three pages under one node count 4 - 1 = 3.
    QVERIFY2(bytes.count("/Type /Page") - bytes.count("/Type /Pages") >= 3,
             "the manual has a few pages");
}

void TestHelpMenu::missingManualSaysWhereItWasLookedFor() {
    WindowFixture f;
    FakeOpener opener;
    QTemporaryDir empty;
    testContext().setResourceDir(empty.path());
    f.window().open_the_manual();
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // later tests would look in the deleted folder.
    testContext().setResourceDir(QStringLiteral(QM_TEST_RESOURCE_DIR));

    QCOMPARE(f.dialogs().boxes.size(), 1);
    QCOMPARE(f.dialogs().boxes[0].text, "could not open " + empty.path() + "/manual.pdf");
    // Gives an opener that was started by mistake time to record its argument; checked at once,
    // the list could be empty merely because it was early.
    QTest::qWait(100);
    QVERIFY(opener.arguments().isEmpty());
}

void TestHelpMenu::manualDescribesEveryPreference() {
    QFile source(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../docs/manual.md");
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(source.readAll());
    // Every key a fresh start writes, and the one a summary adds.
    WindowFixture f;
    QStringList keys{QStringLiteral("jobtype")};
    for (const auto& member : f.window().prefs.json().items())
        keys << QString::fromStdString(member.key());
    // The backquotes make the whole key count, so a key that is merely part of a longer one is not
    // taken as described.
    for (const QString& key : keys)
        QVERIFY2(manual.contains('`' + key + '`'), qPrintable(key));
}

QTEST_MAIN(TestHelpMenu)
#include "tst_helpmenu.moc"
