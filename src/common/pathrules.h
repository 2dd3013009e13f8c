#pragma once

#include "common/platform.h"

#include <QString>
#include <QStringList>
#include <optional>

// Lexical path rules of the import and copy steps. On Windows both '/' and '\' separate, and a
// drive ("C:") or a network share ("\\server\share") is the root of a path.
namespace qm::path {

bool isSeparator(QChar c, Platform platform);

// The last component; empty when the path ends in a separator.
QString fileName(const QString& path, Platform platform = hostPlatform());

// From the last dot on, unless every character before that dot is a dot (".mov", "..mov" have
// none). "A001." has the extension ".".
QString extension(const QString& fileName);

// The file name without its extension.
QString stem(const QString& fileName);

// The path before the last separator, trailing separators removed; a root keeps its separator.
QString folder(const QString& path, Platform platform = hostPlatform());

// The system's normal form of a path, lexically: native separators, no repeated or trailing
// separator, no "." steps; a root keeps its separator and a drive or network share stays in front.
// ".." steps are kept, since resolving them without the disk can name another folder when links
// are involved. An empty path gives ".".
QString normalPath(const QString& path, Platform platform = hostPlatform());

// normalPath, and each ".." also cancels the name before it; a rooted path never climbs above its
// root, a relative one keeps the ".." steps it cannot cancel.
QString normalizePath(const QString& path, Platform platform = hostPlatform());

// An absolute path as its root ("/", a drive "C:", a share "\\server\share") and its components,
// "." steps dropped and each ".." cancelling the name before it. Nothing for a relative path or one
// relative to a drive's current folder ("C:media").
struct SplitPath {
    QString root;
    QStringList parts;
};
std::optional<SplitPath> splitAbsolute(const QString& path, Platform platform = hostPlatform());

} // namespace qm::path
