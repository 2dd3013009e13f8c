// The scan of camera cards: a tree laid out as the cameras write it, a few bytes a file, scanned
// with the names a list gives, and the records built from what it found, clip by clip.

#include "import/clipinfo.h"
#include "import/mediascan.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using qm::Platform;
using qm::camera::Family;

namespace {

// Checks that names from a list select the right camera clips and plain files. initTestCase writes
// the tree once under root, and the test functions share it. Each row of records_data gives names,
// a recognition switch and the expected lines; records() passes them through scanItems and
// buildRecords and compares what describe() prints. membersAndRoots() looks at the fields of one
// folder clip and at how buildRecords treats a double and a vanished member. Expected byte totals
// are worked out from the size of this content and of the clip XML, so both must stay the same
// between writing and checking.
const QByteArray content = "7 bytes";

// The text depends on its two arguments alone, so records_data can build it again to learn the
// size of the file on the card. Each channel adds one Audio element, whether or not a sound file
// exists for it.
QByteArray p2ClipXml(const char* id, int audioChannels) {
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                   "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
                   "<ClipContent><ClipName>" +
                   QByteArray(id) +
                   "</ClipName><Duration>300</Duration><EssenceList><Video>"
                   "<VideoFormat>MXF</VideoFormat><StartTimecode>01:00:00:00</StartTimecode>"
                   "</Video>";
    for (int i = 0; i < audioChannels; ++i)
        x += "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>48000</SamplingRate></Audio>";
    // The user clip name differs from the ClipName, which lets a row select a clip by "Interview
    // 0002AB", a name found in no file name.
    x += "</EssenceList><ClipMetadata><UserClipName>Interview " + QByteArray(id) +
         "</UserClipName></ClipMetadata></ClipContent></P2Main>\n";
    return x;
}

// The words are those of the expected rows. A family without a case of its own prints as "other",
// so it shows up as a difference in the comparison.
const char* familyName(Family f) {
    switch (f) {
    case Family::None:
        return "plain";
    case Family::Red:
        return "RED";
    case Family::P2:
        return "P2";
    case Family::SonyXavcS:
        return "XAVC S";
    case Family::BlackmagicRaw:
        return "BRAW";
    case Family::FrameSequence:
        return "frames";
    case Family::MonoSound:
        return "mono";
    default:
        return "other";
    }
}

// One line a record: file name, family, card, bytes, members below the root, and the verdict.
QString describe(const ClipInfo& r) {
    // Members keep the order they have in the record, so a change in that order fails the
    // comparison too.
    QStringList members;
    for (const ClipMember& m : r.members)
        members << m.relativePath();
    // The arg calls fill the lowest free places in turn: the first takes %1 to %3, the byte count
    // %4, the last %5 and %6. Moving one call shifts the columns. A clip outside any card leaves
    // the third column empty.
    return QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
        .arg(r.fn, QLatin1String(familyName(r.family)), r.cardName)
        .arg(r.bytes)
        .arg(members.join(QLatin1Char(' ')), r.incomplete ? r.incompleteReason : "ok");
}

} // namespace

// QtTest runs initTestCase first and then the test slots in the order declared here; records_data
// is no test, but supplies the rows for records.
class TestClipScan : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString root;

private Q_SLOTS:
    void initTestCase();
    void records_data();
    void records();
    void membersAndRoots();
};

