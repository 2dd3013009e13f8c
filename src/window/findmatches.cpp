#include "window/jobpanel.h"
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

void Mywindow::newJob() {
    if (refusedDuringScan())
        return;
    if (copyRunning()) {
        warnuser(QStringLiteral("A copy is running. Wait until it is done."));
        return;
    }
    // The lists are the job's results until a copy or the missing list is saved from them;
    // whether one was is not known here, so any list counts.
    if ((!model.todolist().isEmpty() || !model.otherlist().isEmpty()) &&
        !askuser(QStringLiteral("Clear the lists and start a new job?")))
        return;
    model.clear();
    jobPanel()->clear();
    for (QTableWidget* table : {ui->tableWidget, ui->tableWidget_2, ui->tableWidget_3})
        table->setRowCount(0);
    info(QStringLiteral("Info:"));
}

void Mywindow::selectAllRows() {
    (lastTable ? lastTable : ui->tableWidget)->selectAll();
}
