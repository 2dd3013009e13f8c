#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;

namespace qm {

// Reads a regular file whole. Anything else (a folder, a named pipe, a device, a socket) is
// refused without being read, since a pipe or a device can block or never end, and so is a file
// larger than maxBytes. Nothing, with the reason in *error, on any failure.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error);

// Opens `file` on a regular file for reading in pieces (unbuffered), refused as readRegularFile
// refuses it; a link at the path is refused too ("it is a link") unless followLinks. The size is
// only checked as it is opened: a reader that must not go past maxBytes counts what it reads.
bool openRegularFile(QFile& file, const QString& path, qint64 maxBytes, bool followLinks,
                     QString* error);

// A number of bytes as a limit is told: "1 GiB", "1 MiB", "4 KiB" where it is a whole number of
// them, else "<n> bytes".
QString byteSizeText(qint64 bytes);

} // namespace qm
