// Camera clips copied whole: a tree laid out as the cameras write it (a few bytes a file), scanned
// and matched, then copied by the real rsync and by the verified engine into the card structures.
#include "copy/copyjob.h"
#include "copy/mhl.h"
#include "core/job/copysetup.h"
#include "core/job/reports.h"
#include "core/model/jobmodel.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray p2ClipXml(const char* id, int audioChannels) {
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
                   "<ClipContent><ClipName>" +
                   QByteArray(id) +
                   "</ClipName><EssenceList><Video><VideoFormat>MXF</VideoFormat></Video>";
    for (int i = 0; i < audioChannels; ++i)
        x += "<Audio><AudioFormat>MXF</AudioFormat></Audio>";
    return x + "</EssenceList></ClipContent></P2Main>\n";
}

// Every file below `folder`, the records of the copy left out, sorted: its path from there, and
// where it came from (each media file holds its own path below the media folder; a clip XML is
// shown as such).
QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        const QByteArray content = readFile(path);
        if (!rel.startsWith(QLatin1String("ascmhl/")))
            out << rel + QStringLiteral(" <- ") +
                       (content.startsWith("<?xml") ? QStringLiteral("xml")
                                                    : QString::fromUtf8(content));
    }
    out.sort();
    return out;
}

// Scans `media` for the names, as the window and the pull do, and matches every record.
void load(qm::JobModel& model, const QString& media, const QStringList& names) {
    ScanResult result = qm::scanItems({media}, names, true, qm::scanExtensions());
    qm::Collected found;
    found.paths = result.paths;
    found.clips = std::move(result.clips);
    model.appendNames(names);
    model.addMedia(qm::buildRecords(found, {}, true).added);
    model.findmatches(true);
}

} // namespace

class TestClipCopy : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString media;

private Q_SLOTS:
    void initTestCase();
    void wholeClipsInTheirPlaces_data();
    void wholeClipsInTheirPlaces();
    void incompleteClipIsNotCopied();
    void clipFolderCannotBeMade();
    void onePathOneRecordPerGeneration();
};

void TestClipCopy::initTestCase() {
    QVERIFY(tmp.isValid());
    media = tmp.path() + QStringLiteral("/media");
    const QString rdm = QStringLiteral("A002/A002_0908FT.RDM/");
    QStringList files = {
        rdm + "A002_C001_0908R4.RDC/A002_C001_0908R4_001.R3D",
        rdm + "A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D",
        rdm + "A002_C002_0908AB.RDC/A002_C002_0908AB_001.R3D",
        rdm + "A002_C002_0908AB.RDC/A002_C002_0908AB_003.R3D",
        "A002/digital_magazine.bin",
        "P2A/CONTENTS/VIDEO/0001AB.MXF",
        "P2A/CONTENTS/AUDIO/0001AB00.MXF",
        "P2A/CONTENTS/AUDIO/0001AB01.MXF",
        "P2A/CONTENTS/ICON/0001AB.BMP",
        "B002/PRIVATE/M4ROOT/CLIP/C0001.MP4",
        "B002/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "B003/PRIVATE/M4ROOT/CLIP/C0001.MP4",
        "B003/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "bm/A001_08151512_C001.braw",
        "bm/A001_08151512_C001.braw2",
        "bm/A001_08151512_C001.sidecar",
        "scans/A001R1/A001_0815.0086400.dpx",
        "scans/A001R1/A001_0815.0086401.dpx",
        "sound/S01T01_1.wav",
        "sound/S01T01_2.wav",
        "day1/A001C003_220101_R1AB.mov",
    };
    // Each file's content is its own path, so that a file landing in another's place shows.
    for (const QString& f : files)
        writeFile(media + QLatin1Char('/') + f, f.toUtf8());
    writeFile(media + "/P2A/CONTENTS/CLIP/0001AB.XML", p2ClipXml("0001AB", 2));
}

