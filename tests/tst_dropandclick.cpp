// The media step in the real window: the folder button, drops of files and folders, and clicks
// and double-clicks on the tables.

#include "testsupport.h"
#include "window/ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Goes through pick_csv(), so the file is parsed as one picked by the user. Entries are added to
// those already loaded: clicks() reads a second summary and expects its entry after the first
// three.
void readSummary(Mywindow& win, const QString& path, const QStringList& names) {
    writeFile(path, summaryBytes(names));
    win.pick_csv(path);
}

// Keeps the list's order, so comparing the result checks the order of the media as well as their
// names.
QStringList fns(const QList<ClipInfo>& clips) {
    QStringList out;
    for (const ClipInfo& clip : clips)
        out << clip.fn;
    return out;
}

// Reads the first column only. Each row must have an item there, because the pointer is used
// unchecked.
QStringList rowTexts(QTableWidget* table) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, 0)->text();
    return out;
}

QList<int> selectedRows(QTableWidget* table) {
    QList<int> rows;
    // The selection holds one index per cell, so a selected row of a table with several columns
    // turns up several times and in no fixed order. Each row is kept once, then sorted, so that
    // tests can compare plain lists.
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A record whose media tell their timecode, as the scan's readers fill it in.
ClipInfo timedRecord(const QString& path, const QString& start, qint64 frames,
                     const QString& reel = QString()) {
    // The optional is used without a check, so the path must be a file that can be read; callers
    // create it with writeFile() in the same expression.
    std::optional<ClipInfo> clip = qm::clipInfoFor(path);
    clip->start = Timecode(TimecodeRate("25"), start);
    clip->frames = frames;
    clip->rate = QStringLiteral("25");
    clip->reel = reel;
    return *clip;
}

} // namespace

// Each test builds its own WindowFixture, and drops() one for each row, so no media, settings or
// boxes pass from one to the next. Dialogs take their answers from lists filled beforehand
// (dirAnswers, itemAnswers) and are recorded in calls, choices and boxes. With no answer queued,
// the folder dialog counts as cancelled.
class TestDropAndClick : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderButton();
    void folderButtonEdges();
    void secondScanRefused();
    void dragEnter();
    void drops_data();
    void drops();
    void clicks();
    void clicksWithoutEntries();
    void cameraClipRows();
    void oneClipNameOnTwoCards();
    void reelAndTimecode();
};

