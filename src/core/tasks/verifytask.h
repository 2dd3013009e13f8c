#pragma once

#include "copy/mhl.h"
#include "copy/verifiedcopy.h"
#include "core/tasks/task.h"

#include <QMutex>

namespace qm {

// "Verify a copied folder" on a thread of its own: every file recorded in the folder's ASC MHL
// history is hashed again, which can take as long as the copy did. It reports progress before each
// file; a folder without a history to check against is a failure, with the reason as its error.
class VerifyTask : public Task {
    Q_OBJECT

public:
    explicit VerifyTask(const QString& folder, QObject* parent = nullptr);
    // Stops the check and waits for its thread.
    ~VerifyTask() override;

    // The file being checked and how far the check is, in bytes; read from any thread.
    QString currentFile() const;
    qint64 bytesDone() const;
    qint64 bytesTotal() const;
    // Valid once `finished` has come.
    const mhl::VerifyReport& result() const { return report; }

private:
    End run() override;
    void requestStop() override { control.cancel = true; }

    QString root;
    verified::Control control;
    mhl::VerifyReport report;
    mutable QMutex mutex;
    QString file;
    qint64 before = 0;
    qint64 total = 0;
};

} // namespace qm
