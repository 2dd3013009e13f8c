#pragma once

#include "import/mediametadata.h"

#include <QByteArray>

namespace qm::media {

// A DPX header, in either byte order: the television header's timecode and frame rate (else the
// film header's rate, else `defaultRate`) and the orientation header's input device as the reel.
// `fileSize` is the file's size on disk, for a file cut short. A header without a television
// header (image data starting before it) or with an unset timecode gives no start.
MediaMetadata parseDpxHeader(const QByteArray& header, qint64 fileSize,
                             const FrameRate& defaultRate);

MediaMetadata readDpx(const QString& path, const FrameRate& defaultRate);

} // namespace qm::media
