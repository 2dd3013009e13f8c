#include "copy/verifiedcopy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <xxhash.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio> // renameat2, renamex_np
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::verified {

namespace {

// ---- The system layer: the few file operations the engine needs, one variant per system. ----

// Stands for "not a regular file" where a system error code is expected.
constexpr int notRegular = -1000;

QString systemText(int code) {
    if (code == notRegular)
        return QStringLiteral("not a regular file");
    QString text = qt_error_string(code);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

enum class Kind { None, Regular, Link, Folder, Other };

struct FileInfo {
    qint64 size = 0;
    QDateTime modified;
};

#ifdef Q_OS_WIN

using Native = HANDLE;
const Native noFile = INVALID_HANDLE_VALUE;

int lastError() {
    return int(GetLastError());
}

std::wstring wide(const QString& path) {
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

void closeNative(Native h) {
    CloseHandle(h);
}

bool closeChecked(Native h) {
    return CloseHandle(h) != 0;
}

bool statOf(Native h, FileInfo* info) {
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h, &bh))
        return false;
    if (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    info->size = (qint64(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    const qint64 ticks =
        (qint64(bh.ftLastWriteTime.dwHighDateTime) << 32) | bh.ftLastWriteTime.dwLowDateTime;
    info->modified = QDateTime::fromMSecsSinceEpoch((ticks - 116444736000000000LL) / 10000);
    return true;
}

// Only files on a disk: a pipe, a console or a device named like a clip is refused.
Native openRead(const QString& path, bool noCache, FileInfo* info, int* error) {
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (noCache ? FILE_FLAG_NO_BUFFERING : 0);
    Native h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == noFile) {
        *error = lastError();
        return noFile;
    }
    if (GetFileType(h) != FILE_TYPE_DISK || !statOf(h, info)) {
        *error = notRegular;
        CloseHandle(h);
        return noFile;
    }
    return h;
}

// CREATE_NEW fails on any existing name, a link included, so nothing is written through one.
Native createNew(const QString& path) {
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

qint64 readFull(Native h, char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(h, data + done, DWORD(size - done), &got, nullptr))
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool writeFull(Native h, const char* data, qint64 size) {
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(h, data, DWORD(size), &put, nullptr))
            return false;
        data += put;
        size -= put;
    }
    return true;
}

bool syncData(Native h, Flush) {
    return FlushFileBuffers(h) != 0;
}

bool copyTimes(Native from, Native to) {
    FILETIME written;
    return GetFileTime(from, nullptr, nullptr, &written) &&
           SetFileTime(to, nullptr, nullptr, &written);
}

// Windows reads the copy back unbuffered (FILE_FLAG_NO_BUFFERING) instead.
void dropCache(Native) {}

Kind kindAt(const QString& path, int* error) {
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return Kind::None;
        *error = int(e);
        return Kind::Other;
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    return Kind::Regular;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
int renameNoReplace(const QString& from, const QString& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return 0;
    return lastError();
}

bool isNameTakenError(int code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

void removeFile(const QString& path) {
    DeleteFileW(wide(path).c_str());
}

#else

using Native = int;
const Native noFile = -1;

int lastError() {
    return errno;
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

void closeNative(Native fd) {
    ::close(fd);
}

// NFS and some others report a failed write only at the close.
bool closeChecked(Native fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

QDateTime modifiedOf(const struct stat& st) {
#ifdef __APPLE__
    const struct timespec& t = st.st_mtimespec;
#else
    const struct timespec& t = st.st_mtim;
#endif
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

bool statOf(Native fd, FileInfo* info) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    info->size = st.st_size;
    info->modified = modifiedOf(st);
    return true;
}

// Opened without blocking, so that a named pipe or a device named like a clip is refused instead
// of holding the copy forever.
Native openRead(const QString& path, bool noCache, FileInfo* info, int* error) {
    const Native fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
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
    info->modified = modifiedOf(st);
#if defined(__APPLE__)
    if (noCache)
        ::fcntl(fd, F_NOCACHE, 1);
#elif defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (noCache)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#else
    Q_UNUSED(noCache)
#endif
    return fd;
}

// O_EXCL creates the file or fails, and fails on a link too: nothing is written through one.
Native createNew(const QString& path) {
    const Native fd = ::open(encoded(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#ifdef __APPLE__
    if (fd >= 0)
        ::fcntl(fd, F_NOCACHE, 1);
#endif
    return fd;
}

qint64 readFull(Native fd, char* data, qint64 size) {
    qint64 done = 0;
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

bool writeFull(Native fd, const char* data, qint64 size) {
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

bool syncData(Native fd, Flush flush) {
#if defined(__linux__)
    if (flush == Flush::DataOnly) {
        const unsigned flags =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(fd, 0, 0, flags) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE)
            return false;
    }
#else
    Q_UNUSED(flush)
#endif
#if defined(__APPLE__)
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC is the flush to the media.
    return ::fcntl(fd, F_FULLFSYNC) == 0 || ::fsync(fd) == 0;
#else
    return ::fdatasync(fd) == 0;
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
    Q_UNUSED(fd)
#endif
}

Kind kindAt(const QString& path, int* error) {
    struct stat st;
    if (::lstat(encoded(path).constData(), &st) != 0) {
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

int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (::renamex_np(f.constData(), t.constData(), RENAME_EXCL) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOTSUP)
        return errno;
#endif
    // Where the file system has no exclusive rename, a hard link also fails on a taken name.
    if (::link(f.constData(), t.constData()) != 0)
        return errno;
    ::unlink(f.constData());
    return 0;
}

bool isNameTakenError(int code) {
    return code == EEXIST;
}

void removeFile(const QString& path) {
    ::unlink(encoded(path).constData());
}

#endif

// ---- The engine, the same on every system. ----

// Owns an open file and closes it when it goes.
class Handle {
public:
    explicit Handle(Native n = noFile) : n(n) {}
    ~Handle() {
        if (n != noFile)
            closeNative(n);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool isOpen() const { return n != noFile; }
    Native get() const { return n; }
    bool close() {
        const Native h = n;
        n = noFile;
        return h == noFile || closeChecked(h);
    }
    void reset(Native other) {
        close();
        n = other;
    }

private:
    Native n;
};

// A block buffer aligned for unbuffered reads on Windows (sector multiples), 4 KiB elsewhere too.
class Block {
public:
    Block() : raw(new char[blockSize + align]) {
        const auto p = reinterpret_cast<quintptr>(raw.get());
        data = raw.get() + (align - p % align) % align;
    }
    char* data = nullptr;

private:
    static constexpr qint64 align = 4096;
    std::unique_ptr<char[]> raw;
};

class Hasher {
public:
    Hasher() : state(XXH64_createState()) {
        if (!state)
            throw std::bad_alloc();
        XXH64_reset(state, 0);
    }
    ~Hasher() { XXH64_freeState(state); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const char* data, qint64 size) { XXH64_update(state, data, size_t(size)); }
    quint64 digest() const { return XXH64_digest(state); }

private:
    XXH64_state_t* state;
};

QString because(const char* what, int code) {
    return QLatin1String(what) + QStringLiteral(": ") + systemText(code);
}

Result failed(const QString& reason) {
    Result r;
    r.outcome = Outcome::Failed;
    r.reason = reason;
    return r;
}

Result cancelled() {
    Result r;
    r.outcome = Outcome::Cancelled;
    r.reason = QStringLiteral("cancelled");
    return r;
}

bool cancelRequested(const Control* control) {
    return control && control->cancel.load(std::memory_order_relaxed);
}

enum class ReadEnd { Done, Cancelled, Failed };

// Hashes an open file from where it stands to its end, counting the bytes in the control.
ReadEnd hashOpen(Native h, Block& block, Control* control, quint64* hash, int* error) {
    Hasher hasher;
    qint64 total = 0;
    for (;;) {
        if (cancelRequested(control))
            return ReadEnd::Cancelled;
        const qint64 got = readFull(h, block.data, blockSize);
        if (got < 0) {
            *error = lastError();
            return ReadEnd::Failed;
        }
        hasher.add(block.data, got);
        total += got;
        if (control)
            control->bytesDone.store(total, std::memory_order_relaxed);
        if (got < blockSize)
            break;
    }
    *hash = hasher.digest();
    return ReadEnd::Done;
}

// A hidden name in the target's folder. The target's own name is kept short in it, so that a
// long name does not make the temporary name too long for the file system.
QString temporaryName(const QString& target) {
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    QString name = target.mid(slash + 1);
    if (name.size() > 60)
        name.truncate(name.at(59).isHighSurrogate() ? 59 : 60);
    return folder + QLatin1Char('.') + name + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".qmpart");
}

// The file under the temporary name, removed when it goes unless it was renamed.
class Temporary {
public:
    ~Temporary() {
        file.close();
        if (!path.isEmpty() && !kept)
            removeFile(path);
    }
    bool create(const QString& target, int* error) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = temporaryName(target);
            file.reset(createNew(candidate));
            if (file.isOpen()) {
                path = candidate;
                return true;
            }
            if (!isNameTakenError(lastError()))
                break;
        }
        *error = lastError();
        return false;
    }

    QString path;
    bool kept = false;
    Handle file;
};

// A regular file already at the target: the same bytes are a skip, any difference is reported
// and the file is left as it is. Both are read side by side, so a difference ends the reading.
Result compareExisting(const QString& source, const QString& target, Control& control) {
    control.phase.store(HashingExisting);
    control.bytesDone.store(0);
    FileInfo src, dst;
    int code = 0;
    Handle s(openRead(source, false, &src, &code));
    if (!s.isOpen())
        return failed(because("could not read the source", code));
    Handle t(openRead(target, true, &dst, &code));
    if (!t.isOpen())
        return failed(because("could not read the file already in the output folder", code));
    Result r;
    r.size = src.size;
    r.modified = dst.modified;
    const auto different = [&r] {
        r.outcome = Outcome::DifferentExists;
        r.reason = QStringLiteral("a different file of the same name is already in the output "
                                  "folder");
        return r;
    };
    if (src.size != dst.size)
        return different();
    Block a, b;
    Hasher hasher;
    qint64 total = 0;
    for (;;) {
        if (cancelRequested(&control))
            return cancelled();
        const qint64 gotS = readFull(s.get(), a.data, blockSize);
        if (gotS < 0)
            return failed(because("could not read the source", lastError()));
        const qint64 gotT = readFull(t.get(), b.data, blockSize);
        if (gotT < 0)
            return failed(
                because("could not read the file already in the output folder", lastError()));
        if (gotS != gotT || std::memcmp(a.data, b.data, size_t(gotS)) != 0)
            return different();
        hasher.add(a.data, gotS);
        total += gotS;
        control.bytesDone.store(total, std::memory_order_relaxed);
        if (gotS < blockSize)
            break;
    }
    dropCache(t.get());
    r.outcome = Outcome::SkippedIdentical;
    r.xxh64 = hasher.digest();
    return r;
}

} // namespace

QString hashText(quint64 xxh64) {
    return QStringLiteral("%1").arg(xxh64, 16, 16, QLatin1Char('0'));
}

std::optional<quint64> hashFile(const QString& path, Control* control, bool dropCache,
                                QString* error) {
    FileInfo info;
    int code = 0;
    Handle h(openRead(path, dropCache, &info, &code));
    if (!h.isOpen()) {
        if (error)
            *error = systemText(code);
        return std::nullopt;
    }
    Block block;
    quint64 hash = 0;
    switch (hashOpen(h.get(), block, control, &hash, &code)) {
    case ReadEnd::Done:
        return hash;
    case ReadEnd::Cancelled:
        if (error)
            *error = QStringLiteral("cancelled");
        return std::nullopt;
    case ReadEnd::Failed:
        break;
    }
    if (error)
        *error = systemText(code);
    return std::nullopt;
}

Result copyFile(const QString& source, const QString& target, Control& control,
                const Options& options) {
    control.phase.store(Copying);
    control.bytesDone.store(0);

    int code = 0;
    switch (kindAt(target, &code)) {
    case Kind::None:
        break;
    case Kind::Regular:
        return compareExisting(source, target, control);
    case Kind::Link:
        return failed(QStringLiteral("the target is a link"));
    case Kind::Folder:
        return failed(QStringLiteral("a folder of that name is in the output folder"));
    case Kind::Other:
        return failed(code ? because("could not look at the target", code)
                           : QStringLiteral("the target is not a regular file"));
    }

    FileInfo info;
    Handle src(openRead(source, false, &info, &code));
    if (!src.isOpen())
        return failed(because("could not read the source", code));

    Temporary temp;
    if (!temp.create(target, &code))
        return failed(because("could not create the copy in the output folder", code));

    Result r;
    r.size = info.size;
    r.modified = info.modified;
    {
        Block block;
        Hasher hasher;
        qint64 total = 0;
        for (;;) {
            if (cancelRequested(&control))
                return cancelled();
            const qint64 got = readFull(src.get(), block.data, blockSize);
            if (got < 0)
                return failed(because("could not read the source", lastError()));
            hasher.add(block.data, got);
            if (!writeFull(temp.file.get(), block.data, got))
                return failed(because("could not write the copy", lastError()));
            total += got;
            control.bytesDone.store(total, std::memory_order_relaxed);
            if (got < blockSize)
                break;
        }
        r.xxh64 = hasher.digest();
        FileInfo after;
        if (!statOf(src.get(), &after))
            return failed(because("could not read the source", lastError()));
        if (total != info.size || after.size != info.size || after.modified != info.modified)
            return failed(QStringLiteral("the source changed while it was copied"));
    }
    if (!syncData(temp.file.get(), options.flush))
        return failed(because("could not write the copy", lastError()));
    if (!copyTimes(src.get(), temp.file.get()))
        return failed(because("could not set the copy's modification time", lastError()));
    dropCache(temp.file.get());
    if (!temp.file.close())
        return failed(because("could not write the copy", lastError()));

    if (options.afterFlush)
        options.afterFlush(temp.path);

    if (options.readBack) {
        control.phase.store(Verifying);
        control.bytesDone.store(0);
        FileInfo back;
        Handle h(openRead(temp.path, true, &back, &code));
        if (!h.isOpen())
            return failed(because("could not read the copy back", code));
        Block block;
        quint64 hash = 0;
        switch (hashOpen(h.get(), block, &control, &hash, &code)) {
        case ReadEnd::Done:
            break;
        case ReadEnd::Cancelled:
            return cancelled();
        case ReadEnd::Failed:
            return failed(because("could not read the copy back", code));
        }
        dropCache(h.get());
        if (hash != r.xxh64 || back.size != r.size)
            return failed(QStringLiteral("the copy differs from the source"));
    }

    code = renameNoReplace(temp.path, target);
    if (code != 0)
        return failed(isNameTakenError(code)
                          ? QStringLiteral("a file of that name appeared in the output folder "
                                           "during the copy")
                          : because("could not name the copy", code));
    temp.kept = true;
    r.outcome = Outcome::Copied;
    return r;
}

bool syncFileSystem(const QString& folder, QString* error) {
#if defined(Q_OS_WIN)
    Q_UNUSED(folder)
    Q_UNUSED(error)
    return true;
#elif defined(__linux__)
    Handle dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen() && ::syncfs(dir.get()) == 0)
        return true;
    if (error)
        *error = systemText(errno);
    return false;
#else
    Q_UNUSED(folder)
    Q_UNUSED(error)
    ::sync();
    return true;
#endif
}

} // namespace qm::verified
