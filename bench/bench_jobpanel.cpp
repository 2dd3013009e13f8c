// What the job panel costs: the same verified pull of many small files through the window, with
// the panel shown and hidden, taking turns; and the longest wait of a 10 ms timer on the GUI
// thread during each.
#include "bench.h"

#include "window/dialogs.h"
#include "window/jobpanel.h"
#include "window/windowInit.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <time.h>

namespace {

constexpr int fileCount = 10000;
constexpr int fileSize = 4096;

// Answers the output folder, says Yes, and ends the wait at the end report.
class PullDialogs : public Dialogs {
public:
    QString outFolder;
    std::function<void()> onReport;

    QString existingDirectory(QWidget*, const QString&, const QString&) override {
        return outFolder;
    }
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    // The Copy question: copy, into the one output folder.
    int chooseItem(QWidget*, const QString&, const QString&, const QStringList&,
                   int current) override {
        return current;
    }
    void about(QWidget*, const QString&, const QString& text) override {
        qFatal("unexpected box: %s", qPrintable(text));
    }
    bool report(QWidget*, const qm::EndReport&,
                const std::function<void(const QString&)>&) override {
        onReport();
        return false;
    }
};

// The CPU time of the calling thread, or of the whole process, in seconds.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

struct Pull {
    double seconds = 0;
    double guiCpu = 0;          // of the GUI thread: the panel's work is done there
    double processCpu = 0;      // of every thread
    double longestBeforeMs = 0; // the checks and the set-up before the job, and its start
    double longestWaitMs = 0;   // while the job copies
    double longestEndMs = 0;    // its end up to the report, the matching again
};

// One pull from the Copy button to the end report, with a 10 ms timer beside it.
Pull pull(Mywindow& window, PullDialogs& dialogs, const QString& out) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    // What showing the window or the panel left to do (their first painting took about 100 ms on
    // a busy machine, once a run) is not the pull's: done before the timer starts.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    QEventLoop loop;
    bool done = false;
    QElapsedTimer sinceTick;
    double worstBefore = 0;
    double worst = 0;
    double worstEnd = 0;
    // The end of the job up to its report is one wait that no tick follows: counted here.
    dialogs.onReport = [&] {
        worstEnd = std::max(worstEnd, sinceTick.nsecsElapsed() / 1e6);
        done = true;
        loop.quit();
    };
    bool started = false; // the job was running at the last tick
    bool copying = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A gap that began before the job counts to its start; one that began while it copied
        // and ended with it ran it into its end.
        const bool now = window.runningJob() != nullptr;
        double& longest = !started ? worstBefore : copying && now ? worst : worstEnd;
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        copying = now;
        started = started || now;
        sinceTick.restart();
    });
    // The job's trace lines go nowhere, as for a program started from a desktop.
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    QElapsedTimer took;
    took.start();
    const double guiCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    sinceTick.start();
    tick.start(10);
    window.renderclips();
    if (!done)
        loop.exec();
    Pull result{took.nsecsElapsed() / 1e9,
                cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - guiCpu,
                cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu,
                worstBefore,
                worst,
                worstEnd};
    std::cout.rdbuf(console);
    if (QDir(out).entryList(QDir::Files).size() != fileCount)
        qFatal("the pull did not copy every file");
    return result;
}

} // namespace

QM_BENCH(jobpanel) {
    QTemporaryDir dataHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QTemporaryDir scratch;
    const QString src = scratch.path() + QStringLiteral("/src");
    const QString out = scratch.path() + QStringLiteral("/out");
    QByteArray block(fileSize, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + (i >> 8));

    Mywindow window(nullptr);
    window.prefs.setFlag("verifiedCopy", true);
    auto seam = std::make_unique<PullDialogs>();
    PullDialogs* dialogs = seam.get();
    dialogs->outFolder = out;
    window.setDialogs(std::move(seam));
    QList<ClipInfo> clips;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = src + QStringLiteral("/C%1.mov").arg(i, 5, 10, QLatin1Char('0'));
        block[0] = char(i);
        bench::writeFile(path, block);
        const QFileInfo fi(path);
        ClipInfo clip;
        clip.fullpath = path;
        clip.folder = fi.absolutePath();
        clip.fn = fi.fileName();
        clip.basename = fi.completeBaseName();
        clip.bytes = fileSize;
        clip.fileSize = 0.0;
        clips << clip;
        window.model.appendEntries({CsvInfo(clip.basename)});
    }
    window.model.addMedia(clips);
    window.findmatches();
    window.show();

    JobPanel* panel = window.jobPanel();
    // As the user does it, from the menu.
    auto setShown = [&](bool shown) {
        if (panel->isVisible() != shown)
            panel->toggleViewAction()->trigger();
    };
    // Taking turns, each side first in every other round; only the pull is timed, not the
    // clearing of the output folder before it.
    constexpr int runs = 5;
    bench::Runs shown;
    bench::Runs hidden;
    bench::Runs guiShown;
    bench::Runs guiHidden;
    bench::Runs processShown;
    bench::Runs processHidden;
    // Before the job, while it copies, at its end; panel shown and hidden.
    double longest[3][2] = {};
    for (int round = 0; round < runs; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool show = (round + turn) % 2 == 0;
            setShown(show);
            const Pull p = pull(window, *dialogs, out);
            (show ? shown : hidden).times.push_back(p.seconds);
            (show ? guiShown : guiHidden).times.push_back(p.guiCpu);
            (show ? processShown : processHidden).times.push_back(p.processCpu);
            const double gaps[3] = {p.longestBeforeMs, p.longestWaitMs, p.longestEndMs};
            for (int part = 0; part < 3; ++part)
                longest[part][show ? 0 : 1] = std::max(longest[part][show ? 0 : 1], gaps[part]);
        }
    }
    bench::print("verified pull of %d files of %d bytes through the window, RelWithDebInfo:\n",
                 fileCount, fileSize);
    bench::printRatio("  panel shown / panel hidden", shown, hidden);
    // The panel's cost is the GUI thread's CPU time; the disk's noise is not in it.
    bench::printRatio("  the same in CPU time of the GUI thread", guiShown, guiHidden);
    bench::printRatio("  the same in CPU time of the process", processShown, processHidden);
    const char* const parts[3] = {"before the first file (checks, set-up, start)",
                                  "while the job copies",
                                  "at its end (records, matching again, up to the report)"};
    for (int part = 0; part < 3; ++part)
        bench::print("  longest gap of the 10 ms timer on the GUI thread %s: panel shown %.1f ms, "
                     "hidden %.1f ms\n",
                     parts[part], longest[part][0], longest[part][1]);
    QDir(out).removeRecursively();
    qputenv("XDG_DATA_HOME", oldHome);
}