void TestClipCopy::wholeClipsInTheirPlaces_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("landed"); // below the output folder <- below the media folder

    const QString red = "A002/A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_00";
    QTest::newRow("RED clip by its reel, below its card")
        << QStringList{"A002_C001_0908R4"}
        << QStringList{red + "1.R3D <- " + red + "1.R3D", red + "2.R3D <- " + red + "2.R3D"};
    QStringList p2;
    for (const char* f : {"AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF", "CLIP/0001AB.XML",
                          "ICON/0001AB.BMP", "VIDEO/0001AB.MXF"})
        p2 << QStringLiteral("P2A/CONTENTS/%1 <- P2A/CONTENTS/%1").arg(f);
    p2[2] = "P2A/CONTENTS/CLIP/0001AB.XML <- xml";
    QTest::newRow("P2 clip with its audio, XML and icon") << QStringList{"0001AB"} << p2;
    QStringList sony;
    for (const char* card : {"B002", "B003"})
        for (const char* f : {"C0001.MP4", "C0001M01.XML"})
            sony << QStringLiteral("%1/PRIVATE/M4ROOT/CLIP/%2 <- %1/PRIVATE/M4ROOT/CLIP/%2")
                        .arg(card, f);
    QTest::newRow("Sony C0001 on two cards, which never meet") << QStringList{"C0001"} << sony;
    QTest::newRow("Blackmagic RAW beside its braw2 and sidecar")
        << QStringList{"A001_08151512_C001"}
        << QStringList{"A001_08151512_C001.braw <- bm/A001_08151512_C001.braw",
                       "A001_08151512_C001.braw2 <- bm/A001_08151512_C001.braw2",
                       "A001_08151512_C001.sidecar <- bm/A001_08151512_C001.sidecar"};
    QTest::newRow("a frame sequence stays a folder")
        << QStringList{"A001R1"}
        << QStringList{"A001R1/A001_0815.0086400.dpx <- scans/A001R1/A001_0815.0086400.dpx",
                       "A001R1/A001_0815.0086401.dpx <- scans/A001R1/A001_0815.0086401.dpx"};
    QTest::newRow("every track of a mono take, and a plain file as before")
        << QStringList{"S01T01", "A001C003_220101_R1AB"}
        << QStringList{"A001C003_220101_R1AB.mov <- day1/A001C003_220101_R1AB.mov",
                       "S01T01_1.wav <- sound/S01T01_1.wav", "S01T01_2.wav <- sound/S01T01_2.wav"};
}

void TestClipCopy::wholeClipsInTheirPlaces() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, landed);

    qm::JobModel model;
    load(model, media, names);
    qint64 recordBytes = 0;
    for (const MatchPair& pair : model.matchlist())
        recordBytes += model.otherlist().at(pair[1]).bytes;

    for (const bool verified : {false, true}) {
        const QString out =
            tmp.path() + (verified ? "/verified/" : "/rsync/") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(out));
        qm::CopySettings settings;
        settings.outputFolder = out;
        settings.verified = verified;
        std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
        QVERIFY(setup);
        QCOMPARE(setup->items.size(), landed.size());
        // Each file under the name the list gave, so that the reports group a clip's files.
        for (const qm::CopyItem& item : qAsConst(setup->items))
            QVERIFY2(names.contains(item.tapeName), qPrintable(item.tapeName));

        qm::CopyJob job(setup->items, setup->options);
        QSignalSpy finished(&job, &qm::CopyJob::finished);
        job.start();
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        // The amount to copy is every member of every clip.
        QCOMPARE(job.bytesTotal(), recordBytes);
        QCOMPARE(job.bytesDone(), recordBytes);
        QVERIFY2(job.failures().isEmpty(), qPrintable(job.failures().join('\n')));
        for (const qm::CopyOutcome& outcome : job.outcomes())
            QCOMPARE(outcome.kind, qm::CopyOutcome::Copied);

        QCOMPARE(filesBelow(out), landed);
        if (verified) {
            qm::verified::Control control;
            const qm::mhl::VerifyReport report = qm::mhl::verifyFolder(out, control);
            QVERIFY(report.allGood());
            QCOMPARE(report.verified, landed.size());
        }
    }
}

