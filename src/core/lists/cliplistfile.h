#pragma once

#include "import/clipinfo.h"
#include "import/cliplists.h"
#include "import/listevents.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qm {

// A clip list file as read: a summary gives its names at once; an EDL or ALE gives the names of
// each kind, of which the caller picks one (listNames).
struct ClipListFile {
    ListFormat format = ListFormat::Summary;
    QStringList names; // a summary's names
    ClipList list;     // an EDL's or ALE's kinds
    // An EDL's or ALE's events with their reels and timecodes, read at defaultListRate (an
    // ALE's own FPS where it has one; 29.97 for a drop-frame list, which has no readable
    // timecode at the default), and its bytes, to read them again at the media's rate.
    // No events when the list has none that can be read.
    QVector<ListEvent> events;
    QByteArray bytes;
    // Of the whole file as read, whatever its format: the same list under another name is known
    // by it.
    QByteArray digest;
};

// Reads a summary, an EDL or an ALE, told apart by content with the extension as a hint. Nothing,
// with the reason in *error, when the file cannot be read as the list it is; *format then says
// which list it was taken for (by its extension when it could not be read at all).
std::optional<ClipListFile> loadClipList(const QString& path, QString* error,
                                         ListFormat* format = nullptr);

// Picks one of several kinds of names, shown as these descriptions: its index, or -1 to give up.
using KindChooser = std::function<int(const QList<KindInfo>& kinds)>;

// The names of a list file that the matching takes. A summary gives its names. An EDL or ALE can
// name a clip by several kinds of names (its file, clip name, reel, a column): the kind that `key`
// names (see findKind) when there is a key; else, when there are several kinds and a chooser, the
// one it picks; else the first. Nothing when `key` names no kind of the list or the chooser gives
// up.
std::optional<QStringList> namesToMatch(const ClipListFile& file, const QString& key,
                                        const KindChooser& choose = nullptr);

// The same choice, as the entries of the list (listEntries): a summary's names come without reel
// or path.
std::optional<QVector<ListEntry>> entriesToMatch(const ClipListFile& file, const QString& key,
                                                 const KindChooser& choose = nullptr);

// The key of matching by reel and timecode, as the command line names it.
inline const char* const reelTimecodeKey = "reel-timecode";

// What the matching of a list takes: the entries of a kind of names, or the list's events.
struct ListMatch {
    bool byEvents = false;
    QVector<ListEntry> entries; // unless byEvents
};

// The kind "Reel and timecode" of a list, when it has events that can be read: with the events
// that found a clip among `media` as its count, and an event as its example. Before media that
// tell their timecode are loaded nothing says which clips the events find: the kind is then
// not counted.
std::optional<KindInfo> reelTimecodeKind(const ClipListFile& file, const QList<ClipInfo>& media);

// entriesToMatch, with matching by reel and timecode as one more kind: `key` may be
// reelTimecodeKey, and the chooser is offered the kind (reelTimecodeKind) after the kinds of
// names, preselected when its events find more clips among `media` than any kind's names do.
// Nothing when `key` names no kind of the list, or the chooser gives up.
std::optional<ListMatch> listToMatch(const ClipListFile& file, const QString& key,
                                     const QList<ClipInfo>& media,
                                     const KindChooser& choose = nullptr);

// "summary", "edl" or "ale", as the command line's events name them.
QString formatKey(ListFormat format);
// The kind of list for a sentence: "a summary", "an edit decision list", "an Avid Log Exchange
// file".
QString formatPhrase(ListFormat format);

} // namespace qm
