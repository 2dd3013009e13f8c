#include "copy/systemengine.h"

#include "common/pathrules.h"
#include "copy/copyrules.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstring>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#include <csignal>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace qm {

namespace {

// rsync writes to ".<name>.XXXXXX" beside the target (six letters or digits, as mkstemp makes
// them) and leaves it there when it is killed. The folder is read before every file, so it is
// read raw: an output folder of thousands of files listed through QDir would cost milliseconds a
// file.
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
            std::memcmp(entry->d_name, prefix.constData(), size_t(prefix.size())) == 0 &&
            std::all_of(entry->d_name + prefix.size(), entry->d_name + len,
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            found << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
#endif
    return found;
}

} // namespace

GroupProcess::GroupProcess(QObject* parent) : QProcess(parent) {
#if !defined(Q_OS_WIN) && !defined(_WIN32)
    parentPid = qint64(::getpid());
#else
    parentPid = 0;
#endif
}

// In the child, between fork and exec: only calls that are safe there.
void GroupProcess::setupChildProcess() {
#if !defined(Q_OS_WIN) && !defined(_WIN32)
    ::setpgid(0, 0);
#endif
#ifdef Q_OS_LINUX
    // SIGKILL, as it reaches a tool that is stopped too; the helpers rsync forked end when it
    // does. A system that refuses the call still copies, as before. A parent that died before
    // the call would never send the signal: the child has been handed to another process by then.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (qint64(::getppid()) != parentPid)
        ::_exit(127);
#endif
}

SystemEngine::SystemEngine(Platform system, int killAfter, QObject* parent)
    : CopyEngine(parent), platform(system), killAfterMs(killAfter), process(this), killTimer(this) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &SystemEngine::toolEnded);
    // A tool that cannot be started never finishes; without this the job would wait forever.
    connect(&process, &QProcess::errorOccurred, this, &SystemEngine::processError);
    connect(&process, &QProcess::readyReadStandardOutput, this, &SystemEngine::readStdOutput);
    connect(&process, &QProcess::started, this, [this] { group = process.processId(); });
    killTimer.setSingleShot(true);
    connect(&killTimer, &QTimer::timeout, this, [this] { killGroup(9); });
}

SystemEngine::~SystemEngine() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.disconnect(this);
    killGroup(9);
    process.waitForFinished(3000);
    removePartials();
}

void SystemEngine::copy(int /*index*/, const CopyItem& item, qint64 size) {
    current = item;
    expectedSize = size;
    stopping = false;
    // Into the target's own folder: a camera clip's members go below the output folder.
    const copy::CommandLine command =
        copy::commandLine(item.clip, path::folder(item.target, platform), platform);
    const QDir folder(path::folder(item.target, platform));
    QStringList hidden = rsyncTemporaries(folder.path(), item.clip.fn);
    // Left by a run that was killed before this one started: no tool of this job writes them.
    for (auto it = hidden.begin(); it != hidden.end();) {
        const QString path = folder.filePath(*it);
        if (runStarted.isValid() && copy::changedBefore(path, runStarted) && QFile::remove(path)) {
            Q_EMIT removedUnfinished(path);
            it = hidden.erase(it);
        } else {
            ++it;
        }
    }
    hiddenBefore = QSet<QString>(hidden.begin(), hidden.end());
    sourceBefore = copy::inspectPath(item.clip.fullpath);
    // Nothing may follow start(): a failure to start is reported from inside it.
    process.start(command.program, command.arguments);
}

void SystemEngine::readStdOutput() {
    if (const std::optional<double> value =
            copy::parseProgress(process.readAllStandardOutput(), platform))
        Q_EMIT progressed(*value);
}

void SystemEngine::processError(QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
        Q_EMIT startFailed(process.errorString());
}

void SystemEngine::toolEnded(int exitCode, QProcess::ExitStatus exitStatus) {
    killTimer.stop();
    // Helpers of the tool may outlive it; none may keep writing.
    killGroup(9);
    group = 0;
    Q_EMIT toolFinished(exitCode, exitStatus);
    // Whatever the tool says, only a regular file of the source's size at the target counts.
    const copy::PathKind target = copy::inspectPath(current.target);
    const bool arrived = target.kind == copy::PathKind::Regular && target.size == expectedSize;
    const bool failed = copy::copyFailed(exitCode, exitStatus, platform);
    // The tool copies the length it saw at its start; a source written meanwhile is not what
    // arrived, whatever its size.
    const copy::PathKind source = copy::inspectPath(current.clip.fullpath);
    const bool changed = source.kind != copy::PathKind::Regular ||
                         source.size != sourceBefore.size ||
                         source.modified != sourceBefore.modified;
    if (stopping && (failed || !arrived)) {
        removePartials();
        finishFile(CopyOutcome::Cancelled, QStringLiteral("the copy was stopped"));
    } else if (failed) {
        removePartials();
        finishFile(CopyOutcome::Failed,
                   exitStatus == QProcess::CrashExit
                       ? QStringLiteral("the copy tool crashed")
                       : QStringLiteral("the copy tool failed (exit code %1)").arg(exitCode));
    } else if (changed) {
        if (target.kind == copy::PathKind::Regular)
            QFile::remove(current.target);
        removePartials();
        finishFile(CopyOutcome::Failed, QStringLiteral("the source changed while it was copied"));
    } else if (!arrived) {
        // A wrong file under the target's name would be skipped as done by every later job.
        if (target.kind == copy::PathKind::Regular)
            QFile::remove(current.target);
        finishFile(CopyOutcome::Failed,
                   target.kind == copy::PathKind::Regular
                       ? QStringLiteral("the copy is not the size of the source")
                       : QStringLiteral("no copy arrived at the target"));
    } else {
        finishFile(CopyOutcome::Copied);
    }
}

void SystemEngine::finishFile(CopyOutcome::Kind kind, const QString& reason) {
    CopyOutcome outcome;
    outcome.kind = kind;
    outcome.reason = reason;
    Q_EMIT fileDone(outcome);
}

bool SystemEngine::stop() {
    if (process.state() == QProcess::NotRunning)
        return false;
    stopping = true;
    if (platform == Platform::Windows) {
        // A console tool does not take the close message that terminate() sends there.
        process.kill();
        return true;
    }
    killGroup(15);
    killTimer.start(killAfterMs);
    return true;
}

void SystemEngine::killGroup(int signal) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    Q_UNUSED(signal);
    if (process.state() != QProcess::NotRunning)
        process.kill();
#else
    if (group > 0)
        ::kill(-pid_t(group), signal);
#endif
}

void SystemEngine::removePartials() {
    if (platform == Platform::Windows) {
        // robocopy writes into the target itself, which was not there when it started.
        if (copy::inspectPath(current.target).kind == copy::PathKind::Regular)
            QFile::remove(current.target);
        return;
    }
    const QDir folder(path::folder(current.target, platform));
    for (const QString& name : rsyncTemporaries(folder.path(), current.clip.fn))
        if (!hiddenBefore.contains(name))
            QFile::remove(folder.filePath(name));
}

} // namespace qm