// A RED clip with a gap in its segments is never copied as if whole: it is one failure, with its
// reason, in the end box and the pull report; the complete clip beside it is copied.
void TestClipCopy::incompleteClipIsNotCopied() {
    qm::JobModel model;
    load(model, media, {"A002_C002_0908AB", "A001C003_220101_R1AB"});
    const QString out = tmp.path() + "/incomplete";
    QVERIFY(QDir().mkpath(out));
    qm::CopySettings settings;
    settings.outputFolder = out;
    settings.verified = true;
    std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    QVERIFY(setup);
    qm::CopyJob job(setup->items, setup->options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));

    QCOMPARE(filesBelow(out),
             QStringList{"A001C003_220101_R1AB.mov <- day1/A001C003_220101_R1AB.mov"});
    // Not part of the amount to copy.
    QCOMPARE(job.bytesTotal(), qint64(QByteArray("day1/A001C003_220101_R1AB.mov").size()));
    const QString rdc = media + "/A002/A002_0908FT.RDM/A002_C002_0908AB.RDC";
    const QString failure = rdc + ": the clip is incomplete: missing segment 2";
    QCOMPARE(job.failures(), QStringList{failure});
    const qm::CopySummary summary = qm::summarizeCopy(job);
    QCOMPARE(qm::copyStatusLine(summary),
             QStringLiteral("all done! 1 file(s) could not be copied."));
    const QString report = qm::plainText(qm::copyEndReport(summary));
    QVERIFY2(report.contains("These files could not be copied:\n" + failure), qPrintable(report));
    const QString csv = QString::fromUtf8(readFile(job.reportPath()));
    QVERIFY2(csv.contains(QStringLiteral("A002_C002_0908AB,") + rdc + QStringLiteral(",,")),
             qPrintable(csv));
    QVERIFY2(csv.contains(QStringLiteral("the clip is incomplete: missing segment 2")),
             qPrintable(csv));
}

// A file where a card's folder belongs: nothing is set up, and the folder is named.
void TestClipCopy::clipFolderCannotBeMade() {
    qm::JobModel model;
    load(model, media, {"0001AB"});
    const QString out = tmp.path() + "/blocked";
    writeFile(out + "/P2A", "a file where the card folder belongs");
    qm::CopySettings settings;
    settings.outputFolder = out;
    QString folder;
    CaptureStdout trace;
    QVERIFY(!qm::setUpCopy(model, settings, &folder));
    QVERIFY2(folder.startsWith(out + "/P2A/CONTENTS/"), qPrintable(folder));
    // The pull's standard output may be JSON Lines: nothing is traced there.
    QCOMPARE(trace.text(), QString());
}

// Two records of one file name, the same bytes: the second finds the first's copy identical. The
// generation records the path once, and the folder checks as recorded.
void TestClipCopy::onePathOneRecordPerGeneration() {
    QTemporaryDir dir;
    writeFile(dir.path() + "/media/a/A001.mov", "same bytes");
    writeFile(dir.path() + "/media/b/A001.mov", "same bytes");
    qm::JobModel model;
    load(model, dir.path() + "/media", {"A001"});
    QCOMPARE(model.matchlist().size(), 2);
    const QString out = dir.path() + "/out";
    QVERIFY(QDir().mkpath(out));
    qm::CopySettings settings;
    settings.outputFolder = out;
    settings.verified = true;
    std::optional<qm::CopySetup> setup = qm::setUpCopy(model, settings);
    QVERIFY(setup);
    qm::CopyJob job(setup->items, setup->options);
    QSignalSpy finished(&job, &qm::CopyJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(job.outcomes().at(0).kind, qm::CopyOutcome::Copied);
    QCOMPARE(job.outcomes().at(1).kind, qm::CopyOutcome::Skipped);
    QVERIFY(job.outcomes().at(1).xxh64.has_value());

    const QString manifest = QString::fromUtf8(readFile(job.manifestPath()));
    QCOMPARE(manifest.count(QStringLiteral(">A001.mov</path>")), 1);
    QVERIFY2(manifest.contains(QStringLiteral("action=\"original\"")), qPrintable(manifest));
    QVERIFY2(!manifest.contains(QStringLiteral("action=\"verified\"")), qPrintable(manifest));
    qm::verified::Control control;
    const qm::mhl::VerifyReport report = qm::mhl::verifyFolder(out, control);
    QVERIFY(report.allGood());
    QCOMPARE(report.verified, 1);
}

QTEST_GUILESS_MAIN(TestClipCopy)
#include "tst_clipcopy.moc"