void TestDropAndClick::folderButton() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString media = fx.work() + QStringLiteral("/media");
    // Only the size matters: 64 MB is 0.0625 GB, enough to show up in the amount to copy.
    sparseFile(media + QStringLiteral("/A001.mov"), 64 * 1024 * 1024);
    // Upper-case extension and a subfolder in one file: both must be accepted. The other.mov
    // written next is in no summary and must be left out, and A003 gets no file at all, so that
    // one entry stays missing.
    writeFile(media + QStringLiteral("/sub/A002.MOV"), QByteArray());
    writeFile(media + QStringLiteral("/other.mov"), QByteArray());
    readSummary(win, fx.work() + QStringLiteral("/job.txt"), {"A001", "A002", "A003"});
    // The last folder used is where the dialog opens; the recorded call is checked for it below.
    win.prefs.setText("lastinputotherloc", fx.work());

    // Cancelled: nothing changes.
    QTest::mouseClick(win.ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(win));
    QCOMPARE(fx.dialogs().calls.size(), 1);
    QCOMPARE(fx.dialogs().calls[0].kind, QStringLiteral("dir"));
    QCOMPARE(fx.dialogs().calls[0].caption, QStringLiteral("Select a folder with clips."));
    QCOMPARE(fx.dialogs().calls[0].dir, fx.work());
    QVERIFY(win.model.otherlist().isEmpty());

    // The answer has to be queued before the click, because the dialog is asked while the click is
    // being handled.
    fx.dialogs().dirAnswers << media;
    QTest::mouseClick(win.ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(win));
    QCOMPARE(fns(win.model.otherlist()), QStringList({"A001.mov", "A002.MOV"}));
    QCOMPARE(win.model.otherlist()[1].fullpath, media + QStringLiteral("/sub/A002.MOV"));
    QCOMPARE(rowTexts(win.ui->tableWidget_2), QStringList({"A001.mov", "A002.MOV"}));
    // 0.0625 GB shown with three decimals; the empty A002.MOV adds nothing. One entry, A003, has
    // no file.
    QCOMPARE(win.ui->info->text(),
             QStringLiteral("Amount to copy: 0.062 GB, 1 file(s) are missing."));
    QCOMPARE(rowTexts(win.ui->tableWidget_3), QStringList({"A003"}));
    QCOMPARE(win.prefs.lastinputotherloc(), media);
    QVERIFY(fx.dialogs().boxes.isEmpty());

    // The same folder again: every file is a double, named in one box, and nothing is added.
    fx.dialogs().dirAnswers << media;
    // The scan still runs in full; the doubles are found when its files are to be added, so the
    // check has to wait for its end.
    QTest::mouseClick(win.ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(win));
    QCOMPARE(win.model.otherlist().size(), 2);
    QCOMPARE(fx.dialogs().boxes.size(), 1);
    QCOMPARE(fx.dialogs().boxes[0].title, QStringLiteral("Warning"));
    // A list that may be long: in the dialog that scrolls.
    QCOMPARE(fx.dialogs().boxes[0].kind, QStringLiteral("report"));
    QCOMPARE(
        fx.dialogs().boxes[0].text,
        QStringLiteral("These files were already found:\n(Thus skipped.)\nA001.mov\nA002.MOV"));

    // Without subfolders, as the check box says.
    win.clear_media();
    // The box starts out checked, so one click turns subfolders off; the next line makes sure that
    // the setting followed. The media were cleared first, or A001.mov would only be reported as a
    // double again.
    QTest::mouseClick(win.ui->checkBox_sourceSub_other, Qt::LeftButton);
    QVERIFY(!win.prefs.sourceSubOther());
    fx.dialogs().dirAnswers << media;
    QTest::mouseClick(win.ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(win));
    QCOMPARE(fns(win.model.otherlist()), QStringList({"A001.mov"}));
}

void TestDropAndClick::folderButtonEdges() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString media = fx.work() + QStringLiteral("/media");
    writeFile(media + QStringLiteral("/A001.mov"), QByteArray());
    writeFile(media + QStringLiteral("/A003.mov"), QByteArray());
    // The link carries a name the summary asks for, so it passes the name filter and fails only
    // when its size is wanted.
    QVERIFY(QFile::link(media + QStringLiteral("/gone.bin"), media + QStringLiteral("/A002.mov")));

    // Before any summary nothing is collected, but the folder is remembered.
    fx.dialogs().dirAnswers << media;
    // Called directly instead of through the button; folderButton() has shown that the button
    // leads here.
    win.pick_video();
    QVERIFY(waitForScan(win));
    QVERIFY(win.model.otherlist().isEmpty());
    QCOMPARE(win.prefs.lastinputotherloc(), media);

    // A folder gone by the time it is scanned gives nothing; it is remembered all the same.
    readSummary(win, fx.work() + QStringLiteral("/job.txt"), {"A001", "A002", "A003"});
    fx.dialogs().dirAnswers << fx.work() + QStringLiteral("/gone");
    win.pick_video();
    QVERIFY(waitForScan(win));
    QVERIFY(win.model.otherlist().isEmpty());
    QCOMPARE(win.prefs.lastinputotherloc(), fx.work() + QStringLiteral("/gone"));
    QVERIFY(fx.dialogs().boxes.isEmpty());

    // A file that cannot be measured (a dangling link) is skipped and named; the rest is added.
    fx.dialogs().dirAnswers << media;
    win.pick_video();
    QVERIFY(waitForScan(win));
    // The broken file sits between the two good ones by name, so A003.mov proves that the scan
    // goes on after a failure.
    QCOMPARE(fns(win.model.otherlist()), QStringList({"A001.mov", "A003.mov"}));
    QCOMPARE(fx.dialogs().boxes.size(), 1);
    QCOMPARE(fx.dialogs().boxes[0].text,
             QStringLiteral("These files could not be read:\n(Thus skipped.)\n") + media +
                 QStringLiteral("/A002.mov"));
    // Both matched files are empty, hence 0.0 GB. The skipped A002 counts as missing like an entry
    // without any file.
    QCOMPARE(win.ui->info->text(),
             QStringLiteral("Amount to copy: 0.0 GB, 1 file(s) are missing."));
}

