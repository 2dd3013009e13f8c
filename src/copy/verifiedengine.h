#pragma once

#include "copy/copyengine.h"
#include "copy/copyrules.h"
#include "copy/historylock.h"
#include "copy/mhl.h"
#include "copy/resumejournal.h"
#include "copy/verifiedcopy.h"
#include "core/tasks/task.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// One file through the verified engine, on a thread of its own, into one or several output
// folders. Its figures are those of the control it shares with the owner; `progressed` comes once
// the copy is written and its read-back begins.
class VerifiedFileTask : public Task {
    Q_OBJECT

public:
    explicit VerifiedFileTask(QObject* parent = nullptr) : Task(parent) {}
    ~VerifiedFileTask() override;

    // What the next start() copies: to `targets`, each in the output folder of the same place in
    // `roots`, whose ASC MHL history may mend a damaged copy (read once, when a file there first
    // differs from its source); `recordedAs` is the targets' path in the histories. Clears the
    // stop of the file before.
    void setFile(const QString& source, const QStringList& targets, const QStringList& roots,
                 const QString& recordedAs, const verified::Options& options);
    // How far the file is; read from any thread.
    const verified::Control& control() const { return shared; }
    // Valid once `finished` has come: one per target.
    const std::vector<verified::Result>& results() const { return out; }

private:
    End run() override;
    void requestStop() override { shared.cancel = true; }
    void notStarted(const QString& why) override;
    std::optional<quint64> recordedHash(const QString& target);

    QString source;
    QStringList targets;
    QStringList roots;
    QString recordedAs;
    // Only the file's thread reads the histories, and only one file runs at a time: xxh64 by
    // recorded path, by output folder.
    QHash<QString, QHash<QString, quint64>> histories;
    verified::Options options;
    verified::Control shared;
    std::vector<verified::Result> out;
};

// The records of a job's end, written on a thread of their own: the manifest of ten thousand
// files, the sync before it and the pull report take longer than a window may stall. The owner
// holds the history's lock while they run. They read only the copies handed to them.
class RecordsTask : public Task {
    Q_OBJECT

public:
    // A file recorded in a folder's history, held small: its path is made again from its item's
    // target in the first output folder when the manifest is written.
    struct Recorded {
        int item = -1; // of the job
        qint64 size = 0;
        QDateTime modified;
        QDateTime hashDate;
        quint64 xxh64 = 0;
        bool verified = false; // found identical, not copied
    };
    using RecordedList = std::deque<Recorded>;

    struct Input {
        QString firstFolder; // the targets of `items` and `recorded` are in it
        int folderIndex = 0; // the outcomes' folder, with several
        QString outputFolder;
        QDateTime runStarted; // the job's start: older unfinished records are removed
        QDateTime startedUtc; // for the pull report
        CopyItems items;
        QVector<CopyOutcome> outcomes;
        QStringList notFound;
        std::shared_ptr<const RecordedList> recorded;
    };

    explicit RecordsTask(QObject* parent = nullptr) : Task(parent) {}
    ~RecordsTask() override;

    // What the next start() writes.
    void setInput(Input in) { input = std::move(in); }
    // Valid once `finished` has come: what was written, and the unfinished records of an earlier
    // run that were removed.
    const CopyEngine::Records& records() const { return out; }
    const QStringList& removed() const { return removedPaths; }

private:
    End run() override;
    // Once begun they are written to the end: a history left half written is worse than a
    // stop that comes a moment later.
    void requestStop() override {}

    Input input;
    CopyEngine::Records out;
    QStringList removedPaths;
};

// Copies with the built-in engine: each file hashed while it is copied, read back and compared
// before it takes its name. Small files new to every output folder go through a queue that keeps
// several in flight; any other file is copied alone on a task, in its turn. What was copied or
// found identical is recorded in the output folder's ASC MHL history when the job ends, beside a
// pull report that accounts for every entry. The temporary files that a killed earlier run left for
// a target are removed before its copy. With several output folders, one read of each source feeds
// them all; each keeps its own records, and one whose drive fails is dropped for the rest of the
// job while the others go on. Each file finished is added to its folder's resume journal at once; a
// job started again skips, without reading it, a file the journal records whose copy and source
// have the size and times recorded, and records it as verified.
class VerifiedEngine : public CopyEngine {
    Q_OBJECT

public:
    // `notFound`: the entries without media, for the pull report. `afterFlush`: a test seam, see
    // verified::Options. `historyWaitMs`: how long the records wait for another job that holds
    // the history's lock before they fail. Without `resume`, a journal an earlier job left is
    // removed unread.
    VerifiedEngine(const QStringList& outputFolders, const QStringList& notFound,
                   std::function<void(const QString& temporaryPath)> afterFlush, int historyWaitMs,
                   bool resume = true, QObject* parent = nullptr);

