#pragma once

#include "import/mediametadata.h"

#include <QByteArray>

namespace qm::media {

// A P2 clip XML (CONTENTS/CLIP/<id>.XML): start timecode and rate of the video (else the audio),
// the duration, and the user clip name (else the clip id) as the reel.
MediaMetadata parseP2Metadata(const QByteArray& bytes);

// A Sony non-real-time metadata file (<clip>M01.XML): start timecode from the LTC change table,
// its rate, and the duration.
MediaMetadata parseSonyM01(const QByteArray& bytes);

// The same, read from a file.
MediaMetadata readP2Metadata(const QString& path);
MediaMetadata readSonyM01(const QString& path);

} // namespace qm::media
