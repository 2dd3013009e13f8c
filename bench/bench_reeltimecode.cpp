// Matching an edit's events by reel and timecode against matching the same events by name: 100,000
// events over 10,000 clips on 500 cards, ARRI style (the reel is the card, the clip name in a
// comment). Also reading the events from the EDL against reading its names.
#include "bench.h"

#include "import/clipinfo.h"
#include "import/cliplists.h"
#include "import/listevents.h"
#include "matching/matcher.h"
#include "matching/reeltimecode.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

struct Media {
    QVector<qm::ReelRecord> reels; // as the reel and timecode matcher takes them
    QList<ClipInfo> files;         // as the name matcher takes them
    QStringList clipNames;
};

// 500 cards ("A004R1JL") of 20 clips ("A004C001_220101_1JL") at 23.976; each card's clips follow
// one another in time-of-day timecode, and every card starts its day anew, so timecodes repeat
// across cards.
Media makeMedia(QRandomGenerator& rng) {
    Media m;
    for (int card = 0; card < 500; ++card) {
        const QString cardName = QStringLiteral("A%1R%2")
                                     .arg(card, 3, 10, QLatin1Char('0'))
                                     .arg(rng.bounded(0x1000), 3, 16, QLatin1Char('0'))
                                     .toUpper();
        double start = 24.0 * 3600 * (8 + rng.bounded(4));
        for (int clip = 1; clip <= 20; ++clip) {
            const QString name = cardName.left(4) +
                                 QStringLiteral("C%1_220101_").arg(clip, 3, 10, QLatin1Char('0')) +
                                 cardName.right(3);
            qm::ReelRecord r;
            r.reels << cardName << name;
            r.start = Timecode::fromFrames("23.976", start);
            r.frames = 240 + rng.bounded(4000);
            start += double(r.frames) + rng.bounded(2000);
            m.reels << r;
            ClipInfo c;
            c.basename = name;
            c.fn = name + QStringLiteral(".mov");
            c.folder = QStringLiteral("/media/") + cardName;
            c.fullpath = c.folder + QLatin1Char('/') + c.fn;
            m.files << c;
            m.clipNames << name;
        }
    }
    return m;
}

QString label(double frames) {
    return Timecode::fromFrames("23.976", frames).toString();
}

} // namespace

QM_BENCH(reeltimecode) {
    QRandomGenerator rng(21);
    const Media media = makeMedia(rng);
    // 100,000 events, each in one clip, written as an EDL of 23.976 and read back.
    QString edl = QStringLiteral("TITLE: LOCKED CUT\nFCM: NON-DROP FRAME\n\n");
    QStringList names; // the clip of each event, as the name matcher gets them
    double record = 24.0 * 3600;
    for (int e = 1; e <= 100000; ++e) {
        const int c = int(rng.bounded(media.reels.size()));
        const qm::ReelRecord& r = media.reels.at(c);
        const qint64 length = 12 + rng.bounded(200);
        const double in =
            r.start->frames + double(rng.bounded(int(qMax<qint64>(1, r.frames - length))));
        edl += QStringLiteral("%1  %2 V     C        %3 %4 %5 %6\n* FROM CLIP NAME: %7.mov\n")
                   .arg(e, 6, 10, QLatin1Char('0'))
                   .arg(r.reels.at(0))
                   .arg(label(in), label(in + double(length)), label(record),
                        label(record + double(length)), r.reels.at(1));
        names << r.reels.at(1);
        record += double(length);
    }
    const QByteArray bytes = edl.toUtf8();
    QString error;
    const auto events = qm::readEdlEvents(bytes, "23.976", &error);
    if (!events)
        qFatal("events not read: %s", qPrintable(error));

    int served = 0, nameFound = 0;
    auto byReel = [&] {
        const QVector<qm::EventMatch> matches = qm::matchEvents(*events, media.reels);
        served = int(std::count_if(matches.begin(), matches.end(),
                                   [](const qm::EventMatch& m) { return m.records.size() == 1; }));
    };
    auto byName = [&] {
        const QVector<QVector<int>> found = qm::matchRecords(names, media.files);
        nameFound = int(std::count_if(found.begin(), found.end(),
                                      [](const QVector<int>& f) { return f.size() == 1; }));
    };
    byReel();
    byName();
    if (served != events->size() || nameFound != names.size())
        qFatal("not every event found its one clip: %d by reel, %d by name", served, nameFound);
    bench::print("matching %d events against %d clips by reel and timecode, against the name "
                 "matcher on the events' clip names; 7 runs each, thread CPU time:\n",
                 int(events->size()), int(media.reels.size()));
    const auto [reel, name] = bench::alternate(7, byReel, byName, bench::Clock::ThreadCpu);
    bench::printRatio("reel and timecode / names (goal at most 2)", reel, name);

    // The window hands the name matcher each name once (listNames): the stricter reference.
    QStringList distinct = names;
    distinct.removeDuplicates();
    auto byDistinctName = [&] { qm::matchRecords(distinct, media.files); };
    const auto [reel2, distinctName] =
        bench::alternate(7, byReel, byDistinctName, bench::Clock::ThreadCpu);
    bench::print("  against the name matcher on the %d distinct names:\n", int(distinct.size()));
    bench::printRatio("reel and timecode / distinct names", reel2, distinctName);

    const QVector<qm::ListEvent> one{events->first()};
    const bench::Runs index = bench::runs(
        7, [&] { qm::matchEvents(one, media.reels); }, bench::Clock::ThreadCpu);
    bench::print("  of which building the index (matching one event): min %.4f s, median %.4f s\n",
                 index.min(), index.median());
    {
        const bench::Memory memory;
        byReel();
        bench::print("  memory of one match by reel and timecode: peak %.1f MiB above the "
                     "events and the records\n",
                     memory.peakAbove() / 1048576.0);
    }

    auto readEvents = [&] {
        if (!qm::readEdlEvents(bytes, "23.976", &error))
            qFatal("events not read");
    };
    auto readNames = [&] {
        if (!qm::parseEdl(bytes, &error))
            qFatal("names not read");
    };
    bench::print("reading the events of the same EDL (%.1f MB) against reading its names, from "
                 "the bytes; 7 runs each, thread CPU time:\n",
                 bytes.size() / 1e6);
    const auto [withTimecodes, namesOnly] =
        bench::alternate(7, readEvents, readNames, bench::Clock::ThreadCpu);
    bench::printRatio("readEdlEvents / parseEdl", withTimecodes, namesOnly);
}
