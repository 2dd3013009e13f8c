#include "matching/matcher.h"
#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QTableWidget>
#include <set>

void Mywindow::findmatches() {
    totalSizeToCopy.reset();
    matchlist.clear();
    // The total and the pairs are already cleared here, so nothing of an earlier run survives.
    if (todolist.isEmpty())
        return;

    QStringList names;
    names.reserve(todolist.size());
    for (const CsvInfo& entry : qAsConst(todolist))
        names.append(entry.basename);
    QStringList stems;
    stems.reserve(otherlist.size());
    for (const ClipInfo& clip : qAsConst(otherlist))
        stems.append(clip.basename);
    const QVector<QVector<int>> found = qm::findOccurrences(names, stems);

    // Database order, then media order: the pairs, the last match as source and the sum all
    // come out as the plain double loop gives them.
    for (int i = 0; i < todolist.size(); ++i) {
        CsvInfo& entry = todolist[i];
        entry.error = QStringLiteral("not found");
        entry.matchlist.clear();
        entry.sourcepath.clear();
        for (int j : found.at(i)) {
            entry.error = QStringLiteral("Found on Clipname");
            entry.sourcepath = otherlist.at(j).fullpath;
            entry.matchlist.append(j);
            matchlist.append({i, j});
            totalSizeToCopy.add(otherlist.at(j).fileSize);
        }
    }
    // Only the entry's message changes; its pairs, source and share of the total stay.
    if (!prefs.allow_multiple_targets())
        for (CsvInfo& entry : todolist)
            if (entry.matchlist.size() > 1)
                entry.error = QStringLiteral("Matches %1 items!\n").arg(entry.matchlist.size());

    info(QStringLiteral("Amount to copy: %1 GB, %2 file(s) are missing.")
             .arg(totalSizeToCopy.text())
             .arg(todolist.size() - otherlist.size()));
    displayClips();
    displayOther();
}

void Mywindow::remove_selected() {
    // Several selected cells of a row count once, and rows are removed from the highest down, so
    // the remaining indexes stay valid.
    std::set<int, std::greater<int>> rows;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    for (int row : rows)
        if (row >= 0 && row < todolist.size())
            todolist.removeAt(row);
    findmatches();
}

void Mywindow::clear_media() {
    otherlist.clear();
    matchlist.clear();
    findmatches();
    displayOther();
}
