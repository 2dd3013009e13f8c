#include "copy/copyrules.h"

#include "common/pathrules.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>
#include <QTextCodec>
#include <cerrno>
#include <cmath>
#include <cstring>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace qm::copy {

namespace {

QChar separator(Platform platform) {
    return platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

// A decimal number with nothing else around it but whitespace.
std::optional<double> readNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A relative path made absolute against the working folder, which the copy tool shares.
QString absolutePath(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

} // namespace

QString targetBelow(const QString& target, const QString& fromFolder, const QString& toFolder) {
    return QDir(toFolder).filePath(QDir(QFileInfo(fromFolder).absoluteFilePath())
                                       .relativeFilePath(QFileInfo(target).absoluteFilePath()));
}

QString targetPath(const QString& outputFolder, const QString& fn, Platform platform) {
    // Built at its length: a job holds a target for each frame of a sequence, and appending
    // leaves room to grow in each.
    if (!outputFolder.isEmpty() && path::isSeparator(outputFolder.back(), platform))
        return outputFolder % fn;
    return outputFolder % separator(platform) % fn;
}

std::optional<QString> memberTarget(const ClipInfo& clip, const ClipMember& member,
                                    const QString& outputFolder, Platform platform) {
    if (!clip.isClip())
        return targetPath(outputFolder, clip.fn, platform);
    QStringList parts;
    if (clip.inCard && !clip.cardName.isEmpty())
        parts << clip.cardName;
    // Both separators split on Windows, where a name cannot hold either. Split on a character:
    // this runs for every frame of a sequence.
    QString relative = member.relativePath();
    if (platform == Platform::Windows)
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    parts += relative.split(QLatin1Char('/'));
    for (const QString& part : qAsConst(parts)) {
        // What the scan found cannot climb out; a name made by hand could.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            (platform == Platform::Windows && part.contains(QLatin1Char(':'))))
            return std::nullopt;
    }
    return placedMemberTarget(clip, member, outputFolder, platform);
}

QString placedMemberTarget(const ClipInfo& clip, const ClipMember& member,
                           const QString& outputFolder, Platform platform) {
    // Its parts are names, none empty: joined by the platform's separator, which on Windows
    // replaces either one.
    QString relative = member.relativePath();
    if (platform == Platform::Windows)
        relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (clip.inCard && !clip.cardName.isEmpty())
        return targetPath(outputFolder, clip.cardName % separator(platform) % relative, platform);
    return targetPath(outputFolder, relative, platform);
}

CommandLine commandLine(const ClipInfo& clip, const QString& outputFolder, Platform platform) {
    if (platform == Platform::Windows)
        return {QStringLiteral("robocopy"),
                {QStringLiteral("/J"), clip.folder, outputFolder, clip.fn, QStringLiteral("/R:5"),
                 QStringLiteral("/W:10")}};
    // Absolute paths only: a relative name such as "-n.mov" or "host:clip.mov" would reach rsync
    // as an option or a remote.
    return {QStringLiteral("rsync"),
            {QStringLiteral("-r"), QStringLiteral("--progress"), absolutePath(clip.fullpath),
             absolutePath(targetPath(outputFolder, clip.fn, platform))}};
}

std::optional<double> parseProgress(const QByteArray& chunk, Platform platform) {
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForMib(106)->toUnicode(chunk.constData(), chunk.size(), &state);
    // A sequence cut at the chunk's end is as invalid as a wrong byte: chunks are read alone.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    const int percent = text.indexOf(QLatin1Char('%'));
    if (percent < 0)
        return std::nullopt;
    if (platform == Platform::Windows)
        return percent < 8 ? readNumber(text.left(percent)) : std::nullopt;
    // Split at every single space, so that a run of spaces gives empty pieces.
    return readNumber(text.left(percent).split(QLatin1Char(' ')).last());
}

bool copyFailed(int exitCode, QProcess::ExitStatus exitStatus, Platform platform) {
    if (exitStatus == QProcess::CrashExit)
        return true;
    // robocopy's codes below 8 report what it copied or skipped; 8 and above report failures.
    return platform == Platform::Windows ? exitCode >= 8 : exitCode != 0;
}

std::optional<QString> retainedSubfolder(const QString& inputFolder, const QString& mediaFolder,
                                         const QString& outputFolder, Platform platform) {
    const std::optional<path::SplitPath> from = path::splitAbsolute(inputFolder, platform);
    const std::optional<path::SplitPath> to = path::splitAbsolute(mediaFolder, platform);
    if (!from || !to)
        return std::nullopt;
    const Qt::CaseSensitivity cs =
        platform == Platform::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (from->root.compare(to->root, cs) != 0 || from->parts.size() > to->parts.size())
        return std::nullopt;
    for (int i = 0; i < from->parts.size(); ++i)
        if (from->parts.at(i).compare(to->parts.at(i), cs) != 0)
            return std::nullopt; // the relative path would climb out with ".."
    QString folder = outputFolder;
    for (int i = from->parts.size(); i < to->parts.size(); ++i)
        folder = targetPath(folder, to->parts.at(i), platform);
    return folder;
}

PathKind inspectPath(const QString& path) {
    PathKind out;
#if defined(Q_OS_WIN) || defined(_WIN32)
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        out.kind = PathKind::Link;
    else if (!info.exists())
        out.kind = PathKind::Missing;
    else if (info.isDir())
        out.kind = PathKind::Folder;
    else if (info.isFile()) {
        out.kind = PathKind::Regular;
        out.size = info.size();
        out.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    } else
        out.kind = PathKind::Other;
#else
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return out;
    if (S_ISLNK(st.st_mode))
        out.kind = PathKind::Link;
    else if (S_ISDIR(st.st_mode))
        out.kind = PathKind::Folder;
    else if (S_ISREG(st.st_mode)) {
        out.kind = PathKind::Regular;
        out.size = qint64(st.st_size);
#ifdef __APPLE__
        const struct timespec& t = st.st_mtimespec;
#else
        const struct timespec& t = st.st_mtim;
#endif
        out.modified = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    } else
        out.kind = PathKind::Other;
#endif
    return out;
}

bool changedBefore(const QString& path, const QDateTime& time) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    const QFileInfo info(path);
    return !info.isSymLink() && !info.isJunction() && info.isFile() && info.lastModified() < time;
#else
    // The change time, which no one can set: a copy being read back has its source's
    // modification time, however old, but changed when that time was set.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
#ifdef __APPLE__
    const struct timespec& t = st.st_ctimespec;
#else
    const struct timespec& t = st.st_ctim;
#endif
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000 < time.toMSecsSinceEpoch();
#endif
}

SourceCheck checkSource(const QString& path) {
    SourceCheck out;
    out.path = path;
    PathKind kind = inspectPath(path);
    if (kind.kind == PathKind::Link) {
        // The tool would skip a link as "non-regular" and still report success: hand it the file
        // the link leads to instead.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (resolved.isEmpty()) {
            out.failure = QStringLiteral("it is a link that leads nowhere");
            return out;
        }
        out.path = resolved;
        kind = inspectPath(resolved);
    }
    switch (kind.kind) {
    case PathKind::Regular:
        out.size = kind.size;
        break;
    case PathKind::Missing:
        out.failure = QStringLiteral("it is gone");
        break;
    case PathKind::Folder:
        out.failure = QStringLiteral("it is a folder, not a file");
        break;
    case PathKind::Link:
    case PathKind::Other:
        out.failure = QStringLiteral("it is not a regular file (a pipe, device or socket)");
        break;
    }
    return out;
}

