// Camera clips: recognition of card files by their paths as the cameras write them, the grouping
// of a walk's files into whole clips, the names that select a clip, and the P2 clip XML on disk.

#include "common/pathrules.h"
#include "import/cameraclips.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using qm::Platform;
using namespace qm::camera;
// Test columns keep their cells as QVariant, so these enums need a metatype before addColumn and
// QFETCH can carry them. The macro specialises a template at global scope, which is why it stands
// before the unnamed namespace and spells the types out in full.
Q_DECLARE_METATYPE(qm::Platform)
Q_DECLARE_METATYPE(qm::camera::Family)
Q_DECLARE_METATYPE(qm::camera::Role)

namespace {

// Gives each family a distinct text, so comparing two names is as strict as comparing the enums,
// and a failure prints the family instead of a number. The switch has no default, which lets a
// compiler warn when a new enumerator lacks a case.
const char* familyName(Family f) {
    switch (f) {
    case Family::None:
        return "None";
    case Family::Red:
        return "Red";
    case Family::P2:
        return "P2";
    case Family::SonyXdcam:
        return "SonyXdcam";
    case Family::SonyXavcS:
        return "SonyXavcS";
    case Family::SonyXdcamEx:
        return "SonyXdcamEx";
    case Family::CanonXf:
        return "CanonXf";
    case Family::CanonRaw:
        return "CanonRaw";
    case Family::Avchd:
        return "Avchd";
    case Family::BlackmagicRaw:
        return "BlackmagicRaw";
    case Family::FrameSequence:
        return "FrameSequence";
    case Family::MonoSound:
        return "MonoSound";
    case Family::GoPro:
        return "GoPro";
    case Family::Dji:
        return "Dji";
    }
    // Reached only by a value that matches no case above. It differs from every name in the
    // switch, so it cannot pass for a real family.
    return "?";
}

// Yields one Member per path, in the order given, and keeps those of family None. Sorting out the
// non-members is thus left to groupClips, as the grouping rows with a plain movie or an LRV file
// expect.
std::vector<Member> recogniseAll(const QStringList& paths, Platform platform) {
    std::vector<Member> members;
    for (const QString& p : paths)
        members.push_back(recognise(p, platform));
    return members;
}

// One line a clip: family, name, root, main path, member files in order, and the verdict.
QString describe(const Clip& clip) {
    // The file names keep the order of clip.members. They are deliberately left unsorted, since
    // the order inside a clip is part of what the grouping rows check.
    QStringList files;
    for (const Member& m : clip.members)
        files << m.fileName();
    // All texts go into one arg call, so a percent sign in a file name is not taken for a
    // placeholder. A slash after the main path marks a folder: a RED clip shows main=...RDC/ while
    // its mainPath has no slash. The last field is ok or the reason why the clip is incomplete.
    return QStringLiteral("%1 %2 @%3 main=%4%5 [%6] %7")
        .arg(QLatin1String(familyName(clip.family)), clip.name, clip.root, clip.mainPath,
             clip.mainIsFolder ? QStringLiteral("/") : QString(), files.join(QLatin1Char(' ')),
             clip.complete ? QStringLiteral("ok") : clip.incompleteReason);
}

// Every clip, in the order of their main paths.
QStringList describeAll(const Grouping& g) {
    // Pointers are sorted instead of the clips, because the grouping is const and its own order
    // must stay as it is. They hold only while g lives, which covers this call.
    std::vector<const Clip*> clips;
    for (const Clip& clip : g.clips)
        clips.push_back(&clip);
    // Plain string order of the main paths decides, not the clip name. In the P2 row,
    // CONTENTS/CLIP/0002AB.XML therefore comes before CONTENTS/VIDEO/0001AB.MXF, and 0002AB is
    // expected first. Two clips with equal main paths would have no defined order, so the rows
    // must avoid that.
    std::sort(clips.begin(), clips.end(),
              [](const Clip* a, const Clip* b) { return a->mainPath < b->mainPath; });
    QStringList out;
    for (const Clip* clip : clips)
        out << describe(*clip);
    return out;
}

// Paths given below a root: prefixes every line.
QStringList under(const QString& root, const QStringList& lines) {
    // Joins by plain concatenation and adds no separator, so the root has to end in its own slash.
    QStringList out;
    for (const QString& line : lines)
        out << root + line;
    return out;
}

} // namespace

// QTest calls the private slots by name: a slot ending in _data fills a table, and the slot
// without that ending then runs once for each row. extensions() has no table and runs once. The
// class is declared in a .cpp file, so its moc output is included at the end of the file.
class TestCameraClips : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recognition_data();
    void recognition();
    void grouping_data();
    void grouping();
    void selection_data();
    void selection();
    void extensions();
    void p2ClipXml_data();
    void p2ClipXml();
};