void TestDropAndClick::secondScanRefused() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString media = fx.work() + QStringLiteral("/media");
    const QString a = writeFile(media + QStringLiteral("/A001.mov"), "a");
    const QString b = writeFile(media + QStringLiteral("/B001.mov"), "b");
    readSummary(win, fx.work() + QStringLiteral("/job.txt"), {"A001", "B001"});

    // The scan's end comes through the event loop, so it runs until the test waits.
    win.pick_video({a}, media);
    // Makes sure that the first scan really is still under way. Otherwise the second call below
    // would simply be accepted and the test would prove nothing.
    QVERIFY(win.scanRunning());
    // Refused at once with a box and not queued for later: B001.mov is still absent after the
    // wait.
    win.pick_video({b}, media);
    QCOMPARE(fx.dialogs().boxes.size(), 1);
    QCOMPARE(
        fx.dialogs().boxes[0].text,
        QStringLiteral("A scan is running. Wait until it is done, or press Escape to stop it."));
    QVERIFY(waitForScan(win));
    QCOMPARE(fns(win.model.otherlist()), QStringList{"A001.mov"});
}

void TestDropAndClick::dragEnter() {
    WindowFixture fx;
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(fx.work())});
    // The event only points to the mime data, so urls must outlive it. sendEvent() delivers it
    // before returning, which is why isAccepted() can be read on the next line.
    QDragEnterEvent withUrls(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&fx.window(), &withUrls);
    QVERIFY(withUrls.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("A001.mov"));
    QDragEnterEvent withText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&fx.window(), &withText);
    QVERIFY(!withText.isAccepted());
    // A drop is sent without a successful enter before it: the drop handler has to turn plain text
    // away by itself.
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&fx.window(), &drop);
    QVERIFY(!drop.isAccepted());
}

void TestDropAndClick::drops_data() {
    QTest::addColumn<QStringList>("names"); // of a summary read first; none when empty
    QTest::addColumn<QStringList>("urls");  // "@" is the scratch folder
    QTest::addColumn<QStringList>("media"); // file names in otherlist afterwards
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("lastloc"); // empty: left as it was
    QTest::addColumn<QString>("box");     // start of the one box shown, if any
    QTest::addColumn<int>("missing");     // in the status line, when media were added

    const QStringList a001 = {"A001"};
    // Files dropped one by one need not match the summary: A002.mov is taken though only A001 is
    // listed, but "._x.mov" is left out. The expected order is by path, not by drop.
    QTest::newRow("single files whatever their names")
        << a001 << QStringList{"@/media/A002.mov", "@/media/._x.mov", "@/media/A001.mov"}
        << QStringList{"A001.mov", "A002.mov"} << 1 << "@/media" << QString() << 0;
    // A dropped folder is searched by the summary's names, and its subfolders too, although
    // drops() turns that setting off. The second A001.mov comes from "sub" and is no double, as
    // its path differs.
    QTest::newRow("folder: subfolders always")
        << QStringList{"A001", "A002"} << QStringList{"@/media"}
        << QStringList{"A001.mov", "A002.mov", "A001.mov"} << 2 << "@/media" << QString() << 0;
    // The two rules side by side: B.mov is taken whatever its name, while the folder gives only
    // the A001 files and not A002.mov. The remembered folder comes from the first item dropped.
    QTest::newRow("file then folder")
        << a001 << QStringList{"@/other/B.mov", "@/media"}
        << QStringList{"A001.mov", "A001.mov", "B.mov"} << 1 << "@/other" << QString() << 0;
    // The first summary ends the drop: sum2.txt brings two entries to the one loaded, which makes
    // 3. sum3.txt is not read, or there would be 4, and A001.mov is not added although it came
    // first.
    QTest::newRow("summary among media")
        << a001 << QStringList{"@/media/A001.mov", "@/sum2.txt", "@/sum3.txt"} << QStringList() << 3
        << QString() << QString() << 0;
    // Unlike the folder button, a drop before any summary leaves the remembered folder as it was.
    QTest::newRow("folder before any summary") << QStringList() << QStringList{"@/media"}
                                               << QStringList() << 0 << QString() << QString() << 0;
    // The first address decides for the whole drop: as it is not a local file, the valid one after
    // it is ignored too.
    QTest::newRow("not a local file first")
        << a001 << QStringList{"https://example.org/A001.mov", "@/media/A001.mov"} << QStringList()
        << 1 << QString() << QString() << 0;
    // B.mov is a dangling link. A.mov, added before it, stays; C.mov after it is not reached, and
    // no box appears. A folder scan, in contrast, skips such a file, names it and goes on.
    QTest::newRow("unreadable file ends the drop")
        << a001 << QStringList{"@/broken/A.mov", "@/broken/B.mov", "@/broken/C.mov"}
        << QStringList{"A.mov"} << 1 << "@/broken" << QString() << 1;
    // The ending alone makes it a summary here; reading it then fails, since it is a folder, and
    // the loaded entry stays.
    QTest::newRow("folder named like a summary")
        << a001 << QStringList{"@/folder.txt"} << QStringList() << 1 << QString()
        << "Could not read" << 0;
}

