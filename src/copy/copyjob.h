#pragma once

#include "common/platform.h"
#include "copy/copyengine.h"
#include "copy/copyitems.h"
#include "copy/copyrules.h"
#include "timecode/timecode.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <functional>
#include <memory>

namespace qm {

// A copy job. It owns a snapshot of its work, taken when it is made: editing the lists while it
// runs never changes which files it copies. It hands the files in their order to its engine (the
// system's copy tool, or the verified engine, which may take several before the first ends),
// passing over what needs no copy or cannot be copied, and keeps the figures of the status line.
// Files start and end in their order, one after the other, as its signals tell them.
class CopyJob : public QObject {
    Q_OBJECT

public:
    enum class Engine {
        System,  // the system's copy tool, one process a file
        Verified // the built-in engine: hashed while copied, read back and compared, recorded
    };
    struct Options {
        QString outputFolder;
        // The verified engine copies each file into these as well, from one read of it: each
        // folder gets the item's path below `outputFolder`, its own records, and is dropped for
        // the rest of the job when its drive fails.
        QStringList moreOutputFolders;
        Engine engine = Engine::System;
        Platform platform = hostPlatform();
        // Grace period between asking the tool to stop and killing it.
        int killAfterMs = 3000;
        // The entries without media, for the end report and a verified job's pull report.
        QStringList notFound;
        // A test seam of the verified engine, see verified::Options.
        std::function<void(const QString& temporaryPath)> afterFlush;
        // How long a verified job's records wait for another job writing the same history before
        // they fail.
        int historyWaitMs = 10 * 60 * 1000;
        // A verified job skips what the output folder's resume journal records as finished by a
        // stopped earlier run; without it, that journal is removed unread.
        bool resume = true;
    };

    CopyJob(CopyItems items, Options options, QObject* parent = nullptr);
    ~CopyJob() override;

    // Fails the refused items, drops those whose target already is a regular file, fixes the
    // start figures and starts the first file. `finished` may come before this returns, when there
    // is nothing to do.
    void start();
    // What start() finds of the items whose target is a regular file already, for an engine that
    // passes over those (the system's tool): Skipped, or SkippedDifferent when the source's size
    // differs; Pending for the others and the refused. It looks at every target, which for
    // thousands of files the owner may do on another thread and hand over before start() with
    // setFoundAtStart; a file that comes or goes meanwhile is seen in its turn.
    static QVector<CopyOutcome::Kind> targetsThere(const CopyItems& items);
    void setFoundAtStart(QVector<CopyOutcome::Kind> kinds) { foundFirst = std::move(kinds); }
    // Ends the running file and removes what it left; `finished` follows once the tool is gone.
    // While the records wait for another job, gives up the wait: they are not written. Never
    // blocks.
    void stop();
    bool isRunning() const { return running; }
    // The last file has ended and the engine writes its records, or waits to.
    bool isRecording() const { return recording; }
    Engine engineKind() const { return options.engine; }
    bool wasStopped() const { return stopping; }

    const CopyItems& items() const { return work; }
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
    // The same for every output folder, in their order.
    QStringList manifestPaths() const { return allManifests; }
    QStringList reportPaths() const { return allReports; }
    QString recordError() const { return recordFailure; }
    // How many of them could not be written: the manifest with its link in the chain, the report.
    int recordsFailed() const { return recordFailures; }
    // The verified engine is reading the current copy back.
    bool verifying() const;
    QString toolName() const;
    // The process group of the running tool, 0 when none runs.
    qint64 toolProcessGroup() const;

    // The status line of this moment.
    QString feedbackLine() const;
    // The same in bytes: of the files to copy, and of those done (failed and skipped ones
    // included) with the part of the current one.
    qint64 bytesTotal() const { return totalBytes; }
    qint64 bytesDone() const;
    // The same as work: every pass of the engine over the bytes (for the verified engine the copy
    // and its read-back), so that a time of completion reckoned from them counts the check.
    qint64 workTotal() const { return totalBytes * engine->passes(); }
    qint64 workDone() const { return finishedBytes * engine->passes() + currentWork(); }
    // The running file's index (-1 when none runs), and its work done and to do.
    int currentIndex() const;
    qint64 currentWork() const;
    qint64 currentWorkTotal() const;
    // How many items have ended, however they ended.
    int filesEnded() const { return ended; }

    // The figures the status line is made of, as counted so far; the running file's share and
    // the elapsed time are added when the line is made.
    const copy::Figures& figures() const { return counted; }
    // Replaces them, for tests of the status line.
    void setFigures(const copy::Figures& figures) { counted = figures; }
    // The time of day the job started at, frame 0 of its second, and the same on the wall clock.
    const Timecode& startTime() const { return copyStartTime; }
    double startSeconds() const { return copyStartSecs; }
    // From the start to the end of the last file on the wall clock; the records written after it
    // may wait for another job, which the copy does not include. 0 while it runs.
    double durationSeconds() const { return endSecs > copyStartSecs ? endSecs - copyStartSecs : 0; }
    const QString& outputFolder() const { return options.outputFolder; }
    // The entries of the list without media when the job was made.
    const QStringList& notFound() const { return options.notFound; }
    // The clocks, replaceable in tests.
    std::function<double()> wallClock;
    std::function<QTime()> timeOfDay;

Q_SIGNALS:
    void fileStarted(int index);
    // The verified engine has written the file and now reads the copy back.
    void fileVerifying(int index);
    // The copy tool ended its run for the current file.
    void toolFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void fileFinished(int index);
    // The records wait for another job that writes the same history; `message` says so, once.
    void recordsWaiting(const QString& message);
    // A hidden temporary file that a killed earlier run left for a target of this job, or in the
    // output folder's history, was removed: its path.
    void removedUnfinished(const QString& path);
    // Something the user should know that fails no file.
    void warning(const QString& message);
    void finished();

private:
    void createclip();
    void becomeCurrent(int index);
    void engineFileDone(const CopyOutcome& outcome);
    void engineStartFailed(const QString& error);
    void finishFile(CopyOutcome::Kind kind, const QString& reason = QString());
    void countDone();
    void end();
    void recordsWritten(const CopyEngine::Records& records);

    CopyItems work;
    QVector<CopyOutcome> results;
    QVector<CopyOutcome::Kind> foundFirst;
    Options options;
    std::unique_ptr<CopyEngine> engine;
    // The oldest file with the engine, whose figures the status line shows; the files handed to
    // the engine and not ended, oldest first; the next to look at.
    int current = -1;
    QQueue<int> flight;
    int next = 0;
    bool running = false;
    bool stopping = false;
    bool recording = false; // the engine is writing its records, or waits to
    QString waitMessage;
    QString toolError;
    qint64 totalBytes = 0;
    qint64 finishedBytes = 0;
    int ended = 0;
    copy::Figures counted;
    Timecode copyStartTime;
    double copyStartSecs = 0.0;
    double endSecs = 0.0;
    QDateTime startedUtc;
    QString manifest;
    QString report;
    QStringList allManifests;
    QStringList allReports;
    QString recordFailure;
    int recordFailures = 0;
};

} // namespace qm
