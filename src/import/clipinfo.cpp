#include "clipinfo.h"

#include "common/numbers.h"
#include "common/pathrules.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace qm {

double gigabytes(qint64 bytes) {
    return roundHalfEven(double(bytes) / 1024.0 / 1024.0 / 1024.0, 3);
}

namespace {

std::optional<qint64> sizeOf(const QString& path) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
#else
    // stat follows links and reports a folder's own size, as the record wants.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
#endif
}

} // namespace

std::optional<ClipInfo> clipInfoFor(const QString& path, Platform platform) {
    const std::optional<qint64> bytes = sizeOf(path);
    if (!bytes)
        return std::nullopt;
    ClipInfo clip;
    clip.fullpath = path;
    clip.folder = qm::path::folder(path, platform);
    clip.fn = qm::path::fileName(path, platform);
    clip.basename = qm::path::stem(clip.fn);
    clip.fileSize = gigabytes(*bytes);
    clip.bytes = *bytes;
    return clip;
}

NewRecords buildRecords(const QStringList& paths, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform, ScanControl* control) {
    NewRecords out;
    out.added.reserve(paths.size());
    for (const QString& path : paths) {
        if (control && control->cancel.load(std::memory_order_relaxed))
            break;
        std::optional<ClipInfo> clip = clipInfoFor(path, platform);
        if (!clip) {
            out.unreadable << path;
            if (stopAtFailure) {
                out.stopped = true;
                break;
            }
            continue;
        }
        if (loadedNames.contains(clip->fn))
            out.doubles << clip->fn;
        else
            out.added << *clip;
    }
    return out;
}

} // namespace qm
