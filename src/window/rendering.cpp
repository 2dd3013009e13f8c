#include "common/trace.h"
#include "copy/copyjob.h"
#include "copy/resumejournal.h"
#include "core/job/copysetup.h"
#include "core/job/outputchecks.h"
#include "core/job/reports.h"
#include "core/tasks/clashtask.h"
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
    if (!chooseMoreOutputFolders(settings))
        return;
    // No starts afresh: the journal of the stopped pull goes.
    for (const QString& folder : QStringList{outFolder} + settings.moreOutputFolders)
        if (settings.verified && qm::resumableFiles(folder)) {
            settings.resume = askuser(QStringLiteral("Resume the stopped pull into %1?")
                                          .arg(QDir::toNativeSeparators(folder)));
            break;
        }
    copyWith(settings);
}

bool Mywindow::chooseMoreOutputFolders(qm::CopySettings& settings) {
    const QString add = QStringLiteral("Add another output folder\u2026");
    for (;;) {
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
        if (chosen == 0)
            break;
        const QString more = dialogs().existingDirectory(
            this, QStringLiteral("Select another output folder."), folders.last());
        // The same folder twice would be one copy that looks like two.
        if (!more.isEmpty() && !folders.contains(QDir::cleanPath(more)) && !folders.contains(more))
            settings.moreOutputFolders << more;
    }
    if (settings.moreOutputFolders.isEmpty())
        return true;
    settings.verified = true;
    const QList<QStringList> shared =
        qm::sameDriveFolders(QStringList{settings.outputFolder} + settings.moreOutputFolders);
    return shared.isEmpty() ||
           askuser(qm::sameDriveText(shared) + QStringLiteral("\n\nCopy into them anyway?"));
}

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
    settings.onlyTargets = changed;
    // A damaged copy may keep the size and time that a stopped pull's journal records for it.
    settings.resume = false;
    if (qm::settingsItems(model, settings).isEmpty()) {
        warnuser(QStringLiteral("None of the changed files is a copy of a clip in this job, so "
                                "there is no source to mend them from.\nRead their clip list and "
                                "search their media, then verify the folder again."));
        return;
    }
    copyWith(settings);
}

void Mywindow::copyWith(const qm::CopySettings& settings) {
    const QString& outFolder = settings.outputFolder;
    // Before anything is made or copied, and before a long comparison: a full drive or a folder
    // that refuses files would fail every file one by one, and an output folder among the media
    // would have the next search find each copy beside its original.
    QList<qm::CopyItem> items = qm::settingsItems(model, settings);
    const QList<qm::OutputProblem> problems =
        qm::checkOutputs(items, QStringList{outFolder} + settings.moreOutputFolders,
                         {prefs.lastinputotherloc()}, settings.platform);
    if (!problems.isEmpty()) {
        warnuser(qm::outputProblemsText(problems));
        return;
    }

    // Neither the order of the files nor a failure may decide which of two different files lands
    // at one target. Sizes tell at once; equal sizes need the bytes read with the verified
    // engine, which is left to a thread.
    qm::ClashCheck bySize;
    bySize.platform = settings.platform;
    const QList<qm::Clash> clashes = qm::findClashes(items, bySize);
    if (!settings.verified || bySize.bytesTotal == 0) {
        startCopy(settings, clashes);
        return;
    }
    const QString before = ui->info->text();
    clashTask.start(
        new qm::ClashTask(std::move(items), true, settings.platform, this), 250,
        [this] {
            info(QStringLiteral("Comparing files of the same name: %1 of %2 MB")
                     .arg(clashTask->bytesDone() >> 20)
                     .arg(clashTask->bytesTotal() >> 20));
        },
        [this, settings, before](const qm::ClashTask& task) {
            info(before);
            if (closing) {
                close();
                return;
            }
            if (task.outcome() != qm::Task::Outcome::Done)
                warnuser(QStringLiteral("The comparison was stopped. Nothing was copied."));
            else
                startCopy(settings, task.result());
            showCopyRunning();
        });
    showCopyRunning();
}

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
        settings.clashes = clashes;
    }
    std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    if (!setup) {
        warnuser(QStringLiteral("Creating output folder failed!"));
        return;
    }
    for (const qm::CopyItem& item : qAsConst(setup->items))
        if (item.refusal == qm::clashRefusal())
            qm::trace(QStringLiteral("Left out, a different file would take its place: %1")
                          .arg(QDir::toNativeSeparators(item.clip.fullpath)));
    auto* job = new qm::CopyJob(std::move(setup->items), std::move(setup->options), this);
    job->wallClock = wallClock;
    job->timeOfDay = timeOfDay;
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
    jobPanel()->follow(job);
    copyJob.start(
        job, 1000, [this] { giveFeedBack(); },
        [this](const qm::CopyJob& ended) { jobFinished(&ended); });
    showCopyRunning();
}

void Mywindow::stopCopy() {
    if (clashTask)
        clashTask->cancel();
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
    findmatches();

    const qm::CopySummary summary = qm::summarizeCopy(*job);
    info(qm::copyStatusLine(summary));
    showReport(qm::copyEndReport(summary));
}

void Mywindow::verifiedCopy() {
    // Written only now that the user has chosen.
    prefs.setFlag("verifiedCopy", !prefs.verifiedCopy());
    ui->actionVerified_copy->setChecked(prefs.verifiedCopy());
}

void Mywindow::frameHandles() {
    const std::optional<int> frames = dialogs().number(
        this, QStringLiteral("Frame handles"),
        QStringLiteral("Frames copied before and after the frames that an event uses\n"
                       "of a frame sequence matched by reel and timecode:"),
        int(prefs.handles()), 0, 216000);
    if (!frames || *frames == prefs.handles())
        return;
    // Written only now that the user has chosen.
    prefs.setNumber("handles", *frames);
    findmatches();
}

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
            const QString file = verifyTask->currentFile();
            if (!file.isEmpty())
                info(QStringLiteral("Verifying: %1 (%2 of %3 MB)")
                         .arg(file)
                         .arg(verifyTask->bytesDone() >> 20)
                         .arg(verifyTask->bytesTotal() >> 20));
        },
        [this, folder, before](const qm::VerifyTask& task) {
            info(before);
            if (!closing && showReport(qm::verifyEndReport(folder, task.result())))
                mendCopies(folder, task.result().changed);
        });
}
