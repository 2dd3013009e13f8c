#include "common/pathrules.h"
#include "core/lists/cliplistfile.h"
#include "window/windowInit.h"

#include <QDir>

void Mywindow::pick_csv(const QString& _fn) {
    if (refusedDuringScan())
        return;
    QString fn = _fn;
    if (fn.isEmpty()) {
        fn = dialogs().openFileName(
            this, QStringLiteral("Pick Database:"), prefs.lastcsvloc(),
            QStringLiteral("Avid Summary (*.txt);;Edit decision list (*.edl);;Avid Log Exchange "
                           "(*.ale);;All files (*)"));
        if (fn.isEmpty())
            return;
    }
    prefs.setText("lastcsvloc", qm::path::folder(fn));
    prefs.setText("jobtype", QStringLiteral("In - Out"));
    model.beginList();

    QString error;
    qm::ListFormat format = qm::ListFormat::Summary;
    const std::optional<qm::ClipListFile> file = qm::loadClipList(fn, &error, &format);
    if (!file) {
        warnuser(QStringLiteral("Could not read %1 as %2: %3.")
                     .arg(QDir::toNativeSeparators(fn), qm::formatPhrase(format), error));
        return;
    }
    // A list can name a clip by its file, its clip name or its reel: ask which, once.
    const std::optional<QVector<qm::ListEntry>> entries =
        qm::entriesToMatch(*file, QString(), [&](const QList<qm::KindInfo>& kinds) {
            QStringList items;
            for (const qm::KindInfo& k : kinds)
                items << QStringLiteral("%1: %2 names, for example %3")
                             .arg(k.label)
                             .arg(k.count)
                             .arg(k.example);
            return dialogs().chooseItem(
                this, QStringLiteral("Quillmere"),
                QStringLiteral("Match clips of %1 by:").arg(qm::path::fileName(fn)), items, 0);
        });
    if (!entries)
        return;
    model.appendListEntries(*entries);
    displayClips();
}
