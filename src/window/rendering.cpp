/*
 * Takes a copy from the user's choices to its end report, and checks finished copies afterwards. A
 * copy passes through three background stages: checkTask looks for problems and clashes, setUpTask
 * builds the items and makes the folders, and copyJob does the copying. The end of each stage
 * starts the next, so a stop or failure in one ends the chain there. The settings are handed along
 * by value, and a window that is closing gets its close() repeated at the end of the stage that
 * was running. Verifying a folder runs as a task of its own and can lead back into the same chain
 * to mend changed files.
 */
#include "common/trace.h"
#include "copy/copyjob.h"
#include "copy/resumejournal.h"
#include "core/job/copysetup.h"
#include "core/job/outputchecks.h"
#include "core/job/reports.h"
#include "core/tasks/copyprep.h"
#include "core/tasks/verifytask.h"
#include "window/jobpanel.h"
#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>

void Mywindow::renderclips() {
    // A second job would copy the same files into the same folder at the same time.
    if (copyRunning()) {
        warnuser(QStringLiteral("A copy is running. Wait until it is done."));
        return;
    }
    if (model.matchlist().isEmpty()) {
        warnuser(QStringLiteral("Nothing to do yet."));
        return;
    }
    // Missing or ambiguous clips do not forbid a copy; the user may go on with what was matched.
    if (!model.allFoundOnce() && !askuser(QStringLiteral("Not all database clips are found,\nor "
                                                         "there are errors.\nDo you want to "
                                                         "continue?")))
        return;
    const QString outFolder = dialogs().existingDirectory(
        this, QStringLiteral("Select an Output folder."), prefs.lastoutputloc());
    if (outFolder.isEmpty())
        return;
    prefs.setText("lastoutputloc", outFolder);

    qm::CopySettings settings;
    settings.outputFolder = outFolder;
    settings.verified = prefs.verifiedCopy();
    settings.retainSubfolders = prefs.retainSub();
    settings.inputFolder = prefs.lastinputotherloc();
    // Has to come before the resume question: adding a folder turns the verified engine on, and
    // that question is asked only for the verified engine.
    if (!chooseMoreOutputFolders(settings))
        return;
    // No starts afresh: the journal of the stopped pull goes.
    for (const QString& folder : QStringList{outFolder} + settings.moreOutputFolders)
        if (settings.verified && qm::resumableFiles(folder)) {
            settings.resume = askuser(QStringLiteral("Resume the stopped pull into %1?")
                                          .arg(QDir::toNativeSeparators(folder)));
            // One question covers the whole job: the first folder with resumable files is named,
            // and the answer holds for the other folders too.
            break;
        }
    copyWith(settings);
}

// Shows the chosen folders in a list dialog again and again until the user picks Copy, adding one
// folder a round. False means that the user cancelled or declined to copy to folders on the same
// drive, and the caller must then drop the copy. The settings may have been changed by that time.
bool Mywindow::chooseMoreOutputFolders(qm::CopySettings& settings) {
    const QString add = QStringLiteral("Add another output folder\u2026");
    for (;;) {
        // Built anew each round, with the first output folder in front: one folder plus two added
        // ones makes three, and the add choice is offered only while that count is below the
        // maximum.
        const QStringList folders = QStringList{settings.outputFolder} + settings.moreOutputFolders;
        QString label = QStringLiteral("Copy the media to:");
        for (const QString& folder : folders)
            label += QStringLiteral("\n    ") + QDir::toNativeSeparators(folder);
        if (folders.size() > 1 && !settings.verified)
            label += QStringLiteral("\n\nSeveral output folders: the verified engine copies "
                                    "into each of them.");
        QStringList choices{QStringLiteral("Copy")};
        if (folders.size() < qm::maxOutputFolders)
            choices << add;
        const int chosen = dialogs().chooseItem(this, QStringLiteral("Copy"), label, choices, 0);
        if (chosen < 0)
            return false;
        // Copy is at position 0 in the choices, so a greater position can only be the add entry.
        if (chosen == 0)
            break;
        // A cancelled picker gives an empty path, which adds nothing, and the list is shown again.
        const QString more = dialogs().existingDirectory(
            this, QStringLiteral("Select another output folder."), folders.last());
        // The same folder twice would be one copy that looks like two.
        if (!more.isEmpty() && !folders.contains(QDir::cleanPath(more)) && !folders.contains(more))
            settings.moreOutputFolders << more;
    }
    // With a single folder the user's own choice of engine stands.
    if (settings.moreOutputFolders.isEmpty())
        return true;
    settings.verified = true;
    const QList<QStringList> shared =
        qm::sameDriveFolders(QStringList{settings.outputFolder} + settings.moreOutputFolders);
    return shared.isEmpty() ||
           askuser(qm::sameDriveText(shared) + QStringLiteral("\n\nCopy into them anyway?"));
}

