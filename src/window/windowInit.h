#pragma once

#include "common/numbers.h"
#include "import/clipinfo.h"
#include "import/csvInfo.h"
#include "import/mediascan.h"
#include "prefs/prefs.h"
#include "timecode/timecode.h"
#include "window/dialogs.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QProcess>
#include <QStringList>
#include <QTime>
#include <array>
#include <functional>
#include <memory>

class AppContext;
class QTimer;
class Ui_MainWindow;

// [database position, media position]
using MatchPair = std::array<int, 2>;

// The one window. It owns all state; the handlers of every step are its operations and live in
// the folder of their subsystem.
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
    void sourceSubOther();

    // Replaces the dialogs and message boxes, for tests.
    void setDialogs(std::unique_ptr<Dialogs> replacement);
    Dialogs& dialogs() { return *dialogSeam; }

    // Summary reader (import/pickcsv.cpp).
    void pick_csv(const QString& _fn = QString());

    // Media scan and drop (import/pickvideo.cpp).
    ScanResult getfiles(const QStringList& namelist, bool sourceSub, const QStringList& extlist);
    void pick_video();
    void pick_video(const QStringList& retlist, const QString& myDir);

    // Matcher (matching/findmatches.cpp), highlighting (matching/showmatches.cpp) and the missing
    // list (matching/savemissing.cpp).
    void findmatches();
    void remove_selected();
    void clear_media();
    void showmatches(const QString& theOne, bool doubleclick = false);
    void saveMissing();

    // Copy job (copy/rendering.cpp).
    void renderclips();
    void createclip();
    void readStdOutput(QProcess* proc);
    void renderdone(int exitCode, QProcess::ExitStatus exitStatus);
    void giveFeedBack();
    // Ends a running job at once: the timer stops and the copy process is ended without
    // starting the next file. Used when the window closes.
    void abortCopy();
    bool copyRunning() const { return _stepTimer != nullptr; }

    // Help menu and file opening (window/helpmenu.cpp).
    void open_file(const QString& thefile);
    void open_the_manual();
    void show_about();

    AppContext* context;
    Prefs prefs;
    Ui_MainWindow* ui;

    QList<CsvInfo> todolist;
    QList<ClipInfo> otherlist;
    QList<MatchPair> matchlist;
    QStringList tempcliplist;
    qm::GbFigure totalSizeToCopy;

    // Copy job state.
    qm::GbFigure totalAmountCopied;
    double cursize = 0.0;
    double percentageDone = 0.0;
    QString feedbackname;
    Timecode copyStartTime; // the time of day the job started, at "25"
    double copyStartSecs = 0.0;
    QTimer* _stepTimer = nullptr;
    QProcess* copyProcess = nullptr; // the running copy, a child of the window
    QString copyTarget;              // where copyProcess writes
    QString copyError;               // why the copy tool could not be started
    QStringList failedCopies;        // sources whose copy failed in this job
    // The clocks of the status line, replaceable in tests.
    std::function<double()> wallClock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    std::function<QTime()> timeOfDay = [] { return QTime::currentTime(); };

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::unique_ptr<Dialogs> dialogSeam;
};
