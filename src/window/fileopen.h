#pragma once

#include "common/platform.h"

#include <QString>

namespace qm {

// Normalises a path by the lexical rules of a system, without looking at the disk: repeated
// separators become one, a trailing separator is dropped, "." steps go and ".." cancels the name
// before it. On Windows '/' also separates and becomes '\', a drive ("C:") or network share
// ("\\server\share") stays in front, and so does the leading pair of a network path. An empty
// path gives ".".
QString normalizePath(const QString& path, Platform platform);

// Hands a file to the application that the system associates with it. macOS: `open`, waited
// for; Windows: the shell's start-file service; elsewhere `xdg-open`, started detached. False only
// when the opener could not be started; what the opener does with the file is its own affair.
bool openWithSystem(const QString& path, Platform platform = hostPlatform());

} // namespace qm
