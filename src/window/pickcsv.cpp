#include "common/pathrules.h"
#include "import/summary.h"
#include "window/windowInit.h"

#include <QDir>

void Mywindow::pick_csv(const QString& _fn) {
    if (refusedDuringScan())
        return;
    QString fn = _fn;
    if (fn.isEmpty()) {
        fn = dialogs().openFileName(this, QStringLiteral("Pick Database:"), prefs.lastcsvloc(),
                                    QStringLiteral("Avid Summary (*.txt)"));
        if (fn.isEmpty())
            return;
    }
    prefs.setText("lastcsvloc", qm::path::folder(fn));
    prefs.setText("jobtype", QStringLiteral("In - Out"));
    model.beginList();

    QString error;
    const std::optional<QStringList> names = qm::readSummaryFile(fn, &error);
    if (!names) {
        warnuser(QStringLiteral("Could not read %1 as a summary: %2.")
                     .arg(QDir::toNativeSeparators(fn), error));
        return;
    }
    model.appendNames(*names);
    displayClips();
}
