#include "copy/verifiedengine.h"

#include "copy/copyrules.h"
#include "copy/pullreport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace qm {

namespace {

// How bad an outcome is, to tell the one of a file copied into several folders.
int badness(CopyOutcome::Kind kind) {
    switch (kind) {
    case CopyOutcome::Skipped:
        return 0;
    case CopyOutcome::Copied:
        return 1;
    case CopyOutcome::SkippedDifferent:
        return 2;
    case CopyOutcome::Pending:
    case CopyOutcome::Cancelled:
        return 3;
    case CopyOutcome::Failed:
        break;
    }
    return 4;
}

CopyOutcome::AtFolder atFolder(const QString& folder, const verified::Result& r) {
    CopyOutcome::AtFolder at;
    at.folder = folder;
    at.reason = r.reason;
    switch (r.outcome) {
    case verified::Outcome::Copied:
        at.kind = CopyOutcome::Copied;
        break;
    case verified::Outcome::Mended:
        at.kind = CopyOutcome::Copied;
        at.mended = true;
        break;
    case verified::Outcome::SkippedIdentical:
        at.kind = CopyOutcome::Skipped;
        break;
    case verified::Outcome::DifferentExists:
        at.kind = CopyOutcome::SkippedDifferent;
        break;
    case verified::Outcome::Failed:
        at.kind = CopyOutcome::Failed;
        break;
    case verified::Outcome::Cancelled:
        at.kind = CopyOutcome::Cancelled;
        at.reason = QStringLiteral("the copy was stopped");
        break;
    }
    return at;
}

} // namespace

VerifiedFileTask::~VerifiedFileTask() {
    stopAndWait();
}

void VerifiedFileTask::setFile(const QString& from, const QStringList& to,
                               const QStringList& folders, const QString& recorded,
                               const verified::Options& engine) {
    source = from;
    targets = to;
    roots = folders;
    recordedAs = recorded;
    options = engine;
    shared.cancel = false;
    shared.bytesDone = 0;
    shared.phase = verified::Copying;
}

void VerifiedFileTask::notStarted(const QString& why) {
    out.assign(size_t(targets.size()), verified::Result());
    for (verified::Result& r : out)
        r.reason = why;
}

Task::End VerifiedFileTask::run() {
    verified::Options engine = options;
    if (engine.readBack)
        engine.afterFlush = [this](const QString& temporaryPath) {
            if (options.afterFlush)
                options.afterFlush(temporaryPath);
            Q_EMIT progressed();
        };
    engine.recordedHash = [this](const QString& target) { return recordedHash(target); };
    out = verified::copyToAll(source, targets, shared, engine);
    const auto is = [this](verified::Outcome o) {
        return std::all_of(out.begin(), out.end(),
                           [o](const verified::Result& r) { return r.outcome == o; });
    };
    if (is(verified::Outcome::Cancelled))
        return {Outcome::Cancelled, QString()};
    if (is(verified::Outcome::Failed))
        return {Outcome::Failed, out.front().reason};
    return {Outcome::Done, QString()};
}

std::optional<quint64> VerifiedFileTask::recordedHash(const QString& target) {
    const int at = targets.indexOf(target);
    if (at < 0)
        return std::nullopt;
    const QString& root = roots.at(at);
    auto history = histories.find(root);
    if (history == histories.end()) {
        history = histories.insert(root, {});
        // A history that cannot be read whole mends nothing: the file stays as it is.
        QString why;
        if (const auto records = mhl::newestRecords(root, &why))
            for (auto it = records->cbegin(); it != records->cend(); ++it)
                if (it->xxh64)
                    history->insert(it.key(), *it->xxh64);
    }
    const auto found = history->constFind(recordedAs);
    if (found == history->cend())
        return std::nullopt;
    return *found;
}

