// quillmere-pull with the verified engine, run as a child the way a user runs it (an ALE naming
// the clips, --media, --out), against the system's tools copying the same files: many small files
// (cp -r), frame sequences (find | xargs cp), a few large files (dd with direct I/O, read back).
// Then the pull's peak memory for 100,000 and 10,000 frames, which gives its cost per file. The
// page cache is dropped before each run of either side (as root) and `sync` ends every timing, so
// both sides read from the disk and land on it.
//
// For quick tries: QM_FRAMES_SCALE multiplies the file counts (and the size of the large files),
// QM_FRAMES_RUNS sets the runs of each side (5), QM_FRAMES_PARTS picks parts (default "abcd").
#include "bench.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = KiB * KiB;

double scale() {
    bool ok = false;
    const double s = qEnvironmentVariable("QM_FRAMES_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}

int scaled(int count) {
    return std::max(1, int(count * scale() + 0.5));
}

int runCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QM_FRAMES_RUNS", &ok);
    return ok && n > 0 ? n : 5;
}

bool partWanted(char part) {
    const QByteArray parts = qgetenv("QM_FRAMES_PARTS");
    return parts.isEmpty() || parts.contains(part);
}

QString quoted(const QString& path) {
    QString text = path;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

struct Child {
    double seconds = 0;
    qint64 peakKiB = 0; // ru_maxrss of the child
};

// Runs a program to its end with its output in `log`, then syncs; both inside the time. Stops the
// benchmark when it fails. Started through a small program that reports its peak memory: a child
// of the benchmark would carry the benchmark's own peak across its exec.
Child run(const QString& program, const QStringList& arguments, const QString& log) {
    const QString report = log + QStringLiteral(".peak");
    std::vector<QByteArray> bytes{QByteArrayLiteral(QM_PEAK_RSS_PROGRAM), QFile::encodeName(report),
                                  QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    Child child;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        qFatal("cannot start %s: %s", argv[0], strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            qFatal("waitpid failed: %s", strerror(errno));
    ::sync();
    child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s ended with status %d; its output is in %s", argv[2], status,
               logPath.constData());
    QFile peak(report);
    bool ok = false;
    if (peak.open(QIODevice::ReadOnly))
        child.peakKiB = peak.readAll().trimmed().toLongLong(&ok);
    if (!ok)
        qFatal("no peak memory in %s", qPrintable(report));
    return child;
}

Child shell(const QString& script, const QString& log) {
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, log);
}

// Only root may drop the page cache; without it both sides read what the cache holds.
bool dropCache() {
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

// Random bytes that the files take slices of: each file differs from its neighbours, and making
// 100,000 of them costs little.
class Pool {
public:
    Pool() : bytes(int(16 * MiB), Qt::Uninitialized) {
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    }

    // Writes `size` bytes to a new file; `header` replaces its first bytes.
    void write(const QString& path, qint64 size, quint32 seed,
               const QByteArray& header = QByteArray()) const {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        constexpr qint64 block = 8 * MiB;
        qint64 offset = (qint64(seed) * 4099 * 64) % (bytes.size() - block);
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min(block, size - done);
            QByteArray piece = QByteArray::fromRawData(bytes.constData() + offset, int(n));
            if (done == 0 && !header.isEmpty()) {
                piece = QByteArray(bytes.constData() + offset, int(n));
                piece.replace(0, std::min<int>(header.size(), int(n)), header.left(int(n)));
            }
            if (file.write(piece) != n)
                qFatal("cannot write %s", qPrintable(path));
            done += n;
            offset = (offset + 4099 * 64) % (bytes.size() - block);
        }
        if (!file.flush())
            qFatal("cannot write %s", qPrintable(path));
    }

private:
    QByteArray bytes;
};

// The first 2048 bytes of a big-endian DPX frame whose header gives no timecode and no reel.
QByteArray dpxHeader(qint64 fileSize) {
    QByteArray header(2048, '\0');
    auto put32 = [&header](int at, quint32 value) {
        for (int k = 0; k < 4; ++k)
            header[at + k] = char(value >> (24 - 8 * k));
    };
    header.replace(0, 4, "SDPX");
    put32(4, 2048); // the image data's offset
    header.replace(8, 4, "V2.0");
    put32(16, quint32(fileSize));
    return header;
}

// The start of a QuickTime movie of `fileSize` bytes: a movie of one frame made by ffmpeg, then
// a `free` atom that the rest of the file fills. The scan reads each movie's header, and a file
// of random bytes would make the demuxer probe every format it knows, some 7 ms a file, which no
// camera file costs. Empty, and said so, without ffmpeg.
QByteArray movieStart(const QString& dir, qint64 fileSize) {
    static QByteArray movie;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString path = dir + QStringLiteral("/one-frame.mov");
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=64x64:rate=24:duration=0.0417"),
                      QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-y"), path});
        QFile file(path);
        if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 &&
            file.open(QIODevice::ReadOnly))
            movie = file.readAll();
        file.remove();
        if (movie.isEmpty())
            bench::print("   (no ffmpeg: the movies are random bytes, which the scan probes as "
                         "every format)\n");
    }
    if (movie.isEmpty() || fileSize < movie.size() + 8 || fileSize - movie.size() > 0xffffffff)
        return QByteArray();
    QByteArray start = movie;
    const quint32 rest = quint32(fileSize - movie.size());
    for (int k = 0; k < 4; ++k)
        start += char(rest >> (24 - 8 * k));
    return start + "free";
}

