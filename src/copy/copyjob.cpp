#include "copy/copyjob.h"

#include "common/pathrules.h"
#include "copy/copyrules.h"
#include "copy/pullreport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#include <csignal>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

// rsync writes to ".<name>.XXXXXX" beside the target and leaves it there when it is killed. The
// folder is read before every file, so it is read raw: an output folder of thousands of files
// listed through QDir would cost milliseconds a file.
QStringList rsyncTemporaries(const QString& folder, const QString& fn) {
    QStringList found;
#if defined(Q_OS_WIN) || defined(_WIN32)
    Q_UNUSED(folder);
    Q_UNUSED(fn);
#else
    const QByteArray prefix = QFile::encodeName(QLatin1Char('.') + fn + QLatin1Char('.'));
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const size_t len = std::strlen(entry->d_name);
        if (len == size_t(prefix.size()) + 6 &&
            std::memcmp(entry->d_name, prefix.constData(), size_t(prefix.size())) == 0)
            found << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
#endif
    return found;
}

} // namespace

void GroupProcess::setupChildProcess() {
#if !defined(Q_OS_WIN) && !defined(_WIN32)
    ::setpgid(0, 0);
#endif
}

CopyJob::CopyJob(QList<CopyItem> items, Options opts, QObject* parent)
    : QObject(parent), work(std::move(items)), results(work.size()), options(std::move(opts)),
      process(this), killTimer(this) {
    wallClock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    timeOfDay = [] { return QTime::currentTime(); };
    process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &CopyJob::renderdone);
    // A tool that cannot be started never finishes; without this the job would wait forever.
    connect(&process, &QProcess::errorOccurred, this, &CopyJob::processError);
    connect(&process, &QProcess::readyReadStandardOutput, this, &CopyJob::readStdOutput);
    connect(&process, &QProcess::started, this, [this] { processGroup = process.processId(); });
    killTimer.setSingleShot(true);
    connect(&killTimer, &QTimer::timeout, this, [this] { killGroup(9); });
}

