#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

// Writes `bytes` as the whole content of the file at `path`. The bytes go to a temporary file
// beside it that replaces the old file only once every byte has been written and synced, so a
// failure (a full disk, a lost volume) leaves the old file as it was. Returns false on any
// failure, with the reason in `error` if given.
//
// `allowDirectWrite` lets a writable file in a folder without write permission be replaced by
// writing it in place, where no temporary file can be made. That write is not atomic: if it
// fails, the file is left cut short (the failure is still reported).
bool saveWhole(const QString& path, const QByteArray& bytes, bool allowDirectWrite,
               QString* error = nullptr);

} // namespace qm
