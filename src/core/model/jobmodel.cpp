#include "jobmodel.h"

#include "common/pathrules.h"
#include "copy/copyitems.h"
#include "copy/copyrules.h"
#include "import/mediametadata.h"
#include "matching/matcher.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <numeric>

namespace qm {

namespace {

// The part of a frame sequence that events use.
struct SequencePart {
    QVector<int> members; // positions in the record's members
    qint64 bytes = 0;
    qint64 framesWanted = 0;
    qint64 framesFound = 0;
    QString range; // as CopyItem::range
};

// The frames of a frame sequence that `events` use, `handles` before and after each, and its
// optional files. Nothing when the whole clip is to go: it is no sequence, its timecode is not
// known, or an event's frames cannot be placed in it.
std::optional<SequencePart> sequencePart(const ClipInfo& clip,
                                         const QVector<const ListEvent*>& events, qint64 handles) {
    if (clip.family != camera::Family::FrameSequence || !clip.start || clip.frames <= 0 ||
        events.isEmpty())
        return std::nullopt;
    QVector<FrameRange> ranges;
    for (const ListEvent* event : events) {
        if (!event || !event->readable())
            return std::nullopt;
        const std::optional<FrameRange> range =
            frameRange(event->sourceIn, event->sourceOut, handles, *clip.start, clip.frames);
        if (!range)
            return std::nullopt;
        ranges.append(*range);
    }
    // Events that overlap or touch make one run.
    std::sort(ranges.begin(), ranges.end(),
              [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
    QVector<FrameRange> runs;
    for (const FrameRange& range : qAsConst(ranges)) {
        if (!runs.isEmpty() && range.first <= runs.last().end)
            runs.last().end = std::max(runs.last().end, range.end);
        else
            runs.append(range);
    }

    SequencePart part;
    // A frame's place is its number's distance from the first frame's, so that a frame missing
    // elsewhere does not shift the range; frames without numbers count by their order.
    std::optional<qint64> firstNumber;
    qint64 position = 0;
    for (int k = 0; k < clip.members.size(); ++k) {
        const ClipMember& member = clip.members.at(k);
        if (member.optional) {
            part.members.append(k);
            part.bytes += member.bytes;
            continue;
        }
        const std::optional<qint64> number = media::frameNumberOf(member.relativePath());
        if (position == 0)
            firstNumber = number;
        const qint64 offset = firstNumber && number ? *number - *firstNumber : position;
        ++position;
        for (const FrameRange& run : qAsConst(runs)) {
            if (offset >= run.first && offset < run.end) {
                part.members.append(k);
                part.bytes += member.bytes;
                ++part.framesFound;
                break;
            }
        }
    }
    const qint64 base = firstNumber.value_or(0);
    QStringList texts;
    for (const FrameRange& run : qAsConst(runs)) {
        part.framesWanted += run.end - run.first;
        texts << QStringLiteral("%1-%2 (%3-%4)")
                     .arg(base + run.first)
                     .arg(base + run.end - 1)
                     .arg((*clip.start + run.first).toString(),
                          (*clip.start + (run.end - 1)).toString());
    }
    part.range = QStringLiteral("frames ") + texts.join(QStringLiteral(", "));
    return part;
}

} // namespace

QHash<int, QVector<const ListEvent*>>
JobModel::eventsByRecord(const QList<MatchPair>& eventPairs) const {
    QHash<int, QVector<const ListEvent*>> events;
    for (const MatchPair& pair : eventPairs)
        if (entries.at(pair[0]).byEvent())
            events[pair[1]].append(listEvent(entries.at(pair[0])));
    return events;
}

void JobModel::appendNames(const QStringList& names) {
    entries.reserve(entries.size() + names.size());
    for (const QString& name : names) {
        listNames.append(name);
        entries.append(CsvInfo(name));
    }
}

void JobModel::appendListEntries(const QVector<ListEntry>& more) {
    entries.reserve(entries.size() + more.size());
    listNames.reserve(listNames.size() + more.size());
    for (const ListEntry& e : more) {
        // A name that comes with several reels or paths is held that often, as a summary's
        // repeated names are: the scan takes each name once.
        listNames.append(e.name);
        CsvInfo entry(e.name);
        entry.reel = e.reel;
        entry.listedPath = e.sourcePath;
        entries.append(std::move(entry));
    }
}

QString JobModel::eventLabel(const ListEvent& event) {
    const QString reel = event.reel.isEmpty() ? event.clipName : event.reel;
    if (!event.readable())
        return QStringLiteral("%1 event %2").arg(reel, event.number).trimmed();
    return QStringLiteral("%1 %2-%3")
        .arg(reel, event.sourceIn.toString(), event.sourceOut.toString())
        .trimmed();
}

void JobModel::appendListEvents(ListFormat format, const QByteArray& bytes,
                                const QVector<ListEvent>& events) {
    const int list = eventLists.size();
    QString rate;
    if (!events.isEmpty())
        rate = events.constFirst().sourceIn.framerate();
    eventLists.append({format, bytes, events, rate});
    entries.reserve(entries.size() + events.size());
    QSet<QString> names;
    for (int e = 0; e < events.size(); ++e) {
        const ListEvent& event = events.at(e);
        CsvInfo entry(eventLabel(event));
        entry.reel = event.reel;
        entry.listedPath = event.sourceFile;
        entry.eventList = list;
        entry.event = e;
        if (!event.readable())
            entry.missingNote = QStringLiteral("(%1)").arg(event.error);
        entries.append(std::move(entry));
        // The scan collects by name: what an event names is its reel, clip and file.
        for (const QString& name :
             {event.reel, event.clipName, path::stem(path::fileName(event.sourceFile))}) {
            const QString n = name.trimmed();
            if (!n.isEmpty() && !names.contains(n)) {
                names.insert(n);
                listNames.append(n);
            }
        }
    }
}

bool JobModel::hasEventEntries() const {
    return std::any_of(entries.begin(), entries.end(),
                       [](const CsvInfo& e) { return e.byEvent(); });
}

const ListEvent* JobModel::listEvent(const CsvInfo& entry) const {
    if (entry.eventList < 0 || entry.eventList >= eventLists.size())
        return nullptr;
    const QVector<ListEvent>& events = eventLists.at(entry.eventList).events;
    return entry.event >= 0 && entry.event < events.size() ? &events.at(entry.event) : nullptr;
}

QString JobModel::listRate() const {
    // An EDL does not write its rate: the conform takes the project's, which is set to that of
    // the media shot for it, so the rate most of the timed records have is the list's. Without
    // timed records the program's own clock rate serves.
    QHash<QString, int> counts;
    QString best;
    int bestCount = 0;
    for (const ClipInfo& record : records) {
        if (!record.start || record.rate.isEmpty())
            continue;
        const QString rate = videoRate(record.rate).text();
        const int n = ++counts[rate];
        if (n > bestCount) {
            best = rate;
            bestCount = n;
        }
    }
    return bestCount > 0 ? best : QString::fromLatin1(defaultListRate);
}

const QVector<ListEvent>& JobModel::eventsAt(int list, const QString& rate) {
    EventList& l = eventLists[list];
    if (l.readAt != rate && !l.bytes.isEmpty()) {
        QString error;
        const std::optional<QVector<ListEvent>> again =
            l.format == ListFormat::Ale ? readAleEvents(l.bytes, TimecodeRate(rate), &error)
                                        : readEdlEvents(l.bytes, TimecodeRate(rate), &error);
        // The same text gives the same events; only their timecodes' rate changes.
        if (again && again->size() == l.events.size())
            l.events = *again;
        l.readAt = rate;
    }
    return l.events;
}

void JobModel::matchEventEntries() {
    QVector<ReelRecord> reelRecords;
    reelRecords.reserve(records.size());
    for (const ClipInfo& record : qAsConst(records))
        reelRecords.append({recordReels(record), record.start.optional(), record.frames});
    const QString rate = listRate();
    QVector<QVector<EventMatch>> matches(eventLists.size());
    for (int l = 0; l < eventLists.size(); ++l)
        matches[l] = matchEvents(eventsAt(l, rate), reelRecords);
    for (CsvInfo& entry : entries) {
        if (!entry.byEvent())
            continue;
        const ListEvent* event = listEvent(entry);
        if (!event || !event->readable()) {
            // Read at the media's rate, a timecode may not exist (frame 29 at 25).
            entry.matchlist.clear();
            if (event)
                entry.missingNote = QStringLiteral("(%1)").arg(event->error);
            continue;
        }
        const EventMatch& match = matches.at(entry.eventList).at(entry.event);
        entry.matchlist = match.records;
        if (match.records.size() > 1)
            entry.missingNote =
                QStringLiteral("(ambiguous: in %1 clips)").arg(match.records.size());
        else if (match.rateMismatch)
            entry.missingNote = QStringLiteral("(its reel's clips are at another rate)");
        else
            entry.missingNote.clear();
    }
}

CopyItems JobModel::copyItems(const QString& outputFolder, Platform platform) const {
    CopyItems items;
    QSet<int> byEvents; // records that an event brought already
    const QHash<int, QVector<const ListEvent*>> eventsOf = eventsByRecord(pairs);
    for (const MatchPair& pair : pairs) {
        const QString& tape = entries.at(pair[0]).basename;
        const ClipInfo& clip = records.at(pair[1]);
        std::optional<SequencePart> part;
        if (entries.at(pair[0]).byEvent()) {
            if (byEvents.contains(pair[1]))
                continue;
            byEvents.insert(pair[1]);
            part = sequencePart(clip, eventsOf.value(pair[1]), handles);
        }
        if (!clip.isClip()) {
            items.append({tape, clip, copy::targetPath(outputFolder, clip.fn, platform)});
            continue;
        }
        // Copied as if whole, an incomplete clip would be found missing only at the conform; of
        // a sequence copied in part, only the frames used count.
        if (part ? part->framesFound < part->framesWanted : clip.incomplete) {
            CopyItem item{tape, clip, QString()};
            item.refusal = QStringLiteral("the clip is incomplete: ") +
                           (part ? QStringLiteral("frames are missing in ") + part->range
                                 : clip.incompleteReason);
            items.append(item);
            continue;
        }
        // Every member, under the listed name, so that the reports group them.
        QVector<int> members;
        if (part) {
            members = part->members;
        } else {
            members.resize(clip.members.size());
            std::iota(members.begin(), members.end(), 0);
        }
        items.appendMembers(tape, clip, members, outputFolder, platform,
                            part ? part->range : QString());
    }
    return items;
}

QSet<QString> JobModel::loadedFileNames() const {
    QSet<QString> names;
    names.reserve(records.size());
    for (const ClipInfo& clip : records)
        names.insert(clip.fn);
    return names;
}

bool JobModel::findmatches(bool allowMultipleTargets) {
    total.reset();
    pairs.clear();
    if (entries.isEmpty())
        return false;

    // Name entries by their names; an event's entry by its reel and timecode.
    QStringList names;
    names.reserve(entries.size());
    for (const CsvInfo& entry : qAsConst(entries))
        names.append(entry.byEvent() ? QString() : entry.basename);
    QVector<QVector<int>> found = matchRecords(names, records);
    // A name that several records answer: the entry's path and reel pick its own.
    for (int i = 0; i < entries.size(); ++i)
        if (!entries.at(i).byEvent() && found.at(i).size() > 1)
            found[i] =
                selectRecords(found.at(i), entries.at(i).listedPath, entries.at(i).reel, records);
    if (hasEventEntries()) {
        matchEventEntries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).byEvent())
                found[i] = entries.at(i).matchlist;
    }
    // Many events use one clip: it is copied and counted once, a frame sequence for the frames
    // they use.
    QSet<int> eventRecords;
    QList<MatchPair> eventPairs;
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).byEvent() && found.at(i).size() == 1)
            eventPairs.append({i, found.at(i).constFirst()});
    const QHash<int, QVector<const ListEvent*>> eventsOf = eventsByRecord(eventPairs);

    // Database order, then media order: the pairs, the last match as source and the sum all
    // come out as the plain double loop gives them.
    for (int i = 0; i < entries.size(); ++i) {
        CsvInfo& entry = entries[i];
        entry.state = CsvInfo::State::NotFound;
        entry.matchlist = found.at(i);
        entry.sourcepath.clear();
        if (entry.byEvent()) {
            // An event in two clips is not guessed at: both would reach the conform.
            if (found.at(i).size() > 1)
                entry.state = CsvInfo::State::Multiple;
            if (found.at(i).size() != 1)
                continue;
            const int j = found.at(i).constFirst();
            entry.state = CsvInfo::State::Found;
            entry.sourcepath = records.at(j).fullpath;
            pairs.append({i, j});
            if (!eventRecords.contains(j)) {
                eventRecords.insert(j);
                const std::optional<SequencePart> part =
                    sequencePart(records.at(j), eventsOf.value(j), handles);
                total.add(part ? gigabytes(part->bytes) : records.at(j).fileSize);
            }
            continue;
        }
        for (int j : found.at(i)) {
            entry.state = CsvInfo::State::Found;
            entry.sourcepath = records.at(j).fullpath;
            pairs.append({i, j});
            total.add(records.at(j).fileSize);
        }
        if (!allowMultipleTargets && entry.matchlist.size() > 1)
            entry.state = CsvInfo::State::Multiple;
    }
    return true;
}

