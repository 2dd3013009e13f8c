#include "trace.h"

#include <QMutex>
#include <iostream>

namespace qm {

void trace(const QString& line) {
    // The set-up of a copy traces from a worker thread: its lines must not mix with others.
    static QMutex mutex;
    const QByteArray bytes = line.toLocal8Bit();
    const QMutexLocker lock(&mutex);
    std::cout << bytes.constData() << std::endl;
}

} // namespace qm
