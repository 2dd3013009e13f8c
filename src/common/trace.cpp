#include "trace.h"

#include <iostream>

namespace qm {

void trace(const QString& line) {
    std::cout << line.toLocal8Bit().constData() << std::endl;
}

} // namespace qm