// Each row is one path and what recognise() must make of it, without any file on disk. The columns
// after the family matter only for members, because recognition() stops early for family None. A
// segment of -1 means that the file carries no number that counts for its clip, even where its
// name ends in digits.
void TestCameraClips::recognition_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<Family>("family");
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QString>("relativePath"); // below the card root, or the clip's folder

    const Platform o = Platform::Other;
    const Role E = Role::Essence, S = Role::Sidecar, O = Role::Optional;
    // The values are streamed in the order and with the types of the addColumn calls above; a
    // change to one needs the same change to the other. The const char* tag must outlive newRow
    // only, so literals are fine.
    auto row = [](const char* tag, const QString& path, Platform platform, Family family, Role role,
                  const QString& name, int segment, const QString& rel) {
        QTest::newRow(tag) << path << platform << family << role << name << segment << rel;
    };
    // For paths that belong to no camera family. Role, name, segment and relative path are fillers
    // here, since recognition() returns before it fetches them.
    auto plain = [&](const char* tag, const QString& path, Platform platform = Platform::Other) {
        row(tag, path, platform, Family::None, E, QString(), -1, QString());
    };

    // The folder above the .RDM is the card root, /cards/A002 here, so the relative path starts at
    // the .RDM. Without an .RDM it starts at the .RDC, and for a loose R3D it is the file name
    // alone; two rows below check these cases.
    const QString rdc = QStringLiteral("A002_0908FT.RDM/A002_C001_0908R4.RDC/");
    row("RED segment 1", "/cards/A002/" + rdc + "A002_C001_0908R4_001.R3D", o, Family::Red, E,
        "A002_C001_0908R4", 1, rdc + "A002_C001_0908R4_001.R3D");
    row("RED segment 3, lower case", "/cards/A002/" + rdc + "A002_C001_0908R4_003.r3d", o,
        Family::Red, E, "A002_C001_0908R4", 3, rdc + "A002_C001_0908R4_003.r3d");
    row("RED RMD", "/cards/A002/" + rdc + "A002_C001_0908R4.RMD", o, Family::Red, S,
        "A002_C001_0908R4", -1, rdc + "A002_C001_0908R4.RMD");
    // The stem ends in _001 like the first R3D, yet the segment stays -1: a proxy must not count
    // as a segment of the essence, or it could hide a gap.
    row("RED proxy", "/cards/A002/" + rdc + "A002_C001_0908R4_001.mov", o, Family::Red, O,
        "A002_C001_0908R4", -1, rdc + "A002_C001_0908R4_001.mov");
    row("RDC without RDM", "/srv/day1/A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D", o,
        Family::Red, E, "A002_C001_0908R4", 2, "A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D");
    row("R3D outside an RDC", "/srv/flat/A002_C001_0908R4_002.R3D", o, Family::Red, E,
        "A002_C001_0908R4", 2, "A002_C001_0908R4_002.R3D");

    row("P2 clip XML", "/cards/P2A/CONTENTS/CLIP/0001AB.XML", o, Family::P2, S, "0001AB", -1,
        "CONTENTS/CLIP/0001AB.XML");
    row("P2 video", "/cards/P2A/CONTENTS/VIDEO/0001AB.MXF", o, Family::P2, E, "0001AB", -1,
        "CONTENTS/VIDEO/0001AB.MXF");
    // The clip name is the first six characters and the two digits after it are the channel:
    // 0001AB15 gives 0001AB and 15. The voice file 0001AB00.WAV further down is cut the same way
    // but is optional, so its number is dropped and the segment is -1.
    row("P2 audio 15", "/cards/P2A/CONTENTS/AUDIO/0001AB15.MXF", o, Family::P2, E, "0001AB", 15,
        "CONTENTS/AUDIO/0001AB15.MXF");
    row("P2 icon", "/cards/P2A/CONTENTS/ICON/0001AB.BMP", o, Family::P2, O, "0001AB", -1,
        "CONTENTS/ICON/0001AB.BMP");
    row("P2 voice", "/cards/P2A/CONTENTS/VOICE/0001AB00.WAV", o, Family::P2, O, "0001AB", -1,
        "CONTENTS/VOICE/0001AB00.WAV");
    row("P2 proxy", "/cards/P2A/CONTENTS/PROXY/0001AB.MP4", o, Family::P2, O, "0001AB", -1,
        "CONTENTS/PROXY/0001AB.MP4");
    // Card folders are matched without regard to case, but the relative path keeps the case found
    // on disk; a destination built from it would otherwise differ from the source.
    row("P2, folders in lower case", "/cards/p2b/contents/video/0002CD.mxf", o, Family::P2, E,
        "0002CD", -1, "contents/video/0002CD.mxf");
    // Lying in a card folder is not enough. The resource fork in the next row even has a clip's
    // name and extension after its leading dot-underscore, and must not become a second video file
    // of 0001AB.
    plain("P2 hidden file", "/cards/P2A/CONTENTS/CLIP/.DS_Store");
    plain("P2 resource fork", "/cards/P2A/CONTENTS/VIDEO/._0001AB.MXF");

    row("XDCAM MXF", "/cards/B002/XDROOT/Clip/C0001.MXF", o, Family::SonyXdcam, E, "C0001", -1,
        "XDROOT/Clip/C0001.MXF");
    row("XDCAM M01.XML", "/cards/B002/XDROOT/Clip/C0001M01.XML", o, Family::SonyXdcam, S, "C0001",
        -1, "XDROOT/Clip/C0001M01.XML");
    row("XDCAM KLV", "/cards/B002/XDROOT/Clip/C0001M02.KLV", o, Family::SonyXdcam, S, "C0001", -1,
        "XDROOT/Clip/C0001M02.KLV");
    row("XDCAM proxy", "/cards/B002/XDROOT/Sub/C0001S01.MXF", o, Family::SonyXdcam, O, "C0001", -1,
        "XDROOT/Sub/C0001S01.MXF");
    // The M01 ending is cut from the end of the stem, not at a fixed position:
    // A001C001_220101AZM01 leaves A001C001_220101AZ, just as C0001M01 leaves C0001.
    row("XDCAM camera-ID name", "/cards/B002/XDROOT/Clip/A001C001_220101AZM01.XML", o,
        Family::SonyXdcam, S, "A001C001_220101AZ", -1, "XDROOT/Clip/A001C001_220101AZM01.XML");
    plain("XDCAM card index", "/cards/B002/XDROOT/MEDIAPRO.XML");
    row("XAVC S MP4", "/cards/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4", o, Family::SonyXavcS, E, "C0001",
        -1, "PRIVATE/M4ROOT/CLIP/C0001.MP4");
    row("XAVC S thumbnail", "/cards/B003/PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", o, Family::SonyXavcS,
        O, "C0001", -1, "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG");
    // The last underscore group is the part number, so 412_0001_02 is part 2 of clip 412_0001. The
    // part's XML in the next row keeps its number too, although it is a sidecar; the take file
    // belongs to the whole clip and has -1.
    row("XDCAM EX part 2", "/cards/EX1/BPAV/CLPR/412_0001_02/412_0001_02.MP4", o,
        Family::SonyXdcamEx, E, "412_0001", 2, "BPAV/CLPR/412_0001_02/412_0001_02.MP4");
    row("XDCAM EX part XML", "/cards/EX1/BPAV/CLPR/412_0001_01/412_0001_01M01.XML", o,
        Family::SonyXdcamEx, S, "412_0001", 1, "BPAV/CLPR/412_0001_01/412_0001_01M01.XML");
    row("XDCAM EX take", "/cards/EX1/BPAV/TAKR/412_0001/412_0001.SMI", o, Family::SonyXdcamEx, S,
        "412_0001", -1, "BPAV/TAKR/412_0001/412_0001.SMI");

    // Here the segment follows the clip name without a separator: AA000102 is AA0001 and 02. The
    // SIF below has the same shape of name but is a sidecar, so its digits are cut off and its
    // segment is -1.
    row("Canon XF segment 2", "/cards/XF1/CONTENTS/CLIPS001/AA0001/AA000102.MXF", o,
        Family::CanonXf, E, "AA0001", 2, "CONTENTS/CLIPS001/AA0001/AA000102.MXF");
    row("Canon XF SIF", "/cards/XF1/CONTENTS/CLIPS001/AA0001/AA000101.SIF", o, Family::CanonXf, S,
        "AA0001", -1, "CONTENTS/CLIPS001/AA0001/AA000101.SIF");
    plain("Canon XF card index", "/cards/XF1/CONTENTS/CLIPS001/INDEX.MIF");
    row("Canon RAW in DCIM", "/cards/C70/DCIM/100CANON/A001C001_211214XY_CANON.CRM", o,
        Family::CanonRaw, E, "A001C001_211214XY_CANON", -1,
        "DCIM/100CANON/A001C001_211214XY_CANON.CRM");
    // Outside a card the extension alone makes it a member, and the relative path shrinks to the
    // file name. The _CANON ending stays part of the clip name in both rows.
    row("Canon RAW loose", "/srv/raw/A001C001_211214XY_CANON.CRM", o, Family::CanonRaw, E,
        "A001C001_211214XY_CANON", -1, "A001C001_211214XY_CANON.CRM");

    row("AVCHD stream", "/cards/H1/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", o, Family::Avchd, E,
        "00000", -1, "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS");
    row("AVCHD clip info", "/cards/H1/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI", o, Family::Avchd, S,
        "00000", -1, "PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI");
    row("AVCHD without PRIVATE", "/cards/H2/AVCHD/BDMV/STREAM/00001.MTS", o, Family::Avchd, E,
        "00001", -1, "AVCHD/BDMV/STREAM/00001.MTS");
    plain("AVCHD playlist", "/cards/H1/PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL");

    // The number comes from the extension, not from the stem: braw is segment 1 and braw2 is
    // segment 2 of the same name. That is what lets grouping see a braw2 whose first part is
    // absent.
    row("braw", "/srv/bm/A001_08151512_C001.braw", o, Family::BlackmagicRaw, E,
        "A001_08151512_C001", 1, "A001_08151512_C001.braw");
    row("braw2", "/srv/bm/A001_08151512_C001.braw2", o, Family::BlackmagicRaw, E,
        "A001_08151512_C001", 2, "A001_08151512_C001.braw2");
    row("braw sidecar", "/srv/bm/A001_08151512_C001.sidecar", o, Family::BlackmagicRaw, S,
        "A001_08151512_C001", -1, "A001_08151512_C001.sidecar");

    // For frames the relative path starts at the folder that holds them, because that folder can
    // be the clip itself. The segment is the frame number without its leading zeros, so 000001
    // gives 1.
    row("CinemaDNG frame", "/srv/dng/A001_C001_0815Z3/A001_C001_0815Z3_000001.dng", o,
        Family::FrameSequence, E, "A001_C001_0815Z3", 1,
        "A001_C001_0815Z3/A001_C001_0815Z3_000001.dng");
    row("EXR frame", "/vfx/sh010/sh010_comp.1001.exr", o, Family::FrameSequence, E, "sh010_comp",
        1001, "sh010/sh010_comp.1001.exr");
    // With nothing but digits in the stem, the clip takes the name of its folder, A001R1, and
    // 0086400 is read as frame 86400.
    row("DPX frame without a base name", "/scans/A001R1/0086400.dpx", o, Family::FrameSequence, E,
        "A001R1", 86400, "A001R1/0086400.dpx");
    row("ARRIRAW frame", "/arri/A004C010_100610_R1JL/A004C010_100610_R1JL.0086400.ari", o,
        Family::FrameSequence, E, "A004C010_100610_R1JL", 86400,
        "A004C010_100610_R1JL/A004C010_100610_R1JL.0086400.ari");
    plain("TIFF without a frame number", "/srv/art/poster.tif");

    row("mono track 1", "/sound/0815/S01T01_1.wav", o, Family::MonoSound, E, "S01T01", 1,
        "S01T01_1.wav");
    row("mono track 12", "/sound/0815/S01T01_12.WAV", o, Family::MonoSound, E, "S01T01", 12,
        "S01T01_12.WAV");
    // Letters carry on the count after 9, so A is track 10 and, by the same step, B is track 11.
    // Without this a take of eleven tracks would fall into pieces at the tenth.
    row("mono track A (past 9)", "/sound/0815/S01T01_A.wav", o, Family::MonoSound, E, "S01T01", 10,
        "S01T01_A.wav");
    row("mono track Tr3", "/sound/0815/S01T01_Tr3.wav", o, Family::MonoSound, E, "S01T01", 3,
        "S01T01_Tr3.wav");
    plain("polyphonic take", "/sound/0815/S01T01.wav");

    // The whole stem is the clip name and there is no segment, so chapters are not joined:
    // GX010048 and GX020048 end up as two clips in the grouping rows.
    row("GoPro chapter", "/cards/G1/DCIM/100GOPRO/GX010048.MP4", o, Family::GoPro, E, "GX010048",
        -1, "DCIM/100GOPRO/GX010048.MP4");
    row("GoPro older", "/cards/G1/DCIM/100GOPRO/GOPR1234.MP4", o, Family::GoPro, E, "GOPR1234", -1,
        "DCIM/100GOPRO/GOPR1234.MP4");
    plain("GoPro low-res copy", "/cards/G1/DCIM/100GOPRO/GL010048.LRV");
    plain("GoPro thumbnail", "/cards/G1/DCIM/100GOPRO/GX010048.THM");
    row("DJI MP4", "/cards/D1/DCIM/DJI_001/DJI_20240126093104_0012_D.MP4", o, Family::Dji, E,
        "DJI_20240126093104_0012_D", -1, "DCIM/DJI_001/DJI_20240126093104_0012_D.MP4");
    row("DJI SRT", "/cards/D1/DCIM/DJI_001/DJI_20240126093104_0012_D.SRT", o, Family::Dji, S,
        "DJI_20240126093104_0012_D", -1, "DCIM/DJI_001/DJI_20240126093104_0012_D.SRT");
    plain("DJI low-res copy", "/cards/D1/DCIM/DJI_001/DJI_20240126093104_0012_D.LRF");
    plain("DSLR movie in DCIM", "/cards/E1/DCIM/100CANON/MVI_0001.MOV");
    // A DNG whose stem ends in digits looks like a frame of a sequence. In a DCIM folder it has to
    // stay a plain file, or a card of numbered photos would be read as one clip with gaps.
    plain("DSLR raw photo in DCIM", "/cards/E1/DCIM/100CANON/IMG_0001.DNG");

    plain("ARRI ProRes file", "/srv/A004R1JL/A004C010_20100610_R1JL.mov");
    plain("plain movie", "/srv/media/Interview 01.mov");
    // The card root may be the drive itself. The separators inside the relative path stay as they
    // were given, also when both kinds are mixed, as the next row shows.
    row("Windows drive as the card", "E:\\DCIM\\100GOPRO\\GX010048.MP4", Platform::Windows,
        Family::GoPro, E, "GX010048", -1, "DCIM\\100GOPRO\\GX010048.MP4");
    row("Windows, both separators", "D:\\cards/P2A\\CONTENTS/AUDIO\\0001AB01.MXF",
        Platform::Windows, Family::P2, E, "0001AB", 1, "CONTENTS/AUDIO\\0001AB01.MXF");
    // Same text as the Windows row above, but on Platform::Other the whole string is a single file
    // name. No DCIM folder is seen in it, so no family is found.
    plain("a backslash is no separator elsewhere", "E:\\DCIM\\100GOPRO\\GX010048.MP4");
}

