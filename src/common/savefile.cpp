#include "savefile.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm {

namespace {

// Forces the written data to the device, so that a write error the system held back (a full
// network volume, an I/O error) shows here and not after the old file is gone. A descriptor
// that cannot be synced (some special files) is no failure.
bool syncData(int fd, QString* reason) {
    if (fd < 0)
        return true;
#ifdef Q_OS_WIN
    const int rc = ::_commit(fd);
#else
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
#endif
    if (rc == 0 || errno == EINVAL || errno == ENOTSUP)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QString reasonOf(const QSaveFile& file, const char* fallback) {
    // After some failures Qt keeps the error code but not its text.
    const QString text = file.errorString();
    if (file.error() == QFileDevice::NoError || text.isEmpty() ||
        text == QLatin1String("Unknown error"))
        return QString::fromLatin1(fallback);
    return text;
}

} // namespace

bool saveWhole(const QString& path, const QByteArray& bytes, bool allowDirectWrite,
               QString* error) {
    QSaveFile file(path);
    file.setDirectWriteFallback(allowDirectWrite);
    QString reason;
    auto fail = [&](const QString& why) {
        // Cancelled, the temporary file is removed at destruction and the old file stays.
        if (file.isOpen())
            file.cancelWriting();
        if (error)
            *error = why;
        return false;
    };

    // Unbuffered: QSaveFile::commit() does not see a failed flush of its write buffer, and would
    // put a cut-short file in place of the old one. Every write goes to the system at once and
    // its failure is seen here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(reasonOf(file, "the file cannot be opened for writing"));
    // A short write is followed by another, which either goes on or reports why it cannot.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(reasonOf(file, "the data could not be written"));
        done += n;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(reasonOf(file, "the data could not be written"));
    if (!syncData(file.handle(), &reason))
        return fail(reason);
    if (!file.commit())
        return fail(reasonOf(file, "the new file could not replace the old one"));
    return true;
}

} // namespace qm
