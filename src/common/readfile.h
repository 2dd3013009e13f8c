#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qm {

// Reads a regular file whole. Anything else (a folder, a named pipe, a device, a socket) is
// refused without being read, since a pipe or a device can block or never end, and so is a file
// larger than maxBytes. Nothing, with the reason in *error, on any failure.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error);

} // namespace qm
