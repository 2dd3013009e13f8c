#pragma once

#include "common/platform.h"
#include "copy/copyengine.h"
#include "copy/copyrules.h"

#include <QProcess>
#include <QSet>
#include <QTimer>

namespace qm {

// The tool runs in a process group of its own, so that stopping it reaches the helpers it starts.
// On Linux it is also ended when the thread that started it ends, the whole process killed
// included: nothing keeps writing into the output folder after the job is gone. So it must be
// started from a thread that lives as long as the job.
class GroupProcess : public QProcess {
    Q_OBJECT
public:
    explicit GroupProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 parentPid; // read in the child, to see whether the parent died before it could say
};

// Copies with the system's copy tool (rsync, or robocopy on Windows), one process a file. A file
// counts as copied only when a regular file of the source's size is at the target afterwards and
// the source has the size and modification time it had when the tool started; what a stopped or
// failed tool leaves is removed, and so are rsync's hidden files for the target that a run before
// this one left.
class SystemEngine : public CopyEngine {
    Q_OBJECT

public:
    // `killAfterMs`: the grace period between asking the tool to stop and killing it.
    SystemEngine(Platform platform, int killAfterMs, QObject* parent = nullptr);
    // Only does something when the owner goes without waiting for the end: the tool is killed
    // and waited for, and what it left is removed, so that nothing keeps writing.
    ~SystemEngine() override;

    bool skipsExistingTargets() const override { return true; }
    void copy(int index, const CopyItem& item, qint64 size) override;
    bool stop() override;

    // The process group of the running tool, 0 when none runs.
    qint64 processGroup() const { return group; }

Q_SIGNALS:
    // The tool ended its run for the current file.
    void toolFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void readStdOutput();
    void toolEnded(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);
    void finishFile(CopyOutcome::Kind kind, const QString& reason = QString());
    void killGroup(int signal);
    void removePartials();

    Platform platform;
    int killAfterMs;
    GroupProcess process;
    qint64 group = 0;
    QTimer killTimer;
    bool stopping = false;
    CopyItem current;
    qint64 expectedSize = 0;
    copy::PathKind sourceBefore; // the source when the tool started
    QSet<QString> hiddenBefore;  // hidden entries of the target folder before the tool started
};

} // namespace qm