CopyJob::~CopyJob() {
    if (worker) {
        control.cancel = true;
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    if (process.state() == QProcess::NotRunning)
        return;
    // Only reached when the owner goes without waiting for `finished`: nothing may keep
    // writing after it.
    process.disconnect(this);
    killGroup(9);
    process.waitForFinished(3000);
    removePartials();
}

QString CopyJob::toolName() const {
    return copy::commandLine(ClipInfo(), QString(), options.platform).program;
}

void CopyJob::start() {
    running = true;
    // Last item first, as the sizes are summed in that order.
    totalSizeToCopy.reset();
    totalBytes = 0;
    startedUtc = QDateTime::currentDateTimeUtc();
    const bool verifiedEngine = options.engine == Engine::Verified;
    for (int k = work.size() - 1; k >= 0; --k) {
        // The verified engine compares a file already there by its content, in its turn, so its
        // targets are not looked at here.
        const copy::PathKind target =
            verifiedEngine ? copy::PathKind() : copy::inspectPath(work.at(k).target);
        if (verifiedEngine || target.kind != copy::PathKind::Regular) {
            totalSizeToCopy.add(work.at(k).clip.fileSize);
            totalBytes += work.at(k).clip.bytes;
            continue;
        }
        CopyOutcome& outcome = results[k];
        outcome.kind = CopyOutcome::Skipped;
        const copy::SourceCheck source = copy::checkSource(work.at(k).clip.fullpath);
        if (source.failure.isEmpty() && source.size != target.size)
            outcome.kind = CopyOutcome::SkippedDifferent;
    }
    // Those found at the start are reported first, so that every item is accounted for.
    for (int k = 0; k < work.size(); ++k)
        if (results.at(k).kind != CopyOutcome::Pending)
            Q_EMIT fileFinished(k);
    totalAmountCopied.reset();
    finishedBytes = 0;
    // Frame 0 of the current second: the fraction is cut, not rounded.
    copyStartTime =
        Timecode("25", timeOfDay().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(":00"));
    copyStartSecs = wallClock();
    current = -1;
    createclip();
}

void CopyJob::createclip() {
    for (;;) {
        ++current;
        while (current < work.size() && results.at(current).kind != CopyOutcome::Pending)
            ++current;
        if (stopping || current >= work.size()) {
            end();
            return;
        }
        const CopyItem& item = work.at(current);
        cursize = item.clip.fileSize;
        feedbackname = item.clip.fn;
        percentageDone = 0;
        Q_EMIT fileStarted(current);

        const copy::PathKind target = copy::inspectPath(item.target);
        const copy::SourceCheck source = copy::checkSource(item.clip.fullpath);
        results[current].bytes = source.failure.isEmpty() ? source.size : -1;
        const bool verifiedEngine = options.engine == Engine::Verified;
        if (target.kind == copy::PathKind::Regular && !verifiedEngine) {
            // Copied meanwhile, by an earlier item of the same name or by someone else.
            countDone();
            finishFile(source.failure.isEmpty() && source.size != target.size
                           ? CopyOutcome::SkippedDifferent
                           : CopyOutcome::Skipped);
            continue;
        }
        const QString refusal = copy::targetRefusal(target);
        if (!refusal.isEmpty() || !source.failure.isEmpty()) {
            countDone();
            finishFile(CopyOutcome::Failed, refusal.isEmpty() ? source.failure : refusal);
            continue;
        }

        if (verifiedEngine) {
            CopyItem resolved = item;
            resolved.clip.fullpath = source.path;
            startVerified(resolved);
            return;
        }
        ClipInfo clip = item.clip;
        clip.fullpath = source.path;
        const copy::CommandLine command =
            copy::commandLine(clip, options.outputFolder, options.platform);
        const QStringList hidden =
            rsyncTemporaries(path::folder(item.target, options.platform), item.clip.fn);
        hiddenBefore = QSet<QString>(hidden.begin(), hidden.end());
        // Nothing may follow start(): a failure to start is reported from inside it.
        process.start(command.program, command.arguments);
        return;
    }
}

void CopyJob::readStdOutput() {
    if (const std::optional<double> value =
            copy::parseProgress(process.readAllStandardOutput(), options.platform))
        percentageDone = *value;
}

void CopyJob::processError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
        return;
    toolError = process.errorString();
    stopping = true;
    finishFile(CopyOutcome::Failed, QStringLiteral("the copy tool could not be started"));
    end();
}

void CopyJob::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    killTimer.stop();
    // Helpers of the tool may outlive it; none may keep writing.
    killGroup(9);
    processGroup = 0;
    Q_EMIT toolFinished(exitCode, exitStatus);
    countDone();
    const CopyItem& item = work.at(current);
    // Whatever the tool says, only a regular file of the source's size at the target counts.
    const copy::PathKind target = copy::inspectPath(item.target);
    const bool arrived =
        target.kind == copy::PathKind::Regular && target.size == results.at(current).bytes;
    const bool failed = copy::copyFailed(exitCode, exitStatus, options.platform);
    if (stopping && (failed || !arrived)) {
        removePartials();
        finishFile(CopyOutcome::Cancelled, QStringLiteral("the copy was stopped"));
        end();
        return;
    }
    if (failed) {
        removePartials();
        finishFile(CopyOutcome::Failed,
                   exitStatus == QProcess::CrashExit
                       ? QStringLiteral("the copy tool crashed")
                       : QStringLiteral("the copy tool failed (exit code %1)").arg(exitCode));
    } else if (!arrived) {
        // A wrong file under the target's name would be skipped as done by every later job.
        if (target.kind == copy::PathKind::Regular)
            QFile::remove(item.target);
        finishFile(CopyOutcome::Failed,
                   target.kind == copy::PathKind::Regular
                       ? QStringLiteral("the copy is not the size of the source")
                       : QStringLiteral("no copy arrived at the target"));
    } else {
        finishFile(CopyOutcome::Copied);
    }
    createclip();
}

void CopyJob::countDone() {
    // A file that failed or was skipped counts as done too: the figures say how far the job is.
    totalAmountCopied.add(cursize);
    finishedBytes += work.at(current).clip.bytes;
}