// Checks one path at a time against its row, then compares the member with the path rules and with
// the two quick questions a folder walk asks, isCardFolder and looseMemberExtensions. If those
// disagreed with recognise(), a walk could pass over a file that belongs to a clip.
void TestCameraClips::recognition() {
    QFETCH(QString, path);
    QFETCH(Platform, platform);
    QFETCH(Family, family);

    const Member m = recognise(path, platform);
    QCOMPARE(familyName(m.family), familyName(family));
    if (!m.isMember())
        return;
    QFETCH(Role, role);
    QFETCH(QString, clipName);
    QFETCH(int, segment);
    QFETCH(QString, relativePath);
    // Compared as int, because QCOMPARE can print an int when the values differ.
    QCOMPARE(int(m.role), int(role));
    QCOMPARE(m.clipName(), clipName);
    QCOMPARE(m.segment, segment);
    QCOMPARE(m.relativePath(), relativePath);
    QCOMPARE(m.fileName(), qm::path::fileName(path, platform));
    // What a walk asks before it builds a path: a member is either in a card folder or has one
    // of the loose extensions.
    QCOMPARE(isCardFolder(qm::path::folder(path, platform), platform), m.inCard);
    // The extension is lowered first because the list holds lower-case entries, a rule that
    // extensions() checks. A file such as S01T01_12.WAV would not be found otherwise.
    if (!m.inCard)
        QVERIFY(looseMemberExtensions().contains(qm::path::extension(m.fileName()).toLower()));
}

