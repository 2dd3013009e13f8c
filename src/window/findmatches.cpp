#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QTableWidget>

void Mywindow::findmatches() {
    if (!model.findmatches(prefs.allow_multiple_targets()))
        return;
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
    // The matcher refreshes the Media Files table itself, unless there is no entry to match.
    if (model.todolist().isEmpty())
        displayOther();
}
