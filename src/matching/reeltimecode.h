#pragma once

#include "import/listevents.h"
#include "timecode/timecode.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Matching a list's events to media records by reel and source timecode, as a conform does.
namespace qm {

// What matching by reel and timecode needs of a media record.
struct ReelRecord {
    QStringList reels;             // every reel it answers to: its card's name, its clip name, an
                                   // iXML TAPE, a tmcd reel name
    std::optional<Timecode> start; // none where the media tell no timecode
    qint64 frames = 0;             // its duration, at the rate of `start`
};

// A reel as reels are compared: without surrounding white space, in Unicode normal form C, in
// any letter case.
QString reelKey(const QString& reel);

struct EventMatch {
    // The records that serve the event, ascending: none for a missing event, two or more for an
    // ambiguous one.
    QVector<int> records;
    // None serves it, and records of its reel were left out because their timecodes do not
    // compare with the list's at their rate (see Timecode::rescaled).
    bool rateMismatch = false;
};

// For each event, the records that serve it: a record serves an event when one of its reels is
// the event's and its timecode covers the event's [source in, source out), that is start <=
// source in and start + duration >= source out. The event's reel is also taken as cut to 8
// characters, as CMX lists cut longer reels: a reel of 8 finds the records whose reels begin with
// it, and their timecode tells them apart. Only where its reel finds no record, the event's clip
// name and source file (its file name, with and without its extension) are tried as reels, since
// lists give longer reels in those comments. An unreadable event is served by none.
QVector<EventMatch> matchEvents(const QVector<ListEvent>& events,
                                const QVector<ReelRecord>& records);

// Frames taken before and after an event's frames when part of a frame sequence is copied, as a
// conform expects to find them.
constexpr qint64 defaultHandles = 24;

// Frames of a clip counted from its first frame (offset 0): [first, end).
struct FrameRange {
    qint64 first = 0;
    qint64 end = 0;
};

// The frames of a clip (a frame sequence, starting at `clipStart`, `clipFrames` long) that an
// event [sourceIn, sourceOut) uses, with `handles` frames of the clip's rate before and after,
// within the clip. Nothing when the event's rate does not compare with the clip's or the event
// lies outside the clip.
std::optional<FrameRange> frameRange(const Timecode& sourceIn, const Timecode& sourceOut,
                                     qint64 handles, const Timecode& clipStart, qint64 clipFrames);

} // namespace qm