// Each row gives the paths of a walk, mostly shuffled on purpose, and the clips expected from them
// as describe() lines. Within a clip the essence comes first by segment, then the sidecars, then
// the optional files. plainNames lists members that formed no clip; a path that recognise()
// rejects appears in neither list.
void TestCameraClips::grouping_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QStringList>("clips");      // describe() of each, by main path
    QTest::addColumn<QStringList>("plainNames"); // members handed back as plain files

    const Platform o = Platform::Other;
    // Both cards hold a C0001, and only the card root keeps them apart. The B003 files come with
    // the XML first, yet the MP4 must lead the clip. The movie at the end is no member, so it is
    // absent from the clips and from the empty plain list.
    QTest::newRow("two cards' C0001, and a plain file")
        << under("/r/",
                 {"B002/PRIVATE/M4ROOT/CLIP/C0001.MP4", "B002/PRIVATE/M4ROOT/CLIP/C0001M01.XML",
                  "B002/PRIVATE/M4ROOT/THMBNL/C0001T01.JPG",
                  "B003/PRIVATE/M4ROOT/CLIP/C0001M01.XML", "B003/PRIVATE/M4ROOT/CLIP/C0001.MP4",
                  "A001C003_220101_R1AB.mov"})
        << o
        << QStringList{"SonyXavcS C0001 @/r/B002 main=/r/B002/PRIVATE/M4ROOT/CLIP/C0001.MP4 "
                       "[C0001.MP4 C0001M01.XML C0001T01.JPG] ok",
                       "SonyXavcS C0001 @/r/B003 main=/r/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4 "
                       "[C0001.MP4 C0001M01.XML] ok"}
        << QStringList();

    const QString rdm = QStringLiteral("A002/A002_0908FT.RDM/");
    // The second clip has segments 1 and 3, so its verdict names segment 2. It is still one clip
    // with both files in it: a gap changes the verdict and does not split the clip. The main path
    // is the .RDC folder in both cases.
    QTest::newRow("RED: a whole clip and one with a segment gap")
        << under("/r/" + rdm, {"A002_C002_0908AB.RDC/A002_C002_0908AB_003.R3D",
                               "A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D",
                               "A002_C001_0908R4.RDC/A002_C001_0908R4_001.R3D",
                               "A002_C001_0908R4.RDC/A002_C001_0908R4.RMD",
                               "A002_C001_0908R4.RDC/A002_C001_0908R4_001.mov",
                               "A002_C002_0908AB.RDC/A002_C002_0908AB_001.R3D"})
        << o
        << QStringList{"Red A002_C001_0908R4 @/r/A002 main=/r/" + rdm +
                           "A002_C001_0908R4.RDC/ [A002_C001_0908R4_001.R3D "
                           "A002_C001_0908R4_002.R3D A002_C001_0908R4.RMD "
                           "A002_C001_0908R4_001.mov] ok",
                       "Red A002_C002_0908AB @/r/A002 main=/r/" + rdm +
                           "A002_C002_0908AB.RDC/ [A002_C002_0908AB_001.R3D "
                           "A002_C002_0908AB_003.R3D] missing segment 2"}
        << QStringList();

    // A clip without essence is still reported, with its XML as the main path, so that lost media
    // shows up instead of vanishing from the result. Clip 0001AB is gathered from six folders, its
    // video ahead of channels 00 and 01.
    QTest::newRow("P2: one clip over six folders, a second with only its XML")
        << under("/r/P2A/CONTENTS/",
                 {"AUDIO/0001AB01.MXF", "VOICE/0001AB00.WAV", "CLIP/0001AB.XML", "VIDEO/0001AB.MXF",
                  "AUDIO/0001AB00.MXF", "ICON/0001AB.BMP", "PROXY/0001AB.MP4", "CLIP/0002AB.XML"})
        << o
        << QStringList{"P2 0002AB @/r/P2A main=/r/P2A/CONTENTS/CLIP/0002AB.XML [0002AB.XML] "
                       "no media file, only sidecar or proxy files",
                       "P2 0001AB @/r/P2A main=/r/P2A/CONTENTS/VIDEO/0001AB.MXF [0001AB.MXF "
                       "0001AB00.MXF 0001AB01.MXF 0001AB.XML 0001AB.BMP 0001AB.MP4 0001AB00.WAV] "
                       "ok"}
        << QStringList();

    // Segments are counted from 1, so a clip that holds nothing but segment 2 lacks segment 1. A
    // count from the lowest number present would call it whole.
    QTest::newRow("Canon XF: spanned clip, and one whose first segment is missing")
        << under("/r/XF1/CONTENTS/CLIPS001/", {"AA0002/AA000202.MXF", "AA0001/AA000102.MXF",
                                               "AA0001/AA000101.MXF", "AA0001/AA000101.SIF"})
        << o
        << QStringList{"CanonXf AA0001 @/r/XF1 main=/r/XF1/CONTENTS/CLIPS001/AA0001/ "
                       "[AA000101.MXF AA000102.MXF AA000101.SIF] ok",
                       "CanonXf AA0002 @/r/XF1 main=/r/XF1/CONTENTS/CLIPS001/AA0002/ "
                       "[AA000202.MXF] missing segment 1"}
        << QStringList();

    // The main path is the MP4 of part 1 although part 2 comes earlier in the walk. The take file
    // has segment -1 and so stands before the part XML with segment 1 among the sidecars.
    QTest::newRow("XDCAM EX: a take over two parts")
        << under("/r/EX1/BPAV/",
                 {"TAKR/412_0001/412_0001.SMI", "CLPR/412_0001_02/412_0001_02.MP4",
                  "CLPR/412_0001_01/412_0001_01M01.XML", "CLPR/412_0001_01/412_0001_01.MP4"})
        << o
        << QStringList{"SonyXdcamEx 412_0001 @/r/EX1 main=/r/EX1/BPAV/CLPR/412_0001_01/"
                       "412_0001_01.MP4 [412_0001_01.MP4 412_0001_02.MP4 412_0001.SMI "
                       "412_0001_01M01.XML] ok"}
        << QStringList();

    QTest::newRow("Blackmagic RAW: braw2 needs its braw")
        << under("/r/bm/", {"A001_08151512_C002.braw2", "A001_08151512_C001.sidecar",
                            "A001_08151512_C001.braw2", "A001_08151512_C001.braw",
                            "A001_08151512_C002.sidecar"})
        << o
        << QStringList{"BlackmagicRaw A001_08151512_C001 @/r/bm main=/r/bm/A001_08151512_C001.braw "
                       "[A001_08151512_C001.braw A001_08151512_C001.braw2 "
                       "A001_08151512_C001.sidecar] ok",
                       "BlackmagicRaw A001_08151512_C002 @/r/bm main=/r/bm/"
                       "A001_08151512_C002.braw2 [A001_08151512_C002.braw2 "
                       "A001_08151512_C002.sidecar] missing segment 1"}
        << QStringList();

    // Eleven tracks of one take, numbered 1 to 9 and then A and B for 10 and 11. Sorted by number
    // they keep the order given here.
    QStringList takes;
    for (const char* t : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B"})
        takes << QStringLiteral("S01T01_%1.wav").arg(QLatin1String(t));
    // S02T01 skips track 3. S03T01 has a single track, and the Interview files have letters but no
    // numbered track beside them. S01T01.wav has no track ending at all, so it is no member and
    // must not join the take of the same name.
    takes << "S02T01_1.wav"
          << "S02T01_2.wav"
          << "S02T01_4.wav"
          << "S03T01_2.wav"
          << "Interview_A.wav"
          << "Interview_B.wav"
          << "S01T01.wav";
    // A gap makes a take incomplete, while a lone track or a letters-only pair is no take and is
    // handed back as plain files. Interview_A and Interview_B would count as tracks 10 and 11, and
    // calling them a take with nine tracks lost would be a false alarm.
    QTest::newRow("mono takes past _9, a gap, lone and letter-only tracks")
        << under("/r/sound/", takes) << o
        << QStringList{"MonoSound S01T01 @/r/sound main=/r/sound/S01T01_1.wav [S01T01_1.wav "
                       "S01T01_2.wav S01T01_3.wav S01T01_4.wav S01T01_5.wav S01T01_6.wav "
                       "S01T01_7.wav S01T01_8.wav S01T01_9.wav S01T01_A.wav S01T01_B.wav] ok",
                       "MonoSound S02T01 @/r/sound main=/r/sound/S02T01_1.wav [S02T01_1.wav "
                       "S02T01_2.wav S02T01_4.wav] missing track 3"}
        << QStringList{"Interview_A.wav", "Interview_B.wav", "S03T01_2.wav"};

    // Gaps are sought between the first and last frame present: 1, 2, 4, 5 lacks 3, while a
    // sequence that starts at 1001 is whole. A folder with one sequence is itself the main path.
    // When two share a folder, each is named by its first frame, since the folder would not tell
    // them apart. A lone frame is a plain file.
    QTest::newRow("frame sequences: a dropped frame, two in a folder, a lone frame")
        << under("/r/",
                 {"A001_C001/A001_C001_000004.dng", "A001_C001/A001_C001_000001.dng",
                  "A001_C001/A001_C001_000002.dng", "A001_C001/A001_C001_000005.dng",
                  "sh010/sh010_bg.1002.exr", "sh010/sh010_fg.1001.exr", "sh010/sh010_bg.1001.exr",
                  "sh010/sh010_fg.1002.exr", "stills/frame_0001.tif"})
        << o
        << QStringList{"FrameSequence A001_C001 @/r main=/r/A001_C001/ [A001_C001_000001.dng "
                       "A001_C001_000002.dng A001_C001_000004.dng A001_C001_000005.dng] "
                       "missing frame 3",
                       "FrameSequence sh010_bg @/r main=/r/sh010/sh010_bg.1001.exr "
                       "[sh010_bg.1001.exr sh010_bg.1002.exr] ok",
                       "FrameSequence sh010_fg @/r main=/r/sh010/sh010_fg.1001.exr "
                       "[sh010_fg.1001.exr sh010_fg.1002.exr] ok"}
        << QStringList{"frame_0001.tif"};

    // Two chapters of one recording, number 0048, remain two clips. The H2 stream has no CPI
    // beside it and is still ok, so an absent sidecar alone does not make an AVCHD clip
    // incomplete.
    QTest::newRow("GoPro chapters and AVCHD clips of two cards stay apart")
        << under("/r/", {"G1/DCIM/100GOPRO/GX020048.MP4", "G1/DCIM/100GOPRO/GX010048.MP4",
                         "G1/DCIM/100GOPRO/GL010048.LRV", "H1/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
                         "H1/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
                         "H2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"})
        << o
        << QStringList{"GoPro GX010048 @/r/G1 main=/r/G1/DCIM/100GOPRO/GX010048.MP4 "
                       "[GX010048.MP4] ok",
                       "GoPro GX020048 @/r/G1 main=/r/G1/DCIM/100GOPRO/GX020048.MP4 "
                       "[GX020048.MP4] ok",
                       "Avchd 00000 @/r/H1 main=/r/H1/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS "
                       "[00000.MTS 00000.CPI] ok",
                       "Avchd 00000 @/r/H2 main=/r/H2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS "
                       "[00000.MTS] ok"}
        << QStringList();

    // The root of a drive keeps its backslash, as E: alone would mean the current folder of that
    // drive on Windows.
    QTest::newRow("a card at a Windows drive's root")
        << QStringList{"E:\\XDROOT\\Clip\\C0001M01.XML", "E:\\XDROOT\\Clip\\C0001.MXF"}
        << Platform::Windows
        << QStringList{"SonyXdcam C0001 @E:\\ main=E:\\XDROOT\\Clip\\C0001.MXF "
                       "[C0001.MXF C0001M01.XML] ok"}
        << QStringList();
}

