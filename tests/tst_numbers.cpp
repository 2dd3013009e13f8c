/*
 * Checks decimal rounding, the printing of doubles and a running sum of GB figures against fixed
 * results. Qt Test runs a function ending in _data first, then calls its namesake once per row,
 * where QFETCH reads the columns by name and type. The last test has no rows: it drives one object
 * through a sequence in which each expected text depends on the additions before it.
 */
#include "common/numbers.h"

#include <QtTest>

class TestNumbers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundHalfEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        // The double nearest to 2.675 is about 2.67499999999999982, so there is no tie and it goes
        // down. Multiplying by 100 first gives exactly 267.5, which would then round to 2.68.
        QTest::newRow("2.675 lies below the half") << 2.675 << 2 << 2.67;
        QTest::newRow("0.25 exact half to even") << 0.25 << 1 << 0.2;
        QTest::newRow("0.35 lies below the half") << 0.35 << 1 << 0.3;
        QTest::newRow("0.45 lies above the half") << 0.45 << 1 << 0.5;
        QTest::newRow("0.0625 GB to 3") << 0.0625 << 3 << 0.062;
        QTest::newRow("0.1875 GB to 3") << 0.1875 << 3 << 0.188;
        QTest::newRow("tiny to 3") << 0.0004999 << 3 << 0.0;
        QTest::newRow("2.5 to whole") << 2.5 << 0 << 2.0;
        QTest::newRow("negative half") << -0.125 << 2 << -0.12;
        QTest::newRow("large") << 123456.789 << 1 << 123456.8;
    }
    void roundHalfEven() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        QCOMPARE(qm::roundHalfEven(value, decimals), expected);
    }

    void roundToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("1.5") << 1.5 << 2.0;
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        // This is the next double above 82.5, so it is no tie and goes up to 83; a tie would go to
        // the even 82.
        QTest::newRow("82.50000000000001") << 82.50000000000001 << 83.0;
    }
    void roundToEven() {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(qm::roundToEven(value), expected);
    }

    void shortestDecimal_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole gets a decimal") << 2.0 << "2.0";
        QTest::newRow("zero double") << 0.0 << "0.0";
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("no exponent for small") << 0.00001 << "0.00001";
        QTest::newRow("no exponent for large") << 1e22 << "10000000000000000000000.0";
        QTest::newRow("one decimal") << 12.3 << "12.3";
    }
    void shortestDecimal() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(qm::shortestDecimal(value), expected);
    }

    void gbFigure() {
        qm::GbFigure sum;
        QCOMPARE(sum.text(), QStringLiteral("0"));
        sum.add(0.0);
        QCOMPARE(sum.text(), QStringLiteral("0.0"));
        sum.add(0.1);
        sum.add(0.2);
        QCOMPARE(sum.text(), QStringLiteral("0.3")); // not the sum's 0.30000000000000004
        sum.add(2.35);
        QCOMPARE(sum.text(), QStringLiteral("2.65"));
        // The text is rounded but the sum is not: 2.65 + 0.0004 + 0.0002 makes 2.6506, shown as
        // 2.651. Rounding at each addition would stay at 2.65.
        sum.add(0.0004);
        QCOMPARE(sum.text(), QStringLiteral("2.65")); // three decimals
        sum.add(0.0002);
        QCOMPARE(sum.text(), QStringLiteral("2.651"));
        sum.reset();
        QCOMPARE(sum.text(), QStringLiteral("0"));
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
