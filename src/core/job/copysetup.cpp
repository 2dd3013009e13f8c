/*
 * Turns the model's matched pairs and the user's settings into the items and options of a copy
 * job, and makes the folders it needs on disk. setUpCopy makes the retained subfolders, gathers
 * the items, applies the clash decisions and only then makes the clips' folders, because those
 * depend on which items are still to be copied. A folder that cannot be made ends the setup
 * without a result. Targets are matched through targetKey, as when the clashes were found.
 */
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
        // Several pairs may share a folder: the first makes it and the later ones find it here, so
        // it is traced once.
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
bool makeClipFolders(const CopyItems& items, const CopySettings& settings, QString* failedFolder) {
    QSet<QString> made;
    for (const CopyItem& item : items) {
        // Refused items get no folder. That includes the undecided clashes, which is why
        // decideClashes has to run before this.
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
        // Also remembers folders that were there already, so the disk is asked once per folder
        // however many clips land in it.
        made.insert(folder);
    }
    return true;
}

// Applies the user's decisions on the clashes to the items.
void decideClashes(CopySetup& setup, const CopySettings& settings) {
    if (settings.clashes.isEmpty())
        return;
    // The values point into settings.clashes, which must stay unchanged while the map is used.
    QHash<QString, const Clash*> byTarget;
    for (const Clash& clash : settings.clashes)
        byTarget.insert(targetKey(clash.target, settings.platform), &clash);
    auto taken = [&](const QString& source) {
        return std::any_of(settings.take.cbegin(), settings.take.cend(),
                           [&](const QString& t) { return takes(t, source, settings.platform); });
    };
    CopyItems kept;
    for (int k = 0; k < setup.items.size(); ++k) {
        // An item refused earlier is not looked up, so it keeps its own reason.
        const Clash* clash =
            setup.items.refusal(k).isEmpty()
                ? byTarget.value(targetKey(setup.items.target(k), settings.platform))
                : nullptr;
        if (!clash) {
            kept.appendFrom(setup.items, k);
            continue;
        }
        const QString source = setup.items.source(k);
        // With /a/x.mov and /b/x.mov clashing and `take` naming /a, the first is kept and the
        // second goes to leftOut. With `take` empty, both stay in the job as refused.
        if (taken(source)) {
            kept.appendFrom(setup.items, k);
        } else if (std::any_of(clash->sources.cbegin(), clash->sources.cend(), taken)) {
            setup.leftOut.appendFrom(setup.items, k);
        } else {
            kept.appendFrom(setup.items, k);
            // The item just appended is the last of `kept`; its index there falls behind `k` once
            // an item has been left out.
            kept.refuse(kept.size() - 1, clashRefusal());
        }
    }
    setup.items = kept;
}

} // namespace

CopyItems settingsItems(const JobModel& model, const CopySettings& settings) {
    CopyItems items = model.copyItems(settings.outputFolder, settings.platform);
    if (settings.onlyTargets.isEmpty())
        return items;
    QSet<QString> wanted;
    // Keyed like the items' targets, so the '/' of the relative paths matches the platform's own
    // separators.
    for (const QString& relative : settings.onlyTargets)
        wanted.insert(
            targetKey(settings.outputFolder + QLatin1Char('/') + relative, settings.platform));
    CopyItems kept;
    for (int k = 0; k < items.size(); ++k)
        if (wanted.contains(targetKey(items.target(k), settings.platform)))
            kept.appendFrom(items, k);
    return kept;
}

// Must not be empty, as an empty refusal marks an item that is to be copied.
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
    // Only this step fills `failedFolder`; a retained subfolder that fails above leaves it
    // untouched.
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
