// The checks of an output folder before the first byte of a copy, on real folders: the output
// folder among the media, links and ".." included; a full drive; a folder that refuses files.
#include "testsupport.h"

#include "core/job/outputchecks.h"
#include "import/clipinfo.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>

using qm::OutputProblem;
using qm::Platform;

Q_DECLARE_METATYPE(qm::Platform)

namespace {

// The items of a copy of `sources` into `out`, each to its name there, as a job of plain files
// has them.
QList<qm::CopyItem> itemsFor(const QStringList& sources, const QString& out) {
    QList<qm::CopyItem> items;
    for (const QString& source : sources) {
        const ClipInfo clip = *qm::clipInfoFor(source);
        items.append({clip.basename, clip, out + '/' + clip.fn});
    }
    return items;
}

QStringList kinds(const QList<OutputProblem>& problems) {
    QStringList names;
    for (const OutputProblem& problem : problems)
        names << QString::number(int(problem.kind));
    return names;
}

QString kind(OutputProblem::Kind kind) {
    return QString::number(int(kind));
}

} // namespace

class TestOutputChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void amongMedia_data();
    void amongMedia();
    void manyMediaFoldersInOutput();
    void fullDrive();
    void notWritable_data();
    void notWritable();
};

void TestOutputChecks::amongMedia_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("out");    // below the test's folder, which holds media/day1/A001.mov
    QTest::addColumn<QString>("picked"); // the folder searched, below the test's folder
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("folders"); // the media folders named, below the test's folder

    const QString inMedia = kind(OutputProblem::Kind::OutputInMedia);
    const QString holdsMedia = kind(OutputProblem::Kind::MediaInOutput);
    const Platform other = Platform::Other;
    QTest::newRow("apart") << other << "out"
                           << "media" << QStringList() << QStringList();
    QTest::newRow("a name that begins alike is apart") << other << "media2"
                                                       << "media" << QStringList() << QStringList();
    // The outermost of the folders around it: the one to leave.
    QTest::newRow("inside the folder searched")
        << other << "media/out"
        << "media" << QStringList{inMedia} << QStringList{"media"};
    QTest::newRow("the sources' folder itself")
        << other << "media/day1"
        << "" << QStringList{inMedia} << QStringList{"media/day1"};
    QTest::newRow("through ..") << other << "out/../media/x"
                                << "media" << QStringList{inMedia} << QStringList{"media"};
    // ".." counts from where the link leads: media/day1/.. is media.
    QTest::newRow("a link, then ..") << other << "deep/../x"
                                     << "media" << QStringList{inMedia} << QStringList{"media"};
    QTest::newRow("through a link") << other << "link/x"
                                    << "media" << QStringList{inMedia} << QStringList{"media"};
    QTest::newRow("searched through a link")
        << other << "media/x"
        << "link" << QStringList{inMedia} << QStringList{"link"};
    QTest::newRow("holding the sources' folder")
        << other << ""
        << "" << QStringList{holdsMedia} << QStringList{"media/day1"};
    // Each folder once: the one searched holds the sources' folder.
    QTest::newRow("holding the folder searched")
        << other << ""
        << "media" << QStringList{holdsMedia} << QStringList{"media"};
    // A folder picked but never searched brought nothing.
    QTest::newRow("a picked folder without sources") << other << "empty/out"
                                                     << "empty" << QStringList() << QStringList();
    // Where a system compares names without case, MEDIA is media.
    QTest::newRow("letter case on macOS")
        << Platform::MacOS << "MEDIA/out"
        << "media" << QStringList{inMedia} << QStringList{"media"};
    QTest::newRow("letter case elsewhere") << other << "MEDIA/out"
                                           << "media" << QStringList() << QStringList();
}

void TestOutputChecks::amongMedia() {
    QFETCH(Platform, platform);
    QFETCH(QString, out);
    QFETCH(QString, picked);
    QFETCH(QStringList, found);
    QFETCH(QStringList, folders);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString source = writeFile(root + "/media/day1/A001.mov", "a");
    QVERIFY(QDir().mkpath(root + "/out") && QDir().mkpath(root + "/empty"));
    QVERIFY(QFile::link(root + "/media", root + "/link"));
    QVERIFY(QFile::link(root + "/media/day1", root + "/deep"));
    const QString output = out.isEmpty() ? root : root + '/' + out;
    const QString searched = picked.isEmpty() ? QString() : root + '/' + picked;

    const QList<OutputProblem> problems =
        qm::checkOutput(itemsFor({source}, output), output, {searched}, platform);
    QCOMPARE(kinds(problems), found);
    QStringList named;
    for (const OutputProblem& problem : problems)
        for (const QString& folder : problem.folders)
            named << QDir(root).relativeFilePath(folder);
    QCOMPARE(named, folders);
    // Nothing is made by a check.
    QCOMPARE(entriesIn(root), (QStringList{"deep", "empty", "link", "media", "out"}));
}

