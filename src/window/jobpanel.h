#pragma once

#include "core/job/jobrows.h"

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QTableView;

namespace qm {
class CopyJob;
} // namespace qm

// The job panel: the files of the running or last copy job with their states, a bar for the whole
// job and one for the current file, how many files and GB are done, and when the job will end.
// A window of its own beside the main window, which keeps its fixed form; Copy > Job panel shows
// and hides it. It is refreshed on a timer while a job runs.
class JobPanel : public QDockWidget {
    Q_OBJECT

public:
    explicit JobPanel(QWidget* parent = nullptr);

    // Clears the panel and follows `job`, which has not started yet; shows the panel unless the
    // user has hidden it.
    void follow(qm::CopyJob* job);
    // Empty, following no job: the start of a new job.
    void clear();

    qm::JobRows& rows() { return model; }
    QTableView* table() const { return view; }
    QProgressBar* overallBar() const { return overall; }
    QProgressBar* fileBar() const { return current; }
    QLabel* figuresLabel() const { return figures; }
    QLabel* completionLabel() const { return completion; }

    // Between two refreshes while a job runs.
    static constexpr int refreshMs = 200;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void jobFinished();

    qm::JobRows model;
    QPointer<qm::CopyJob> job;
    QTableView* view;
    QProgressBar* overall;
    QProgressBar* current;
    QLabel* figures;
    QLabel* completion;
    QTimer timer;
    bool shownForJobs = true; // the user has not hidden it
};
