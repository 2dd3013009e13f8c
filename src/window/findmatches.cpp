#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QTableWidget>

void Mywindow::findmatches() {
    model.setHandles(prefs.handles());
    // With no entry nothing is matched, but the Media Files table still shows the records.
    if (!model.findmatches(prefs.allow_multiple_targets())) {
        displayOther();
        return;
    }
    info(model.matchStatusLine());
    displayClips();
    displayOther();
}

void Mywindow::remove_selected() {
    if (refusedDuringScan())
        return;
    QList<int> rows;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedIndexes())
        rows << index.row();
    model.removeEntries(rows);
    findmatches();
}

void Mywindow::clear_media() {
    if (refusedDuringScan())
        return;
    model.clearMedia();
    findmatches();
}
