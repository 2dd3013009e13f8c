// The job panel in the real window, following real jobs of both engines through the event loop.
#include "testsupport.h"

#include "copy/copyjob.h"
#include "core/job/jobrows.h"
#include "import/clipinfo.h"
#include "window/jobpanel.h"
#include "window/ui_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

constexpr int jobTimeout = 60000;
constexpr qint64 MiB = 1024 * 1024;

QByteArray bytes(qint64 size, char seed) {
    QByteArray b(int(size), Qt::Uninitialized);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(seed + i * 13 + (i >> 11));
    return b;
}

// A window with media matched to entries, and an output folder.
struct Panel {
    WindowFixture fixture;
    QString src = fixture.work() + QStringLiteral("/media");
    QString out = fixture.work() + QStringLiteral("/out");

    Panel() { QDir().mkpath(out); }
    Mywindow& w() { return fixture.window(); }
    JobPanel& panel() { return *w().jobPanel(); }
    qm::JobRows& rows() { return panel().rows(); }

    QString media(const QString& name, const QByteArray& content) {
        const QString path = writeFile(src + QLatin1Char('/') + name, content);
        w().model.appendEntries({CsvInfo(QFileInfo(name).completeBaseName())});
        w().model.addMedia({*qm::clipInfoFor(path)});
        return path;
    }
    // Answers the folder dialog with the output folder, presses "Copy" and waits until the job
    // runs (its checks run on a thread first).
    qm::CopyJob* copy() {
        fixture.dialogs().dirAnswers << out;
        w().renderclips();
        const bool settled =
            QTest::qWaitFor([this] { return w().runningJob() || !w().copyRunning(); }, jobTimeout);
        return settled ? w().runningJob() : nullptr;
    }
    // The state text of each row by its file.
    QMap<QString, QString> states() {
        QMap<QString, QString> map;
        for (int row = 0; row < rows().rowCount(); ++row)
            map.insert(rows().index(row, qm::JobRows::File).data().toString(),
                       rows().index(row, qm::JobRows::State).data().toString());
        return map;
    }
};

} // namespace

class TestJobPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statesOfARealJob_data();
    void statesOfARealJob();
    void stoppedJobAndHiddenPanel();
    void figuresText_data();
    void figuresText();
};

void TestJobPanel::statesOfARealJob_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("copiedWord");
    QTest::addColumn<QString>("figures");
    // The system's tool passes over the files already there at the start; the verified engine
    // compares them in their turn, so they are part of its amount.
    QTest::newRow("rsync") << false << "copied"
                           << "4 of 4 files, 0.004 of 0.004 GB";
    QTest::newRow("verified") << true << "verified"
                              << "4 of 4 files, 0.006 of 0.006 GB";
}

void TestJobPanel::statesOfARealJob() {
    QFETCH(bool, verified);
    QFETCH(QString, copiedWord);
    QFETCH(QString, figures);
    Panel p;
    p.w().prefs.setFlag("verifiedCopy", verified);
    p.w().show();
    p.media("A001.mov", bytes(3 * MiB, 1));
    const QByteArray same = bytes(MiB, 2);
    p.media("A002.mov", same);
    writeFile(p.out + "/A002.mov", same);
    p.media("A003.mov", bytes(MiB, 3));
    writeFile(p.out + "/A003.mov", "an older, different file");
    const QString gone = p.media("A004.mov", bytes(MiB, 4));
    p.w().findmatches();
    QVERIFY(QFile::remove(gone));

    qm::CopyJob* job = p.copy();
    QVERIFY(job);
    QSignalSpy verifying(job, &qm::CopyJob::fileVerifying);
    QSignalSpy finished(job, &qm::CopyJob::finished);
    QVERIFY(p.panel().isVisible());
    QCOMPARE(p.rows().rowCount(), 4);
    QCOMPARE(p.rows().headerData(qm::JobRows::Speed, Qt::Horizontal).toString(),
             QStringLiteral("Speed"));
    // Files after the first wait their turn; what the tool passes over has ended already.
    QCOMPARE(p.states().value("A004.mov"), QStringLiteral("queued"));
    if (!verified)
        QCOMPARE(p.states().value("A002.mov"), QStringLiteral("skipped"));
    // Every byte is read twice by the verified engine: the time of completion counts the check.
    QCOMPARE(job->workTotal(), job->bytesTotal() * (verified ? 2 : 1));

    QVERIFY(finished.wait(jobTimeout));
    QTRY_VERIFY(!p.w().copyRunning());
    const QMap<QString, QString> ended{{"A001.mov", copiedWord},
                                       {"A002.mov", "skipped"},
                                       {"A003.mov", "skipped-different"},
                                       {"A004.mov", "failed: it is gone"}};
    QCOMPARE(p.states(), ended);
    // Only a copy the verified engine wrote is read back.
    QCOMPARE(verifying.size(), verified ? 1 : 0);
    QCOMPARE(p.panel().overallBar()->value(), p.panel().overallBar()->maximum());
    QCOMPARE(p.panel().fileBar()->value(), p.panel().fileBar()->maximum());
    QCOMPARE(p.panel().figuresLabel()->text(), figures);
    QVERIFY2(p.panel().completionLabel()->text().startsWith("Ended at "),
             qPrintable(p.panel().completionLabel()->text()));
    QCOMPARE(p.rows().index(0, qm::JobRows::Size).data().toString(), QStringLiteral("3.00 MB"));

    // The next job clears the rows of the last: the copy made is now found there.
    QVERIFY(QFile::remove(p.out + "/A003.mov"));
    p.copy();
    QTRY_VERIFY_WITH_TIMEOUT(!p.w().copyRunning(), jobTimeout);
    QCOMPARE(p.rows().rowCount(), 4);
    QCOMPARE(p.states().value("A001.mov"), QStringLiteral("skipped"));
    QCOMPARE(p.states().value("A003.mov"), copiedWord);

    // New job empties the panel with the lists.
    p.fixture.dialogs().questionAnswers << true;
    p.w().newJob();
    QCOMPARE(p.rows().rowCount(), 0);
    QCOMPARE(p.panel().figuresLabel()->text(), QString());
    QCOMPARE(p.panel().overallBar()->value(), 0);
}