void TestDropAndClick::drops() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, media);
    QFETCH(int, entries);
    QFETCH(QString, lastloc);
    QFETCH(QString, box);
    QFETCH(int, missing);

    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString w = fx.work();
    // The same files are laid out for each row; what differs is only which of them are dropped.
    for (const char* file :
         {"/media/A001.mov", "/media/A002.mov", "/media/._x.mov", "/media/sub/A001.mov",
          "/other/B.mov", "/broken/A.mov", "/broken/C.mov"})
        writeFile(w + QLatin1String(file), QByteArray());
    QVERIFY(QFile::link(w + QStringLiteral("/broken/gone"), w + QStringLiteral("/broken/B.mov")));
    writeFile(w + QStringLiteral("/sum2.txt"), summaryBytes({"X1", "X2"}));
    writeFile(w + QStringLiteral("/sum3.txt"), summaryBytes({"Y1"}));
    QDir().mkpath(w + QStringLiteral("/folder.txt"));
    if (!names.isEmpty())
        readSummary(win, w + QStringLiteral("/job.txt"), names);
    win.prefs.setFlag("sourceSubOther", false); // a drop ignores it
    // A marker no real folder can equal, so that "left as it was" can be told from "set again".
    win.prefs.setText("lastinputotherloc", QStringLiteral("before"));

    QList<QUrl> list;
    // Taken by value because replace() changes the string in place, and the fetched list is
    // const-like data that should stay as written.
    for (QString url : urls)
        list << (url.startsWith(QLatin1Char('@')) ? QUrl::fromLocalFile(url.replace('@', w))
                                                  : QUrl(url));
    QVERIFY(dropUrls(win, list));

    QCOMPARE(fns(win.model.otherlist()), media);
    QCOMPARE(rowTexts(win.ui->tableWidget_2), media);
    QCOMPARE(win.model.todolist().size(), entries);
    QCOMPARE(win.prefs.lastinputotherloc(),
             lastloc.isEmpty() ? QStringLiteral("before") : lastloc.replace('@', w));
    QCOMPARE(fx.dialogs().boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(fx.dialogs().boxes[0].text.startsWith(box),
                 qPrintable(fx.dialogs().boxes[0].text));
    // Rows that add no media skip this check. The amount reads "0" when no entry has a match and
    // "0.0" when the matched files are all empty, so both texts are expected.
    if (!media.isEmpty()) // the matcher ran on what was added
        QCOMPARE(win.ui->info->text(),
                 QStringLiteral("Amount to copy: %1 GB, %2 file(s) are missing.")
                     .arg(win.model.matchlist().isEmpty() ? "0" : "0.0")
                     .arg(missing));
}

