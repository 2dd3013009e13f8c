#pragma once

#include "core/job/reports.h"
#include "window/appcontext.h"
#include "window/dialogs.h"
#include "window/windowInit.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <iostream>
#include <memory>
#include <sstream>

// Answers the window's dialogs from queues and records every box shown. An empty queue answers
// as a cancelled dialog (empty text) or as No.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString kind; // "open", "save", "dir"
        QString caption;
        QString dir;
        QString filter;
    };
    struct Box {
        QString kind; // "about", "question", "report", "number"
        QString title;
        QString text; // a report's plainText
        qm::EndReport report;
    };

    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList dirAnswers;
    QList<bool> questionAnswers;
    QList<int> itemAnswers; // empty: the item chosen at first
    struct Choice {
        QString label;
        QStringList items;
        int current;
    };
    QList<Choice> choices;
    QList<Call> calls;
    QList<Box> boxes;

    QString openFileName(QWidget*, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget*, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString existingDirectory(QWidget*, const QString& caption, const QString& dir) override;
    void about(QWidget*, const QString& title, const QString& text) override;
    bool question(QWidget*, const QString& title, const QString& text) override;
    QList<bool> reportAnswers; // empty: closed with OK, not by its action
    bool report(QWidget*, const qm::EndReport& report,
                const std::function<void(const QString&)>& open) override;
    int chooseItem(QWidget*, const QString& title, const QString& label, const QStringList& items,
                   int current) override;
    QList<int> numberAnswers; // empty: cancelled
    std::optional<int> number(QWidget*, const QString& title, const QString& label, int value,
                              int minimum, int maximum) override;
};

// A window on a temporary per-user data folder, with scripted dialogs. Tests never touch the real
// user's data folder.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    Mywindow& window() { return *win; }
    ScriptedDialogs& dialogs() { return *scripted; }
    QString dataDir() const { return dataHome.path() + QStringLiteral("/Quillmere"); }
    QString prefsFile() const { return dataDir() + QStringLiteral("/preferences.json"); }
    // A scratch folder for the test's own files.
    QString work() const { return scratch.path(); }

    // Builds a new window (dropping the old one without closing it).
    void recreate();

private:
    QTemporaryDir dataHome;
    QTemporaryDir scratch;
    std::unique_ptr<Mywindow> win;
    ScriptedDialogs* scripted = nullptr;
};

// The application context shared by a test program; its resources are those of the build tree.
AppContext& testContext();

// Points the per-user data folder at `dir` for everything that asks the system for it.
void setDataHome(const QString& dir);

// Captures what is written to std::cout (or another stream, such as std::cerr) while it lives.
class CaptureStdout {
public:
    explicit CaptureStdout(std::ostream& stream = std::cout);
    ~CaptureStdout();
    QString text() const;
    QStringList lines() const;

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* old;
};

class QTableWidget;
// Clicks a table row with the real mouse; a double-click arrives as a click, then the
// double-click in place of the second press, then its release.
void clickRow(QTableWidget* table, int row, bool doubleClick = false);

// Drops urls on the window as a file manager does: a drag-enter, then the drop. True when both were
// accepted and any scan the drop started has ended.
bool dropUrls(Mywindow& win, const QList<QUrl>& urls);

// Waits until the window's media scan has ended and its result is applied; false when it runs on
// after a generous time.
bool waitForScan(Mywindow& window);

// The bytes of a file, or "<unreadable>".
QByteArray readFile(const QString& path);
// Every name in a folder, hidden and system ones (such as a broken link) included, sorted by name.
QStringList entriesIn(const QString& dir);
// Writes bytes to a file, creating its folders; returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);
// A file of `size` bytes that takes next to no disk space, creating its folders; returns the path.
QString sparseFile(const QString& path, qint64 size);
// A size for a sparse source that a copy is stopped in: 32 GiB, or less where the drive of `dir`
// has less free (a copy is refused before its first byte when the drive cannot take it).
qint64 stoppableSize(const QString& dir);
// UTF-16LE bytes of a text, without a byte order mark.
QByteArray utf16le(const QString& text);
// A summary file's bytes: a header line, the names one per line, a closing line.
QByteArray summaryBytes(const QStringList& names);

// Some cases need root's powers, and some must run without them. Such a test function runs itself
// again in a child process of this program (see QM_RUN_IN_CHILD) and checks that the child passed.
enum class ChildRun {
    // As root in a mount namespace of its own, where it may mount a small file system that
    // nobody else sees. Skipped when not root.
    PrivateMounts,
    // As the unprivileged user 65534, from a copy of the program in a folder of its own (the
    // build tree may lie where that user cannot reach), which is also its home and temporary
    // folder. When not root, the test runs in place.
    Unprivileged,
};
struct ChildResult {
    enum { InPlace, Passed, Failed, Skipped } state;
    QByteArray output; // the child's output, or why it was skipped
};
// True in a child started by runTestInChild.
bool inTestChild();
// Runs the current test function (and data row) in a child as `how` says.
ChildResult runTestInChild(ChildRun how);
// Mounts a tmpfs of `kib` KiB at `dir`; only in a PrivateMounts child.
bool mountTmpfs(const QString& dir, int kib);
// Fills the file system that holds `dir` with one file until not a byte more fits.
bool fillFileSystem(const QString& dir);

// At the start of a test function: outside a child, runs the function in a child, checks its
// result and returns; in the child (or in place), goes on with the test.
#define QM_RUN_IN_CHILD(how)                                                                       \
    do {                                                                                           \
        const ChildResult qmChild = runTestInChild(how);                                           \
        if (qmChild.state == ChildResult::Skipped)                                                 \
            QSKIP(qmChild.output.constData());                                                     \
        if (qmChild.state != ChildResult::InPlace) {                                               \
            QVERIFY2(qmChild.state == ChildResult::Passed, qmChild.output.constData());            \
            return;                                                                                \
        }                                                                                          \
    } while (false)
