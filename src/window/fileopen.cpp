#include "fileopen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace qm {

namespace {

bool isSep(QChar c, Platform platform) {
    return c == QLatin1Char('/') || (platform == Platform::Windows && c == QLatin1Char('\\'));
}

// The part of a Windows path that ".." cannot climb out of: "C:" or "\\server\share" (or a bare
// "\\server"), separators already turned into backslashes.
int windowsDriveLength(const QString& p) {
    if (p.startsWith(QLatin1String("\\\\")) && p.size() > 2 && p[2] != QLatin1Char('\\')) {
        const int server = p.indexOf(QLatin1Char('\\'), 2);
        if (server < 0)
            return p.size();
        if (server + 1 == p.size() || p[server + 1] == QLatin1Char('\\'))
            return server; // no share name follows
        const int share = p.indexOf(QLatin1Char('\\'), server + 1);
        return share < 0 ? p.size() : share;
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':'))
        return 2;
    return 0;
}

} // namespace

QString normalizePath(const QString& path, Platform platform) {
    const QChar sep = platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    QString p = path;
    if (platform == Platform::Windows)
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));

    const int driveLen = platform == Platform::Windows ? windowsDriveLength(p) : 0;
    const QString drive = p.left(driveLen);
    const bool rooted = driveLen < p.size() && isSep(p[driveLen], platform);

    QStringList parts;
    const QStringList steps = p.mid(driveLen).split(sep, Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.constLast() != QLatin1String(".."))
                parts.removeLast();
            else if (!rooted)
                parts.append(step); // a relative path may climb; a rooted one stops at its root
            continue;
        }
        parts.append(step);
    }

    QString out = drive;
    if (rooted)
        out += sep;
    out += parts.join(sep);
    return out.isEmpty() ? QStringLiteral(".") : out;
}

bool openWithSystem(const QString& path, Platform platform) {
    switch (platform) {
    case Platform::MacOS: {
        QProcess open;
        open.setProcessChannelMode(QProcess::ForwardedChannels);
        open.start(QStringLiteral("open"), {path});
        if (!open.waitForStarted(-1))
            return false;
        open.waitForFinished(-1);
        return true;
    }
    case Platform::Windows:
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    case Platform::Other:
        return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
    }
    return false;
}

} // namespace qm
