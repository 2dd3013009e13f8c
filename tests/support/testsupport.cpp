/*
 * Lets tests drive the window without a user. WindowFixture builds a Mywindow on one shared
 * context and gives it ScriptedDialogs, which record what they are asked and answer from lists the
 * test fills beforehand. Helpers around it send clicks and drops, wait for the scan thread, make
 * and read files and catch stream output. For tests that need other privileges or mounts,
 * runTestInChild starts the current test function again in a new process, which recognises itself
 * by an environment variable.
 */
#include "testsupport.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <iostream>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Answers are used up from the front, one a call. With none left the result is empty, as when a
// user cancels; the save and folder dialogs work alike.
QString ScriptedDialogs::openFileName(QWidget*, const QString& caption, const QString& dir,
                                      const QString& filter) {
    calls.append({QStringLiteral("open"), caption, dir, filter});
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& caption, const QString& dir,
                                      const QString& filter) {
    calls.append({QStringLiteral("save"), caption, dir, filter});
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

QString ScriptedDialogs::existingDirectory(QWidget*, const QString& caption, const QString& dir) {
    calls.append({QStringLiteral("dir"), caption, dir, QString()});
    return dirAnswers.isEmpty() ? QString() : dirAnswers.takeFirst();
}

void ScriptedDialogs::about(QWidget*, const QString& title, const QString& text) {
    boxes.append({QStringLiteral("about"), title, text, {}});
}

// With no answer left the question is answered no, so a test must queue each yes it needs.
bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text) {
    boxes.append({QStringLiteral("question"), title, text, {}});
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

// Both the plain text and the report itself are kept, so a test can check either; the callback is
// never called.
bool ScriptedDialogs::report(QWidget*, const qm::EndReport& report,
                             const std::function<void(const QString&)>&) {
    boxes.append({QStringLiteral("report"), report.title, qm::plainText(report), report});
    return !reportAnswers.isEmpty() && reportAnswers.takeFirst();
}

// Without a queued answer the preselected item stands, as if the user had just confirmed.
int ScriptedDialogs::chooseItem(QWidget*, const QString&, const QString& label,
                                const QStringList& items, int current) {
    choices.append({label, items, current});
    return itemAnswers.isEmpty() ? current : itemAnswers.takeFirst();
}

// The box's text carries the range too: label "Frames", value 5 and limits 0 to 100 give "Frames
// [5 of 0..100]". A queued answer is returned without a check against those limits; none queued
// means cancelled.
std::optional<int> ScriptedDialogs::number(QWidget*, const QString& title, const QString& label,
                                           int value, int minimum, int maximum) {
    boxes.append(
        {QStringLiteral("number"), title,
         QStringLiteral("%1 [%2 of %3..%4]").arg(label).arg(value).arg(minimum).arg(maximum),
         qm::EndReport()});
    if (numberAnswers.isEmpty())
        return std::nullopt;
    return numberAnswers.takeFirst();
}

AppContext& testContext() {
    static int argc = 1;
    static char name[] = "quillmere-test";
    static char* argv[] = {name, nullptr};
    static AppContext context(argc, argv);
    // The initialiser of a static runs once, so the resource folder is set on the first call only.
    static bool once = [] {
        context.setResourceDir(QStringLiteral(QM_TEST_RESOURCE_DIR));
        return true;
    }();
    Q_UNUSED(once);
    return context;
}

void setDataHome(const QString& dir) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir));
}

WindowFixture::WindowFixture() {
    setDataHome(dataHome.path());
    recreate();
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::recreate() {
    setDataHome(dataHome.path());
    // The old window is destroyed before the new one is built; assignment alone would let both
    // exist for a while.
    win.reset();
    win = std::make_unique<Mywindow>(&testContext());
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The window owns the dialogs, and this plain pointer is valid only as long as they are.
    // Recreating the window drops queued answers and recorded calls.
    scripted = dialogs.get();
    win->setDialogs(std::move(dialogs));
}

// Swaps the stream's buffer until destruction, so the stream must outlive this object and nested
// captures must end in reverse order.
CaptureStdout::CaptureStdout(std::ostream& stream) : stream(stream) {
    old = stream.rdbuf(buffer.rdbuf());
}
CaptureStdout::~CaptureStdout() {
    stream.rdbuf(old);
}
QString CaptureStdout::text() const {
    return QString::fromLocal8Bit(buffer.str().c_str());
}
QStringList CaptureStdout::lines() const {
    // "a\nb\n" splits into "a", "b" and an empty end piece, which is dropped; empty text thus
    // gives an empty list.
    QStringList all = text().split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

// Events are processed while waiting, which lets the scan's result be applied. True at once when
// no scan runs, false after a minute.
bool waitForScan(Mywindow& window) {
    return QTest::qWaitFor([&] { return !window.scanRunning(); }, 60000);
}

bool dropUrls(Mywindow& win, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint pos = win.rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win, &enter);
    // As in a real drag, a refused enter means that no drop is sent.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win, &drop);
    // The scan runs on its own thread; its result is applied when it ends.
    return drop.isAccepted() && waitForScan(win);
}

// The marker tells a file that can't be opened from an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entriesIn(const QString& dir) {
    // Hidden and system entries count too, so leftovers show up; sorting by name makes the list
    // comparable.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

qint64 stoppableSize(const QString& dir) {
    QDir().mkpath(dir);
    // The folder is made first, since free space is asked of an existing path. The result is at
    // most 32 GiB and at most half the free space: 20 GiB free gives 10 GiB.
    const qint64 free = QStorageInfo(dir).bytesAvailable();
    return std::min(qint64(32) << 30, free / 2);
}

QString sparseFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Resizing sets the length without writing data, so where the file system supports sparse
    // files even a huge one takes hardly any space.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make sparse test file %s", qPrintable(path));
    return path;
}

