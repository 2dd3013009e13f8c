/*
 * Finds media for the clip list, from a picked folder or a drop onto the window. Both ways look
 * over the items first: a clip list goes to the list reader, and only the kind Files goes on to a
 * scan. The scan runs as a task with a ticker for the status line, and its end adds the new
 * records to the model and matches again. The request takes names from the model at the start and
 * the records go in at the end, so methods that change the lists ask refusedDuringScan first.
 */
#include "window/windowInit.h"

#include "core/job/reports.h"
#include "core/tasks/scantask.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "window/ui_mainwindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

// True means that the caller must give up; the user has already been told why.
bool Mywindow::refusedDuringScan() {
    if (!scanRunning())
        return false;
    warnuser(
        QStringLiteral("A scan is running. Wait until it is done, or press Escape to stop it."));
    return true;
}

void Mywindow::pick_video() {
    // Pressing the button again stops the scan it started.
    if (scanRunning()) {
        stopScan();
        return;
    }
    const QString dir = dialogs().existingDirectory(
        this, QStringLiteral("Select a folder with clips."), prefs.lastinputotherloc());
    if (dir.isEmpty())
        return;
    prefs.setText("lastinputotherloc", dir);
    const QStringList items{dir};
    const ScanResult found = qm::prescanItems(items, qm::scanExtensions());
    if (found.kind == ScanResult::ClipListHandled)
        pick_csv(found.clipListPath);
    if (found.kind != ScanResult::Files)
        return;
    startScan(items, true, dir, false);
}

void Mywindow::pick_video(const QStringList& retlist, const QString& myDir) {
    if (refusedDuringScan())
        return;
    // The paths are scanned without a walk, but otherwise by the rules of a drop.
    startScan(retlist, false, myDir, true);
}

void Mywindow::startScan(const QStringList& items, bool walk, const QString& myDir, bool fromDrop) {
    qm::ScanTask::Request request;
    request.items = items;
    request.walk = walk;
    request.names = model.tempcliplist();
    if (model.hasEventEntries())
        request.listedNames = qm::ListedNames::Any;
    // A drop always includes subfolders, whatever the check box says.
    request.sourceSub = fromDrop || prefs.sourceSubOther();
    request.extlist = qm::scanExtensions();
    request.loadedNames = model.loadedFileNames();
    request.stopAtFailure = fromDrop;
    // Kept because the ticker writes over the status line; scanFinished puts it back.
    statusBeforeScan = ui->info->text();
    scanTask.start(
        new qm::ScanTask(request, this), 250,
        [this] {
            const QLocale numbers(QLocale::English, QLocale::UnitedStates);
            // A total above zero means that timecodes are being read, so that count takes the
            // place of the folders and files.
            if (const int total = scanTask->metadataTotal(); total > 0) {
                info(QStringLiteral("Reading timecode: %1 of %2")
                         .arg(numbers.toString(scanTask->metadataRead()), numbers.toString(total)));
                return;
            }
            info(QStringLiteral("Scanning: %1 folders, %2 files")
                     .arg(numbers.toString(scanTask->foldersSeen()),
                          numbers.toString(scanTask->filesSeen())));
        },
        [this, myDir, fromDrop](qm::ScanTask& task) { scanFinished(task, myDir, fromDrop); });
}

// Only asks the task to stop; scanFinished then sees the cancelled result and adds nothing.
void Mywindow::stopScan() {
    if (scanTask)
        scanTask->cancel();
}

void Mywindow::scanFinished(const qm::ScanTask& task, const QString& myDir, bool fromDrop) {
    // Comes first, so that the message of a stopped scan or the match line from findmatches can
    // replace it.
    info(statusBeforeScan);
    const qm::ScanTask::Result& result = task.result();
    if (result.cancelled) {
        if (!closing)
            info(QStringLiteral("Scan stopped; nothing was added."));
        return;
    }
    if (!result.error.isEmpty()) {
        warnuser(QStringLiteral("Could not scan: %1").arg(result.error));
        return;
    }
    // A drop that collected nothing has no further effect.
    if (fromDrop && result.paths.isEmpty() && result.clips == 0)
        return;

    // For the button this repeats the folder stored before the scan; a drop's folder is stored
    // only here, once the scan has collected something.
    prefs.setText("lastinputotherloc", myDir);
    const qm::NewRecords& records = result.records;
    model.addMedia(records.added);
    // After a drop, a file that cannot be read ends the work there without a message; after the
    // button it is skipped and named in a box.
    if (!records.stopped) {
        if (!records.doubles.isEmpty())
            showReport(qm::listReport(QStringLiteral("Warning"),
                                      QStringLiteral("These files were already found:\n(Thus "
                                                     "skipped.)"),
                                      records.doubles));
        if (!records.unreadable.isEmpty()) {
            QStringList shown;
            for (const QString& path : qAsConst(records.unreadable))
                shown << QDir::toNativeSeparators(path);
            showReport(qm::listReport(
                QStringLiteral("Warning"),
                QStringLiteral("These files could not be read:\n(Thus skipped.)"), shown));
        }
    }
    findmatches();
}

void Mywindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Mywindow::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop is accepted before this check, so a refused one has the message as its only effect.
    if (refusedDuringScan())
        return;
    QStringList items;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        items << url.toLocalFile(); // empty for a URL that is not a local file
    const ScanResult found = qm::prescanItems(items, qm::scanExtensions());
    if (found.kind == ScanResult::ClipListHandled)
        pick_csv(found.clipListPath);
    if (found.kind != ScanResult::Files)
        return;
    // The folder that the prescan worked out is not what gets scanned; it only becomes the
    // remembered input folder.
    startScan(items, true, found.referenceFolder, true);
}
