#pragma once

#include <QString>

namespace qm::mhl {

// The advisory lock of a folder's ASC MHL history: the file ascmhl/.lock, locked whole and
// exclusively (flock on POSIX systems, LockFileEx on Windows). A job holds it from reading the
// chain until its manifest, the chain and its pull report are written, so two jobs writing into
// one folder never take the same generation number. The lock goes with the open file: a process
// that dies releases it. The file itself stays, empty: removing it would let a job that opened it
// just before lock a file no longer there while a third locks a new one.
class HistoryLock {
public:
    enum class State {
        Held, // this object holds the lock (or the file system has no locks: see tryTake)
        Busy, // another job holds it
        Failed
    };

    HistoryLock() = default;
    ~HistoryLock() { release(); }
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    // One try without waiting: makes <root>/ascmhl when it is missing, opens the lock file (never
    // through a link, and only a regular file) and takes the lock. On a file system that has no
    // locks (some network volumes) the job goes on without one: the manifests and reports are
    // still created exclusively, so a clash fails a job's records rather than losing another's.
    // Failed, with the reason in `error`, when the folder or the file cannot be made or opened.
    State tryTake(const QString& root, QString* error);
    bool held() const { return taken; }
    void release();

private:
#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
    bool taken = false;
};

} // namespace qm::mhl