// Copies the changed files of a checked folder again from their sources. It goes straight to
// copyWith, so none of the questions of renderclips about folders or resuming are asked.
void Mywindow::mendCopies(const QString& folder, const QStringList& changed) {
    if (copyRunning()) {
        warnuser(QStringLiteral("A copy is running. Wait until it is done."));
        return;
    }
    qm::CopySettings settings;
    settings.outputFolder = folder;
    // Only the verified engine knows the records, and replaces a file only against them.
    settings.verified = true;
    settings.inputFolder = prefs.lastinputotherloc();
    // Limits the job to these targets. A non-empty list also makes copyWith report the case where
    // no item of the job matches them.
    settings.onlyTargets = changed;
    // A damaged copy may keep the size and time that a stopped pull's journal records for it.
    settings.resume = false;
    copyWith(settings);
}

namespace {

const QString stoppedBeforeTheFirstFile =
    QStringLiteral("The copy was stopped before its first file. Nothing was copied.");

} // namespace

// First stage of a copy: starts the check and returns at once; the rest happens in the end
// callback. The settings are captured by value there, because the caller's object is gone by then.
void Mywindow::copyWith(const qm::CopySettings& settings) {
    // The model as it is now: its lists are shared with the copy until either changes.
    auto* task = new qm::CopyCheckTask(model, settings, {prefs.lastinputotherloc()}, this);
    // Each step is shown as it begins, then its progress with the ticker.
    connect(task, &qm::Task::progressed, this, [this] { showPreparing(); });
    // The progress texts write over the status line, so the old text is kept and put back before a
    // result is shown.
    const QString before = ui->info->text();
    checkTask.start(
        task, 250, [this] { showPreparing(); },
        [this, settings, before](const qm::CopyCheckTask& task) {
            info(before);
            showCopyRunning();
            // The close was put off while the task ran. It is repeated before the outcome is
            // looked at, so no message box appears and no next stage starts.
            if (closing) {
                close();
                return;
            }
            // The order matters: a failed or cancelled check may have an incomplete item count and
            // problem list, so those are read only after both outcomes are ruled out.
            if (task.outcome() == qm::Task::Outcome::Failed) {
                warnuser(task.error());
            } else if (task.outcome() == qm::Task::Outcome::Cancelled) {
                warnuser(task.step() == qm::CopyCheckTask::Step::Comparing
                             ? QStringLiteral("The comparison was stopped. Nothing was copied.")
                             : stoppedBeforeTheFirstFile);
            } else if (!settings.onlyTargets.isEmpty() && task.itemCount() == 0) {
                warnuser(QStringLiteral(
                    "None of the changed files is a copy of a clip in this job, so there is no "
                    "source to mend them from.\nRead their clip list and search their media, then "
                    "verify the folder again."));
            } else if (!task.problems().isEmpty()) {
                warnuser(qm::outputProblemsText(task.problems()));
            } else {
                // Clashes are no failure here; startCopy lets the user decide about them.
                startCopy(settings, task.clashes());
            }
        });
    // Comes after the start, so that the stop action reflects the task now under way.
    showCopyRunning();
}

