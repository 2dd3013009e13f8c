// Takes the user manual's pictures from the real window, driven as a user drives it, on a job made
// up in a temporary folder:
//   qm_screenshots <folder>
// writes window.png (the tables after a search), jobpanel.png (the job panel during a verified
// copy) and endreport.png (the end report of that job) into the folder.
//
// The window's own data folder is pointed at the temporary folder too: it never reads or writes
// the user's preferences.

#include "core/job/jobrows.h"
#include "core/job/reports.h"
#include "window/appcontext.h"
#include "window/dialogs.h"
#include "window/jobpanel.h"
#include "window/reportdialog.h"
#include "window/theme.h"
#include "window/ui_mainwindow.h"
#include "window/windowInit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Every wait is for a state, this long at most: a slow machine is not a failure.
constexpr int patience = 120000;

// The job's temporary folder, removed on a failure too: it may hold a partial copy of a large file.
QTemporaryDir* scratch = nullptr;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "qm_screenshots: %s\n", qPrintable(why));
    if (scratch)
        scratch->remove();
    std::exit(1);
}

void require(bool ok, const QString& why) {
    if (!ok)
        fail(why);
}

// The picture as a PNG, written whole.
void savePng(const QImage& image, const QString& path) {
    QSaveFile file(path);
    require(file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit(),
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
}

// A window as it is drawn. A widget's own grab leaves what no child paints as it was in memory
// (a strip beside a table's rows): the picture starts in the window's colour instead.
QImage picture(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image);
    return image;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit(),
            QStringLiteral("cannot write %1").arg(path));
    return path;
}

// Camera media stand-ins: bytes that differ from file to file, of a few MB.
QByteArray mediaBytes(qint64 size, quint32 seed) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(size / sizeof(quint32)));
    return bytes;
}

// A camera original whose copy runs for seconds, long after the picture of the job panel is
// taken: sparse, so that it takes no room on the disk.
QString sparseMedia(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.resize(size),
            QStringLiteral("cannot make %1").arg(path));
    return path;
}

// The clips of a pull list: camera, card and clip numbers, the shooting day and the roll.
struct Clip {
    const char* name;
    const char* folder; // below the media folder; empty for a clip without media
    const char* sourceIn;
};
const Clip clips[] = {
    {"A001C003_220101_R1AB", "DAY_01/A001_R1AB", "14:02:11:09"},
    {"A001C007_220101_R1AB", "DAY_01/A001_R1AB", "14:20:03:12"},
    {"B001C004_220101_R3EF", "DAY_01/B001_R3EF", "14:05:40:02"},
    {"A001C012_220101_R1AB", "DAY_01/A001_R1AB", "15:11:27:20"},
    {"B001C011_220101_R3EF", "DAY_01/B001_R3EF", "15:30:02:00"},
    {"A002C002_220101_R2CD", "DAY_01/A002_R2CD", "16:44:10:06"},
    {"A002C009_220101_R2CD", "DAY_01/A002_R2CD", "17:02:55:14"},
    {"B002C006_220102_R5JK", "", "09:12:00:00"},
    {"A003C001_220102_R4GH", "DAY_02/A003_R4GH", "09:15:21:03"},
    {"A003C014_220102_R4GH", "DAY_02/A003_R4GH", "10:48:33:18"},
    {"B002C008_220102_R5JK", "DAY_02/B002_R5JK", "11:02:07:09"},
    {"A004C005_220102_R6LM", "", "12:40:16:00"},
};
// Already in the output folder from an earlier pull: compared and skipped.
const int alreadyCopied = 4;
// The clip whose copy runs while the job panel is taken.
const int longCopy = 5;

// An EDL of the cut as the editing system exports it, one event a clip, two seconds each.
QByteArray edlText() {
    QByteArray text = "TITLE: REEL 1 CONFORM\nFCM: NON-DROP FRAME\n\n";
    int event = 1;
    for (const Clip& clip : clips) {
        const QByteArray name(clip.name);
        const QByteArray reel = name.left(8);
        const QByteArray in(clip.sourceIn);
        const QByteArray out =
            QTime::fromString(QString::fromLatin1(in.left(8)), QStringLiteral("HH:mm:ss"))
                .addSecs(2)
                .toString(QStringLiteral("HH:mm:ss"))
                .toLatin1() +
            in.mid(8);
        const QTime record = QTime(1, 0).addSecs((event - 1) * 2);
        const QByteArray recIn = record.toString(QStringLiteral("HH:mm:ss:00")).toLatin1();
        const QByteArray recOut =
            record.addSecs(2).toString(QStringLiteral("HH:mm:ss:00")).toLatin1();
        text += QStringLiteral("%1").arg(event, 3, 10, QLatin1Char('0')).toLatin1() + "  " + reel +
                " V     C        " + in + " " + out + " " + recIn + " " + recOut + "\n" +
                "* FROM CLIP NAME:  " + name + ".mov\n";
        ++event;
    }
    return text;
}

