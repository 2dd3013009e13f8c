#include "windowInit.h"

#include "copy/copyjob.h"
#include "core/job/reports.h"
#include "core/tasks/copyprep.h"
#include "core/tasks/scantask.h"
#include "core/tasks/verifytask.h"
#include "ui_mainwindow.h"
#include "window/appcontext.h"
#include "window/jobpanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>

namespace {

// Refills a one-column table in one go: per-row appends would make the refresh of a
// hundred-thousand-row table crawl.
void fillColumn(QTableWidget* table, const QStringList& texts) {
    table->setUpdatesEnabled(false);
    table->setRowCount(0);
    table->setRowCount(texts.size());
    for (int row = 0; row < texts.size(); ++row)
        table->setItem(row, 0, new QTableWidgetItem(texts.at(row)));
    table->setUpdatesEnabled(true);
}

} // namespace

Mywindow::Mywindow(AppContext* ctx, QWidget* parent)
    : QMainWindow(parent), context(ctx), ui(new Ui_MainWindow), dialogSeam(new Dialogs) {
    setAcceptDrops(true);
    prefs.loadprefs();

    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Quillmere"));
    panel = new JobPanel(this);
    ui->menuCopy->addAction(panel->toggleViewAction());

    connect(ui->pick_csv, &QPushButton::clicked, this, [this] { pick_csv(); });
    connect(ui->remove_selected, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(ui->pick_video, &QPushButton::clicked, this, [this] { pick_video(); });
    connect(ui->clear_media, &QPushButton::clicked, this, [this] { clear_media(); });
    connect(ui->save_missing, &QPushButton::clicked, this, [this] { saveMissing(); });
    connect(ui->render_new, &QPushButton::clicked, this, [this] { renderclips(); });
    connect(ui->stop_copy, &QPushButton::clicked, this, [this] { stopCopy(); });
    connect(ui->actionNew_job, &QAction::triggered, this, [this] { newJob(); });
    connect(ui->action_quit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionOpen_the_manual, &QAction::triggered, this, [this] { open_the_manual(); });
    connect(ui->actionAbout, &QAction::triggered, this, [this] { show_about(); });
    connect(ui->checkBox_sourceSub_other, &QCheckBox::clicked, this, [this] { sourceSubOther(); });
    ui->actionVerified_copy->setChecked(prefs.verifiedCopy());
    connect(ui->actionVerified_copy, &QAction::triggered, this, [this] { verifiedCopy(); });
    connect(ui->actionFrame_handles, &QAction::triggered, this, [this] { frameHandles(); });
    connect(ui->actionVerify_folder, &QAction::triggered, this, [this] { verify_folder(); });

    ui->checkBox_sourceSub_other->setChecked(prefs.sourceSubOther());

    const std::pair<QTableWidget*, const char*> headers[] = {
        {ui->tableWidget, "Name"}, {ui->tableWidget_2, "Filename"}, {ui->tableWidget_3, "Name"}};
    for (const auto& [table, label] : headers) {
        table->setHorizontalHeaderLabels({QString::fromLatin1(label)});
        table->horizontalHeader()->setFixedHeight(28);
        table->setColumnWidth(0, 380);
    }

    // The table a user works in: the one clicked last, or reached with Tab.
    for (QTableWidget* table : {ui->tableWidget, ui->tableWidget_2, ui->tableWidget_3})
        connect(table, &QTableWidget::pressed, this, [this, table] { lastTable = table; });
    focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QTableWidget* table : {ui->tableWidget_2, ui->tableWidget_3})
            if (now == table)
                lastTable = table;
    });
    auto* selectAll = new QAction(this);
    selectAll->setObjectName(QStringLiteral("actionSelect_all"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    addAction(selectAll);
    connect(selectAll, &QAction::triggered, this, [this] { selectAllRows(); });

    connect(ui->tableWidget, &QTableWidget::clicked, this, [this] { showmatches("Source"); });
    connect(ui->tableWidget, &QTableWidget::doubleClicked, this,
            [this] { showmatches("Source", true); });
    connect(ui->tableWidget_2, &QTableWidget::clicked, this, [this] { showmatches("Target"); });
    connect(ui->tableWidget_2, &QTableWidget::doubleClicked, this,
            [this] { showmatches("Target", true); });

    // Escape stops a running scan, folder check or copy, as Stop does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::ApplicationShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        stopScan();
        if (verifyTask)
            verifyTask->cancel();
        stopCopy();
    });
}