void TestDropAndClick::clicks() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    QTableWidget* db = win.ui->tableWidget;
    QTableWidget* files = win.ui->tableWidget_2;
    const QString w = fx.work();
    readSummary(win, w + QStringLiteral("/job.txt"), {"A001", "A0010", "Z9"});
    win.show();
    // The clicks go to positions in the tables, so the window must be on screen and laid out
    // before the first one.
    QVERIFY(QTest::qWaitForWindowExposed(&win));

    // No media loaded: a click does nothing, not even switch the selection mode.
    clickRow(db, 0, true);
    QVERIFY(fx.dialogs().boxes.isEmpty());
    // Still the mode from before any click was handled; the first click with media loaded switches
    // both tables, as checked further down.
    QCOMPARE(db->selectionMode(), QAbstractItemView::ExtendedSelection);

    for (const char* file : {"/m/A0010.mov", "/m/A001_B.mov", "/m/X.mov"})
        writeFile(w + QLatin1String(file), QByteArray());
    // Dropped as single files so that X.mov gets in although no entry names it. In path order they
    // become rows 0, 1 and 2.
    QVERIFY(dropUrls(win, {QUrl::fromLocalFile(w + "/m/A0010.mov"),
                           QUrl::fromLocalFile(w + "/m/A001_B.mov"),
                           QUrl::fromLocalFile(w + "/m/X.mov")}));
    QCOMPARE(win.model.otherlist().size(), 3);

    clickRow(db, 0); // A001 is in A0010 and A001_B
    QCOMPARE(selectedRows(db), QList<int>({0}));
    QCOMPARE(selectedRows(files), QList<int>({0, 1}));
    // In MultiSelection rows selected from code add up, which a match with several files needs;
    // the mode stays on for both tables.
    QCOMPARE(db->selectionMode(), QAbstractItemView::MultiSelection);
    QCOMPARE(files->selectionMode(), QAbstractItemView::MultiSelection);

    // The search runs the other way as well: the clicked file keeps its row and all entries that
    // found it are selected. The earlier selection of file row 1 must be gone.
    clickRow(files, 0); // A0010.mov matches A001 and A0010
    QCOMPARE(selectedRows(files), QList<int>({0}));
    QCOMPARE(selectedRows(db), QList<int>({0, 1}));

    // An entry without matches still clears the old selection in the other table, so no stale rows
    // suggest a match.
    clickRow(db, 2); // Z9 matches nothing
    QCOMPARE(selectedRows(db), QList<int>({2}));
    QVERIFY(selectedRows(files).isEmpty());
    QVERIFY(fx.dialogs().boxes.isEmpty());

    // These clicks pass true, which also opens the info box. Three of them give three boxes,
    // compared in this order below: an entry with two files, a file without an entry, and an entry
    // not matched yet.
    clickRow(db, 0, true);
    clickRow(files, 2, true);
    QCOMPARE(selectedRows(files), QList<int>({2}));
    QVERIFY(selectedRows(db).isEmpty());
    readSummary(win, w + QStringLiteral("/more.txt"), {"N1"}); // not matched yet
    // The new entry is row 3, after the three already there. No matching has run since it was
    // read, so its box says "No match".
    clickRow(db, 3, true);
    QCOMPARE(fx.dialogs().boxes.size(), 3);
    for (const ScriptedDialogs::Box& b : fx.dialogs().boxes)
        QCOMPARE(b.title, QStringLiteral("Clip info for: "));
    // The files of an entry with several tell where each is.
    QCOMPARE(fx.dialogs().boxes[0].text, "Matches 2 items!\n" + w + "/m/A0010.mov  (0 bytes)\n" +
                                             w + "/m/A001_B.mov  (0 bytes)\n");
    QCOMPARE(fx.dialogs().boxes[1].text, QStringLiteral("Clip info for: X.mov\nTC: not found\n"));
    QCOMPARE(fx.dialogs().boxes[2].text, QStringLiteral("No match"));

    // "Remove selected" removes exactly the entries that a media click selected.
    clickRow(files, 0);
    // File row 0 had just selected the entries A001 and A0010. Row 3, selected by an earlier
    // click, must not be among them, or N1 would be removed as well.
    QTest::mouseClick(win.ui->remove_selected, Qt::LeftButton);
    QCOMPARE(win.model.todolist().size(), 2);
    QCOMPARE(win.model.todolist()[0].basename, QStringLiteral("Z9"));
    QCOMPARE(win.model.todolist()[1].basename, QStringLiteral("N1"));
}

