// The copy job against the copy tool alone: the real job (the window's renderclips with the
// output folder answered) beside the same rsync commands run one after another from a plain loop,
// and one cp of the whole set as the disk's limit.
#include "bench.h"

#include "common/numbers.h"
#include "copy/copyrules.h"
#include "core/job/reports.h"
#include "window/dialogs.h"
#include "window/windowInit.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers the output folder, says Yes, and reports the end of the job.
class JobDialogs : public Dialogs {
public:
    QString outFolder;
    std::function<void(const QString&)> onBox;

    QString existingDirectory(QWidget*, const QString&, const QString&) override {
        return outFolder;
    }
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    // The Copy question: copy, into the one output folder.
    int chooseItem(QWidget*, const QString&, const QString&, const QStringList&,
                   int current) override {
        return current;
    }
    void about(QWidget*, const QString&, const QString& text) override { onBox(text); }
    bool report(QWidget*, const qm::EndReport& report,
                const std::function<void(const QString&)>&) override {
        onBox(qm::plainText(report));
        return false;
    }
};

QStringList makeFiles(const QString& dir, int count, qint64 size) {
    QDir().mkpath(dir);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QStringLiteral("/C%1.mov").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        for (qint64 left = size; left > 0; left -= block.size())
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        files << path;
    }
    return files;
}

void emptyFolder(const QString& dir) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

// Writes back what earlier runs left dirty, so that no run pays for another.
void settle() {
    ::sync();
}

// Wall time, and the CPU time of this process alone (the copy tools' own time is not in it):
// what the job costs around the tool, whatever else the machine is doing.
struct Timing {
    double wall = 1e300;
    double cpu = 1e300;

    void keepBest(const Timing& t) {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
};

double ownCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6 + double(ru.ru_stime.tv_sec) +
           ru.ru_stime.tv_usec / 1e6;
}

Timing measure(const std::function<void()>& fn) {
    const double cpu0 = ownCpuSeconds();
    const double wall = bench::seconds(fn);
    return {wall, ownCpuSeconds() - cpu0};
}

Timing runCp(const QStringList& files, const QString& out) {
    return measure([&] {
        QProcess cp;
        cp.start(QStringLiteral("cp"),
                 QStringList{QStringLiteral("--")} + files + QStringList{out});
        cp.waitForFinished(-1);
        if (cp.exitCode() != 0)
            qFatal("cp failed");
    });
}

Timing runLoop(const QStringList& files, const QString& out) {
    return measure([&] {
        for (const QString& path : files) {
            ClipInfo clip;
            clip.fullpath = path;
            clip.fn = QFileInfo(path).fileName();
            const qm::copy::CommandLine command =
                qm::copy::commandLine(clip, out, qm::Platform::Other);
            QProcess rsync;
            rsync.setProcessChannelMode(QProcess::MergedChannels);
            rsync.start(command.program, command.arguments);
            rsync.waitForFinished(-1);
            rsync.readAll();
            if (rsync.exitCode() != 0)
                qFatal("rsync failed");
        }
    });
}

Timing runJob(const QStringList& files, const QString& out, bool verified = false) {
    Mywindow window(nullptr);
    window.prefs.setFlag("verifiedCopy", verified);
    auto dialogs = std::make_unique<JobDialogs>();
    JobDialogs* seam = dialogs.get();
    window.setDialogs(std::move(dialogs));
    seam->outFolder = out;
    for (const QString& path : files) {
        const QFileInfo fi(path);
        ClipInfo clip;
        clip.fullpath = path;
        clip.folder = fi.absolutePath();
        clip.fn = fi.fileName();
        clip.basename = fi.completeBaseName();
        clip.fileSize = qm::roundHalfEven(double(fi.size()) / 1024 / 1024 / 1024, 3);
        clip.bytes = fi.size();
        window.model.addMedia({clip});
        window.model.appendEntries({CsvInfo(clip.basename)});
    }
    window.findmatches();

    // The job's trace lines (three per file) go nowhere, as for a program started from a desktop.
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    QString last;
    const Timing took = measure([&] {
        QEventLoop loop;
        bool done = false;
        seam->onBox = [&](const QString& text) {
            last = text;
            done = true;
            loop.quit();
        };
        window.renderclips();
        if (!done)
            loop.exec();
        if (!last.startsWith(QLatin1String("Done\n")))
            qFatal("job ended with: %s", qPrintable(last));
    });
    std::cout.rdbuf(console);
    return took;
}

