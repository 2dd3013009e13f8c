#pragma once

#include <QObject>
#include <QString>

class QThread;

namespace qm {

// Long work on a thread of its own, so that a big tree, a slow share or a large file never holds
// the event loop of the window or of the pull. The owner starts it, reads its figures while it
// runs (each task offers its own, readable from any thread, so that a ticker can show them), may
// cancel it, and learns of the end through `finished`, on the owner's thread, with the outcome.
// A task may be started again once `finished` has come.
class Task : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Cancelled, Failed };
    Q_ENUM(Outcome)

    ~Task() override;

    void start();
    // Asks the work to stop; it looks between steps. Never blocks: `finished` follows. A cancel
    // that comes before start() is seen at the work's first look.
    void cancel();
    bool isRunning() const { return thread != nullptr; }

    // Valid once `finished` has come.
    Outcome outcome() const { return ended.outcome; }
    // Why it failed; empty otherwise.
    QString error() const { return ended.error; }

Q_SIGNALS:
    // Emitted on the task's own thread when the work reaches a new step (each task says which).
    // The figures tell how far it is; a direct connection may cancel there.
    void progressed();
    void finished();

protected:
    explicit Task(QObject* parent = nullptr);

    struct End {
        Outcome outcome = Outcome::Done;
        QString error;
    };
    // The work, on the task's thread. It reads only what it was given before start() and writes
    // only what the owner reads after `finished` or through the figures.
    virtual End run() = 0;
    // Tells the work to stop: sets the flag it looks at. Called on the owner's thread.
    virtual void requestStop() = 0;
    // Stops the work and waits for its thread. A subclass calls it first in its destructor: the
    // work uses the subclass's members, which are gone by the time this class's destructor runs.
    void stopAndWait();

private:
    void threadEnded();

    QThread* thread = nullptr;
    End ended;
};

} // namespace qm
