/*
 * Holds the main window's widgets and actions as public pointers, null until setupUi has filled
 * them. Qt's parent chain owns the objects, so deleting the form frees none of them.
 */
#pragma once

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QWidget;

// The window's form: fixed positions, no layouts. Children are created in the order that sets
// their stacking and Tab order.
class Ui_MainWindow {
public:
    QWidget* centralwidget = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QCheckBox* checkBox_sourceSub_other = nullptr;
    QPushButton* pick_video = nullptr;
    QPushButton* clear_media = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QLabel* info = nullptr;
    // Row numbers are indexes into the model's otherlist(), so the rows must keep its order.
    QTableWidget* tableWidget_2 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_Video = nullptr;
    QTableWidget* tableWidget = nullptr;
    QGroupBox* groupBox_4 = nullptr;
    QPushButton* render_new = nullptr;
    QPushButton* stop_copy = nullptr;
    QPushButton* save_missing = nullptr;
    QGroupBox* groupBox_5 = nullptr;
    QPushButton* pick_csv = nullptr;
    QPushButton* remove_selected = nullptr;
    QTableWidget* tableWidget_3 = nullptr;
    QLabel* label_Video_2 = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuCopy = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* actionNew_job = nullptr;
    QAction* action_quit = nullptr;
    QAction* actionOpen_the_manual = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionVerified_copy = nullptr;
    QAction* actionFrame_handles = nullptr;
    QAction* actionVerify_folder = nullptr;
    QStatusBar* statusbar = nullptr;

    void setupUi(QMainWindow* MainWindow);
};
