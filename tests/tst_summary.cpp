/*
 * Checks how tape names are taken from UTF-16 summary text and how files are read under a size
 * limit. Names are collected from the lines after a header until a closing mark or the end of the
 * text, one per line. Table rows feed bytes straight to the parser, while the later tests go
 * through real paths, including ones that are not regular files. An empty optional means refusal
 * with a reason in the error string; an empty list means readable text without names.
 */
#include "common/readfile.h"
#include "import/summary.h"
#include "testsupport.h"

#include <QtTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

class TestSummary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The tabs and the START column around the mark show that the header is found within a
        // line and need not fill it.
        const QString h = QStringLiteral("\t_ TAPE NAME _\tSTART\n");
        // Leading blanks are skipped and the field ends at the next blank: the first line gives
        // A001, the tabbed one B002.
        QTest::newRow("first field only, blank line skipped")
            << h + "   A001 01:00 x\n\n\t B002\tfoo\n######\n"
            << QStringList{"A001", "B002"};
        QTest::newRow("no header yields nothing") << QString("A001\nB002\n") << QStringList{};
        QTest::newRow("closing right after header") << h + "######\nA001\n" << QStringList{};
        // A closing mark counts only once the list is open, so the first one here is passed over.
        QTest::newRow("closing before header ends nothing") << "######\n" + h + "A001\n######\n"
                                                            << QStringList{"A001"};
        // The header is looked for first on such a line, so its closing mark does not end the list
        // at once.
        QTest::newRow("header with closing mark opens the list")
            << QString("_ TAPE NAME _ ######\nA001\n") << QStringList{"A001"};
        QTest::newRow("second header inside the list is skipped") << h + "A001\n" + h + "B002\n"
                                                                  << QStringList{"A001", "B002"};
        QTest::newRow("names listed twice") << h + "A001\nA001\n" << QStringList{"A001", "A001"};
        QTest::newRow("no closing line, read to the end")
            << h + "A001\r\nB002" << QStringList{"A001", "B002"};
        // Ten breaks part eleven names, and a carriage return with its line feed counts as one.
        // The literals are split because a hex escape would otherwise swallow a following letter
        // such as d or e.
        QTest::newRow("every line break")
            << h +
                   "a\rb\r\nc\x0b"
                   "d\x0c"
                   "e\x1c"
                   "f\x1d"
                   "g\x1e"
                   "h" +
                   QChar(0x85) + "i" + QChar(0x2028) + "j" + QChar(0x2029) + "k"
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
        // The unit separator 0x1f only ends a field, although its neighbours 0x1c to 0x1e end a
        // line. D shows that a wide space is also skipped in front of a name.
        QTest::newRow("field spaces: unit separator, no-break and other spaces")
            << h +
                   "A\x1f"
                   "x\nB" +
                   QChar(0xa0) + "y\nC" + QChar(0x2003) + "z\n" + QChar(0x3000) + "D\n"
            << QStringList{"A", "B", "C", "D"};
        // The mark is not removed, and the header is still found behind it.
        QTest::newRow("byte order mark stays on the first line")
            << QChar(0xfeff) + QString("_ TAPE NAME _\nA001\n") << QStringList{"A001"};
        QTest::newRow("zero-width space is no separator")
            << h + "A" + QChar(0x200b) + "B\n"
            << QStringList{QString("A") + QChar(0x200b) + "B"};
        // Marks that fall late in long lines, where units are passed over several at a time.
        QTest::newRow("marks far into long lines")
            << "some words before it _ TAPE NAME _\n              LongName0123456789 \t x\n"
               "a line that ends the list ######\nZ\n"
            << QStringList{"LongName0123456789"};
        // The line separator comes after 17 letters and the wide space after 15 more characters;
        // both lie outside ASCII, so a fast pass over plain units must still stop at them.
        QTest::newRow("wide break and space far into a line")
            << h + "ABCDEFGHIJKLMNOPQ" + QChar(0x2028) + "RSTUVWXYZ012345" + QChar(0x3000) + "x\n"
            << QStringList{"ABCDEFGHIJKLMNOPQ", "RSTUVWXYZ012345"};
        // The first character takes two UTF-16 units, which must stay together in the name.
        QTest::newRow("name beyond the BMP") << h + QString::fromUtf8("\xf0\x9f\x8e\xac"
                                                                      "A1 x\n")
                                             << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xac"
                                                                              "A1")};
    }
    void names() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QString error;
        // Comparing with an optional keeps an empty list apart from a refusal: text without a
        // header must give the former.
        QCOMPARE(qm::summaryNamesFromBytes(utf16le(text), &error),
                 std::optional<QStringList>(expected));
    }

    void notText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // The two bytes form a single valid unit, so no header is needed for the text to count as
        // readable.
        QTest::newRow("even ascii decodes") << QByteArray("AB") << true;
        QTest::newRow("odd count") << QByteArray("ABC") << false;
        QTest::newRow("pair") << QByteArray("\x3c\xd8\xac\xdf", 4) << true;
        // The explicit length keeps the zero byte, and the split literal stops the escape from
        // taking in the A. The unit 0xD83C is then followed by an ordinary letter instead of its
        // low half.
        QTest::newRow("lone high surrogate") << QByteArray("\x3c\xd8"
                                                           "A\0",
                                                           4)
                                             << false;
        QTest::newRow("high surrogate before a line break")
            << QByteArray("\x3c\xd8\n\0", 4) << false;
        QTest::newRow("lone high at end") << QByteArray("A\0\x3c\xd8", 4) << false;
        QTest::newRow("lone low surrogate") << QByteArray("\xac\xdf", 2) << false;
        // The whole file must be text, also past the closing line.
        QTest::newRow("lone surrogate after the closing line")
            << summaryBytes({"A001"}) + QByteArray("\xac\xdf", 2) << false;
        QTest::newRow("odd count after the closing line") << summaryBytes({"A001"}) + "x" << false;
    }
    void notText() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QString error;
        QCOMPARE(qm::summaryNamesFromBytes(bytes, &error).has_value(), valid);
        if (!valid)
            QCOMPARE(error, QStringLiteral("it is not UTF-16 text"));
    }

    void readFile() {
        QTemporaryDir dir;
        const QString path = writeFile(dir.path() + "/s.txt", "\xff\xfe" + summaryBytes({"A001"}));
        // Read permission alone must be enough, so the file may not be opened for writing.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QString error;
        QCOMPARE(qm::readSummaryFile(path, &error),
                 std::optional<QStringList>(QStringList{"A001"}));

        // Plain ASCII of even length decodes to text without the header.
        const QString ascii = writeFile(dir.path() + "/a.txt", "_ TAPE NAME _\nA001\n\n");
        // The second newline brings the file to 20 bytes, or ten units. With 19 bytes it would be
        // refused as not UTF-16.
        QCOMPARE(qm::readSummaryFile(ascii, &error), std::optional<QStringList>(QStringList()));
    }

    // What is no summary is refused with a reason, without waiting on it or reading it.
    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "folder"
                                << "it is a folder";
        QTest::newRow("named pipe") << "fifo"
                                    << "it is a named pipe, not a file";
        // Reading this device would never reach an end, so the type must be checked on the link's
        // target before any read.
        QTest::newRow("device behind a link") << "zero"
                                              << "it is a device, not a file";
        QTest::newRow("sparse file just over 1 GiB") << "large"
                                                     << "it is larger than 1 GiB";
        QTest::newRow("missing file") << "missing"
                                      << "No such file or directory";
    }
    void refused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // For the missing kind none of the branches below applies, so nothing exists at this path.
        const QString path = dir.path() + "/" + kind + ".txt";
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "large") {
            // One byte over the limit; being sparse, the file need not take up that space on disk.
            sparseFile(path, (qint64(1) << 30) + 1);
        }
        // The worker writes to this by reference. It is declared before the future, whose
        // destructor waits for the worker, so it outlives that use.
        QString error;
        // A read that waits on the pipe would never return: run it aside, with a generous limit.
        auto result =
            std::async(std::launch::async, [&] { return qm::readSummaryFile(path, &error); });
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // QFAIL returns, and the future's destructor would then block on the stuck reader.
            // Opening and closing the write end releases it first; O_NONBLOCK makes the open fail
            // at once, without hanging, if nobody is reading.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer); // the waiting reader sees the end of the pipe
            QFAIL("the read did not return");
        }
        // Taking the result also makes the worker's write to the error string visible here, so it
        // comes before the comparison.
        QVERIFY(!result.get());
        QCOMPARE(error, reason);
    }

    void sizeLimit() {
        QTemporaryDir dir;
        const QString path = writeFile(dir.path() + "/f", QByteArray(100, 'x'));
        QString error;
        // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
        QCOMPARE(qm::readRegularFile(path, 100, &error),
                 std::optional<QByteArray>(QByteArray(100, 'x')));
        QVERIFY(!qm::readRegularFile(path, 99, &error));
        QCOMPARE(error, QStringLiteral("it is larger than 99 bytes"));
        const QString empty = writeFile(dir.path() + "/e", QByteArray());
        // An empty file under a limit of zero is a successful read of no bytes, not a refusal.
        QCOMPARE(qm::readRegularFile(empty, 0, &error), std::optional<QByteArray>(QByteArray()));
    }
};

// No application object is created, so these tests must not rely on an event loop.
QTEST_APPLESS_MAIN(TestSummary)
#include "tst_summary.moc"