void compare(const char* label, int count, qint64 size) {
    QTemporaryDir scratch;
    const QString src = scratch.path() + QStringLiteral("/src");
    const QString out = scratch.path() + QStringLiteral("/out");
    const QStringList files = makeFiles(src, count, size);

    // The first cp also brings the sources into the cache.
    Timing cp;
    for (int round = 0; round < 2; ++round) {
        emptyFolder(out);
        settle();
        cp.keepBest(runCp(files, out));
    }
    // Loop and job take turns, best of two each, and each goes first once: a busy moment of the
    // shared machine, or the disk still freeing the previous run's blocks, then does not fall on
    // one of them alone.
    Timing loop;
    Timing job;
    for (int round = 0; round < 2; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            emptyFolder(out);
            settle();
            if ((round + turn) % 2 == 0) {
                loop.keepBest(runLoop(files, out));
            } else {
                job.keepBest(runJob(files, out));
                if (QDir(out).entryList(QDir::Files).size() != count)
                    qFatal("the job did not copy every file");
            }
        }
    }
    emptyFolder(out);

    bench::print("%s: cp %.3f s, rsync loop %.3f s, job %.3f s; job/loop %.3f, job/cp %.1f, "
                 "loop/cp %.1f\n",
                 label, cp.wall, loop.wall, job.wall, job.wall / loop.wall, job.wall / cp.wall,
                 loop.wall / cp.wall);
    bench::print("  own CPU of this process per file: rsync loop %.2f ms, job %.2f ms\n",
                 loop.cpu * 1000 / count, job.cpu * 1000 / count);
}

} // namespace

// The command line's pull of the same files with the verified engine, from its start to its end.
Timing runPull(const QString& summary, const QString& src, const QString& out) {
    return measure([&] {
        QProcess pull;
        pull.start(QStringLiteral(QM_PULL_PROGRAM),
                   {QStringLiteral("--engine"), QStringLiteral("verified"), QStringLiteral("--out"),
                    out, QStringLiteral("--media"), src, summary});
        pull.waitForFinished(-1);
        pull.readAll();
        if (pull.exitStatus() != QProcess::NormalExit || pull.exitCode() != 0)
            qFatal("quillmere-pull failed: %s", pull.readAllStandardError().constData());
    });
}

QM_BENCH(verifiedjob) {
    QTemporaryDir dataHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QTemporaryDir scratch;
    const QString src = scratch.path() + QStringLiteral("/src");
    const QString out = scratch.path() + QStringLiteral("/out");
    constexpr int count = 1000;
    const QStringList files = makeFiles(src, count, qint64(256) << 10);
    // A summary of the files' names, for the command line.
    QStringList names;
    for (const QString& path : files)
        names << QFileInfo(path).completeBaseName();
    const QString summary = scratch.path() + QStringLiteral("/summary.txt");
    bench::writeFile(summary, bench::summaryBytes(names));

    // Each run starts from an empty output folder with nothing dirty in the cache; `sync` is
    // inside each timing, so that every contender pays for getting its copies onto the disk.
    // rsync takes a minute a run: three of them; the two fast contenders take turns seven times.
    const int rsyncRuns = 3;
    const int runs = 7;
    bench::Runs rsyncJob, verifiedJob, pull;
    auto timed = [&](const std::function<void()>& fn) {
        emptyFolder(out);
        settle();
        const double wall = measure([&] {
                                fn();
                                settle();
                            }).wall;
        if (QDir(out).entryList(QDir::Files).size() != count)
            qFatal("a run did not copy every file");
        return wall;
    };
    for (int round = 0; round < runs; ++round) {
        if (round < rsyncRuns)
            rsyncJob.times.push_back(timed([&] { runJob(files, out, false); }));
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0)
                verifiedJob.times.push_back(timed([&] { runJob(files, out, true); }));
            else
                pull.times.push_back(timed([&] { runPull(summary, src, out); }));
        }
    }
    emptyFolder(out);
    bench::print("1000 x 256 KiB, %d runs of the rsync job and %d of the others, sync in each "
                 "timing, RelWithDebInfo:\n",
                 rsyncRuns, runs);
    bench::print("  job with rsync: min %.2f s, median %.2f s\n", rsyncJob.min(),
                 rsyncJob.median());
    bench::print("  job with the verified engine (read back): min %.3f s, median %.3f s\n",
                 verifiedJob.min(), verifiedJob.median());
    bench::print("  quillmere-pull --engine verified: min %.3f s, median %.3f s\n", pull.min(),
                 pull.median());
    bench::print("  rsync job / verified job: min %.1f, median %.1f\n",
                 rsyncJob.min() / verifiedJob.min(), rsyncJob.median() / verifiedJob.median());
    bench::print("  quillmere-pull / window job (verified): min %.3f, median %.3f\n",
                 pull.min() / verifiedJob.min(), pull.median() / verifiedJob.median());
    qputenv("XDG_DATA_HOME", oldHome);
}

QM_BENCH(copy) {
    // The window loads and may write preferences: keep them away from the user's own.
    QTemporaryDir dataHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));

    compare("4 x 512 MiB", 4, qint64(512) << 20);
    compare("1000 x 256 KiB", 1000, qint64(256) << 10);

    qputenv("XDG_DATA_HOME", oldHome);
}
