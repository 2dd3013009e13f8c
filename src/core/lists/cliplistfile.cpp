#include "cliplistfile.h"

#include "core/model/jobmodel.h"
#include "import/summary.h"
#include "matching/matcher.h"
#include "matching/reeltimecode.h"

#include <QCryptographicHash>

namespace qm {

std::optional<ClipListFile> loadClipList(const QString& path, QString* error, ListFormat* format) {
    // Told by the extension until the bytes are read, so that a refusal names a format.
    ListFormat local;
    if (!format)
        format = &local;
    *format = detectListFormat(QByteArray(), path);
    std::optional<QByteArray> bytes = readListFile(path, error);
    if (!bytes)
        return std::nullopt;
    ClipListFile file;
    file.format = *format = detectListFormat(*bytes, path);
    file.digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
    switch (file.format) {
    case ListFormat::Summary: {
        // The reader takes the bytes over and lets them go as soon as it can.
        std::optional<QStringList> names = summaryNamesFromBytes(std::move(*bytes), error);
        if (!names)
            return std::nullopt;
        file.names = std::move(*names);
        return file;
    }
    case ListFormat::Edl:
    case ListFormat::Ale: {
        std::optional<ClipList> list =
            file.format == ListFormat::Edl ? parseEdl(*bytes, error) : parseAle(*bytes, error);
        if (!list)
            return std::nullopt;
        file.list = std::move(*list);
        // The events are read again at the media's rate once the media are known. A drop-frame
        // list has no readable timecode at the default rate, only at 29.97 (or 59.94).
        for (const char* rateText : {defaultListRate, "29.97"}) {
            QString eventsError;
            const TimecodeRate rate(QString::fromLatin1(rateText));
            std::optional<QVector<ListEvent>> events =
                file.format == ListFormat::Edl ? readEdlEvents(*bytes, rate, &eventsError)
                                               : readAleEvents(*bytes, rate, &eventsError);
            // A list without timecodes is still a list of names.
            if (events && std::any_of(events->begin(), events->end(),
                                      [](const ListEvent& e) { return e.readable(); })) {
                file.events = std::move(*events);
                file.bytes = std::move(*bytes);
                break;
            }
        }
        return file;
    }
    }
    return std::nullopt;
}

namespace {

// The kind to match by, or -1.
int chosenKind(const ClipListFile& file, const QString& key, const KindChooser& choose) {
    if (!key.isEmpty())
        return findKind(file.list, key);
    if (choose && file.list.kinds.size() > 1)
        return choose(kindInfos(file.list));
    return 0;
}

} // namespace

std::optional<QStringList> namesToMatch(const ClipListFile& file, const QString& key,
                                        const KindChooser& choose) {
    if (file.format == ListFormat::Summary)
        return file.names;
    const int kind = chosenKind(file, key, choose);
    if (kind < 0)
        return std::nullopt;
    return listNames(file.list, kind);
}

std::optional<QVector<ListEntry>> entriesToMatch(const ClipListFile& file, const QString& key,
                                                 const KindChooser& choose) {
    QVector<ListEntry> entries;
    if (file.format == ListFormat::Summary) {
        entries.reserve(file.names.size());
        for (const QString& name : file.names)
            entries.append({name, QString(), QString()});
        return entries;
    }
    const int kind = chosenKind(file, key, choose);
    if (kind < 0)
        return std::nullopt;
    return listEntries(file.list, kind);
}

std::optional<KindInfo> reelTimecodeKind(const ClipListFile& file, const QList<ClipInfo>& media) {
    if (file.events.isEmpty())
        return std::nullopt;
    QVector<ReelRecord> records;
    records.reserve(media.size());
    bool timed = false;
    for (const ClipInfo& record : media) {
        timed = timed || record.start.has_value();
        records.append({recordReels(record), record.start.optional(), record.frames});
    }
    KindInfo info;
    info.label = QStringLiteral("Reel and timecode");
    info.key = QString::fromLatin1(reelTimecodeKey);
    info.events = file.events.size();
    // Before the media are known, the clips its events find are not: it is offered uncounted,
    // since reels that name cards find no file by name and the media can then be searched.
    info.counted = timed;
    if (timed) {
        // As the matching will read it: at the rate of most of the timed media.
        JobModel rated;
        rated.addMedia(media);
        const QString rate = rated.listRate();
        QString error;
        std::optional<QVector<ListEvent>> events =
            file.format == ListFormat::Ale ? readAleEvents(file.bytes, TimecodeRate(rate), &error)
                                           : readEdlEvents(file.bytes, TimecodeRate(rate), &error);
        if (!events)
            events = file.events;
        for (const EventMatch& m : matchEvents(*events, records))
            info.count += m.records.size() == 1 ? 1 : 0;
    }
    for (const ListEvent& e : file.events)
        if (e.readable()) {
            info.example = JobModel::eventLabel(e);
            break;
        }
    return info;
}

std::optional<ListMatch> listToMatch(const ClipListFile& file, const QString& key,
                                     const QList<ClipInfo>& media, const KindChooser& choose) {
    const std::optional<KindInfo> byEvents = reelTimecodeKind(file, media);
    const QString eventsKey = QString::fromLatin1(reelTimecodeKey);
    if (!key.isEmpty() && key.compare(eventsKey, Qt::CaseInsensitive) == 0) {
        if (file.events.isEmpty())
            return std::nullopt;
        return ListMatch{true, {}};
    }
    if (!byEvents || !key.isEmpty() || !choose) {
        std::optional<QVector<ListEntry>> entries = entriesToMatch(file, key, choose);
        if (!entries)
            return std::nullopt;
        return ListMatch{false, std::move(*entries)};
    }
    QList<KindInfo> kinds = kindInfos(file.list);
    KindInfo events = *byEvents;
    {
        // The names' count is of entries; what the choice weighs is the clips each kind finds.
        int bestNames = 0;
        for (int k = 0; k < file.list.kinds.size(); ++k) {
            const QVector<QVector<int>> found = matchRecords(listNames(file.list, k), media);
            bestNames = std::max(
                bestNames, int(std::count_if(found.begin(), found.end(),
                                             [](const QVector<int>& f) { return !f.isEmpty(); })));
        }
        events.preselected = events.counted && events.count > bestNames;
    }
    if (!kinds.isEmpty() && !events.preselected)
        kinds.first().preselected = true;
    kinds << events;
    const int chosen = choose(kinds);
    if (chosen < 0 || chosen >= kinds.size())
        return std::nullopt;
    if (chosen == kinds.size() - 1)
        return ListMatch{true, {}};
    return ListMatch{false, listEntries(file.list, chosen)};
}

QString formatKey(ListFormat format) {
    switch (format) {
    case ListFormat::Summary:
        return QStringLiteral("summary");
    case ListFormat::Edl:
        return QStringLiteral("edl");
    case ListFormat::Ale:
        return QStringLiteral("ale");
    }
    return QString();
}

QString formatPhrase(ListFormat format) {
    switch (format) {
    case ListFormat::Summary:
        return QStringLiteral("a summary");
    case ListFormat::Edl:
        return QStringLiteral("an edit decision list");
    case ListFormat::Ale:
        return QStringLiteral("an Avid Log Exchange file");
    }
    return QString();
}

} // namespace qm