void TestDropAndClick::clicksWithoutEntries() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString w = fx.work();
    readSummary(win, w + QStringLiteral("/job.txt"), {"A001"});
    writeFile(w + QStringLiteral("/m/A001.mov"), QByteArray());
    writeFile(w + QStringLiteral("/m/B.mov"), QByteArray());
    // The folder is searched by the summary's names, so B.mov is not taken and the media table has
    // one row.
    QVERIFY(dropUrls(win, {QUrl::fromLocalFile(w + "/m")}));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));

    // Every entry removed: the row is still shown but has nothing behind it.
    clickRow(win.ui->tableWidget, 0);
    QTest::mouseClick(win.ui->remove_selected, Qt::LeftButton);
    QVERIFY(win.model.todolist().isEmpty());
    // The table keeps its row while the list behind it is empty. A click handler that used the row
    // as an index without checking it would read past the end.
    QCOMPARE(win.ui->tableWidget->rowCount(), 1);
    // The click before the removal had selected the media row. It is cleared so that the check
    // below can tell whether the next click selects anything.
    win.ui->tableWidget_2->clearSelection();
    clickRow(win.ui->tableWidget, 0, true);
    QVERIFY(fx.dialogs().boxes.isEmpty());
    QVERIFY(selectedRows(win.ui->tableWidget_2).isEmpty());

    // A media click with no entries selects only the clicked row.
    clickRow(win.ui->tableWidget_2, 0);
    QCOMPARE(selectedRows(win.ui->tableWidget_2), QList<int>({0}));
    QVERIFY(selectedRows(win.ui->tableWidget).isEmpty());
}

// A camera clip is one row: its folder, the count of its files and their size; an incomplete one
// is marked, and its info box says why.
void TestDropAndClick::cameraClipRows() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString rdm = fx.work() + QStringLiteral("/media/A002/A002_0908FT.RDM/");
    // Three segments of 64 MB make 192 MB for the clip, and 192 / 1024 = 0.1875 GB, which the
    // status line shows as 0.188.
    for (int segment = 1; segment <= 3; ++segment)
        sparseFile(
            rdm + QStringLiteral("A002_C001_0908R4.RDC/A002_C001_0908R4_00%1.R3D").arg(segment),
            64 * 1024 * 1024);
    // Segment 002 is left out between two others, so the gap can be seen from the numbers alone.
    // The content is 7 bytes long, which makes the 14 bytes of the row.
    for (const char* segment : {"001", "003"})
        writeFile(rdm + QStringLiteral("A002_C002_0908AB.RDC/A002_C002_0908AB_%1.R3D")
                            .arg(QLatin1String(segment)),
                  "7 bytes");
    // One entry names the clip, the other a single segment of it; each must find the whole clip.
    readSummary(win, fx.work() + QStringLiteral("/job.txt"),
                {"A002_C001_0908R4", "A002_C002_0908AB_001"});
    fx.dialogs().dirAnswers << fx.work() + QStringLiteral("/media");
    win.pick_video();
    QVERIFY(waitForScan(win));

    QTableWidget* files = win.ui->tableWidget_2;
    QCOMPARE(rowTexts(files),
             QStringList({"A002_C001_0908R4.RDC  (3 files, 192.00 MB)",
                          "A002_C002_0908AB.RDC  (2 files, 14 bytes)  [incomplete]"}));
    // Compared with a fresh item's foreground, so the test asks only whether the row is marked,
    // not in which colour.
    QCOMPARE(files->item(0, 0)->foreground(), QTableWidgetItem().foreground());
    QVERIFY(files->item(1, 0)->foreground() != QTableWidgetItem().foreground());
    QCOMPARE(files->item(1, 0)->toolTip(), QStringLiteral("Incomplete: missing segment 2"));
    // Every segment counts in the amount to copy.
    QCOMPARE(win.ui->info->text(),
             QStringLiteral("Amount to copy: 0.188 GB, 0 file(s) are missing."));

    clickRow(files, 1, true);
    QCOMPARE(fx.dialogs().boxes.size(), 1);
    QCOMPARE(fx.dialogs().boxes[0].text,
             QStringLiteral("Clip info for: A002_C002_0908AB.RDC\nTC: not found\n"
                            "Files: 2 files, 14 bytes\nIncomplete: missing segment 2\n"));
    // The info click also selects the entry, as a plain click does. An incomplete clip still
    // counts as a match.
    QCOMPARE(selectedRows(win.ui->tableWidget), QList<int>{1});
}