// An ALE whose Name column lists `names`.
QByteArray aleOf(const QStringList& names) {
    QByteArray text = "Heading\nFIELD_DELIM\tTABS\nFPS\t24\n\nColumn\nName\n\nData\n";
    for (const QString& name : names)
        text += name.toUtf8() + '\n';
    return text;
}

// The regular files below `folder` outside its ascmhl folder: what was copied.
int filesCopied(const QString& folder) {
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (!it.next().contains(QLatin1String("/ascmhl/")))
            ++count;
    return count;
}

// A fixture: its media, the list naming its clips, and where the copies go.
struct Fixture {
    QString root;
    QString media;
    QString list;
    QString out;
    QString log;
    int files = 0;
    qint64 bytes = 0;
};

Fixture fixtureIn(const QString& root) {
    Fixture f;
    f.root = root;
    f.media = root + QStringLiteral("/media");
    f.list = root + QStringLiteral("/list.ale");
    f.out = root + QStringLiteral("/out");
    f.log = root + QStringLiteral("/child.log");
    QDir().mkpath(f.media);
    return f;
}

// Movies C00001.mov ... of `size` bytes, the list naming each.
Fixture plainFiles(const QString& root, const Pool& pool, int count, qint64 size,
                   const QString& prefix) {
    Fixture f = fixtureIn(root);
    const QByteArray header = movieStart(root, size);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = prefix + QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        pool.write(f.media + QLatin1Char('/') + name + QStringLiteral(".mov"), size, quint32(i + 1),
                   header);
        names << name;
    }
    bench::writeFile(f.list, aleOf(names));
    f.files = count;
    f.bytes = count * size;
    ::sync();
    return f;
}

// `sequences` DPX sequences of `frames` frames each, one a folder as a camera or a scan writes
// them (A001_C001_0101AB/A001_C001_0101AB.0086400.dpx), the list naming each sequence.
Fixture frameSequences(const QString& root, const Pool& pool, int sequences, int frames,
                       qint64 size) {
    Fixture f = fixtureIn(root);
    const QByteArray header = dpxHeader(size);
    QStringList names;
    for (int s = 0; s < sequences; ++s) {
        const QString name = QStringLiteral("A001_C%1_0101AB").arg(s + 1, 3, 10, QLatin1Char('0'));
        const QString folder = f.media + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        for (int i = 0; i < frames; ++i)
            pool.write(folder + QLatin1Char('/') + name +
                           QStringLiteral(".%1.dpx").arg(86400 + i, 7, 10, QLatin1Char('0')),
                       size, quint32(s * frames + i + 1), header);
        names << name;
    }
    bench::writeFile(f.list, aleOf(names));
    f.files = sequences * frames;
    f.bytes = f.files * size;
    ::sync();
    return f;
}

Child pull(const Fixture& f) {
    return run(QStringLiteral(QM_PULL_PROGRAM),
               {QStringLiteral("--engine"), QStringLiteral("verified"), QStringLiteral("--media"),
                f.media, QStringLiteral("--out"), f.out, f.list},
               f.log);
}