QString targetRefusal(const PathKind& target) {
    switch (target.kind) {
    case PathKind::Folder:
        return QStringLiteral("a folder of that name is in the output folder");
    case PathKind::Link:
        return QStringLiteral("the target is a link");
    case PathKind::Other:
        return QStringLiteral("the target is not a regular file");
    case PathKind::Missing:
    case PathKind::Regular:
        break;
    }
    return QString();
}

QString feedbackLine(const Figures& f, const Timecode& copyStartTime) {
    // Left to right in doubles, as written: the printed figures depend on the order.
    const double amDone = f.percentageDone * f.cursize / 100 + f.totalAmountCopied.value;
    if (!(amDone > 0))
        return QStringLiteral("waiting for copy to start");
    const double secsToDo = f.elapsed * f.totalSizeToCopy.value / amDone;
    const QString eta = (Timecode::fromSeconds("25", secsToDo) + copyStartTime).toString().left(8);
    const double speed = amDone * 1024 / f.elapsed;
    return QStringLiteral("Total: ") + f.totalSizeToCopy.text() + QStringLiteral(" GB. ") +
           QStringLiteral("Currently done: ") + shortestDecimal(roundHalfEven(amDone, 1)) +
           QStringLiteral(" GB, ") + QStringLiteral("Speed: ") +
           shortestDecimal(roundHalfEven(speed, 1)) + QStringLiteral(" MB/s.") +
           QStringLiteral("   ETA: ") + eta + QStringLiteral("   ") + f.verb +
           QStringLiteral(": ") + f.feedbackname;
}

} // namespace qm::copy
