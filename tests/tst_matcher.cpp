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
