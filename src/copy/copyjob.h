#pragma once

#include "common/numbers.h"
#include "common/platform.h"
#include "copy/mhl.h"
#include "copy/verifiedcopy.h"
#include "import/clipinfo.h"
#include "timecode/timecode.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVector>
#include <functional>

namespace qm {

// One file of a copy job: the media record, where it goes, and the entry that asked for it.
struct CopyItem {
    QString tapeName;
    ClipInfo clip;
    QString target;
};

// What became of one item.
struct CopyOutcome {
    enum Kind {
        Pending,
        Copied,
        Skipped,          // a regular file of that name was already at the target
        SkippedDifferent, // ... and it is not the source's size (or content)
        Failed,
        Cancelled
    };
    Kind kind = Pending;
    QString reason;    // why it failed
    qint64 bytes = -1; // the source's size, once known
    QString xxh64;     // the verified engine's hash
};

// The tool runs in a process group of its own, so that stopping it reaches the helpers it starts.
class GroupProcess : public QProcess {
    Q_OBJECT
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

// A copy job. It owns a snapshot of its work, taken when it is made: editing the lists while it
// runs never changes which files it copies. Each file is copied by the system's copy tool, one
// process after the other, and counts as copied only when a regular file of the source's size is
// at the target afterwards.
class CopyJob : public QObject {
    Q_OBJECT

public:
    enum class Engine {
        System,  // the system's copy tool, one process a file
        Verified // the built-in engine: hashed while copied, read back and compared, recorded
    };
    struct Options {
        QString outputFolder;
        Engine engine = Engine::System;
        Platform platform = hostPlatform();
        // Grace period between asking the tool to stop and killing it.
        int killAfterMs = 3000;
        // The entries without media, for the pull report of a verified job.
        QStringList notFound;
        // A test seam of the verified engine, see verified::Options.
        std::function<void(const QString& temporaryPath)> afterFlush;
    };

    CopyJob(QList<CopyItem> items, Options options, QObject* parent = nullptr);
    ~CopyJob() override;

    // Drops the items whose target already is a regular file, fixes the start figures and
    // starts the first file. `finished` may come before this returns, when there is nothing to do.
    void start();
    // Ends the running file and removes what it left; `finished` follows once the tool is gone.
    // Never blocks.
    void stop();
    bool isRunning() const { return running; }
    bool wasStopped() const { return stopping; }

    const QList<CopyItem>& items() const { return work; }
    const QVector<CopyOutcome>& outcomes() const { return results; }
    // "path: reason" of every file that could not be copied, in job order.
    QStringList failures() const;
    // The sources skipped because a different file of their name is at the target.
    QStringList differentSkipped() const;
    // Why the copy tool could not be started; empty when it could.
    QString startError() const { return toolError; }
    // A verified job's records: the manifest and the pull report written at its end, or why
    // they could not be written.
    QString manifestPath() const { return manifest; }
    QString reportPath() const { return report; }
    QString recordError() const { return recordFailure; }
    // The verified engine is reading the current copy back.
    bool verifying() const;
    QString toolName() const;
    // The process group of the running tool, 0 when none runs.
    qint64 toolProcessGroup() const { return processGroup; }

    // The status line of this moment.
    QString feedbackLine() const;
    // The same in bytes: of the files to copy, and of those done (failed and skipped ones
    // included) with the part of the current one.
    qint64 bytesTotal() const { return totalBytes; }
    qint64 bytesDone() const;

    // The figures the status line is made of.
    GbFigure totalSizeToCopy;
    GbFigure totalAmountCopied;
    double cursize = 0.0;
    double percentageDone = 0.0;
    QString feedbackname;
    Timecode copyStartTime;
    double copyStartSecs = 0.0;
    // The clocks, replaceable in tests.
    std::function<double()> wallClock;
    std::function<QTime()> timeOfDay;

Q_SIGNALS:
    void fileStarted(int index);
    // The copy tool ended its run for the current file.
    void toolFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void fileFinished(int index);
    void finished();

private:
    void createclip();
    void readStdOutput();
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);
    void finishFile(CopyOutcome::Kind kind, const QString& reason = QString());
    void countDone();
    void killGroup(int signal);
    void removePartials();
    void end();
    void startVerified(const CopyItem& item);
    void verifiedDone();
    void writeRecords();

    QList<CopyItem> work;
    QVector<CopyOutcome> results;
    Options options;
    int current = -1;
    bool running = false;
    bool stopping = false;
    QString toolError;
    qint64 totalBytes = 0;
    qint64 finishedBytes = 0;
    GroupProcess process;
    qint64 processGroup = 0;
    QTimer killTimer;
    QSet<QString> hiddenBefore; // hidden entries of the target folder before the tool started

    // The verified engine: one worker thread a file, sharing the control with this job.
    verified::Control control;
    verified::Result verifiedResult;
    QThread* worker = nullptr;
    QList<mhl::Entry> recorded;
    QDateTime startedUtc;
    QString manifest;
    QString report;
    QString recordFailure;
};

} // namespace qm
