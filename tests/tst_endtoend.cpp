// The typical job through the real window, offscreen: summary, media folder, tables, clicks,
// missing list, copy with the real rsync, a second copy that skips everything, and the
// preferences written at close. Then the same road from an edit decision list.
#include "fakeopener.h"
#include "mediafixtures.h"
#include "testsupport.h"
#include "window/ui_mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <nlohmann/json.hpp>

namespace {

QStringList column(const QTableWidget* table) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, 0)->text();
    return texts;
}

QList<int> selectedRows(const QTableWidget* table) {
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Distinct contents per file, a few kilobytes each, so a mixed-up copy shows.
QByteArray content(const QString& name, int size) {
    QByteArray bytes;
    const QByteArray seed = name.toUtf8();
    while (bytes.size() < size)
        bytes += seed + QByteArray::number(bytes.size()) + '\n';
    return bytes.left(size);
}

// The file names of a media tree's files (path to content), sorted.
QStringList fileNames(const QMap<QString, QByteArray>& files) {
    QStringList names;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        names << QFileInfo(it.key()).fileName();
    names.sort();
    return names;
}

// Copies every pair into a new folder "out" through the Copy button, and waits for the end.
QString copyAll(WindowFixture& f) {
    const QString out = f.work() + "/out";
    QDir().mkpath(out);
    f.dialogs().dirAnswers << out;
    QTest::mouseClick(f.window().ui->render_new, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return f.window().ui->info->text() == "all done!"; }, 60000))
        qWarning("the copy did not end in a minute: %s", qPrintable(f.window().ui->info->text()));
    return out;
}

// The output folder holds exactly the tree's files, side by side, each with its own bytes.
void compareOutput(const QString& out, const QMap<QString, QByteArray>& files) {
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(readFile(out + '/' + QFileInfo(it.key()).fileName()), it.value());
    QCOMPARE(entriesIn(out), fileNames(files));
}

QStringList basenames(const QList<CsvInfo>& entries) {
    QStringList names;
    for (const CsvInfo& entry : entries)
        names << entry.basename;
    return names;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typicalJob();
    void edlJob();
    void cameraCardJob();
    void reelAndTimecodeJob();
};

