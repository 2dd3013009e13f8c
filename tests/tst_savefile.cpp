/*
 * Runs qm::saveWhole against real files in temporary folders and checks three things after each
 * call: its result, the bytes then at the path, and the names left in the folder. A successful
 * save must leave just the new content; a failed one must leave the old file as it was and fill in
 * the error. Most cases run with direct writing both allowed and refused, since the outcome
 * depends on it only in a read-only folder.
 */
#include "common/savefile.h"
#include "testsupport.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestSaveFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheWholeFile_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("allowDirectWrite");
        QTest::newRow("new file") << QByteArray() << QByteArray("A001\n") << false;
        // The old 100000 bytes far outnumber the new 5, so a write over the old file that did not
        // shorten it would leave a tail of 'o' and fail the comparison.
        QTest::newRow("longer old file") << QByteArray(100000, 'o') << QByteArray("A001\n") << true;
        QTest::newRow("empty content") << QByteArray("old\n") << QByteArray() << false;
        QTest::newRow("more than a write buffer")
            << QByteArray("old\n") << QByteArray(1 << 20, 'n') << false;
    }
    void writesTheWholeFile() {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, allowDirectWrite);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/list.txt");
        // An empty `old` means no file at all, so that row starts with a free path.
        if (!old.isEmpty())
            writeFile(path, old);
        // A marker text shows that a successful save leaves the caller's error string alone.
        QString error = QStringLiteral("untouched");
        QVERIFY(qm::saveWhole(path, bytes, allowDirectWrite, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(readFile(path), bytes);
        QCOMPARE(entriesIn(dir.path()), QStringList{QStringLiteral("list.txt")});
    }

    void aFolderAtThePathIsReported() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/taken.txt");
        QDir().mkpath(path);
        for (bool direct : {false, true}) {
            QString error;
            QVERIFY(!qm::saveWhole(path, "A001\n", direct, &error));
            QVERIFY(!error.isEmpty());
            QVERIFY(QFileInfo(path).isDir());
        }
    }

    // A full disk: Qt's buffered writes would fail at the commit's flush, and the commit would
    // still put the empty or cut-short file in place of the old one.
    void fullDiskKeepsTheOldFile_data() {
        QTest::addColumn<int>("freeKib");
        QTest::addColumn<int>("size");
        QTest::newRow("no room, a few bytes") << 0 << 300;
        QTest::newRow("no room, more than a write buffer") << 0 << 40000;
        QTest::newRow("room for a part") << 8 << 40000;
    }
    void fullDiskKeepsTheOldFile() {
        QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
        QFETCH(int, freeKib);
        QFETCH(int, size);
        QTemporaryDir dir;
        QVERIFY(mountTmpfs(dir.path(), 64));
        // Written before the drive is filled, while there is still room for it.
        const QString path = writeFile(dir.path() + QStringLiteral("/list.txt"), "old list\n");
        QVERIFY(fillFileSystem(dir.path()));
        QFile filler(dir.path() + QStringLiteral("/filler"));
        // Shrinking the filler gives back the row's room: 8 KiB frees 8192 bytes, too few for
        // 40000, so a write can start but not finish. With 0 the size stays.
        QVERIFY(filler.resize(filler.size() - freeKib * 1024));

        for (bool direct : {false, true}) {
            QString error;
            QVERIFY(!qm::saveWhole(path, QByteArray(size, 'n'), direct, &error));
            QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
            QCOMPARE(readFile(path), QByteArray("old list\n"));
            QCOMPARE(entriesIn(dir.path()),
                     QStringList({QStringLiteral("filler"), QStringLiteral("list.txt")}));
        }
    }

    // Root writes anywhere, so this runs as an unprivileged user.
    void fileInReadOnlyFolder_data() {
        QTest::addColumn<bool>("allowDirectWrite");
        QTest::newRow("direct write allowed") << true;
        QTest::newRow("only through a temporary file") << false;
    }
    void fileInReadOnlyFolder() {
#ifdef Q_OS_UNIX
        QM_RUN_IN_CHILD(ChildRun::Unprivileged);
        QFETCH(bool, allowDirectWrite);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/locked");
        const QString path = writeFile(folder + QStringLiteral("/list.txt"), "an older list\n");
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        // Declared after `dir`, so it runs first and the temporary folder can be deleted, even
        // when a check returns early.
        auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
        // Proves that the folder really refuses new files; otherwise the refused row would test
        // nothing.
        QVERIFY(!QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly));

        QString error;
        // The flag is also the expected result: mode 0555 blocks creating a temporary file, but
        // list.txt itself stays writable.
        QCOMPARE(qm::saveWhole(path, "A001\n", allowDirectWrite, &error), allowDirectWrite);
        QCOMPARE(readFile(path), allowDirectWrite ? QByteArray("A001\n") : "an older list\n");
        QCOMPARE(error.isEmpty(), allowDirectWrite);
        QCOMPARE(entriesIn(folder), QStringList{QStringLiteral("list.txt")});
#else
        QSKIP("folder permissions are tested on POSIX systems");
#endif
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
