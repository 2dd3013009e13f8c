#include "scantask.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace qm {

namespace {

// How many records' headers are read at once.
constexpr size_t metadataReaders = 8;

} // namespace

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
        // A few at a time: each is a small read that waits for the disk, and a disk or a share
        // answers several at once about as fast as one.
        std::vector<ClipInfo*> records;
        records.reserve(size_t(out.records.added.size()));
        for (ClipInfo& record : out.records.added)
            records.push_back(&record);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t k = next++; k < records.size(); k = next++) {
                if (control.cancel.load(std::memory_order_relaxed))
                    return;
                readRecordMetadata(*records[k]);
                metadataDone.fetch_add(1, std::memory_order_relaxed);
            }
        };
        std::vector<std::thread> helpers;
        for (size_t i = 1; i < std::min<size_t>(metadataReaders, records.size()); ++i)
            helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers)
            t.join();
    }
    out.cancelled = control.cancel;
    return {out.cancelled ? Outcome::Cancelled : Outcome::Done, QString()};
}

} // namespace qm