void TestEndToEnd::typicalJob() {
    WindowFixture f;
    Mywindow& w = f.window();
    ScriptedDialogs& dialogs = f.dialogs();
    Ui_MainWindow* ui = w.ui;
    // The real rsync copies; only the file opener is a stand-in.
    FakeOpener opener(QStringLiteral("xdg-open"), 0, QString(), true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QString eacute = QString::fromUtf8("\xc3\xa9");
    const QString media = f.work() + "/m" + eacute + "dia"; // non-ASCII, as folder names often are
    const QString out = f.work() + "/out";
    const QString lists = f.work() + "/lists";
    QDir().mkpath(out);
    QDir().mkpath(lists);

    // A summary as the editing system writes it: UTF-16LE with a byte order mark.
    const QString reel5 = "R" + eacute + "_05";
    const QString summary =
        writeFile(f.work() + "/summary.txt",
                  QByteArray("\xff\xfe") + summaryBytes({"A001", "A002", "B010", "C404", reel5}));

    const QMap<QString, QByteArray> files{
        {"day1/A001.mov", content("A001", 5000)},
        {"day1/A002.MXF", content("A002", 7000)},
        {"day2/sub/B010.mp4", content("B010", 3000)},
        {"day2/" + reel5 + ".wav", content(reel5, 4000)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(media + '/' + it.key(), it.value());
    // Not taken: the macOS shadow file, a name not in the summary, an extension not in the list.
    writeFile(media + "/day1/._A001.mov", "shadow");
    writeFile(media + "/day1/Z999.mov", "other reel");
    writeFile(media + "/day2/A001.pdf", "notes");

    // Step 1: the summary.
    dialogs.openAnswers << summary;
    QTest::mouseClick(ui->pick_csv, Qt::LeftButton);
    QCOMPARE(dialogs.calls.last().caption, QStringLiteral("Pick Database:"));
    QCOMPARE(dialogs.calls.last().filter,
             QStringLiteral("Avid Summary (*.txt);;Edit decision list (*.edl);;Avid Log "
                            "Exchange (*.ale);;All files (*)"));
    const QStringList names{"A001", "A002", "B010", "C404", reel5};
    QCOMPARE(column(ui->tableWidget), names);
    QCOMPARE(column(ui->tableWidget_3), names);
    QCOMPARE(ui->tableWidget->horizontalHeaderItem(0)->text(), QStringLiteral("Reel aka Name"));
    QCOMPARE(ui->info->text(), QStringLiteral("Info:"));

    // Step 2: the media folder, subfolders included.
    QVERIFY(ui->checkBox_sourceSub_other->isChecked());
    dialogs.dirAnswers << media;
    QTest::mouseClick(ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(w));
    QCOMPARE(dialogs.calls.last().caption, QStringLiteral("Select a folder with clips."));
    QCOMPARE(column(ui->tableWidget_2),
             QStringList({"A001.mov", "A002.MXF", reel5 + ".wav", "B010.mp4"}));
    QCOMPARE(column(ui->tableWidget), names);
    QCOMPARE(column(ui->tableWidget_3), QStringList{"C404"});
    // Files of a few kilobytes are 0.0 GB each; one entry has no file.
    QCOMPARE(ui->info->text(), QStringLiteral("Amount to copy: 0.0 GB, 1 file(s) are missing."));
    QVERIFY(dialogs.boxes.isEmpty());

    // Clicks select the matching rows of the other table; a double-click tells the state.
    clickRow(ui->tableWidget, 2);
    QCOMPARE(selectedRows(ui->tableWidget), QList<int>{2});
    QCOMPARE(selectedRows(ui->tableWidget_2), QList<int>{3});
    clickRow(ui->tableWidget_2, 2);
    QCOMPARE(selectedRows(ui->tableWidget_2), QList<int>{2});
    QCOMPARE(selectedRows(ui->tableWidget), QList<int>{4});
    clickRow(ui->tableWidget, 3, true);
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Clip info for: "));
    QCOMPARE(dialogs.boxes[0].text, QStringLiteral("not found"));

    // The missing list: written, then opened with the system.
    const QString missing = lists + "/missing.txt";
    dialogs.saveAnswers << missing;
    QTest::mouseClick(ui->save_missing, Qt::LeftButton);
    QCOMPARE(dialogs.calls.last().dir, f.work());
    QCOMPARE(readFile(missing), QByteArray("C404\n"));
    QTRY_COMPARE(opener.arguments(), QStringList{missing});

    // The copy asks first, since C404 has no file, then copies with rsync until "all done!".
    dialogs.questionAnswers << true;
    dialogs.dirAnswers << out;
    const int boxesBefore = dialogs.boxes.size();
    QTest::mouseClick(ui->render_new, Qt::LeftButton);
    QCOMPARE(dialogs.boxes.at(boxesBefore).kind, QStringLiteral("question"));
    QCOMPARE(
        dialogs.boxes.at(boxesBefore).text,
        QStringLiteral(
            "Not all database clips are found,\nor there are errors.\nDo you want to continue?"));
    QCOMPARE(dialogs.calls.last().caption, QStringLiteral("Select an Output folder."));
    QTRY_COMPARE_WITH_TIMEOUT(ui->info->text(), QStringLiteral("all done!"), 60000);
    QCOMPARE(dialogs.boxes.last().kind, QStringLiteral("report"));
    QCOMPARE(dialogs.boxes.last().report.heading, QStringLiteral("Done"));
    // The entry without media is named in the end report.
    QCOMPARE(qm::sectionsText(dialogs.boxes.last().report.sections),
             QStringLiteral("\n\nMissing, no media found:\nC404"));

    compareOutput(out, files);
    if (QTest::currentTestFailed())
        return;
    const QStringList copied = fileNames(files);
    // The matcher ran again at the end: the job could be run once more.
    QCOMPARE(w.model.matchlist().size(), 4);

    // Copying again into the same folder skips every pair: no copy tool runs.
    QMap<QString, QDateTime> stamps;
    for (const QString& name : copied)
        stamps[name] = QFileInfo(out + '/' + name).lastModified();
    dialogs.questionAnswers << true;
    dialogs.dirAnswers << out;
    {
        CaptureStdout trace;
        QTest::mouseClick(ui->render_new, Qt::LeftButton);
        // The checks before it run on a thread all the same.
        QVERIFY(w.copyRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w.copyRunning(), 60000);
        QCOMPARE(ui->info->text(), QStringLiteral("all done!"));
        const qm::EndReport& report = dialogs.boxes.last().report;
        QCOMPARE(report.heading, QStringLiteral("Done"));
        QVERIFY2(report.summary.first().startsWith("Skipped, already in the output folder: "),
                 qPrintable(report.summary.join('\n')));
        QVERIFY2(!trace.text().contains("exitCode"), qPrintable(trace.text()));
    }
    for (const QString& name : copied)
        QCOMPARE(QFileInfo(out + '/' + name).lastModified(), stamps[name]);

    // The next summary dialog starts where the missing list went.
    QTest::mouseClick(ui->pick_csv, Qt::LeftButton);
    QCOMPARE(dialogs.calls.last().dir, lists);

    // Closing writes the preferences of the job.
    ui->action_quit->trigger();
    QVERIFY(!w.isVisible());
    const QByteArray bytes = readFile(f.prefsFile());
    for (char c : bytes)
        QVERIFY2(uchar(c) < 0x80, "the preferences file is plain ASCII");
    QVERIFY(bytes.contains("\\u00e9"));
    const auto prefs = nlohmann::ordered_json::parse(bytes.toStdString());
    QStringList keys;
    for (const auto& member : prefs.items())
        keys << QString::fromStdString(member.key());
    QCOMPARE(keys, QStringList({"version", "lastcsvloc", "matchOnName", "allow_multiple_targets",
                                "lastoutputloc", "lastinputltcloc", "lastinputotherloc",
                                "sourceSubSource", "sourceSubOther", "retainSub", "prefpath",
                                "jobtype"}));
    const auto text = [&](const char* key) {
        return QString::fromStdString(prefs.at(key).get<std::string>());
    };
    QCOMPARE(text("version"), QStringLiteral("1.0.0"));
    QCOMPARE(text("lastcsvloc"), lists);
    QCOMPARE(text("lastinputotherloc"), media);
    QCOMPARE(text("lastoutputloc"), out);
    QCOMPARE(text("jobtype"), QStringLiteral("In - Out"));
    QCOMPARE(text("prefpath"), f.dataDir());
    QCOMPARE(prefs.at("sourceSubOther").get<bool>(), true);
}

void TestEndToEnd::edlJob() {
    WindowFixture f;
    Mywindow& w = f.window();
    ScriptedDialogs& dialogs = f.dialogs();
    Ui_MainWindow* ui = w.ui;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // As an editing system exports a timeline: black at the head, reels cut to eight characters
    // with the camera file in the clip name, a clip used twice, and a dissolve whose incoming
    // clip is named only by "TO CLIP NAME".
    const QString edl = writeFile(f.work() + "/lists/reel3.edl",
                                  "TITLE: REEL 3 VFX PULL\n"
                                  "FCM: NON-DROP FRAME\n"
                                  "\n"
                                  "001  BL       V     C        00:00:00:00 00:00:02:00 "
                                  "01:00:00:00 01:00:02:00\n"
                                  "002  A001C003 V     C        14:02:11:09 14:02:13:02 "
                                  "01:00:02:00 01:00:03:17\n"
                                  "* FROM CLIP NAME:  A001C003_220101_R1AB.mov\n"
                                  "003  A002C007 V     C        09:10:00:00 09:10:02:00 "
                                  "01:00:03:17 01:00:05:17\n"
                                  "* FROM CLIP NAME:  A002C007_220102_R2CD.MOV\n"
                                  "004  A002C007 V     C        09:10:02:00 09:10:02:00 "
                                  "01:00:05:17 01:00:05:17\n"
                                  "004  B003C001 V     D    024 11:20:00:00 11:20:03:00 "
                                  "01:00:05:17 01:00:08:17\n"
                                  "* FROM CLIP NAME:  A002C007_220102_R2CD.MOV\n"
                                  "* TO CLIP NAME:  B003C001_220103_R3EF.mxf\n"
                                  "005  A001C003 V     C        14:02:20:00 14:02:21:00 "
                                  "01:00:08:17 01:00:09:17\n"
                                  "* FROM CLIP NAME:  A001C003_220101_R1AB.mov\n"
                                  "006  C004C002 V     C        16:00:00:00 16:00:01:00 "
                                  "01:00:09:17 01:00:10:17\n"
                                  "* FROM CLIP NAME:  C004C002_220104_R4GH.mov\n");
    const QStringList names{"A001C003_220101_R1AB", "A002C007_220102_R2CD", "B003C001_220103_R3EF",
                            "C004C002_220104_R4GH"};

    // Camera cards as they were offloaded; C004 never arrived. A file named after a reel is not
    // what the file names ask for.
    const QString cards = f.work() + "/cards";
    const QMap<QString, QByteArray> files{
        {"A001/CLIPS/A001C003_220101_R1AB.mov", content("A001C003", 6000)},
        {"A002/CLIPS/A002C007_220102_R2CD.MOV", content("A002C007", 4000)},
        {"B003/CONTENTS/B003C001_220103_R3EF.mxf", content("B003C001", 5000)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(cards + '/' + it.key(), it.value());
    writeFile(cards + "/A001/CLIPS/A001C003.mov", "a proxy named after its reel");

    // The list offers file names, reel names and, uncounted with no media loaded, its events:
    // the window asks once, file names first.
    dialogs.openAnswers << edl;
    dialogs.itemAnswers << 0;
    QTest::mouseClick(ui->pick_csv, Qt::LeftButton);
    QCOMPARE(dialogs.choices.size(), 1);
    QCOMPARE(dialogs.choices[0].label, QStringLiteral("Match clips of reel3.edl by:"));
    QCOMPARE(dialogs.choices[0].items,
             QStringList({"File name: 4 names, for example A001C003_220101_R1AB",
                          "Reel name: 4 names, for example A001C003",
                          "Reel and timecode: 6 events, for example A001C003 "
                          "14:02:11:09-14:02:13:02"}));
    QCOMPARE(dialogs.choices[0].current, 0);
    const QStringList kinds = dialogs.choices[0].items;
    QCOMPARE(basenames(w.model.todolist()), names);
    QCOMPARE(column(ui->tableWidget), names);
    QCOMPARE(column(ui->tableWidget_3), names);

    dialogs.dirAnswers << cards;
    QTest::mouseClick(ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(w));
    QCOMPARE(column(ui->tableWidget_2),
             QStringList({"A001C003_220101_R1AB.mov", "A002C007_220102_R2CD.MOV",
                          "B003C001_220103_R3EF.mxf"}));
    QCOMPARE(column(ui->tableWidget_3), QStringList{"C004C002_220104_R4GH"});
    QCOMPARE(ui->info->text(), QStringLiteral("Amount to copy: 0.0 GB, 1 file(s) are missing."));
    QVERIFY(dialogs.boxes.isEmpty());

    // Copy with the real rsync, past the question about the missing clip.
    const QString out = f.work() + "/out";
    QDir().mkpath(out);
    dialogs.questionAnswers << true;
    dialogs.dirAnswers << out;
    QTest::mouseClick(ui->render_new, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->info->text(), QStringLiteral("all done!"), 60000);
    compareOutput(out, files);
    if (QTest::currentTestFailed())
        return;

    // The same list dropped on a fresh window asks the same question and gives the same entries.
    // The old window and its dialogs are gone from here on.
    f.recreate();
    Mywindow& dropped = f.window();
    QVERIFY(dropUrls(dropped, {QUrl::fromLocalFile(edl)}));
    QCOMPARE(f.dialogs().choices.size(), 1);
    QCOMPARE(f.dialogs().choices[0].items, kinds);
    QCOMPARE(basenames(dropped.model.todolist()), names);
    QCOMPARE(column(dropped.ui->tableWidget), names);

    // A file named .edl that is no list at all is refused with a box, and nothing changes.
    const QString notes = writeFile(f.work() + "/lists/notes.edl",
                                    "Conform notes\nReel 3 goes to the grade on Friday.\n");
    f.dialogs().openAnswers << notes;
    QTest::mouseClick(dropped.ui->pick_csv, Qt::LeftButton);
    QCOMPARE(f.dialogs().boxes.size(), 1);
    const QString box = f.dialogs().boxes[0].text;
    const QString opening = QStringLiteral("Could not read %1 as an edit decision list: ")
                                .arg(QDir::toNativeSeparators(notes));
    QVERIFY2(box.startsWith(opening) && box.size() > opening.size() + 1 && box.endsWith('.'),
             qPrintable(box));
    QCOMPARE(f.dialogs().choices.size(), 1);
    QCOMPARE(basenames(dropped.model.todolist()), names);
    QCOMPARE(column(dropped.ui->tableWidget), names);
    QCOMPARE(column(dropped.ui->tableWidget_3), names);
}

// An EDL naming a RED clip by its first segment and a P2 clip by its video file, media as the
// cards were offloaded: each clip is one row, and the copy brings every file of both into their
// card structures.
void TestEndToEnd::cameraCardJob() {
    WindowFixture f;
    Mywindow& w = f.window();
    ScriptedDialogs& dialogs = f.dialogs();
    Ui_MainWindow* ui = w.ui;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QString edl = writeFile(f.work() + "/lists/cards.edl",
                                  "TITLE: CARDS\n"
                                  "FCM: NON-DROP FRAME\n"
                                  "\n"
                                  "001  A002_C00 V     C        10:00:00:00 10:00:02:00 "
                                  "01:00:00:00 01:00:02:00\n"
                                  "* FROM CLIP NAME:  A002_C001_0908R4_001.R3D\n"
                                  "002  0001AB   V     C        11:00:00:00 11:00:01:00 "
                                  "01:00:02:00 01:00:03:00\n"
                                  "* FROM CLIP NAME:  0001AB.MXF\n");
    const QString rdc = "A002/A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4";
    QMap<QString, QByteArray> files{
        {rdc + "_001.R3D", content("R3D 1", 6000)},
        {rdc + "_002.R3D", content("R3D 2", 3000)},
        {rdc + ".RMD", content("RMD", 200)},
        {"P2A/CONTENTS/VIDEO/0001AB.MXF", content("video", 5000)},
        {"P2A/CONTENTS/AUDIO/0001AB00.MXF", content("audio 0", 2000)},
        {"P2A/CONTENTS/AUDIO/0001AB01.MXF", content("audio 1", 2000)},
        {"P2A/CONTENTS/ICON/0001AB.BMP", content("icon", 100)},
        {"P2A/CONTENTS/PROXY/0001AB.MP4", content("proxy", 300)},
        {"P2A/CONTENTS/CLIP/0001AB.XML",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
         "<ClipContent><ClipName>0001AB</ClipName><EssenceList>"
         "<Video><VideoFormat>MXF</VideoFormat></Video>"
         "<Audio><AudioFormat>MXF</AudioFormat></Audio>"
         "<Audio><AudioFormat>MXF</AudioFormat></Audio>"
         "</EssenceList></ClipContent></P2Main>\n"},
    };
    const QString cards = f.work() + "/cards";
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(cards + '/' + it.key(), it.value());
    // Not named: another clip on the card, the card's own files.
    writeFile(cards + "/P2A/CONTENTS/VIDEO/0002AB.MXF", "other clip");
    writeFile(cards + "/P2A/LASTCLIP.TXT", "0002AB");
    writeFile(cards + "/A002/digital_magazine.bin", "magazine");

    dialogs.openAnswers << edl;
    dialogs.itemAnswers << 0; // file names
    QTest::mouseClick(ui->pick_csv, Qt::LeftButton);
    QCOMPARE(column(ui->tableWidget), QStringList({"A002_C001_0908R4_001.R3D", "0001AB"}));

    dialogs.dirAnswers << cards;
    QTest::mouseClick(ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(w));
    QCOMPARE(column(ui->tableWidget_2), QStringList({"A002_C001_0908R4.RDC  (3 files, 8.98 kB)",
                                                     "0001AB.MXF  (6 files, 9.51 kB)"}));
    QCOMPARE(ui->tableWidget_3->rowCount(), 0);

    const QString out = copyAll(f);
    QCOMPARE(ui->info->text(), QStringLiteral("all done!"));
    QCOMPARE(dialogs.boxes.last().report.heading, QStringLiteral("Done"));

    // Every file of both clips, in its card structure, with its own bytes; nothing else.
    QStringList landed;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        landed << QDir(out).relativeFilePath(it.next());
    landed.sort();
    QCOMPARE(landed, files.keys());
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        QCOMPARE(readFile(out + '/' + file.key()), file.value());
}

// An edit whose reels are an ARRI card and a frame sequence's folder: the window finds the clip of
// the card that the event's timecode falls in, and copies of the sequence only the frames used and
// the handles set in the Copy menu.
void TestEndToEnd::reelAndTimecodeJob() {
    if (!ffmpegAvailable())
        QSKIP("ffmpeg is missing");
    WindowFixture f;
    Mywindow& w = f.window();
    ScriptedDialogs& dialogs = f.dialogs();
    Ui_MainWindow* ui = w.ui;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QString media = f.work() + "/media";
    QDir().mkpath(media + "/A004R1JL");
    QDir().mkpath(media + "/SHOT_010");
    QCOMPARE(makeMovie(media + "/A004R1JL/A004C010_20100610_R1JL.mov", "25", "10:00:00:00", ""),
             QString());
    QCOMPARE(makeMovie(media + "/A004R1JL/A004C011_20100610_R1JL.mov", "25", "10:00:20:00", ""),
             QString());
    QCOMPARE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x8:rate=25", "-frames:v", "60",
                     "-start_number", "90000", media + "/SHOT_010/SHOT_010_%07d.dpx"}),
             QString());
    const QString edl =
        writeFile(f.work() + "/cut.edl",
                  "TITLE: CUT\nFCM: NON-DROP FRAME\n\n"
                  "001  A004R1JL V     C        10:00:20:02 10:00:20:05 01:00:00:00 01:00:00:03\n"
                  "002  SHOT_010 V     C        01:00:01:00 01:00:01:06 01:00:00:03 01:00:00:09\n");

    QVERIFY(!readFile(f.prefsFile()).contains("handles"));
    dialogs.numberAnswers << 5;
    ui->actionFrame_handles->trigger();
    QCOMPARE(dialogs.boxes.last().kind, QStringLiteral("number"));
    QVERIFY(dialogs.boxes.last().text.endsWith("[24 of 0..216000]"));

    // The list first: with no media loaded its events are offered uncounted, after the names.
    dialogs.openAnswers << edl;
    dialogs.itemAnswers << 1;
    QTest::mouseClick(ui->pick_csv, Qt::LeftButton);
    QCOMPARE(dialogs.choices.last().items,
             (QStringList{"Reel name: 2 names, for example A004R1JL",
                          "Reel and timecode: 2 events, for example A004R1JL "
                          "10:00:20:02-10:00:20:05"}));
    QCOMPARE(dialogs.choices.last().current, 0);
    QCOMPARE(column(ui->tableWidget),
             (QStringList{"A004R1JL 10:00:20:02-10:00:20:05", "SHOT_010 01:00:01:00-01:00:01:06"}));

    // Reels name no file: the search takes every media file and reads its timecode.
    dialogs.dirAnswers << media;
    QTest::mouseClick(ui->pick_video, Qt::LeftButton);
    QVERIFY(waitForScan(w));
    QCOMPARE(ui->tableWidget_2->rowCount(), 3);
    // Where each is, below the folder picked, and the timecode it tells.
    QStringList rows;
    for (int row = 0; row < 3; ++row)
        rows << ui->tableWidget_2->item(row, 1)->text() + ' ' +
                    ui->tableWidget_2->item(row, 3)->text();
    rows.sort();
    QCOMPARE(rows, (QStringList{". 01:00:00:00", "A004R1JL 10:00:00:00", "A004R1JL 10:00:20:00"}));
    QCOMPARE(ui->tableWidget_3->rowCount(), 0);

    const QString out = copyAll(f);
    QCOMPARE(ui->info->text(), QStringLiteral("all done!"));
    QStringList frames;
    for (int n = 90020; n <= 90035; ++n)
        frames << QStringLiteral("SHOT_010_%1.dpx").arg(n, 7, 10, QLatin1Char('0'));
    QCOMPARE(entriesIn(out), (QStringList{"A004C011_20100610_R1JL.mov", "SHOT_010"}));
    QCOMPARE(entriesIn(out + "/SHOT_010"), frames);

    // The handles are written once set.
    QVERIFY(w.close());
    QVERIFY(readFile(f.prefsFile()).contains("\"handles\": 5"));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
