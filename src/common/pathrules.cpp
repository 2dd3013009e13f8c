/*
 * Takes paths apart and rewrites them purely as text, without asking the disk. The functions that
 * take a whole path first measure its drive or share prefix with driveLength and then work on what
 * follows, so a separator inside "\\server\share" never counts as one between folders. normalPath
 * and normalizePath share one routine that differs only in how it treats ".."; splitAbsolute
 * builds on normalizePath, and stem on extension. There is no shared state, so calls can come in
 * any order.
 */
#include "pathrules.h"

#include <QStringList>

namespace qm::path {

// Off Windows a backslash is an ordinary character of a name, so "a\b" is one component there.
bool isSeparator(QChar c, Platform platform) {
    return c == QLatin1Char('/') || (platform == Platform::Windows && c == QLatin1Char('\\'));
}

namespace {

// Length of the drive or share prefix of a Windows path: "C:", "\\server\share", or a bare
// "\\server". Nothing on other systems.
int driveLength(const QString& p, Platform platform) {
    if (platform != Platform::Windows)
        return 0;
    auto sep = [&](int i) { return isSeparator(p[i], platform); };
    // Exactly two leading separators start a share; with three, as in "\\\a", the prefix length is
    // 0 and the path is merely rooted.
    if (p.size() > 2 && sep(0) && sep(1) && !sep(2)) {
        int server = 2;
        while (server < p.size() && !sep(server))
            ++server;
        // For "\\server\" this returns 8, leaving the last separator to the rest of the path. For
        // "\\server\share\a" the scan below goes on from 9 and gives 14.
        if (server + 1 >= p.size() || sep(server + 1))
            return server; // no share name follows
        int share = server + 1;
        while (share < p.size() && !sep(share))
            ++share;
        return share;
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':'))
        return 2;
    return 0;
}

// Searches from the end down to `from`, which callers set to the prefix length so that the prefix
// itself is not searched.
int lastSeparator(const QString& p, int from, Platform platform) {
    for (int i = p.size() - 1; i >= from; --i)
        if (isSeparator(p[i], platform))
            return i;
    return -1;
}

} // namespace

QString fileName(const QString& path, Platform platform) {
    const int drive = driveLength(path, platform);
    const int sep = lastSeparator(path, drive, platform);
    // Without a separator the name starts right after the prefix: "C:clip.mov" gives "clip.mov".
    return path.mid(sep >= 0 ? sep + 1 : drive);
}

QString extension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    for (int i = 0; i < dot; ++i)
        if (fileName[i] != QLatin1Char('.'))
            return fileName.mid(dot);
    return {};
}

QString stem(const QString& fileName) {
    return fileName.left(fileName.size() - extension(fileName).size());
}

QString folder(const QString& path, Platform platform) {
    const int drive = driveLength(path, platform);
    const int sep = lastSeparator(path, drive, platform);
    // The head keeps its last separator, which tells a root from no folder at all: "/clip.mov"
    // gives "/", "clip.mov" gives an empty text, and "/a/clip.mov" starts as "/a/" and is trimmed
    // to "/a".
    QString head = path.mid(drive, sep >= 0 ? sep + 1 - drive : 0);
    int end = head.size();
    while (end > 0 && isSeparator(head[end - 1], platform))
        --end;
    if (end > 0)
        head.truncate(end); // a head of separators only is the root and keeps them
    return path.left(drive) + head;
}

namespace {

QString normalized(const QString& path, Platform platform, bool resolveParents) {
    const QChar sep = platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    QString p = path;
    // One character replaces one, so positions in the path stay valid; splitAbsolute relies on
    // this when it applies the original's prefix length to the normal form.
    if (platform == Platform::Windows)
        p.replace(QLatin1Char('/'), sep);

    const int drive = driveLength(p, platform);
    // "C:\media" is rooted, "C:media" is not: only a separator directly after the prefix counts.
    const bool rooted = drive < p.size() && p[drive] == sep;

    QStringList parts;
    const QStringList steps = p.mid(drive).split(sep, Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        if (step == QLatin1String("."))
            continue;
        if (resolveParents && step == QLatin1String("..")) {
            // A kept ".." must not be cancelled by the next one. Relative "a/../../b" drops "a",
            // keeps the second ".." and gives "../b"; rooted "/../b" gives "/b".
            if (!parts.isEmpty() && parts.constLast() != QLatin1String(".."))
                parts.removeLast();
            else if (!rooted)
                parts.append(step);
            continue;
        }
        parts.append(step);
    }

    QString out = p.left(drive);
    if (rooted)
        out += sep;
    out += parts.join(sep);
    // Reached with nothing left for "", "." and, when parents are resolved, "a/..".
    return out.isEmpty() ? QStringLiteral(".") : out;
}

} // namespace

QString normalPath(const QString& path, Platform platform) {
    return normalized(path, platform, false);
}

QString normalizePath(const QString& path, Platform platform) {
    return normalized(path, platform, true);
}

std::optional<SplitPath> splitAbsolute(const QString& path, Platform platform) {
    const int drive = driveLength(path, platform);
    // The length test must come first, since the prefix may be the whole path and path[drive]
    // would then lie past its end.
    if (drive >= path.size() || !isSeparator(path[drive], platform))
        return std::nullopt;
    // A drive letter needs its separator; a share is rooted by itself.
    const bool share = platform == Platform::Windows && drive > 2;
    // Refuses a path such as "\media", which has a leading separator but names no drive.
    if (platform == Platform::Windows && !share && drive != 2)
        return std::nullopt;
    const QString normal = normalizePath(path, platform);
    const QChar sep = platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    SplitPath out;
    // The normal form already has the platform's separators, a share's prefix included.
    out.root = platform == Platform::Windows ? normal.left(drive) : QString(sep);
    // "C:\a\..\b" has the normal form "C:\b", so the root is "C:" and the only part is "b".
    out.parts = normal.mid(drive).split(sep, Qt::SkipEmptyParts);
    return out;
}

} // namespace qm::path
