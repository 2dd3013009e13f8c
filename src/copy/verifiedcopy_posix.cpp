// The verified copy's file operations on Linux, macOS and other POSIX systems.
#ifndef _WIN32

#include "copy/verifiedsystem.h"

#include <cerrno>
#include <cstdio> // renameat2, renamex_np
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::verified::sys {

namespace {

void timesOf(const struct stat& st, FileInfo* info) {
#ifdef __APPLE__
    const struct timespec& t = st.st_mtimespec;
#else
    const struct timespec& t = st.st_mtim;
#endif
    info->modifiedMs = std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    info->modifiedNs = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

const Native noFile = -1;

int lastError() {
    return errno;
}

void closeNative(Native fd) {
    ::close(fd);
}

// NFS and some others report a failed write only at the close.
bool closeChecked(Native fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

bool statOf(Native fd, FileInfo* info) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    info->size = st.st_size;
    timesOf(st, info);
    return true;
}

// Opened without blocking, so that a named pipe or a device named like a clip is refused instead
// of holding the copy forever.
Native openRead(const Path& path, bool noCache, FileInfo* info, int* error, bool noFollow) {
    const Native fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *error = noFollow && errno == ELOOP ? notRegular : errno;
        return noFile;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        *error = known ? notRegular : errno;
        ::close(fd);
        return noFile;
    }
    ::fcntl(fd, F_SETFL, 0);
    info->size = st.st_size;
    timesOf(st, info);
#if defined(__APPLE__)
    if (noCache)
        ::fcntl(fd, F_NOCACHE, 1);
#elif defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (noCache)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#else
    (void)noCache;
#endif
    return fd;
}

// O_EXCL creates the file or fails, and fails on a link too: nothing is written through one.
Native createNew(const Path& path) {
    const Native fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#ifdef __APPLE__
    if (fd >= 0)
        ::fcntl(fd, F_NOCACHE, 1);
#endif
    return fd;
}

std::int64_t readFull(Native fd, char* data, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size_t(size - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool writeFull(Native fd, const char* data, std::int64_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size_t(size));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        size -= put;
    }
    return true;
}

bool syncData(Native fd, bool dataOnly) {
#if defined(__linux__)
    if (dataOnly) {
        const unsigned flags =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(fd, 0, 0, flags) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE)
            return false;
    }
#else
    (void)dataOnly;
#endif
#if defined(__APPLE__)
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC is the flush to the media.
    return ::fcntl(fd, F_FULLFSYNC) == 0 || ::fsync(fd) == 0;
#else
    return ::fdatasync(fd) == 0;
#endif
}

void startWriteBack(Native fd) {
#if defined(__linux__)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

void prefetch(Native fd) {
#if defined(POSIX_FADV_WILLNEED) && !defined(__APPLE__)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
#else
    (void)fd;
#endif
}

void prefetchPath(const Path& path) {
#if defined(POSIX_FADV_WILLNEED) && !defined(__APPLE__)
    const Native fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st;
    // The read goes on once the file is closed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
#else
    (void)path;
#endif
}

bool copyTimes(Native from, Native to) {
    struct stat st;
    if (::fstat(from, &st) != 0)
        return false;
#ifdef __APPLE__
    const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    return ::futimens(to, times) == 0;
}

// Once flushed the pages are clean and can be dropped, so the read-back comes from the disk.
void dropCache(Native fd) {
#if defined(POSIX_FADV_DONTNEED) && !defined(__APPLE__)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#else
    (void)fd;
#endif
}

Kind kindAt(const Path& path, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Kind::None;
        *error = errno;
        return Kind::Other;
    }
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
}

int renameNoReplace(const Path& from, const Path& to) {
    const char* f = from.c_str();
    const char* t = to.c_str();
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, f, AT_FDCWD, t, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (::renamex_np(f, t, RENAME_EXCL) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOTSUP)
        return errno;
#endif
    // Where the file system has no exclusive rename, a hard link also fails on a taken name.
    if (::link(f, t) != 0)
        return errno;
    ::unlink(f);
    return 0;
}

int renameReplace(const Path& from, const Path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool isNameTakenError(int code) {
    return code == EEXIST;
}

void removeFile(const Path& path) {
    ::unlink(path.c_str());
}

int syncFileSystem(const Path& folder) {
#if defined(__linux__)
    const Native dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const int code = ::syncfs(dir) == 0 ? 0 : errno;
    ::close(dir);
    return code;
#else
    (void)folder;
    ::sync();
    return 0;
#endif
}

} // namespace qm::verified::sys

#endif
