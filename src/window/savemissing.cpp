#include "common/pathrules.h"
#include "common/savefile.h"
#include "window/windowInit.h"

#include <QDir>

void Mywindow::saveMissing() {
    // Built before the dialog: a copy job that ends while the dialog is open reruns the matcher,
    // and the list saved is the one at the click.
    const QByteArray bytes = model.missingListBytes();

    const QString fn =
        dialogs().saveFileName(this, QStringLiteral("Save txt with missing files:"),
                               prefs.lastcsvloc(), QStringLiteral("Missing files (*.txt)"));
    if (fn.isEmpty())
        return;
    prefs.setText("lastcsvloc", qm::path::folder(fn));

    // The file is written whole or not at all, so a failed save never leaves half a list behind;
    // only a file in a folder without write permission is written in place.
    QString reason;
    if (!qm::saveWhole(fn, bytes, true, &reason)) {
        warnuser(QStringLiteral("could not write ") + QDir::toNativeSeparators(fn) +
                 QStringLiteral("\n") + reason);
        return;
    }
    open_file(fn);
}
