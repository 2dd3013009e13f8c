#include "copy/verifiedengine.h"

#include "copy/copyrules.h"
#include "copy/pullreport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace qm {

VerifiedFileTask::~VerifiedFileTask() {
    stopAndWait();
}

void VerifiedFileTask::setFile(const QString& from, const QString& to, const QString& recorded,
                               const verified::Options& engine) {
    source = from;
    target = to;
    recordedAs = recorded;
    options = engine;
    shared.cancel = false;
    shared.bytesDone = 0;
    shared.phase = verified::Copying;
}

Task::End VerifiedFileTask::run() {
    verified::Options engine = options;
    if (engine.readBack)
        engine.afterFlush = [this](const QString& temporaryPath) {
            if (options.afterFlush)
                options.afterFlush(temporaryPath);
            Q_EMIT progressed();
        };
    if (!historyRoot.isEmpty())
        engine.recordedHash = [this] { return recordedHash(); };
    out = verified::copyFile(source, target, shared, engine);
    switch (out.outcome) {
    case verified::Outcome::Failed:
        return {Outcome::Failed, out.reason};
    case verified::Outcome::Cancelled:
        return {Outcome::Cancelled, QString()};
    default:
        return {Outcome::Done, QString()};
    }
}

std::optional<quint64> VerifiedFileTask::recordedHash() {
    if (!historyRead) {
        historyRead = true;
        // A history that cannot be read whole mends nothing: the file stays as it is.
        QString why;
        if (const auto records = mhl::newestRecords(historyRoot, &why))
            for (auto it = records->cbegin(); it != records->cend(); ++it)
                if (it->xxh64)
                    history.insert(it.key(), *it->xxh64);
    }
    const auto found = history.constFind(recordedAs);
    if (found == history.cend())
        return std::nullopt;
    return *found;
}

VerifiedEngine::VerifiedEngine(const QString& output, const QStringList& missing,
                               std::function<void(const QString&)> flushed, int historyWait,
                               bool resumeJob, QObject* parent)
    : CopyEngine(parent), outputFolder(output), notFound(missing), afterFlush(std::move(flushed)),
      historyWaitMs(historyWait), task(this), retry(this), resume(resumeJob) {
    task.setHistory(outputFolder);
    connect(&task, &Task::finished, this, &VerifiedEngine::fileEnded);
    // From the file's thread, in order before its end.
    connect(
        &task, &Task::progressed, this, [this] { Q_EMIT readingBack(); }, Qt::QueuedConnection);
    retry.setInterval(100);
    connect(&retry, &QTimer::timeout, this, &VerifiedEngine::tryRecords);
}

QString VerifiedEngine::recordedPath(const QString& file) const {
    return QDir(QFileInfo(outputFolder).absoluteFilePath())
        .relativeFilePath(QFileInfo(file).absoluteFilePath());
}

void VerifiedEngine::copy(const CopyItem& item, qint64 sourceSize) {
    // The engine reads the source's size itself; this one measures the work.
    size = sourceSize;
    target = item.target;
    // Copied, it would be a file that no manifest records as it is named.
    const QString recordedAs = recordedPath(item.target);
    const QString bad = mhl::unrecordableCharacter(recordedAs);
    if (!bad.isEmpty()) {
        CopyOutcome outcome;
        outcome.kind = CopyOutcome::Failed;
        outcome.reason =
            QStringLiteral("its name cannot be recorded in the ASC MHL manifest: it holds the "
                           "character %1")
                .arg(bad);
        Q_EMIT fileDone(outcome);
        return;
    }
    removeUnfinished(item.target);
    if (skipFinished(item.clip.fullpath, recordedAs))
        return;
    source = item.clip.fullpath;
    sourceBefore = copy::inspectPath(source);
    verified::Options engine;
    // Each copy's data is flushed; the file system is synced once before anything is recorded.
    engine.flush = verified::Flush::DataOnly;
    engine.afterFlush = afterFlush;
    task.setFile(item.clip.fullpath, item.target, recordedAs, engine);
    task.start();
}

