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
#include <functional>
#include <optional>

namespace qm {

// One file through the verified engine, on a thread of its own. Its figures are those of the
// control it shares with the owner; `progressed` comes once the copy is written and its read-back
// begins.
class VerifiedFileTask : public Task {
    Q_OBJECT

public:
    explicit VerifiedFileTask(QObject* parent = nullptr) : Task(parent) {}
    ~VerifiedFileTask() override;

    // The output folder whose ASC MHL history may mend a damaged copy; read once, when a file
    // first differs from its source.
    void setHistory(const QString& outputFolder) { historyRoot = outputFolder; }
    // What the next start() copies (`recordedAs`: the target's path in the history); clears the
    // stop of the file before.
    void setFile(const QString& source, const QString& target, const QString& recordedAs,
                 const verified::Options& options);
    // How far the file is; read from any thread.
    const verified::Control& control() const { return shared; }
    // Valid once `finished` has come.
    const verified::Result& result() const { return out; }

private:
    End run() override;
    void requestStop() override { shared.cancel = true; }
    void notStarted(const QString& why) override { out = {}, out.reason = why; }
    std::optional<quint64> recordedHash();

    QString source;
    QString target;
    QString recordedAs;
    QString historyRoot;
    // Only the file's thread reads the history, and only one file runs at a time.
    bool historyRead = false;
    QHash<QString, quint64> history; // xxh64 by recorded path
    verified::Options options;
    verified::Control shared;
    verified::Result out;
};

// Copies with the built-in engine: each file hashed while it is copied, read back and compared
// before it takes its name. What was copied or found identical is recorded in the output folder's
// ASC MHL history when the job ends, beside a pull report that accounts for every entry. The
// temporary files that a killed earlier run left for a target are removed before its copy.
// Each file finished is added to the folder's resume journal at once; a job started again skips,
// without reading it, a file the journal records whose copy and source have the size and times
// recorded, and records it as verified.
class VerifiedEngine : public CopyEngine {
    Q_OBJECT

public:
    // `notFound`: the entries without media, for the pull report. `afterFlush`: a test seam, see
    // verified::Options. `historyWaitMs`: how long the records wait for another job that holds
    // the history's lock before they fail. Without `resume`, a journal an earlier job left is
    // removed unread.
    VerifiedEngine(const QString& outputFolder, const QStringList& notFound,
                   std::function<void(const QString& temporaryPath)> afterFlush, int historyWaitMs,
                   bool resume = true, QObject* parent = nullptr);

    bool skipsExistingTargets() const override { return false; }
    // A file whose name the manifest cannot hold fails before it is copied.
    void copy(const CopyItem& item, qint64 size) override;
    bool stop() override;
    int passes() const override { return 2; }
    std::optional<Live> live() const override;
    // Takes the history's lock, waiting for it as long as another job holds it, and writes the
    // manifest, the chain and the pull report while it holds it.
    void writeRecords(const QDateTime& startedUtc, const QList<CopyItem>& items,
                      const QVector<CopyOutcome>& outcomes) override;

private:
    void fileEnded();
    // Ends the item from the journal when it records it as finished and it is unchanged.
    bool skipFinished(const QString& source, const QString& recordedAs);
    void openJournal();
    void addToJournal(const verified::Result& result);
    void journalFailed(const QString& why);
    // Once the manifest is written: the journal goes when the job left nothing to resume.
    void endJournal(const QVector<CopyOutcome>& outcomes);
    void recordOnce(const mhl::Entry& entry);
    QString recordedPath(const QString& target) const;
    void removeUnfinished(const QString& target);
    void tryRecords();
    Records writeLocked();
    void recordsFailed(const QString& error);

    QString outputFolder;
    QStringList notFound;
    std::function<void(const QString& temporaryPath)> afterFlush;
    int historyWaitMs;
    VerifiedFileTask task;
    QString target;
    qint64 size = 0; // of the running file's source
    QList<mhl::Entry> recorded;
    // The temporary files found in each folder the job copies into, read once, by the part of
    // their name that names their target.
    QHash<QString, QMultiHash<QString, QString>> leftovers;
    QSet<QString> recordedPaths; // of `recorded`: a generation records each path once
    // The job's end, kept while the records wait for the lock.
    struct Ending {
        QDateTime startedUtc;
        QList<CopyItem> items;
        QVector<CopyOutcome> outcomes;
    } ending;
    mhl::HistoryLock lock;
    QTimer retry;
    QElapsedTimer waited; // valid while the records wait
    bool resume;
    ResumeJournal journal;
    bool journalStarted = false;
    bool journalWarned = false;
    bool skipPending = false;    // a skipped file's end is on its way
    QSet<QString> journaledNow;  // the paths this job skipped by the journal or added to it
    copy::PathKind sourceBefore; // the running file's source when its copy began
    QString source;
};

} // namespace qm
