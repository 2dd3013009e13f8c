// The resume journal of a verified pull on real files: what is added reads back, a line cut short
// or changed is passed over, a link is never followed, and a full drive keeps what was there.
#include "copy/resumejournal.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qm::ResumeJournal;

namespace {

ResumeJournal::Entry entry(const QString& path, qint64 size) {
    ResumeJournal::Entry e;
    e.path = path;
    e.size = size;
    e.modified = 1700000000123456789 + size;
    e.sourceModified = 1700000000000000000 + size;
    e.xxh64 = 0xfedcba9876543210ULL - quint64(size);
    return e;
}

bool same(const std::optional<ResumeJournal::Entry>& a, const ResumeJournal::Entry& b) {
    return a && a->path == b.path && a->size == b.size && a->modified == b.modified &&
           a->sourceModified == b.sourceModified && a->xxh64 == b.xxh64;
}

// Opens the journal of `root`, adds the entries and closes it again.
void addAll(const QString& root, const QList<ResumeJournal::Entry>& entries) {
    ResumeJournal journal;
    QString error;
    QVERIFY2(journal.open(root, &error), qPrintable(error));
    for (const ResumeJournal::Entry& e : entries)
        QVERIFY2(journal.add(e, &error), qPrintable(error));
}

} // namespace

class TestResumeJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackWhatWasAdded();
    void damagedLinesPassedOver_data();
    void damagedLinesPassedOver();
    void neverThroughALink_data();
    void neverThroughALink();
    void tooLargeRefused();
    void fullDriveKeepsTheOldEntries();
};

void TestResumeJournal::readsBackWhatWasAdded() {
    QTemporaryDir dir;
    QCOMPARE(qm::resumableFiles(dir.path()), std::nullopt);
    // Names that would break a line or a field of a plain text line.
    const QList<ResumeJournal::Entry> entries{entry("A001.mov", 5),
                                              entry("card/tab\there/new\nline.mov", 0),
                                              entry(QStringLiteral("Ünïcode/\"quoted\"\\.mxf"), 7)};
    addAll(dir.path(), entries);
    // The same path again: the newest entry stands.
    ResumeJournal::Entry again = entries.first();
    again.xxh64 = 1;
    addAll(dir.path(), {again});

    ResumeJournal journal;
    QString error;
    QVERIFY2(journal.open(dir.path(), &error), qPrintable(error));
    QCOMPARE(journal.count(), 3);
    QVERIFY(same(journal.find("A001.mov"), again));
    for (int k = 1; k < entries.size(); ++k)
        QVERIFY(same(journal.find(entries.at(k).path), entries.at(k)));
    QCOMPARE(journal.find("B001.mov").has_value(), false);
    QCOMPARE(qm::resumableFiles(dir.path()), 3);

    QVERIFY(journal.remove(&error));
    QVERIFY(!QFile::exists(ResumeJournal::pathIn(dir.path())));
    QVERIFY(QDir(dir.path() + "/ascmhl").exists());
}

void TestResumeJournal::damagedLinesPassedOver_data() {
    QTest::addColumn<int>("line");    // of three, the one damaged
    QTest::addColumn<QString>("how"); // cut short, or a byte changed
    QTest::newRow("the last line cut short (a kill mid-write)") << 2 << "cut";
    QTest::newRow("the last line without its line end") << 2 << "no line end";
    QTest::newRow("a byte changed in a name") << 0 << "name";
    QTest::newRow("a byte changed in a size") << 1 << "size";
    QTest::newRow("a byte changed in the check") << 1 << "check";
}