VerifiedEngine::VerifiedEngine(const QStringList& outputFolders, const QStringList& missing,
                               std::function<void(const QString&)> flushed, int historyWait,
                               bool resumeJob, QObject* parent)
    : CopyEngine(parent), notFound(missing), afterFlush(std::move(flushed)),
      historyWaitMs(historyWait), task(this), resume(resumeJob), retry(this), recordsTask(this) {
    for (const QString& folder : outputFolders) {
        Destination d;
        d.folder = folder;
        destinations.append(d);
    }
    journaled.resize(destinations.size());
    connect(&task, &Task::finished, this, &VerifiedEngine::fileEnded);
    // From the file's thread, in order before its end.
    connect(
        &task, &Task::progressed, this, [this] { Q_EMIT readingBack(); }, Qt::QueuedConnection);
    retry.setInterval(100);
    connect(&retry, &QTimer::timeout, this, &VerifiedEngine::tryRecords);
    connect(&recordsTask, &Task::finished, this, &VerifiedEngine::recordsEnded);
}

QString VerifiedEngine::recordedPath(const QString& file) const {
    return QDir(QFileInfo(destinations.constFirst().folder).absoluteFilePath())
        .relativeFilePath(QFileInfo(file).absoluteFilePath());
}

QString VerifiedEngine::targetIn(const Destination& destination, const QString& file) const {
    if (&destination == &destinations.constFirst())
        return file;
    return copy::targetBelow(file, destinations.constFirst().folder, destination.folder);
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
    QStringList targets;
    QStringList roots;
    copying.clear();
    source = item.clip.fullpath;
    for (int i = 0; i < destinations.size(); ++i) {
        journaled[i].reset();
        Destination& d = destinations[i];
        if (!d.dropped.isEmpty())
            continue;
        const QString at = targetIn(d, item.target);
        // The first folder's places are made when the job is set up; the others' here.
        const QString folder = QFileInfo(at).path();
        if (i > 0 && !d.madeFolders.contains(folder)) {
            if (!QDir().mkpath(folder)) {
                d.dropped = QStringLiteral("could not make the folder %1")
                                .arg(QDir::toNativeSeparators(folder));
                continue;
            }
            d.madeFolders.insert(folder);
        }
        removeUnfinished(d, at);
        journaled[i] = finishedBefore(d, at, source, recordedAs);
        if (journaled[i])
            continue;
        targets << at;
        roots << d.folder;
        copying << i;
    }
    if (copying.isEmpty()) {
        // Later, not from inside: a resume of many files would otherwise nest the job's next copy
        // in this one, file after file, until the stack runs out.
        endPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                endPending = false;
                fileEnded();
            },
            Qt::QueuedConnection);
        return;
    }
    // What the journal will hold the source to once the copy is verified.
    sourceBefore = copy::inspectPath(source);
    verified::Options engine;
    // Each copy's data is flushed; the file system is synced once before anything is recorded.
    engine.flush = verified::Flush::DataOnly;
    engine.afterFlush = afterFlush;
    task.setFile(item.clip.fullpath, targets, roots, recordedAs, engine);
    task.start();
}

void VerifiedEngine::removeUnfinished(Destination& destination, const QString& target) {
    if (!runStarted.isValid())
        return;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    auto found = destination.leftovers.find(folder);
    if (found == destination.leftovers.end()) {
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
        found = destination.leftovers.insert(folder, names);
    }
    const QString part = verified::temporaryPartOf(info.fileName());
    // Only those a run before this one left: a file changed since is another job's.
    for (const QString& path : found->values(part))
        if (copy::changedBefore(path, runStarted) && QFile::remove(path))
            Q_EMIT removedUnfinished(path);
    found->remove(part);
}

