// The verified copy engine against cp, both followed by sync inside the timing: without the
// read-back (the cost of hashing and of the temporary name) and with it (reading the copy back
// from the disk). Also the peak memory of this process above its size before the copy.
#include "bench.h"

#include "copy/verifiedcopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

namespace verified = qm::verified;

// Each file's bytes come from a generator seeded with its index plus one, so every run copies the
// same data and no two files share a seed. Files above 1 MiB repeat one random block. The result
// holds bare names, not paths, so callers put the folder in front. The closing sync keeps the
// write-back of the sources out of the first timing.
QStringList makeFiles(const QString& dir, int count, qint64 size) {
    QDir().mkpath(dir);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator rng(quint32(i + 1));
        rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const QString path = dir + QStringLiteral("/C%1.mov").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // The last write is cut to what remains: a 256 KiB file takes one write of 262,144 bytes,
        // then left turns negative and ends the loop, while a 512 MiB file takes 512 whole blocks.
        for (qint64 left = size; left > 0; left -= block.size())
            if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
                qFatal("cannot write %s", qPrintable(path));
    }
    ::sync();
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// The sync settles the deletions here, so that the next timed sync does not pay for them.
void emptyFolder(const QString& dir) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    ::sync();
}

// The sync belongs to the time because cp may return with its data still in the page cache. It
// flushes every file system, so other writers on the machine count too.
double timed(const std::function<void()>& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    ::sync();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void runSet(const char* label, int count, qint64 size, int runs, bool withGoals) {
    QTemporaryDir scratch;
    const QString media = scratch.path() + QStringLiteral("/media");
    const QString out = scratch.path() + QStringLiteral("/out");
    const qint64 free = QStorageInfo(scratch.path()).bytesAvailable();
    // Space for the sources and one copy, as the output is emptied before each contender, plus 1
    // GiB to spare: 4 x 512 MiB needs 5 GiB free.
    if (free < 2 * count * size + (qint64(1) << 30)) {
        bench::print("%s: skipped, %.1f GiB free\n", label, free / double(1 << 30));
        return;
    }
    const QStringList names = makeFiles(media, count, size);

    // One cp process takes all the files, so its start-up is paid once per timing.
    auto cp = [&] {
        QStringList args;
        for (const QString& n : names)
            args << media + QLatin1Char('/') + n;
        args << out + QLatin1Char('/');
        if (QProcess::execute(QStringLiteral("cp"), args) != 0)
            qFatal("cp failed");
    };
    // Shared by all the engine contenders, so the printed peak is the largest of any variant in
    // any run. cp is a process of its own and does not enter it.
    qint64 peakKiB = 0;
    auto engine = [&](bool readBack, verified::Flush flush) {
        // The two settings are captured by value, since they are parameters of the outer lambda
        // and are gone when the returned one runs. The rest are locals of runSet, which outlive
        // every call.
        return [&, readBack, flush] {
            verified::Options options;
            options.readBack = readBack;
            options.flush = flush;
            const bench::Memory memory;
            for (const QString& n : names) {
                verified::Control control;
                const verified::Result r = verified::copyFile(
                    media + QLatin1Char('/') + n, out + QLatin1Char('/') + n, control, options);
                if (r.outcome != verified::Outcome::Copied)
                    qFatal("copy failed: %s", qPrintable(r.reason));
            }
            // With DataOnly, a single call for the whole file system follows the last file, inside
            // the timing and inside the memory measurement.
            if (flush == verified::Flush::DataOnly && !verified::syncFileSystem(out, nullptr))
                qFatal("syncfs failed");
            peakKiB = std::max(peakKiB, memory.peakAbove() / 1024);
        };
    };
    struct Contender {
        const char* name;
        std::function<void()> fn;
        const char* goal;
    };
    // cp must stay first: the ratios below divide by the time at index 0.
    const std::vector<Contender> contenders = {
        {"cp", cp, ""},
        {"engine, no read-back", engine(false, verified::Flush::EachFile), " (goal <= 1.3)"},
        {"engine, read-back", engine(true, verified::Flush::EachFile), " (goal <= 2.5)"},
        {"engine, read-back, data-only flush + one syncfs", engine(true, verified::Flush::DataOnly),
         ""},
    };

    std::vector<bench::Runs> seconds(contenders.size()), ratios(contenders.size());
    for (int run = 0; run < runs; ++run) {
        std::vector<double> t(contenders.size());
        // Each contender goes first in turn, so none always meets a cold or a busy disk.
        for (size_t k = 0; k < contenders.size(); ++k) {
            // With four contenders, run 1 goes 1, 2, 3, 0. The index i still names the contender,
            // so times land in the right place whatever the order.
            const size_t i = (k + size_t(run)) % contenders.size();
            emptyFolder(out);
            t[i] = timed(contenders[i].fn);
            seconds[i].times.push_back(t[i]);
        }
        // The ratios wait for the end of the round, because cp may be the last to run. Each one
        // compares times of the same round.
        for (size_t i = 0; i < contenders.size(); ++i)
            ratios[i].times.push_back(t[i] / t[0]);
    }
    emptyFolder(out);

    const double mib = double(count) * size / (1 << 20);
    bench::print("%s (%d runs, sync inside each timing):\n", label, runs);
    for (size_t i = 0; i < contenders.size(); ++i)
        bench::print("  %s: min %.3f s (%.0f MiB/s), median %.3f s; /cp min %.2f, median "
                     "%.2f%s\n",
                     contenders[i].name, seconds[i].min(), mib / seconds[i].min(),
                     seconds[i].median(), ratios[i].min(), ratios[i].median(),
                     withGoals ? contenders[i].goal : "");
    bench::print("  peak memory above the size before the copy: %.1f MiB%s\n", peakKiB / 1024.0,
                 withGoals ? " (goal <= 64)" : "");
}

} // namespace

QM_BENCH(verified) {
    runSet("4 x 512 MiB", 4, qint64(512) << 20, 5, true);
    // The many small files let the costs per file weigh more. The goals are set for the big files
    // alone, so none are printed here.
    runSet("1000 x 256 KiB", 1000, qint64(256) << 10, 3, false);
}
