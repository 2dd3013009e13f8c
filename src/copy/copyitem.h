#pragma once

#include "import/clipinfo.h"

#include <QString>

namespace qm {

// One file of a copy job: the media record, where it goes, and the entry that asked for it.
struct CopyItem {
    QString tapeName;
    ClipInfo clip;
    QString target;
};

// What became of one item.
struct CopyOutcome {
    enum Kind {
        Pending,
        Copied,
        Skipped,          // a regular file of that name was already at the target
        SkippedDifferent, // ... and it is not the source's size (or content)
        Failed,
        Cancelled
    };
    Kind kind = Pending;
    QString reason;    // why it failed
    qint64 bytes = -1; // the source's size, once known
    QString xxh64;     // the verified engine's hash
};

} // namespace qm
