#pragma once

#include "import/clipinfo.h"

#include <QString>
#include <QVector>
#include <optional>
#include <utility>

namespace qm {

// One file of a copy job: the media record, where it goes, and the entry that asked for it. A
// camera clip is one item a member file, each record a plain file of its own.
struct CopyItem {
    CopyItem() = default;
    CopyItem(QString tape, ClipInfo record, QString to, QString refused = QString())
        : tapeName(std::move(tape)), clip(std::move(record)), target(std::move(to)),
          refusal(std::move(refused)) {}

    QString tapeName;
    ClipInfo clip;
    QString target;
    // Why it is not to be copied at all, such as an incomplete clip: the job counts it as failed
    // with this reason and never hands it to its engine.
    QString refusal;
    // Of a frame sequence copied in part, the frames copied ("frames 86376-86511
    // (00:59:59:00-01:00:04:15)", runs joined by ", "); empty when the whole record goes.
    QString range;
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
    // Copied over a recorded copy that had lost its hash (the verified engine); `reason` says so.
    // Beside `kind`, where it takes no room of its own: a job holds an outcome for every frame.
    bool mended = false;
    QString reason;               // why it failed
    qint64 bytes = -1;            // the source's size, once known
    std::optional<quint64> xxh64; // the verified engine's hash
    // With several output folders, what became of the file in each, in their order; then the
    // outcome above is the worst of them, its reason naming the folder. Empty with one.
    struct AtFolder {
        QString folder;
        Kind kind = Pending;
        QString reason;
        bool mended = false;
    };
    QVector<AtFolder> folders;
};

// The word of an outcome, the same in the job's reports, the pull report, the command's text and
// its JSON Lines: copied, skipped, skipped-different, failed, cancelled. A file never tried
// because the job was stopped is cancelled too.
inline QString outcomeWord(CopyOutcome::Kind kind) {
    switch (kind) {
    case CopyOutcome::Copied:
        return QStringLiteral("copied");
    case CopyOutcome::Skipped:
        return QStringLiteral("skipped");
    case CopyOutcome::SkippedDifferent:
        return QStringLiteral("skipped-different");
    case CopyOutcome::Failed:
        return QStringLiteral("failed");
    case CopyOutcome::Cancelled:
    case CopyOutcome::Pending:
        break;
    }
    return QStringLiteral("cancelled");
}

} // namespace qm