Mywindow::~Mywindow() {
    // The widgets' own destruction moves the focus: the window, half gone by then, must not hear.
    disconnect(focusWatch);
    // Neither the scan nor the copy may report to a window that is half gone; their own
    // destructors stop them.
    scanTask.drop();
    verifyTask.drop();
    checkTask.drop();
    setUpTask.drop();
    copyJob.drop();
    delete ui;
}

void Mywindow::setDialogs(std::unique_ptr<Dialogs> replacement) {
    dialogSeam = std::move(replacement);
}

void Mywindow::sourceSubOther() {
    prefs.setFlag("sourceSubOther", !prefs.sourceSubOther());
}

void Mywindow::displayClips() {
    const QList<CsvInfo>& todolist = model.todolist();
    if (todolist.isEmpty())
        return;
    ui->tableWidget->setColumnCount(1);
    ui->tableWidget_3->setColumnCount(1);
    ui->tableWidget->setHorizontalHeaderLabels({QStringLiteral("Reel aka Name")});
    QStringList all;
    QStringList missing;
    all.reserve(todolist.size());
    for (const CsvInfo& entry : todolist) {
        all << entry.basename;
        if (entry.sourcepath.isEmpty())
            missing << entry.missingText();
    }
    fillColumn(ui->tableWidget, all);
    fillColumn(ui->tableWidget_3, missing);
    // Entries of one name from several cards differ only in these.
    for (int i = 0, m = 0; i < todolist.size(); ++i) {
        const CsvInfo& entry = todolist.at(i);
        const QString details = listedDetails(entry).trimmed();
        if (!details.isEmpty())
            ui->tableWidget->item(i, 0)->setToolTip(details);
        if (entry.sourcepath.isEmpty()) {
            if (!details.isEmpty())
                ui->tableWidget_3->item(m, 0)->setToolTip(details);
            ++m;
        }
    }
}

QString listedDetails(const CsvInfo& entry) {
    QString text;
    if (!entry.reel.isEmpty())
        text += QStringLiteral("Reel: ") + entry.reel + QLatin1Char('\n');
    if (!entry.listedPath.isEmpty())
        text += QStringLiteral("Listed file: ") + entry.listedPath + QLatin1Char('\n');
    return text;
}

QString filesAndSize(const ClipInfo& clip) {
    return QStringLiteral("%1 files, %2").arg(clip.members.size()).arg(qm::sizeText(clip.bytes));
}

QString shownFolder(const QString& folder, const QString& picked) {
    const QString base = QDir::cleanPath(picked);
    const QString path = QDir::cleanPath(folder);
    if (!base.isEmpty() && path == base)
        return QStringLiteral(".");
    if (!base.isEmpty() && path.startsWith(base + QLatin1Char('/')))
        return QDir::toNativeSeparators(path.mid(base.size() + 1));
    return QDir::toNativeSeparators(path);
}

QString startText(const ClipInfo& clip) {
    return clip.start ? clip.start->toString() : QString();
}

QString durationText(const ClipInfo& clip) {
    if (!clip.start || clip.frames <= 0)
        return QString();
    // A length, not a label: counted without dropped frame numbers.
    return Timecode::fromFrames(TimecodeRate(clip.start->framerate()), double(clip.frames))
        .toString();
}

