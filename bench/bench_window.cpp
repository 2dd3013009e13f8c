// The window stays responsive: a folder pick of a big tree runs beside a 20 ms timer on the GUI
// thread, against the same pick done in one synchronous step; and a click on a row with many
// matches.
#include "bench.h"

#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "window/appcontext.h"
#include "window/dialogs.h"
#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {

// Built on the first call and shared from then on. The argument count and array are static as
// well, so they stay valid for as long as the context may refer to them.
AppContext& context() {
    static int argc = 1;
    static char name[] = "quillmere-bench";
    static char* argv[] = {name, nullptr};
    static AppContext ctx(argc, argv);
    return ctx;
}

// Answers the folder question at once with a preset path, so that a click on the pick button runs
// through with nobody at the screen.
class FolderAnswer : public Dialogs {
public:
    QString folder;
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return folder; }
    void about(QWidget*, const QString&, const QString&) override {}
};

// 2,000 folders of 100 entries; one entry in twenty is a clip of the list.
QStringList buildTree(const QString& root) {
    QStringList names;
    int n = 0;
    for (int d = 0; d < 2000; ++d) {
        // Fifty cards to a day: folder 1234 becomes day24/card34.
        const QString dir = QStringLiteral("%1/day%2/card%3").arg(root).arg(d / 50).arg(d % 50);
        QDir().mkpath(dir);
        for (int f = 0; f < 100; ++f, ++n) {
            // The counter runs on across folders and the width is fixed, so each stem is unique
            // and none is the beginning of another.
            const QString stem = QStringLiteral("R%1").arg(n, 7, 10, QLatin1Char('0'));
            // Every third entry is an .xml file, and some of the listed names fall on one: entry
            // 20 is R0000020.mov, entry 60 is R0000060.xml.
            QFile file(dir + QLatin1Char('/') + stem + (n % 3 ? ".mov" : ".xml"));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot create %s", qPrintable(file.fileName()));
            if (n % 20 == 0)
                names << stem;
        }
    }
    return names;
}

} // namespace

QM_BENCH(responsive) {
    QTemporaryDir tmp;
    // Set before the context and the window exist, so that a lookup of the user's data folder
    // through this variable lands in the temporary directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
    const QString root = tmp.path() + QStringLiteral("/server");
    bench::print("building 2,000 folders of 100 entries...\n");
    const QStringList names = buildTree(root);

    Mywindow window(&context());
    auto dialogs = std::make_unique<FolderAnswer>();
    // The path has to be set before the move below, which hands the object to the window.
    dialogs->folder = root;
    window.setDialogs(std::move(dialogs));
    window.model.appendNames(names);
    window.show();

    constexpr int runs = 9;
    bench::Runs sync;
    bench::Runs async;
    bench::Runs applyTimes;
    // The longest over all the runs, in milliseconds, unlike the times above it, which keep one
    // value for each run.
    double longestWait = 0;
    for (int r = 0; r < runs; ++r) {
        // The synchronous pick it replaces: scan, sizes, records, refresh and matching at once.
        window.model.clearMedia();
        QElapsedTimer t;
        t.start();
        const ScanResult result =
            qm::scanItems({root}, window.model.tempcliplist(), true, qm::scanExtensions());
        const qm::NewRecords records =
            qm::buildRecords(result.paths, window.model.loadedFileNames(), false);
        // A second timer inside the synchronous pick: its span is part of the sync time as well.
        // It is kept in milliseconds, the whole pick in seconds.
        QElapsedTimer apply;
        apply.start();
        window.model.addMedia(records.added);
        window.findmatches();
        applyTimes.times.push_back(apply.nsecsElapsed() / 1e6);
        sync.times.push_back(t.elapsed() / 1000.0);

        // The pick through the button: the scan on its thread, a 20 ms timer on this one.
        window.model.clearMedia();
        QEventLoop loop;
        QElapsedTimer sinceTick;
        double worst = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // The lateness of a tick beyond its 20 ms: a gap of 65 ms gives 45. The 20 are added
            // back after the run, so the report shows the whole gap, and never less than 20 ms.
            worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6 - 20.0);
            sinceTick.restart();
        });
        t.restart();
        // Started before the click, so that work the click does on this thread counts towards the
        // first gap.
        sinceTick.start();
        tick.start(20);
        window.ui->pick_video->click();
        // The loop sleeps until an event arrives. The running timer also wakes it, so the
        // condition is tested again even when the scan itself sends nothing for a while.
        while (window.scanRunning())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        async.times.push_back(t.elapsed() / 1000.0);
        tick.stop();
        longestWait = std::max(longestWait, worst + 20.0);
        // Compares the number of records only. It also shows that the result of the scan has been
        // applied by the time the loop ends.
        if (window.model.otherlist().size() != records.added.size())
            qFatal("the two picks differ");
    }
    bench::print("folder pick of 200,000 entries (%d collected), %d runs each, RelWithDebInfo:\n",
                 int(window.model.otherlist().size()), runs);
    bench::print("  synchronous step: min %.3f s, median %.3f s\n", sync.min(), sync.median());
    bench::print("  on the worker thread: min %.3f s, median %.3f s\n", async.min(),
                 async.median());
    // Divides the minima and the medians of the two series, not the times of paired runs.
    bench::print("  ratio worker / synchronous: min %.3f, median %.3f\n", async.min() / sync.min(),
                 async.median() / sync.median());
    bench::print("  longest gap of the 20 ms timer on the GUI thread: %.1f ms\n", longestWait);
    bench::print("  of which applying the result (records, matching, tables): min %.1f ms, median "
                 "%.1f ms\n",
                 applyTimes.min(), applyTimes.median());

    // A click on an entry whose name is in 20,000 media names.
    window.model.clearMedia();
    QList<ClipInfo> many;
    // Every other record matches, so that the selection is 20,000 separate rows.
    for (int i = 0; i < 40000; ++i) {
        // Records made by hand, with no files behind them. Even ones are named like R0000000_0 and
        // R0000000_2, odd ones like other_1; the number keeps each name unique.
        ClipInfo c;
        c.basename =
            (i % 2 ? QStringLiteral("other") : names.first()) + QStringLiteral("_%1").arg(i);
        c.fn = c.basename + QStringLiteral(".mov");
        c.fullpath = root + QLatin1Char('/') + c.fn;
        many << c;
    }
    window.model.addMedia(many);
    window.findmatches();
    bench::Runs click;
    for (int r = 0; r < runs; ++r) {
        // The row is made current outside the timing, and showmatches is then called directly, so
        // the time covers that call alone.
        window.ui->tableWidget->setCurrentCell(0, 0);
        QElapsedTimer t;
        t.start();
        window.showmatches(QStringLiteral("Source"));
        click.times.push_back(t.nsecsElapsed() / 1e6);
    }
    // Checks the selection left by the last run: half of the 40,000 records carry the name, so
    // exactly 20,000 rows must be selected.
    if (window.ui->tableWidget_2->selectionModel()->selectedRows().size() != 20000)
        qFatal("the click did not select the 20,000 matching rows");
    bench::print("click on a row with 20,000 matches: min %.1f ms, median %.1f ms (absolute "
                 "times)\n",
                 click.min(), click.median());
}
