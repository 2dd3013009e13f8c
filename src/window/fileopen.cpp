/*
 * Starts the opener of the given platform for a path and tells whether that start worked.
 */
#include "fileopen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace qm {

bool openWithSystem(const QString& path, Platform platform) {
    switch (platform) {
    case Platform::MacOS: {
        QProcess open;
        open.setProcessChannelMode(QProcess::ForwardedChannels);
        open.start(QStringLiteral("open"), {path});
        // The -1 waits without a time limit, and only a failed start gives false; the opener's
        // exit code is not read.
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
