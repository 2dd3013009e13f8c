/*
 * Checks that the entries without a source file are saved as a text list, which is then opened. A
 * test fills the window's model, usually queues a path as the save dialog's answer, and starts the
 * save through the button or by calling saveMissing. Queueing comes first because the dialog is
 * answered from inside that call. What follows is judged from outside: the bytes on disk, the
 * remembered folder, the message boxes and the path that reached the fake opener. Where writing
 * fails, one box and no opening are expected.
 */
#include "fakeopener.h"
#include "testsupport.h"
#include "window/ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Leaving out the path makes an entry that the save treats as missing; giving one keeps it out of
// the list. The path is only text here, so no such file has to exist.
CsvInfo entry(const QString& name, const QString& sourcepath = QString()) {
    CsvInfo e(name);
    e.sourcepath = sourcepath;
    return e;
}

// Answers the save dialog like ScriptedDialogs, but first lets the matcher "finish" a copy job
// behind the open dialog.
class DialogDuringCopyEnd : public ScriptedDialogs {
public:
    // Borrowed, not owned. It must be set before the dialog is asked, since saveFileName uses it
    // without a null check.
    Mywindow* window = nullptr;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        QList<ClipInfo> media;
        // Makes one clip for each open entry, with the same basename, so that the matcher can pair
        // them all. The model is changed only after this loop has ended.
        for (const CsvInfo& e : window->model.todolist()) {
            ClipInfo clip;
            clip.basename = e.basename;
            clip.fn = e.basename + QStringLiteral(".mov");
            clip.fullpath = QStringLiteral("/media/") + clip.fn;
            media << clip;
        }
        window->model.addMedia(media);
        window->findmatches();
        return ScriptedDialogs::saveFileName(parent, caption, dir, filter);
    }
};

} // namespace

using Entries = QList<CsvInfo>;
// Lets a QVariant carry the list from addColumn to QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Entries)

class TestSaveMissing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheMissingNamesAndOpensTheFile_data();
    void writesTheMissingNamesAndOpensTheFile();
    void cancelWritesNothing();
    void replacesAnExistingFile();
    void textIsTheStateAtTheClick();
    void unwritableFileIsReportedAndNotOpened_data();
    void unwritableFileIsReportedAndNotOpened();
    void fullDiskKeepsTheOldListAndIsReported();
    void fileInReadOnlyFolderIsReplaced();
};

void TestSaveMissing::writesTheMissingNamesAndOpensTheFile_data() {
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("expected");

    // Of the five entries B002 and D004 have a path, so A001, C003 and the second A001 remain,
    // each ended by a newline.
    QTest::newRow("only entries without a file, in order, doubles kept")
        << Entries{entry("A001"), entry("B002", "/m/B002.mov"), entry("C003"), entry("A001"),
                   entry("D004", "/m/D004_x.mov")}
        << QByteArray("A001\nC003\nA001\n");
    // The emoji is a valid surrogate pair and becomes four bytes, while the unpaired 0xD800 and
    // 0xDC00 become one question mark each and leave their neighbours intact.
    QTest::newRow("utf-8 without bom, lone surrogates as ?")
        << Entries{entry(QString::fromUtf8("Ré_01")), entry(QString::fromUtf8("片段😀")),
                   entry(QStringLiteral("X") + QChar(0xD800) + QStringLiteral("Y")),
                   entry(QStringLiteral("Z") + QChar(0xDC00))}
        << QByteArray("R\xc3\xa9_01\n\xe7\x89\x87\xe6\xae\xb5\xf0\x9f\x98\x80\nX?Y\nZ?\n");
    // With nothing to list, the save still goes through: this row and the next expect empty
    // content and the file to be opened.
    QTest::newRow("nothing missing") << Entries{entry("A001", "/m/A001.mov")} << QByteArray();
    QTest::newRow("no entries") << Entries{} << QByteArray();
}

void TestSaveMissing::writesTheMissingNamesAndOpensTheFile() {
    QFETCH(Entries, entries);
    QFETCH(QByteArray, expected);
    WindowFixture f;
    FakeOpener opener;
    f.window().model.appendEntries(entries);
    // The dialog should start in this folder; after the save the preference must hold the target's
    // folder instead, here the lists subfolder.
    f.window().prefs.setText("lastcsvloc", f.work());
    const QString target = f.work() + "/lists/missing.txt";
    QDir().mkpath(f.work() + "/lists");
    f.dialogs().saveAnswers << target;

    // Clicking the real button also covers its connection to the save, which the tests that call
    // saveMissing directly pass by.
    f.window().ui->save_missing->click();

    QCOMPARE(f.dialogs().calls.size(), 1);
    const auto call = f.dialogs().calls[0];
    QCOMPARE(call.kind, QStringLiteral("save"));
    QCOMPARE(call.caption, QStringLiteral("Save txt with missing files:"));
    QCOMPARE(call.dir, f.work());
    QCOMPARE(call.filter, QStringLiteral("Missing files (*.txt)"));

    QCOMPARE(readFile(target), expected);
    QCOMPARE(f.window().prefs.lastcsvloc(), f.work() + "/lists");
    // Polled, because the opener's arguments may arrive only some time after the click has
    // returned.
    QTRY_COMPARE(opener.arguments(), QStringList{target});
    QVERIFY(f.dialogs().boxes.isEmpty());
}

