#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qm {

// The clip names of a summary given as its raw bytes: UTF-16LE text (a byte order mark stays in
// the first line), split into lines at every line break; the first field of every line between
// the header line ("_ TAPE NAME _") and the closing line ("######"). Nothing, with the reason in
// *error, when the bytes are no UTF-16LE text (an odd count, a lone surrogate anywhere). The
// bytes are decoded and split in one pass and released before the names are handed back.
std::optional<QStringList> summaryNamesFromBytes(QByteArray bytes, QString* error);

// Reads a summary file whole. Nothing, with the reason in *error, when it is no regular file, is
// larger than any summary (1 GiB), or cannot be read or decoded.
std::optional<QStringList> readSummaryFile(const QString& path, QString* error);

} // namespace qm
