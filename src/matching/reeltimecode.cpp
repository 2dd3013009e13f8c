#include "reeltimecode.h"

#include "common/pathrules.h"
#include "import/cameraclips.h"
#include "import/listtext.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qm {

QString reelKey(const QString& reel) {
    // Upper case, not case folding: reels are mostly capitals already, and then need no copy.
    return camera::nfc(reel.trimmed()).toUpper();
}

namespace {

// A list and its media at different rates: the list's timecodes and the clip's are compared
// where they name the same frames (Timecode::rescaled): at one counting rate (a 23.976 list and
// 24 media, 29.97 drop-frame and non-drop) as counts, and at counting rates of which one is a
// whole multiple of the other (25 and 50) scaled by it. Other pairs (24 and 25, 25 and 29.97)
// are not compared in real time: a timecode is a label, not a clock, and at a rate that counts
// otherwise its labels name other frames, so a match in real time would quietly take wrong
// frames or wrong clips. Such records are left out and the event says why it found none.

// The records of one list rate, by reel: for each reel (a key, or a key cut to 8 characters) its
// records' spans in the list's counts, in order of start, with the largest end so far, so that
// the spans that hold an event are found by a binary search and a short walk back.
class ReelIndex {
public:
    ReelIndex(const QVector<ReelRecord>& records, const Timecode& listClock) {
        struct Entry {
            int bucket;
            Span span;
        };
        std::vector<Entry> entries;
        entries.reserve(size_t(records.size()) * 2);
        QStringList keys;
        for (int r = 0; r < records.size(); ++r) {
            const ReelRecord& record = records.at(r);
            if (!record.start)
                continue;
            keys.clear();
            for (const QString& reel : record.reels) {
                const QString key = reelKey(reel);
                if (!key.isEmpty() && !keys.contains(key))
                    keys << key;
            }
            if (keys.isEmpty())
                continue;
            Timecode after = *record.start; // in place: a new Timecode would read its rate again
            after.add_frames(double(record.frames));
            const std::optional<Timecode> start = record.start->rescaled(listClock);
            const std::optional<Timecode> end = after.rescaled(listClock);
            for (const QString& key : qAsConst(keys)) {
                for (const int bucket :
                     {bucketOf(key, false), key.size() > 8 ? bucketOf(key.left(8), true) : -1}) {
                    if (bucket < 0)
                        continue;
                    if (start && end)
                        entries.push_back({bucket, {start->frames, end->frames, r}});
                    else
                        incomparable[size_t(bucket)] = true;
                }
            }
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.bucket != b.bucket ? a.bucket < b.bucket : a.span.start < b.span.start;
        });
        bucketStart.assign(incomparable.size() + 1, 0);
        for (const Entry& e : entries)
            ++bucketStart[size_t(e.bucket) + 1];
        for (size_t b = 1; b < bucketStart.size(); ++b)
            bucketStart[b] += bucketStart[b - 1];
        spans.reserve(entries.size());
        maxEnd.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            spans.push_back(entries[i].span);
            const bool first = i == 0 || entries[i - 1].bucket != entries[i].bucket;
            maxEnd.push_back(first ? entries[i].span.end
                                   : std::max(maxEnd.back(), entries[i].span.end));
        }
    }

    // Adds the records of the reel `key` that hold [in, out) to `found`, and with `cutReels` also
    // those of the longer reels that begin with it (`key` has 8 characters then); whether the reel
    // has records whose rate does not compare. One lookup gives both, each event makes one.
    bool find(const QString& key, bool cutReels, double in, double out,
              std::vector<int>& found) const {
        const auto it = reels.constFind(key);
        if (it == reels.constEnd())
            return false;
        bool mismatch = it->exact >= 0 && search(size_t(it->exact), in, out, found);
        if (cutReels && it->cut >= 0)
            mismatch = search(size_t(it->cut), in, out, found) || mismatch;
        return mismatch;
    }

