#pragma once

#include "common/platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

// Camera clips: what one clip is on a camera card.
//
// A camera writes a clip as one file, a file with sidecars, several segment files, a folder of
// segments or of frames, or files spread over a fixed card structure. An editing system imports
// the clip whole, so a pull that copies only the file whose stem equals a listed name delivers
// half a clip that is found missing only at the conform. Cameras also restart their clip numbers
// on every card, so a clip is known by its card as well as by its name.
//
// How a scan uses this:
//   1. Walking, it calls recognise() on every entry that can be a member: each entry of a folder
//      for which isCardFolder() holds (sidecars there have extensions of their own, such as .XML
//      or .SIF), and elsewhere the entries with one of looseMemberExtensions(). Both look at the
//      path only, never at the disk, since they run for every entry of a server.
//   2. groupClips() gathers the members of the walk into clips, with their completeness. The
//      members it gives back as plain files, and every file recognise() does not take, are
//      collected, matched and copied as before.
//   3. checkP2Clip() reads each P2 clip's XML, which alone tells what essence the clip has.
//   4. selects() / selectingNames() say which listed names bring a clip, with all its members.
//   5. A clip inside a card lands below <output>/<card folder name>/ with each member's
//      relativePath(), so the editing system recognises the card and two cards' C0001 never meet.
//
// All names are compared as the disk gives them, except where a listed name meets a clip
// (Unicode normal form C on both sides, see nfc()). Folder names of card structures are compared
// without regard to ASCII letter case, since cards are FAT or exFAT volumes.
namespace qm::camera {

enum class Family : quint8 {
    None,          // not a camera clip member: the file is a plain file
    Red,           // <card>/<x>.RDM/<clip>.RDC/<clip>_001.R3D …; loose <clip>_001.R3D too
    P2,            // Panasonic: <card>/CONTENTS/{CLIP,VIDEO,AUDIO,ICON,VOICE,PROXY}/<id>…
    SonyXdcam,     // <card>/XDROOT/{Clip,Sub,Thmbnl}/C0001…
    SonyXavcS,     // <card>/PRIVATE/M4ROOT/{CLIP,SUB,THMBNL}/C0001…
    SonyXdcamEx,   // <card>/BPAV/CLPR/<take>_NN/…, <card>/BPAV/TAKR/<take>/…
    CanonXf,       // <card>/CONTENTS/CLIPSnnn/<clip>/<clip>NN.MXF …
    CanonRaw,      // <clip>.CRM, one file a clip
    Avchd,         // <card>/[PRIVATE/]AVCHD/BDMV/{STREAM,CLIPINF}/00000…
    BlackmagicRaw, // <clip>.braw, <clip>.braw2, <clip>.sidecar
    FrameSequence, // <folder>/<base>[._]<frame>.{dng,dpx,exr,tif,tiff,ari}
    MonoSound,     // <take>_1.wav … _9, _A … _Z, or <take>_Tr1.wav …
    GoPro,         // <card>/DCIM/nnnGOPRO/GX010048.MP4: every chapter file is a clip of its own
    Dji,           // <card>/DCIM/<folder>/DJI_….MP4 + same-name .SRT
};

// What a member does for its clip.
enum class Role : quint8 {
    Essence,  // picture or sound the conform needs; `segment` orders it and shows gaps
    Sidecar,  // metadata read with the essence: clip XML, SIF, SMI, CPI, SRT, .sidecar, RMD
    Optional, // proxies, thumbnails, icons, voice memos: brought along, never missed
};

// A file of a walk as seen from its path. Positions are indexes into `path`.
struct Member {
    QString path;
    Family family = Family::None;
    Role role = Role::Essence;
    bool inCard = false;   // the clip sits in a card structure whose root ends at relativeStart
    int segment = -1;      // segment, part, track, audio channel or frame number; -1: none
    int relativeStart = 0; // the path from the root (card root, or the folder holding the clip)
    int anchorEnd = 0;     // path.left(anchorEnd): the place that, with the name, is the clip
    int fileStart = 0;     // the file name
    int nameStart = 0;     // the clip's name as its family defines it: always part of the path,
    int nameLength = 0;    // so that a walk's hundred thousand members need no string of their own

    bool isMember() const { return family != Family::None; }
    QString clipName() const { return path.mid(nameStart, nameLength); }
    QString relativePath() const { return path.mid(relativeStart); }
    QString fileName() const { return path.mid(fileStart); }
};

// The member that `path` would be, or a Member with Family::None for a plain file. Names that
// begin with a dot (hidden files, "._" resource forks) are never members. Reads nothing from disk.
Member recognise(const QString& path, Platform platform = hostPlatform());

// What recognise() says of the path, without its text: `path` stays empty and the positions are
// those into the path given. A walk tests every entry in one buffer and copies only what it keeps.
Member classify(QStringView path, Platform platform = hostPlatform());

// The entries of one folder, classified with the folder's share of the work done once: a walk
// tests every entry of a server, and all entries of a folder sit in the same place of a card.
class FolderMembers {
public:
    // `folderPath` as recognise() would see it before a separator and an entry's name.
    FolderMembers(QStringView folderPath, Platform platform = hostPlatform());