// A failure here keeps the tests from running, since they have no tree to scan.
void TestClipScan::initTestCase() {
    QVERIFY(tmp.isValid());
    root = tmp.path() + QStringLiteral("/cards");
    const QString rdm = QStringLiteral("A002/A002_0908FT.RDM/");
    // Some entries exist to be told apart: segments 001 and 003 without 002, the same C0001 on two
    // cards, two sequences sharing the folder "two", and a magazine file that no record may come
    // from.
    QStringList files = {
        rdm + "A002_C001_0908R4.RDC/A002_C001_0908R4_001.R3D",
        rdm + "A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D",
        rdm + "A002_C001_0908R4.RDC/A002_C001_0908R4_003.R3D",
        rdm + "A002_C002_0908AB.RDC/A002_C002_0908AB_001.R3D",
        rdm + "A002_C002_0908AB.RDC/A002_C002_0908AB_003.R3D",
        "A002/digital_magazine.bin",
        "P2A/CONTENTS/VIDEO/0001AB.MXF",
        "P2A/CONTENTS/AUDIO/0001AB00.MXF",
        "P2A/CONTENTS/AUDIO/0001AB01.MXF",
        "P2A/CONTENTS/ICON/0001AB.BMP",
        "P2A/CONTENTS/VIDEO/0002AB.MXF",
        "P2A/CONTENTS/AUDIO/0002AB00.MXF",
        "B002/PRIVATE/M4ROOT/CLIP/C0001.MP4",
        "B002/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "B003/PRIVATE/M4ROOT/CLIP/C0001.MP4",
        "B003/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "bm/A001_08151512_C001.braw",
        "bm/A001_08151512_C001.braw2",
        "bm/A001_08151512_C001.sidecar",
        "scans/A001R1/A001_0815.0086400.dpx",
        "scans/A001R1/A001_0815.0086401.dpx",
        "scans/A001R1/A001_0815.0086402.dpx",
        "scans/two/A003_0815.0086400.dpx",
        "scans/two/A003_0815.0086401.dpx",
        "scans/two/A004_0815.0086400.dpx",
        "scans/two/A004_0815.0086401.dpx",
        "A001C003_220101_R1AB.mov",
        QStringLiteral("Interview E\u0301milie 01.mov"), // as a Mac writes it: decomposed
    };
    // Tracks end at 8, so the name S01T01_9 used further down has no file.
    for (int track = 1; track <= 8; ++track)
        files << QStringLiteral("sound/S01T01_%1.wav").arg(track);
    for (const QString& f : files)
        writeFile(root + QLatin1Char('/') + f, content);
    // The clip XML names the essence; the second clip's second audio channel is not on the card.
    writeFile(root + "/P2A/CONTENTS/CLIP/0001AB.XML", p2ClipXml("0001AB", 2));
    writeFile(root + "/P2A/CONTENTS/CLIP/0002AB.XML", p2ClipXml("0002AB", 2));
}