qint64 CopyJob::bytesDone() const {
    qint64 done = finishedBytes;
    if (running && current >= 0 && current < work.size() &&
        results.at(current).kind == CopyOutcome::Pending) {
        const qint64 size = work.at(current).clip.bytes;
        if (worker)
            // The read-back comes after the whole copy.
            done += control.phase.load() == verified::Verifying
                        ? size
                        : std::min(size, control.bytesDone.load());
        else
            done += qint64(percentageDone / 100.0 * double(size));
    }
    return done;
}

void CopyJob::finishFile(CopyOutcome::Kind kind, const QString& reason) {
    results[current].kind = kind;
    results[current].reason = reason;
    Q_EMIT fileFinished(current);
}

void CopyJob::stop() {
    if (!running || stopping)
        return;
    stopping = true;
    if (worker) {
        // The engine looks at this between blocks and removes its temporary file.
        control.cancel = true;
        return;
    }
    if (process.state() == QProcess::NotRunning) {
        end();
        return;
    }
    if (options.platform == Platform::Windows) {
        // A console tool does not take the close message that terminate() sends there.
        process.kill();
        return;
    }
    killGroup(15);
    killTimer.start(options.killAfterMs);
}

void CopyJob::killGroup(int signal) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    Q_UNUSED(signal);
    if (process.state() != QProcess::NotRunning)
        process.kill();
#else
    if (processGroup > 0)
        ::kill(-pid_t(processGroup), signal);
#endif
}

void CopyJob::removePartials() {
    if (current < 0 || current >= work.size())
        return;
    const CopyItem& item = work.at(current);
    if (options.platform == Platform::Windows) {
        // robocopy writes into the target itself, which was not there when it started.
        if (copy::inspectPath(item.target).kind == copy::PathKind::Regular)
            QFile::remove(item.target);
        return;
    }
    const QDir folder(path::folder(item.target, options.platform));
    for (const QString& name : rsyncTemporaries(folder.path(), item.clip.fn))
        if (!hiddenBefore.contains(name))
            QFile::remove(folder.filePath(name));
}

void CopyJob::end() {
    if (!running)
        return;
    running = false;
    killTimer.stop();
    if (options.engine == Engine::Verified)
        writeRecords();
    Q_EMIT finished();
}

void CopyJob::startVerified(const CopyItem& item) {
    control.cancel = stopping;
    control.bytesDone = 0;
    control.phase = verified::Copying;
    verified::Options engine;
    // Each copy's data is flushed; the file system is synced once before anything is recorded.
    engine.flush = verified::Flush::DataOnly;
    engine.afterFlush = options.afterFlush;
    const QString source = item.clip.fullpath;
    const QString target = item.target;
    worker = QThread::create([this, source, target, engine] {
        verifiedResult = verified::copyFile(source, target, control, engine);
    });
    // Delivered here, on the job's thread, once the worker has written the result.
    connect(worker, &QThread::finished, this, &CopyJob::verifiedDone);
    worker->start();
}

void CopyJob::verifiedDone() {
    worker->wait();
    delete worker;
    worker = nullptr;
    countDone();
    const verified::Result& r = verifiedResult;
    CopyOutcome& outcome = results[current];
    const bool hashed =
        r.outcome == verified::Outcome::Copied || r.outcome == verified::Outcome::SkippedIdentical;
    // A copy that failed before it read the source reports no size: the one found before stays.
    if (hashed || r.outcome == verified::Outcome::DifferentExists)
        outcome.bytes = r.size;
    if (hashed) {
        outcome.xxh64 = verified::hashText(r.xxh64);
        mhl::Entry entry;
        entry.path = QDir(QFileInfo(options.outputFolder).absoluteFilePath())
                         .relativeFilePath(QFileInfo(work.at(current).target).absoluteFilePath());
        entry.size = r.size;
        entry.modified = r.modified;
        entry.xxh64 = r.xxh64;
        entry.action =
            r.outcome == verified::Outcome::Copied ? mhl::Action::Original : mhl::Action::Verified;
        entry.hashDate = QDateTime::currentDateTime();
        recorded.append(entry);
    }
    switch (r.outcome) {
    case verified::Outcome::Copied:
        finishFile(CopyOutcome::Copied);
        break;
    case verified::Outcome::SkippedIdentical:
        finishFile(CopyOutcome::Skipped);
        break;
    case verified::Outcome::DifferentExists:
        finishFile(CopyOutcome::SkippedDifferent, r.reason);
        break;
    case verified::Outcome::Failed:
        finishFile(CopyOutcome::Failed, r.reason);
        break;
    case verified::Outcome::Cancelled:
        finishFile(CopyOutcome::Cancelled, QStringLiteral("the copy was stopped"));
        break;
    }
    createclip();
}

