#pragma once

#include "import/mediametadata.h"

namespace qm::media {

// An OpenEXR file's header: the timeCode attribute at the framesPerSecond attribute's rate, else
// at `defaultRate`.
MediaMetadata readExr(const QString& path, const FrameRate& defaultRate);

} // namespace qm::media