void TestSaveMissing::cancelWritesNothing() {
    WindowFixture f;
    FakeOpener opener;
    f.window().model.appendEntries({entry("A001")});
    f.window().prefs.setText("lastcsvloc", "/start/here");
    // No answer was queued, so the dialog ends as cancelled.
    f.window().saveMissing();
    QCOMPARE(f.dialogs().calls.size(), 1);
    QCOMPARE(f.window().prefs.lastcsvloc(), QStringLiteral("/start/here"));
    QCOMPARE(QDir(f.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // That nothing was opened cannot be polled for, so a mistaken launch gets a moment to show
    // itself first.
    QTest::qWait(100);
    QVERIFY(opener.arguments().isEmpty());
    QVERIFY(f.dialogs().boxes.isEmpty());
}

void TestSaveMissing::replacesAnExistingFile() {
    WindowFixture f;
    FakeOpener opener;
    // The old text has 23 bytes and the new one 5, so writing without truncation would leave a
    // tail and fail the comparison.
    const QString target = writeFile(f.work() + "/missing.txt", "an older, longer list\r\n");
    f.window().model.appendEntries({entry("A001")});
    f.dialogs().saveAnswers << target;
    f.window().saveMissing();
    QCOMPARE(readFile(target), QByteArray("A001\n"));
    QTRY_COMPARE(opener.arguments(), QStringList{target});
}

void TestSaveMissing::textIsTheStateAtTheClick() {
    WindowFixture f;
    FakeOpener opener;
    auto dialogs = std::make_unique<DialogDuringCopyEnd>();
    // The window and the answer are set before the move, which leaves the local pointer empty.
    dialogs->window = &f.window();
    const QString target = f.work() + "/missing.txt";
    dialogs->saveAnswers << target;
    f.window().setDialogs(std::move(dialogs));
    f.window().model.appendEntries({entry("A001"), entry("B002")});
    f.window().saveMissing();
    // Both entries were given media while the dialog was open. A list built after the dialog
    // closed would lack them, so the names must be gathered before it opens.
    QCOMPARE(readFile(target), QByteArray("A001\nB002\n"));
    QTRY_COMPARE(opener.arguments(), QStringList{target});
}

void TestSaveMissing::unwritableFileIsReportedAndNotOpened_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("folder");
    // The parent folder is never made, yet it is still expected to be remembered as the last
    // location.
    QTest::newRow("folder gone") << "gone/missing.txt"
                                 << "gone";
    // The test makes a folder of this name, so the path exists but cannot be written as a file.
    QTest::newRow("name is a folder") << "taken.txt"
                                      << "";
}

void TestSaveMissing::unwritableFileIsReportedAndNotOpened() {
    QFETCH(QString, relative);
    QFETCH(QString, folder);
    WindowFixture f;
    FakeOpener opener;
    QDir().mkpath(f.work() + "/taken.txt");
    const QString target = f.work() + '/' + relative;
    f.window().model.appendEntries({entry("A001")});
    f.dialogs().saveAnswers << target;

    f.window().saveMissing();

    QCOMPARE(f.dialogs().boxes.size(), 1);
    const QString text = f.dialogs().boxes[0].text;
    QVERIFY2(text.startsWith("could not write " + target + "\n"), qPrintable(text));
    // Something must follow the first line; its wording is left open because it depends on the
    // system.
    QVERIFY2(text.size() > QString("could not write " + target + "\n").size(), "a reason is given");
    QCOMPARE(f.window().prefs.lastcsvloc(), folder.isEmpty() ? f.work() : f.work() + '/' + folder);
    QVERIFY(!QFileInfo(target).isFile());
    QTest::qWait(100);
    QVERIFY(opener.arguments().isEmpty());
}

void TestSaveMissing::fullDiskKeepsTheOldListAndIsReported() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    WindowFixture f;
    const QString disk = f.work() + "/disk";
    QDir().mkpath(disk);
    QVERIFY(mountTmpfs(disk, 64));
    // The old list has to be written before the disk is filled, or there would be no room for it.
    const QString target = writeFile(disk + "/missing.txt", "A001\nB002\n");
    QVERIFY(fillFileSystem(disk));
    FakeOpener opener;
    f.window().model.appendEntries({entry("C003")});
    f.dialogs().saveAnswers << target;

    f.window().saveMissing();

    QCOMPARE(f.dialogs().boxes.size(), 1);
    QCOMPARE(f.dialogs().boxes[0].text,
             "could not write " + target + "\n" + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    // Truncating the old file before finding out that the new text does not fit would lose these
    // lines.
    QCOMPARE(readFile(target), QByteArray("A001\nB002\n"));
    QTest::qWait(100);
    QVERIFY(opener.arguments().isEmpty());
}

// The list cannot be written beside the old one and then renamed; it is written in place. Root
// writes anywhere, so this runs as an unprivileged user.
void TestSaveMissing::fileInReadOnlyFolderIsReplaced() {
#ifdef Q_OS_UNIX
    QM_RUN_IN_CHILD(ChildRun::Unprivileged);
    WindowFixture f;
    FakeOpener opener;
    const QString folder = f.work() + "/locked";
    const QString target = writeFile(folder + "/missing.txt", "an older, longer list\n");
    // Without write permission on the folder no file can be created or renamed in it, but the
    // existing file can still be written.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    // Runs even when a failed check returns early, and before the fixture is destroyed, so the
    // folder is writable again for clean-up.
    auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
    f.window().model.appendEntries({entry("A001")});
    f.dialogs().saveAnswers << target;

    f.window().saveMissing();

    QCOMPARE(readFile(target), QByteArray("A001\n"));
    QVERIFY(f.dialogs().boxes.isEmpty());
    QTRY_COMPARE(opener.arguments(), QStringList{target});
#else
    QSKIP("folder permissions are tested on POSIX systems");
#endif
}

// Creates an application object with an event loop, which the window's widgets and the polling
// checks need.
QTEST_MAIN(TestSaveMissing)
#include "tst_savemissing.moc"
