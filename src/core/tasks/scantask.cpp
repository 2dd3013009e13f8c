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
                             request.platform, defaultFolderWalk(), &control,
                             CameraClips::Recognise, request.listedNames);
    else
        found.paths = request.items;
    out.paths = found.paths;
    out.clips = int(found.clips.size());
    Q_EMIT progressed();
    if (!control.cancel)
        out.records = buildRecords(found, request.loadedNames, request.stopAtFailure,
                                   request.platform, &control);
    if (!control.cancel && !out.records.added.isEmpty()) {
        // No step of its own: the figures below tell a ticker how far the reading is.
        metadataCount = out.records.added.size();
        // Headers are read only for the records kept: doubles and unreadable paths are dropped.
        for (ClipInfo& record : out.records.added) {
            if (control.cancel.load(std::memory_order_relaxed))
                break;
            readRecordMetadata(record);
            metadataDone.fetch_add(1, std::memory_order_relaxed);
        }
    }
    out.cancelled = control.cancel;
    return {out.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
