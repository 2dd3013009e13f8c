#include "import/summary.h"
#include "testsupport.h"

#include <QtTest>

class TestSummary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString h = QStringLiteral("\t_ TAPE NAME _\tSTART\n");
        QTest::newRow("first field only, blank line skipped")
            << h + "   A001 01:00 x\n\n\t B002\tfoo\n######\n"
            << QStringList{"A001", "B002"};
        QTest::newRow("no header yields nothing") << QString("A001\nB002\n") << QStringList{};
        QTest::newRow("closing right after header") << h + "######\nA001\n" << QStringList{};
        QTest::newRow("closing before header ends nothing") << "######\n" + h + "A001\n######\n"
                                                            << QStringList{"A001"};
        QTest::newRow("header with closing mark opens the list")
            << QString("_ TAPE NAME _ ######\nA001\n") << QStringList{"A001"};
        QTest::newRow("second header inside the list is skipped") << h + "A001\n" + h + "B002\n"
                                                                  << QStringList{"A001", "B002"};
        QTest::newRow("names listed twice") << h + "A001\nA001\n" << QStringList{"A001", "A001"};
        QTest::newRow("no closing line, read to the end")
            << h + "A001\r\nB002" << QStringList{"A001", "B002"};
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
        QTest::newRow("field spaces: unit separator, no-break and other spaces")
            << h +
                   "A\x1f"
                   "x\nB" +
                   QChar(0xa0) + "y\nC" + QChar(0x2003) + "z\n" + QChar(0x3000) + "D\n"
            << QStringList{"A", "B", "C", "D"};
        QTest::newRow("byte order mark stays on the first line")
            << QChar(0xfeff) + QString("_ TAPE NAME _\nA001\n") << QStringList{"A001"};
        QTest::newRow("zero-width space is no separator")
            << h + "A" + QChar(0x200b) + "B\n"
            << QStringList{QString("A") + QChar(0x200b) + "B"};
        QTest::newRow("name beyond the BMP") << h + QString::fromUtf8("\xf0\x9f\x8e\xac"
                                                                      "A1 x\n")
                                             << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xac"
                                                                              "A1")};
    }
    void names() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(qm::summaryNames(text), expected);
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("even ascii decodes") << QByteArray("AB") << true;
        QTest::newRow("odd count") << QByteArray("ABC") << false;
        QTest::newRow("pair") << QByteArray("\x3c\xd8\xac\xdf", 4) << true;
        QTest::newRow("lone high surrogate") << QByteArray("\x3c\xd8"
                                                           "A\0",
                                                           4)
                                             << false;
        QTest::newRow("lone high at end") << QByteArray("A\0\x3c\xd8", 4) << false;
        QTest::newRow("lone low surrogate") << QByteArray("\xac\xdf", 2) << false;
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(qm::decodeUtf16le(bytes).has_value(), valid);
    }

    void readFile() {
        QTemporaryDir dir;
        const QString path = writeFile(dir.path() + "/s.txt", "\xff\xfe" + summaryBytes({"A001"}));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QString error;
        QCOMPARE(qm::readSummaryFile(path, &error),
                 std::optional<QStringList>(QStringList{"A001"}));

        // Plain ASCII of even length decodes to text without the header.
        const QString ascii = writeFile(dir.path() + "/a.txt", "_ TAPE NAME _\nA001\n\n");
        QCOMPARE(qm::readSummaryFile(ascii, &error), std::optional<QStringList>(QStringList()));

        QVERIFY(!qm::readSummaryFile(dir.path() + "/missing.txt", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!qm::readSummaryFile(dir.path(), &error));
        QCOMPARE(error, QStringLiteral("it is a folder"));
    }
};

QTEST_APPLESS_MAIN(TestSummary)
#include "tst_summary.moc"