void TestJobPanel::stoppedJobAndHiddenPanel() {
    Panel p;
    p.w().prefs.setFlag("verifiedCopy", true);
    p.w().show();
    // Sparse: still copying when it is stopped, without using the disk.
    const QString big = p.src + "/A001.mov";
    sparseFile(big, stoppableSize(p.src));
    p.w().model.appendEntries({CsvInfo("A001")});
    p.w().model.addMedia({*qm::clipInfoFor(big)});
    p.media("B001.mov", "b");
    p.w().findmatches();

    // Hidden by the user from the menu: a new job leaves it hidden, and it still follows the job.
    QAction* toggle = p.w().ui->menuCopy->actions().last();
    QCOMPARE(toggle->objectName(), QStringLiteral("actionJob_panel"));
    QCOMPARE(toggle->text(), QStringLiteral("Job panel"));
    QVERIFY(!toggle->isChecked());
    toggle->trigger();
    QVERIFY(p.panel().isVisible());
    toggle->trigger();
    QVERIFY(!p.panel().isVisible());

    qm::CopyJob* job = p.copy();
    QVERIFY(job);
    QSignalSpy finished(job, &qm::CopyJob::finished);
    QVERIFY(!p.panel().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(p.states().value("A001.mov"), QStringLiteral("copying"), 20000);
    // The running file's bar and speed move while it copies.
    QTRY_VERIFY_WITH_TIMEOUT(p.panel().fileBar()->value() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        p.rows().index(0, qm::JobRows::Speed).data().toString().endsWith(" MB/s"), 20000);
    job->stop();
    QVERIFY(finished.wait(jobTimeout));
    QCOMPARE(p.states(),
             (QMap<QString, QString>{{"A001.mov", "cancelled"}, {"B001.mov", "cancelled"}}));
    QCOMPARE(p.rows().index(0, qm::JobRows::Speed).data().toString(), QString());
    QVERIFY(p.panel().overallBar()->value() < p.panel().overallBar()->maximum());
}

void TestJobPanel::figuresText_data() {
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("completion");
    QTest::newRow("nothing done yet") << 3.0 << qint64(0) << qint64(100) << QString();
    QTest::newRow("half after 10 s")
        << 10.0 << qint64(50) << qint64(100) << "Ends at about 12:00:10";
    // The copy of every byte done, its read-back not: as long again.
    QTest::newRow("copied, read-back to come")
        << 60.0 << qint64(1000) << qint64(2000) << "Ends at about 12:01:00";
    QTest::newRow("past midnight") << 3600.0 << qint64(1) << qint64(13) << "Ends at about 00:00:00";
}

void TestJobPanel::figuresText() {
    QFETCH(double, elapsed);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, completion);
    QCOMPARE(qm::completionText(elapsed, done, total, QTime(12, 0)), completion);
    // GB of 2^30 bytes, three decimals at most, as the status line shows them.
    QCOMPARE(qm::filesAndGbText(3, 180, qint64(442) * MiB, qint64(2500) * MiB),
             QStringLiteral("3 of 180 files, 0.432 of 2.441 GB"));
}

QTEST_MAIN(TestJobPanel)
#include "tst_jobpanel.moc"
