#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QVector>

namespace qm {

class CopyJob;

// The rows of the job panel: one for each file of the running or last copy job, with its state,
// its size and, while it runs, its speed. The job's signals only store the new state; the views
// hear of it when flush() runs, which the panel does on a timer, so that ten thousand small files
// never cost a repaint each.
class JobRows : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { File, State, Size, Speed, ColumnCount };
    enum class RowState {
        Queued,
        Copying,
        Verifying,
        Verified, // copied by the verified engine, read back and found equal
        Copied,
        Skipped,
        SkippedDifferent,
        Failed,
        Cancelled
    };

    explicit JobRows(QObject* parent = nullptr);

    // Drops the rows of the job before and takes those of `job`, which has not started yet. The
    // rows follow it until it ends, and stay.
    void follow(const CopyJob* job);
    // No job and no rows, as for a new job.
    void clear();
    // Tells the views of every row changed since the last flush, and of the running file's
    // speed.
    void flush();

    RowState state(int row) const { return rows.at(row).state; }
    QString stateText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString file;   // where it goes, below the output folder
        QString source; // where it comes from
        qint64 bytes = 0;
        RowState state = RowState::Queued;
        QString reason;
    };
    void set(int row, RowState state);
    void fileFinished(int row);
    void jobFinished();

    QVector<Row> rows;
    QPointer<const CopyJob> job;
    bool verified = false; // the job's engine reads each copy back
    int running = -1;      // the row of the running file
    double runningSince = 0.0;
    double speed = -1.0; // of the running file, in bytes a second; < 0 unknown
    int dirtyFirst = -1;
    int dirtyLast = -1;
};

// The figures above the rows: "3 of 180 files, 0.412 of 2.441 GB".
QString filesAndGbText(int filesEnded, int files, qint64 bytesDone, qint64 bytesTotal);
// The time of day the job will end at, reckoned from its work so far (for the verified engine
// the read-back included): "Ends at about 14:32:10"; empty before any work is done.
QString completionText(double elapsedSeconds, qint64 workDone, qint64 workTotal, const QTime& now);
// A speed as the rows show it: "12.5 MB/s".
QString speedText(double bytesPerSecond);

} // namespace qm
