#pragma once

#include "core/job/clashes.h"
#include "core/job/copysetup.h"
#include "core/job/outputchecks.h"
#include "core/model/jobmodel.h"
#include "core/tasks/task.h"

#include <atomic>
#include <optional>

namespace qm {

// Everything a copy does before the question about clashes, on a thread of its own: for 10,000
// files the items, the checks of the output folder and the grouping of the targets take longer
// than the window may wait, and comparing the content of large files of equal size (the verified
// engine) as long as reading them. It stops at the first thing that keeps the copy from starting.
// It works on copies of the model and the settings, as the window's lists may change meanwhile.
class CopyCheckTask : public Task {
    Q_OBJECT

public:
    // In this order; `progressed` comes as each begins.
    enum class Step { Items, OutputFolder, Clashes, Comparing };
    Q_ENUM(Step)

    CopyCheckTask(JobModel model, CopySettings settings, QStringList mediaFolders,
                  QObject* parent = nullptr);
    // Stops the work and waits for its thread.
    ~CopyCheckTask() override;

    // Read from any thread.
    Step step() const { return current; }
    int itemCount() const { return items; }
    // How far the comparison is, in bytes.
    qint64 bytesDone() const { return check.bytesDone; }
    qint64 bytesTotal() const { return check.bytesTotal; }

    // Valid once `finished` has come with Done: the copy may start when neither holds anything
    // (and there were items to copy), after the user has decided the clashes.
    const QList<OutputProblem>& problems() const { return found; }
    const QList<Clash>& clashes() const { return clashList; }

private:
    End run() override;
    void requestStop() override { check.cancel = true; }
    void enter(Step step);

    const JobModel model;
    const CopySettings settings;
    const QStringList mediaFolders;
    ClashCheck check;
    std::atomic<Step> current{Step::Items};
    std::atomic<int> items{0};
    QList<OutputProblem> found;
    QList<Clash> clashList;
};

// setUpCopy on a thread of its own: it builds the items again and makes the folders they need,
// and for the system's tool looks at the targets that are there already.
// A stop cannot break it off (the folders made stay, as on a failure); it only keeps the result
// from being used.
class CopySetUpTask : public Task {
    Q_OBJECT

public:
    CopySetUpTask(JobModel model, CopySettings settings, QObject* parent = nullptr);
    ~CopySetUpTask() override;

    // Valid once `finished` has come with Done: empty when a folder could not be made.
    std::optional<CopySetup>& result() { return setup; }
    // For the system's tool, what the job finds of its targets at its start (see
    // CopyJob::targetsThere), looked at here so that the job's start does not.
    QVector<CopyOutcome::Kind> targetsThere() const { return there; }

private:
    End run() override;
    void requestStop() override { stop = true; }

    const JobModel model;
    const CopySettings settings;
    std::atomic<bool> stop{false};
    std::optional<CopySetup> setup;
    QVector<CopyOutcome::Kind> there;
};

} // namespace qm