QByteArray utf16le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    // Goes by UTF-16 units, low byte first and without a byte order mark: "A" becomes 41 00.
    // Surrogate pairs come through as two units.
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray summaryBytes(const QStringList& names) {
    QString text = QStringLiteral("Avid summary\r\n\t_ TAPE NAME _\tSTART\r\n");
    for (const QString& n : names)
        text += QStringLiteral("  ") + n + QStringLiteral("\t01:00:00:00\r\n");
    text += QStringLiteral("######\r\n");
    return utf16le(text);
}

void clickRow(QTableWidget* table, int row, bool doubleClick) {
    // The rectangle is in viewport coordinates, so the clicks must go to the viewport, not the
    // table. The row has to be scrolled into view.
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (doubleClick) {
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
}

namespace {
const char childVariable[] = "QM_TEST_CHILD";
} // namespace

bool inTestChild() {
    return qEnvironmentVariableIsSet(childVariable);
}

// InPlace tells the caller to run the test body itself: in the child, or when an unprivileged run
// is wanted and the process isn't root anyway. Any other result stands for the whole test, and the
// body must not run here.
ChildResult runTestInChild(ChildRun how) {
    if (inTestChild())
        return {ChildResult::InPlace, {}};
#ifdef Q_OS_UNIX
    const bool root = ::geteuid() == 0;
#else
    const bool root = false;
#endif
    if (!root) {
        if (how == ChildRun::Unprivileged)
            return {ChildResult::InPlace, {}};
        return {ChildResult::Skipped,
                "a full file system is made by mounting a small tmpfs in a private mount "
                "namespace, which needs root"};
    }
    const QString tool =
        how == ChildRun::PrivateMounts ? QStringLiteral("unshare") : QStringLiteral("setpriv");
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return {ChildResult::Skipped, tool.toUtf8() + " is not installed"};

    // Qt Test selects a single data row by "function:tag", so only the current row is run again.
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this mark the child would start a child of its own, and so on.
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QTemporaryDir home(QStringLiteral("/tmp/qm-child-XXXXXX"));
    QString exe = QCoreApplication::applicationFilePath();
    QStringList arguments;
    if (how == ChildRun::PrivateMounts) {
        // Private propagation keeps the child's mounts from reaching the rest of the system.
        arguments << QStringLiteral("--mount") << QStringLiteral("--propagation")
                  << QStringLiteral("private");
    } else {
        const QString copy = home.path() + QLatin1Char('/') + QFileInfo(exe).fileName();
#ifdef Q_OS_UNIX
        // The temporary folder is open to its owner only, so it is handed to user 65534, who could
        // not enter it otherwise. The copied program stays root's and needs mode 0755 to be run by
        // that user.
        if (!home.isValid() || !QFile::copy(exe, copy) ||
            ::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) != 0 ||
            ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
            return {ChildResult::Failed, "cannot prepare the unprivileged run"};
#endif
        exe = copy;
        child.setWorkingDirectory(home.path());
        // Temporary files and settings must go where the unprivileged user can write; root's
        // runtime folder is no use to it.
        env.insert(QStringLiteral("TMPDIR"), home.path());
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        arguments << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                  << QStringLiteral("--clear-groups");
    }
    child.setProcessEnvironment(env);
    child.start(tool, arguments << exe << function);
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {ChildResult::Failed, "the child run of " + function.toUtf8() + " did not end"};
    }
    const QByteArray out = child.readAll();
    // Exit code 0 is not enough, since a skipped test gives it too. The function's own PASS line
    // is required, as initTestCase prints one as well; the bracket keeps a longer name from
    // matching.
    const QByteArray passLine =
        "PASS   : " + QByteArray(QTest::testObject()->metaObject()->className()) +
        "::" + QTest::currentTestFunction() + "(";
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        out.contains(passLine) && !out.contains("SKIP   :");
    return {passed ? ChildResult::Passed : ChildResult::Failed, out};
}

bool mountTmpfs(const QString& dir, int kib) {
    // Outside such a child the mount would land in the system's own file tree, so the run is
    // aborted.
    if (!inTestChild())
        qFatal("a tmpfs is mounted only in a child with a mount namespace of its own");
    // Found also while a test has narrowed the search path.
    QString tool = QStandardPaths::findExecutable(QStringLiteral("mount"));
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("mount"),
                                              {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    QProcess mount;
    mount.setProcessChannelMode(QProcess::ForwardedChannels);
    mount.start(tool, {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), dir});
    return mount.waitForFinished(60000) && mount.exitStatus() == QProcess::NormalExit &&
           mount.exitCode() == 0;
}

bool fillFileSystem(const QString& dir) {
    QFile filler(dir + QStringLiteral("/filler"));
    // Unbuffered, so that each write reaches the file system and a full one shows at once. The
    // filler file is left in place, which keeps the space used up.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    // Blocks first, then single bytes for the last part of a block.
    while (filler.write(block) > 0) {
    }
    while (filler.write("f", 1) > 0) {
    }
    // Writing also stops on other errors; only running out of space counts as success.
    return filler.error() == QFileDevice::ResourceError;
}
