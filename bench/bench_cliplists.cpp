// Reading an EDL against reading a summary of the same names: each from its file to the list of
// names, taking turns, so that both see the same machine.
#include "bench.h"

#include "core/model/jobmodel.h"
#include "import/cliplists.h"
#include "import/summary.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QString timecode(int frames) {
    return QStringLiteral("%1:%2:%3:%4")
        .arg(frames / 90000 % 24, 2, 10, QLatin1Char('0'))
        .arg(frames / 1500 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames / 25 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 25, 2, 10, QLatin1Char('0'));
}

// An EDL of `events` events over `pool` camera clips as an editing system writes it: a reel,
// the clip name with the file's extension and, if `paths`, the file's path; every tenth event a
// dissolve. Also the names it gives, event by event, for the summary to list.
struct Cut {
    int events = 0;
    QByteArray edl;
    QStringList names;
};

Cut makeCut(int events, const QStringList& pool, bool paths) {
    QRandomGenerator rng(11);
    QString edl = QStringLiteral("TITLE: LOCKED CUT V12\nFCM: NON-DROP FRAME\n\n");
    Cut cut;
    cut.events = events;
    int record = 0;
    auto eventLine = [&](int number, const QString& clip, const QString& transition) {
        const int in = int(rng.bounded(2000000));
        const int length = 20 + int(rng.bounded(200));
        return QStringLiteral("%1  %2 V     %3 %4 %5 %6 %7\n")
            .arg(number, 6, 10, QLatin1Char('0'))
            .arg(clip.left(8), -8)
            .arg(transition, -8)
            .arg(timecode(in), timecode(in + length), timecode(record), timecode(record + length));
    };
    for (int e = 1; e <= events; ++e) {
        const QString clip = pool.at(int(rng.bounded(pool.size())));
        edl += eventLine(e, clip, QStringLiteral("C"));
        if (e % 10 == 0) {
            const QString incoming = pool.at(int(rng.bounded(pool.size())));
            edl += eventLine(e, incoming, QStringLiteral("D 024")) +
                   QStringLiteral("* FROM CLIP NAME: ") + clip + QStringLiteral(".mov\n") +
                   QStringLiteral("* TO CLIP NAME: ") + incoming + QStringLiteral(".mov\n");
            cut.names << clip << incoming;
        } else {
            edl += QStringLiteral("* FROM CLIP NAME: ") + clip + QStringLiteral(".mov\n");
            if (paths)
                edl += QStringLiteral("* SOURCE FILE: /Volumes/") + clip.left(4) +
                       QStringLiteral("/Clips/") + clip + QStringLiteral(".mov\n");
            cut.names << clip;
        }
        record += 300;
    }
    cut.edl = edl.toUtf8();
    return cut;
}

// Reads the EDL and the summary by turns, each from its file to its names, and prints the figures.
void compare(const char* what, const Cut& cut, const QString& dir) {
    const QString edlPath = dir + QStringLiteral("/cut.edl");
    const QString summaryPath = dir + QStringLiteral("/cut.txt");
    const QByteArray summary = bench::summaryBytes(cut.names);
    bench::writeFile(edlPath, cut.edl);
    bench::writeFile(summaryPath, summary);

    int edlNames = 0, summaryNames = 0;
    auto readEdl = [&] {
        QString error;
        const auto bytes = qm::readListFile(edlPath, &error);
        if (!bytes || qm::detectListFormat(*bytes, edlPath) != qm::ListFormat::Edl)
            qFatal("EDL not recognised");
        const auto list = qm::parseEdl(*bytes, &error);
        if (!list)
            qFatal("EDL not read: %s", qPrintable(error));
        edlNames = qm::listNames(*list, 0).size();
    };
    auto readSummary = [&] {
        QString error;
        const auto names = qm::readSummaryFile(summaryPath, &error);
        if (!names)
            qFatal("summary not read: %s", qPrintable(error));
        summaryNames = names->size();
    };

    // As far as the job: each entry of the list (a name with its reel and source path) becomes a
    // database entry, as the window adds them.
    auto edlToJob = [&] {
        QString error;
        const auto bytes = qm::readListFile(edlPath, &error);
        qm::JobModel model;
        model.appendListEntries(qm::listEntries(*qm::parseEdl(*bytes, &error), 0));
    };
    auto summaryToJob = [&] {
        QString error;
        qm::JobModel model;
        model.appendNames(*qm::readSummaryFile(summaryPath, &error));
    };

    readEdl(); // warm the cache and the allocator for both
    readSummary();
    // Wall and CPU time from separate rounds: the latter is this thread's, steadier on a busy
    // machine.
    const auto [ew, sw] = bench::alternate(15, readEdl, readSummary, bench::Clock::Wall);
    const auto [ec, sc] = bench::alternate(15, readEdl, readSummary, bench::Clock::ThreadCpu);
    const auto [ej, sj] = bench::alternate(15, edlToJob, summaryToJob, bench::Clock::ThreadCpu);
    bench::print("%s: EDL of %d events, %.1f MB, %d names; summary of the same %d names, "
                 "%.1f MB of UTF-16LE\n",
                 what, cut.events, cut.edl.size() / 1e6, edlNames, summaryNames,
                 summary.size() / 1e6);
    bench::print("  wall: EDL min %.4f s, median %.4f s; summary min %.4f s, median %.4f s; "
                 "ratio %.2fx by min, %.2fx by median\n",
                 ew.min(), ew.median(), sw.min(), sw.median(), ew.min() / sw.min(),
                 ew.median() / sw.median());
    bench::print("  CPU:  EDL min %.4f s, median %.4f s; summary min %.4f s, median %.4f s; "
                 "ratio %.2fx by min, %.2fx by median (goal at most 1.5x)\n",
                 ec.min(), ec.median(), sc.min(), sc.median(), ec.min() / sc.min(),
                 ec.median() / sc.median());
    bench::print("  CPU to the job's entries: EDL min %.4f s, median %.4f s; summary min %.4f s, "
                 "median %.4f s; ratio %.2fx by min, %.2fx by median\n",
                 ej.min(), ej.median(), sj.min(), sj.median(), ej.min() / sj.min(),
                 ej.median() / sj.median());
}

