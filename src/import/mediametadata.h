#pragma once

#include "import/clipinfo.h"
#include "timecode/timecode.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What a media record says about itself: where it starts in timecode, how long it is and which
// reel (tape, sound roll) it belongs to. The conform matches an edit's events by reel and source
// timecode, so these are read once for every record of a scan.
//
// The readers are free functions, one file per kind of file: avmetadata (QuickTime, MP4, MXF and
// the other containers, through libavformat), bwfmetadata (Broadcast WAV through libsndfile, with
// its iXML), xmlmetadata (P2 clip XML, Sony M01.XML), dpxmetadata, exrmetadata. None of them
// throws: what cannot be read is said in `error`.

// A frame rate as a ratio, e.g. 24000/1001.
struct FrameRate {
    qint64 num = 0;
    qint64 den = 1;

    bool isValid() const { return num > 0 && den > 0; }
    // The text the Timecode type takes: "25", "23.976", "29.97", "59.94", or "num/den" for a
    // rate without a name of its own; empty when not valid.
    QString text() const;
    // The whole frames a timecode counts per second: 24 for 23.976, 30 for 29.97.
    int timecodeBase() const;
    bool operator==(const FrameRate& o) const { return num * o.den == o.num * den; }
};

struct MediaMetadata {
    // The first frame's timecode at the media's rate, drop-frame where the media says so.
    std::optional<Timecode> start;
    std::optional<qint64> duration; // in frames at `rate`
    QString rate;                   // FrameRate::text(); empty when unknown
    bool rateAssumed = false;       // the media gave none: the caller's default rate is used
    bool dropFrame = false;
    QString reel; // tape, sound roll, input device; or, where no reader applies, a name
    // Production sound (iXML)
    QString scene;
    QString take;
    QString fileSetId; // shared by the files of one take
    QString readFrom;  // the file that was read; empty when none was
    QString error;     // why the record's metadata could not be read; empty when it could

    bool ok() const { return error.isEmpty(); }
};

namespace qm::media {

struct Options {
    // The rate used where the media give none (a sound file without an iXML rate, a frame
    // sequence without a rate in its headers); by default the program's own clock rate. The
    // result says so in rateAssumed.
    FrameRate defaultRate{25, 1};
};

// The rate named by a text as the formats write it: "25", "25/1", "24000/1001", "23.98",
// "23.976", "29.97", "25p", "59.94i" (an interlaced rate names fields: "50i" is 25 frames a
// second). Nothing when it is no rate.
std::optional<FrameRate> parseFrameRate(QString text);
// The rate of a number of frames a second, the NTSC rates (23.976, 29.97, ...) as exact ratios.
FrameRate frameRateNear(double fps);

// The timecode of a 0-based frame count since midnight.
Timecode timecodeAt(const FrameRate& rate, bool dropFrame, qint64 count);

// The timecode of the given fields; nothing when they are out of range for the rate.
std::optional<Timecode> timecodeOf(const FrameRate& rate, bool dropFrame, int hours, int minutes,
                                   int seconds, int frames);

// Reads "hh:mm:ss:ff" (";" or "." before the frames marks drop-frame); nothing when malformed.
std::optional<Timecode> parseTimecodeText(const FrameRate& rate, QString text,
                                          bool dropFrame = false);

// The frame number of a sequence's frame file: the digits at the end of its stem.
std::optional<qint64> frameNumberOf(const QString& fileName);

// The metadata of one record: the reader and the file are chosen by its family and members (a P2
// clip's XML, a Sony clip's M01.XML or else its essence, a frame sequence's first frame, ...).
// Never throws; a file that cannot be read gives `error` for this record alone. Safe to call
// from a worker thread, one record at a time.
MediaMetadata readMetadata(const ClipInfo& record, const Options& options = {});

// The metadata of many records in order, on a worker thread. `progress` is called after each
// record with the number done; when it answers false the work stops there and the result holds
// the records done so far.
std::vector<MediaMetadata> readMetadata(const QList<ClipInfo>& records, const Options& options,
                                        const std::function<bool(int done)>& progress = {});

} // namespace qm::media
