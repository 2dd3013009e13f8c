#include "window/windowInit.h"

#include "import/clipinfo.h"
#include "import/mediascan.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// A scan holds the window until it ends; the wait cursor shows that it works meanwhile. It is
// gone again before any box is shown.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString listed(const QString& head, const QStringList& names) {
    QString text = head;
    for (const QString& name : names)
        text += QLatin1Char('\n') + name;
    return text;
}

// Steps shared by the folder button and a drop once the paths are known. After a drop, a file
// that cannot be read ends the work there without a message; after the button it is skipped
// and named in a box.
void addMedia(Mywindow& w, const QStringList& paths, const QString& myDir, bool fromDrop) {
    w.prefs.setText("lastinputotherloc", myDir);
    qm::NewRecords records;
    {
        WaitCursor wait;
        records = qm::buildRecords(paths, w.otherlist, fromDrop);
    }
    w.otherlist += records.added;
    if (!records.stopped) {
        if (!records.doubles.isEmpty())
            w.warnuser(listed(QStringLiteral("These files were already found:\n(Thus skipped.)"),
                              records.doubles),
                       QStringLiteral("Warning"));
        if (!records.unreadable.isEmpty()) {
            QStringList shown;
            for (const QString& path : qAsConst(records.unreadable))
                shown << QDir::toNativeSeparators(path);
            w.warnuser(
                listed(QStringLiteral("These files could not be read:\n(Thus skipped.)"), shown),
                QStringLiteral("Warning"));
        }
    }
    w.displayOther();
    w.findmatches();
}

} // namespace

ScanResult Mywindow::getfiles(const QStringList& namelist, bool sourceSub,
                              const QStringList& extlist) {
    ScanResult result;
    {
        WaitCursor wait;
        result = qm::scanItems(namelist, tempcliplist, sourceSub, extlist);
    }
    if (result.kind == ScanResult::SummaryHandled)
        pick_csv(result.summaryPath);
    return result;
}

void Mywindow::pick_video() {
    const QString dir = dialogs().existingDirectory(
        this, QStringLiteral("Select a folder with clips."), prefs.lastinputotherloc());
    if (dir.isEmpty())
        return;
    prefs.setText("lastinputotherloc", dir);
    const ScanResult result = getfiles({dir}, prefs.sourceSubOther(), qm::mediaExtensions());
    if (result.kind != ScanResult::Files)
        return;
    addMedia(*this, result.paths, dir, false);
}

void Mywindow::pick_video(const QStringList& retlist, const QString& myDir) {
    addMedia(*this, retlist, myDir, true);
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
    QStringList items;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        items << url.toLocalFile(); // empty for a URL that is not a local file
    const ScanResult result = getfiles(items, true, qm::mediaExtensions());
    if (result.kind == ScanResult::Files && !result.paths.isEmpty())
        pick_video(result.paths, result.referenceFolder);
}
