#pragma once

#include "copy/mhl.h"
#include "copy/verifiedcopy.h"

#include <QMutex>
#include <QObject>

class QThread;

namespace qm {

// "Verify a copied folder" on a thread of its own: every file recorded in the folder's ASC MHL
// history is hashed again, which can take as long as the copy did.
class VerifyTask : public QObject {
    Q_OBJECT

public:
    explicit VerifyTask(const QString& folder, QObject* parent = nullptr);
    // Stops the check and waits for its thread.
    ~VerifyTask() override;

    void start();
    void cancel() { control.cancel = true; }
    // The file being checked and how far the check is, in bytes; read from any thread.
    QString currentFile() const;
    qint64 bytesDone() const;
    qint64 bytesTotal() const;
    // Valid once `finished` has come.
    const mhl::VerifyReport& result() const { return report; }

Q_SIGNALS:
    void finished();

private:
    QString root;
    verified::Control control;
    mhl::VerifyReport report;
    QThread* thread = nullptr;
    mutable QMutex mutex;
    QString file;
    qint64 before = 0;
    qint64 total = 0;
};

} // namespace qm
