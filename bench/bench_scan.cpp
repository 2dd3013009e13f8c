// The media scan on a synthetic media server, side by side with find on the same tree.

#include "bench.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int topFolders = 40;
constexpr int subFolders = 50; // per top folder: 2,000 folders in all
constexpr int filesPerFolder = 100;
constexpr int collectEvery = 20; // 10,000 of the 200,000 files belong to the summary

// Per folder: clips of several kinds, sound, sidecars and files without an extension.
const char* const kinds[] = {".mov", ".mxf", ".MOV", ".mp4", ".wav", ".xml", ".jpg", ""};

QStringList buildTree(const QString& root) {
    QStringList names;
    int n = 0;
    for (int t = 0; t < topFolders; ++t) {
        for (int s = 0; s < subFolders; ++s) {
            const QString dir = QStringLiteral("%1/day%2/card%3").arg(root).arg(t).arg(s);
            QDir().mkpath(dir);
            for (int f = 0; f < filesPerFolder; ++f, ++n) {
                const QString stem = QStringLiteral("R%1C%2")
                                         .arg(t, 3, 10, QLatin1Char('0'))
                                         .arg(n, 6, 10, QLatin1Char('0'));
                const QString path = dir + QLatin1Char('/') + stem + QLatin1String(kinds[n % 8]);
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    qFatal("cannot create %s", qPrintable(path));
                if (n % collectEvery == 0)
                    names << stem;
            }
        }
    }
    return names;
}

} // namespace

QM_BENCH(scan) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/server");
    bench::print("building %d folders of %d files...\n", topFolders * subFolders, filesPerFolder);
    const QStringList names = buildTree(root);
    const QStringList exts = qm::scanExtensions();

    int collected = 0;
    auto scan = [&](qm::FolderWalk walk) {
        const ScanResult result =
            qm::scanItems({root}, names, true, exts, qm::hostPlatform(), walk);
        const qm::NewRecords records = qm::buildRecords(result.paths, {}, false);
        collected = records.added.size();
    };
    auto find = [&] {
        QProcess proc;
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.start(QStringLiteral("find"), {root, QStringLiteral("-name"), QStringLiteral("*.*")});
        proc.waitForFinished(-1);
    };

    // Warm the cache, then take turns, so that a load spike from elsewhere on the machine does
    // not favour either. Wall-clock time: find runs in a process of its own.
    scan(qm::defaultFolderWalk());
    find();
    const int n = 7;
    auto [tScan, tFind] = bench::alternate(
        n, [&] { scan(qm::defaultFolderWalk()); }, find, bench::Clock::Wall);
    auto [tPortable, tFind2] = bench::alternate(
        3, [&] { scan(qm::FolderWalk::Portable); }, find, bench::Clock::Wall);
    bench::print("entries: %d files in %d folders, %d collected\n",
                 topFolders * subFolders * filesPerFolder, topFolders * subFolders, collected);
    bench::printRatio("scan (walk, tests, sizes) / find TREE -name '*.*' (goal <= 1.0)", tScan,
                      tFind);
    bench::printRatio("portable walk, for Windows / find", tPortable, tFind2);
}