// The damaged line is passed over, the others stay, and a line added after a cut one reads.
void TestResumeJournal::damagedLinesPassedOver() {
    QFETCH(int, line);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QList<ResumeJournal::Entry> entries{entry("A001.mov", 100), entry("B001.mov", 200),
                                              entry("C001.mov", 300)};
    addAll(dir.path(), entries);
    const QString path = ResumeJournal::pathIn(dir.path());
    QList<QByteArray> lines = readFile(path).split('\n');
    QByteArray& damaged = lines[line];
    if (how == "cut")
        damaged.chop(damaged.size() / 2);
    else if (how == "name")
        damaged.replace("A001", "A002");
    else if (how == "size")
        damaged.replace("200", "201");
    else if (how == "check")
        damaged[damaged.size() - 1] = damaged.endsWith('0') ? '1' : '0';
    QByteArray bytes = lines.join('\n');
    if (how == "cut" || how == "no line end")
        bytes = bytes.left(bytes.lastIndexOf('\n', bytes.size() - 2) + 1) + lines[line];
    writeFile(path, bytes);

    ResumeJournal journal;
    QString error;
    QVERIFY2(journal.open(dir.path(), &error), qPrintable(error));
    QCOMPARE(journal.count(), 2);
    QVERIFY(!journal.find(entries.at(line).path));
    QVERIFY(!journal.find("A002.mov"));
    for (int k = 0; k < entries.size(); ++k)
        if (k != line)
            QVERIFY(same(journal.find(entries.at(k).path), entries.at(k)));
    const ResumeJournal::Entry next = entry("D001.mov", 400);
    QVERIFY2(journal.add(next, &error), qPrintable(error));
    ResumeJournal reread;
    QVERIFY2(reread.open(dir.path(), &error), qPrintable(error));
    // A whole line that only lacked its end passes its check once the next line ends it.
    QCOMPARE(reread.count(), how == "no line end" ? 4 : 3);
    QVERIFY(same(reread.find("D001.mov"), next));
}

void TestResumeJournal::neverThroughALink_data() {
    QTest::addColumn<bool>("folder"); // the ascmhl folder a link, else the journal itself
    QTest::newRow("the history folder a link") << true;
    QTest::newRow("the journal a link") << false;
}

void TestResumeJournal::neverThroughALink() {
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString elsewhere = dir.path() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    addAll(elsewhere, {entry("A001.mov", 1)});
    const QString out = dir.path() + "/out";
    QVERIFY(QDir().mkpath(out + (folder ? "" : "/ascmhl")));
    if (folder)
        QVERIFY(QFile::link(elsewhere + "/ascmhl", out + "/ascmhl"));
    else
        QVERIFY(QFile::link(ResumeJournal::pathIn(elsewhere), ResumeJournal::pathIn(out)));
    const QByteArray before = readFile(ResumeJournal::pathIn(elsewhere));

    ResumeJournal journal;
    QString error;
    QVERIFY(!journal.open(out, &error));
    QVERIFY2(error.contains("is a link"), qPrintable(error));
    QVERIFY(!journal.add(entry("B001.mov", 2), &error));
    QCOMPARE(qm::resumableFiles(out), std::nullopt);
    QCOMPARE(readFile(ResumeJournal::pathIn(elsewhere)), before);
}

void TestResumeJournal::tooLargeRefused() {
    QTemporaryDir dir;
    addAll(dir.path(), {entry("A001.mov", 1)});
    QFile file(ResumeJournal::pathIn(dir.path()));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(ResumeJournal::maxBytes + 1));
    file.close();
    ResumeJournal journal;
    QString error;
    QVERIFY(!journal.open(dir.path(), &error));
    QVERIFY2(error.contains("more than the 1073741824"), qPrintable(error));
    QCOMPARE(qm::resumableFiles(dir.path()), std::nullopt);
}

// An entry that does not fit is not written at all: the entries before it stay whole, and once
// there is room again the journal takes the next one.
void TestResumeJournal::fullDriveKeepsTheOldEntries() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    QVERIFY(QDir().mkpath(out));
    QVERIFY(mountTmpfs(out, 64));
    ResumeJournal journal;
    QString error;
    QVERIFY2(journal.open(out, &error), qPrintable(error));
    QVERIFY2(journal.add(entry("A001.mov", 1), &error), qPrintable(error));
    QVERIFY(fillFileSystem(out));
    // Long names, so that one of them needs more than the last block's rest.
    int failedAt = -1;
    for (int k = 0; k < 64 && failedAt < 0; ++k)
        if (!journal.add(entry(QString(1000, QLatin1Char('a' + k % 26)) + QString::number(k), k),
                         &error))
            failedAt = k;
    QVERIFY(failedAt >= 0);
    QVERIFY2(error.contains("could not write"), qPrintable(error));

    ResumeJournal reread;
    QVERIFY2(reread.open(out, &error), qPrintable(error));
    QCOMPARE(reread.count(), 1 + failedAt);
    QVERIFY(same(reread.find("A001.mov"), entry("A001.mov", 1)));
    QVERIFY(readFile(ResumeJournal::pathIn(out)).endsWith('\n'));
}

QTEST_GUILESS_MAIN(TestResumeJournal)
#include "tst_resumejournal.moc"
