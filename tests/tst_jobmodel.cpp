// The job model without the window.
#include "testsupport.h"

#include "core/model/jobmodel.h"
#include "import/clipinfo.h"

#include <QTemporaryDir>
#include <QtTest>

class TestJobModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsOfARow_data();
    void pairsOfARow();
};

void TestJobModel::pairsOfARow_data() {
    QTest::addColumn<bool>("entry"); // the row is an entry's, else a media record's
    QTest::addColumn<int>("row");
    QTest::addColumn<QVector<int>>("paired");
    // Entries A001 A0 C001; records A001.mov A001_B.mov X.mov.
    QTest::newRow("entry with two files") << true << 0 << QVector<int>{0, 1};
    QTest::newRow("shorter name, same files") << true << 1 << QVector<int>{0, 1};
    QTest::newRow("entry without a file") << true << 2 << QVector<int>();
    QTest::newRow("file of two entries") << false << 1 << QVector<int>{0, 1};
    QTest::newRow("file of no entry") << false << 2 << QVector<int>();
    QTest::newRow("no such entry") << true << 3 << QVector<int>();
    QTest::newRow("no such file") << false << -1 << QVector<int>();
}

void TestJobModel::pairsOfARow() {
    QFETCH(bool, entry);
    QFETCH(int, row);
    QFETCH(QVector<int>, paired);
    QTemporaryDir dir;
    qm::JobModel model;
    model.appendNames({"A001", "A0", "C001"});
    for (const char* name : {"A001.mov", "A001_B.mov", "X.mov"})
        model.addMedia({*qm::clipInfoFor(writeFile(dir.path() + '/' + name, "x"))});
    model.findmatches(true);
    QCOMPARE(entry ? model.mediaPairedWith(row) : model.entriesPairedWith(row), paired);
}

QTEST_GUILESS_MAIN(TestJobModel)
#include "tst_jobmodel.moc"