// A box lists the first ten and counts the rest; all are named to the caller.
void TestOutputChecks::manyMediaFoldersInOutput() {
    QTemporaryDir dir;
    QStringList sources;
    for (int i = 0; i < 12; ++i)
        sources << writeFile(
            dir.path() + QStringLiteral("/card%1/A%1.mov").arg(i, 2, 10, QChar('0')), "a");
    const QList<OutputProblem> problems =
        qm::checkOutput(itemsFor(sources, dir.path()), dir.path(), {});
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().folders.size(), 12);
    const QStringList lines = problems.first().text.split('\n');
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.first(),
             "The output folder " + dir.path() + " holds media folders of this job:");
    QCOMPARE(lines.at(1), "    " + dir.path() + "/card00");
    QCOMPARE(lines.last(), QStringLiteral("    and 2 more"));
}

// On a full drive a copy that would write anything is refused with the figures; a rerun whose
// files are all there writes nothing and may start.
void TestOutputChecks::fullDrive() {
    QM_RUN_IN_CHILD(ChildRun::PrivateMounts);
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    QVERIFY(QDir().mkpath(out));
    QVERIFY(mountTmpfs(out, 256));
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(out), MNT_DETACH); });
    const QString a = writeFile(dir.path() + "/media/A001.mov", QByteArray(4096, 'a'));
    const QString b = writeFile(dir.path() + "/media/B001.mov", QByteArray(4096, 'b'));
    // A file of A001's name but of another size: skipped, never overwritten, so it needs no room.
    writeFile(out + "/A001.mov", "older");
    QVERIFY(fillFileSystem(out));

    QVERIFY(qm::checkOutput(itemsFor({a}, out), out, {}).isEmpty());
    const QList<OutputProblem> problems = qm::checkOutput(itemsFor({a, b}, out), out, {});
    QCOMPARE(kinds(problems), QStringList{kind(OutputProblem::Kind::NoSpace)});
    QCOMPARE(problems.first().bytesToCopy, 4096);
    QCOMPARE(problems.first().bytesFree, 0);
    QCOMPARE(problems.first().text, "Not enough free space for the output folder " + out +
                                        ": the files to copy take 4.00 kB, the drive " + out +
                                        " has 0 bytes free.");
    QCOMPARE(qm::outputProblemsText(problems),
             "Nothing was copied:\n\n" + problems.first().text +
                 "\nMake room on that drive, or choose an output folder on a drive with more free "
                 "space.");
}

void TestOutputChecks::notWritable_data() {
    QTest::addColumn<QString>("out"); // below the locked folder
    QTest::addColumn<QString>("text");
    QTest::newRow("the folder itself")
        << ""
        << "The output folder @ cannot be written: Permission denied.";
    QTest::newRow("a folder to be made in it")
        << "/new/out"
        << "The output folder @/new/out cannot be made: @ cannot be written: "
           "Permission denied.";
}

// Root writes anyway, so as root the test runs itself again as an unprivileged user.
void TestOutputChecks::notWritable() {
    QM_RUN_IN_CHILD(ChildRun::Unprivileged);
    QFETCH(QString, out);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString locked = dir.path() + "/locked";
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
    const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(locked).constData(), 0755); });
    const QString source = writeFile(dir.path() + "/media/A001.mov", "a");

    const QList<OutputProblem> problems =
        qm::checkOutput(itemsFor({source}, locked + out), locked + out, {});
    QCOMPARE(kinds(problems), QStringList{kind(OutputProblem::Kind::NotWritable)});
    QCOMPARE(problems.first().text, text.replace('@', locked));
    QCOMPARE(entriesIn(locked), QStringList());
}

QTEST_GUILESS_MAIN(TestOutputChecks)
#include "tst_outputchecks.moc"