bool CopyJob::verifying() const {
    return worker && control.phase.load() == verified::Verifying;
}

void CopyJob::writeRecords() {
    // What was copied or found identical goes into the folder's ASC MHL history; the pull report
    // accounts for every entry and pair.
    QString error;
    if (!recorded.isEmpty()) {
        if (const std::optional<QString> path =
                mhl::writeGeneration(options.outputFolder, recorded, mhl::thisCreator(), &error))
            manifest = *path;
        else
            recordFailure = error;
    }
    QList<pullreport::Row> rows;
    for (int k = 0; k < work.size(); ++k) {
        const CopyItem& item = work.at(k);
        const CopyOutcome& outcome = results.at(k);
        pullreport::Row row;
        row.tape = item.tapeName;
        row.source = item.clip.fullpath;
        row.target = item.target;
        row.size = outcome.bytes >= 0 ? outcome.bytes : item.clip.bytes;
        switch (outcome.kind) {
        case CopyOutcome::Copied:
            row.outcome = pullreport::Outcome::CopiedVerified;
            break;
        case CopyOutcome::Skipped:
            row.outcome = pullreport::Outcome::SkippedIdentical;
            break;
        default:
            row.outcome = pullreport::Outcome::Failed;
            row.reason = outcome.kind == CopyOutcome::Pending ? QStringLiteral("not copied")
                                                              : outcome.reason;
            break;
        }
        if (!outcome.xxh64.isEmpty())
            row.xxh64 = outcome.xxh64.toULongLong(nullptr, 16);
        rows.append(row);
    }
    for (const QString& name : qAsConst(options.notFound)) {
        pullreport::Row row;
        row.tape = name;
        row.outcome = pullreport::Outcome::NotFound;
        rows.append(row);
    }
    if (const std::optional<QString> path =
            pullreport::write(options.outputFolder, startedUtc, rows, &error))
        report = *path;
    else if (recordFailure.isEmpty())
        recordFailure = error;
}

QStringList CopyJob::failures() const {
    QStringList out;
    for (int k = 0; k < work.size(); ++k)
        if (results.at(k).kind == CopyOutcome::Failed)
            out << work.at(k).clip.fullpath + QStringLiteral(": ") + results.at(k).reason;
    return out;
}

QStringList CopyJob::differentSkipped() const {
    QStringList out;
    for (int k = 0; k < work.size(); ++k)
        if (results.at(k).kind == CopyOutcome::SkippedDifferent)
            out << work.at(k).clip.fullpath;
    return out;
}

QString CopyJob::feedbackLine() const {
    copy::Figures figures;
    figures.totalSizeToCopy = totalSizeToCopy;
    figures.totalAmountCopied = totalAmountCopied;
    figures.cursize = cursize;
    figures.percentageDone = percentageDone;
    if (worker) {
        const qint64 size = std::max<qint64>(1, work.at(current).clip.bytes);
        figures.percentageDone = control.phase.load() == verified::Verifying
                                     ? 100.0
                                     : 100.0 * double(control.bytesDone.load()) / double(size);
    }
    figures.elapsed = wallClock() - copyStartSecs;
    figures.feedbackname = feedbackname;
    // The read-back of the verified engine is named as such.
    if (verifying())
        figures.verb = QStringLiteral("Verifying");
    return copy::feedbackLine(figures, copyStartTime);
}

} // namespace qm
