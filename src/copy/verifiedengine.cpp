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
                               QObject* parent)
    : CopyEngine(parent), notFound(missing), afterFlush(std::move(flushed)),
      historyWaitMs(historyWait), task(this), retry(this), recordsTask(this) {
    for (const QString& folder : outputFolders) {
        Destination d;
        d.folder = folder;
        destinations.append(d);
    }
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
    return QDir(destination.folder).filePath(recordedPath(file));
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
        targets << at;
        roots << d.folder;
        copying << i;
    }
    if (copying.isEmpty()) {
        fileEnded();
        return;
    }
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
    } else if (outcome.kind == CopyOutcome::Copied && !outcome.mended) {
        outcome.reason.clear();
    }
    Q_EMIT fileDone(outcome);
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
