#pragma once

#include "common/platform.h"
#include "copy/copyitems.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// Why a copy into an output folder must not start, found before anything is made or copied.
struct OutputProblem {
    enum class Kind {
        NoSpace,       // the files to copy do not fit on the output drive
        NotWritable,   // the output folder (or the folder it is to be made in) refuses a file
        OutputInMedia, // the output folder is a media folder of the job, or lies inside one
        MediaInOutput, // media folders of the job lie inside the output folder
    };
    Kind kind;
    QString text;           // what is wrong, with the figures or the paths
    QString todo;           // what the user can do about it
    QStringList folders;    // the media folders concerned, as given
    qint64 bytesToCopy = 0; // NoSpace: what the copy would write
    qint64 bytesFree = 0;   // NoSpace: what the drive has free for this user
};

// The checks before the first byte of a copy of `items` into `outputFolder`, which need not exist
// yet (it is then probed where it would be made). `mediaFolders` are the folders searched for the
// job's media; those that hold none of the items' sources are left out (a folder picked but not
// searched to the end), and the folders of the sources count as well. Paths are compared as the
// file system finds them (links and ".." resolved where they exist) and as the platform compares
// names. The bytes to copy are those of the items whose target holds no file yet: a file there is
// skipped, never overwritten. Nothing when the copy may start.
// With `itemsFolder`, the items' targets are below that folder, and each is checked at its path
// below `outputFolder` instead.
QList<OutputProblem> checkOutput(const CopyItems& items, const QString& outputFolder,
                                 const QStringList& mediaFolders,
                                 Platform platform = hostPlatform(),
                                 const QString& itemsFolder = QString());

// The same for a copy into several output folders: each gets the items' paths below the first.
QList<OutputProblem> checkOutputs(const CopyItems& items, const QStringList& outputFolders,
                                  const QStringList& mediaFolders,
                                  Platform platform = hostPlatform());

// The output folders that share a file system with another of them, in groups, in the order
// given; empty when each is on a drive of its own. Copies on one drive are not independent: one
// failure of the drive takes them all.
QList<QStringList> sameDriveFolders(const QStringList& outputFolders);
// The warning that names them.
QString sameDriveText(const QList<QStringList>& groups);

// The box that refuses a copy for these problems: each with what to do.
QString outputProblemsText(const QList<OutputProblem>& problems);

} // namespace qm
