/*
 * Runs findClashes over the task's own items, with progress and cancellation shared through check.
 */
#include "clashtask.h"

namespace qm {

ClashTask::ClashTask(QList<CopyItem> items, bool compareContent, Platform platform, QObject* parent)
    : Task(parent), work(std::move(items)) {
    check.compareContent = compareContent;
    check.platform = platform;
}

ClashTask::~ClashTask() {
    stopAndWait();
}

Task::End ClashTask::run() {
    clashes = findClashes(work, check);
    // The outcome follows check.cancelled, not the request flag check.cancel.
    return {check.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
