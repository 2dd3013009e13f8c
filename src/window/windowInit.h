#pragma once

#include "core/job/copysetup.h"
#include "core/model/jobmodel.h"
#include "prefs/prefs.h"
#include "window/dialogs.h"
#include "window/running.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

class AppContext;
class JobPanel;
class QTableWidget;
class Ui_MainWindow;

namespace qm {
struct EndReport;
class CopyCheckTask;
class CopyJob;
class CopySetUpTask;
class ScanTask;
class VerifyTask;
} // namespace qm

// A media record's count of files and their total size, as the Media Files table and the clip
// info box show them: "3 files, 1.50 GB".
QString filesAndSize(const ClipInfo& clip);
// A record's folder as the Media Files table shows it: relative to the folder the user picked
// when inside it ("." for that folder itself), else whole; in the system's separators.
QString shownFolder(const QString& folder, const QString& picked);
// A record's start timecode and duration as the Media Files table shows them; empty unknown.
QString startText(const ClipInfo& clip);
QString durationText(const ClipInfo& clip);
// What an entry from an EDL or ALE says besides its name, one line each: "Reel: …", "Listed
// file: …"; empty for a summary's entry.
QString listedDetails(const CsvInfo& entry);

// The one window: a view over the job model. It owns the model, the running scan, folder check
// and copy job; its handlers gather input through the dialogs and widgets, call the core and
// show the result.
class Mywindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Mywindow(AppContext* context, QWidget* parent = nullptr);
    ~Mywindow() override;

    // Shell services (window/windowInit.cpp).
    void displayClips();
    void displayOther();
    void info(const QString& theText);
    void warnuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"));
    bool askuser(const QString& msg, const QString& thekind = QStringLiteral("Warning"));
    // A report with lists that may be long, in a dialog that fits the screen.
    // True when the user chose the report's action.
    bool showReport(const qm::EndReport& report);
    void sourceSubOther();

    // Replaces the dialogs and message boxes, for tests.
    void setDialogs(std::unique_ptr<Dialogs> replacement);
    Dialogs& dialogs() { return *dialogSeam; }

    // Clip list reader (window/pickcsv.cpp).
    void pick_csv(const QString& _fn = QString());

    // Media scan and drop (window/pickvideo.cpp). Both start a scan on a worker thread and
    // return; its result is applied when it ends.
    void pick_video();
    void pick_video(const QStringList& retlist, const QString& myDir);
    bool scanRunning() const { return bool(scanTask); }
    // Stops a running scan; nothing of it is added.
    void stopScan();

    // Matcher (window/findmatches.cpp), highlighting (window/showmatches.cpp) and the missing
    // list (window/savemissing.cpp).
    void findmatches();
    void remove_selected();
    void clear_media();
    // Empties the entries, the media and the tables for a new job, after asking when there is
    // anything to lose; refused while a scan or a copy runs.
    void newJob();
    // Selects every row of the table clicked last or reached with Tab (the Database table takes
    // no focus), of the Database table before any was.
    void selectAllRows();
    void showmatches(const QString& theOne, bool doubleclick = false);
    void saveMissing();

    // Copy job (window/rendering.cpp).
    void renderclips();
    void giveFeedBack();
    // A copy job runs, or the work before its first file.
    bool copyRunning() const { return bool(copyJob) || bool(checkTask) || bool(setUpTask); }
    qm::CopyJob* runningJob() const { return copyJob.get(); }
    // Stops the running copy, or the work before it: the job removes the partial copy of
    // its current file and still writes its records; its end report follows as ever.
    void stopCopy();
    // Waits, with the event loop running, until a copy job that was told to stop has ended; the
    // entry point calls it once the window is closed, in case the window went without its close.
    void finishWork();

    // The Copy menu (window/rendering.cpp): the choice of engine, and the check of a folder
    // against its ASC MHL history, on a worker thread.
    void verifiedCopy();
    void frameHandles();
    void verify_folder();
    bool verifyRunning() const { return bool(verifyTask); }
    // The files of the running or last copy job (window/jobpanel.cpp).
    JobPanel* jobPanel() const { return panel; }

    // Help menu and file opening (window/helpmenu.cpp).
    void open_file(const QString& thefile);
    void open_the_manual();
    void show_about();

    AppContext* context;
    Prefs prefs;
    Ui_MainWindow* ui;
    qm::JobModel model;

    // The clocks of the copy job's status line, replaceable in tests.
    std::function<double()> wallClock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    std::function<QTime()> timeOfDay = [] { return QTime::currentTime(); };
    // The feedback timer of the running copy job; null when none runs.
    QTimer* _stepTimer() const { return copyJob.ticker(); }

Q_SIGNALS:
    // A copy job was made and is about to start: its signals can be followed from the first.
    void copyStarting(qm::CopyJob* job);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A short box when a scan runs; true when the caller must stop.
    bool refusedDuringScan();
    void startScan(const QStringList& items, bool walk, const QString& myDir, bool fromDrop);
    void scanFinished(const qm::ScanTask& task, const QString& myDir, bool fromDrop);
    void jobFinished(const qm::CopyJob* job);
    // Offers to add output folders to the one chosen, up to four; warns of folders on one drive.
    // False when the user cancels.
    bool chooseMoreOutputFolders(qm::CopySettings& settings);
    // Checks the output folder and the clashes of the settings' items on a thread, then starts
    // the copy.
    void copyWith(const qm::CopySettings& settings);
    // Copies again, with the verified engine, the files of `changed` (relative to `folder`) that
    // are targets of this job: those whose copy lost its recorded hash are mended.
    void mendCopies(const QString& folder, const QStringList& changed);
    // The copy after the check for different files headed for one target: asks about those, then
    // sets the job up on a thread and starts it.
    void startCopy(qm::CopySettings settings, const QList<qm::Clash>& clashes);
    void launchCopy(qm::CopySetup& setup, QVector<qm::CopyOutcome::Kind> targetsThere);
    // The status line of the work before the first file, as far as it is.
    void showPreparing();
    // Stop can be pressed exactly while a copy, or the comparison before it, runs.
    void showCopyRunning();

    std::unique_ptr<Dialogs> dialogSeam;
    JobPanel* panel;
    Running<qm::CopyJob> copyJob{this};
    Running<qm::ScanTask> scanTask{this};
    Running<qm::VerifyTask> verifyTask{this};
    Running<qm::CopyCheckTask> checkTask{this};
    Running<qm::CopySetUpTask> setUpTask{this};
    QString statusBeforeScan;
    QTableWidget* lastTable = nullptr;
    // What the Media Files table shows: the records (sharing their data with the model's until
    // either changes) and the folder they are shown below.
    QList<ClipInfo> shownRecords;
    QString shownPicked;
    QMetaObject::Connection focusWatch;
    // The window is closing: set once the close is sure to come, a running copy is stopped
    // first and the window closes when it has ended.
    bool closing = false;
};
