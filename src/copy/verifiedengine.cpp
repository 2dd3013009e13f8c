#include "copy/verifiedengine.h"

#include "copy/copyrules.h"
#include "copy/pullreport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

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

// A target's path as the folder's manifest records it: relative to the folder, with '/'.
QString recordedPathIn(const QString& folder, const QString& file) {
    // The usual case without a look at the working folder, which made a system call a file.
    if (file.size() > folder.size() + 1 && file.startsWith(folder) &&
        file.at(folder.size()) == QLatin1Char('/') && !folder.endsWith(QLatin1Char('/'))) {
        const QString rest = file.mid(folder.size() + 1);
        if (QDir::cleanPath(rest) == rest && !rest.startsWith(QLatin1String("../")) &&
            rest != QLatin1String(".."))
            return rest;
    }
    return QDir(QFileInfo(folder).absoluteFilePath())
        .relativeFilePath(QFileInfo(file).absoluteFilePath());
}

// Where a target in the first output folder goes in `folder`.
QString targetInFolder(const QString& firstFolder, const QString& folder, const QString& target) {
    return folder == firstFolder ? target : copy::targetBelow(target, firstFolder, folder);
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

namespace {

// The files and bytes a job keeps in the queue of small files: enough to keep the disks busy,
// few enough that a stop ends them at once and each has its open files.
constexpr int queuedFilesAtMost = 256;
constexpr qint64 queuedBytesAtMost = qint64(256) << 20;

} // namespace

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
    connect(&task, &Task::finished, this, &VerifiedEngine::aloneEnded);
    // From the file's thread, in order before its end.
    connect(
        &task, &Task::progressed, this, [this] { Q_EMIT readingBack(); }, Qt::QueuedConnection);
    retry.setInterval(100);
    connect(&retry, &QTimer::timeout, this, &VerifiedEngine::tryRecords);
    connect(&recordsTask, &Task::finished, this, &VerifiedEngine::recordsEnded);
}

VerifiedEngine::~VerifiedEngine() {
    // Its threads first: they report to this engine.
    queue.reset();
}

QString VerifiedEngine::targetIn(const Destination& destination, const QString& file) const {
    return targetInFolder(destinations.constFirst().folder, destination.folder, file);
}

bool VerifiedEngine::wantsMore() const {
    const int most = std::max(1, queuedFilesAtMost / int(destinations.size()));
    return !stopping && alone == 0 && int(slots.size()) < most && queuedBytes < queuedBytesAtMost;
}

void VerifiedEngine::copy(int index, const CopyItem& item, qint64 sourceSize) {
    Slot s;
    s.id = ++lastId;
    s.item = index;
    // The engine reads the source's size itself; this one measures the work.
    s.size = sourceSize;
    s.target = item.target;
    s.source = item.clip.fullpath;
    s.path = recordedPathIn(destinations.constFirst().folder, item.target);
    s.journaled.resize(destinations.size());
    // Copied, it would be a file that no manifest records as it is named.
    const QString bad = mhl::unrecordableCharacter(s.path);
    if (!bad.isEmpty()) {
        CopyOutcome outcome;
        outcome.kind = CopyOutcome::Failed;
        outcome.reason =
            QStringLiteral("its name cannot be recorded in the ASC MHL manifest: it holds the "
                           "character %1")
                .arg(bad);
        s.failure = outcome;
        s.done = true;
        slots.push_back(std::move(s));
        postDeliver();
        return;
    }
    bool allNew = true;
    for (int i = 0; i < destinations.size(); ++i) {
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
        s.journaled[i] = finishedBefore(d, at, s.source, s.path);
        if (s.journaled[i])
            continue;
        if (allNew && copy::inspectPath(at).kind != copy::PathKind::Missing)
            allNew = false;
        s.targets << at;
        s.roots << d.folder;
        s.copying << i;
    }
    if (s.copying.isEmpty()) {
        s.done = true;
        slots.push_back(std::move(s));
        postDeliver();
        return;
    }
    // A second file for a target of the queue waits to be compared with the first one's copy.
    if (allNew && s.size <= verified::blockSize && !queuedTargets.contains(s.target) &&
        alone == 0) {
        s.route = Slot::Route::Queued;
        if (!queue) {
            verified::Options options;
            options.flush = verified::Flush::DataOnly;
            options.afterFlush = afterFlush;
            queue = std::make_unique<verified::CopyQueue>(options, [this] {
                QMetaObject::invokeMethod(this, &VerifiedEngine::queuedEnded, Qt::QueuedConnection);
            });
        }
        queue->add(s.id, s.source, s.targets);
        queuedTargets.insert(s.target);
        queuedBytes += s.size;
        slots.push_back(std::move(s));
        return;
    }
    s.route = Slot::Route::Alone;
    ++alone;
    slots.push_back(std::move(s));
    if (slots.size() == 1)
        startAlone();
}

