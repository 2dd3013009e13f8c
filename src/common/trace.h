#pragma once

#include <QString>

namespace qm {

// One trace line on standard output, flushed at once so that it shows up in order with the
// copy tool's own output. Safe from any thread.
void trace(const QString& line);

} // namespace qm
