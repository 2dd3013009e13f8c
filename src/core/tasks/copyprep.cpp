#include "copyprep.h"

namespace qm {

CopyCheckTask::CopyCheckTask(JobModel model, CopySettings settings, QStringList mediaFolders,
                             QObject* parent)
    : Task(parent), model(std::move(model)), settings(std::move(settings)),
      mediaFolders(std::move(mediaFolders)) {
    check.platform = this->settings.platform;
}

CopyCheckTask::~CopyCheckTask() {
    stopAndWait();
}

void CopyCheckTask::enter(Step step) {
    current = step;
    Q_EMIT progressed();
}

Task::End CopyCheckTask::run() {
    const End cancelled{Outcome::Cancelled, QString()};
    enter(Step::Items);
    const CopyItems work = settingsItems(model, settings);
    items = work.size();
    if (check.cancel)
        return cancelled;
    // Before anything is made or copied: a full drive or a folder that refuses files would fail
    // every file one by one, and an output folder among the media would have the next search
    // find each copy beside its original.
    enter(Step::OutputFolder);
    found = checkOutputs(work, QStringList{settings.outputFolder} + settings.moreOutputFolders,
                         mediaFolders, settings.platform);
    if (!found.isEmpty() || check.cancel)
        return check.cancel ? cancelled : End();
    // Neither the order of the files nor a failure may decide which of two different files lands
    // at one target. Sizes tell at once; equal sizes need the bytes read with the verified engine.
    enter(Step::Clashes);
    check.compareContent = false;
    clashList = findClashes(work, check);
    if (check.cancel)
        return cancelled;
    if (!settings.verified || check.bytesTotal == 0)
        return End();
    enter(Step::Comparing);
    check.compareContent = true;
    clashList = findClashes(work, check);
    return check.cancelled ? cancelled : End();
}

CopySetUpTask::CopySetUpTask(JobModel model, CopySettings settings, QObject* parent)
    : Task(parent), model(std::move(model)), settings(std::move(settings)) {}

CopySetUpTask::~CopySetUpTask() {
    stopAndWait();
}

Task::End CopySetUpTask::run() {
    setup = setUpCopy(model, settings);
    if (setup && setup->options.engine == CopyJob::Engine::System && !stop)
        there = CopyJob::targetsThere(setup->items);
    return {stop ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