// Answers the window's dialogs as the user of this job does; a box that this job should not
// bring up fails the run. The end report is shown for real and taken when asked for.
class Answers : public Dialogs {
public:
    QStringList files;   // the next file dialogs, in turn
    QStringList folders; // the next folder dialogs, in turn
    QString reportPicture;
    QStringList headings; // of the end reports shown so far

    QString openFileName(QWidget*, const QString& caption, const QString&,
                         const QString&) override {
        require(!files.isEmpty(), QStringLiteral("unexpected file dialog: %1").arg(caption));
        return files.takeFirst();
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&,
                         const QString&) override {
        fail(QStringLiteral("unexpected save dialog: %1").arg(caption));
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString&) override {
        require(!folders.isEmpty(), QStringLiteral("unexpected folder dialog: %1").arg(caption));
        return folders.takeFirst();
    }
    void about(QWidget*, const QString& title, const QString& text) override {
        fail(QStringLiteral("unexpected box %1: %2").arg(title, text));
    }
    // "Not all database clips are found" and "New job": yes.
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    bool report(QWidget* parent, const qm::EndReport& report,
                const std::function<void(const QString&)>& open) override {
        headings << report.heading;
        if (reportPicture.isEmpty())
            return false;
        ReportDialog dialog(report, open, parent);
        dialog.show();
        require(QTest::qWaitForWindowExposed(&dialog, patience),
                QStringLiteral("the end report did not show"));
        savePng(picture(dialog), reportPicture);
        reportPicture.clear();
        dialog.close();
        return false;
    }
    // The kind of names to match an EDL by: the preselected one, the file name.
    int chooseItem(QWidget*, const QString&, const QString&, const QStringList&,
                   int current) override {
        return current;
    }
    std::optional<int> number(QWidget*, const QString& title, const QString&, int, int,
                              int) override {
        fail(QStringLiteral("unexpected number dialog: %1").arg(title));
    }
};

// The main window with the job panel over its lower part, as the system shows the two windows.
// The panel draws its own title bar where the system gives it no frame (a virtual display
// without a window manager); a thin line stands for the frame.
QImage windowWithPanel(Mywindow& window, JobPanel& panel) {
    QImage canvas = picture(window);
    const QImage panelImage = picture(panel);
    const QRect frame(canvas.width() - panelImage.width() - 24,
                      canvas.height() - panelImage.height() - 24, panelImage.width(),
                      panelImage.height());
    QPainter painter(&canvas);
    painter.drawImage(frame.topLeft(), panelImage);
    painter.setPen(panel.palette().color(QPalette::Shadow));
    painter.drawRect(frame.adjusted(-1, -1, 0, 0));
    return canvas;
}

// What the job panel shows for a file of the job in a column; empty when it has no such row.
QString panelText(JobPanel& panel, const QString& file, int column) {
    qm::JobRows& rows = panel.rows();
    for (int row = 0; row < rows.rowCount(); ++row)
        if (rows.index(row, qm::JobRows::File).data().toString() == file)
            return rows.index(row, column).data().toString();
    return {};
}

struct Job {
    QString root;
    QString list;
    QString media;
    QString firstOut;
    QString secondOut;
    QString longFile;
};

// The list, the media (two clips have none) and two output folders, each with one clip copied
// before.
Job makeJob(const QString& root) {
    Job job{root,
            root + QStringLiteral("/Editorial/R1_conform.edl"),
            root + QStringLiteral("/Camera_Originals"),
            root + QStringLiteral("/Shuttle_01/R1"),
            root + QStringLiteral("/Shuttle_02/R1"),
            {}};
    writeBytes(job.list, edlText());
    quint32 seed = 1;
    for (int i = 0; i < int(std::size(clips)); ++i, ++seed) {
        const Clip& clip = clips[i];
        if (!*clip.folder)
            continue;
        const QString name = QString::fromLatin1(clip.name) + QStringLiteral(".mov");
        const QString path =
            QStringLiteral("%1/%2/%3").arg(job.media, QLatin1String(clip.folder), name);
        if (i == longCopy) {
            job.longFile = path;
            continue;
        }
        const QByteArray bytes = mediaBytes((2 + seed % 5) * MiB + seed * 4096, seed);
        writeBytes(path, bytes);
        if (i == alreadyCopied)
            for (const QString& out : {job.firstOut, job.secondOut})
                writeBytes(out + QLatin1Char('/') + name, bytes);
    }
    QDir().mkpath(job.firstOut);
    QDir().mkpath(job.secondOut);
    return job;
}

