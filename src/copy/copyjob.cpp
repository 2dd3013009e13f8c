#include "copy/copyjob.h"

#include "import/pathrules.h"
#include "timecode/timecode.h"

#include <QTextCodec>
#include <cmath>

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

// An absolute path as its root and its components, "." and ".." worked out as text.
struct SplitPath {
    QString root;
    QStringList parts;
};

std::optional<SplitPath> splitAbsolute(QString path, Platform platform) {
    const QChar sep = separator(platform);
    SplitPath out;
    int rest = 0;
    if (platform == Platform::Windows) {
        path.replace(QLatin1Char('/'), sep);
        if (path.startsWith(QLatin1String("\\\\"))) {
            // A network share: \\server\share is the root.
            const int serverEnd = path.indexOf(sep, 2);
            if (serverEnd <= 2)
                return std::nullopt;
            int shareEnd = path.indexOf(sep, serverEnd + 1);
            if (shareEnd < 0)
                shareEnd = path.size();
            if (shareEnd == serverEnd + 1)
                return std::nullopt;
            out.root = path.left(shareEnd);
            rest = shareEnd;
        } else if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
                   path.at(2) == sep) {
            out.root = path.left(2);
            rest = 3;
        } else {
            return std::nullopt; // relative, or relative to a drive's current folder
        }
    } else {
        if (!path.startsWith(sep))
            return std::nullopt;
        out.root = sep;
        rest = 1;
    }
    const QStringList parts = path.mid(rest).split(sep, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!out.parts.isEmpty())
                out.parts.removeLast();
            continue;
        }
        out.parts.append(part);
    }
    return out;
}

} // namespace

QString targetPath(const QString& outputFolder, const QString& fn, Platform platform) {
    if (!outputFolder.isEmpty() && path::isSeparator(outputFolder.back(), platform))
        return outputFolder + fn;
    return outputFolder + separator(platform) + fn;
}

CommandLine commandLine(const ClipInfo& clip, const QString& outputFolder, Platform platform) {
    if (platform == Platform::Windows)
        return {QStringLiteral("robocopy"),
                {QStringLiteral("/J"), clip.folder, outputFolder, clip.fn, QStringLiteral("/R:5"),
                 QStringLiteral("/W:10")}};
    return {QStringLiteral("rsync"),
            {QStringLiteral("-r"), QStringLiteral("--progress"), clip.fullpath,
             targetPath(outputFolder, clip.fn, platform)}};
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
    const std::optional<SplitPath> from = splitAbsolute(inputFolder, platform);
    const std::optional<SplitPath> to = splitAbsolute(mediaFolder, platform);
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

QStringList partialFilesAfterAbort(const QString& target, Platform platform) {
    if (platform == Platform::Windows)
        return {target};
    return {};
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
           QStringLiteral("   ETA: ") + eta + QStringLiteral("   Copying: ") + f.feedbackname;
}

} // namespace qm::copy
