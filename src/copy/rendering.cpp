#include "common/trace.h"
#include "copy/copyjob.h"
#include "window/windowInit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr qm::Platform platform = qm::hostPlatform();

bool isFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// The end of a job, normal or not: the timer goes, the matcher rebuilds the lists, and the user
// learns what could not be copied.
void endJob(Mywindow& w, const QString& startFailure = QString()) {
    delete w._stepTimer;
    w._stepTimer = nullptr;
    w.findmatches();

    QString status = QStringLiteral("all done!");
    QString box = status;
    if (!startFailure.isEmpty()) {
        status = QStringLiteral("Copy stopped: the copy tool could not be started.");
        box = startFailure;
    }
    if (!w.failedCopies.isEmpty()) {
        status += QStringLiteral(" %1 file(s) could not be copied.").arg(w.failedCopies.size());
        box += QStringLiteral("\n\nThese files could not be copied:\n") +
               w.failedCopies.join(QLatin1Char('\n'));
    }
    w.info(status);
    w.warnuser(box);
}

} // namespace

void Mywindow::renderclips() {
    // A second job would take files off the same queue as the running one.
    if (copyRunning()) {
        warnuser(QStringLiteral("A copy is running. Wait until it is done."));
        return;
    }
    if (matchlist.isEmpty()) {
        warnuser(QStringLiteral("Nothing to do yet."));
        return;
    }
    for (const CsvInfo& entry : qAsConst(todolist)) {
        if (entry.matchlist.isEmpty() || !entry.error.contains(QLatin1String("Found on"))) {
            if (!askuser(QStringLiteral("Not all database clips are found,\nor there are "
                                        "errors.\nDo you want to continue?")))
                return;
            break;
        }
    }
    const QString outFolder = dialogs().existingDirectory(
        this, QStringLiteral("Select an Output folder."), prefs.lastoutputloc());
    if (outFolder.isEmpty())
        return;
    prefs.setText("lastoutputloc", outFolder);

    if (prefs.retainSub()) {
        for (const MatchPair& pair : qAsConst(matchlist)) {
            const std::optional<QString> sub = qm::copy::retainedSubfolder(
                prefs.lastinputotherloc(), otherlist.at(pair[1]).folder, outFolder, platform);
            if (!sub || QFileInfo(*sub).isDir())
                continue;
            if (!QDir().mkpath(*sub)) {
                qm::trace(QStringLiteral("mkdir outfolder failed"));
                warnuser(QStringLiteral("Creating output folder failed!"));
                return;
            }
            qm::trace(QStringLiteral("succes"));
        }
    }

    // Last pair first, so that removing a pair leaves the positions still to visit in place.
    totalSizeToCopy.reset();
    for (int k = matchlist.size() - 1; k >= 0; --k) {
        const ClipInfo& clip = otherlist.at(matchlist.at(k)[1]);
        if (isFile(qm::copy::targetPath(outFolder, clip.fn, platform)))
            matchlist.removeAt(k);
        else
            totalSizeToCopy.add(clip.fileSize);
    }

    totalAmountCopied.reset();
    failedCopies.clear();
    copyError.clear();
    // Frame 0 of the current second: the fraction is cut, not rounded.
    copyStartTime =
        Timecode("25", timeOfDay().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(":00"));
    copyStartSecs = wallClock();

    _stepTimer = new QTimer(this);
    connect(_stepTimer, &QTimer::timeout, this, [this] { giveFeedBack(); });
    _stepTimer->start(1000);
    createclip();
}

void Mywindow::createclip() {
    const ClipInfo* clip = nullptr;
    QString target;
    for (;;) {
        if (matchlist.isEmpty()) {
            endJob(*this);
            return;
        }
        clip = &otherlist.at(matchlist.first()[1]);
        cursize = clip->fileSize;
        feedbackname = clip->fn;
        percentageDone = 0;
        target = qm::copy::targetPath(prefs.lastoutputloc(), clip->fn, platform);
        if (!isFile(target))
            break;
        // Copied meanwhile, by an earlier pair of the same name or by someone else.
        totalAmountCopied.add(cursize);
        matchlist.removeFirst();
    }

    const qm::copy::CommandLine command =
        qm::copy::commandLine(*clip, prefs.lastoutputloc(), platform);
    auto* proc = new QProcess(this);
    copyProcess = proc;
    copyTarget = target;
    proc->setProcessChannelMode(QProcess::MergedChannels);
    connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus exitStatus) {
                renderdone(exitCode, exitStatus);
            });
    // A tool that cannot be started never finishes; without this the job would wait forever.
    connect(proc, &QProcess::errorOccurred, this,
            [this, proc, program = command.program](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart || proc != copyProcess)
                    return;
                copyError = proc->errorString();
                copyProcess = nullptr;
                proc->deleteLater();
                endJob(*this, QStringLiteral("The copy tool \"%1\" could not be started:\n%2")
                                  .arg(program, copyError));
            });
    connect(proc, &QProcess::readyReadStandardOutput, this, [this, proc] { readStdOutput(proc); });
    // Nothing may follow start(): a failure to start can be reported from inside it.
    proc->start(command.program, command.arguments);
}

void Mywindow::readStdOutput(QProcess* proc) {
    if (const std::optional<double> value =
            qm::copy::parseProgress(proc->readAllStandardOutput(), platform))
        percentageDone = *value;
}

void Mywindow::renderdone(int exitCode, QProcess::ExitStatus exitStatus) {
    qm::trace(QString::number(exitCode) + QStringLiteral(" exitCode"));
    qm::trace(QString::number(int(exitStatus)) + QStringLiteral(" exitStatus"));
    qm::trace(QStringLiteral("done"));
    if (copyProcess) {
        copyProcess->deleteLater();
        copyProcess = nullptr;
    }
    // The lists may have been rebuilt or emptied meanwhile (Clear during a copy): never take a
    // pair that is not there.
    if (!matchlist.isEmpty()) {
        if (qm::copy::copyFailed(exitCode, exitStatus, platform))
            failedCopies.append(otherlist.at(matchlist.first()[1]).fullpath);
        matchlist.removeFirst();
    }
    totalAmountCopied.add(cursize);
    createclip();
}

void Mywindow::giveFeedBack() {
    qm::copy::Figures figures;
    figures.totalSizeToCopy = totalSizeToCopy;
    figures.totalAmountCopied = totalAmountCopied;
    figures.cursize = cursize;
    figures.percentageDone = percentageDone;
    figures.elapsed = wallClock() - copyStartSecs;
    figures.feedbackname = feedbackname;
    info(qm::copy::feedbackLine(figures, copyStartTime));
}

void Mywindow::abortCopy() {
    delete _stepTimer;
    _stepTimer = nullptr;
    QProcess* proc = copyProcess;
    if (!proc)
        return;
    copyProcess = nullptr;
    // Its end must not start the next file.
    proc->disconnect(this);
    if (proc->state() != QProcess::NotRunning) {
        if (platform == qm::Platform::Windows) {
            // A console tool does not take the close message that terminate() sends there.
            proc->kill();
        } else {
            // rsync ends on SIGTERM and removes its temporary file itself.
            proc->terminate();
            if (!proc->waitForFinished(5000))
                proc->kill();
        }
        proc->waitForFinished(5000);
        for (const QString& partial : qm::copy::partialFilesAfterAbort(copyTarget, platform))
            if (isFile(partial))
                QFile::remove(partial);
    }
    delete proc;
}
