#pragma once

#include "import/mediametadata.h"

#include <QByteArray>

namespace qm::media {

// What an iXML chunk says about a take.
struct Ixml {
    QString tape; // the sound roll
    QString scene;
    QString take;
    QString fileSetId;             // FILE_SET/FAMILY_UID, shared by the files of a take
    std::optional<FrameRate> rate; // SPEED/TIMECODE_RATE
    std::optional<bool> dropFrame; // SPEED/TIMECODE_FLAG
    QString error;
};

// Parses an iXML chunk. A document type declaration is refused, so no entity is ever expanded.
Ixml parseIxml(const QByteArray& bytes);

// A Broadcast WAV file: the start from the bext TimeReference (samples since midnight) at the
// iXML's timecode rate, or at `defaultRate` when the file names none; reel, scene, take and file
// set from the iXML chunk; the length in frames.
MediaMetadata readBroadcastWave(const QString& path, const FrameRate& defaultRate);

} // namespace qm::media
