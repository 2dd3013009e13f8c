#include "scantask.h"

namespace qm {

ScanTask::ScanTask(Request req, QObject* parent) : Task(parent), request(std::move(req)) {}

ScanTask::~ScanTask() {
    stopAndWait();
}

Task::End ScanTask::run() {
    Collected found;
    if (request.walk)
        found = collectMedia(request.items, request.names, request.sourceSub, request.extlist,
                             request.platform, defaultFolderWalk(), &control);
    else
        found.paths = request.items;
    out.paths = found.paths;
    out.clips = int(found.clips.size());
    Q_EMIT progressed();
    if (!control.cancel)
        out.records = buildRecords(found, request.loadedNames, request.stopAtFailure,
                                   request.platform, &control);
    out.cancelled = control.cancel;
    return {out.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