struct Compared {
    bench::Runs pull, reference;
    std::vector<qint64> peaksKiB; // of the pulls
    bool dropped = true;
};

// The pull and the reference `runs` times each, taking turns (the reference first in every other
// round), the output folder removed and the page cache dropped before each. The first pull's copy
// is counted, so that a pull that left files behind cannot pass for a fast one.
Compared compare(const Fixture& f, int runs, const std::function<Child()>& reference) {
    Compared c;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool pulling = (k == 0) == (i % 2 == 0);
            QDir(f.out).removeRecursively();
            c.dropped = dropCache() && c.dropped;
            if (pulling) {
                const Child child = pull(f);
                c.pull.times.push_back(child.seconds);
                c.peaksKiB.push_back(child.peakKiB);
                if (i == 0 && filesCopied(f.out) != f.files)
                    qFatal("the pull copied %d of %d files", filesCopied(f.out), f.files);
            } else {
                c.reference.times.push_back(reference().seconds);
            }
        }
    }
    QDir(f.out).removeRecursively();
    return c;
}

void printCompared(const char* label, const Compared& c, const Fixture& f, const char* goal) {
    bench::printRatio(label, c.pull, c.reference);
    const double mib = double(f.bytes) / MiB;
    bench::print("   %s; pull %.0f MiB/s, reference %.0f MiB/s (by min); pull peak memory %.1f "
                 "MiB%s\n",
                 goal, mib / c.pull.min(), mib / c.reference.min(),
                 double(*std::max_element(c.peaksKiB.begin(), c.peaksKiB.end())) / KiB,
                 c.dropped ? "" : " (page cache not dropped: not root)");
}

bool roomFor(const QString& root, qint64 needed, const char* part) {
    const qint64 free = QStorageInfo(root).bytesAvailable();
    if (free >= needed + 2 * 1024 * MiB)
        return true;
    bench::print("%s: skipped, it needs %.1f GiB and %.1f GiB are free\n", part,
                 double(needed) / (1024 * MiB), double(free) / (1024 * MiB));
    return false;
}

// A file system block or more a file, and its inode: the files' room on the disk.
qint64 onDisk(int files, qint64 size) {
    return qint64(files) * (std::max<qint64>(size, 4 * KiB) + 4 * KiB);
}

void smallFiles(const QString& base, const Pool& pool) {
    const int count = scaled(10000);
    const qint64 size = 64 * KiB;
    if (!roomFor(base, 2 * onDisk(count, size), "a. small files"))
        return;
    QTemporaryDir scratch(base + QStringLiteral("/frames-a-XXXXXX"));
    const Fixture f = plainFiles(scratch.path(), pool, count, size, QStringLiteral("C"));
    const Compared c = compare(f, runCount(), [&] {
        return shell(QStringLiteral("cp -r %1 %2").arg(quoted(f.media), quoted(f.out)), f.log);
    });
    bench::print("a. %d files of 64 KiB, quillmere-pull --engine verified / cp -r + sync\n", count);
    printCompared("   seconds", c, f, "goal <= 1.8");
}

// Each sequence into a folder of its own, as the pull lays them out.
QString findAndCopy(const Fixture& f) {
    return QStringLiteral("cd %1 && for d in */; do mkdir -p %2/\"$d\" && find \"$d\" -name "
                          "'*.dpx' -print0 | xargs -0 cp -t %2/\"$d\" || exit 1; done")
        .arg(quoted(f.media), quoted(f.out));
}

