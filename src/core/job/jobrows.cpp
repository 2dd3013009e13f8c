/*
 * Keeps a table model in step with one copy job and formats the progress texts that go with it.
 * follow() makes one row for each item and connects the job's signals, whose handlers change
 * `rows` and widen a dirty range; flush() works out the speed and announces that range in one
 * dataChanged. Row k, item k and outcome k belong together, so the order of the rows must stay
 * that of the items. When the job finishes, its signals are cut off and the rows stay until the
 * next follow() or clear().
 */
#include "core/job/jobrows.h"

#include "common/numbers.h"
#include "copy/copyjob.h"
#include "core/job/reports.h"

#include <QDir>
#include <cmath>

namespace qm {

JobRows::JobRows(QObject* parent) : QAbstractTableModel(parent) {}

void JobRows::clear() {
    // `job` is a QPointer: a job destroyed in the meantime reads as null here and needs no
    // disconnecting.
    if (job)
        job->disconnect(this);
    beginResetModel();
    job = nullptr;
    running = -1;
    speed = -1.0;
    dirtyFirst = dirtyLast = -1;
    rows.clear();
    endResetModel();
}

void JobRows::follow(const CopyJob* followed) {
    // The old connections go first: a late signal of the former job would index into the new rows,
    // and following the same job twice would handle each signal twice.
    if (job)
        job->disconnect(this);
    beginResetModel();
    job = followed;
    verified = followed->engineKind() == CopyJob::Engine::Verified;
    running = -1;
    speed = -1.0;
    dirtyFirst = dirtyLast = -1;
    rows.clear();
    rows.reserve(followed->items().size());
    const QString prefix = followed->outputFolder() + QLatin1Char('/');
    const CopyItems& items = followed->items();
    for (int k = 0; k < items.size(); ++k) {
        Row row;
        // A plain cut where the target lies below the output folder, as the job makes them:
        // ten thousand rows are read at the start of the job, on the GUI thread.
        const QString target = items.target(k);
        // With the output folder "/out", the target "/out/A/b.mov" is shown as "A/b.mov"; a target
        // elsewhere keeps its full path. The slash in the prefix keeps "/out2/b.mov" from
        // matching.
        row.file = target.startsWith(prefix) ? target.mid(prefix.size()) : target;
        row.source = items.source(k);
        row.bytes = items.bytes(k);
        rows.append(row);
    }
    endResetModel();
    // Passing `this` as the context lets job->disconnect(this) remove the lambdas too, and ties
    // them to the life of the model.
    connect(followed, &CopyJob::fileStarted, this, [this](int row) {
        running = row;
        runningSince = job->wallClock();
        speed = -1.0;
        set(row, RowState::Copying);
    });
    // `running` and `runningSince` are left alone, so the speed of a file being verified is still
    // reckoned from its start.
    connect(followed, &CopyJob::fileVerifying, this,
            [this](int row) { set(row, RowState::Verifying); });
    connect(followed, &CopyJob::fileFinished, this, &JobRows::fileFinished);
    connect(followed, &CopyJob::finished, this, &JobRows::jobFinished);
}

void JobRows::set(int row, RowState state) {
    rows[row].state = state;
    // The range only grows until flush() empties it: rows 4, 9 and 2 give 2 to 9, and the rows
    // between are announced along with them.
    dirtyFirst = dirtyFirst < 0 ? row : std::min(dirtyFirst, row);
    dirtyLast = std::max(dirtyLast, row);
}

void JobRows::fileFinished(int row) {
    const CopyOutcome& outcome = job->outcomes().at(row);
    Row& r = rows[row];
    // A negative size means the outcome knows none; the size taken from the item then stays.
    if (outcome.bytes >= 0)
        r.bytes = outcome.bytes;
    r.reason = outcome.reason;
    switch (outcome.kind) {
    case CopyOutcome::Pending:
        // Leaves before `running` is reset, so a row without a result keeps its state and its
        // speed.
        return;
    case CopyOutcome::Copied:
        set(row, verified ? RowState::Verified : RowState::Copied);
        break;
    case CopyOutcome::Skipped:
        set(row, RowState::Skipped);
        break;
    case CopyOutcome::SkippedDifferent:
        set(row, RowState::SkippedDifferent);
        break;
    case CopyOutcome::Failed:
        set(row, RowState::Failed);
        break;
    case CopyOutcome::Cancelled:
        set(row, RowState::Cancelled);
        break;
    }
    // The speed cell goes blank with this; set() has already marked the row, so the next flush()
    // repaints it.
    if (row == running)
        running = -1;
}

void JobRows::jobFinished() {
    // What a stop left untried was never copied.
    for (int row = 0; row < rows.size(); ++row) {
        const RowState s = rows.at(row).state;
        if (s == RowState::Queued || s == RowState::Copying || s == RowState::Verifying)
            set(row, RowState::Cancelled);
    }
    // Reset before flush(), which would otherwise work out a speed for a file that no longer runs.
    running = -1;
    job->disconnect(this);
    flush();
}

void JobRows::flush() {
    if (running >= 0 && job) {
        const double elapsed = job->wallClock() - runningSince;
        // An average since the file started, not a momentary speed: 52428800 bytes in 4 seconds
        // give 13107200, shown as "12.5 MB/s". With no time elapsed the speed is unknown and the
        // cell stays empty. The set() below keeps the state and only marks the row for repainting.
        speed = elapsed > 0 ? double(job->currentWork()) / elapsed : -1.0;
        set(running, rows.at(running).state);
    }
    if (dirtyFirst < 0)
        return;
    // One range: the rows change one after the other, and a view repaints only those it shows.
    Q_EMIT dataChanged(index(dirtyFirst, 0), index(dirtyLast, ColumnCount - 1));
    dirtyFirst = dirtyLast = -1;
}

QString JobRows::stateText(int row) const {
    switch (rows.at(row).state) {
    case RowState::Queued:
        return QStringLiteral("queued");
    case RowState::Copying:
        return QStringLiteral("copying");
    case RowState::Verifying:
        return QStringLiteral("verifying");
    case RowState::Verified:
        return QStringLiteral("verified");
    case RowState::Copied:
        return QStringLiteral("copied");
    case RowState::Skipped:
        return QStringLiteral("skipped");
    case RowState::SkippedDifferent:
        return QStringLiteral("skipped-different");
    case RowState::Failed:
        return QStringLiteral("failed: ") + rows.at(row).reason;
    case RowState::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

int JobRows::rowCount(const QModelIndex& parent) const {
    // A table has no children: a valid parent is a cell, and has to report zero rows.
    return parent.isValid() ? 0 : rows.size();
}

int JobRows::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JobRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Row& row = rows.at(index.row());
    if (role == Qt::ToolTipRole) {
        if (index.column() == File)
            return QDir::toNativeSeparators(row.source);
        if (index.column() == State)
            return stateText(index.row());
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole && (index.column() == Size || index.column() == Speed))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case File:
        return QDir::toNativeSeparators(row.file);
    case State:
        return stateText(index.row());
    case Size:
        return sizeText(row.bytes);
    case Speed:
        return index.row() == running && speed >= 0 ? speedText(speed) : QString();
    default:
        return QVariant();
    }
}

QVariant JobRows::headerData(int section, Qt::Orientation orientation, int role) const {
    // The base class numbers the rows in the vertical header, counting from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case File:
        return QStringLiteral("File");
    case State:
        return QStringLiteral("State");
    case Size:
        return QStringLiteral("Size");
    case Speed:
        return QStringLiteral("Speed");
    default:
        return QVariant();
    }
}