// Runs recogniseAll() and groupClips() over a row's paths and compares the clips as text, so one
// failed line shows family, order, main path and verdict at once.
void TestCameraClips::grouping() {
    QFETCH(QStringList, paths);
    QFETCH(Platform, platform);
    QFETCH(QStringList, clips);
    QFETCH(QStringList, plainNames);

    const Grouping g = groupClips(recogniseAll(paths, platform), platform);
    QCOMPARE(describeAll(g), clips);

    QStringList plain;
    for (const Member& m : g.plain)
        plain << m.fileName();
    // Sorted because the expected names are listed alphabetically; the order in which groupClips()
    // hands plain files back is not under test.
    plain.sort();
    QCOMPARE(plain, plainNames);

    // Any order of the walk gives the same clips.
    std::vector<Member> reversed = recogniseAll(paths, platform);
    // A folder walk has no fixed order, so the reversed list stands for a different walk. Only the
    // clips are compared the second time, in the main path order that describeAll() gives them.
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(describeAll(groupClips(reversed, platform)), clips);
}

// Each row is a name as a user might list it and the main paths it must select from the fixed set
// in selection(). Main paths of folder clips have no closing slash here, unlike in describe(). An
// empty list means that the name selects nothing.
void TestCameraClips::selection_data() {
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QStringList>("selected"); // the main paths of the clips it selects

    const QString rdc = QStringLiteral("/r/A002/A002_0908FT.RDM/A002_C001_0908R4.RDC");
    QTest::newRow("RED reel name") << "A002_C001_0908R4" << QStringList{rdc};
    QTest::newRow("RED first segment") << "A002_C001_0908R4_001" << QStringList{rdc};
    // Names have to match whole. If a prefix were enough, A002_C001 would also take in every later
    // reel whose name starts that way.
    QTest::newRow("RED, a prefix only") << "A002_C001" << QStringList();
    QTest::newRow("P2 clip id") << "0001AB" << QStringList{"/r/P2A/CONTENTS/VIDEO/0001AB.MXF"};
    // The stem of any essence file selects the whole clip, not just that file: 0001AB03 is an
    // audio channel, and the result is the clip with its video as the main path.
    QTest::newRow("P2 audio file stem")
        << "0001AB03" << QStringList{"/r/P2A/CONTENTS/VIDEO/0001AB.MXF"};
    QTest::newRow("C0001 names both cards' clips")
        << "C0001"
        << QStringList{"/r/B002/PRIVATE/M4ROOT/CLIP/C0001.MP4",
                       "/r/B003/PRIVATE/M4ROOT/CLIP/C0001.MP4"};
    QTest::newRow("take name") << "S01T01" << QStringList{"/r/sound/S01T01_1.wav"};
    QTest::newRow("one track's stem") << "S01T01_A" << QStringList{"/r/sound/S01T01_1.wav"};
    QTest::newRow("letter case differs") << "s01t01" << QStringList();
    QTest::newRow("sequence folder") << "A001R1" << QStringList{"/r/scans/A001R1"};
    QTest::newRow("sequence base name") << "A001_0815" << QStringList{"/r/scans/A001R1"};
    // The accented letter is one code point in the listed name and E plus a combining accent,
    // U+0301, in the file name. They look alike but differ as strings, so both sides must be
    // brought to one form before comparing. The escapes keep an editor from changing either form
    // unnoticed.
    QTest::newRow("composed name, decomposed file")
        << QStringLiteral("Interview \u00c9milie 01")
        << QStringList{QStringLiteral("/r/bm/Interview E\u0301milie 01.braw")};
    QTest::newRow("decomposed name, composed folder")
        << QStringLiteral("Cha\u0302teau") << QStringList{QStringLiteral("/r/Ch\u00e2teau")};
}