void VerifiedEngine::startAlone() {
    const Slot& s = slots.front();
    verified::Options engine;
    // Each copy's data is flushed; the file system is synced once before anything is recorded.
    engine.flush = verified::Flush::DataOnly;
    engine.afterFlush = afterFlush;
    task.setFile(s.source, s.targets, s.roots, s.path, engine);
    task.start();
}

void VerifiedEngine::aloneEnded() {
    Slot& s = slots.front();
    s.results = task.results();
    s.done = true;
    deliver();
}

void VerifiedEngine::queuedEnded() {
    if (!queue)
        return;
    for (verified::CopyQueue::Done& ended : queue->take()) {
        for (Slot& s : slots) {
            if (s.id != ended.id)
                continue;
            s.results = std::move(ended.results);
            s.done = true;
            queuedTargets.remove(s.target);
            queuedBytes -= s.size;
            break;
        }
    }
    deliver();
}

void VerifiedEngine::postDeliver() {
    // Later, not from inside copy(): the job hands the next file from its report, and a resume
    // of many files would otherwise nest them, file after file, until the stack runs out.
    if (deliverPosted)
        return;
    deliverPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliverPosted = false;
            deliver();
        },
        Qt::QueuedConnection);
}

void VerifiedEngine::deliver() {
    // The outcomes of the files that have ended, and their journal lines on the disk, before any
    // is reported: the job hands the next files from the reports.
    QVector<std::pair<CopyOutcome, bool>> ended; // and whether a queued copy was read back
    while (!slots.empty() && slots.front().done) {
        const Slot& s = slots.front();
        if (s.route == Slot::Route::Alone)
            --alone;
        const bool readBack = s.route == Slot::Route::Queued &&
                              std::any_of(s.results.begin(), s.results.end(),
                                          [](const verified::Result& r) { return r.readBack; });
        ended.append({outcomeOf(s), readBack});
        slots.pop_front();
    }
    writeJournals();
    if (!slots.empty() && slots.front().route == Slot::Route::Alone && !task.isRunning() &&
        !slots.front().done)
        startAlone();
    for (const auto& [outcome, readBack] : qAsConst(ended)) {
        // Its read-back is over already; told all the same, so that each copy checked is seen so.
        if (readBack)
            Q_EMIT readingBack();
        Q_EMIT fileDone(outcome);
    }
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
    if (found->isEmpty())
        return;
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
    if (slots.empty())
        return false;
    stopping = true;
    // The engine looks at this between blocks and removes its temporary files.
    if (queue)
        queue->cancel();
    if (task.isRunning())
        task.cancel();
    // Those that wait for their turn end now.
    for (Slot& s : slots) {
        if (s.route != Slot::Route::Alone || s.done || (&s == &slots.front() && task.isRunning()))
            continue;
        verified::Result cancelled;
        cancelled.outcome = verified::Outcome::Cancelled;
        s.results.assign(size_t(s.copying.size()), cancelled);
        s.done = true;
    }
    postDeliver();
    return true;
}

std::optional<CopyEngine::Live> VerifiedEngine::live() const {
    if (slots.empty())
        return std::nullopt;
    const Slot& s = slots.front();
    if (s.route == Slot::Route::Queued && !s.done) {
        // A small file: written whole, or being read back.
        const verified::CopyQueue::Progress at = queue->progress();
        Live now;
        now.verifying = s.id <= at.flushed;
        now.bytes = s.id <= at.written && !now.verifying ? s.size : 0;
        now.work = s.id <= at.written ? s.size : 0;
        return now;
    }
    if (!task.isRunning())
        return std::nullopt;
    Live now;
    now.bytes = task.control().bytesDone.load();
    const int phase = task.control().phase.load();
    now.verifying = phase == verified::Verifying;
    const qint64 size = slots.front().size;
    now.work = phase == verified::Copying     ? now.bytes
               : phase == verified::Verifying ? size + now.bytes
                                              : 2 * now.bytes;
    return now;
}

