/*
 * Takes and gives up an exclusive lock on a file in a folder's history folder, with one
 * implementation for Windows and one for POSIX systems. Both variants of tryTake run the same
 * steps: drop what the object holds, make the history folder, open or create the lock file, refuse
 * anything but a regular file, then ask for the lock without waiting. The open handle or
 * descriptor is stored in the object only on success, and release closes it. The caller's error
 * text is set on Failed and left alone on Busy.
 */
#include "copy/historylock.h"

#include "copy/mhl.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::mhl {

namespace {

// Does not match the *.mhl filter of manifestFiles, so the lock file never counts as a generation.
const QString lockName = QStringLiteral(".lock");

QString systemText(int code) {
    QString text = qt_error_string(code);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

#ifdef _WIN32

HistoryLock::State HistoryLock::tryTake(const QString& root, QString* error) {
    // A lock still held through an earlier handle would conflict with the new one, and the object
    // would report itself as Busy.
    release();
    const std::optional<QString> history = makeHistoryFolder(root, error);
    if (!history)
        return State::Failed;
    const QString path = QDir::toNativeSeparators(*history + QLatin1Char('/') + lockName);
    // The reparse point itself is opened, never what it leads to; it is then refused.
    HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("could not open %1: %2").arg(path, systemText(int(GetLastError())));
        return State::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return State::Failed;
    }
    // Zeroed, so the locked range starts at offset 0. One byte is enough, even in an empty file,
    // because each job asks for the same one.
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Read before CloseHandle, which may overwrite the thread's last error.
        const DWORD code = GetLastError();
        CloseHandle(h);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            return State::Busy;
        if (code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION) {
            *error = QStringLiteral("could not lock %1: %2").arg(path, systemText(int(code)));
            return State::Failed;
        }
        // Already closed above; null keeps release() from closing it again, while taken still
        // becomes true.
        h = nullptr;
    }
    handle = h;
    taken = true;
    return State::Held;
}

void HistoryLock::release() {
    // Closing the handle releases the lock.
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
    taken = false;
}

#else

HistoryLock::State HistoryLock::tryTake(const QString& root, QString* error) {
    release();
    const std::optional<QString> history = makeHistoryFolder(root, error);
    if (!history)
        return State::Failed;
    const QString path = *history + QLatin1Char('/') + lockName;
    // O_NONBLOCK: a named pipe in its place must not hold the job.
    const int opened = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (opened < 0) {
        *error = QStringLiteral("could not open %1: %2")
                     .arg(QDir::toNativeSeparators(path), systemText(errno));
        return State::Failed;
    }
    struct stat st;
    // Checks the opened descriptor rather than the path, which could meanwhile name another file.
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        *error = QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
        return State::Failed;
    }
    int rc;
    // A signal can interrupt the call; that says nothing about the lock, so it is tried again.
    do
        rc = ::flock(opened, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            ::close(opened);
            return State::Busy;
        }
        // These codes count as a file system without locks: the descriptor stays open and the
        // result is Held.
        if (code != ENOLCK && code != EOPNOTSUPP && code != ENOTSUP && code != ENOSYS &&
            code != EINVAL) {
            ::close(opened);
            *error = QStringLiteral("could not lock %1: %2")
                         .arg(QDir::toNativeSeparators(path), systemText(code));
            return State::Failed;
        }
    }
    fd = opened;
    taken = true;
    return State::Held;
}

void HistoryLock::release() {
    // Closing the only descriptor of the open file releases the lock.
    if (fd >= 0)
        ::close(fd);
    // Reset so that a second release(), such as the destructor's, cannot close a reused descriptor
    // number.
    fd = -1;
    taken = false;
}

#endif

} // namespace qm::mhl
