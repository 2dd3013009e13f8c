/*
 * Reads a file whole, or opens it for reading in pieces, refusing what is not a regular file or is
 * larger than the limit. With POSIX calls both functions check twice: the path before opening, so
 * that a pipe or device is not opened needlessly, then the open descriptor, which is what will
 * really be read. Elsewhere QFileInfo checks the path once before QFile opens it. Failures put
 * their reason in *error, which is written without a null test, so callers must pass a valid
 * pointer.
 */
#include "readfile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#define QM_HAVE_POSIX_READ 1
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("it is larger than ") + byteSizeText(maxBytes);
}

} // namespace

// The largest unit is tried first and used only when it divides evenly: 1 << 30 gives "1 GiB",
// 1536 << 20 falls through to "1536 MiB", and 1500 gives "1500 bytes". The lower bounds keep 0
// from being told as "0 GiB".
QString byteSizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

namespace {

// The most a QByteArray holds.
constexpr qint64 byteArrayLimit = (qint64(1) << 31) - 64;

#ifdef QM_HAVE_POSIX_READ

// Expects a mode that has already failed S_ISREG; the last line takes the kinds not named above.
QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is not a regular file");
}

// Owns a descriptor, so that each early return in readRegularFile closes it. Copying is disabled
// because two owners would close the same number twice. A failed open's -1 may be held and is not
// closed.
class Fd {
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    const int fd;
};

#endif

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error) {
    // The buffer may need maxBytes + 1 bytes, one more to notice a file over the limit. Capping
    // here keeps that sum within what a QByteArray holds and within int for the conversions below;
    // a refusal then names the capped limit.
    maxBytes = std::min(maxBytes, byteArrayLimit - 1);
#ifdef QM_HAVE_POSIX_READ
    const QByteArray native = QFile::encodeName(path);
    auto fail = [&](const QString& reason) {
        *error = reason;
        return std::nullopt;
    };
    // Look before opening: opening a named pipe for reading waits for a writer.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return fail(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegular(st.st_mode));
    if (st.st_size > maxBytes)
        return fail(tooLarge(maxBytes));
    // The path may have been replaced since: open without waiting and look again at what was
    // opened.
    const Fd file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0)
        return fail(qt_error_string(errno));
    if (::fstat(file.fd, &st) != 0)
        return fail(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegular(st.st_mode));
    if (st.st_size > maxBytes)
        return fail(tooLarge(maxBytes));

    // One byte more than the size, to see the end at once; a file that grows while it is read is
    // read on, up to the limit.
    QByteArray bytes(int(std::min<qint64>(st.st_size + 1, maxBytes + 1)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // An unchanged 10-byte file gets an 11-byte buffer: the first read gives 10, the next 0,
        // and the loop ends without growing it. If the file has grown and fills all 11, the buffer
        // becomes 11 * 2 + 4096 = 4118 bytes, or maxBytes + 1 if that is less. There is thus room
        // left before each read, so a result of 0 means the end of the file and not a full buffer.
        if (total == bytes.size()) {
            if (total > maxBytes)
                return fail(tooLarge(maxBytes));
            bytes.resize(int(std::min<qint64>(total * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0) {
            // A signal came before any byte was read; total is unchanged, so the same read is
            // tried again.
            if (errno == EINTR)
                continue;
            return fail(qt_error_string(errno));
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return fail(tooLarge(maxBytes));
    // Cuts off the tail of the buffer, which was never initialised.
    bytes.resize(int(total));
    return bytes;
#else
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("it is a folder");
        return std::nullopt;
    }
    // A missing file passes this test on purpose of exists(), so that the failing open below
    // supplies the system's reason.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    if (info.size() > maxBytes) {
        *error = tooLarge(maxBytes);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    // Asking for one byte over the limit shows a file that grew after its size was looked up.
    QByteArray bytes = file.read(maxBytes + 1);
    // An empty result alone does not tell an empty file from a failed read; the error state does.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        *error = tooLarge(maxBytes);
        return std::nullopt;
    }
    return bytes;
#endif
}

// maxBytes is not capped here as in readRegularFile, because no content is held in memory.
bool openRegularFile(QFile& file, const QString& path, qint64 maxBytes, bool followLinks,
                     QString* error) {
    auto fail = [&](const QString& reason) {
        // The reason is a finished string by now, so closing cannot disturb the errno or the error
        // text it was made from. After a failure the caller's file is left closed.
        file.close();
        *error = reason;
        return false;
    };
#ifdef QM_HAVE_POSIX_READ
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat describes the link itself, stat what it leads to, so the link test below can only
    // succeed when links are not followed.
    if ((followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return fail(qt_error_string(errno));
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("it is a link"));
    if (!S_ISREG(st.st_mode))
        return fail(notRegular(st.st_mode));
    if (st.st_size > maxBytes)
        return fail(tooLarge(maxBytes));
    // As in readRegularFile: not waiting on what may have replaced the file since, nor following
    // a link put in its place.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                  (followLinks ? 0 : O_NOFOLLOW));
    // With O_NOFOLLOW, ELOOP means that the path is now a link. When links are followed it means a
    // chain of links that does not resolve, and the system's text is kept.
    if (fd < 0)
        return fail(errno == ELOOP && !followLinks ? QStringLiteral("it is a link")
                                                   : qt_error_string(errno));
    // Once this succeeds, the QFile owns the descriptor and closes it, also through fail() below.
    // If it does not succeed, ownership has not passed and the descriptor must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (::fstat(fd, &st) != 0)
        return fail(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegular(st.st_mode));
    if (st.st_size > maxBytes)
        return fail(tooLarge(maxBytes));
    return true;
#else
    const QFileInfo info(path);
    // Tested before the folder check, so that a link to a folder is reported as a link.
    if (!followLinks && (info.isSymbolicLink() || info.isJunction()))
        return fail(QStringLiteral("it is a link"));
    if (info.isDir())
        return fail(QStringLiteral("it is a folder"));
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("it is not a regular file"));
    if (info.size() > maxBytes)
        return fail(tooLarge(maxBytes));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    return true;
#endif
}

} // namespace qm