void TestClipScan::records_data() {
    // The column names must match those in QFETCH. The records column is compared in order, which
    // follows the paths in the tree and not the order of the names asked for.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("recognise");
    QTest::addColumn<QStringList>("records");

    const qint64 b = content.size();
    // With 7 bytes a file, a clip of three segments expects "21" and the take of eight tracks
    // "56".
    auto bytes = [&](int files) { return QString::number(files * b); };
    // Files of a few bytes and the clip XML.
    auto p2Bytes = [&](int files, const char* id) {
        // The XML has to be built with the id and the two channels used in initTestCase. For
        // 0001AB that is 4 * 7 = 28 bytes for picture, two sounds and icon, plus the XML.
        return QString::number(files * b + p2ClipXml(id, 2).size());
    };
    const QString red3 = "A002_C001_0908R4.RDC | RED | A002 | " + bytes(3) +
                         " | A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_001.R3D "
                         "A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D "
                         "A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_003.R3D | ok";
    QTest::newRow("RED clip by its reel name")
        << QStringList{"A002_C001_0908R4"} << true << QStringList{red3};
    // Both names lead to the same clip, which must come once and whole, not once a name or as a
    // single segment.
    QTest::newRow("RED clip by its first segment, with or without extension")
        << QStringList{"A002_C001_0908R4_001", "A002_C001_0908R4_001.R3D"} << true
        << QStringList{red3};
    // An incomplete clip still gets its record, with the two segments present counted as 14 bytes
    // and the gap told in the verdict.
    QTest::newRow("RED clip with a segment gap")
        << QStringList{"A002_C002_0908AB"} << true
        << QStringList{"A002_C002_0908AB.RDC | RED | A002 | " + bytes(2) +
                       " | A002_0908FT.RDM/A002_C002_0908AB.RDC/A002_C002_0908AB_001.R3D "
                       "A002_0908FT.RDM/A002_C002_0908AB.RDC/A002_C002_0908AB_003.R3D | "
                       "missing segment 2"};
    QTest::newRow("P2 clips: whole, and one whose XML names absent audio")
        << QStringList{"0001AB", "Interview 0002AB"} << true
        << QStringList{"0001AB.MXF | P2 | P2A | " + p2Bytes(4, "0001AB") +
                           " | CONTENTS/VIDEO/0001AB.MXF "
                           "CONTENTS/AUDIO/0001AB00.MXF CONTENTS/AUDIO/0001AB01.MXF "
                           "CONTENTS/CLIP/0001AB.XML "
                           "CONTENTS/ICON/0001AB.BMP | ok",
                       "0002AB.MXF | P2 | P2A | " + p2Bytes(2, "0002AB") +
                           " | CONTENTS/VIDEO/0002AB.MXF "
                           "CONTENTS/AUDIO/0002AB00.MXF CONTENTS/CLIP/0002AB.XML | missing "
                           "AUDIO/0002AB01.MXF"};
    // The %1 left open here takes the card name; it is the one column in which the two expected
    // records differ.
    const QString sony = " | XAVC S | %1 | " + bytes(2) +
                         " | PRIVATE/M4ROOT/CLIP/C0001.MP4 PRIVATE/M4ROOT/CLIP/C0001M01.XML | ok";
    QTest::newRow("Sony C0001 on two cards: two clips")
        << QStringList{"C0001"} << true
        << QStringList{"C0001.MP4" + sony.arg("B002"), "C0001.MP4" + sony.arg("B003")};
    QTest::newRow("Blackmagic RAW with its braw2 and sidecar")
        << QStringList{"A001_08151512_C001"} << true
        << QStringList{"A001_08151512_C001.braw | BRAW |  | " + bytes(3) +
                       " | A001_08151512_C001.braw A001_08151512_C001.braw2 "
                       "A001_08151512_C001.sidecar | ok"};
    QStringList tracks;
    for (int t = 1; t <= 8; ++t)
        tracks << QStringLiteral("S01T01_%1.wav").arg(t);
    // The take is shown under its first track, although the third was asked for.
    QTest::newRow("mono take by one track's name")
        << QStringList{"S01T01_3"} << true
        << QStringList{"S01T01_1.wav | mono |  | " + bytes(8) + " | " + tracks.join(' ') + " | ok"};
    // When the folder is the clip, its name is the record's name, and the member paths start with
    // that folder.
    QTest::newRow("DPX sequence by its folder")
        << QStringList{"A001R1"} << true
        << QStringList{"A001R1 | frames |  | " + bytes(3) +
                       " | A001R1/A001_0815.0086400.dpx A001R1/A001_0815.0086401.dpx "
                       "A001R1/A001_0815.0086402.dpx | ok"};
    // The folder is no clip of its own when it holds another sequence, listed or not.
    QTest::newRow("one of two sequences in a folder")
        << QStringList{"A003_0815"} << true
        << QStringList{"A003_0815.0086400.dpx | frames |  | " + bytes(2) +
                       " | two/A003_0815.0086400.dpx two/A003_0815.0086401.dpx | ok"};
    // Three names, two records: digital_magazine must bring nothing although the card holds
    // digital_magazine.bin. The accented name is asked for composed, and the record keeps the
    // decomposed spelling of the disk.
    QTest::newRow("plain files outside any card, one named in another normal form")
        << QStringList{"A001C003_220101_R1AB", QStringLiteral("Interview \u00c9milie 01"),
                       "digital_magazine"}
        << true
        << QStringList{"A001C003_220101_R1AB.mov | plain |  | " + bytes(1) +
                           " | A001C003_220101_R1AB.mov | ok",
                       QStringLiteral("Interview E\u0301milie 01.mov | plain |  | ") + bytes(1) +
                           QStringLiteral(" | Interview E\u0301milie 01.mov | ok")};
    QTest::newRow("a prefix or another letter case selects nothing")
        << QStringList{"A002_C001", "c0001", "S01T01_9", "A001_08151512"} << true << QStringList();
    // C0001 gives two plain records and no card name, and a segment's name brings that segment
    // alone. The sound, icon and XML files of 0001AB stay out.
    QTest::newRow("recognition off: each file by its own name")
        << QStringList{"C0001", "A002_C001_0908R4_001", "S01T01_2", "0001AB"} << false
        << QStringList{"A002_C001_0908R4_001.R3D | plain |  | " + bytes(1) +
                           " | A002_C001_0908R4_001.R3D | ok",
                       "C0001.MP4 | plain |  | " + bytes(1) + " | C0001.MP4 | ok",
                       "C0001.MP4 | plain |  | " + bytes(1) + " | C0001.MP4 | ok",
                       "0001AB.MXF | plain |  | " + bytes(1) + " | 0001AB.MXF | ok",
                       "S01T01_2.wav | plain |  | " + bytes(1) + " | S01T01_2.wav | ok"};
}

