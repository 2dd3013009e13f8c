#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qm {

// Decodes UTF-16LE bytes as they are (a byte order mark stays in the text). Nothing when the
// bytes are no valid UTF-16LE: an odd count or a lone surrogate.
std::optional<QString> decodeUtf16le(const QByteArray& bytes);

// The clip names of a summary's text: the first field of every line between the header line
// ("_ TAPE NAME _") and the closing line ("######").
QStringList summaryNames(const QString& text);

// Reads a summary file whole. Nothing, with the reason in *error, when it cannot be read or
// decoded.
std::optional<QStringList> readSummaryFile(const QString& path, QString* error);

} // namespace qm
