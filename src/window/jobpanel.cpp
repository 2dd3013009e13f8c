/*
 * Shows a copy job's rows, progress bars and expected end in a floating window. Following a job
 * hooks its end signal and starts a timer, whose ticks bring the row model, bars and texts up to
 * date from the job's own counters. When the job ends, the timer stops, one last refresh takes the
 * final figures, and the panel lets go of the job but leaves them on view.
 */
#include "window/jobpanel.h"

#include "copy/copyjob.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

namespace {

// Bars count in thousandths: a job's bytes do not fit a bar's int.
constexpr int barSteps = 1000;

// Scales the work done to the bar's range and cuts it off at full: 300 of 1200 gives 300 * 1000 /
// 1200 = 250, and 1300 of 1200 gives 1000. A total of zero gives 0 instead of a division by zero.
int steps(qint64 done, qint64 total) {
    return total > 0 ? int(std::min(done, total) * barSteps / total) : 0;
}

} // namespace

JobPanel::JobPanel(QWidget* parent)
    : QDockWidget(QStringLiteral("Job"), parent), model(this), view(new QTableView),
      overall(new QProgressBar), current(new QProgressBar), figures(new QLabel),
      completion(new QLabel), timer(this) {
    setObjectName(QStringLiteral("jobPanel"));
    // Docked, it would take its room from the tables, whose size the window fixes.
    setAllowedAreas(Qt::NoDockWidgetArea);
    setFeatures(DockWidgetClosable | DockWidgetMovable | DockWidgetFloatable);
    setFloating(true);
    resize(900, 400);
    toggleViewAction()->setObjectName(QStringLiteral("actionJob_panel"));
    toggleViewAction()->setText(QStringLiteral("Job panel"));
    // The triggered signal comes from the user choosing the action, not from show() or hide() in
    // code, so the hide() below leaves shownForJobs true.
    connect(toggleViewAction(), &QAction::triggered, this,
            [this](bool checked) { shownForJobs = checked; });

    view->setObjectName(QStringLiteral("jobRows"));
    view->setModel(&model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    // Fixed sizes: sizing to the contents would read every one of thousands of rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(qm::JobRows::File, 380);
    view->setColumnWidth(qm::JobRows::State, 260);
    view->setColumnWidth(qm::JobRows::Size, 100);

    overall->setObjectName(QStringLiteral("jobProgress"));
    current->setObjectName(QStringLiteral("fileProgress"));
    for (QProgressBar* bar : {overall, current}) {
        bar->setRange(0, barSteps);
        bar->setValue(0);
    }
    figures->setObjectName(QStringLiteral("jobFigures"));
    completion->setObjectName(QStringLiteral("jobCompletion"));

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->addWidget(new QLabel(QStringLiteral("Job:")), 0, 0);
    grid->addWidget(overall, 0, 1);
    grid->addWidget(figures, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("File:")), 1, 0);
    grid->addWidget(current, 1, 1);
    grid->addWidget(completion, 1, 2);
    grid->addWidget(view, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setWidget(body);
    hide();

    timer.setInterval(refreshMs);
    connect(&timer, &QTimer::timeout, this, &JobPanel::refresh);
}

void JobPanel::closeEvent(QCloseEvent* event) {
    // Closed by its own button: it stays hidden for the next jobs too, until shown again.
    shownForJobs = false;
    QDockWidget::closeEvent(event);
}

// Lets go of the job without stopping it; the disconnect keeps a later end of that job from
// reaching the emptied panel.
void JobPanel::clear() {
    if (job)
        job->disconnect(this);
    job = nullptr;
    timer.stop();
    model.clear();
    overall->setValue(0);
    current->setValue(0);
    figures->clear();
    completion->clear();
}

void JobPanel::follow(qm::CopyJob* followed) {
    if (job)
        job->disconnect(this);
    job = followed;
    model.follow(followed);
    overall->setValue(0);
    current->setValue(0);
    figures->clear();
    completion->clear();
    connect(followed, &qm::CopyJob::finished, this, &JobPanel::jobFinished);
    timer.start();
    if (shownForJobs)
        show();
}

// Runs on each tick and once more from jobFinished. Without a job only the waiting row changes are
// flushed.
void JobPanel::refresh() {
    model.flush();
    if (!job)
        return;
    const int files = job->items().size();
    const qint64 total = job->workTotal();
    // With no work to measure, the bar can only be empty or full, and it is full once every file
    // has ended.
    overall->setValue(total > 0                    ? steps(job->workDone(), total)
                      : job->filesEnded() == files ? barSteps
                                                   : 0);
    current->setValue(steps(job->currentWork(), job->currentWorkTotal()));
    figures->setText(
        qm::filesAndGbText(job->filesEnded(), files, job->bytesDone(), job->bytesTotal()));
    if (job->isRunning())
        completion->setText(qm::completionText(job->wallClock() - job->startSeconds(),
                                               job->workDone(), total, job->timeOfDay()));
}

void JobPanel::jobFinished() {
    timer.stop();
    // Needs the job still set, since the final figures come from its counters; the pointer is
    // cleared only at the end.
    refresh();
    // The last file ended with the job, unless it was stopped first.
    if (job->filesEnded() == job->items().size())
        current->setValue(barSteps);
    completion->setText(QStringLiteral("Ended at ") +
                        job->timeOfDay().toString(QStringLiteral("HH:mm:ss")));
    // The rows and texts stay on view until the next follow or clear.
    job->disconnect(this);
    job = nullptr;
}
