#include "copy/copyjob.h"

#include "copy/systemengine.h"
#include "copy/verifiedengine.h"

#include <QDateTime>

namespace qm {

CopyJob::CopyJob(CopyItems items, Options opts, QObject* parent)
    : QObject(parent), work(std::move(items)), results(work.size()), options(std::move(opts)) {
    wallClock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    timeOfDay = [] { return QTime::currentTime(); };
    if (options.engine == Engine::Verified) {
        engine = std::make_unique<VerifiedEngine>(
            QStringList{options.outputFolder} + options.moreOutputFolders, options.notFound,
            options.afterFlush, options.historyWaitMs, options.resume);
    } else {
        auto tool = std::make_unique<SystemEngine>(options.platform, options.killAfterMs);
        connect(tool.get(), &SystemEngine::toolFinished, this, &CopyJob::toolFinished);
        engine = std::move(tool);
    }
    connect(engine.get(), &CopyEngine::progressed, this,
            [this](double percent) { counted.percentageDone = percent; });
    connect(engine.get(), &CopyEngine::readingBack, this, [this] {
        if (currentIndex() >= 0)
            Q_EMIT fileVerifying(current);
    });
    connect(engine.get(), &CopyEngine::fileDone, this, &CopyJob::engineFileDone);
    connect(engine.get(), &CopyEngine::startFailed, this, &CopyJob::engineStartFailed);
    connect(engine.get(), &CopyEngine::recordsWaiting, this, [this](const QString& message) {
        waitMessage = message;
        Q_EMIT recordsWaiting(message);
    });
    connect(engine.get(), &CopyEngine::recordsWritten, this, &CopyJob::recordsWritten);
    connect(engine.get(), &CopyEngine::removedUnfinished, this, &CopyJob::removedUnfinished);
    connect(engine.get(), &CopyEngine::warning, this, &CopyJob::warning);
}

CopyJob::~CopyJob() {
    // Only stops anything when the owner goes without waiting for `finished`: the engine ends
    // its copy and waits for it, so that nothing keeps writing; it reports nothing more here.
    engine->disconnect(this);
    engine.reset();
}

QString CopyJob::toolName() const {
    return copy::commandLine(ClipInfo(), QString(), options.platform).program;
}

qint64 CopyJob::toolProcessGroup() const {
    const auto* tool = qobject_cast<const SystemEngine*>(engine.get());
    return tool ? tool->processGroup() : 0;
}

void CopyJob::start() {
    running = true;
    // Last item first, as the sizes are summed in that order.
    counted.totalSizeToCopy.reset();
    totalBytes = 0;
    startedUtc = QDateTime::currentDateTimeUtc();
    engine->beginRun(startedUtc);
    // An engine that compares a file already there by its content does so in its turn, so its
    // targets are not looked at here.
    QVector<CopyOutcome::Kind> there;
    there.swap(foundFirst);
    if (!engine->skipsExistingTargets())
        there.fill(CopyOutcome::Pending, work.size());
    else if (there.size() != work.size())
        there = targetsThere(work);
    for (int k = work.size() - 1; k >= 0; --k) {
        const QString refusal = work.refusal(k);
        if (!refusal.isEmpty()) {
            // Never copied, so never part of the amount to copy.
            results[k].kind = CopyOutcome::Failed;
            results[k].reason = refusal;
        } else if (there.at(k) != CopyOutcome::Pending) {
            results[k].kind = there.at(k);
        } else {
            counted.totalSizeToCopy.add(work.fileSize(k));
            totalBytes += work.bytes(k);
        }
    }
    // Those found at the start are reported first, so that every item is accounted for.
    ended = 0;
    for (int k = 0; k < work.size(); ++k) {
        if (results.at(k).kind != CopyOutcome::Pending) {
            ++ended;
            Q_EMIT fileFinished(k);
        }
    }
    counted.totalAmountCopied.reset();
    finishedBytes = 0;
    // Frame 0 of the current second: the fraction is cut, not rounded.
    copyStartTime =
        Timecode("25", timeOfDay().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(":00"));
    copyStartSecs = wallClock();
    current = -1;
    next = 0;
    flight.clear();
    createclip();
}

QVector<CopyOutcome::Kind> CopyJob::targetsThere(const CopyItems& items) {
    QVector<CopyOutcome::Kind> kinds(items.size(), CopyOutcome::Pending);
    for (int k = 0; k < items.size(); ++k) {
        if (!items.refusal(k).isEmpty())
            continue;
        const copy::PathKind target = copy::inspectPath(items.target(k));
        if (target.kind != copy::PathKind::Regular)
            continue;
        const copy::SourceCheck source = copy::checkSource(items.source(k));
        kinds[k] = source.failure.isEmpty() && source.size != target.size
                       ? CopyOutcome::SkippedDifferent
                       : CopyOutcome::Skipped;
    }
    return kinds;
}

void CopyJob::createclip() {
    for (;;) {
        // Files go on to the engine while it takes them before the oldest has ended.
        if (!flight.isEmpty() && (stopping || !engine->wantsMore()))
            return;
        int k = next;
        while (k < work.size() && results.at(k).kind != CopyOutcome::Pending)
            ++k;
        if (stopping || k >= work.size()) {
            if (flight.isEmpty())
                end();
            return;
        }
        const CopyItem item = work.at(k);
        const copy::PathKind target = copy::inspectPath(item.target);
        const copy::SourceCheck source = copy::checkSource(item.clip.fullpath);
        const bool existing =
            target.kind == copy::PathKind::Regular && engine->skipsExistingTargets();
        const QString refusal = copy::targetRefusal(target);
        if (existing || !refusal.isEmpty() || !source.failure.isEmpty()) {
            // Ended here, in its turn: after the files before it.
            if (!flight.isEmpty())
                return;
            next = k + 1;
            becomeCurrent(k);
            results[k].bytes = source.failure.isEmpty() ? source.size : -1;
            countDone();
            if (existing)
                // Copied meanwhile, by an earlier item of the same name or by someone else.
                finishFile(source.failure.isEmpty() && source.size != target.size
                               ? CopyOutcome::SkippedDifferent
                               : CopyOutcome::Skipped);
            else
                finishFile(CopyOutcome::Failed, refusal.isEmpty() ? source.failure : refusal);
            continue;
        }
        next = k + 1;
        results[k].bytes = source.size;
        flight.enqueue(k);
        if (flight.size() == 1)
            becomeCurrent(k);
        CopyItem resolved = item;
        resolved.clip.fullpath = source.path;
        // An engine that takes one file at a time may report its end from inside: nothing of
        // this loop may follow then.
        engine->copy(k, resolved, source.size);
        if (!engine->wantsMore())
            return;
    }
}

void CopyJob::becomeCurrent(int k) {
    current = k;
    const CopyItem item = work.at(k);
    counted.cursize = item.clip.fileSize;
    counted.feedbackname = item.clip.fn;
    counted.percentageDone = 0;
    Q_EMIT fileStarted(k);
}

void CopyJob::engineFileDone(const CopyOutcome& outcome) {
    if (flight.isEmpty())
        return;
    current = flight.dequeue();
    countDone();
    if (outcome.bytes >= 0)
        results[current].bytes = outcome.bytes;
    results[current].xxh64 = outcome.xxh64;
    results[current].mended = outcome.mended;
    results[current].folders = outcome.folders;
    finishFile(outcome.kind, outcome.reason);
    if (!flight.isEmpty())
        becomeCurrent(flight.head());
    createclip();
}

void CopyJob::engineStartFailed(const QString& error) {
    toolError = error;
    stopping = true;
    flight.clear();
    finishFile(CopyOutcome::Failed, QStringLiteral("the copy tool could not be started"));
    end();
}

void CopyJob::countDone() {
    // A file that failed or was skipped counts as done too: the figures say how far the job is.
    counted.totalAmountCopied.add(counted.cursize);
    finishedBytes += work.bytes(current);
}

int CopyJob::currentIndex() const {
    return running && current >= 0 && current < work.size() &&
                   results.at(current).kind == CopyOutcome::Pending
               ? current
               : -1;
}

qint64 CopyJob::currentWorkTotal() const {
    return currentIndex() < 0 ? 0 : work.bytes(current) * engine->passes();
}

qint64 CopyJob::currentWork() const {
    if (currentIndex() < 0)
        return 0;
    const qint64 total = currentWorkTotal();
    if (const std::optional<CopyEngine::Live> live = engine->live())
        // The source may have grown since it was measured.
        return std::min(total, live->work);
    return qint64(counted.percentageDone / 100.0 * double(total));
}

qint64 CopyJob::bytesDone() const {
    qint64 done = finishedBytes;
    if (currentIndex() >= 0) {
        const qint64 size = work.bytes(current);
        if (const std::optional<CopyEngine::Live> live = engine->live())
            // The read-back comes after the whole copy.
            done += live->verifying ? size : std::min(size, live->bytes);
        else
            done += qint64(counted.percentageDone / 100.0 * double(size));
    }
    return done;
}

void CopyJob::finishFile(CopyOutcome::Kind kind, const QString& reason) {
    results[current].kind = kind;
    results[current].reason = reason;
    ++ended;
    Q_EMIT fileFinished(current);
}

void CopyJob::stop() {
    if (!running)
        return;
    if (recording) {
        engine->stop();
        return;
    }
    if (stopping)
        return;
    stopping = true;
    if (!engine->stop())
        end();
}

void CopyJob::end() {
    if (!running || recording)
        return;
    recording = true;
    endSecs = wallClock();
    engine->writeRecords(startedUtc, work, results);
}

void CopyJob::recordsWritten(const CopyEngine::Records& records) {
    recording = false;
    running = false;
    waitMessage.clear();
    manifest = records.manifest;
    report = records.report;
    allManifests = records.manifests;
    allReports = records.reports;
    recordFailure = records.error;
    recordFailures = records.failed;
    Q_EMIT finished();
}

bool CopyJob::verifying() const {
    const std::optional<CopyEngine::Live> live = engine->live();
    return live && live->verifying;
}

QStringList CopyJob::failures() const {
    QStringList out;
    for (int k = 0; k < work.size(); ++k)
        if (results.at(k).kind == CopyOutcome::Failed)
            out << work.source(k) + QStringLiteral(": ") + results.at(k).reason;
    return out;
}

QStringList CopyJob::differentSkipped() const {
    QStringList out;
    for (int k = 0; k < work.size(); ++k)
        if (results.at(k).kind == CopyOutcome::SkippedDifferent)
            out << work.source(k);
    return out;
}

QString CopyJob::feedbackLine() const {
    if (!waitMessage.isEmpty())
        return waitMessage;
    copy::Figures figures = counted;
    const std::optional<CopyEngine::Live> live = engine->live();
    if (live) {
        const qint64 size = std::max<qint64>(1, work.bytes(current));
        figures.percentageDone =
            live->verifying ? 100.0 : 100.0 * double(live->bytes) / double(size);
    }
    figures.elapsed = wallClock() - copyStartSecs;
    // The read-back of the verified engine is named as such.
    if (live && live->verifying)
        figures.verb = QStringLiteral("Verifying");
    return copy::feedbackLine(figures, copyStartTime);
}

} // namespace qm
