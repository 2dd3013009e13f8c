// The folder check against its history: 10,000 small files checked by verifyFolder (and by
// `quillmere-pull --verify`) against `xxhsum -c` of the same files, each run reading the files
// from the disk; and reading a history of 1,000,000 records, its peak memory and time.
#include "bench.h"

#include "copy/mhl.h"
#include "copy/verifiedcopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

namespace mhl = qm::mhl;
namespace verified = qm::verified;

// Lets the system forget the cached pages of the files, so that the next reading comes from the
// disk (what the check does to each file itself before it reads it).
void evict(const QString& root, const QStringList& files) {
    for (const QString& rel : files) {
        // A length of 0 reaches to the end of the file. Only pages already on disk are dropped, so
        // freshly written files need the sync that comes before the first call.
        const int fd =
            ::open(QFile::encodeName(root + QLatin1Char('/') + rel).constData(), O_RDONLY);
        if (fd < 0)
            qFatal("cannot open %s", qPrintable(rel));
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Waits without a time limit and aborts the bench when the program cannot start, crashes or ends
// with another code than expected, so a failed run never yields a time.
void runProcess(const QString& program, const QStringList& arguments, const QString& dir,
                int expected = 0) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // Output is thrown away, so it costs the timed program no pipe to this process.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != expected)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
}

} // namespace