bool VerifiedEngine::stop() {
    if (recordsTask.isRunning())
        return true;
    if (waited.isValid()) {
        // No other folder's records wait either.
        recordsGivenUp = true;
        recordsFailed(
            QStringLiteral("the job was stopped while it waited for another job to finish "
                           "writing the history of %1")
                .arg(QDir::toNativeSeparators(destinations.at(recordingAt).folder)));
        return true;
    }
    if (endPending)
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

void VerifiedEngine::recordFile(Destination& d, const QString& path, const verified::Result& r) {
    // Two records of one file name share a target: the second finds the first's copy identical.
    // A generation that recorded that path twice (original, then verified) would fail the
    // reference checker, so the first record stands.
    if (d.recordedPaths.contains(path))
        return;
    d.recordedPaths.insert(path);
    mhl::Entry entry;
    entry.path = path;
    entry.size = r.size;
    entry.modified = r.modified;
    entry.xxh64 = r.xxh64;
    // A mended file is a new copy: the generation says so, and holds its hash.
    entry.action = r.outcome == verified::Outcome::SkippedIdentical ? mhl::Action::Verified
                                                                    : mhl::Action::Original;
    entry.hashDate = QDateTime::currentDateTimeUtc();
    d.recorded.append(entry);
}

void VerifiedEngine::fileEnded() {
    const std::vector<verified::Result> results =
        copying.isEmpty() ? std::vector<verified::Result>() : task.results();
    const QString path = recordedPath(target);
    CopyOutcome outcome;
    QVector<CopyOutcome::AtFolder> at;
    for (int i = 0, k = 0; i < destinations.size(); ++i) {
        Destination& d = destinations[i];
        if (journaled.at(i)) {
            const verified::Result& r = *journaled.at(i);
            outcome.bytes = r.size;
            outcome.xxh64 = verified::hashText(r.xxh64);
            recordFile(d, path, r);
            at.append(atFolder(d.folder, r));
            continue;
        }
        if (k >= copying.size() || copying.at(k) != i) {
            CopyOutcome::AtFolder gone;
            gone.folder = d.folder;
            gone.kind = CopyOutcome::Failed;
            gone.reason = QStringLiteral("not copied: this output folder was dropped after a "
                                         "failure: %1")
                              .arg(d.dropped);
            at.append(gone);
            continue;
        }
        const verified::Result& r = results.at(size_t(k++));
        const bool hashed = r.outcome == verified::Outcome::Copied ||
                            r.outcome == verified::Outcome::Mended ||
                            r.outcome == verified::Outcome::SkippedIdentical;
        // A copy that failed before it read the source reports no size: the one found before
        // stays.
        if (hashed || r.outcome == verified::Outcome::DifferentExists)
            outcome.bytes = r.size;
        if (hashed) {
            outcome.xxh64 = verified::hashText(r.xxh64);
            recordFile(d, path, r);
            addToJournal(d, targetIn(d, target), path, r);
        }
        if (r.driveFailed && destinations.size() > 1)
            d.dropped = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(targetIn(d, target)),
                                                     r.reason);
        at.append(atFolder(d.folder, r));
    }
    // One folder: its outcome. Several: the worst, naming its folder.
    int worst = 0;
    for (int i = 1; i < at.size(); ++i)
        if (badness(at.at(i).kind) > badness(at.at(worst).kind))
            worst = i;
    outcome.kind = at.at(worst).kind;
    outcome.reason = at.at(worst).reason;
    outcome.mended = at.at(worst).mended;
    if (destinations.size() > 1) {
        if (!outcome.reason.isEmpty())
            outcome.reason =
                QStringLiteral("in %1: %2")
                    .arg(QDir::toNativeSeparators(at.at(worst).folder), outcome.reason);
        outcome.folders = at;
    }
    Q_EMIT fileDone(outcome);
}

void VerifiedEngine::openJournal(Destination& d) {
    d.journal = std::make_shared<ResumeJournal>();
    QString error;
    if (!resume && !ResumeJournal::removeFrom(d.folder, &error))
        journalFailed(error);
    // Kept from here on without `resume` too: this job may be stopped as well.
    if (!d.journal->open(d.folder, &error))
        journalFailed(error);
}