// Two cards' C0001 in one EDL are two entries, each found once, on its own card; a click on an
// entry selects only its own card's clip.
void TestDropAndClick::oneClipNameOnTwoCards() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    // Same file name and same size on both cards; only the path tells them apart.
    for (const char* card : {"B002", "B003"})
        writeFile(fx.work() + "/media/" + card + "/PRIVATE/M4ROOT/CLIP/C0001.MP4", card);
    const QString tc = QStringLiteral("01:00:00:00 01:00:01:00 00:59:53:11 00:59:54:11");
    QString edl;
    // Each event adds two lines, so half the number of line breaks plus 1 gives the event numbers
    // 001 to 003. B003 comes twice and must still end up as one entry.
    for (const char* card : {"B003", "B002", "B003"})
        edl += QStringLiteral("00%1  %2 V C %3\n* SOURCE FILE: /Volumes/RAID/%2/PRIVATE/M4ROOT/"
                              "CLIP/C0001.MP4\n")
                   .arg(edl.count('\n') / 2 + 1)
                   .arg(QLatin1String(card), tc);
    writeFile(fx.work() + "/sony.edl", edl.toUtf8());
    win.pick_csv(fx.work() + "/sony.edl"); // the file names, offered first
    fx.dialogs().dirAnswers << fx.work() + QStringLiteral("/media");
    win.pick_video();
    QVERIFY(waitForScan(win));

    QCOMPARE(rowTexts(win.ui->tableWidget), QStringList({"C0001", "C0001"}));
    QCOMPARE(rowTexts(win.ui->tableWidget_2), QStringList({"C0001.MP4", "C0001.MP4"}));
    // error() also holds the good news: for an entry that was found it says by what.
    QCOMPARE(win.model.todolist()[0].error(), QStringLiteral("Found on Clipname"));
    // Entries keep the order of the EDL, B003 before B002, while the media are listed by path,
    // B002 before B003. So entry 0 points to file 1 and entry 1 to file 0.
    QCOMPARE(win.model.todolist()[0].matchlist, QVector<int>{1}); // B003, as listed first
    QCOMPARE(win.model.todolist()[1].matchlist, QVector<int>{0});
    QCOMPARE(win.ui->tableWidget_3->rowCount(), 0);
    // What tells the two rows apart.
    const QString b003 =
        QStringLiteral("Reel: B003\nListed file: /Volumes/RAID/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4");
    QCOMPARE(win.ui->tableWidget->item(0, 0)->toolTip(), b003);
    clickRow(win.ui->tableWidget, 0, true);
    QCOMPARE(selectedRows(win.ui->tableWidget_2), QList<int>{1});
    QCOMPARE(fx.dialogs().boxes.size(), 1);
    // The box repeats how the clip was found and then the same text as the tooltip, so the two
    // places cannot disagree.
    QCOMPARE(fx.dialogs().boxes[0].text, "Found on Clipname\n" + b003 + '\n');
}