void Mywindow::displayOther() {
    const QList<ClipInfo>& records = model.otherlist();
    const QString picked = prefs.lastinputotherloc();
    // The matcher runs again at the end of every copy, which changes no record: ten thousand
    // rows are not made anew to show the same.
    QTableWidget* table = ui->tableWidget_2;
    if (records.isSharedWith(shownRecords) && picked == shownPicked &&
        table->rowCount() == records.size())
        return;
    shownRecords = records;
    shownPicked = picked;
    QStringList rows;
    rows.reserve(records.size());
    bool anyIncomplete = false;
    for (const ClipInfo& clip : records) {
        // A camera clip shows its main file or folder; the count and size tell it is more.
        QString row = clip.fn;
        if (clip.members.size() > 1)
            row += QStringLiteral("  (%1)").arg(filesAndSize(clip));
        if (clip.incomplete) {
            row += QStringLiteral("  [incomplete]");
            anyIncomplete = true;
        }
        rows << row;
    }
    fillColumn(ui->tableWidget_2, rows);
    // Beside the name: where the file is and its size, which tell two files of one name apart,
    // and what the media tell of their timecode (empty where unknown).
    if (!records.isEmpty()) {
        table->setUpdatesEnabled(false);
        table->setColumnCount(6);
        table->setHorizontalHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Folder"),
                                          QStringLiteral("Size"), QStringLiteral("Start TC"),
                                          QStringLiteral("Duration"), QStringLiteral("Reel")});
        for (int row = 0; row < records.size(); ++row) {
            const ClipInfo& clip = records.at(row);
            auto* folder = new QTableWidgetItem(shownFolder(clip.folder, picked));
            folder->setToolTip(QDir::toNativeSeparators(clip.folder));
            table->setItem(row, 1, folder);
            auto* size = new QTableWidgetItem(qm::sizeText(clip.bytes));
            size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, 2, size);
            auto* start = new QTableWidgetItem(startText(clip));
            // Why a file tells no timecode, where it could not be read.
            if (!clip.metadataError.isEmpty())
                start->setToolTip(clip.metadataError);
            table->setItem(row, 3, start);
            table->setItem(row, 4, new QTableWidgetItem(durationText(clip)));
            table->setItem(row, 5, new QTableWidgetItem(clip.reel));
        }
        table->setUpdatesEnabled(true);
    }
    if (!anyIncomplete)
        return;
    for (int row = 0; row < records.size(); ++row) {
        if (!records.at(row).incomplete)
            continue;
        QTableWidgetItem* item = ui->tableWidget_2->item(row, 0);
        item->setForeground(QColor(200, 30, 30));
        item->setToolTip(QStringLiteral("Incomplete: ") + records.at(row).incompleteReason);
    }
}

void Mywindow::info(const QString& theText) {
    ui->info->setText(theText);
}

void Mywindow::warnuser(const QString& msg, const QString& thekind) {
    dialogSeam->about(this, thekind, msg);
}

bool Mywindow::showReport(const qm::EndReport& report) {
    return dialogSeam->report(this, report, [this](const QString& path) { open_file(path); });
}

bool Mywindow::askuser(const QString& msg, const QString& thekind) {
    return dialogSeam->question(this, thekind, msg);
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const int h = std::max(0, geometry().height() - 235);
    for (QTableWidget* table : {ui->tableWidget, ui->tableWidget_2, ui->tableWidget_3})
        table->setFixedSize(411, h);
}

void Mywindow::closeEvent(QCloseEvent* event) {
    // A copy is not given up unasked. Stopped, it still removes its partial file and writes its
    // records, which takes a moment: the window closes again once it has ended, without waiting
    // here.
    if (copyRunning()) {
        event->ignore();
        if (closing || !askuser(QStringLiteral("A copy is running. Stop it and close?")))
            return;
        closing = true;
        stopCopy();
        return;
    }
    // A scan is dropped, a folder check told to stop.
    closing = true;
    stopScan();
    if (verifyTask)
        verifyTask->cancel();
    prefs.saveprefs();
    event->accept();
}

void Mywindow::finishWork() {
    if (!copyJob || !copyJob->isRunning())
        return;
    QEventLoop loop;
    connect(copyJob.get(), &qm::CopyJob::finished, &loop, &QEventLoop::quit);
    // The job ends within its grace period and the kill after it; this is only a last guard.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}
