/*
 * Creates the main window's widgets, menus and actions at fixed pixel positions. Small helpers
 * make each kind of object with a parent, an object name and its text, and setupUi calls them and
 * stores the results in the form's members. Signals are not connected here; Mywindow's constructor
 * does that after setupUi has returned, since it needs the finished pointers. Moving a creation
 * line can change which widget lies on top and where Tab goes next.
 */
#include "ui_mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

namespace {

// The parent owns the box, as with the other helpers here, so nobody deletes the result by hand.
// The geometry counts from the parent's top left corner.
QGroupBox* groupBox(QWidget* parent, const char* name, const QRect& geometry, const char* title) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setTitle(QString::fromUtf8(title));
    return box;
}

// ClickFocus lets a click focus the button but makes Tab pass over it, which leaves Tab to the
// check box and the tables that accept it.
QPushButton* button(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setText(QString::fromUtf8(text));
    b->setFocusPolicy(Qt::ClickFocus);
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setText(QString::fromUtf8(text));
    return l;
}

// Starts with one column and no rows; Mywindow fills it later and adds columns to the media table.
QTableWidget* table(QWidget* parent, const char* name, const QRect& geometry) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(QLatin1String(name));
    t->setGeometry(geometry);
    t->setColumnCount(1);
    t->setRowCount(0);
    return t;
}

// The window owns the action, but it appears in no menu until setupUi adds it to one.
QAction* action(QMainWindow* window, const char* name, const char* text) {
    auto* a = new QAction(window);
    a->setObjectName(QLatin1String(name));
    a->setText(QString::fromUtf8(text));
    return a;
}

} // namespace

// Must run once, before any member is used: a second call would create a second set of widgets and
// overwrite the pointers to the first.
void Ui_MainWindow::setupUi(QMainWindow* MainWindow) {
    MainWindow->setObjectName(QStringLiteral("MainWindow"));
    MainWindow->resize(1314, 858);

    actionNew_job = action(MainWindow, "actionNew_job", "New job");
    actionNew_job->setShortcut(QKeySequence::New);
    action_quit = action(MainWindow, "action_quit", "Quit");
    actionOpen_the_manual = action(MainWindow, "actionOpen_the_manual", "Open the manual");
    actionAbout = action(MainWindow, "actionAbout", "About");
    actionVerified_copy =
        action(MainWindow, "actionVerified_copy", "Verified copy (xxHash64, ASC MHL)");
    // Lets the menu entry carry a check mark; Mywindow sets it from the preferences.
    actionVerified_copy->setCheckable(true);
    // The three escaped bytes are one ellipsis character in UTF-8, which is why the helper decodes
    // the text with fromUtf8.
    actionFrame_handles = action(MainWindow, "actionFrame_handles", "Frame handles\xe2\x80\xa6");
    actionVerify_folder =
        action(MainWindow, "actionVerify_folder", "Verify a copied folder\xe2\x80\xa6");

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    // Children are placed relative to their box: the check box at (10, 60) in this box at (200,
    // 20) sits at (210, 80) in the central widget.
    groupBox_2 =
        groupBox(centralwidget, "groupBox_2", {200, 20, 161, 121}, "Step 2, pick media loc");
    checkBox_sourceSub_other = new QCheckBox(groupBox_2);
    checkBox_sourceSub_other->setObjectName(QStringLiteral("checkBox_sourceSub_other"));
    checkBox_sourceSub_other->setGeometry(10, 60, 151, 17);
    checkBox_sourceSub_other->setText(QStringLiteral("Include subfolders"));
    pick_video = button(groupBox_2, "pick_video", {10, 30, 141, 23}, "Pick video folder");
    clear_media = button(groupBox_2, "clear_media", {20, 86, 131, 23}, "Clear");

    // Starts at y 130, while the box of step 2 reaches down to 140, so the two overlap by a few
    // pixels. Created later, this one is drawn on top; the Clear button above ends at 128 and
    // stays uncovered.
    groupBox_3 = groupBox(centralwidget, "groupBox_3", {20, 130, 901, 41}, "Status");
    info = makeLabel(groupBox_3, "info", {10, 20, 881, 16}, "Info:");

    // The three tables stand at x 20, 450 and 880, each 411 wide, which leaves 19 pixels between
    // them. Mywindow::resizeEvent keeps that width and replaces the height, so a change of width
    // has to be made there too.
    tableWidget_2 = table(centralwidget, "tableWidget_2", {450, 200, 411, 591});
    label = makeLabel(centralwidget, "label", {20, 180, 111, 16}, "Database");
    label_Video = makeLabel(centralwidget, "label_Video", {450, 180, 111, 16}, "Media Files");
    tableWidget = table(centralwidget, "tableWidget", {20, 200, 411, 591});
    // This table never takes the keyboard focus, so Mywindow learns of its use from mouse presses,
    // while the other two are also noticed through focus changes.
    tableWidget->setFocusPolicy(Qt::NoFocus);

    groupBox_4 = groupBox(centralwidget, "groupBox_4", {380, 20, 150, 121}, "Copy / Save...");
    render_new = button(groupBox_4, "render_new", {10, 30, 131, 23}, "Copy");
    stop_copy = button(groupBox_4, "stop_copy", {10, 58, 131, 23}, "Stop");
    stop_copy->setEnabled(false); // until a copy runs
    save_missing = button(groupBox_4, "save_missing", {10, 86, 131, 23}, "Save missing");

    groupBox_5 = groupBox(centralwidget, "groupBox_5", {20, 20, 161, 101}, "Step 1, pick Summary");
    pick_csv = button(groupBox_5, "pick_csv", {10, 30, 141, 23}, "Pick Summary");
    remove_selected = button(groupBox_5, "remove_selected", {10, 60, 141, 23}, "Remove selected");

    tableWidget_3 = table(centralwidget, "tableWidget_3", {880, 200, 411, 591});
    label_Video_2 = makeLabel(centralwidget, "label_Video_2", {880, 180, 111, 16}, "Missing Files");

    // The main window takes ownership of the central widget, and with it of the boxes, labels and
    // tables inside.
    MainWindow->setCentralWidget(centralwidget);

    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(0, 0, 1314, 22);
    menuFile = new QMenu(menubar);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuFile->setTitle(QStringLiteral("File"));
    menuCopy = new QMenu(menubar);
    menuCopy->setObjectName(QStringLiteral("menuCopy"));
    menuCopy->setTitle(QStringLiteral("Copy"));
    menuHelp = new QMenu(menubar);
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->setTitle(QStringLiteral("Help"));
    MainWindow->setMenuBar(menubar);

    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // A menu enters the bar through its own action, and the order of these calls is the order from
    // left to right.
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuCopy->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionNew_job);
    menuFile->addAction(action_quit);
    menuCopy->addAction(actionVerified_copy);
    menuCopy->addAction(actionVerify_folder);
    // Mywindow appends the job panel's toggle after this entry, so that one comes last in the Copy
    // menu.
    menuCopy->addAction(actionFrame_handles);
    menuHelp->addAction(actionOpen_the_manual);
    menuHelp->addAction(actionAbout);

    // Mywindow sets its own title right after setupUi.
    MainWindow->setWindowTitle(QStringLiteral("MainWindow"));
}
