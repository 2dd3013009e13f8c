/*
 * Drives the main window through its widgets and public methods and checks what the user would see
 * against what the model and preferences hold. Window tests build their own WindowFixture, which
 * supplies a work folder, a preferences file and scripted dialogs, so lists and settings do not
 * leak between them. A typical test queues dialog answers or fills the model, triggers a button,
 * action or method, then compares table columns, status text and recorded dialogs. Answers have to
 * be queued before the action that opens the dialog. Functions ending in _data supply the rows
 * that Qt Test feeds to the function of the same name.
 */
#include "testsupport.h"
#include "window/theme.h"
#include "window/ui_mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

namespace {

// Reads the first column from top to bottom. A cell without an item gives an empty string, so it
// cannot be told apart from an item with empty text, but the list length still equals the row
// count.
QStringList column(QTableWidget* table) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, 0) ? table->item(r, 0)->text() : QString());
    return texts;
}

// Builds a media record with consistent path fields: clip("A001", 0.1) has fn "A001.mov" and
// fullpath "/media/A001.mov". The size is in GB, the unit the status line adds up. No file is
// created on disk.
ClipInfo clip(const QString& stem, double size, const QString& folder = "/media") {
    ClipInfo c;
    c.basename = stem;
    c.fn = stem + ".mov";
    c.folder = folder;
    c.fullpath = folder + "/" + c.fn;
    c.fileSize = size;
    return c;
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first. A failed QVERIFY
// or QCOMPARE returns from the function it stands in, so the lines after it may rely on what it
// checked.
class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The result is dropped; the call makes sure the shared context exists before the first
    // fixture or theme test needs it.
    void initTestCase() { testContext(); }

    // Positions are relative to the parent widget, so a row only makes sense together with its
    // parent column. For example pick_csv at (10, 30) inside groupBox_5 at (20, 20) lies at (30,
    // 50) in the central widget.
    void formGeometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("groupBox_5")
            << "groupBox_5"
            << "centralwidget" << QRect(20, 20, 161, 101) << "Step 1, pick Summary";
        QTest::newRow("pick_csv") << "pick_csv"
                                  << "groupBox_5" << QRect(10, 30, 141, 23) << "Pick Summary";
        QTest::newRow("remove_selected")
            << "remove_selected"
            << "groupBox_5" << QRect(10, 60, 141, 23) << "Remove selected";
        QTest::newRow("groupBox_2")
            << "groupBox_2"
            << "centralwidget" << QRect(200, 20, 161, 121) << "Step 2, pick media loc";
        QTest::newRow("pick_video")
            << "pick_video"
            << "groupBox_2" << QRect(10, 30, 141, 23) << "Pick video folder";
        // The row tag is shorter than the object name here; the lookup uses the name column, and
        // the tag only labels the row in the test output.
        QTest::newRow("checkBox") << "checkBox_sourceSub_other"
                                  << "groupBox_2" << QRect(10, 60, 151, 17) << "Include subfolders";
        QTest::newRow("clear_media") << "clear_media"
                                     << "groupBox_2" << QRect(20, 86, 131, 23) << "Clear";
        QTest::newRow("groupBox_4")
            << "groupBox_4"
            << "centralwidget" << QRect(380, 20, 150, 121) << "Copy / Save...";
        QTest::newRow("render_new") << "render_new"
                                    << "groupBox_4" << QRect(10, 30, 131, 23) << "Copy";
        QTest::newRow("stop_copy") << "stop_copy"
                                   << "groupBox_4" << QRect(10, 58, 131, 23) << "Stop";
        QTest::newRow("save_missing") << "save_missing"
                                      << "groupBox_4" << QRect(10, 86, 131, 23) << "Save missing";
        QTest::newRow("groupBox_3") << "groupBox_3"
                                    << "centralwidget" << QRect(20, 130, 901, 41) << "Status";
        QTest::newRow("info") << "info"
                              << "groupBox_3" << QRect(10, 20, 881, 16) << "Info:";
        QTest::newRow("label") << "label"
                               << "centralwidget" << QRect(20, 180, 111, 16) << "Database";
        QTest::newRow("label_Video")
            << "label_Video"
            << "centralwidget" << QRect(450, 180, 111, 16) << "Media Files";
        QTest::newRow("label_Video_2")
            << "label_Video_2"
            << "centralwidget" << QRect(880, 180, 111, 16) << "Missing Files";
        // The empty text is a placeholder for tables and the menu bar: formGeometry compares text
        // for group boxes, buttons and labels only.
        QTest::newRow("tableWidget") << "tableWidget"
                                     << "centralwidget" << QRect(20, 200, 411, 591) << "";
        QTest::newRow("tableWidget_2") << "tableWidget_2"
                                       << "centralwidget" << QRect(450, 200, 411, 591) << "";
        QTest::newRow("tableWidget_3") << "tableWidget_3"
                                       << "centralwidget" << QRect(880, 200, 411, 591) << "";
        QTest::newRow("menubar") << "menubar"
                                 << "MainWindow" << QRect(0, 0, 1314, 22) << "";
    }
    void formGeometry() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        WindowFixture f; // not shown: the resize rule has not run yet
        auto* w = f.window().findChild<QWidget*>(name);
        // Stops at a missing or renamed widget before the pointer is used below.
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), geometry);
        // The widget's type decides where its text is read: title() for a group box, text() for
        // buttons and labels. QAbstractButton covers both the push buttons and the check box.
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QCOMPARE(box->title(), text);
            QVERIFY(!box->isCheckable());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QCOMPARE(button->text(), text);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            QCOMPARE(label->text(), text);
        }
    }

    // Pins what the geometry table cannot express: child order, focus policies, headers, menu
    // order and the state of a fresh window.
    void formStructure() {
        WindowFixture f;
        Mywindow& w = f.window();
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillmere"));
        QCOMPARE(w.size(), QSize(1314, 858));
        QVERIFY(w.acceptDrops());

        // Creation order of the central widget's children is stacking and Tab order.
        QStringList order;
        // children() also returns objects that are not widgets, such as layouts, so those are
        // skipped before the names are compared.
        for (QObject* child : w.centralWidget()->children())
            if (child->isWidgetType())
                order << child->objectName();
        QCOMPARE(order, QStringList({"groupBox_2", "groupBox_3", "tableWidget_2", "label",
                                     "label_Video", "tableWidget", "groupBox_4", "groupBox_5",
                                     "tableWidget_3", "label_Video_2"}));
        QStringList inBox2;
        // No widget filter here: an extra child of any kind, a layout included, would change the
        // list and fail the comparison.
        for (QObject* child : w.findChild<QGroupBox*>("groupBox_2")->children())
            inBox2 << child->objectName();
        QCOMPARE(inBox2, QStringList({"checkBox_sourceSub_other", "pick_video", "clear_media"}));

        // With ClickFocus the buttons are left out of the Tab chain but still take focus when
        // clicked.
        for (QPushButton* b : w.findChildren<QPushButton*>())
            QCOMPARE(b->focusPolicy(), Qt::ClickFocus);
        // This table never takes keyboard focus, so Ctrl+A cannot depend on the focus widget to
        // find it; ctrlASelectsAllRows covers that case.
        QCOMPARE(w.findChild<QTableWidget*>("tableWidget")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.findChild<QTableWidget*>("tableWidget_2")->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(w.findChild<QCheckBox*>()->focusPolicy(), Qt::StrongFocus);

        const QPair<const char*, const char*> headers[] = {
            {"tableWidget", "Name"}, {"tableWidget_2", "Filename"}, {"tableWidget_3", "Name"}};
        // The middle table is headed "Filename" and the outer two "Name". Reading a list later
        // changes the header of tableWidget, so these values hold only for a fresh window.
        for (const auto& [name, label] : headers) {
            auto* t = w.findChild<QTableWidget*>(name);
            QCOMPARE(t->columnCount(), 1);
            QCOMPARE(t->rowCount(), 0);
            QCOMPARE(t->horizontalHeaderItem(0)->text(), QString::fromLatin1(label));
            QCOMPARE(t->horizontalHeader()->height(), 28);
            QCOMPARE(t->columnWidth(0), 380);
        }

        auto* menubar = w.findChild<QMenuBar*>("menubar");
        QCOMPARE(menubar->actions().size(), 3);
        QCOMPARE(menubar->actions().at(0)->text(), QStringLiteral("File"));
        QCOMPARE(menubar->actions().at(1)->text(), QStringLiteral("Copy"));
        QCOMPARE(menubar->actions().at(2)->text(), QStringLiteral("Help"));
        // Menu entries are fetched by index, so inserting an action ahead of these breaks the test
        // even when the texts are unchanged.
        const QList<QAction*> copy = menubar->actions().at(1)->menu()->actions();
        QCOMPARE(copy.at(0)->text(), QStringLiteral("Verified copy (xxHash64, ASC MHL)"));
        QVERIFY(copy.at(0)->isCheckable());
        // The ellipsis is a single character outside ASCII, so the literal has to be decoded as
        // UTF-8; three typed dots would not match.
        QCOMPARE(copy.at(1)->text(), QString::fromUtf8("Verify a copied folder\u2026"));
        QCOMPARE(copy.at(2)->text(), QString::fromUtf8("Frame handles\u2026"));
        const QList<QAction*> help = menubar->actions().at(2)->menu()->actions();
        QCOMPARE(help.at(0)->objectName(), QStringLiteral("actionOpen_the_manual"));
        QCOMPARE(help.at(1)->objectName(), QStringLiteral("actionAbout"));
        const QList<QAction*> file = menubar->actions().at(0)->menu()->actions();
        QCOMPARE(file.at(0)->text(), QStringLiteral("New job"));
        QCOMPARE(file.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        QCOMPARE(file.at(1)->text(), QStringLiteral("Quit"));
        // Stop is disabled in a new window, where no copy is running.
        QVERIFY(!w.findChild<QPushButton*>("stop_copy")->isEnabled());
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
    }

    // Table height is window height minus 235, with a floor of zero: 858 gives 623, 900 gives 665,
    // and 200 would give -35 but yields 0.
    void resizeRule_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("tableHeight");
        QTest::newRow("first show") << 858 << 623;
        QTest::newRow("900") << 900 << 665;
        QTest::newRow("below 235") << 200 << 0;
    }
    // Only the table height follows the window. The width of 700 is far below the designed 1314,
    // yet the tables keep their width of 411 and their top at 200.
    void resizeRule() {
        QFETCH(int, height);
        QFETCH(int, tableHeight);
        WindowFixture f;
        f.window().show();
        f.window().resize(700, height);
        // A window system may apply a resize late, so the height is polled until it arrives; the
        // table sizes are read only after that.
        QTRY_COMPARE(f.window().geometry().height(), height);
        for (const char* name : {"tableWidget", "tableWidget_2", "tableWidget_3"}) {
            auto* t = f.window().findChild<QTableWidget*>(name);
            QCOMPARE(t->size(), QSize(411, tableHeight));
            QCOMPARE(t->pos().y(), 200);
        }
    }

    // Follows one preference from check box to memory to file and back into a new window. It
    // starts checked and is flipped three times, so it ends at false, which differs from the
    // starting value and makes the save visible.
    void checkBoxFlipsPreferenceUntilClose() {
        WindowFixture f;
        auto* box = f.window().findChild<QCheckBox*>("checkBox_sourceSub_other");
        QVERIFY(box->isChecked());
        // A file that cannot be opened reads as empty bytes, so the before and after comparison
        // also works when no preferences file exists yet.
        auto fileBytes = [&] {
            QFile file(f.prefsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = fileBytes();
        // A real mouse event near the left edge, at half height, lands on the indicator. The later
        // click() calls toggle the box without any mouse position.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(!box->isChecked());
        QCOMPARE(f.window().prefs.sourceSubOther(), false);
        box->click();
        QCOMPARE(box->isChecked(), f.window().prefs.sourceSubOther());
        QCOMPARE(f.window().prefs.sourceSubOther(), true);
        box->click();
        QCOMPARE(fileBytes(), before); // toggles stay in memory until the close

        CaptureStdout out;
        // Quitting through the action must save exactly once: a second save would add another
        // SAVING line and break the list comparison.
        f.window().findChild<QAction*>("action_quit")->trigger();
        QCOMPARE(out.lines(), QStringList({"SAVING"}));
        QVERIFY(fileBytes().contains("\"sourceSubOther\": false"));

        // The next start shows the saved state.
        f.recreate();
        QVERIFY(!f.window().findChild<QCheckBox*>("checkBox_sourceSub_other")->isChecked());
    }

    // Closing the window directly has to save just as the quit action does, again with a single
    // SAVING line. The preference is set in memory first, so finding it in the file proves that
    // the close wrote it.
    void closeBoxSavesOnce() {
        WindowFixture f;
        f.window().show();
        f.window().prefs.setText("lastoutputloc", "/out");
        CaptureStdout out;
        QVERIFY(f.window().close());
        QCOMPARE(out.lines(), QStringList({"SAVING"}));
        QFile file(f.prefsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"lastoutputloc\": \"/out\""));
    }

    // The real question box: only Yes answers true.
    void askuserAnswers_data() {
        // The number selects how the box is dismissed in askuserAnswers: 0 clicks Yes, 1 clicks
        // No, 2 presses Escape and 3 closes the box.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Yes") << 0 << true;
        QTest::newRow("No") << 1 << false;
        QTest::newRow("Escape") << 2 << false;
        QTest::newRow("close box") << 3 << false;
    }
    void askuserAnswers() {
        QFETCH(int, how);
        QFETCH(bool, expected);
        WindowFixture f;
        // Swaps the fixture's scripted dialogs for the real class, so that askuser opens an actual
        // message box.
        f.window().setDialogs(std::make_unique<Dialogs>());
        QString title;
        // The timer has to be armed before askuser, which blocks until the box is answered. It
        // fires inside the box's own event loop, where the box is the active modal widget. The
        // title is copied out because it is checked after askuser has returned.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            // No button is set as the default, so the question does not steer the user to either
            // answer.
            QCOMPARE(box->defaultButton(), nullptr);
            if (how == 0)
                box->button(QMessageBox::Yes)->click();
            else if (how == 1)
                box->button(QMessageBox::No)->click();
            else if (how == 2)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        QCOMPARE(f.window().askuser("Go on?"), expected);
        QCOMPARE(title, QStringLiteral("Warning"));
    }

    // Covers three outcomes: a theme that loads silently, a resource folder without a theme, and a
    // palette file that exists but holds an invalid colour.
    void themeAndStyleSheet() {
        // The shipped theme loads without a trace line.
        {
            CaptureStdout out;
            qm::applyThemeAndStyle(testContext(), *qApp);
            QCOMPARE(out.text(), QString());
            QVERIFY(qApp->styleSheet().contains("QTableWidget"));
        }
        // Without resources: the trace line, and start-up goes on.
        QTemporaryDir empty;
        int argc = 1;
        // argv needs writable characters, so the name is an array rather than a string literal,
        // and the list ends in a null pointer as it does in main.
        char name[] = "x";
        char* argv[] = {name, nullptr};
        AppContext bare(argc, argv);
        bare.setResourceDir(empty.path());
        CaptureStdout out;
        qm::applyThemeAndStyle(bare, *qApp);
        QCOMPARE(out.lines(), QStringList({"failed to import resources.themes.dark"}));
        // The file is found this time, but its colour cannot be parsed; loadTheme reports that by
        // returning false.
        writeFile(empty.path() + "/themes/dark/palette.ini", "[Active]\nWindow=not-a-colour\n");
        QVERIFY(!qm::loadTheme(*qApp, {empty.path() + "/themes"}, "dark"));
    }

    // Walks through three picks in a row: a first list, a second one that is appended, and a
    // cancelled dialog.
    void pickSummaryFillsTables() {
        WindowFixture f;
        Mywindow& w = f.window();
        const QString path = writeFile(f.work() + "/edit/s.txt", summaryBytes({"A001", "B002"}));
        f.dialogs().openAnswers << path;
        // A marker text: if reading a list ran the matcher, the status line would be overwritten
        // and the check further down would fail.
        w.info("status before");
        w.findChild<QPushButton*>("pick_csv")->click();

        QCOMPARE(f.dialogs().calls.size(), 1);
        QCOMPARE(f.dialogs().calls[0].caption, QStringLiteral("Pick Database:"));
        QCOMPARE(f.dialogs().calls[0].dir, QString());
        QCOMPARE(f.dialogs().calls[0].filter,
                 QStringLiteral("Avid Summary (*.txt);;Edit decision list (*.edl);;Avid Log "
                                "Exchange (*.ale);;All files (*)"));
        // The folder of the picked file is remembered, not the file itself, and becomes the start
        // folder of the next dialog.
        QCOMPARE(w.prefs.lastcsvloc(), f.work() + "/edit");
        QCOMPARE(w.prefs.jobtype(), QStringLiteral("In - Out"));
        QCOMPARE(w.model.tempcliplist(), QStringList({"A001", "B002"}));
        QCOMPARE(w.model.todolist().size(), 2);
        // "No match" is the state of an entry that has not been through the matcher; after
        // findmatches an entry without media reads "not found" instead.
        QCOMPARE(w.model.todolist()[1].error(), QStringLiteral("No match"));
        QCOMPARE(column(w.ui->tableWidget), QStringList({"A001", "B002"}));
        // Before any matching, every entry counts as missing, so both tables show the same names.
        QCOMPARE(column(w.ui->tableWidget_3), QStringList({"A001", "B002"}));
        QCOMPARE(w.ui->tableWidget->horizontalHeaderItem(0)->text(),
                 QStringLiteral("Reel aka Name"));
        QCOMPARE(w.ui->info->text(), QStringLiteral("status before")); // no matcher run

        // A second summary appends; tempcliplist holds only its names.
        const QString second = writeFile(f.work() + "/s2.txt", summaryBytes({"C003"}));
        f.dialogs().openAnswers << second;
        // Called without a path, pick_csv opens the dialog as the button does; called with a path,
        // as in later tests, it reads that file directly.
        w.pick_csv();
        // The dialog opens in the folder of the first list, because the new folder is stored only
        // after a file has been chosen.
        QCOMPARE(f.dialogs().calls[1].dir, f.work() + "/edit");
        QCOMPARE(w.model.tempcliplist(), QStringList({"C003"}));
        QCOMPARE(column(w.ui->tableWidget), QStringList({"A001", "B002", "C003"}));

        // Cancel changes nothing.
        w.pick_csv();
        // No answer was queued, which the scripted dialog treats as Cancel. The three entries are
        // two from the first list plus one from the second, and the remembered folder is still
        // that of the second.
        QCOMPARE(w.model.todolist().size(), 3);
        QCOMPARE(w.prefs.lastcsvloc(), f.work());
    }

    void unreadableSummaryIsReported_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("odd byte count") << QByteArray("abc") << false;
        // The explicit length of 2 is needed because the data begins with a zero byte, which would
        // otherwise end the string at once. Read as little-endian UTF-16 it is the first half of a
        // surrogate pair with nothing after it.
        QTest::newRow("lone surrogate") << QByteArray("\x00\xd8", 2) << false;
        // The bytes are unused in this row: a directory is created at the path instead of a file.
        QTest::newRow("folder") << QByteArray() << true;
    }
    void unreadableSummaryIsReported() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isFolder);
        WindowFixture f;
        Mywindow& w = f.window();
        // A good list goes in first, so the checks below can show that a failed read keeps the
        // existing entries.
        w.pick_csv(writeFile(f.work() + "/good.txt", summaryBytes({"A001"})));
        const QString path = f.work() + "/bad/bad.txt";
        if (isFolder)
            QDir().mkpath(path);
        else
            writeFile(path, bytes);
        w.pick_csv(path);
        QCOMPARE(f.dialogs().boxes.size(), 1);
        QVERIFY(f.dialogs().boxes[0].text.startsWith("Could not read " + path));
        QCOMPARE(f.dialogs().boxes[0].title, QStringLiteral("Warning"));
        QCOMPARE(w.model.todolist().size(), 1);
        // A failed read is not a complete no-op: entries and table stay, but the names of the last
        // list are emptied and the remembered folder moves to that of the unreadable file.
        QVERIFY(w.model.tempcliplist().isEmpty());
        QCOMPARE(w.prefs.lastcsvloc(), f.work() + "/bad");
        QCOMPARE(column(w.ui->tableWidget), QStringList({"A001"}));
    }

    // An entry matches media whose name contains its own, with case respected: A001 finds A001,
    // A0010 and XA001 but not a001, while A0010 finds only itself. An empty name matches nothing
    // rather than everything.
    void matcherStatesPairsAndStatus() {
        WindowFixture f;
        Mywindow& w = f.window();
        for (const char* n : {"A001", "A0010", "", "Z9"})
            w.model.appendEntries({CsvInfo(n)});
        w.model.addMedia({clip("A001", 0.1), clip("A0010", 0.2), clip("XA001", 0.4),
                          clip("a001", 1.0), clip("Q", 0.0)});
        w.findmatches();
        QCOMPARE(w.model.todolist()[0].error(), QStringLiteral("Matches 3 items!\n"));
        QCOMPARE(w.model.todolist()[0].matchlist, QVector<int>({0, 1, 2}));
        // With several matches the source path is that of the last one, here index 2.
        QCOMPARE(w.model.todolist()[0].sourcepath, QStringLiteral("/media/XA001.mov"));
        QCOMPARE(w.model.todolist()[1].error(), QStringLiteral("Found on Clipname"));
        QCOMPARE(w.model.todolist()[2].error(), QStringLiteral("not found"));
        QCOMPARE(w.model.todolist()[3].error(), QStringLiteral("not found"));
        // Each pair is an entry index followed by a media index, ordered by entry and then by
        // media. Media 1 appears twice because two entries match it, and its size is counted twice
        // in the total.
        QCOMPARE(w.model.matchlist(), QList<MatchPair>({{0, 0}, {0, 1}, {0, 2}, {1, 1}}));
        // 0.1 + 0.2 + 0.4 + 0.2, added in pair order (0.9000000000000001), shown to three decimals
        QCOMPARE(w.ui->info->text(),
                 QStringLiteral("Amount to copy: 0.9 GB, 2 file(s) are missing."));
        QCOMPARE(column(w.ui->tableWidget_3), QStringList({"", "Z9"}));
        QCOMPARE(column(w.ui->tableWidget_2).size(), 5);

        // The flag changes only how several matches are reported, and it takes effect when the
        // matcher runs again.
        w.prefs.setFlag("allow_multiple_targets", true);
        w.findmatches();
        QCOMPARE(w.model.todolist()[0].error(), QStringLiteral("Found on Clipname"));
    }

    // The total distinguishes "nothing was added" from "zeros were added": the first prints 0, the
    // second 0.0.
    void matcherTotals_data() {
        QTest::addColumn<QList<double>>("sizes");
        QTest::addColumn<QString>("status");
        QTest::newRow("no media prints a bare 0")
            << QList<double>{} << "Amount to copy: 0 GB, 2 file(s) are missing.";
        QTest::newRow("zero-sized matches print 0.0")
            << QList<double>{0.0, 0.0} << "Amount to copy: 0.0 GB, 0 file(s) are missing.";
    }
    void matcherTotals() {
        QFETCH(QList<double>, sizes);
        QFETCH(QString, status);
        WindowFixture f;
        Mywindow& w = f.window();
        w.model.appendEntries({CsvInfo("A"), CsvInfo("B")});
        // Media take the names A and B in turn, so two sizes give each entry one match and an
        // empty list leaves both missing.
        for (int i = 0; i < sizes.size(); ++i)
            w.model.addMedia({clip(QString("AB").mid(i, 1), sizes[i])});
        w.findmatches();
        QCOMPARE(w.ui->info->text(), status);
    }

    void removeAndClear() {
        WindowFixture f;
        Mywindow& w = f.window();
        for (const char* n : {"A", "B", "C", "D"})
            w.model.appendEntries({CsvInfo(n)});
        w.model.addMedia({clip("A", 1.0), clip("C", 2.0)});
        w.findmatches();

        // In this mode selecting row 3 adds to the selection; in a mode that allows one range
        // only, it would replace row 0.
        w.ui->tableWidget->setSelectionMode(QAbstractItemView::MultiSelection);
        w.ui->tableWidget->selectRow(0);
        w.ui->tableWidget->selectRow(3);
        w.findChild<QPushButton*>("remove_selected")->click();
        QCOMPARE(column(w.ui->tableWidget), QStringList({"B", "C"}));
        // Removal renumbers the entries: C moves from index 2 to 1 while its media record keeps
        // index 1, so the old pair {2, 1} becomes {1, 1}. Only B is left without a file.
        QCOMPARE(w.model.matchlist(), QList<MatchPair>({{1, 1}}));
        // The missing count is the entries without a file, not entries minus records.
        QCOMPARE(w.ui->info->text(),
                 QStringLiteral("Amount to copy: 2.0 GB, 1 file(s) are missing."));

        // Clearing the media keeps the entries and matches them again against nothing, so both are
        // listed as missing and C goes back to "not found".
        w.findChild<QPushButton*>("clear_media")->click();
        QVERIFY(w.model.otherlist().isEmpty());
        QCOMPARE(w.ui->tableWidget_2->rowCount(), 0);
        QCOMPARE(column(w.ui->tableWidget), QStringList({"B", "C"}));
        QCOMPARE(column(w.ui->tableWidget_3), QStringList({"B", "C"}));
        QCOMPARE(w.model.todolist()[1].error(), QStringLiteral("not found"));

        // Removing every entry leaves the tables and status as shown.
        w.ui->tableWidget->selectAll();
        w.remove_selected();
        QVERIFY(w.model.todolist().isEmpty());
        QCOMPARE(column(w.ui->tableWidget), QStringList({"B", "C"}));
        // This text was written by the clear step above. The model is already empty here, so a
        // refreshed status line would not report two missing files.
        QCOMPARE(w.ui->info->text(),
                 QStringLiteral("Amount to copy: 0 GB, 2 file(s) are missing."));
        QVERIFY(w.model.matchlist().isEmpty());
        QVERIFY(!w.model.totalSizeToCopy().touched);

        // Clear with an empty database still empties the Media Files table.
        w.model.addMedia({clip("A", 1.0)});
        // Puts the new record into the table first; without it the table would already be empty
        // and the row count would prove nothing.
        w.displayOther();
        w.clear_media();
        QCOMPARE(w.ui->tableWidget_2->rowCount(), 0);
        QCOMPARE(w.ui->info->text(),
                 QStringLiteral("Amount to copy: 0 GB, 2 file(s) are missing."));
    }

    // New job asks before it drops lists; No keeps them, Yes empties the model, the tables and
    // the status line. With nothing to lose it does not ask.
    void newJobClearsAfterAsking() {
        WindowFixture f;
        Mywindow& w = f.window();
        w.show();
        w.activateWindow();
        // Keyboard shortcuts reach only an active window, so the test waits for activation before
        // it sends Ctrl+N.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.pick_csv(writeFile(f.work() + "/s.txt", summaryBytes({"A001", "B002"})));
        w.model.addMedia({clip("A001", 1.0)});
        w.findmatches();
        QCOMPARE(w.ui->tableWidget_2->rowCount(), 1);

        // No answer is queued, and the scripted question then counts as No, so the lists and the
        // status line must survive.
        QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.dialogs().boxes.size(), 1);
        QCOMPARE(f.dialogs().boxes.last().kind, QStringLiteral("question"));
        QCOMPARE(f.dialogs().boxes.last().text,
                 QStringLiteral("Clear the lists and start a new job?"));
        QCOMPARE(column(w.ui->tableWidget), QStringList({"A001", "B002"}));
        QCOMPARE(w.model.otherlist().size(), 1);
        QCOMPARE(w.ui->info->text(),
                 QStringLiteral("Amount to copy: 1.0 GB, 1 file(s) are missing."));

        f.dialogs().questionAnswers << true;
        w.ui->actionNew_job->trigger();
        QVERIFY(w.model.todolist().isEmpty());
        QVERIFY(w.model.otherlist().isEmpty());
        QVERIFY(w.model.matchlist().isEmpty());
        for (QTableWidget* t : {w.ui->tableWidget, w.ui->tableWidget_2, w.ui->tableWidget_3})
            QCOMPARE(t->rowCount(), 0);
        // The status line returns to the text it has in a fresh form.
        QCOMPARE(w.ui->info->text(), QStringLiteral("Info:"));

        // The same list reads as new in the new job.
        w.pick_csv(f.work() + "/s.txt");
        QCOMPARE(column(w.ui->tableWidget), QStringList({"A001", "B002"}));
        QCOMPARE(f.dialogs().boxes.size(), 2);

        // The model is emptied directly this time, without the menu action. That is enough to stop
        // the question, so the decision rests on the model's lists.
        w.model.clear();
        w.ui->actionNew_job->trigger();
        QCOMPARE(f.dialogs().boxes.size(), 2);
    }

    // A list read again, by its path or under another name, is added only after a Yes.
    void listReadAgainAsks_data() {
        QTest::addColumn<bool>("samePath");
        QTest::addColumn<bool>("answer");
        QTest::newRow("same path, No") << true << false;
        QTest::newRow("same path, Yes") << true << true;
        QTest::newRow("same bytes, No") << false << false;
        QTest::newRow("same bytes, Yes") << false << true;
    }
    // A repeat is recognised by path or by content. An unrelated list is read in between, so the
    // check has to remember more than the most recent file.
    void listReadAgainAsks() {
        QFETCH(bool, samePath);
        QFETCH(bool, answer);
        WindowFixture f;
        Mywindow& w = f.window();
        const QByteArray bytes = summaryBytes({"A001", "B002"});
        const QString first = writeFile(f.work() + "/s.txt", bytes);
        const QString again = samePath ? first : writeFile(f.work() + "/copy.txt", bytes);
        w.pick_csv(first);
        // Another list is no reason to ask.
        w.pick_csv(writeFile(f.work() + "/other.txt", summaryBytes({"C003"})));
        QVERIFY(f.dialogs().boxes.isEmpty());

        f.dialogs().questionAnswers << answer;
        w.pick_csv(again);
        QCOMPARE(f.dialogs().boxes.size(), 1);
        // The question names the file being read now, so a renamed copy is announced as copy.txt
        // and not as s.txt.
        QCOMPARE(f.dialogs().boxes.last().text,
                 QFileInfo(again).fileName() + " is already loaded. Add its clips again?");
        QCOMPARE(column(w.ui->tableWidget),
                 answer ? QStringList({"A001", "B002", "C003", "A001", "B002"})
                        : QStringList({"A001", "B002", "C003"}));
        // No changes nothing: the names of the last list still steer the next scan.
        QCOMPARE(w.model.tempcliplist(),
                 answer ? QStringList({"A001", "B002"}) : QStringList({"C003"}));
    }

    // Ctrl+A selects every row of the table clicked last, the Database table too, which takes
    // no focus.
    void ctrlASelectsAllRows() {
        WindowFixture f;
        Mywindow& w = f.window();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        for (const char* n : {"A", "B", "C", "D"})
            w.model.appendEntries({CsvInfo(n)});
        w.model.addMedia({clip("A", 1.0), clip("B", 1.0), clip("X", 1.0)});
        w.findmatches();
        for (QTableWidget* t : {w.ui->tableWidget, w.ui->tableWidget_2, w.ui->tableWidget_3}) {
            // The click marks this table as the last one used. The selections are then cleared
            // everywhere, so any rows found selected afterwards come from Ctrl+A and not from the
            // click.
            clickRow(t, 0);
            w.ui->tableWidget->clearSelection();
            w.ui->tableWidget_2->clearSelection();
            w.ui->tableWidget_3->clearSelection();
            // The key goes to the window rather than to a table, since the Database table cannot
            // hold focus.
            QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(t->selectionModel()->selectedRows().size(), t->rowCount());
            // The tables hold 4, 3 and 2 rows. At least two are required, because with a single
            // row selecting one and selecting all look the same.
            QVERIFY(t->rowCount() >= 2);
        }
        // Remove selected then takes every entry.
        clickRow(w.ui->tableWidget, 1);
        QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
        w.remove_selected();
        QVERIFY(w.model.todolist().isEmpty());
    }
};

// Generates main with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
