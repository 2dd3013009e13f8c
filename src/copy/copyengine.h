#pragma once

#include "copy/copyitems.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

namespace qm {

// How a copy job's files are copied. The job chooses the files it hands over (the source
// resolved, refused sources and targets already passed over) and keeps the figures; an engine
// copies one file at a time, or several in flight (see wantsMore), says how far the oldest is,
// and says how each file ended.
class CopyEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when a regular file already at a target is left as it is without a look at its
    // content; false when the engine compares it with the source in its turn.
    virtual bool skipsExistingTargets() const = 0;
    // The job starts: what an earlier run left unfinished is older than this.
    void beginRun(const QDateTime& startedUtc) { runStarted = startedUtc; }
    // Starts the copy of one file, item `index` of the job: `item.clip.fullpath` is the file to
    // read, `size` its size. `fileDone` or `startFailed` follows, possibly before this returns.
    virtual void copy(int index, const CopyItem& item, qint64 size) = 0;
    // Whether the engine takes the next file before the one running has ended: an engine that
    // keeps several files in flight reports them in the order it was given them, one `fileDone`
    // each, and never from inside copy().
    virtual bool wantsMore() const { return false; }
    // Ends the running copies and removes what they left; `fileDone` follows for each once it has
    // ended. While the records wait (see writeRecords), gives up the wait instead. False when
    // neither runs. Never blocks.
    virtual bool stop() = 0;
    // How many times the engine goes over each byte of a file it copies: the verified engine
    // writes it and reads the copy back. The job's work, and so its time of completion, counts
    // every pass.
    virtual int passes() const { return 1; }

    // How far the running file is, for an engine that measures it itself rather than reporting
    // `progressed`: the bytes of its current phase, and whether it reads the copy back.
    struct Live {
        qint64 bytes = 0;
        bool verifying = false;
        // The file's work done so far, of its size times passes(): the read-back adds to the
        // copy, a comparison with a file already at the target reads both at once.
        qint64 work = 0;
    };
    virtual std::optional<Live> live() const { return std::nullopt; }

    // The records a job leaves behind, written when it ends: their paths, or why they could not
    // be written and how many of them (a manifest with its link in the chain, a report) are not.
    struct Records {
        QString manifest; // of the first output folder
        QString report;
        // Of every output folder, in their order, those that were written.
        QStringList manifests;
        QStringList reports;
        QString error;
        int failed = 0;
    };
    // Writes them once the last file has ended; `recordsWritten` follows, possibly before this
    // returns. They may have to wait for another job that writes into the same place: then
    // `recordsWaiting` comes first, once. An engine without records has none to write.
    virtual void writeRecords(const QDateTime& startedUtc, const CopyItems& items,
                              const QVector<CopyOutcome>& outcomes) {
        Q_UNUSED(startedUtc);
        Q_UNUSED(items);
        Q_UNUSED(outcomes);
        Q_EMIT recordsWritten(Records());
    }

Q_SIGNALS:
    // The running file is this far, in percent.
    void progressed(double percent);
    // The running file has ended: its kind and reason, its size when the engine has read it
    // (-1 otherwise) and its hash when it has one.
    void fileDone(const qm::CopyOutcome& outcome);
    // The running file is written and is now read back.
    void readingBack();
    // The engine could not begin at all; no file can be copied by it.
    void startFailed(const QString& error);
    // The records wait for another job; `message` says so, for the user.
    void recordsWaiting(const QString& message);
    void recordsWritten(const qm::CopyEngine::Records& records);
    // A temporary file that a killed earlier run left for a target of this job (or in the
    // history) is removed: its path.
    void removedUnfinished(const QString& path);
    // Something the user should know that fails no file, such as a resume journal that cannot be
    // written.
    void warning(const QString& message);

protected:
    QDateTime runStarted;
};

} // namespace qm