void framesAndMemory(const QString& base, const Pool& pool) {
    const int sequences = 10;
    const int frames = scaled(10000);
    const qint64 size = 16 * KiB;
    if (!roomFor(base, 2 * onDisk(sequences * frames, size), "b. and d. frame sequences"))
        return;
    std::vector<qint64> peaks;
    int files = 0;
    {
        QTemporaryDir scratch(base + QStringLiteral("/frames-b-XXXXXX"));
        const Fixture f = frameSequences(scratch.path(), pool, sequences, frames, size);
        files = f.files;
        if (partWanted('b')) {
            const Compared c = compare(f, runCount(), [&] { return shell(findAndCopy(f), f.log); });
            bench::print("b. %d DPX sequences of %d frames of 16 KiB, quillmere-pull --engine "
                         "verified / find | xargs cp + sync\n",
                         sequences, frames);
            printCompared("   seconds", c, f, "goal <= 2.0");
            peaks = c.peaksKiB;
        } else {
            for (int i = 0; i < 3; ++i) {
                QDir(f.out).removeRecursively();
                peaks.push_back(pull(f).peakKiB);
            }
            QDir(f.out).removeRecursively();
        }
    }
    if (!partWanted('d'))
        return;
    // The same shape with a tenth of the frames: the difference is what a file costs.
    std::vector<qint64> smallPeaks;
    const int fewFrames = std::max(1, frames / 10);
    int fewFiles = 0;
    {
        QTemporaryDir scratch(base + QStringLiteral("/frames-d-XXXXXX"));
        const Fixture f = frameSequences(scratch.path(), pool, sequences, fewFrames, size);
        fewFiles = f.files;
        for (int i = 0; i < 3; ++i) {
            QDir(f.out).removeRecursively();
            smallPeaks.push_back(pull(f).peakKiB);
        }
        QDir(f.out).removeRecursively();
    }
    const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
    const auto [fewLow, fewHigh] = std::minmax_element(smallPeaks.begin(), smallPeaks.end());
    const double goal = 64.0 + 0.5 * files / KiB;
    bench::print("d. peak memory of the pull (ru_maxrss), %d files: %.1f to %.1f MiB over %d "
                 "runs (goal <= 64 MiB + 0.5 KiB a file = %.1f MiB: %s)\n",
                 files, double(*low) / KiB, double(*high) / KiB, int(peaks.size()), goal,
                 *high / double(KiB) <= goal ? "met" : "not met");
    bench::print("   %d files: %.1f to %.1f MiB over %d runs; per file (%d files - %d files): "
                 "%.0f bytes\n",
                 fewFiles, double(*fewLow) / KiB, double(*fewHigh) / KiB, int(smallPeaks.size()),
                 files, fewFiles, double(*low - *fewLow) * KiB / (files - fewFiles));
}

void largeFiles(const QString& base, const Pool& pool) {
    const int count = 4;
    const qint64 size = std::max<qint64>(8 * MiB, qint64(1024 * scale() + 0.5) * MiB);
    if (!roomFor(base, 2 * onDisk(count, size), "c. large files"))
        return;
    QTemporaryDir scratch(base + QStringLiteral("/frames-c-XXXXXX"));
    const Fixture f = plainFiles(scratch.path(), pool, count, size, QStringLiteral("L"));
    QStringList steps{QStringLiteral("mkdir -p %1").arg(quoted(f.out))};
    for (const QString& name : QDir(f.media).entryList(QDir::Files, QDir::Name)) {
        const QString from = quoted(f.media + QLatin1Char('/') + name);
        const QString to = quoted(f.out + QLatin1Char('/') + name);
        steps << QStringLiteral("dd if=%1 of=%2 bs=8M iflag=direct oflag=direct status=none")
                     .arg(from, to)
              << QStringLiteral("dd if=%1 of=/dev/null bs=8M iflag=direct status=none").arg(to);
    }
    const Compared c =
        compare(f, runCount(), [&] { return shell(steps.join(QStringLiteral(" && ")), f.log); });
    bench::print("c. %d files of %lld MiB, quillmere-pull --engine verified / dd with direct I/O, "
                 "then read back with direct I/O, + sync\n",
                 count, static_cast<long long>(size / MiB));
    printCompared("   seconds", c, f, "goal <= 1.2");
}

} // namespace

QM_BENCH(frames) {
    // On the build's disk, whatever /tmp is.
    const QString base = QFileInfo(QStringLiteral(QM_PULL_PROGRAM)).absolutePath();
    if (::geteuid() != 0)
        bench::print("   not root: the page cache cannot be dropped, the runs read from it\n");
    const Pool pool;
    if (partWanted('a'))
        smallFiles(base, pool);
    if (partWanted('b') || partWanted('d'))
        framesAndMemory(base, pool);
    if (partWanted('c'))
        largeFiles(base, pool);
}