// Step 1 and step 2 through their buttons: the list, then the media folder.
void readListAndSearch(Mywindow& window, Answers& answers, const Job& job) {
    answers.files << job.list;
    QTest::mouseClick(window.ui->pick_csv, Qt::LeftButton);
    require(window.model.todolist().size() == int(std::size(clips)),
            QStringLiteral("the list gave %1 entries").arg(window.model.todolist().size()));
    answers.folders << job.media;
    QTest::mouseClick(window.ui->pick_video, Qt::LeftButton);
    require(QTest::qWaitFor([&] { return !window.scanRunning(); }, patience),
            QStringLiteral("the media search did not end"));
    // As the manual's captions say.
    require(window.ui->tableWidget_2->rowCount() == 10 && window.ui->tableWidget_3->rowCount() == 2,
            QStringLiteral("the search found %1 files, %2 clips without media")
                .arg(window.ui->tableWidget_2->rowCount())
                .arg(window.ui->tableWidget_3->rowCount()));
}

// Presses Copy into `out`; the job has begun when this returns.
void pressCopy(Mywindow& window, Answers& answers, const QString& out) {
    answers.folders << out;
    QTest::mouseClick(window.ui->render_new, Qt::LeftButton);
    require(QTest::qWaitFor([&] { return window.runningJob() != nullptr; }, patience),
            QStringLiteral("the copy did not start: %1").arg(window.ui->info->text()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_screenshots <folder for the pictures>\n");
        return 2;
    }
    const QString target = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

    // Before Qt asks the system for any folder of the user's.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/qm-XXXXXX"));
    require(temporary.isValid(), QStringLiteral("cannot make a temporary folder"));
    scratch = &temporary;
    const QString home = temporary.path() + QStringLiteral("/home");
    const std::pair<const char*, QString> userFolders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")}};
    for (const auto& [variable, folder] : userFolders) {
        require(QDir().mkpath(folder), QStringLiteral("cannot make %1").arg(folder));
        qputenv(variable, QFile::encodeName(folder));
    }

    AppContext context(argc, argv);
    qm::applyThemeAndStyle(context, *qApp);
    require(QDir().mkpath(target), QStringLiteral("cannot make %1").arg(target));

    const Job job = makeJob(temporary.path());
    // At most half the free room: a copy that the drive cannot take is refused before it starts.
    const qint64 longSize = std::min(qint64(4) << 30, QStorageInfo(job.root).bytesAvailable() / 2);
    sparseMedia(job.longFile, longSize);

    Mywindow window(&context);
    auto owned = std::make_unique<Answers>();
    Answers& answers = *owned;
    window.setDialogs(std::move(owned));
    // The clock of the pictures starts at a fixed time of day, whenever they are taken.
    QElapsedTimer sinceStart;
    sinceStart.start();
    window.timeOfDay = [&sinceStart] {
        return QTime(14, 20, 0).addMSecs(int(sinceStart.elapsed()));
    };
    window.resize(1314, 720);
    window.show();
    require(QTest::qWaitForWindowExposed(&window, patience),
            QStringLiteral("the window did not show"));
    if (!window.ui->actionVerified_copy->isChecked())
        window.ui->actionVerified_copy->trigger();

    // The job panel: the first files verified, one skipped, the long one copying, the rest
    // waiting their turn.
    readListAndSearch(window, answers, job);
    pressCopy(window, answers, job.firstOut);
    JobPanel& panel = *window.jobPanel();
    const QString longName = QFileInfo(job.longFile).fileName();
    require(QTest::qWaitFor(
                [&] {
                    // Far enough for its bar and its speed to show.
                    return panelText(panel, longName, qm::JobRows::State) ==
                               QStringLiteral("copying") &&
                           panel.fileBar()->value() >= 100 &&
                           panelText(panel, longName, qm::JobRows::Speed).endsWith(" MB/s");
                },
                patience),
            QStringLiteral("the job panel did not show the copy of %1").arg(longName));
    savePng(windowWithPanel(window, panel), target + QStringLiteral("/jobpanel.png"));
    QTest::mouseClick(window.ui->stop_copy, Qt::LeftButton);
    require(QTest::qWaitFor([&] { return !window.copyRunning(); }, patience),
            QStringLiteral("the stopped copy did not end"));
    panel.hide();

    // A new job on the same clips, whose last copy is short this time: the tables after the
    // search, then the end report of the copy.
    window.ui->actionNew_job->trigger();
    require(window.model.todolist().isEmpty(), QStringLiteral("New job left the lists"));
    writeBytes(job.longFile, mediaBytes(5 * MiB, 99));
    readListAndSearch(window, answers, job);
    savePng(picture(window), target + QStringLiteral("/window.png"));
    answers.reportPicture = target + QStringLiteral("/endreport.png");
    pressCopy(window, answers, job.secondOut);
    require(QTest::qWaitFor([&] { return !window.copyRunning(); }, patience),
            QStringLiteral("the copy did not end"));
    require(answers.reportPicture.isEmpty(), QStringLiteral("no end report was shown"));
    require(
        answers.headings.value(1) == QStringLiteral("Done"),
        QStringLiteral("the copy ended as %1").arg(answers.headings.join(QStringLiteral(", "))));
    window.close();
    return 0;
}