// An ARRI card: the EDL's reels are the card, and only the timecode says which clip. The media
// tell their timecode through the scan's readers; here the records carry it as those fill it in.
void TestDropAndClick::reelAndTimecode() {
    WindowFixture fx;
    Mywindow& win = fx.window();
    const QString card = fx.work() + "/A004R1JL";
    // 500 frames at 25 per second are 20 s, so the first clip covers 10:00:00:00 to 10:00:20:00
    // and the second starts right where it ends. Only the second states its reel, and notes.mov
    // has no timecode at all.
    QList<ClipInfo> media{
        timedRecord(writeFile(card + "/A004C010_20100610_R1JL.mov", "one"), "10:00:00:00", 500),
        timedRecord(writeFile(card + "/A004C011_20100610_R1JL.mov", "two"), "10:00:20:00", 500,
                    "A004R1JL"),
        qm::clipInfoFor(writeFile(fx.work() + "/notes.mov", "no timecode")).value()};
    // Put straight into the model, without a scan; the tables are filled by findmatches(), which
    // has to run before they are read.
    win.model.addMedia(media);
    win.findmatches();
    QTableWidget* files = win.ui->tableWidget_2;
    QCOMPARE(files->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << files->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Filename", "Folder", "Size", "Start TC", "Duration", "Reel"}));
    QStringList row1;
    QStringList row2;
    // Each cell of both rows must hold an item, even where there is nothing to show, since the
    // pointers are used unchecked.
    for (int c = 0; c < 6; ++c) {
        row1 << files->item(1, c)->text();
        row2 << files->item(2, c)->text();
    }
    // No folder was picked: the whole folder.
    QCOMPARE(row1, (QStringList{"A004C011_20100610_R1JL.mov", card, "3 bytes", "10:00:20:00",
                                "00:00:20:00", "A004R1JL"}));
    // A clip without timecode leaves the last three cells empty instead of showing zeros.
    QCOMPARE(row2, (QStringList{"notes.mov", fx.work(), "11 bytes", "", "", ""}));

    // The second event lies in no clip of the card; reels name no file, so names find nothing.
    const QString edl =
        writeFile(fx.work() + "/reel.edl", "TITLE: REEL\nFCM: NON-DROP FRAME\n\n"
                                           "001  A004R1JL V     C        10:00:21:00 10:00:22:00 "
                                           "01:00:00:00 01:00:01:00\n"
                                           "002  A004R1JL V     C        11:00:00:00 11:00:01:00 "
                                           "01:00:01:00 01:00:02:00\n");
    // Picks the second way offered, by reel and timecode. The first event, 10:00:21:00 to
    // 10:00:22:00, lies inside the second clip, which runs to 10:00:40:00; the event at
    // 11:00:00:00 lies in none.
    fx.dialogs().itemAnswers << 1;
    win.pick_csv(edl);
    QCOMPARE(fx.dialogs().choices.size(), 1);
    QCOMPARE(fx.dialogs().choices[0].label, QStringLiteral("Match clips of reel.edl by:"));
    QCOMPARE(fx.dialogs().choices[0].items,
             (QStringList{"Reel name: 1 names, for example A004R1JL",
                          "Reel and timecode: 1 of 2 events found a clip, for example A004R1JL "
                          "10:00:21:00-10:00:22:00"}));
    // It finds more clips than the reels' names: offered first.
    QCOMPARE(fx.dialogs().choices[0].current, 1);

    win.findmatches();
    // Both events name the same reel, so the timecode range is part of an entry's name and keeps
    // them two rows.
    QCOMPARE(rowTexts(win.ui->tableWidget),
             (QStringList{"A004R1JL 10:00:21:00-10:00:22:00", "A004R1JL 11:00:00:00-11:00:01:00"}));
    QCOMPARE(rowTexts(win.ui->tableWidget_3), QStringList{"A004R1JL 11:00:00:00-11:00:01:00"});
    clickRow(win.ui->tableWidget, 0);
    // Only row 1: the other clip of the same card ends before the event starts, so the card alone
    // must not make it a match.
    QCOMPARE(selectedRows(files), QList<int>{1});

    clickRow(files, 1, true);
    clickRow(files, 2, true);
    QCOMPARE(fx.dialogs().boxes.size(), 2);
    // The duration is worked out from frames and rate, 500 / 25 = 20 s. Lines without a value are
    // left out, as the next box shows.
    QCOMPARE(fx.dialogs().boxes[0].text,
             QStringLiteral("Clip info for: A004C011_20100610_R1JL.mov\nTC: 10:00:20:00\n"
                            "Duration: 00:00:20:00 (500 frames)\nRate: 25\nReel: A004R1JL\n"));
    QCOMPARE(fx.dialogs().boxes[1].text,
             QStringLiteral("Clip info for: notes.mov\nTC: not found\n"));
}

// Makes a QApplication, which the real window and its widgets need before they can be created.
QTEST_MAIN(TestDropAndClick)
#include "tst_dropandclick.moc"
