#pragma once

#include "common/platform.h"
#include "copy/copyjob.h"
#include "core/job/clashes.h"

#include <QList>
#include <QString>
#include <optional>

namespace qm {

class JobModel;

// The most output folders one job copies into.
constexpr int maxOutputFolders = 4;

// What a copy job is made from besides the model's pairs.
struct CopySettings {
    QString outputFolder;
    // Further output folders, for the verified engine only: each gets every file too, below it
    // as below `outputFolder`.
    QStringList moreOutputFolders;
    bool verified = false; // the verified engine, else the system's copy tool
    // Before the copy, make under the output folder each media record's folder relative to
    // `inputFolder` (the preference retainSub). The files still go to the output folder itself.
    bool retainSubfolders = false;
    QString inputFolder;
    Platform platform = hostPlatform();
    // Targets that different sources would take (see findClashes), as the user decided them: the
    // source that `take` names (a file, or a folder holding it) is copied and the others of its
    // target are left out of the job; a clash that `take` does not decide is not copied at all,
    // each of its items failing with the reason.
    QList<Clash> clashes;
    QStringList take;
    // When not empty, only the items that land on these paths (relative to the output folder,
    // with '/'): the damaged copies that a check of the folder found, to be mended.
    QStringList onlyTargets;
    // With the verified engine: skip what a stopped earlier job into the folder finished (see
    // CopyJob::Options::resume).
    bool resume = true;
};

// A copy job as it is to be made: the pairs of this moment as items, and the options.
struct CopySetup {
    CopyItems items;
    CopyJob::Options options;
    // The items of decided clashes that were not taken, not in `items`.
    CopyItems leftOut;
};

// The model's pairs as items for the settings' output folder, only those of `onlyTargets` when it
// names any.
CopyItems settingsItems(const JobModel& model, const CopySettings& settings);

// The reason an item of a clash that the user did not decide fails with.
QString clashRefusal();

// Sets up a copy of the model's pairs as they are now: later edits of the lists do not reach it.
// Makes the retained subfolders first, in pair order, each that is not there yet with its
// parents, tracing "succes"; the first that cannot be made traces "mkdir outfolder failed" and
// gives nothing (the folders made before it stay). Then makes the folders that the camera clips'
// members land in (see copy::memberTarget), untraced; the first that cannot be made is named in
// `failedFolder` and gives nothing.
std::optional<CopySetup> setUpCopy(const JobModel& model, const CopySettings& settings,
                                   QString* failedFolder = nullptr);

} // namespace qm
