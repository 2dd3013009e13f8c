// Media metadata: the start timecode, reel, rate and length of 1,000 QuickTime files read in
// process from their headers, against running ffprobe -show_format -show_streams on each, as a
// program without the library would.

#include "bench.h"
#include "import/avmetadata.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int fileCount = 1000;

bool run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        return false;
    process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QM_BENCH(metadata) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        bench::print("metadata: ffmpeg and ffprobe are needed (Debian package ffmpeg)\n");
        return;
    }
    QTemporaryDir tmp;
    // A second of 1080p at 25 with a timecode track and a reel name, as a camera writes it; the
    // copies differ only in name, so both sides read the same bytes.
    const QString model = tmp.filePath(QStringLiteral("model.mov"));
    if (!run(ffmpeg,
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("testsrc=size=1920x1080:rate=25"), QStringLiteral("-t"),
              QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
              QStringLiteral("-timecode"), QStringLiteral("01:00:00:00"),
              QStringLiteral("-metadata:s:v:0"), QStringLiteral("reel_name=A004R1JL"), model}))
        qFatal("ffmpeg cannot make the model file");
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = tmp.filePath(
            QStringLiteral("A004C%1_20100610_R1JL.mov").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::copy(model, path))
            qFatal("cannot copy %s", qPrintable(path));
        paths << path;
    }
    bench::print("metadata: %d QuickTime files of %lld bytes, load %.1f\n", fileCount,
                 QFileInfo(model).size(), bench::loadAverage());

    int withTimecode = 0;
    auto inProcess = [&] {
        withTimecode = 0;
        for (const QString& path : qAsConst(paths)) {
            const MediaMetadata m = qm::media::readContainerMetadata(path);
            if (m.start && m.reel == QLatin1String("A004R1JL") && m.duration == 25)
                ++withTimecode;
        }
    };
    auto probe = [&] {
        for (const QString& path : qAsConst(paths)) {
            if (!run(ffprobe,
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                      QStringLiteral("-show_streams"), path}))
                qFatal("ffprobe failed on %s", qPrintable(path));
        }
    };

    inProcess();
    if (withTimecode != fileCount)
        qFatal("only %d of %d files gave their timecode, reel and length", withTimecode, fileCount);
    // Wall clock: ffprobe runs in processes of its own.
    const int n = 5;
    auto [tRead, tProbe] = bench::alternate(n, inProcess, probe);
    bench::printRatio("in process / ffprobe on each file (goal <= 0.2)", tRead, tProbe);
    bench::print("per file: in process %.0f us min, %.0f us median; ffprobe %.1f ms min, %.1f ms "
                 "median; load %.1f\n",
                 tRead.min() * 1e6 / fileCount, tRead.median() * 1e6 / fileCount,
                 tProbe.min() * 1e3 / fileCount, tProbe.median() * 1e3 / fileCount,
                 bench::loadAverage());
}
