#include "matching/matcher.h"

#include <QRandomGenerator>
#include <QtTest>

class TestMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cases_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("substring, not equality")
            << QStringList{"A001"} << QStringList{"A001", "A001_B", "XA001", "a001", "A00"};
        QTest::newRow("names inside names")
            << QStringList{"A001", "A0010", "0", "10"} << QStringList{"A0010", "B0100"};
        QTest::newRow("empty and repeated names")
            << QStringList{"", "AB", "AB", ""} << QStringList{"xABx", "", "ABAB"};
        QTest::newRow("overlapping and suffix patterns")
            << QStringList{"he", "she", "his", "hers", "e"} << QStringList{"ushers", "ahishe"};
        QTest::newRow("beyond the BMP")
            << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xac"), "\xc3\xa9"}
            << QStringList{QString::fromUtf8("x\xf0\x9f\x8e\xac"), QString::fromUtf8("\xc3\xa9")};

        // The shapes that are hard on a multi-pattern search, at a small size.
        QRandomGenerator rng(1215);
        auto randomText = [&](int len, const char16_t* alphabet, int letters) {
            QString s;
            for (int i = 0; i < len; ++i)
                s += QChar(alphabet[rng.bounded(letters)]);
            return s;
        };
        QStringList names, texts;
        for (int k = 1; k <= 40; ++k)
            names << QString(k, QLatin1Char('A'));
        for (int len = 0; len <= 60; ++len)
            texts << QString(len, QLatin1Char('A')) + (len % 3 ? "B" : "");
        QTest::newRow("names that are prefixes of one another") << names << texts;

        names.clear();
        texts.clear();
        for (int i = 0; i < 20; ++i)
            names << randomText(50, u"AB0_", 4);
        for (int j = 0; j < 60; ++j)
            texts << (j % 4 ? randomText(12, u"AB0_", 4)
                            : randomText(3, u"AB", 2) + names.at(j % 20) + "_R1");
        QTest::newRow("long names, short and long texts") << names << texts;

        names.clear();
        texts.clear();
        for (int i = 0; i < 20; ++i)
            names << randomText(40, u"AB", 2);
        for (int j = 0; j < 40; ++j)
            texts << (j % 3 ? randomText(45, u"AB", 2)
                            : names.at(j % 20) + randomText(5, u"AB", 2));
        QTest::newRow("random long names over two letters") << names << texts;

        names.clear();
        texts.clear();
        for (int i = 0; i < 300; ++i)
            names << randomText(1 + int(rng.bounded(3)), u"AB0_\u00e9", 5);
        for (int j = 0; j < 60; ++j)
            texts << randomText(int(rng.bounded(15)), u"AB0_\u00e9", 5);
        QTest::newRow("many names of one to three units") << names << texts;

        names.clear();
        texts.clear();
        const QString prefix = randomText(30, u"AB", 2);
        for (int i = 0; i < 20; ++i)
            names << prefix + randomText(3, u"AB", 2);
        for (int j = 0; j < 40; ++j)
            texts << randomText(2, u"AB", 2) + prefix + randomText(3 + j % 4, u"AB", 2);
        QTest::newRow("names sharing a long prefix") << names << texts;
    }
    void cases() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QCOMPARE(qm::findOccurrences(names, texts), qm::findOccurrencesPlain(names, texts));
    }

    void knownResult() {
        const auto r = qm::findOccurrences({"A001", "A0010", ""}, {"A001", "XA0010", "A0"});
        QCOMPARE(r, QVector<QVector<int>>({{0, 1}, {1}, {}}));
    }

    // Random short names over a tiny alphabet give many repeats, overlaps and names inside names.
    void randomAgainstPlainLoop() {
        QRandomGenerator rng(20261215);
        auto word = [&](int maxLen) {
            QString s;
            const int len = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < len; ++i)
                s += QChar(u"AB0_\u00e9"[rng.bounded(5)]);
            return s;
        };
        for (int round = 0; round < 50; ++round) {
            QStringList names, texts;
            for (int i = 0; i < 40; ++i)
                names << word(4);
            for (int j = 0; j < 60; ++j)
                texts << word(10);
            QCOMPARE(qm::findOccurrences(names, texts), qm::findOccurrencesPlain(names, texts));
        }
    }
};

QTEST_APPLESS_MAIN(TestMatcher)
#include "tst_matcher.moc"
