#include "copysetup.h"

#include "common/trace.h"
#include "copy/copyrules.h"
#include "core/model/jobmodel.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

std::optional<CopySetup> setUpCopy(const JobModel& model, const CopySettings& settings) {
    if (settings.retainSubfolders && !makeRetainedSubfolders(model, settings))
        return std::nullopt;
    CopySetup setup;
    setup.items = model.copyItems(settings.outputFolder, settings.platform);
    setup.options.outputFolder = settings.outputFolder;
    setup.options.platform = settings.platform;
    if (settings.verified) {
        setup.options.engine = CopyJob::Engine::Verified;
        setup.options.notFound = model.missingNames();
    }
    return setup;
}

} // namespace qm