void TestClipScan::records() {
    QFETCH(QStringList, names);
    QFETCH(bool, recognise);
    QFETCH(QStringList, records);

    const auto cameraClips = recognise ? qm::CameraClips::Recognise : qm::CameraClips::Off;
    // Both ways of walking folders must give the same records in the same order.
    for (qm::FolderWalk walk : {qm::FolderWalk::Posix, qm::FolderWalk::Portable}) {
        ScanResult result = qm::scanItems({root}, names, true, qm::scanExtensions(),
                                          Platform::Other, walk, nullptr, cameraClips);
        // This holds for the row that selects nothing as well: an empty find is still a result of
        // kind Files.
        QCOMPARE(result.kind, ScanResult::Files);
        qm::Collected found;
        found.paths = result.paths;
        // The clips are moved out, so result.clips must not be read after this.
        found.clips = std::move(result.clips);
        const qm::NewRecords built = qm::buildRecords(found, {}, true, Platform::Other);
        QVERIFY(built.unreadable.isEmpty());
        QStringList got;
        for (const ClipInfo& r : built.added) {
            got << describe(r);
            // The size in gigabytes has to agree with the byte count that the row checks.
            QCOMPARE(r.fileSize, qm::gigabytes(r.bytes));
        }
        QCOMPARE(got, records);
    }
}

// Where the records point: the clip's main file or folder, its card root, and each member's path
// as found; a drop of a card folder with one of its own folders brings each file once.
void TestClipScan::membersAndRoots() {
    const QString card = root + QStringLiteral("/A002");
    const QString rdc = card + QStringLiteral("/A002_0908FT.RDM/A002_C001_0908R4.RDC");
    ScanResult result = qm::scanItems({card, rdc}, {"A002_C001_0908R4"}, true, qm::scanExtensions(),
                                      Platform::Other);
    // The segments belong to the clip and must not be listed a second time as plain files.
    QVERIFY(result.paths.isEmpty());
    QCOMPARE(int(result.clips.size()), 1);
    qm::Collected found;
    found.clips = std::move(result.clips);
    qm::NewRecords built = qm::buildRecords(found, {}, true, Platform::Other);
    QCOMPARE(built.added.size(), 1);
    // A copy, not a reference: built is assigned anew twice below, while clip is still needed.
    const ClipInfo clip = built.added.first();
    // For a clip that is a folder, the full path is the RDC folder, folder is its parent, and
    // basename drops the extension.
    QCOMPARE(clip.fullpath, rdc);
    QCOMPARE(clip.folder, card + QStringLiteral("/A002_0908FT.RDM"));
    QCOMPARE(clip.basename, QStringLiteral("A002_C001_0908R4"));
    QVERIFY(clip.mainIsFolder && clip.inCard && clip.isClip());
    QCOMPARE(clip.root, card);
    QCOMPARE(clip.members.size(), 3);
    QCOMPARE(clip.members[2].path, rdc + QStringLiteral("/A002_C001_0908R4_003.R3D"));
    QCOMPARE(clip.members[2].bytes, qint64(content.size()));
    // A segment that was not in the list of names also counts as a name for the clip.
    QVERIFY(qm::selectingNames(clip).contains(QStringLiteral("A002_C001_0908R4_002")));

    // Loaded before under the same shown name: a double, as for a file.
    built = qm::buildRecords(found, {clip.fn}, true, Platform::Other);
    QVERIFY(built.added.isEmpty());
    QCOMPARE(built.doubles, QStringList{clip.fn});

    // A member gone since the walk: the clip cannot be measured, and the member is named.
    QVERIFY(QFile::remove(clip.members[1].path));
    // found still holds the earlier walk, so buildRecords meets a path that no longer exists. One
    // lost segment keeps the whole clip out of added.
    built = qm::buildRecords(found, {}, false, Platform::Other);
    QVERIFY(built.added.isEmpty());
    QCOMPARE(built.unreadable, QStringList{clip.members[1].path});
    // Puts the segment back, with the same bytes, so the shared tree is whole again.
    writeFile(clip.members[1].path, content);
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestClipScan)
#include "tst_clipscan.moc"