// All rows share one set of paths, so each name is also tested against the clips it must not
// select.
void TestCameraClips::selection() {
    QFETCH(QString, listed);
    QFETCH(QStringList, selected);

    // The DPX frames have the base name A001_0815 in a folder named A001R1, which lets the rows
    // test the two names separately. The take has just tracks 1 and 10; selection goes by name and
    // does not ask whether a clip is complete.
    const QStringList paths = under(
        "/r/",
        {"A002/A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_001.R3D",
         "A002/A002_0908FT.RDM/A002_C001_0908R4.RDC/A002_C001_0908R4_002.R3D",
         "P2A/CONTENTS/VIDEO/0001AB.MXF", "P2A/CONTENTS/AUDIO/0001AB03.MXF",
         "B002/PRIVATE/M4ROOT/CLIP/C0001.MP4", "B003/PRIVATE/M4ROOT/CLIP/C0001.MP4",
         "sound/S01T01_1.wav", "sound/S01T01_A.wav", "scans/A001R1/A001_0815.0086400.dpx",
         "scans/A001R1/A001_0815.0086401.dpx", QStringLiteral("bm/Interview E\u0301milie 01.braw"),
         QStringLiteral("Ch\u00e2teau/000001.dng"), QStringLiteral("Ch\u00e2teau/000002.dng")});
    const Grouping g = groupClips(recogniseAll(paths, Platform::Other), Platform::Other);
    QStringList got;
    for (const Clip& clip : g.clips) {
        const bool sel = selects(clip, listed);
        // selectingNames() holds its names in composed form, so the listed name goes through nfc()
        // before the lookup, whereas selects() takes it raw and has to normalise it itself. The
        // check ties the two together for every clip, selected or not.
        QCOMPARE(selectingNames(clip).contains(qm::camera::nfc(listed)), sel);
        if (sel)
            got << clip.mainPath;
    }
    // The paths are compared in the order of g.clips, without sorting, so the row with both C0001
    // clips also expects B002 before B003.
    QCOMPARE(got, selected);
}

