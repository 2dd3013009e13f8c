#include "window/windowInit.h"

#include "core/job/reports.h"
#include "window/ui_mainwindow.h"

#include <QDir>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <algorithm>

namespace {

// Selects the rows in one step: row by row, twenty thousand matches took a minute.
void selectRows(QTableWidget* table, QVector<int> rows) {
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    QAbstractItemModel* model = table->model();
    for (int k = 0; k < rows.size();) {
        const int first = rows.at(k);
        int last = first;
        while (++k < rows.size() && rows.at(k) <= last + 1)
            last = std::max(last, rows.at(k));
        if (first < 0 || last >= table->rowCount())
            continue;
        selection.append(QItemSelectionRange(
            model->index(first, 0), model->index(last, std::max(0, table->columnCount() - 1))));
    }
    // Adding to the selection: QTableView::selectRow would toggle in multi-selection mode and
    // move the current row. The ranges span every column, so they are whole rows already;
    // the Rows flag would merge them one by one, in time that grows with their square.
    table->selectionModel()->select(selection, QItemSelectionModel::Select);
}

} // namespace

void Mywindow::showmatches(const QString& theOne, bool doubleclick) {
    const QList<CsvInfo>& todolist = model.todolist();
    const QList<ClipInfo>& otherlist = model.otherlist();
    if (otherlist.isEmpty())
        return;
    const bool source = theOne == QLatin1String("Source");
    QTableWidget* clicked = source ? ui->tableWidget : ui->tableWidget_2;
    QTableWidget* other = source ? ui->tableWidget_2 : ui->tableWidget;
    const int row = clicked->currentRow();
    if (row < 0 || row >= (source ? todolist.size() : otherlist.size()))
        return;

    for (QTableWidget* table : {clicked, other}) {
        table->clearSelection();
        table->setSelectionMode(QAbstractItemView::MultiSelection);
    }
    selectRows(clicked, {row});
    selectRows(other, source ? model.mediaPairedWith(row) : model.entriesPairedWith(row));

    if (!doubleclick)
        return;
    QString text;
    if (source) {
        text = todolist.at(row).error();
        if (const QString details = listedDetails(todolist.at(row)); !details.isEmpty())
            text += (text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + details;
        // Which files they are, so that the right one can be kept.
        const QVector<int> matched = model.mediaPairedWith(row);
        if (matched.size() > 1) {
            text += (text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"));
            for (int j : matched)
                text += QDir::toNativeSeparators(otherlist.at(j).fullpath) +
                        QStringLiteral("  (%1)\n").arg(qm::sizeText(otherlist.at(j).bytes));
        }
    } else {
        const ClipInfo& clip = otherlist.at(row);
        const QString start = startText(clip);
        text = QStringLiteral("Clip info for: ") + clip.fn + QStringLiteral("\nTC: ") +
               (start.isEmpty() ? QStringLiteral("not found") : start) + QLatin1Char('\n');
        if (const QString duration = durationText(clip); !duration.isEmpty())
            text += QStringLiteral("Duration: %1 (%2 frames)\n").arg(duration).arg(clip.frames);
        // Without a timecode the rate and a reel taken from the names add nothing to the name.
        if (clip.start && !clip.rate.isEmpty())
            text += QStringLiteral("Rate: ") + clip.rate + QLatin1Char('\n');
        if (clip.start && !clip.reel.isEmpty())
            text += QStringLiteral("Reel: ") + clip.reel + QLatin1Char('\n');
        if (clip.members.size() > 1)
            text += QStringLiteral("Files: ") + filesAndSize(clip) + QLatin1Char('\n');
        if (clip.incomplete)
            text += QStringLiteral("Incomplete: ") + clip.incompleteReason + QLatin1Char('\n');
    }
    warnuser(text, QStringLiteral("Clip info for: "));
}