QVector<int> JobModel::pairedWith(int side, int row) const {
    QVector<int> rows;
    for (const MatchPair& pair : pairs)
        if (pair[side] == row)
            rows.append(pair[1 - side]);
    return rows;
}

void JobModel::removeEntries(const QList<int>& rows) {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int row : qAsConst(sorted))
        if (row >= 0 && row < entries.size())
            entries.removeAt(row);
    if (entries.isEmpty()) {
        readPaths.clear();
        readDigests.clear();
    }
}

void JobModel::clearMedia() {
    records.clear();
    pairs.clear();
}

void JobModel::clear() {
    const qint64 kept = handles;
    *this = JobModel();
    handles = kept;
}

bool JobModel::listRead(const QString& path, const QByteArray& digest) const {
    return readPaths.contains(path) || (!digest.isEmpty() && readDigests.contains(digest));
}

void JobModel::noteListRead(const QString& path, const QByteArray& digest) {
    readPaths.insert(path);
    if (!digest.isEmpty())
        readDigests.insert(digest);
}

QStringList JobModel::missingNames() const {
    QStringList names;
    for (const CsvInfo& entry : entries)
        if (entry.sourcepath.isEmpty())
            names.append(entry.missingText());
    return names;
}

QByteArray JobModel::missingListBytes() const {
    QString text;
    for (const QString& name : missingNames())
        text += name + QLatin1Char('\n');
    // toUtf8 writes no byte order mark and turns a lone surrogate into '?'.
    return text.toUtf8();
}

int JobModel::missingCount() const {
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const CsvInfo& e) { return e.sourcepath.isEmpty(); }));
}

bool JobModel::allFoundOnce() const {
    return std::all_of(entries.begin(), entries.end(), [](const CsvInfo& e) {
        return !e.matchlist.isEmpty() && e.state == CsvInfo::State::Found;
    });
}

QString JobModel::matchStatusLine() const {
    // The missing count is the rows of the Missing Files table: entries without a file.
    return QStringLiteral("Amount to copy: %1 GB, %2 file(s) are missing.")
        .arg(total.text())
        .arg(missingCount());
}

} // namespace qm
