#include "common/pathrules.h"
#include "core/lists/cliplistfile.h"
#include "window/windowInit.h"

#include <QDir>
#include <QFileInfo>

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

    QString error;
    qm::ListFormat format = qm::ListFormat::Summary;
    const std::optional<qm::ClipListFile> file = qm::loadClipList(fn, &error, &format);
    if (!file) {
        model.beginList();
        warnuser(QStringLiteral("Could not read %1 as %2: %3.")
                     .arg(QDir::toNativeSeparators(fn), qm::formatPhrase(format), error));
        return;
    }
    // Read twice, every clip would be listed twice and the second of each shown as missing. The
    // same list may come under another name: its bytes tell.
    const QString path = QFileInfo(fn).absoluteFilePath();
    if (model.listRead(path, file->digest) &&
        !askuser(QStringLiteral("%1 is already loaded. Add its clips again?")
                     .arg(qm::path::fileName(fn)),
                 QStringLiteral("Quillmere")))
        return;
    model.beginList();
    // A list can name a clip by its file, its clip name or its reel, or give reels and
    // timecodes: ask which, once. Reel and timecode is weighed against the media loaded; read
    // before them, it is offered without a count.
    const std::optional<qm::ListMatch> match =
        qm::listToMatch(*file, QString(), model.otherlist(), [&](const QList<qm::KindInfo>& kinds) {
            QStringList items;
            int preselected = 0;
            for (const qm::KindInfo& k : kinds) {
                if (k.preselected)
                    preselected = int(items.size());
                if (k.events < 0 || !k.counted)
                    items << QStringLiteral("%1: %2 %3, for example %4")
                                 .arg(k.label)
                                 .arg(k.events < 0 ? k.count : k.events)
                                 .arg(k.events < 0 ? QStringLiteral("names")
                                                   : QStringLiteral("events"))
                                 .arg(k.example);
                else
                    items << QStringLiteral("%1: %2 of %3 events found a clip, for example %4")
                                 .arg(k.label)
                                 .arg(k.count)
                                 .arg(k.events)
                                 .arg(k.example);
            }
            return dialogs().chooseItem(
                this, QStringLiteral("Quillmere"),
                QStringLiteral("Match clips of %1 by:").arg(qm::path::fileName(fn)), items,
                preselected);
        });
    if (!match)
        return;
    if (match->byEvents)
        model.appendListEvents(file->format, file->bytes, file->events);
    else
        model.appendListEntries(match->entries);
    model.noteListRead(path, file->digest);
    displayClips();
}
