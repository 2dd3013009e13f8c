#pragma once

#include "common/platform.h"
#include "import/mediascan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// A media record: one media file found by a scan or a drop. Never changed once built.
struct ClipInfo {
    QString fullpath;
    QString folder;
    QString fn;
    QString basename;
    double fileSize = 0.0; // GB, rounded to three decimals
    qint64 bytes = 0;      // the same, as the file system reported it
};

namespace qm {

// A byte count in GB (1024^3 bytes), rounded to three decimals, an exact half to the even digit.
double gigabytes(qint64 bytes);

// The record of a path. Only the size is read from the file system (following a link); nothing
// when it cannot be read, as for a file removed since it was listed or a dangling link.
std::optional<ClipInfo> clipInfoFor(const QString& path, Platform platform = hostPlatform());

// The records of scanned paths that are not loaded yet.
struct NewRecords {
    QList<ClipInfo> added;  // in the order of the paths
    QStringList doubles;    // file names already among the loaded records
    QStringList unreadable; // paths whose size could not be read
    bool stopped = false;   // a path could not be read and stopAtFailure ended the work there
};

// Builds the records of `paths` in order. A record whose file name is among `loadedNames` (the
// file names of the records loaded before) is a double and is dropped. A path that cannot be read
// is skipped, or with stopAtFailure ends the work, the records before it kept. A cancelled
// control ends it early; the caller drops such a result.
NewRecords buildRecords(const QStringList& paths, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform = hostPlatform(),
                        ScanControl* control = nullptr);

} // namespace qm