QString filesAndGbText(int filesEnded, int files, qint64 bytesDone, qint64 bytesTotal) {
    const auto gb = [](qint64 bytes) {
        // A GB is 2^30 bytes here: 1610612736 bytes count as 1.5.
        return shortestDecimal(roundHalfEven(double(bytes) / (1 << 30), 3));
    };
    return QStringLiteral("%1 of %2 files, %3 of %4 GB")
        .arg(filesEnded)
        .arg(files)
        .arg(gb(bytesDone), gb(bytesTotal));
}

QString completionText(double elapsedSeconds, qint64 workDone, qint64 workTotal, const QTime& now) {
    if (workDone <= 0 || elapsedSeconds <= 0)
        return QString();
    // The rest is taken to go at the average pace so far: 25 of 100 done in 60 seconds leaves 60 *
    // 75 / 25 = 180 seconds. Work beyond the total counts as nothing left, never as a time in the
    // past.
    const double left =
        elapsedSeconds * double(std::max<qint64>(0, workTotal - workDone)) / double(workDone);
    // QTime wraps at midnight: 23:59:00 and 180 seconds give 00:02:00, with no sign of the next
    // day.
    return QStringLiteral("Ends at about ") +
           now.addSecs(int(std::lround(left))).toString(QStringLiteral("HH:mm:ss"));
}

QString speedText(double bytesPerSecond) {
    return QStringLiteral("%1 MB/s").arg(bytesPerSecond / (1 << 20), 0, 'f', 1);
}

} // namespace qm
