#include "scantask.h"

#include <QThread>

namespace qm {

ScanTask::ScanTask(Request req, QObject* parent) : QObject(parent), request(std::move(req)) {}

ScanTask::~ScanTask() {
    if (!thread)
        return;
    control.cancel = true;
    thread->wait();
    delete thread;
}

void ScanTask::start() {
    thread = QThread::create([this] {
        Collected found;
        if (request.walk)
            found = collectMedia(request.items, request.names, request.sourceSub, request.extlist,
                                 request.platform, defaultFolderWalk(), &control);
        else
            found.paths = request.items;
        out.paths = found.paths;
        out.clips = int(found.clips.size());
        if (!control.cancel)
            out.records = buildRecords(found, request.loadedNames, request.stopAtFailure,
                                       request.platform, &control);
        out.cancelled = control.cancel;
    });
    // Delivered on the owner's thread, after the worker has written `out`.
    connect(thread, &QThread::finished, this, &ScanTask::finished);
    thread->start();
}

} // namespace qm