// An ALE of `rows` rows over the same camera clips, as a camera's or a dailies system's log is
// written: some twenty columns, the clip's name, its tape and its source file among them.
QByteArray makeAle(int rows, const QStringList& pool) {
    QRandomGenerator rng(13);
    QString ale = QStringLiteral("Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\n"
                                 "AUDIO_FORMAT\t48khz\nFPS\t25\n\nColumn\n"
                                 "Name\tTracks\tStart\tEnd\tDuration\tTape\tSource File\t"
                                 "Camroll\tScene\tTake\tCamera\tLabroll\tSoundroll\tSound TC\t"
                                 "Resolution\tCodec\tASC_SOP\tASC_SAT\tLUT\tComments\n\nData\n");
    for (int r = 0; r < rows; ++r) {
        const QString clip = pool.at(int(rng.bounded(pool.size())));
        const int in = int(rng.bounded(2000000));
        const int length = 20 + int(rng.bounded(2000));
        ale +=
            clip + QStringLiteral("\tVA1A2\t") + timecode(in) + QLatin1Char('\t') +
            timecode(in + length) + QLatin1Char('\t') + timecode(length) + QLatin1Char('\t') +
            clip.left(4) + QStringLiteral("\t/Volumes/") + clip.left(4) +
            QStringLiteral("/Clips/") + clip + QStringLiteral(".mov\t") + clip.left(4) +
            QStringLiteral("\t%1\t%2\tA\tLR01\tS%3\t").arg(r % 97 + 1).arg(r % 7 + 1).arg(r % 40) +
            timecode(in) +
            QStringLiteral("\t1920x1080\tProRes 422 HQ\t(1.0 1.0 1.0)(0.0 0.0 0.0)(1.0 1.0 1.0)"
                           "\t1.0\tLogC2Rec709\t\n");
    }
    return ale.toUtf8();
}

// The ALE reader against the EDL reader, per MB of their files, each from its file to its names.
void perMegabyte(const QByteArray& edl, const QByteArray& ale, const QString& dir) {
    const QString edlPath = dir + QStringLiteral("/cut.edl");
    const QString alePath = dir + QStringLiteral("/log.ale");
    bench::writeFile(edlPath, edl);
    bench::writeFile(alePath, ale);
    int edlNames = 0, aleNames = 0;
    const auto reader = [](const QString& path, qm::ListFormat format, int& names) {
        return [&path, format, &names] {
            QString error;
            const auto bytes = qm::readListFile(path, &error);
            if (!bytes || qm::detectListFormat(*bytes, path) != format)
                qFatal("list not recognised");
            const auto list = format == qm::ListFormat::Edl ? qm::parseEdl(*bytes, &error)
                                                            : qm::parseAle(*bytes, &error);
            if (!list)
                qFatal("list not read: %s", qPrintable(error));
            names = qm::listNames(*list, 0).size();
        };
    };
    const auto readEdl = reader(edlPath, qm::ListFormat::Edl, edlNames);
    const auto readAle = reader(alePath, qm::ListFormat::Ale, aleNames);
    readEdl();
    readAle();
    const auto [ew, aw] = bench::alternate(15, readEdl, readAle, bench::Clock::Wall);
    const auto [ec, ac] = bench::alternate(15, readEdl, readAle, bench::Clock::ThreadCpu);
    const double edlMb = edl.size() / 1e6, aleMb = ale.size() / 1e6;
    bench::print("ALE of %.1f MB, %d names, against the EDL of %.1f MB, %d names (load %.2f):\n",
                 aleMb, aleNames, edlMb, edlNames, bench::loadAverage());
    const auto line = [&](const char* clock, const bench::Runs& e, const bench::Runs& a) {
        bench::print("  %s: EDL %.0f MB/s by min, %.0f by median; ALE %.0f MB/s by min, %.0f by "
                     "median; ALE / EDL per MB %.2fx by min, %.2fx by median (goal at least 1)\n",
                     clock, edlMb / e.min(), edlMb / e.median(), aleMb / a.min(),
                     aleMb / a.median(), (aleMb / a.min()) / (edlMb / e.min()),
                     (aleMb / a.median()) / (edlMb / e.median()));
    };
    line("wall", ew, aw);
    line("CPU ", ec, ac);
}

} // namespace

QM_BENCH(cliplists) {
    // 100,000 events over 20,000 camera clips.
    QRandomGenerator rng(11);
    QStringList pool;
    for (int i = 0; i < 20000; ++i)
        pool << QStringLiteral("A%1C%2_220101_R%3")
                    .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
                    .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
                    .arg(rng.bounded(0x10000), 4, 16, QLatin1Char('0'))
                    .toUpper();
    QTemporaryDir dir;
    compare("reel and FROM CLIP NAME", makeCut(100000, pool, false), dir.path());
    compare("reel, FROM CLIP NAME and SOURCE FILE", makeCut(100000, pool, true), dir.path());
    perMegabyte(makeCut(100000, pool, true).edl, makeAle(100000, pool), dir.path());
}