void VerifiedEngine::removeUnfinished(const QString& target) {
    if (!runStarted.isValid())
        return;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    auto found = leftovers.find(folder);
    if (found == leftovers.end()) {
        // Once a folder: an output folder may hold thousands of files.
        QMultiHash<QString, QString> names;
        QDirIterator it(folder, {QStringLiteral(".*.qmpart")},
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        while (it.hasNext()) {
            it.next();
            const QString part = verified::temporaryNamePart(it.fileName());
            if (!part.isEmpty())
                names.insert(part, it.filePath());
        }
        found = leftovers.insert(folder, names);
    }
    const QString part = verified::temporaryPartOf(info.fileName());
    // Only those a run before this one left: a file changed since is another job's.
    for (const QString& path : found->values(part))
        if (copy::changedBefore(path, runStarted) && QFile::remove(path))
            Q_EMIT removedUnfinished(path);
    found->remove(part);
}

bool VerifiedEngine::stop() {
    if (waited.isValid()) {
        recordsFailed(
            QStringLiteral("the job was stopped while it waited for another job to finish "
                           "writing the history of %1")
                .arg(QDir::toNativeSeparators(outputFolder)));
        return true;
    }
    if (skipPending)
        return true;
    if (!task.isRunning())
        return false;
    // The engine looks at this between blocks and removes its temporary file.
    task.cancel();
    return true;
}

std::optional<CopyEngine::Live> VerifiedEngine::live() const {
    if (!task.isRunning())
        return std::nullopt;
    Live now;
    now.bytes = task.control().bytesDone.load();
    const int phase = task.control().phase.load();
    now.verifying = phase == verified::Verifying;
    now.work = phase == verified::Copying     ? now.bytes
               : phase == verified::Verifying ? size + now.bytes
                                              : 2 * now.bytes;
    return now;
}

void VerifiedEngine::fileEnded() {
    const verified::Result& r = task.result();
    CopyOutcome outcome;
    const bool copied =
        r.outcome == verified::Outcome::Copied || r.outcome == verified::Outcome::Mended;
    const bool hashed = copied || r.outcome == verified::Outcome::SkippedIdentical;
    // A copy that failed before it read the source reports no size: the one found before stays.
    if (hashed || r.outcome == verified::Outcome::DifferentExists)
        outcome.bytes = r.size;
    if (hashed)
        outcome.xxh64 = verified::hashText(r.xxh64);
    const QString path = recordedPath(target);
    if (hashed) {
        mhl::Entry entry;
        entry.path = path;
        entry.size = r.size;
        entry.modified = r.modified;
        entry.xxh64 = r.xxh64;
        // A mended file is a new copy: the generation says so, and holds its hash.
        entry.action = copied ? mhl::Action::Original : mhl::Action::Verified;
        entry.hashDate = QDateTime::currentDateTimeUtc();
        recordOnce(entry);
        addToJournal(r);
    }
    switch (r.outcome) {
    case verified::Outcome::Copied:
        outcome.kind = CopyOutcome::Copied;
        break;
    case verified::Outcome::Mended:
        outcome.kind = CopyOutcome::Copied;
        outcome.mended = true;
        outcome.reason = r.reason;
        break;
    case verified::Outcome::SkippedIdentical:
        outcome.kind = CopyOutcome::Skipped;
        break;
    case verified::Outcome::DifferentExists:
        outcome.kind = CopyOutcome::SkippedDifferent;
        outcome.reason = r.reason;
        break;
    case verified::Outcome::Failed:
        outcome.kind = CopyOutcome::Failed;
        outcome.reason = r.reason;
        break;
    case verified::Outcome::Cancelled:
        outcome.kind = CopyOutcome::Cancelled;
        outcome.reason = QStringLiteral("the copy was stopped");
        break;
    }
    Q_EMIT fileDone(outcome);
}

void VerifiedEngine::recordOnce(const mhl::Entry& entry) {
    // Two records of one file name share a target: the second finds the first's copy identical.
    // A generation that recorded that path twice (original, then verified) would fail the
    // reference checker, so the first record stands.
    if (recordedPaths.contains(entry.path))
        return;
    recordedPaths.insert(entry.path);
    recorded.append(entry);
}

void VerifiedEngine::openJournal() {
    journalStarted = true;
    QString error;
    if (!resume) {
        if (!ResumeJournal::removeFrom(outputFolder, &error))
            journalFailed(error);
        // Still kept from here on: this job may be stopped too.
    }
    if (!journal.open(outputFolder, &error))
        journalFailed(error);
}

bool VerifiedEngine::skipFinished(const QString& from, const QString& recordedAs) {
    if (!journalStarted)
        openJournal();
    // Only an earlier run's word: a second file of this job for the same target is compared with
    // the first one's copy, as ever.
    const std::optional<ResumeJournal::Entry> done = journal.find(recordedAs);
    if (!done || !resume || journaledNow.contains(recordedAs))
        return false;
    // Only the file system's word, never a read: the copy and its source as they were when the
    // copy was verified.
    const copy::PathKind copied = copy::inspectPath(target);
    const copy::PathKind original = copy::inspectPath(from);
    if (copied.kind != copy::PathKind::Regular || original.kind != copy::PathKind::Regular ||
        copied.size != done->size || original.size != done->size ||
        copied.modified != done->modified || original.modified != done->sourceModified)
        return false;
    journaledNow.insert(recordedAs);
    mhl::Entry entry;
    entry.path = recordedAs;
    entry.size = done->size;
    entry.modified = QDateTime::fromMSecsSinceEpoch(done->modified / 1000000, Qt::UTC);
    entry.xxh64 = done->xxh64;
    entry.action = mhl::Action::Verified;
    entry.hashDate = QDateTime::currentDateTimeUtc();
    recordOnce(entry);
    CopyOutcome outcome;
    outcome.kind = CopyOutcome::Skipped;
    outcome.bytes = done->size;
    outcome.xxh64 = verified::hashText(done->xxh64);
    outcome.reason = QStringLiteral("verified by an earlier run");
    // Later, not from inside: a resume of many files would otherwise nest the job's next copy in
    // this one, file after file, until the stack runs out.
    skipPending = true;
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            skipPending = false;
            Q_EMIT fileDone(outcome);
        },
        Qt::QueuedConnection);
    return true;
}

