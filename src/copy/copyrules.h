#pragma once

#include "common/numbers.h"
#include "common/platform.h"
#include "import/clipinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

class Timecode;

// The copy job's rules without widgets or processes, each taking the system as a parameter so
// that the Windows and the other variants can be tested on any host.
namespace qm::copy {

struct CommandLine {
    QString program;
    QStringList arguments; // passed as they are, with no shell
};

// The output folder joined with a file name by the system's separator; none is added when the
// folder already ends in one.
QString targetPath(const QString& outputFolder, const QString& fn, Platform platform);

// The place of `target`, a path below `fromFolder`, below `toFolder` instead: where a job that
// copies into several output folders puts it in each of the others.
QString targetBelow(const QString& target, const QString& fromFolder, const QString& toFolder);

// Where a file of a media record lands. A plain file goes into the output folder itself. A camera
// clip keeps the place its editing system looks for: in a card, below <output>/<card folder
// name>/ with its path from the card's root, so that two cards' C0001.MP4 never meet; outside a
// card, with its path from the folder holding the clip (a sequence folder stays a folder).
// Nothing when that path would not stay below the output folder.
std::optional<QString> memberTarget(const ClipInfo& clip, const ClipMember& member,
                                    const QString& outputFolder, Platform platform);
// The same for a member of a camera clip that memberTarget placed once, without its checks: a
// job makes the target of each frame again whenever it is asked for.
QString placedMemberTarget(const ClipInfo& clip, const ClipMember& member,
                           const QString& outputFolder, Platform platform);

// The copy tool's command line for one media record.
CommandLine commandLine(const ClipInfo& clip, const QString& outputFolder, Platform platform);

// The progress in percent that one chunk of the tool's output reports, read by itself. Nothing
// when the chunk reports none, is not valid UTF-8, or holds no number where the number belongs.
std::optional<double> parseProgress(const QByteArray& chunk, Platform platform);

// Whether a finished run of the tool failed to copy its file.
bool copyFailed(int exitCode, QProcess::ExitStatus exitStatus, Platform platform);

// The folder that keeps a media folder's place below the input folder, under the output folder.
// Nothing when no relative path can be formed (another drive, a path that is not absolute) or
// when it would climb out of the input folder, so that no folder is ever made outside the output
// folder.
std::optional<QString> retainedSubfolder(const QString& inputFolder, const QString& mediaFolder,
                                         const QString& outputFolder, Platform platform);

// What is at a path, the last component not followed if it is a link.
struct PathKind {
    enum Kind { Missing, Regular, Folder, Link, Other };
    Kind kind = Missing;
    qint64 size = 0;     // of a regular file
    qint64 modified = 0; // of a regular file: its modification time, in ns since 1970
};
PathKind inspectPath(const QString& path);

// Whether a regular file (never a link) was last changed (written, or its times set) before
// `time`: a file a stopped run left, not one a running job writes now.
bool changedBefore(const QString& path, const QDateTime& time);

// What the copy tool is handed for a source: the file itself, or the file a link leads to, with
// its size. `failure` says why it cannot be copied (a folder, a pipe, a device, a dangling link);
// the tool is never started for such a source, since a pipe would block it.
struct SourceCheck {
    QString path;
    qint64 size = 0;
    QString failure;
};
SourceCheck checkSource(const QString& path);

// Why nothing may be written at a target that is there but is no regular file; empty otherwise.
QString targetRefusal(const PathKind& target);

// The figures the status line is computed from.
struct Figures {
    GbFigure totalSizeToCopy;
    GbFigure totalAmountCopied;
    double cursize = 0.0;
    double percentageDone = 0.0;
    double elapsed = 0.0; // seconds since the job started
    QString feedbackname;
    QString verb = QStringLiteral("Copying"); // what is being done to feedbackname
};

// The status line of a timer tick.
QString feedbackLine(const Figures& figures, const Timecode& copyStartTime);

} // namespace qm::copy