// Serves the tickers of both stages before the copy, and the check's progress signal as well. The
// set-up has a single text; the check has one for each step. With neither task there, the status
// line is left alone.
void Mywindow::showPreparing() {
    if (setUpTask) {
        info(QStringLiteral("Preparing the copy: making its folders"));
        return;
    }
    if (!checkTask)
        return;
    const int files = checkTask->itemCount();
    switch (checkTask->step()) {
    case qm::CopyCheckTask::Step::Items:
        info(QStringLiteral("Preparing the copy: listing the files"));
        break;
    case qm::CopyCheckTask::Step::OutputFolder:
        info(QStringLiteral("Preparing the copy: checking the output folder for %1 file(s)")
                 .arg(files));
        break;
    case qm::CopyCheckTask::Step::Clashes:
        info(QStringLiteral("Preparing the copy: looking for different files of the same name "
                            "among %1 file(s)")
                 .arg(files));
        break;
    case qm::CopyCheckTask::Step::Comparing:
        // Shifting by 20 bits divides by 1048576 and drops the rest: 5767168 bytes show as 5, and
        // anything below 1048576 as 0.
        info(QStringLiteral("Comparing files of the same name: %1 of %2 MB")
                 .arg(checkTask->bytesDone() >> 20)
                 .arg(checkTask->bytesTotal() >> 20));
        break;
    }
}

// Second stage: settles the clashes with the user, then has the items built and the folders made.
// The settings are a copy of its own, so the clashes can be added without touching the caller's.
void Mywindow::startCopy(qm::CopySettings settings, const QList<qm::Clash>& clashes) {
    if (!clashes.isEmpty()) {
        QString text = QStringLiteral("Different files would be copied to the same place:\n");
        for (const qm::Clash& clash : clashes) {
            text += QLatin1Char('\n') + QDir::toNativeSeparators(clash.target);
            for (const QString& source : clash.sources)
                text += QStringLiteral("\n    from ") + QDir::toNativeSeparators(source);
        }
        text += QStringLiteral("\n\nCopy the other files and leave these out?\n"
                               "(No copies nothing.)");
        if (!askuser(text))
            return;
        // Set only after a Yes, so the set-up task learns which targets the user agreed to leave
        // out.
        settings.clashes = clashes;
    }
    // The items are built again from the model as it is now, as the job's own: the folders it
    // needs are made with them, off this thread.
    const QString before = ui->info->text();
    // The end callback takes the task as non-const, since launchCopy moves the items and options
    // out of its result. A finished task without a result means that the output folder could not
    // be made.
    setUpTask.start(
        new qm::CopySetUpTask(model, settings, this), 250, [this] { showPreparing(); },
        [this, before](qm::CopySetUpTask& task) {
            info(before);
            showCopyRunning();
            if (closing) {
                close();
                return;
            }
            if (task.outcome() == qm::Task::Outcome::Failed)
                warnuser(task.error());
            else if (task.outcome() == qm::Task::Outcome::Cancelled)
                warnuser(stoppedBeforeTheFirstFile);
            else if (!task.result())
                warnuser(QStringLiteral("Creating output folder failed!"));
            else
                launchCopy(*task.result(), task.targetsThere());
        });
    showCopyRunning();
}

// Last stage: turns the set-up into a running job. The items and options are moved out of the
// setup, so the caller must not use them afterwards.
void Mywindow::launchCopy(qm::CopySetup& setup, QVector<qm::CopyOutcome::Kind> targetsThere) {
    // Must run before the items are moved into the job below. Only refusals for a clash are traced
    // here.
    for (int k = 0; k < setup.items.size(); ++k)
        if (setup.items.refusal(k) == qm::clashRefusal())
            qm::trace(QStringLiteral("Left out, a different file would take its place: %1")
                          .arg(QDir::toNativeSeparators(setup.items.source(k))));
    auto* job = new qm::CopyJob(std::move(setup.items), std::move(setup.options), this);
    // The clocks and the targets found at the start are set before the job runs, and the panel
    // reads the same clocks for its expected end.
    job->wallClock = wallClock;
    job->timeOfDay = timeOfDay;
    job->setFoundAtStart(std::move(targetsThere));
    connect(job, &qm::CopyJob::toolFinished, this,
            [](int exitCode, QProcess::ExitStatus exitStatus) {
                qm::trace(QString::number(exitCode) + QStringLiteral(" exitCode"));
                qm::trace(QString::number(int(exitStatus)) + QStringLiteral(" exitStatus"));
                qm::trace(QStringLiteral("done"));
            });
    connect(job, &qm::CopyJob::removedUnfinished, this, [](const QString& path) {
        qm::trace(QStringLiteral("Removed an unfinished copy of an earlier run: %1")
                      .arg(QDir::toNativeSeparators(path)));
    });
    connect(job, &qm::CopyJob::warning, this, [](const QString& message) { qm::trace(message); });
    // The panel must follow the job before it starts, and listeners of copyStarting also get it
    // unstarted.
    jobPanel()->follow(job);
    Q_EMIT copyStarting(job);
    // The status line is renewed each second; the panel has its own faster timer.
    copyJob.start(
        job, 1000, [this] { giveFeedBack(); },
        [this](const qm::CopyJob& ended) { jobFinished(&ended); });
    showCopyRunning();
}