void VerifiedEngine::addToJournal(const verified::Result& r) {
    if (!journal.isOpen())
        return;
    // Recorded only as verified: the source unchanged from before its copy to now, and the copy
    // as verified.
    const copy::PathKind after = copy::inspectPath(source);
    const copy::PathKind copied = copy::inspectPath(target);
    if (after.kind != copy::PathKind::Regular || sourceBefore.kind != copy::PathKind::Regular ||
        after.modified != sourceBefore.modified || after.size != r.size ||
        sourceBefore.size != r.size || copied.kind != copy::PathKind::Regular ||
        copied.size != r.size)
        return;
    ResumeJournal::Entry entry;
    entry.path = recordedPath(target);
    entry.size = r.size;
    entry.modified = copied.modified;
    entry.sourceModified = after.modified;
    entry.xxh64 = r.xxh64;
    journaledNow.insert(entry.path);
    QString error;
    if (!journal.add(entry, &error))
        journalFailed(error);
}

void VerifiedEngine::journalFailed(const QString& why) {
    // Resuming only saves time: the copy goes on, and says it once.
    if (journalWarned)
        return;
    journalWarned = true;
    Q_EMIT warning(QStringLiteral("A stopped copy will not resume where it stopped: %1").arg(why));
}

void VerifiedEngine::endJournal(const QVector<CopyOutcome>& outcomes) {
    // A stopped job writes its manifest too; its journal stays, so that the next run skips what
    // it finished without reading it.
    for (const CopyOutcome& outcome : outcomes)
        if (outcome.kind == CopyOutcome::Cancelled || outcome.kind == CopyOutcome::Pending)
            return;
    QString error;
    if (!journal.remove(&error) || !ResumeJournal::removeFrom(outputFolder, &error))
        journalFailed(error);
}

void VerifiedEngine::writeRecords(const QDateTime& startedUtc, const QList<CopyItem>& items,
                                  const QVector<CopyOutcome>& outcomes) {
    ending = {startedUtc, items, outcomes};
    tryRecords();
}