void TestCameraClips::extensions() {
    // Lower case with their dot, as the scan compares them; none of today's list again.
    const QStringList camera = cameraExtensions();
    // The extension doubles as the failure message, which tells which entry is absent.
    for (const char* e : {".r3d", ".braw", ".crm", ".ari", ".dng", ".dpx", ".exr", ".tif"})
        QVERIFY2(camera.contains(QLatin1String(e)), e);
    // Both lists are checked because both are looked up with a lowered extension that includes its
    // dot. An entry in upper case or without the dot would never match, and its files would be
    // passed over without an error.
    for (const QString& e : camera + looseMemberExtensions()) {
        QCOMPARE(e, e.toLower());
        QVERIFY(e.startsWith(QLatin1Char('.')));
    }
}

// Each row is the XML to put on the card, the essence list readP2ClipXml() must return and the
// reason checkP2Clip() must give. An empty essence list doubles as the sign that the XML cannot be
// read, so a readable XML without essence cannot be expressed as a row here.
void TestCameraClips::p2ClipXml_data() {
    QTest::addColumn<QByteArray>("xml"); // empty: no clip XML on the card
    QTest::addColumn<QStringList>("essence");
    QTest::addColumn<QString>("reason"); // empty: complete

    // Builds a readable clip XML with one Video element and as many Audio elements as asked for.
    auto clipXml = [](int audio) {
        QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                       "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
                       "<ClipContent><ClipName>0001AB</ClipName><Duration>300</Duration>"
                       "<EssenceList><Video><VideoFormat>MXF</VideoFormat>"
                       "<StartTimecode>01:00:00:00</StartTimecode></Video>";
        // The elements carry no file names, so the reader has to derive them by counting from
        // zero: clipXml(2) stands for 0001AB00 and 0001AB01.
        for (int i = 0; i < audio; ++i)
            x += "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>48000</SamplingRate></Audio>";
        x += "</EssenceList><ClipMetadata><UserClipName>Interview Emilie</UserClipName>"
             "</ClipMetadata></ClipContent></P2Main>\n";
        return x;
    };
    const QStringList two{"VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF"};
    QTest::newRow("all essence present") << clipXml(2) << two << QString();
    // The card in p2ClipXml() holds channels 00 and 01 in every row, so four Audio elements leave
    // 02 and 03 unmatched. Paths in the list and in the reason are relative to CONTENTS.
    QTest::newRow("XML names four channels, two on the card")
        << clipXml(4) << two + QStringList{"AUDIO/0001AB02.MXF", "AUDIO/0001AB03.MXF"}
        << "missing AUDIO/0001AB02.MXF, AUDIO/0001AB03.MXF";
    // The first 200 bytes end inside the EssenceList start tag, after a complete ClipName. The
    // expected list is empty, so nothing read before the break may be reported as essence.
    QTest::newRow("truncated") << clipXml(2).left(200) << QStringList()
                               << "the clip XML cannot be read: Premature end of document.";
    // The document is well formed and its entity harmless, yet it must be turned down for having a
    // DOCTYPE at all, before any entity is expanded.
    QTest::newRow("DOCTYPE with an entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE P2Main [<!ENTITY a \"aaaa\">]>"
                      "<P2Main><ClipContent><ClipName>&a;</ClipName></ClipContent></P2Main>")
        << QStringList()
        << "the clip XML cannot be read: a document type declaration is not accepted";
    QTest::newRow("no clip XML") << QByteArray() << QStringList()
                                 << "the clip XML CONTENTS/CLIP/0001AB.XML is missing";
}

