#include "scantask.h"

namespace qm {

ScanTask::ScanTask(Request req, QObject* parent) : Task(parent), request(std::move(req)) {}

ScanTask::~ScanTask() {
    stopAndWait();
}

Task::End ScanTask::run() {
    out.paths = request.walk
                    ? collectItems(request.items, request.names, request.sourceSub, request.extlist,
                                   request.platform, defaultFolderWalk(), &control)
                    : request.items;
    Q_EMIT progressed();
    if (!control.cancel)
        out.records = buildRecords(out.paths, request.loadedNames, request.stopAtFailure,
                                   request.platform, &control);
    out.cancelled = control.cancel;
    return {out.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