void VerifiedEngine::tryRecords() {
    QString error;
    switch (lock.tryTake(outputFolder, &error)) {
    case mhl::HistoryLock::State::Held: {
        retry.stop();
        waited.invalidate();
        const Records records = writeLocked();
        lock.release();
        Q_EMIT recordsWritten(records);
        return;
    }
    case mhl::HistoryLock::State::Failed:
        recordsFailed(error);
        return;
    case mhl::HistoryLock::State::Busy:
        break;
    }
    const QString folder = QDir::toNativeSeparators(outputFolder);
    if (!waited.isValid()) {
        waited.start();
        retry.start();
        Q_EMIT recordsWaiting(
            QStringLiteral("Waiting for another job to finish writing the history of %1…")
                .arg(folder));
    } else if (waited.elapsed() >= historyWaitMs) {
        recordsFailed(QStringLiteral("another job kept the history of %1 locked; gave up waiting "
                                     "after %2 s")
                          .arg(folder)
                          .arg(waited.elapsed() / 1000.0, 0, 'f', 1));
    }
}

void VerifiedEngine::recordsFailed(const QString& error) {
    retry.stop();
    waited.invalidate();
    Records records;
    records.error = error;
    // The report, and the manifest when anything was to be recorded.
    records.failed = recorded.isEmpty() ? 1 : 2;
    Q_EMIT recordsWritten(records);
}

CopyEngine::Records VerifiedEngine::writeLocked() {
    // What was copied or found identical goes into the folder's ASC MHL history; the pull report
    // accounts for every entry and pair.
    const QList<CopyItem>& items = ending.items;
    const QVector<CopyOutcome>& outcomes = ending.outcomes;
    Records records;
    QString error;
    for (const QString& path : mhl::removeUnfinishedRecords(outputFolder, runStarted))
        Q_EMIT removedUnfinished(path);
    if (!recorded.isEmpty()) {
        if (const std::optional<QString> path =
                mhl::writeGeneration(outputFolder, recorded, mhl::thisCreator(), &error)) {
            records.manifest = *path;
            endJournal(outcomes);
        } else {
            records.error = error;
            ++records.failed;
        }
    }
    QList<pullreport::Row> rows;
    for (int k = 0; k < items.size(); ++k) {
        const CopyItem& item = items.at(k);
        const CopyOutcome& outcome = outcomes.at(k);
        pullreport::Row row;
        row.tape = item.tapeName;
        row.source = item.clip.fullpath;
        row.target = item.target;
        row.size = outcome.bytes >= 0 ? outcome.bytes : item.clip.bytes;
        row.range = item.range;
        switch (outcome.kind) {
        case CopyOutcome::Copied:
            row.outcome = pullreport::Outcome::CopiedVerified;
            row.reason = outcome.reason; // a mend says so
            break;
        case CopyOutcome::Skipped:
            row.outcome = pullreport::Outcome::SkippedIdentical;
            break;
        case CopyOutcome::SkippedDifferent:
            row.outcome = pullreport::Outcome::SkippedDifferent;
            row.reason = outcome.reason;
            break;
        case CopyOutcome::Cancelled:
        case CopyOutcome::Pending:
            // Stopped while it was copied, or never tried because the job was stopped before.
            row.outcome = pullreport::Outcome::Cancelled;
            row.reason = outcome.kind == CopyOutcome::Pending
                             ? QStringLiteral("the copy was stopped before this file")
                             : outcome.reason;
            break;
        default:
            row.outcome = pullreport::Outcome::Failed;
            row.reason = outcome.reason;
            break;
        }
        if (!outcome.xxh64.isEmpty())
            row.xxh64 = outcome.xxh64.toULongLong(nullptr, 16);
        rows.append(row);
    }
    for (const QString& name : qAsConst(notFound)) {
        pullreport::Row row;
        row.tape = name;
        row.outcome = pullreport::Outcome::NotFound;
        rows.append(row);
    }
    if (const std::optional<QString> path =
            pullreport::write(outputFolder, ending.startedUtc, rows, &error)) {
        records.report = *path;
    } else {
        ++records.failed;
        if (records.error.isEmpty())
            records.error = error;
    }
    return records;
}

} // namespace qm
