#pragma once

#include "common/numbers.h"
#include "common/platform.h"
#include "import/clipinfo.h"
#include "import/cliplists.h"
#include "import/csvInfo.h"
#include "import/listevents.h"
#include "matching/reeltimecode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <array>

// [database position, media position]
using MatchPair = std::array<int, 2>;

namespace qm {

class CopyItems;

// The lists of a pull and the rules that change them, without widgets: the window shows them and
// the command-line pull drives them. Matching is always done from scratch.
class JobModel {
public:
    // The database entries in the order read; row i of the Database table is entry i.
    const QList<CsvInfo>& todolist() const { return entries; }
    // The media records in the order added; row j of the Media Files table is record j.
    const QList<ClipInfo>& otherlist() const { return records; }
    // The pairs of the last matching, database order first, then media order.
    const QList<MatchPair>& matchlist() const { return pairs; }
    // The names of the most recently read clip list; only folder scans use them.
    const QStringList& tempcliplist() const { return listNames; }
    // The size of the pairs' files, as the last matching totalled it.
    const GbFigure& totalSizeToCopy() const { return total; }

    // A new clip list is being read: the names of the previous one no longer steer scans.
    void beginList() { listNames.clear(); }
    // The names of the list just read: each becomes an entry after those already there.
    void appendNames(const QStringList& names);
    // The entries of a list just read, with their reels and paths, after those already there;
    // their names are the scan's names.
    void appendListEntries(const QVector<ListEntry>& more);
    // The events of an EDL or ALE, to be matched by reel and timecode: each event becomes an
    // entry named by eventLabel(), after those already there; its reel, clip name and file
    // stem become the scan's names. `bytes` are the list's, read again at the media's rate
    // when the matching finds it (see listRate).
    void appendListEvents(ListFormat format, const QByteArray& bytes,
                          const QVector<ListEvent>& events);
    // Whether an entry stands for an event: then a scan takes every media file, since reels name
    // cards, folders and headers, which file names do not tell.
    bool hasEventEntries() const;
    // The event an entry stands for; nullptr for a name entry.
    const ListEvent* listEvent(const CsvInfo& entry) const;
    // The rate an EDL is read at: the one most records with timecode have, else defaultListRate.
    QString listRate() const;
    // Entries as they are, for callers that build them themselves.
    void appendEntries(const QList<CsvInfo>& more) { entries += more; }
    void addMedia(const QList<ClipInfo>& more) { records += more; }
    // The file names of the loaded records: a scan drops records of these names as doubles.
    QSet<QString> loadedFileNames() const;

    // Pairs every entry with the records whose stem contains its name and with the camera clips
    // its name selects, in Unicode normal form C (matchRecords); an event's entry with the one
    // record that serves it by reel and timecode (matchEvents), an event that none or several
    // serve being missing. False, with nothing but the pairs and the total cleared, when there is
    // no entry.
    bool findmatches(bool allowMultipleTargets);
    // The pairs of one row, from the last matching, in pair order: the media records paired with
    // the entry at `entry`, and the entries paired with the media record at `record`.
    QVector<int> mediaPairedWith(int entry) const { return pairedWith(0, entry); }
    QVector<int> entriesPairedWith(int record) const { return pairedWith(1, record); }
    // Removes the entries at these rows (each once, rows without an entry passed over).
    void removeEntries(const QList<int>& rows);
    // Forgets every media record and pair; the entries stay.
    void clearMedia();
    // Forgets everything of the job (entries, media, pairs, events, the lists read) for a new
    // one; the frame handles, a setting, stay.
    void clear();

    // The clip lists read into the entries, by path and by the digest of their bytes: reading
    // one again would add each of its clips a second time. Forgotten when no entry is left.
    bool listRead(const QString& path, const QByteArray& digest) const;
    void noteListRead(const QString& path, const QByteArray& digest);

    // Frames taken before and after the frames an event uses, where only part of a frame
    // sequence is copied (see copyItems).
    void setHandles(qint64 frames) { handles = frames; }
    qint64 frameHandles() const { return handles; }

    // What a copy into `outputFolder` copies: each pair's record, to its target path; a camera
    // clip's members one by one, to their places in its card structure (copy::memberTarget). An
    // incomplete clip is one refused item. Of a frame sequence with timecode that events chose,
    // only the frames they use go, with frameHandles() before and after each, each item naming
    // the range (a gap within it refuses the sequence, one outside does not).
    CopyItems copyItems(const QString& outputFolder, Platform platform) const;

    // The entries without a media file, in database order, as the missing list holds them: a
    // name entry's name, an event's label and why it has no file.
    QStringList missingNames() const;
    int missingCount() const;
    // The missing list as saved: UTF-8 without a byte order mark, each name ended by a line
    // feed on every system, a lone surrogate written as '?'.
    QByteArray missingListBytes() const;
    // Entries that are missing or matched more than once.
    bool allFoundOnce() const;
    // "Amount to copy: X GB, N file(s) are missing." after a matching.
    QString matchStatusLine() const;

    // "<reel> <source in>-<source out>", as an event is shown and listed when missing.
    static QString eventLabel(const ListEvent& event);

private:
    struct EventList {
        ListFormat format = ListFormat::Edl;
        QByteArray bytes;
        QVector<ListEvent> events;
        QString readAt; // the rate `events` were read at
    };
    // The events of a list at `rate`, read again when they were read at another.
    const QVector<ListEvent>& eventsAt(int list, const QString& rate);
    void matchEventEntries();
    // The events of those pairs that are an event's, by the record they chose.
    QHash<int, QVector<const ListEvent*>> eventsByRecord(const QList<MatchPair>& eventPairs) const;

    // The other side of the pairs whose side `side` (0 entry, 1 record) is `row`.
    QVector<int> pairedWith(int side, int row) const;

    QList<CsvInfo> entries;
    QList<ClipInfo> records;
    QList<MatchPair> pairs;
    QStringList listNames;
    GbFigure total;
    QVector<EventList> eventLists;
    QSet<QString> readPaths;
    QSet<QByteArray> readDigests;
    qint64 handles = defaultHandles;
};

} // namespace qm
