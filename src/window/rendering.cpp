#include "common/trace.h"
#include "copy/copyjob.h"
#include "core/job/copysetup.h"
#include "core/job/reports.h"
#include "core/tasks/verifytask.h"
#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QAction>
#include <QLabel>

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
    std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    if (!setup) {
        warnuser(QStringLiteral("Creating output folder failed!"));
        return;
    }
    auto* job = new qm::CopyJob(std::move(setup->items), std::move(setup->options), this);
    job->wallClock = wallClock;
    job->timeOfDay = timeOfDay;
    connect(job, &qm::CopyJob::toolFinished, this,
            [](int exitCode, QProcess::ExitStatus exitStatus) {
                qm::trace(QString::number(exitCode) + QStringLiteral(" exitCode"));
                qm::trace(QString::number(int(exitStatus)) + QStringLiteral(" exitStatus"));
                qm::trace(QStringLiteral("done"));
            });
    copyJob.start(
        job, 1000, [this] { giveFeedBack(); },
        [this](const qm::CopyJob& ended) { jobFinished(&ended); });
}

void Mywindow::giveFeedBack() {
    if (copyJob)
        info(copyJob->feedbackLine());
}

// The end of a job, normal or not: the timer goes, the matcher rebuilds the lists, and the user
// learns what could not be copied.
void Mywindow::jobFinished(const qm::CopyJob* job) {
    if (closing)
        return;
    findmatches();

    const qm::CopyReport report = qm::copyReportText(qm::summarizeCopy(*job));
    info(report.status);
    warnuser(report.box);
}

void Mywindow::verifiedCopy() {
    // Written only now that the user has chosen.
    prefs.setFlag("verifiedCopy", !prefs.verifiedCopy());
    ui->actionVerified_copy->setChecked(prefs.verifiedCopy());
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
            if (!closing)
                warnuser(qm::verifyReportText(folder, task.result()),
                         QStringLiteral("Verify a copied folder"));
        });
}
