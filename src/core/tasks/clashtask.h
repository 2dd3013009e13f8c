#pragma once

#include "core/job/clashes.h"
#include "core/tasks/task.h"

namespace qm {

// findClashes on a thread of its own: comparing the content of large files of equal size takes as
// long as reading them. It reports progress as it reads.
class ClashTask : public Task {
    Q_OBJECT

public:
    ClashTask(QList<CopyItem> items, bool compareContent, Platform platform,
              QObject* parent = nullptr);
    // Stops the comparison and waits for its thread.
    ~ClashTask() override;

    // How far the comparison is, in bytes; read from any thread.
    qint64 bytesDone() const { return check.bytesDone; }
    qint64 bytesTotal() const { return check.bytesTotal; }
    // Valid once `finished` has come with Done.
    const QList<Clash>& result() const { return clashes; }

private:
    End run() override;
    void requestStop() override { check.cancel = true; }

    QList<CopyItem> work;
    ClashCheck check;
    QList<Clash> clashes;
};

} // namespace qm
