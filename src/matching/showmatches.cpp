#include "window/windowInit.h"

#include "window/ui_mainwindow.h"

#include <QItemSelectionModel>
#include <QTableWidget>

namespace {

// Adds a row to the selection. QTableView::selectRow would toggle it in multi-selection mode and
// move the current row.
void selectRow(QTableWidget* table, int row) {
    if (row < 0 || row >= table->rowCount())
        return;
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

void Mywindow::showmatches(const QString& theOne, bool doubleclick) {
    if (otherlist.isEmpty())
        return;
    const bool source = theOne == QLatin1String("Source");
    QTableWidget* clicked = source ? ui->tableWidget : ui->tableWidget_2;
    QTableWidget* other = source ? ui->tableWidget_2 : ui->tableWidget;
    // Is -1 when the table has no current cell; the upper bound is the list's size because the row
    // indexes that list below.
    const int row = clicked->currentRow();
    if (row < 0 || row >= (source ? todolist.size() : otherlist.size()))
        return;

    // Cleared first because selectRow only adds: rows from an earlier call would otherwise stay
    // selected.
    for (QTableWidget* table : {clicked, other}) {
        table->clearSelection();
        table->setSelectionMode(QAbstractItemView::MultiSelection);
    }
    selectRow(clicked, row);
    for (const MatchPair& pair : qAsConst(matchlist))
        if (pair[source ? 0 : 1] == row)
            selectRow(other, pair[source ? 1 : 0]);

    if (!doubleclick)
        return;
    const QString text = source ? todolist.at(row).error
                                : QStringLiteral("Clip info for: ") + otherlist.at(row).fn +
                                      QStringLiteral("\nTC: not found\n");
    warnuser(text, QStringLiteral("Clip info for: "));
}
