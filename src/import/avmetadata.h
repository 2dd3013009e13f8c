#pragma once

#include "import/mediametadata.h"

namespace qm::media {

// QuickTime, MP4, MXF (and the other containers libavformat knows), read in process from the
// container header alone: the timecode (a tmcd track, MXF's material package timecode, Sony's
// metadata track), the reel name, the picture's rate and its length in frames.
MediaMetadata readContainerMetadata(const QString& path);

} // namespace qm::media
