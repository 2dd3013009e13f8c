// Camera clips: recognition and grouping of 100,000 card files in 5,000 clips, side by side with
// the scan (walk and name tests) of the same files laid out on disk; and the whole scan with clips
// against today's scan of the same tree, which judges each file by its own name.

#include "bench.h"
#include "import/cameraclips.h"
#include "import/mediascan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int clipCount = 5000;
constexpr int clipsPerCard = 50;

// Twenty files a clip, six families in turn: relative paths below the card root.
QStringList clipFiles(int clip, QString& name) {
    const int kind = clip % 6;
    const QString n = QStringLiteral("%1").arg(clip, 4, 10, QLatin1Char('0'));
    QStringList files;
    switch (kind) {
    case 0: { // RED: 18 segments, RMD, proxy
        name = QStringLiteral("A%1_C%2_0908R4").arg(n.left(3), n);
        const QString rdc = QStringLiteral("A001_0908FT.RDM/") + name + QStringLiteral(".RDC/");
        for (int s = 1; s <= 18; ++s)
            files << rdc + name + QStringLiteral("_%1.R3D").arg(s, 3, 10, QLatin1Char('0'));
        files << rdc + name + QStringLiteral(".RMD") << rdc + name + QStringLiteral("_001.mov");
        break;
    }
    case 1: // P2: XML, video, 16 audio channels, icon, proxy
        name = n + QStringLiteral("AB");
        files << QStringLiteral("CONTENTS/CLIP/") + name + QStringLiteral(".XML")
              << QStringLiteral("CONTENTS/VIDEO/") + name + QStringLiteral(".MXF");
        for (int a = 0; a < 16; ++a)
            files << QStringLiteral("CONTENTS/AUDIO/%1%2.MXF")
                         .arg(name)
                         .arg(a, 2, 10, QLatin1Char('0'));
        files << QStringLiteral("CONTENTS/ICON/") + name + QStringLiteral(".BMP")
              << QStringLiteral("CONTENTS/PROXY/") + name + QStringLiteral(".MP4");
        break;
    case 2: // Canon XF: 18 segments and 2 SIF
        name = QStringLiteral("AA") + n;
        for (int s = 1; s <= 18; ++s)
            files << QStringLiteral("CONTENTS/CLIPS001/%1/%1%2.MXF")
                         .arg(name)
                         .arg(s, 2, 10, QLatin1Char('0'));
        files << QStringLiteral("CONTENTS/CLIPS001/%1/%101.SIF").arg(name)
              << QStringLiteral("CONTENTS/CLIPS001/%1/%102.SIF").arg(name);
        break;
    case 3: // XDCAM EX: 5 parts of 4 files
        name = QStringLiteral("412_") + n;
        for (int p = 1; p <= 5; ++p) {
            const QString part = QStringLiteral("%1_%2").arg(name).arg(p, 2, 10, QLatin1Char('0'));
            for (const char* ext : {".MP4", ".SMI", "M01.XML", "R01.BIM"})
                files << QStringLiteral("BPAV/CLPR/") + part + QLatin1Char('/') + part +
                             QLatin1String(ext);
        }
        break;
    case 4: // mono sound take of 20 tracks, _1.._9 then letters
        name = QStringLiteral("S%1T01").arg(n);
        for (int t = 1; t <= 20; ++t)
            files << QStringLiteral("SOUND/%1_%2.wav")
                         .arg(name, t <= 9 ? QString::number(t) : QString(QChar('A' + t - 10)));
        break;
    default: // CinemaDNG: 20 frames in the clip's folder
        name = QStringLiteral("A001_C%1_0815Z3").arg(n);
        for (int f = 0; f < 20; ++f)
            files << QStringLiteral("DNG/%1/%1_%2.dng").arg(name).arg(f, 6, 10, QLatin1Char('0'));
        break;
    }
    return files;
}

} // namespace

