#include "task.h"

#include <QThread>

namespace qm {

Task::Task(QObject* parent) : QObject(parent) {}

Task::~Task() {
    // Only a subclass that did not stop its work first comes here with a thread; waiting is all
    // that is left to do.
    if (!thread)
        return;
    thread->wait();
    delete thread;
}

void Task::start() {
    Q_ASSERT(!thread);
    thread = QThread::create([this] { ended = run(); });
    // Delivered on the owner's thread, after the worker has written its result.
    connect(thread, &QThread::finished, this, &Task::threadEnded);
    thread->start();
}

void Task::cancel() {
    requestStop();
}

void Task::stopAndWait() {
    if (!thread)
        return;
    requestStop();
    thread->wait();
    delete thread;
    thread = nullptr;
}

void Task::threadEnded() {
    if (!thread)
        return;
    thread->wait();
    delete thread;
    thread = nullptr;
    Q_EMIT finished();
}

} // namespace qm
