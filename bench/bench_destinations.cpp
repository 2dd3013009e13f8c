// Copying into two output folders on two file systems from one read of each file, against the same
// pull into one: quillmere-pull run as a child with the cache dropped before each run, its read
// bytes sampled from /proc/<pid>/io while it runs.
#include "bench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

// Writes four 256 MiB files of random bytes, then times quillmere-pull copying them into one
// output folder and into two, five runs of each through bench::alternate. Each run goes through
// pull, which clears the output folders, drops the cache, starts the child and samples its read
// counter until it ends. The two callbacks leave their latest Pull in captured variables, so the
// times cover all runs while the byte counts come from the last run of each side. Nothing is
// measured unless /dev/shm offers a second file system.
constexpr int files = 4;
constexpr qint64 fileSize = qint64(256) << 20;

// Only root may drop the page cache; elsewhere the runs read from the cache, and say so.
bool dropCache() {
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

// rchar counts the bytes handed over by read calls, whether they came from the disk or the page
// cache, so the figure holds even when the cache was not dropped. Returns -1 when the process
// entry cannot be opened or has no such line.
qint64 readBytesOf(qint64 pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct Pull {
    double seconds = 0;
    qint64 read = -1; // the last sample before it ended
};

Pull pull(const QString& root, const QStringList& outs) {
    // Leftovers of the previous run go before the cache is dropped and before the clock starts, so
    // deleting them is not timed.
    for (const QString& out : outs)
        QDir(out).removeRecursively();
    const bool dropped = dropCache();
    QStringList arguments{QStringLiteral("--engine"), QStringLiteral("verified"),
                          QStringLiteral("--media"), QStringLiteral("media")};
    for (const QString& out : outs)
        arguments << QStringLiteral("--out") << out;
    arguments << QStringLiteral("job.txt");
    QProcess process;
    // The arguments name the media folder and job.txt relative to this directory.
    process.setWorkingDirectory(root);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(QM_PULL_PROGRAM), arguments);
    if (!process.waitForStarted())
        qFatal("quillmere-pull did not start");
    Pull result;
    // Each wait that times out after 20 ms takes one sample. A failed sample leaves the previous
    // one in place, and whatever is read after the last sample is not counted.
    while (!process.waitForFinished(20))
        if (const qint64 read = readBytesOf(process.processId()); read >= 0)
            result.read = read;
    result.seconds = clock.elapsed() / 1000.0;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("quillmere-pull failed");
    if (!dropped)
        bench::print("   (the page cache could not be dropped: this run read from the cache)\n");
    return result;
}

} // namespace

QM_BENCH(destinations) {
    QTemporaryDir scratch;
    QTemporaryDir other(QStringLiteral("/dev/shm/qm-bench-XXXXXX"));
    const QString root = scratch.path();
    // Equal mount points mean both folders lie on one file system, which would defeat the
    // comparison.
    if (!other.isValid() ||
        QStorageInfo(other.path()).rootPath() == QStorageInfo(root).rootPath()) {
        bench::print("   skipped: no second file system (/dev/shm)\n");
        return;
    }
    QStringList names;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("A%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        names << name;
        QFile file(root + QStringLiteral("/media/") + name + QStringLiteral(".mov"));
        QDir().mkpath(root + QStringLiteral("/media"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the media");
        QRandomGenerator rng(quint32(i + 1));
        // Only whole blocks are written, so fileSize must be a multiple of 1 MiB: here 256 writes
        // a file.
        for (qint64 left = fileSize; left > 0; left -= block.size()) {
            // fillRange counts 32-bit words, not bytes: 1,048,576 / 4 = 262,144.
            rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    bench::writeFile(root + QStringLiteral("/job.txt"), bench::summaryBytes(names));
    const QString one = root + QStringLiteral("/out");
    const QString two = other.path() + QStringLiteral("/out");
    Pull single, both;
    const auto [twoRuns, oneRuns] = bench::alternate(
        5,
        [&] {
            both = pull(root, {one, two});
        },
        [&] { single = pull(root, {one}); });
    bench::print("   %d files of %lld MiB; second folder on %s\n", files,
                 static_cast<long long>(fileSize >> 20), qPrintable(other.path()));
    bench::printRatio("two folders / one folder, seconds", twoRuns, oneRuns);
    const double total = double(files) * double(fileSize);
    bench::print("   bytes read by the pull, as multiples of the media (last run): one folder "
                 "%.2f, two folders %.2f (each copy read back once; the media once: one folder "
                 "2, two folders 3)\n",
                 single.read / total, both.read / total);
}