    ~VerifiedEngine() override;

    bool skipsExistingTargets() const override { return false; }
    // Small files new to every output folder go several at a time through a queue; any other
    // file waits for those before it and is copied alone.
    bool wantsMore() const override;
    // A file whose name the manifest cannot hold fails before it is copied.
    void copy(int index, const CopyItem& item, qint64 size) override;
    // While the records are written, lets them finish: true, as `recordsWritten` follows.
    bool stop() override;
    int passes() const override { return 2; }
    std::optional<Live> live() const override;
    // Takes the history's lock, waiting for it as long as another job holds it, and writes the
    // manifest, the chain and the pull report while it holds it.
    void writeRecords(const QDateTime& startedUtc, const CopyItems& items,
                      const QVector<CopyOutcome>& outcomes) override;

private:
    // One output folder and what the job has done in it.
    struct Destination {
        QString folder;
        std::shared_ptr<RecordsTask::RecordedList> recorded =
            std::make_shared<RecordsTask::RecordedList>();
        // The temporary files found in each folder the job copies into, read once, by the part
        // of their name that names their target.
        QHash<QString, QMultiHash<QString, QString>> leftovers;
        QSet<QString> madeFolders;
        QString dropped; // why nothing more is copied here; empty while copies go here
        std::shared_ptr<ResumeJournal> journal; // opened at the folder's first file
        QSet<QString> journaledNow; // the paths this job skipped by the journal or added to it
        QVector<ResumeJournal::Entry> toJournal; // finished, written out with the next report
    };

    // A file handed over and not reported yet, in the order they came.
    struct Slot {
        enum class Route {
            Ready,  // its outcome is known without a copy
            Alone,  // copied by the task once every file before it is reported
            Queued, // in the queue of small files
        };
        quint64 id = 0;
        int item = -1; // of the job
        Route route = Route::Ready;
        QString target; // in the first output folder
        QString path;   // as recorded
        QString source;
        qint64 size = 0;
        QStringList targets; // copied into, one per destination in `copying`
        QStringList roots;
        QVector<int> copying;
        QVector<std::optional<verified::Result>> journaled; // by destination
        std::vector<verified::Result> results;              // of `copying`, once done
        std::optional<CopyOutcome> failure;                 // before any copy
        bool done = false;
    };

    void startAlone();
    void aloneEnded();
    void queuedEnded();
    // Reports the files at the head that have ended, in order, their journal lines written first.
    void deliver();
    void postDeliver();
    CopyOutcome outcomeOf(const Slot& slot);
    void recordFile(Destination& destination, int item, const verified::Result& r);
    // The file's result in the folder when its journal records it as finished by an earlier run
    // and it is unchanged: skipped, without a read.
    std::optional<verified::Result> finishedBefore(Destination& destination, const QString& at,
                                                   const QString& source,
                                                   const QString& recordedAs);
    void openJournal(Destination& destination);
    void addToJournal(Destination& destination, const QString& path, const verified::Result& r);
    void writeJournals();
    void journalFailed(const QString& why);
    // Once the folder's manifest is written: its journal goes when the job left nothing to resume.
    void endJournal(Destination& destination);
    QString targetIn(const Destination& destination, const QString& target) const;
    void removeUnfinished(Destination& destination, const QString& target);
    void tryRecords();
    void writeLocked();
    void recordsEnded();
    void recordsFailed(const QString& error);
    void recordsDone(const Records& records);

    QVector<Destination> destinations;
    QStringList notFound;
    std::function<void(const QString& temporaryPath)> afterFlush;
    int historyWaitMs;
    VerifiedFileTask task;
    std::deque<Slot> slots;
    quint64 lastId = 0;
    int alone = 0;                              // slots copied alone, waiting or running
    qint64 queuedBytes = 0;                     // of the queued slots
    QSet<QString> queuedTargets;                // of the queued slots, in the first folder
    std::unique_ptr<verified::CopyQueue> queue; // made at the first small file
    bool deliverPosted = false;
    bool stopping = false;
    bool recordsGivenUp = false; // stopped while they waited for a lock
    bool resume;
    bool journalWarned = false;
    int recordingAt = 0; // the destination whose records are written
    Records written;     // those of the destinations before it
    // The job's end, kept while the records wait for the lock.
    struct Ending {
        QDateTime startedUtc;
        CopyItems items;
        QVector<CopyOutcome> outcomes;
    } ending;
    mhl::HistoryLock lock;
    QTimer retry;
    QElapsedTimer waited; // valid while the records wait
    // After the lock: it is waited for before the lock is released.
    RecordsTask recordsTask;
};

} // namespace qm
