#include "copysetup.h"

#include "common/pathrules.h"
#include "common/trace.h"
#include "copy/copyrules.h"
#include "core/model/jobmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace qm {

namespace {

bool makeRetainedSubfolders(const JobModel& model, const CopySettings& settings) {
    for (const MatchPair& pair : model.matchlist()) {
        const std::optional<QString> sub =
            copy::retainedSubfolder(settings.inputFolder, model.otherlist().at(pair[1]).folder,
                                    settings.outputFolder, settings.platform);
        if (!sub || QFileInfo(*sub).isDir())
            continue;
        if (!QDir().mkpath(*sub)) {
            trace(QStringLiteral("mkdir outfolder failed"));
            return false;
        }
        trace(QStringLiteral("succes"));
    }
    return true;
}

// The folders of the clips' places below the output folder, each that is not there yet with its
// parents; nothing is traced, as the pull's standard output may be JSON Lines. Those that go into
// the output folder itself are left to the copy, as before.
bool makeClipFolders(const QList<CopyItem>& items, const CopySettings& settings,
                     QString* failedFolder) {
    QSet<QString> made;
    for (const CopyItem& item : items) {
        if (!item.refusal.isEmpty() ||
            item.target == copy::targetPath(settings.outputFolder, item.clip.fn, settings.platform))
            continue;
        const QString folder = path::folder(item.target, settings.platform);
        if (made.contains(folder))
            continue;
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            if (failedFolder)
                *failedFolder = folder;
            return false;
        }
        made.insert(folder);
    }
    return true;
}

// Applies the user's decisions on the clashes to the items.
void decideClashes(CopySetup& setup, const CopySettings& settings) {
    if (settings.clashes.isEmpty())
        return;
    QHash<QString, const Clash*> byTarget;
    for (const Clash& clash : settings.clashes)
        byTarget.insert(targetKey(clash.target, settings.platform), &clash);
    auto taken = [&](const QString& source) {
        return std::any_of(settings.take.cbegin(), settings.take.cend(),
                           [&](const QString& t) { return takes(t, source, settings.platform); });
    };
    QList<CopyItem> kept;
    for (CopyItem& item : setup.items) {
        const Clash* clash = item.refusal.isEmpty()
                                 ? byTarget.value(targetKey(item.target, settings.platform))
                                 : nullptr;
        if (!clash) {
            kept.append(item);
            continue;
        }
        if (taken(item.clip.fullpath)) {
            kept.append(item);
        } else if (std::any_of(clash->sources.cbegin(), clash->sources.cend(), taken)) {
            setup.leftOut.append(item);
        } else {
            item.refusal = clashRefusal();
            kept.append(item);
        }
    }
    setup.items = kept;
}

} // namespace

QList<CopyItem> settingsItems(const JobModel& model, const CopySettings& settings) {
    QList<CopyItem> items = model.copyItems(settings.outputFolder, settings.platform);
    if (settings.onlyTargets.isEmpty())
        return items;
    QSet<QString> wanted;
    for (const QString& relative : settings.onlyTargets)
        wanted.insert(
            targetKey(settings.outputFolder + QLatin1Char('/') + relative, settings.platform));
    QList<CopyItem> kept;
    for (const CopyItem& item : qAsConst(items))
        if (wanted.contains(targetKey(item.target, settings.platform)))
            kept.append(item);
    return kept;
}

QString clashRefusal() {
    return QStringLiteral("left out: a different file would take its place");
}

std::optional<CopySetup> setUpCopy(const JobModel& model, const CopySettings& settings,
                                   QString* failedFolder) {
    // A mend replaces files that are there: their folders are too.
    if (settings.retainSubfolders && settings.onlyTargets.isEmpty() &&
        !makeRetainedSubfolders(model, settings))
        return std::nullopt;
    CopySetup setup;
    setup.items = settingsItems(model, settings);
    decideClashes(setup, settings);
    if (!makeClipFolders(setup.items, settings, failedFolder))
        return std::nullopt;
    setup.options.outputFolder = settings.outputFolder;
    setup.options.moreOutputFolders = settings.moreOutputFolders;
    setup.options.platform = settings.platform;
    // A mend is no pull of the list: its missing clips are not its business.
    if (settings.onlyTargets.isEmpty())
        setup.options.notFound = model.missingNames();
    if (settings.verified)
        setup.options.engine = CopyJob::Engine::Verified;
    setup.options.resume = settings.resume;
    return setup;
}

} // namespace qm
