/*
 * Splits path texts into folder, file name, stem and extension by their characters alone, without
 * asking the disk. fileName and folder first measure the drive or share prefix, then look for the
 * last separator behind it, so the prefix stays whole. stem cuts off just what extension returns,
 * so the two joined give the name back.
 */
#include "pathrules.h"

namespace qm::path {

bool isSeparator(QChar c, Platform platform) {
    return c == QLatin1Char('/') || (platform == Platform::Windows && c == QLatin1Char('\\'));
}

namespace {

// Length of the drive or share prefix of a Windows path ("C:", "\\server\share").
int driveLength(const QString& p, Platform platform) {
    if (platform != Platform::Windows)
        return 0;
    if (p.size() >= 2 && isSeparator(p[0], platform) && isSeparator(p[1], platform) &&
        !(p.size() >= 3 && isSeparator(p[2], platform))) {
        int server = 2;
        while (server < p.size() && !isSeparator(p[server], platform))
            ++server;
        if (server >= p.size() || server == 2)
            return 0;
        int share = server + 1;
        while (share < p.size() && !isSeparator(p[share], platform))
            ++share;
        // In "\\server\share\a.mov" the server ends at 8 and the share at 14, so 14 is returned;
        // an empty share name means no prefix.
        return share == server + 1 ? 0 : share;
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':'))
        return 2;
    return 0;
}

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
    return path.mid(sep >= 0 ? sep + 1 : drive);
}

QString extension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // Leading dots alone start no extension: ".txt" gives none, "a.mov" gives ".mov".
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
    // The separator is kept at first, so that "C:\a.mov" gives "C:\", while "C:\clips\a.mov" gives
    // "C:\clips".
    QString head = path.mid(drive, sep >= 0 ? sep + 1 - drive : 0);
    int end = head.size();
    while (end > 0 && isSeparator(head[end - 1], platform))
        --end;
    if (end > 0)
        head.truncate(end); // a head of separators only is the root and keeps them
    return path.left(drive) + head;
}

} // namespace qm::path