private:
    struct Span {
        double start;
        double end;
        int record;
    };

    bool search(size_t bucket, double in, double out, std::vector<int>& found) const {
        const auto first = spans.begin() + bucketStart[bucket];
        const auto last = spans.begin() + bucketStart[bucket + 1];
        const auto after =
            std::upper_bound(first, last, in, [](double v, const Span& s) { return v < s.start; });
        // Back from the last span that starts in time, while some span so far reaches the out.
        for (auto i = after; i != first && maxEnd[size_t(i - 1 - spans.begin())] >= out; --i)
            if ((i - 1)->end >= out)
                found.push_back((i - 1)->record);
        return incomparable[bucket];
    }

    int bucketOf(const QString& key, bool cutReel) {
        Buckets& b = reels[key];
        int& bucket = cutReel ? b.cut : b.exact;
        if (bucket < 0) {
            bucket = int(incomparable.size());
            incomparable.push_back(false);
        }
        return bucket;
    }

    // Of a reel's key: its own records, and those of the longer reels cut to it.
    struct Buckets {
        int exact = -1;
        int cut = -1;
    };
    QHash<QString, Buckets> reels;
    std::vector<bool> incomparable;
    std::vector<size_t> bucketStart; // the spans of bucket b: [bucketStart[b], bucketStart[b + 1])
    std::vector<Span> spans;
    std::vector<double> maxEnd;
};

// A name from a comment as reels: the last element of a path, with and without its extension.
void addNameKeys(const QString& name, QStringList& keys) {
    if (name.isEmpty())
        return;
    const QString file = listtext::lastPathElement(name);
    for (const QString& k : {reelKey(file), reelKey(path::stem(file))})
        if (!k.isEmpty() && !keys.contains(k))
            keys << k;
}

} // namespace

QVector<EventMatch> matchEvents(const QVector<ListEvent>& events,
                                const QVector<ReelRecord>& records) {
    QVector<EventMatch> result(events.size());
    // One index for each rate of the events: mostly one.
    std::vector<std::pair<QString, ReelIndex>> indices;
    std::vector<int> found;
    QStringList names;
    for (int e = 0; e < events.size(); ++e) {
        const ListEvent& event = events.at(e);
        if (!event.readable())
            continue;
        const QString& rate = event.sourceIn._framerate;
        auto index = std::find_if(indices.begin(), indices.end(),
                                  [&rate](const auto& i) { return i.first == rate; });
        if (index == indices.end())
            index = indices.insert(indices.end(), {rate, ReelIndex(records, event.sourceIn)});
        const ReelIndex& reels = index->second;
        const double in = event.sourceIn.frames;
        const double out = event.sourceOut.frames;
        found.clear();
        bool mismatch = false;
        const QString reel = reelKey(event.reel);
        if (!reel.isEmpty()) {
            mismatch = reels.find(reel, reel.size() == 8, in, out, found);
        }
        if (found.empty() && (!event.clipName.isEmpty() || !event.sourceFile.isEmpty())) {
            names.clear();
            addNameKeys(event.clipName, names);
            addNameKeys(event.sourceFile, names);
            for (const QString& key : qAsConst(names))
                if (key != reel)
                    mismatch = reels.find(key, false, in, out, found) || mismatch;
        }
        EventMatch& match = result[e];
        if (found.size() > 1) {
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        match.records = QVector<int>(found.begin(), found.end());
        match.rateMismatch = found.empty() && mismatch;
    }
    return result;
}

std::optional<FrameRange> frameRange(const Timecode& sourceIn, const Timecode& sourceOut,
                                     qint64 handles, const Timecode& clipStart, qint64 clipFrames) {
    const std::optional<Timecode> in = sourceIn.rescaled(clipStart.exactFramerate);
    const std::optional<Timecode> out = sourceOut.rescaled(clipStart.exactFramerate);
    if (!in || !out)
        return std::nullopt;
    const Timecode clipEnd = clipStart + clipFrames;
    if (clipEnd <= *in || *out <= clipStart)
        return std::nullopt;
    Timecode first = *in - handles;
    Timecode end = *out + handles;
    if (first <= clipStart)
        first = clipStart;
    if (clipEnd <= end)
        end = clipEnd;
    if (end <= first)
        return std::nullopt;
    // A list at a multiple of the clip's rate may fall between two of its frames: both are taken.
    return FrameRange{qint64(std::floor((first - clipStart).frames)),
                      qint64(std::ceil((end - clipStart).frames))};
}

} // namespace qm