    // Whether the folder sits in a card structure: isCardFolder().
    bool inCard() const { return place != 0; }

    // classify(path) for a path made of the folder's path, one separator and an entry's name.
    Member classify(QStringView path) const;

private:
    Platform platform;
    int folderLength;
    bool usable; // false for a root, whose path ends with its separator: classify() alone
    int place;
    int family;
    int rootSep;
    int count;
    int spans[10]; // the split folder path's components, as begin and end
    int seps[5];
};

// Whether files directly in `folderPath` sit in a card structure (an .RDC folder, a P2 or
// Canon XF CONTENTS folder, XDROOT, M4ROOT, BPAV, AVCHD, DCIM), so that any of them, whatever its
// extension, may be a member. Outside such folders only looseMemberExtensions() can make one.
bool isCardFolder(const QString& folderPath, Platform platform = hostPlatform());

// The extensions, lower case with their dot, that can make a member outside a card structure.
QStringList looseMemberExtensions();

// The camera formats' extensions that the scan's extension list lacks, lower case with their
// dot: the essence a list can name by its stem (RED, Blackmagic RAW, Canon RAW, frame files).
QStringList cameraExtensions();

// One clip: its identity is family, anchor and name (two cards' C0001 are two clips).
struct Clip {
    Family family = Family::None;
    QString name;
    QStringList aliases; // further names of the clip: a sequence's folder, a P2 user clip name
    QString root;        // the card root, or the folder holding the clip outside a card
    bool inCard = false; // land below <output>/<card folder name>/; a drive's root has no name
    std::vector<Member> members; // essence by segment, then sidecars, then optional files
    QString mainPath;            // the file or folder shown for the clip
    bool mainIsFolder = false;
    bool complete = true;
    QString incompleteReason;                 // empty when complete
    std::vector<std::pair<int, int>> missing; // missing segment number ranges, inclusive
};

struct Grouping {
    std::vector<Clip> clips; // in the order of their first members; the caller sorts as it needs
    // Members that form no clip after all, to be treated as plain files: a lone mono track or
    // lone frame (a lone S01T01_2.wav is more likely a file of its own than a take), and a group
    // of letter tracks without a numbered one (Interview_A.wav, Interview_B.wav).
    std::vector<Member> plain;
};

// Gathers members (in any order; non-members are ignored) into clips and judges each from its
// members alone: a clip without essence is incomplete, and so is one with a gap in its segment
// numbers (RED _001.., Canon XF <clip>01.., XDCAM EX parts _01.., .braw then .braw2, mono tracks
// _1.._N from 1; P2 audio channels from 00; frames from the first one present). Only its clip
// XML tells what a P2 clip should hold: checkP2Clip().
//
// With `keep`, a clip for which it is false is dropped, members and all, before its members are
// ordered and it is judged: a scan asks only for the clips a list names. It sees the clip's
// family, name, aliases and members, in the order given.
Grouping groupClips(std::vector<Member> members, Platform platform = hostPlatform(),
                    const std::function<bool(const Clip&)>& keep = {});

// The same for members whose clips are already told apart, as a walk that met them does:
// clipOf[i] >= 0 numbers the clip of members[i] (any numbers, the same for the same clip); the
// clips come in the order of their first members.
Grouping groupClips(std::vector<Member> members, const std::vector<int>& clipOf,
                    Platform platform = hostPlatform(),
                    const std::function<bool(const Clip&)>& keep = {});

// What a P2 clip XML (CONTENTS/CLIP/<id>.XML) says about its clip.
struct P2ClipXml {
    bool ok = false;
    QString error;
    QString clipName;     // ClipName: the clip id
    QString userClipName; // ClipMetadata/UserClipName, a name a list may use
    // The essence it names, below CONTENTS: "VIDEO/<id>.MXF" for the Video element and
    // "AUDIO/<id>NN.MXF" for the Audio elements in order, NN from 00 (the format's element gives
    // the extension). P2 names its files this way rather than listing them.
    QStringList essence;
};

// Parses a P2 clip XML. A document type declaration is refused, so no entity is ever expanded.
P2ClipXml parseP2ClipXml(const QByteArray& bytes);
P2ClipXml readP2ClipXml(const QString& path);

// Reads the clip XML of a P2 clip from disk and marks the clip incomplete when the XML is
// missing or unreadable, or names essence that is not among the members; its user clip name
// becomes an alias. Other families are left as they are.
void checkP2Clip(Clip& clip, Platform platform = hostPlatform());

// A name in Unicode normal form C: a Mac writes accents decomposed, lists hold them composed.
QString nfc(const QString& name);

// The names that select a clip, in normal form C: its name, its aliases and its members' stems.
QStringList selectingNames(const Clip& clip);

// Whether a listed name selects the clip (equals one of selectingNames(), in normal form C).
bool selects(const Clip& clip, const QString& listedName);

} // namespace qm::camera
