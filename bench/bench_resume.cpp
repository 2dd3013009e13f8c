// A verified job of 10,000 small files whole, against its resume after 9,000 were finished: the
// job is stopped once 9,000 files have ended, which leaves what a killed run leaves (the copies
// and the resume journal; the stop also writes a manifest, which a resume does not read), and a
// job of the same list into the same folder resumes it. The page cache is dropped before each
// timed job where this process may (root), so that the whole job reads its sources from the disk
// and the resume pays for what it looks up there.
#include "bench.h"

#include "copy/copyjob.h"
#include "copy/resumejournal.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

constexpr int files = 10000;
constexpr int finished = 9000;
constexpr qint64 fileSize = qint64(32) << 10;

QList<qm::CopyItem> makeItems(const QString& media, const QString& out) {
    QDir().mkpath(media);
    QByteArray bytes(int(fileSize), Qt::Uninitialized);
    QList<qm::CopyItem> items;
    for (int i = 0; i < files; ++i) {
        QRandomGenerator rng(quint32(i + 1));
        rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        ClipInfo clip;
        clip.fn = QStringLiteral("C%1.mov").arg(i, 5, 10, QLatin1Char('0'));
        clip.fullpath = media + QLatin1Char('/') + clip.fn;
        clip.bytes = fileSize;
        QFile file(clip.fullpath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(clip.fullpath));
        items.append(qm::CopyItem(clip.fn, clip, out + QLatin1Char('/') + clip.fn));
    }
    return items;
}

bool dropCaches() {
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

// Runs the job to its end; `stopAfter` > 0 stops it once that many files have ended.
void runJob(const QList<qm::CopyItem>& items, const QString& out, int stopAfter) {
    qm::CopyJob::Options options;
    options.outputFolder = out;
    options.engine = qm::CopyJob::Engine::Verified;
    qm::CopyJob job(items, options);
    QEventLoop loop;
    QObject::connect(&job, &qm::CopyJob::finished, &loop, &QEventLoop::quit);
    if (stopAfter > 0)
        QObject::connect(&job, &qm::CopyJob::fileFinished, &job, [&] {
            if (job.filesEnded() == stopAfter)
                job.stop();
        });
    job.start();
    if (job.isRunning())
        loop.exec();
    // Without a journal the engine warns once, and goes on.
    if (!job.recordError().isEmpty() || !job.failures().isEmpty())
        qFatal("the job failed: %s", qPrintable(job.recordError() + job.failures().join('\n')));
}

} // namespace

QM_BENCH(resume) {
    QTemporaryDir scratch;
    const QString media = scratch.path() + QStringLiteral("/media");
    const QString out = scratch.path() + QStringLiteral("/out");
    if (QStorageInfo(scratch.path()).bytesAvailable() < 3 * files * fileSize)
        qFatal("too little free space");
    const QList<qm::CopyItem> items = makeItems(media, out);
    bool dropped = true;
    bench::Runs whole, unjournaled, resumed, ratio, journalCost;
    for (int run = 0; run < 5; ++run) {
        // The whole job with its journal, and without (a folder in the journal's place, which the
        // engine refuses to use), taking turns.
        for (int k = 0; k < 2; ++k) {
            const bool journal = (k + run) % 2 == 0;
            QDir(out).removeRecursively();
            QDir().mkpath(journal ? out : qm::ResumeJournal::pathIn(out));
            dropped = dropCaches() && dropped;
            (journal ? whole : unjournaled)
                .times.push_back(
                    bench::timeOnce([&] { runJob(items, out, 0); }, bench::Clock::Wall));
        }
        journalCost.times.push_back(whole.times.back() / unjournaled.times.back());

        QDir(out).removeRecursively();
        QDir().mkpath(out);
        runJob(items, out, finished);
        const std::optional<int> journaled = qm::resumableFiles(out);
        if (!journaled || *journaled != finished)
            qFatal("the stopped job left %d files in its journal", journaled.value_or(0));
        dropped = dropCaches() && dropped;
        resumed.times.push_back(
            bench::timeOnce([&] { runJob(items, out, 0); }, bench::Clock::Wall));
        ratio.times.push_back(resumed.times.back() / whole.times.back());
    }
    QDir(out).removeRecursively();
    bench::print("verified job of %d x %lld KiB, whole: min %.2f s, median %.2f s\n", files,
                 fileSize >> 10, whole.min(), whole.median());
    bench::print("the same without a journal: min %.2f s, median %.2f s; with / without: min "
                 "%.3f, median %.3f\n",
                 unjournaled.min(), unjournaled.median(), journalCost.min(), journalCost.median());
    bench::print("resume after %d finished: min %.2f s, median %.2f s\n", finished, resumed.min(),
                 resumed.median());
    bench::print("resume / whole: min %.3f, median %.3f (goal <= 0.15; 5 runs, page cache %s)\n",
                 ratio.min(), ratio.median(),
                 dropped ? "dropped before each timed job" : "not dropped (not root)");
}