// Asks whichever stage is there to stop, so one action serves the whole chain. The end callbacks
// then do the reporting.
void Mywindow::stopCopy() {
    if (checkTask)
        checkTask->cancel();
    if (setUpTask)
        setUpTask->cancel();
    if (copyJob)
        copyJob->stop();
}

void Mywindow::showCopyRunning() {
    ui->stop_copy->setEnabled(copyRunning());
}

void Mywindow::giveFeedBack() {
    if (copyJob)
        info(copyJob->feedbackLine());
}

// The end of a job, normal or not: the timer goes, the matcher rebuilds the lists, and the user
// learns what could not be copied.
void Mywindow::jobFinished(const qm::CopyJob* job) {
    showCopyRunning();
    // The close that stopped the job was put off until now.
    if (closing) {
        close();
        return;
    }
    // Writes its own match line to the status, so it has to run before the copy's status line or
    // it would replace that.
    findmatches();

    const qm::CopySummary summary = qm::summarizeCopy(*job);
    info(qm::copyStatusLine(summary));
    showReport(qm::copyEndReport(summary));
}

void Mywindow::verifiedCopy() {
    // Written only now that the user has chosen.
    prefs.setFlag("verifiedCopy", !prefs.verifiedCopy());
    // Takes the mark from the stored setting, so the menu shows what the next copy will use.
    ui->actionVerified_copy->setChecked(prefs.verifiedCopy());
}

void Mywindow::frameHandles() {
    const std::optional<int> frames = dialogs().number(
        this, QStringLiteral("Frame handles"),
        QStringLiteral("Frames copied before and after the frames that an event uses\n"
                       "of a frame sequence matched by reel and timecode:"),
        int(prefs.handles()), 0, 216000);
    // An unchanged number is treated like a cancel, which spares a needless rematch.
    if (!frames || *frames == prefs.handles())
        return;
    // Written only now that the user has chosen.
    prefs.setNumber("handles", *frames);
    // Hands the new handles to the model and matches again, so the lists follow the setting at
    // once.
    findmatches();
}

// Checks a copied folder in the background. A second check is refused while one runs, since there
// is only one verifyTask.
void Mywindow::verify_folder() {
    if (verifyTask) {
        warnuser(QStringLiteral(
            "A check is running. Wait until it is done, or press Escape to stop it."));
        return;
    }
    const QString folder = dialogs().existingDirectory(
        this, QStringLiteral("Select a copied folder to verify."), prefs.lastoutputloc());
    if (folder.isEmpty())
        return;
    const QString before = ui->info->text();
    verifyTask.start(
        new qm::VerifyTask(folder, this), 250,
        [this] {
            // Empty while no file is being read; the status line then keeps its last text.
            const QString file = verifyTask->currentFile();
            if (!file.isEmpty())
                info(QStringLiteral("Verifying: %1 (%2 of %3 MB)")
                         .arg(file)
                         .arg(verifyTask->bytesDone() >> 20)
                         .arg(verifyTask->bytesTotal() >> 20));
        },
        [this, folder, before](const qm::VerifyTask& task) {
            info(before);
            // True comes from closing the report by its action, and then the changed files are
            // copied again. A closing window shows no report and mends nothing.
            if (!closing && showReport(qm::verifyEndReport(folder, task.result())))
                mendCopies(folder, task.result().changed);
        });
}
