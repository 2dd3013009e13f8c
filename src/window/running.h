#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// One piece of long work that the window runs (a scan, a folder check, a copy job): the task
// while it runs, the ticker that shows its progress, and their cleanup once it has finished. The
// task is anything with start() and a `finished` signal.
template <class T> class Running {
public:
    explicit Running(QObject* window) : owner(window) {}
    ~Running() { drop(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    T* get() const { return task; }
    T* operator->() const { return task; }
    explicit operator bool() const { return task != nullptr; }
    // The ticker of the running task; null when none runs.
    QTimer* ticker() const { return timer; }

    // Runs `started`: `tick` every `intervalMs` until it has finished, then the task and the
    // ticker are let go and `done` is called with the task, which stays valid until the event
    // loop has its turn again. `done` may come before this returns.
    void start(T* started, int intervalMs, std::function<void()> tick,
               std::function<void(T&)> done) {
        task = started;
        QObject::connect(task, &T::finished, owner, [this, done] {
            T* ended = task;
            task = nullptr;
            // Not deleted here: this runs inside the task's own signal.
            ended->deleteLater();
            delete timer;
            timer = nullptr;
            done(*ended);
        });
        timer = new QTimer(owner);
        QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
        timer->start(intervalMs);
        task->start();
    }

    // Lets a running task go without hearing from it again; its destructor stops it and waits.
    void drop() {
        if (!task)
            return;
        task->disconnect(owner);
        delete task;
        task = nullptr;
        delete timer;
        timer = nullptr;
    }

private:
    QObject* owner;
    T* task = nullptr;
    QTimer* timer = nullptr;
};