std::optional<verified::Result> VerifiedEngine::finishedBefore(Destination& d, const QString& at,
                                                               const QString& from,
                                                               const QString& recordedAs) {
    if (!d.journal)
        openJournal(d);
    // Only an earlier run's word: a second file of this job for the same target is compared with
    // the first one's copy, as ever.
    const std::optional<ResumeJournal::Entry> done = d.journal->find(recordedAs);
    if (!done || !resume || d.journaledNow.contains(recordedAs))
        return std::nullopt;
    // Only the file system's word, never a read: the copy and its source as they were when the
    // copy was verified.
    const copy::PathKind copied = copy::inspectPath(at);
    const copy::PathKind original = copy::inspectPath(from);
    if (copied.kind != copy::PathKind::Regular || original.kind != copy::PathKind::Regular ||
        copied.size != done->size || original.size != done->size ||
        copied.modified != done->modified || original.modified != done->sourceModified)
        return std::nullopt;
    d.journaledNow.insert(recordedAs);
    verified::Result r;
    r.outcome = verified::Outcome::SkippedIdentical;
    r.size = done->size;
    r.modified = QDateTime::fromMSecsSinceEpoch(done->modified / 1000000, Qt::UTC);
    r.xxh64 = done->xxh64;
    r.reason = QStringLiteral("verified by an earlier run");
    return r;
}

void VerifiedEngine::addToJournal(Destination& d, const QString& at, const QString& path,
                                  const verified::Result& r) {
    if (!d.journal || !d.journal->isOpen())
        return;
    // Recorded only as verified: the source unchanged from before its copy to now, and the copy
    // as verified.
    const copy::PathKind after = copy::inspectPath(source);
    const copy::PathKind copied = copy::inspectPath(at);
    if (after.kind != copy::PathKind::Regular || sourceBefore.kind != copy::PathKind::Regular ||
        after.modified != sourceBefore.modified || after.size != r.size ||
        sourceBefore.size != r.size || copied.kind != copy::PathKind::Regular ||
        copied.size != r.size)
        return;
    ResumeJournal::Entry entry;
    entry.path = path;
    entry.size = r.size;
    entry.modified = copied.modified;
    entry.sourceModified = after.modified;
    entry.xxh64 = r.xxh64;
    d.journaledNow.insert(entry.path);
    QString error;
    if (!d.journal->add(entry, &error))
        journalFailed(error);
}

void VerifiedEngine::journalFailed(const QString& why) {
    // Resuming only saves time: the copy goes on, and says it once.
    if (journalWarned)
        return;
    journalWarned = true;
    Q_EMIT warning(QStringLiteral("A stopped copy will not resume where it stopped: %1").arg(why));
}

void VerifiedEngine::endJournal(Destination& d) {
    // A stopped job writes its manifest too; its journal stays, so that the next run skips what
    // it finished without reading it.
    for (const CopyOutcome& outcome : qAsConst(ending.outcomes))
        if (outcome.kind == CopyOutcome::Cancelled || outcome.kind == CopyOutcome::Pending)
            return;
    QString error;
    if ((d.journal && !d.journal->remove(&error)) || !ResumeJournal::removeFrom(d.folder, &error))
        journalFailed(error);
}

void VerifiedEngine::writeRecords(const QDateTime& startedUtc, const QList<CopyItem>& items,
                                  const QVector<CopyOutcome>& outcomes) {
    ending = {startedUtc, items, outcomes};
    recordingAt = 0;
    recordsGivenUp = false;
    written = Records();
    tryRecords();
}

