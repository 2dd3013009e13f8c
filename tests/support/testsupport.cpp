#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QtTest>
#include <iostream>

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
    boxes.append({QStringLiteral("about"), title, text});
}

bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text) {
    boxes.append({QStringLiteral("question"), title, text});
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

AppContext& testContext() {
    static int argc = 1;
    static char name[] = "quillmere-test";
    static char* argv[] = {name, nullptr};
    static AppContext context(argc, argv);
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
    win.reset();
    win = std::make_unique<Mywindow>(&testContext());
    auto dialogs = std::make_unique<ScriptedDialogs>();
    scripted = dialogs.get();
    win->setDialogs(std::move(dialogs));
}

CaptureStdout::CaptureStdout() {
    old = std::cout.rdbuf(buffer.rdbuf());
}
CaptureStdout::~CaptureStdout() {
    std::cout.rdbuf(old);
}
QString CaptureStdout::text() const {
    return QString::fromLocal8Bit(buffer.str().c_str());
}
QStringList CaptureStdout::lines() const {
    QStringList all = text().split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

bool waitForScan(Mywindow& window) {
    return QTest::qWaitFor([&] { return !window.scanRunning(); }, 60000);
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray utf16le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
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
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (doubleClick) {
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
}
