#include "import/pathrules.h"
#include "window/windowInit.h"

#include <QDir>
#include <QSaveFile>

void Mywindow::saveMissing() {
    // Built before the dialog: a copy job that ends while the dialog is open reruns the matcher,
    // and the list saved is the one at the click.
    QString text;
    for (const CsvInfo& entry : qAsConst(todolist))
        if (entry.sourcepath.isEmpty())
            text += entry.basename + QLatin1Char('\n');

    const QString fn =
        dialogs().saveFileName(this, QStringLiteral("Save txt with missing files:"),
                               prefs.lastcsvloc(), QStringLiteral("Missing files (*.txt)"));
    if (fn.isEmpty())
        return;
    prefs.setText("lastcsvloc", qm::path::folder(fn));

    // toUtf8 writes no byte order mark and turns a lone surrogate into '?'. The file is written
    // whole or not at all, so a failed save never leaves half a list behind.
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(fn);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        warnuser(QStringLiteral("could not write ") + QDir::toNativeSeparators(fn) +
                 QStringLiteral("\n") + file.errorString());
        return;
    }
    open_file(fn);
}