QM_BENCH(cameraclips) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/job");
    QStringList paths, names;
    for (int clip = 0; clip < clipCount; ++clip) {
        const QString card = QStringLiteral("%1/day%2/A%3")
                                 .arg(root)
                                 .arg(clip / (clipsPerCard * 10))
                                 .arg(clip / clipsPerCard, 3, 10, QLatin1Char('0'));
        QString name;
        for (const QString& rel : clipFiles(clip, name))
            paths << card + QLatin1Char('/') + rel;
        names << name;
    }
    bench::print("building %d files in %d clips...\n", int(paths.size()), clipCount);
    QString lastDir;
    for (const QString& path : qAsConst(paths)) {
        const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (dir != lastDir && !QDir().mkpath(dir))
            qFatal("cannot create %s", qPrintable(dir));
        lastDir = dir;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
    }

    int clips = 0, incomplete = 0;
    auto recogniseAll = [&] {
        std::vector<qm::camera::Member> members;
        members.reserve(size_t(paths.size()));
        for (const QString& path : qAsConst(paths))
            members.push_back(qm::camera::recognise(path, qm::Platform::Other));
        return members;
    };
    auto camera = [&] {
        const qm::camera::Grouping g = qm::camera::groupClips(recogniseAll(), qm::Platform::Other);
        clips = int(g.clips.size());
        incomplete = 0;
        for (const qm::camera::Clip& c : g.clips)
            incomplete += c.complete ? 0 : 1;
    };
    const QStringList exts = qm::scanExtensions();
    auto scan = [&] {
        qm::scanItems({root}, names, true, exts, qm::hostPlatform(), qm::defaultFolderWalk());
    };

    // Warm the cache, then take turns. Thread CPU time: both run in this thread, the walk's
    // system calls included, and the machine is shared.
    camera();
    scan();
    const int n = 7;
    auto [tCamera, tScan] = bench::alternate(n, camera, scan, bench::Clock::ThreadCpu);
    bench::print("%d files, %d clips (%d incomplete)\n", int(paths.size()), clips, incomplete);
    bench::printRatio("recognise + group / today's scan of the same tree", tCamera, tScan);

    // Each part alone, in a loop of its own: these reuse the memory of the run before, where a
    // run taking turns with the scan gets part of it fresh from the system (page faults).
    const bench::Runs tRecognise = bench::runs(
        n, [&] { recogniseAll(); }, bench::Clock::ThreadCpu);
    std::vector<std::vector<qm::camera::Member>> inputs(n, recogniseAll());
    int round = 0;
    const bench::Runs tGroup = bench::runs(
        n, [&] { qm::camera::groupClips(std::move(inputs[size_t(round++)]), qm::Platform::Other); },
        bench::Clock::ThreadCpu);
    const double perFile = 1e9 / paths.size();
    auto ns = [&](const char* what, const bench::Runs& r) {
        bench::print("  %-46s %4.0f ns min, %4.0f ns median\n", what, r.min() * perFile,
                     r.median() * perFile);
    };
    bench::print("per file:\n");
    ns("today's scan (walk and name tests)", tScan);
    ns("recognise + group, taking turns with the scan", tCamera);
    ns("recognise alone, in a loop", tRecognise);
    ns("group alone, in a loop", tGroup);

    // The scan of a folder pick with camera clips, against the scan as it was before them: each
    // file by its own name, the media extensions only. Taking turns, on the same tree, for a
    // list that names one clip in twenty and for one that names them all.
    const QStringList todayExts = qm::listNameExtensions();
    QStringList someNames;
    for (int k = 0; k < names.size(); k += 20)
        someNames << names.at(k);
    for (const QStringList* listed : {&someNames, &names}) {
        auto with = [&] {
            qm::scanItems({root}, *listed, true, exts, qm::hostPlatform(), qm::defaultFolderWalk());
        };
        auto today = [&] {
            qm::scanItems({root}, *listed, true, todayExts, qm::hostPlatform(),
                          qm::defaultFolderWalk(), nullptr, qm::CameraClips::Off);
        };
        today();
        auto [tWith, tToday] = bench::alternate(n, with, today, bench::Clock::ThreadCpu);
        bench::print("%d names listed:\n", int(listed->size()));
        bench::printRatio("  scan with camera clips / today's scan (goal <= 1.2)", tWith, tToday);
        ns("scan with camera clips", tWith);
        ns("today's scan (CameraClips::Off)", tToday);
    }

    // What a scan keeps and peaks at, over half the cards and over all of them: it grows with the
    // files found.
    for (const int dayCount : {5, 10}) {
        QStringList items;
        for (int d = 0; d < dayCount; ++d)
            items << QStringLiteral("%1/day%2").arg(root).arg(d);
        const bench::Memory used;
        const ScanResult kept =
            qm::scanItems(items, names, true, exts, qm::hostPlatform(), qm::defaultFolderWalk());
        qint64 files = kept.paths.size();
        for (const qm::camera::Clip& c : kept.clips)
            files += qint64(c.members.size());
        bench::print("scan memory, %lld files found: keeps %.0f bytes a file, peak %.1f MiB "
                     "(%.0f bytes a file)\n",
                     files, double(used.keptAbove()) / double(files), used.peakAbove() / 1048576.0,
                     double(used.peakAbove()) / double(files));
    }

    std::vector<qm::camera::Member> members = recogniseAll();
    const bench::Memory memory;
    const qm::camera::Grouping kept = qm::camera::groupClips(std::move(members));
    bench::print(
        "memory: a member takes %d bytes (its path's text is shared with the walk's list); "
        "grouping keeps %.0f bytes a file more, peak %.1f MiB above the members\n",
        int(sizeof(qm::camera::Member)), double(memory.keptAbove()) / paths.size(),
        memory.peakAbove() / 1048576.0);
}
