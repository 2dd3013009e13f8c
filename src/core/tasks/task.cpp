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
    thread->setStackSize(stackSize);
    thread->start();
    if (thread->isRunning() || thread->isFinished())
        return;
    // No thread (the system is out of them, or refused its stack): `finished` must still come, or
    // the owner would wait for it forever.
    delete thread;
    thread = nullptr;
    ended = {Outcome::Failed, QStringLiteral("the system could not start a thread for this work")};
    notStarted(ended.error);
    QMetaObject::invokeMethod(this, &Task::finished, Qt::QueuedConnection);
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
