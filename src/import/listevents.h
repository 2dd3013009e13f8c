#pragma once

#include "timecode/timecode.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

// The events of an edit list with their reels and source timecodes, for matching media by reel
// and timecode. Read apart from the names (cliplists.h), whose reading stays as lean as it is.
namespace qm {

// The rate of an EDL, which the file does not state, unless the caller knows better: the rate
// the program counts its own clock at.
inline const char* const defaultListRate = "25";

// One event of a list: what it takes from which reel.
struct ListEvent {
    ListEvent() = default;
    // Timecodes at the list's clock: copied, which costs less than reading "00:00:00:00" anew.
    explicit ListEvent(const Timecode& clock) : sourceIn(clock), sourceOut(clock) {}

    int line = 0;       // in the file, from 1
    QString number;     // as the list writes it ("001"); an ALE row's number, from 1
    QString reel;       // an EDL's reel; an ALE's Tape, else its Soundroll
    QString track;      // an EDL's "V", "A", "A2", "AA/V", …; "" for an ALE
    Timecode sourceIn;  // the first frame used
    Timecode sourceOut; // the frame after the last one used
    QString clipName;   // an EDL's FROM CLIP NAME (TO CLIP NAME for the incoming side of a
                        // dissolve); an ALE's Name
    QString sourceFile; // an EDL's SOURCE FILE, FROM CLIP or FROM FILE path; an ALE's Source File
    // Why the event's timecodes cannot be read; then sourceIn and sourceOut mean nothing.
    QString error;

    bool readable() const { return error.isEmpty(); }
};

// The events of a CMX 3600 EDL, black ones (BL, BLK, BLACK) left out, with their timecodes at
// `rate`. An "FCM: DROP FRAME" line switches the events after it to drop-frame, "FCM: NON-DROP
// FRAME" back, and a ";" before the frames marks a timecode as drop-frame whatever the FCM says;
// drop-frame exists at 29.97 and 59.94 (and 30 and 60) only. The comments are given to the events
// as parseEdl gives them. A line that begins with an event number and ends in four fields with
// colons is an event: one whose timecodes cannot be read is listed with the reason. Nothing, with
// the reason in *error, for a text without event lines, or for a malformed rate.
std::optional<QVector<ListEvent>> readEdlEvents(const QByteArray& bytes, const TimecodeRate& rate,
                                                QString* error);

// The rows of an ALE that have a Start: reel from "Tape", else "Soundroll"; in and out from
// "Start" and "End" (End is the frame after the last, as the format writes it; "Duration", a
// timecode, where there is no End), at the heading's FPS (see videoRate), else at `rate`; a ";"
// before the frames marks drop-frame. A row whose timecodes cannot be read is listed with the
// reason. Nothing,
// with the reason in *error, when the text is not an ALE, has no Start column, or neither an End
// nor a Duration column, or its rate is malformed.
std::optional<QVector<ListEvent>> readAleEvents(const QByteArray& bytes, const TimecodeRate& rate,
                                                QString* error);

} // namespace qm