// Writes the files once, records their hashes in a history and in a list of xxhsum's, then times
// two checkers against xxhsum. Wall time is used because child processes do not show in this
// thread's CPU time.
QM_BENCH(foldercheck) {
    constexpr int count = 10000;
    constexpr int runsEach = 7;
    QTemporaryDir scratch;
    const QString out = scratch.path() + QStringLiteral("/out");
    QStringList files;
    QList<mhl::Entry> entries;
    qint64 bytes = 0;
    QByteArray block(64 << 10, Qt::Uninitialized);
    // The fixed seed gives the same contents each time. The block's 64 KiB cover the largest file,
    // which stays just under 32 KiB.
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    // Stepping by 7919 modulo 31,744 scatters the sizes in a repeatable way: file 0 has 1,024
    // bytes, file 1 has 8,943, and file 5 has wrapped round to 8,875.
    for (int i = 0; i < count; ++i) {
        // 1 to 32 KiB, in 100 folders.
        const qint64 size = 1024 + (qint64(i) * 7919) % (31 << 10);
        const QString rel = QStringLiteral("day%1/C%2.mov")
                                .arg(i % 100, 2, 10, QLatin1Char('0'))
                                .arg(i, 5, 10, QLatin1Char('0'));
        // Puts the file's number in its first two bytes, low byte first: file 300 starts with
        // 0x2C, 0x01. Below 65,536 files no two share these bytes.
        block[0] = char(i);
        block[1] = char(i >> 8);
        bench::writeFile(out + QLatin1Char('/') + rel, block.left(int(size)));
        const std::optional<quint64> hash =
            verified::hashFile(out + QLatin1Char('/') + rel, nullptr, false, nullptr);
        entries.append({rel, size, QDateTime::currentDateTime(), *hash, mhl::Action::Original,
                        QDateTime::currentDateTime()});
        files << rel;
        bytes += size;
    }
    QString error;
    if (!mhl::writeGeneration(out, entries, mhl::thisCreator(), &error))
        qFatal("no manifest: %s", qPrintable(error));
    // xxhsum's own list, made by xxhsum from inside the folder, kept beside it.
    {
        // The names are relative, so the later check must run in the same working directory. All
        // 10,000 go on one command line, roughly 170 KB; a larger count moves towards the system's
        // limit.
        QProcess p;
        p.setWorkingDirectory(out);
        p.setStandardOutputFile(scratch.path() + QStringLiteral("/sums.xxh64"));
        p.start(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H64")} + files);
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            qFatal("xxhsum -H64 failed");
    }
    ::sync();

    // Insists on exactly count verified files, since a check that skipped some would look faster
    // than it is.
    auto check = [&] {
        verified::Control control;
        const mhl::VerifyReport report = mhl::verifyFolder(out, control);
        if (!report.allGood() || report.verified != count)
            qFatal("the check failed");
    };
    auto pullVerify = [&] {
        runProcess(QStringLiteral(QM_PULL_PROGRAM), {QStringLiteral("--verify"), out}, out);
    };
    auto xxhsumCheck = [&] {
        runProcess(QStringLiteral("xxhsum"),
                   {QStringLiteral("-c"), scratch.path() + QStringLiteral("/sums.xxh64")}, out);
    };
    bench::print("%d files, %.1f MiB in 100 folders; every run reads them from the disk\n", count,
                 bytes / double(1 << 20));
    const std::vector<std::pair<const char*, std::function<void()>>> contenders = {
        {"verifyFolder / xxhsum -c", check}, {"quillmere-pull --verify / xxhsum -c", pullVerify}};
    for (const auto& [label, fn] : contenders) {
        bench::Runs a, b;
        // Round 0 runs the contender then xxhsum, round 1 the reverse; with seven rounds the
        // contender goes first in four.
        for (int i = 0; i < runsEach; ++i) {
            // Each goes first in turn.
            for (int k = 0; k < 2; ++k) {
                // Needed before every single run, since the run before has just filled the cache.
                // It stays outside the timed call.
                evict(out, files);
                if ((i + k) % 2 == 0)
                    a.times.push_back(bench::timeOnce(fn, bench::Clock::Wall));
                else
                    b.times.push_back(bench::timeOnce(xxhsumCheck, bench::Clock::Wall));
            }
        }
        bench::printRatio(label, a, b);
    }
}

// Builds a history whose media files do not exist, so the check has no file contents to hash and
// its cost is that of the records.
QM_BENCH(historyread) {
    constexpr int total = 1000000;
    for (const int generations : {1, 10}) {
        QTemporaryDir scratch;
        const QString root = scratch.path() + QStringLiteral("/out");
        const QString history = root + QStringLiteral("/ascmhl");
        QDir().mkpath(history);
        QByteArray chain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ascmhldirectory "
                           "xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
        qint64 fileBytes = 0;
        // Must divide without remainder, or fewer records are written than the line printed at the
        // end claims.
        const int each = total / generations;
        for (int g = 1; g <= generations; ++g) {
            const QString name =
                QStringLiteral("%1_out_2026-01-01_000000Z.mhl").arg(g, 4, 10, QLatin1Char('0'));
            QFile file(history + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(name));
            // As the writer lays it out: about 260 bytes a record.
            QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist "
                               "xmlns=\"urn:ASC:MHL:v2.0\" version=\"2.0\">\n  <hashes>\n";
            // Manifest 2 of 10 holds records 100,000 to 199,999, so no path turns up in two
            // manifests.
            for (int i = (g - 1) * each; i < g * each; ++i) {
                // Record 123456 gets the path day456/A0123456C001_220101_R1AB.mov. The made-up
                // hash multiplies i by an odd constant, wrapping at 64 bits, so no two records
                // share one; it is padded to 16 hex digits.
                bytes += "    <hash>\n      <path size=\"" + QByteArray::number(1000 + i % 5000) +
                         "\" lastmodificationdate=\"2026-01-01T10:00:00+01:00\">day" +
                         QByteArray::number(i % 1000).rightJustified(3, '0') + "/A" +
                         QByteArray::number(i).rightJustified(7, '0') +
                         "C001_220101_R1AB.mov</path>\n      <xxh64 action=\"original\" "
                         "hashdate=\"2026-01-01T10:00:00+01:00\">" +
                         QByteArray::number(quint64(i) * 0x9E3779B97F4A7C15ULL, 16)
                             .rightJustified(16, '0') +
                         "</xxh64>\n    </hash>\n";
                // Writing out at every 4 MiB keeps a whole manifest, some 260 MB with one
                // generation, from standing in memory.
                if (bytes.size() > (4 << 20)) {
                    fileBytes += file.write(bytes);
                    bytes.clear();
                }
            }
            bytes += "  </hashes>\n</hashlist>\n";
            fileBytes += file.write(bytes);
            // Closing flushes what QFile still buffers. The digest below reads the file by its
            // name and would otherwise cover a shortened one.
            file.close();
            QString error;
            const std::optional<QString> c4 = mhl::c4idOfFile(file.fileName(), &error);
            if (!c4)
                qFatal("%s", qPrintable(error));
            chain += "  <hashlist sequencenr=\"" + QByteArray::number(g) + "\">\n    <path>" +
                     name.toUtf8() + "</path>\n    <c4>" + c4->toUtf8() + "</c4>\n  </hashlist>\n";
        }
        chain += "</ascmhldirectory>\n";
        bench::writeFile(history + QStringLiteral("/ascmhl_chain.xml"), chain);

        qint64 peak = 0;
        qint64 missing = 0;
        double wall = 0;
        // Two clocks around one run: the outer counts this thread's CPU time, the inner the wall
        // time, so both figures describe the same reading.
        const double cpu = bench::timeOnce(
            [&] {
                wall = bench::timeOnce(
                    [&] {
                        // Made right before the check, so that memory still held from building the
                        // files counts in the starting level and not as a rise.
                        const bench::Memory memory;
                        verified::Control control;
                        const mhl::VerifyReport report = mhl::verifyFolder(root, control);
                        // Absent files are expected here and counted below; an entry in either of
                        // these two aborts.
                        if (!report.error.isEmpty() || !report.manifests.isEmpty())
                            qFatal("the history was not read: %s", qPrintable(report.error));
                        missing = report.missing.size();
                        peak = memory.peakAbove();
                    },
                    bench::Clock::Wall);
            },
            bench::Clock::ThreadCpu);
        // The share of the XML reading alone: every manifest read, its records dropped.
        const double reading = bench::timeOnce(
            [&] {
                // Taken in CPU time like the check's own figure, so the two can be compared
                // directly.
                for (const QString& name :
                     QDir(history).entryList({QStringLiteral("*.mhl")}, QDir::Files)) {
                    QFile file(history + QLatin1Char('/') + name);
                    QString error;
                    if (!file.open(QIODevice::ReadOnly) ||
                        !mhl::readManifest(
                            file, [](mhl::Record&&) { return true; }, &error))
                        qFatal("cannot read %s: %s", qPrintable(name), qPrintable(error));
                }
            },
            bench::Clock::ThreadCpu);
        bench::print("%d records in %d manifest(s), %.1f MiB: peak memory %.1f MiB above the "
                     "level before (goal <= 300 MB); %.2f s, %.2f s of this thread's CPU, of "
                     "which the XML reading alone takes %.2f s (the files absent: %lld listed "
                     "missing)\n",
                     total, generations, fileBytes / double(1 << 20), peak / double(1 << 20), wall,
                     cpu, reading, missing);
    }
}