void VerifiedEngine::recordFile(Destination& d, int item, const verified::Result& r) {
    RecordsTask::Recorded entry;
    entry.item = item;
    entry.size = r.size;
    entry.modified = r.modified;
    entry.xxh64 = r.xxh64;
    // A mended file is a new copy: the generation says so, and holds its hash.
    entry.verified = r.outcome == verified::Outcome::SkippedIdentical;
    entry.hashDate = QDateTime::currentDateTimeUtc();
    d.recorded->push_back(std::move(entry));
}

CopyOutcome VerifiedEngine::outcomeOf(const Slot& s) {
    if (s.failure)
        return *s.failure;
    CopyOutcome outcome;
    QVector<CopyOutcome::AtFolder> at;
    for (int i = 0, k = 0; i < destinations.size(); ++i) {
        Destination& d = destinations[i];
        if (s.journaled.at(i)) {
            const verified::Result& r = *s.journaled.at(i);
            outcome.bytes = r.size;
            outcome.xxh64 = r.xxh64;
            recordFile(d, s.item, r);
            at.append(atFolder(d.folder, r));
            continue;
        }
        if (k >= s.copying.size() || s.copying.at(k) != i) {
            CopyOutcome::AtFolder gone;
            gone.folder = d.folder;
            gone.kind = CopyOutcome::Failed;
            gone.reason = QStringLiteral("not copied: this output folder was dropped after a "
                                         "failure: %1")
                              .arg(d.dropped);
            at.append(gone);
            continue;
        }
        const verified::Result& r = s.results.at(size_t(k++));
        const bool hashed = r.outcome == verified::Outcome::Copied ||
                            r.outcome == verified::Outcome::Mended ||
                            r.outcome == verified::Outcome::SkippedIdentical;
        // A copy that failed before it read the source reports no size: the one found before
        // stays.
        if (hashed || r.outcome == verified::Outcome::DifferentExists)
            outcome.bytes = r.size;
        if (hashed) {
            outcome.xxh64 = r.xxh64;
            recordFile(d, s.item, r);
            addToJournal(d, s.path, r);
        }
        if (r.driveFailed && destinations.size() > 1 && d.dropped.isEmpty())
            d.dropped = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(s.targets.at(k - 1)),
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
    return outcome;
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
    if (!resume || d.journal->count() == 0 || d.journaledNow.contains(recordedAs))
        return std::nullopt;
    const std::optional<ResumeJournal::Entry> done = d.journal->find(recordedAs);
    if (!done)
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

void VerifiedEngine::addToJournal(Destination& d, const QString& path, const verified::Result& r) {
    if (!d.journal || !d.journal->isOpen())
        return;
    // Recorded only with the times the copy's check saw: the source's, unchanged while it was
    // read, and the copy's as its folder keeps it. A resume compares both, and a file changed
    // since is copied again.
    if (r.sourceModifiedNs == 0 || r.copyModifiedNs == 0)
        return;
    ResumeJournal::Entry entry;
    entry.path = path;
    entry.size = r.size;
    entry.modified = r.copyModifiedNs;
    entry.sourceModified = r.sourceModifiedNs;
    entry.xxh64 = r.xxh64;
    // Only what an earlier run's journal could answer for needs telling apart from it.
    if (d.journal->count() > 0)
        d.journaledNow.insert(entry.path);
    d.toJournal.append(entry);
}

void VerifiedEngine::writeJournals() {
    for (Destination& d : destinations) {
        if (d.toJournal.isEmpty())
            continue;
        QString error;
        if (!d.journal->add(d.toJournal, &error))
            journalFailed(error);
        d.toJournal.clear();
    }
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

void VerifiedEngine::writeRecords(const QDateTime& startedUtc, const CopyItems& items,
                                  const QVector<CopyOutcome>& outcomes) {
    // Every file has ended: the queue's threads and blocks are not needed for the records.
    queue.reset();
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
    records.failed = destinations.at(recordingAt).recorded->empty() ? 1 : 2;
    recordsDone(records);
}

void VerifiedEngine::writeLocked() {
    const Destination& d = destinations.at(recordingAt);
    // Copies that share their data with the job's: nothing the worker reads changes under it.
    recordsTask.setInput({destinations.constFirst().folder, recordingAt, d.folder, runStarted,
                          ending.startedUtc, ending.items, ending.outcomes, notFound, d.recorded});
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

namespace {

// Which entries of a folder's records go into its manifest: a generation records each path once.
// Two records of one file name share a target, and the second finds the first's copy identical;
// a generation that recorded that path twice (original, then verified) would fail the reference
// checker, so the first record stands. Found by sorting hashes, so that the job keeps no set of
// its paths while it runs.
std::vector<int> firstOfEachPath(const QString& firstFolder, const CopyItems& items,
                                 const RecordsTask::RecordedList& recorded) {
    const auto pathOf = [&](size_t i) {
        return recordedPathIn(firstFolder, items.target(recorded[i].item));
    };
    std::vector<std::pair<uint, int>> byHash;
    byHash.reserve(recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        byHash.emplace_back(qHash(pathOf(i)), int(i));
    std::sort(byHash.begin(), byHash.end());
    std::vector<bool> repeated(recorded.size());
    for (size_t i = 0; i < byHash.size(); ++i) {
        const size_t first = size_t(byHash[i].second);
        if (repeated[first])
            continue;
        for (size_t j = i + 1; j < byHash.size() && byHash[j].first == byHash[i].first; ++j) {
            const size_t later = size_t(byHash[j].second);
            if (!repeated[later] && pathOf(later) == pathOf(first))
                repeated[later] = true;
        }
    }
    std::vector<int> kept;
    kept.reserve(recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        if (!repeated[i])
            kept.push_back(int(i));
    return kept;
}

pullreport::Row reportRow(const CopyItem& item, const CopyOutcome& outcome) {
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
    row.xxh64 = outcome.xxh64;
    return row;
}

} // namespace

Task::End RecordsTask::run() {
    // What was copied or found identical goes into the folder's ASC MHL history; the pull report
    // accounts for every entry and pair. Both are made entry by entry as they are written.
    const QString& outputFolder = input.outputFolder;
    CopyEngine::Records records;
    QString error;
    removedPaths = mhl::removeUnfinishedRecords(outputFolder, input.runStarted);
    if (!input.recorded->empty()) {
        const RecordedList& recorded = *input.recorded;
        const std::vector<int> kept = firstOfEachPath(input.firstFolder, input.items, recorded);
        const auto entryAt = [&](int i) {
            const Recorded& r = recorded[size_t(kept[size_t(i)])];
            mhl::Entry entry;
            entry.path = recordedPathIn(input.firstFolder, input.items.target(r.item));
            entry.size = r.size;
            entry.modified = r.modified;
            entry.xxh64 = r.xxh64;
            entry.action = r.verified ? mhl::Action::Verified : mhl::Action::Original;
            entry.hashDate = r.hashDate;
            return entry;
        };
        if (const std::optional<QString> path = mhl::writeGeneration(
                outputFolder, {int(kept.size()), entryAt}, mhl::thisCreator(), &error)) {
            records.manifest = *path;
        } else {
            records.error = error;
            ++records.failed;
        }
    }
    const int items = input.items.size();
    const auto rowAt = [&](int k) {
        if (k >= items) {
            pullreport::Row row;
            row.tape = input.notFound.at(k - items);
            row.outcome = pullreport::Outcome::NotFound;
            return row;
        }
        const CopyItem item = input.items.at(k);
        const CopyOutcome& outcome = input.outcomes.at(k);
        if (input.folderIndex == 0 && outcome.folders.isEmpty())
            return reportRow(item, outcome);
        // With several folders, this folder's own target and outcome.
        CopyItem here = item;
        here.target = targetInFolder(input.firstFolder, input.outputFolder, item.target);
        CopyOutcome there = outcome;
        if (input.folderIndex < outcome.folders.size()) {
            there.kind = outcome.folders.at(input.folderIndex).kind;
            there.reason = outcome.folders.at(input.folderIndex).reason;
        }
        return reportRow(here, there);
    };
    if (const std::optional<QString> path = pullreport::write(
            outputFolder, input.startedUtc, {items + int(input.notFound.size()), rowAt}, &error)) {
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
