#include "import/pathrules.h"
#include "import/summary.h"
#include "window/windowInit.h"

#include <QDir>

void Mywindow::pick_csv(const QString& _fn) {
    QString fn = _fn;
    if (fn.isEmpty()) {
        fn = dialogs().openFileName(this, QStringLiteral("Pick Database:"), prefs.lastcsvloc(),
                                    QStringLiteral("Avid Summary (*.txt)"));
        if (fn.isEmpty())
            return;
    }
    prefs.setText("lastcsvloc", qm::path::folder(fn));
    prefs.setText("jobtype", QStringLiteral("In - Out"));
    tempcliplist.clear();

    QString error;
    const std::optional<QStringList> names = qm::readSummaryFile(fn, &error);
    if (!names) {
        warnuser(QStringLiteral("Could not read %1 as a summary: %2.")
                     .arg(QDir::toNativeSeparators(fn), error));
        return;
    }
    todolist.reserve(todolist.size() + names->size());
    for (const QString& name : *names) {
        tempcliplist.append(name);
        todolist.append(CsvInfo(name));
    }
    displayClips();
}