void VerifiedEngine::tryRecords() {
    QString error;
    const QString& outputFolder = destinations.at(recordingAt).folder;
    switch (lock.tryTake(outputFolder, &error)) {
    case mhl::HistoryLock::State::Held: {
        retry.stop();
        waited.invalidate();
        writeLocked();
        return;
    }
    case mhl::HistoryLock::State::Failed:
        recordsFailed(error);
        return;
    case mhl::HistoryLock::State::Busy:
        break;
    }
    const QString folder = QDir::toNativeSeparators(outputFolder);
    if (recordsGivenUp) {
        recordsFailed(QStringLiteral("the job was stopped while it waited for another job to "
                                     "finish writing the history of %1")
                          .arg(folder));
        return;
    }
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
    records.failed = destinations.at(recordingAt).recorded.isEmpty() ? 1 : 2;
    recordsDone(records);
}

void VerifiedEngine::writeLocked() {
    const Destination& d = destinations.at(recordingAt);
    QList<CopyItem> items = ending.items;
    QVector<CopyOutcome> outcomes = ending.outcomes;
    if (destinations.size() > 1) {
        // This folder's own targets and outcomes in its pull report.
        for (int k = 0; k < items.size(); ++k) {
            items[k].target = targetIn(d, items.at(k).target);
            CopyOutcome& o = outcomes[k];
            if (o.folders.size() == destinations.size()) {
                const CopyOutcome::AtFolder& here = o.folders.at(recordingAt);
                o.kind = here.kind;
                o.reason = here.reason;
            }
        }
    }
    // Copies that share their data with the job's: nothing the worker reads changes under it.
    recordsTask.setInput(
        {d.folder, runStarted, ending.startedUtc, items, outcomes, notFound, d.recorded});
    recordsTask.start();
}

void VerifiedEngine::recordsEnded() {
    lock.release();
    for (const QString& path : recordsTask.removed())
        Q_EMIT removedUnfinished(path);
    if (recordsTask.outcome() == Task::Outcome::Failed) {
        recordsFailed(recordsTask.error());
        return;
    }
    recordsDone(recordsTask.records());
}

void VerifiedEngine::recordsDone(const Records& records) {
    const bool several = destinations.size() > 1;
    if (!records.manifest.isEmpty())
        endJournal(destinations[recordingAt]);
    if (recordingAt == 0) {
        written.manifest = records.manifest;
        written.report = records.report;
    }
    if (!records.manifest.isEmpty())
        written.manifests << records.manifest;
    if (!records.report.isEmpty())
        written.reports << records.report;
    written.failed += records.failed;
    if (written.error.isEmpty() && !records.error.isEmpty())
        written.error =
            several ? QStringLiteral("in %1: %2")
                          .arg(QDir::toNativeSeparators(destinations.at(recordingAt).folder),
                               records.error)
                    : records.error;
    if (++recordingAt < destinations.size()) {
        tryRecords();
        return;
    }
    Q_EMIT recordsWritten(written);
}

RecordsTask::~RecordsTask() {
    stopAndWait();
}

Task::End RecordsTask::run() {
    // What was copied or found identical goes into the folder's ASC MHL history; the pull report
    // accounts for every entry and pair.
    const QString& outputFolder = input.outputFolder;
    const QList<CopyItem>& items = input.items;
    const QVector<CopyOutcome>& outcomes = input.outcomes;
    CopyEngine::Records records;
    QString error;
    removedPaths = mhl::removeUnfinishedRecords(outputFolder, input.runStarted);
    if (!input.recorded.isEmpty()) {
        if (const std::optional<QString> path =
                mhl::writeGeneration(outputFolder, input.recorded, mhl::thisCreator(), &error)) {
            records.manifest = *path;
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
    for (const QString& name : qAsConst(input.notFound)) {
        pullreport::Row row;
        row.tape = name;
        row.outcome = pullreport::Outcome::NotFound;
        rows.append(row);
    }
    if (const std::optional<QString> path =
            pullreport::write(outputFolder, input.startedUtc, rows, &error)) {
        records.report = *path;
    } else {
        ++records.failed;
        if (records.error.isEmpty())
            records.error = error;
    }
    out = records;
    // How the records went is told by them, as the owner reports them.
    return {};
}

} // namespace qm
