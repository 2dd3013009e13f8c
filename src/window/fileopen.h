#pragma once

#include "common/platform.h"

#include <QString>

namespace qm {

// Hands a file to the application that the system associates with it. macOS: `open`, waited
// for; Windows: the shell's start-file service; elsewhere `xdg-open`, started detached. False only
// when the opener could not be started; what the opener does with the file is its own affair.
bool openWithSystem(const QString& path, Platform platform = hostPlatform());

} // namespace qm