// Puts a small P2 card on disk, reads its XML directly, then groups the same paths and lets
// checkP2Clip() compare the clip with the XML. The files must exist before either step, since
// recognition works on paths alone but the XML is read from disk.
void TestCameraClips::p2ClipXml() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, essence);
    QFETCH(QString, reason);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString card = tmp.path() + QStringLiteral("/P2A");
    QStringList paths;
    // The same four files for every row; the content is a dummy, as only their presence and names
    // count. What differs between rows is the XML alone.
    for (const char* f : {"CONTENTS/VIDEO/0001AB.MXF", "CONTENTS/AUDIO/0001AB00.MXF",
                          "CONTENTS/AUDIO/0001AB01.MXF", "CONTENTS/ICON/0001AB.BMP"})
        paths << writeFile(card + QLatin1Char('/') + QLatin1String(f), "p2");
    const QString xmlPath = card + QStringLiteral("/CONTENTS/CLIP/0001AB.XML");
    if (!xml.isEmpty())
        paths << writeFile(xmlPath, xml);

    if (!xml.isEmpty()) {
        const P2ClipXml parsed = readP2ClipXml(xmlPath);
        // An empty essence column means that reading must fail, see p2ClipXml_data().
        QCOMPARE(parsed.ok, !essence.isEmpty());
        QCOMPARE(parsed.essence, essence);
        if (parsed.ok) {
            QCOMPARE(parsed.clipName, QStringLiteral("0001AB"));
            QCOMPARE(parsed.userClipName, QStringLiteral("Interview Emilie"));
        }
    }

    Grouping g = groupClips(recogniseAll(paths, Platform::Other), Platform::Other);
    QCOMPARE(int(g.clips.size()), 1);
    Clip& clip = g.clips.front();
    // Grouping sees only paths and does not open the XML, so the clip counts as complete at this
    // point in every row, even with the XML absent or cut short. The verdict checked below is
    // therefore the work of checkP2Clip().
    QVERIFY(clip.complete);
    // Changes the clip in place: it sets the verdict and, when the XML can be read, adds the user
    // clip name that the last check selects by. Calling selects() before it would not find that
    // name.
    checkP2Clip(clip, Platform::Other);
    QCOMPARE(clip.incompleteReason, reason);
    QCOMPARE(clip.complete, reason.isEmpty());
    // The user clip name selects the clip once the XML is read.
    QCOMPARE(selects(clip, QStringLiteral("Interview Emilie")), !essence.isEmpty());
}

// Starts the tests with a QCoreApplication, so they need no display, although the support header
// also declares helpers for windows.
QTEST_GUILESS_MAIN(TestCameraClips)
#include "tst_cameraclips.moc"
