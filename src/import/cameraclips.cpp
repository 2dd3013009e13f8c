#include "cameraclips.h"

#include "common/pathrules.h"
#include "common/readfile.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <optional>

namespace qm::camera {

namespace {

// A range of code units of the path.
struct Span {
    int begin = 0;
    int end = 0;
    int size() const { return end - begin; }
};

// The last components of a path, read from its end as far as a test asks: c[0] is the file
// name, c[1] the name of its folder, and so on. The deepest structure
// (PRIVATE/AVCHD/BDMV/STREAM/file) needs five; most files are decided by three.
constexpr int depth = 5;

int lastSeparator(const ushort* s, int end, Platform platform);

struct Parts {
    const QChar* s = nullptr;
    Platform platform = Platform::Other;
    // Filled on demand by has(), hence mutable: the tests take the parts as const.
    mutable Span c[depth];
    mutable int sep[depth] = {-1, -1, -1, -1, -1}; // the separator before c[i]; -1 at the start
    mutable int count = 0;

    bool has(int i) const {
        while (count <= i && count < depth && (count == 0 || sep[count - 1] >= 0)) {
            const int end = count == 0 ? endOfPath : sep[count - 1];
            const int k = lastSeparator(reinterpret_cast<const ushort*>(s), end, platform);
            c[count] = {k + 1, end};
            sep[count] = k;
            ++count;
        }
        return i < count;
    }
    ushort at(int i) const { return s[i].unicode(); }

    int endOfPath = 0;
};

// The last separator before `end`, or -1.
int lastSeparator(const ushort* s, int end, Platform platform) {
#if defined(__GLIBC__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Separators are few and far between: glibc's memrchr finds the byte fast, and in UTF-16LE
    // a '/' is that byte at an even offset with a zero after it.
    const char* bytes = reinterpret_cast<const char*>(s);
    auto last = [&](char c) {
        size_t n = size_t(end) * 2;
        while (const void* hit = memrchr(bytes, c, n)) {
            const size_t at = size_t(static_cast<const char*>(hit) - bytes);
            if (at % 2 == 0 && bytes[at + 1] == 0)
                return int(at / 2);
            n = at;
        }
        return -1;
    };
    const int slash = last('/');
    return platform == Platform::Windows ? std::max(slash, last('\\')) : slash;
#else
    int k = end - 1;
    while (k >= 0 && s[k] != '/' && (platform != Platform::Windows || s[k] != '\\'))
        --k;
    return k;
#endif
}

// From `first` on: a folder's path fills c[1].. so that the same tests serve its files.
Parts split(QStringView path, Platform platform, int first) {
    Parts p;
    p.s = path.data();
    p.platform = platform;
    p.endOfPath = int(path.size());
    if (first > 0) {
        p.c[0] = {int(path.size()), int(path.size())};
        p.sep[0] = int(path.size());
        p.count = 1;
    }
    p.has(2);
    return p;
}

inline ushort lower(ushort c) {
    return c >= 'A' && c <= 'Z' ? ushort(c + 32) : c;
}

inline bool isDigit(ushort c) {
    return c >= '0' && c <= '9';
}

// Equal to a lower-case ASCII literal, ASCII letter case aside.
bool is(const Parts& p, Span sp, QLatin1String lit) {
    if (sp.size() != lit.size())
        return false;
    for (int i = 0; i < sp.size(); ++i)
        if (lower(p.at(sp.begin + i)) != ushort(uchar(lit.data()[i])))
            return false;
    return true;
}

bool endsWith(const Parts& p, Span sp, QLatin1String lit) {
    return sp.size() > lit.size() && is(p, {sp.end - lit.size(), sp.end}, lit);
}

bool startsWith(const Parts& p, Span sp, QLatin1String lit) {
    return sp.size() > lit.size() && is(p, {sp.begin, sp.begin + lit.size()}, lit);
}

bool allDigits(const Parts& p, Span sp) {
    for (int i = sp.begin; i < sp.end; ++i)
        if (!isDigit(p.at(i)))
            return false;
    return sp.size() > 0;
}

int number(const Parts& p, Span sp) {
    int n = 0;
    for (int i = sp.begin; i < sp.end; ++i)
        n = n * 10 + (p.at(i) - '0');
    return n;
}

// The count of digits the span ends with.
int trailingDigits(const Parts& p, Span sp) {
    int k = sp.end;
    while (k > sp.begin && isDigit(p.at(k - 1)))
        --k;
    return sp.end - k;
}

// Where a folder sits in a card structure, from its own name and those above it.
enum class Place {
    None,
    Rdc,
    P2Clip,
    P2Essence, // VIDEO, AUDIO
    P2Channel, // AUDIO: the id is followed by a two-digit channel
    P2Voice,   // VOICE: likewise, optional
    P2Other,   // ICON, PROXY
    XfClip,
    SonyClip,
    SonyOther, // proxies and thumbnails
    ExPart,
    ExTake,
    AvchdStream,
    AvchdClipinf,
    DcimGoPro,
    Dcim,
};

struct Where {
    Place place = Place::None;
    Family family = Family::None;
    int rootSep = -1; // the separator before the card's top structure folder
};

Where placeOf(const Parts& p) {
    auto at = [&](Place place, Family family, int top) { return Where{place, family, p.sep[top]}; };
    if (!p.has(2))
        return {};
    const Span c1 = p.c[1], c2 = p.c[2];
    if (endsWith(p, c1, QLatin1String(".rdc")))
        return at(Place::Rdc, Family::Red, endsWith(p, c2, QLatin1String(".rdm")) ? 2 : 1);
    if (is(p, c2, QLatin1String("contents"))) {
        if (is(p, c1, QLatin1String("clip")))
            return at(Place::P2Clip, Family::P2, 2);
        if (is(p, c1, QLatin1String("video")))
            return at(Place::P2Essence, Family::P2, 2);
        if (is(p, c1, QLatin1String("audio")))
            return at(Place::P2Channel, Family::P2, 2);
        if (is(p, c1, QLatin1String("voice")))
            return at(Place::P2Voice, Family::P2, 2);
        if (is(p, c1, QLatin1String("icon")) || is(p, c1, QLatin1String("proxy")))
            return at(Place::P2Other, Family::P2, 2);
        return {};
    }
    if (is(p, c2, QLatin1String("xdroot"))) {
        if (is(p, c1, QLatin1String("clip")))
            return at(Place::SonyClip, Family::SonyXdcam, 2);
        if (is(p, c1, QLatin1String("sub")) || is(p, c1, QLatin1String("thmbnl")))
            return at(Place::SonyOther, Family::SonyXdcam, 2);
        return {};
    }
    if (is(p, c2, QLatin1String("dcim")))
        return at(endsWith(p, c1, QLatin1String("gopro")) ? Place::DcimGoPro : Place::Dcim,
                  Family::None, 2);
    if (!p.has(3))
        return {};
    const Span c3 = p.c[3];
    if (is(p, c3, QLatin1String("contents")) && c2.size() == 8 &&
        startsWith(p, c2, QLatin1String("clips")) && allDigits(p, {c2.begin + 5, c2.end}))
        return at(Place::XfClip, Family::CanonXf, 3);
    if (is(p, c2, QLatin1String("m4root")) && is(p, c3, QLatin1String("private"))) {
        if (is(p, c1, QLatin1String("clip")))
            return at(Place::SonyClip, Family::SonyXavcS, 3);
        if (is(p, c1, QLatin1String("sub")) || is(p, c1, QLatin1String("thmbnl")))
            return at(Place::SonyOther, Family::SonyXavcS, 3);
        return {};
    }
    if (is(p, c3, QLatin1String("bpav"))) {
        if (is(p, c2, QLatin1String("clpr")))
            return at(Place::ExPart, Family::SonyXdcamEx, 3);
        if (is(p, c2, QLatin1String("takr")))
            return at(Place::ExTake, Family::SonyXdcamEx, 3);
        return {};
    }
    if (is(p, c2, QLatin1String("bdmv")) && is(p, c3, QLatin1String("avchd"))) {
        const int top = p.has(4) && is(p, p.c[4], QLatin1String("private")) ? 4 : 3;
        if (is(p, c1, QLatin1String("stream")))
            return at(Place::AvchdStream, Family::Avchd, top);
        if (is(p, c1, QLatin1String("clipinf")))
            return at(Place::AvchdClipinf, Family::Avchd, top);
    }
    return {};
}

// GX010048, GH010048, GOPR1234, GP011234: the names GoPro gives chapter files.
bool isGoProName(const Parts& p, Span stem) {
    if (stem.size() != 8 || lower(p.at(stem.begin)) != 'g')
        return false;
    const ushort second = lower(p.at(stem.begin + 1));
    if (second == 'h' || second == 'x' || second == 'p')
        return allDigits(p, {stem.begin + 2, stem.end});
    return startsWith(p, stem, QLatin1String("gopr")) && allDigits(p, {stem.begin + 4, stem.end});
}

// Sony sidecars, proxies and thumbnails add a letter and two digits to the clip name
// (C0001M01.XML, C0001S01.MXF, C0001T01.JPG).
Span sonyClipName(const Parts& p, Span stem) {
    if (stem.size() > 3) {
        const ushort letter = lower(p.at(stem.end - 3));
        if (letter >= 'a' && letter <= 'z' && isDigit(p.at(stem.end - 2)) &&
            isDigit(p.at(stem.end - 1)))
            return {stem.begin, stem.end - 3};
    }
    return stem;
}

// "<name>_<digits>" with 1 to maxDigits digits: the name's span and the number; false otherwise.
bool underscoreNumber(const Parts& p, Span sp, int maxDigits, Span& name, int& n) {
    const int digits = trailingDigits(p, sp);
    if (digits < 1 || digits > maxDigits || sp.size() < digits + 2 ||
        p.at(sp.end - digits - 1) != '_')
        return false;
    name = {sp.begin, sp.end - digits - 1};
    n = number(p, {sp.end - digits, sp.end});
    return true;
}

// A mono track: _1 … _99, _A … _Z (after _9), _Tr1 …
bool monoTrack(const Parts& p, Span stem, Span& take, int& track) {
    if (underscoreNumber(p, stem, 2, take, track))
        return track > 0;
    const int u = stem.end - 2;
    if (stem.size() >= 3 && p.at(u) == '_' && p.at(u + 1) >= 'A' && p.at(u + 1) <= 'Z') {
        take = {stem.begin, u};
        track = 10 + (p.at(u + 1) - 'A');
        return true;
    }
    const int digits = trailingDigits(p, stem);
    const int t = stem.end - digits - 3;
    if (digits >= 1 && digits <= 3 && t > stem.begin && p.at(t) == '_' &&
        lower(p.at(t + 1)) == 't' && lower(p.at(t + 2)) == 'r') {
        take = {stem.begin, t};
        track = number(p, {stem.end - digits, stem.end});
        return track > 0;
    }
    return false;
}

bool isFrameExtension(const Parts& p, Span ext) {
    for (const char* e : {".dng", ".dpx", ".exr", ".tif", ".tiff", ".ari"})
        if (is(p, ext, QLatin1String(e)))
            return true;
    return false;
}

// Fills the fields every member has but its path. `relativeSep` and `anchorEnd` may be -1 at the
// path's start.
void fill(Member& m, Family family, Role role, Span name, int segment, bool inCard, int relativeSep,
          int anchorEnd) {
    m.family = family;
    m.role = role;
    m.nameStart = name.begin;
    m.nameLength = name.size();
    m.segment = segment;
    m.inCard = inCard;
    m.relativeStart = relativeSep + 1;
    m.anchorEnd = std::max(anchorEnd, 0);
}

// A file in a card structure: only the family's own rules apply there.
Member inStructure(const Parts& p, const Where& w, Span stem, Span ext) {
    Member m;
    const Span c1 = p.c[1];
    const int folderEnd = p.sep[0];
    auto card = [&](Family family, Role role, Span name, int segment, int anchorEnd) {
        fill(m, family, role, name, segment, true, w.rootSep, anchorEnd);
    };
    Span name;
    int n = -1;
    switch (w.place) {
    case Place::None:
        break;
    case Place::Rdc: {
        // The clip is the whole .RDC folder; its segments are <clip>_001.R3D, _002, …
        const Span clip{c1.begin, c1.end - 4};
        if (is(p, ext, QLatin1String(".r3d")))
            card(Family::Red, Role::Essence, clip, underscoreNumber(p, stem, 4, name, n) ? n : -1,
                 folderEnd);
        else
            card(Family::Red, is(p, ext, QLatin1String(".rmd")) ? Role::Sidecar : Role::Optional,
                 clip, -1, folderEnd);
        break;
    }
    case Place::P2Clip:
        card(Family::P2, Role::Sidecar, stem, -1, w.rootSep);
        break;
    case Place::P2Essence:
        card(Family::P2, Role::Essence, stem, -1, w.rootSep);
        break;
    case Place::P2Channel:
    case Place::P2Voice: {
        // <id>00 … <id>15: the channel orders the audio; the clip XML tells how many there are.
        const bool channel = stem.size() > 2 && trailingDigits(p, stem) >= 2;
        const bool audio = w.place == Place::P2Channel;
        card(Family::P2, audio ? Role::Essence : Role::Optional,
             channel ? Span{stem.begin, stem.end - 2} : stem,
             audio && channel ? number(p, {stem.end - 2, stem.end}) : -1, w.rootSep);
        break;
    }
    case Place::P2Other:
        card(Family::P2, Role::Optional, stem, -1, w.rootSep);
        break;
    case Place::XfClip: {
        // <clip>01.MXF, <clip>02.MXF, … once a clip passes 2 GB; the rest (SIF, XML) is needed
        // to import the spanned clip.
        const bool mxf = is(p, ext, QLatin1String(".mxf"));
        const bool numbered =
            stem.size() == c1.size() + 2 &&
            QStringView(p.s + stem.begin, c1.size()) == QStringView(p.s + c1.begin, c1.size()) &&
            allDigits(p, {stem.end - 2, stem.end});
        card(Family::CanonXf, mxf ? Role::Essence : Role::Sidecar, c1,
             mxf && numbered ? number(p, {stem.end - 2, stem.end}) : -1, folderEnd);
        break;
    }
    case Place::SonyClip:
        if (is(p, ext, QLatin1String(".mxf")) || is(p, ext, QLatin1String(".mp4")))
            card(w.family, Role::Essence, stem, -1, w.rootSep);
        else
            card(w.family, Role::Sidecar, sonyClipName(p, stem), -1, w.rootSep);
        break;
    case Place::SonyOther:
        card(w.family, Role::Optional, sonyClipName(p, stem), -1, w.rootSep);
        break;
    case Place::ExPart: {
        // A take longer than a part goes on in <take>_02, <take>_03, …
        const bool part = underscoreNumber(p, c1, 2, name, n);
        card(Family::SonyXdcamEx, is(p, ext, QLatin1String(".mp4")) ? Role::Essence : Role::Sidecar,
             part ? name : c1, part ? n : -1, w.rootSep);
        break;
    }
    case Place::ExTake:
        card(Family::SonyXdcamEx, Role::Sidecar, c1, -1, w.rootSep);
        break;
    case Place::AvchdStream:
        if (is(p, ext, QLatin1String(".mts")) || is(p, ext, QLatin1String(".m2ts")))
            card(Family::Avchd, Role::Essence, stem, -1, w.rootSep);
        break;
    case Place::AvchdClipinf:
        if (is(p, ext, QLatin1String(".cpi")) || is(p, ext, QLatin1String(".clpi")))
            card(Family::Avchd, Role::Sidecar, stem, -1, w.rootSep);
        break;
    case Place::DcimGoPro:
    case Place::Dcim:
        // Other files of a DCIM folder (photos, a DSLR's movies) stay plain files. Each GoPro
        // chapter is a clip of its own, as the editing system imported it; LRV and THM are not
        // needed for a conform.
        if (is(p, ext, QLatin1String(".crm")))
            card(Family::CanonRaw, Role::Essence, stem, -1, folderEnd);
        else if (w.place == Place::DcimGoPro && is(p, ext, QLatin1String(".mp4")) &&
                 isGoProName(p, stem))
            card(Family::GoPro, Role::Essence, stem, -1, folderEnd);
        else if (startsWith(p, stem, QLatin1String("dji_"))) {
            if (is(p, ext, QLatin1String(".mp4")) || is(p, ext, QLatin1String(".mov")))
                card(Family::Dji, Role::Essence, stem, -1, folderEnd);
            else if (is(p, ext, QLatin1String(".srt")))
                card(Family::Dji, Role::Sidecar, stem, -1, folderEnd);
        }
        break;
    }
    return m;
}

// A file outside card structures, judged by its name.
Member loose(const Parts& p, Span stem, Span ext) {
    Member m;
    const int folderEnd = p.sep[0];
    auto file = [&](Family family, Role role, Span name, int segment) {
        fill(m, family, role, name, segment, false, folderEnd, folderEnd);
    };
    Span name;
    int n = -1;
    if (is(p, ext, QLatin1String(".r3d"))) {
        if (underscoreNumber(p, stem, 4, name, n))
            file(Family::Red, Role::Essence, name, n);
        else
            file(Family::Red, Role::Essence, stem, -1);
    } else if (is(p, ext, QLatin1String(".braw"))) {
        file(Family::BlackmagicRaw, Role::Essence, stem, 1);
    } else if (is(p, ext, QLatin1String(".braw2"))) {
        file(Family::BlackmagicRaw, Role::Essence, stem, 2);
    } else if (is(p, ext, QLatin1String(".sidecar"))) {
        file(Family::BlackmagicRaw, Role::Sidecar, stem, -1);
    } else if (is(p, ext, QLatin1String(".crm"))) {
        file(Family::CanonRaw, Role::Essence, stem, -1);
    } else if (is(p, ext, QLatin1String(".wav"))) {
        if (monoTrack(p, stem, name, n))
            file(Family::MonoSound, Role::Essence, name, n);
    } else if (isFrameExtension(p, ext)) {
        // <base>.0001001.exr, <base>_000001.dng, 0086400.dpx: the clip is the sequence in its
        // folder, which it keeps when it lands.
        const int digits = trailingDigits(p, stem);
        if (digits < 3 || digits > 9)
            return m;
        Span base{stem.begin, stem.end - digits};
        if (base.size() > 0) {
            const ushort last = p.at(base.end - 1);
            if (last == '.' || last == '_' || last == '-')
                --base.end;
        }
        const bool inFolder = p.has(1) && p.c[1].size() > 0;
        if (base.size() == 0 && !inFolder)
            return m;
        fill(m, Family::FrameSequence, Role::Essence, base.size() > 0 ? base : p.c[1],
             number(p, {stem.end - digits, stem.end}), false, inFolder ? p.sep[1] : -1, folderEnd);
    }
    return m;
}

} // namespace

namespace {

// The rest of classify() once the path is split and its folder placed.
Member classifyFile(const Parts& p, const Where& w) {
    const Span f = p.c[0];
    if (f.size() == 0 || p.at(f.begin) == '.')
        return {};
    int dot = f.end - 1;
    while (dot > f.begin && p.at(dot) != '.')
        --dot;
    if (dot <= f.begin)
        return {};
    const Span stem{f.begin, dot}, ext{dot, f.end};
    Member m = w.place == Place::None ? loose(p, stem, ext) : inStructure(p, w, stem, ext);
    if (m.isMember())
        m.fileStart = f.begin;
    return m;
}

} // namespace

Member classify(QStringView path, Platform platform) {
    const Parts p = split(path, platform, 0);
    return classifyFile(p, placeOf(p));
}

FolderMembers::FolderMembers(QStringView folderPath, Platform platform)
    : platform(platform), folderLength(int(folderPath.size())) {
    place = family = count = 0;
    rootSep = -1;
    usable = false;
    if (folderPath.isEmpty())
        return;
    const ushort last = folderPath.back().unicode();
    usable = last != '/' && !(platform == Platform::Windows && last == '\\');
    const Parts p = split(folderPath, platform, 1);
    p.has(depth - 1); // every component now, since the entries' texts differ
    const Where w = placeOf(p);
    place = int(w.place);
    family = int(w.family);
    rootSep = w.rootSep;
    count = p.count;
    for (int i = 0; i < depth; ++i) {
        spans[2 * i] = p.c[i].begin;
        spans[2 * i + 1] = p.c[i].end;
        seps[i] = p.sep[i];
    }
}

Member FolderMembers::classify(QStringView path) const {
    if (!usable)
        return camera::classify(path, platform);
    if (platform == Platform::Windows)
        for (qsizetype i = folderLength + 1; i < path.size(); ++i)
            if (path[i] == QLatin1Char('\\') || path[i] == QLatin1Char('/'))
                return camera::classify(path, platform);
    Parts p;
    p.s = path.data();
    p.platform = platform;
    p.endOfPath = int(path.size());
    p.count = count;
    for (int i = 0; i < depth; ++i) {
        p.c[i] = {spans[2 * i], spans[2 * i + 1]};
        p.sep[i] = seps[i];
    }
    p.c[0] = {folderLength + 1, int(path.size())};
    return classifyFile(p, Where{Place(place), Family(family), rootSep});
}

Member recognise(const QString& path, Platform platform) {
    Member m = classify(path, platform);
    if (m.isMember())
        m.path = path;
    return m;
}

bool isCardFolder(const QString& folderPath, Platform platform) {
    return placeOf(split(folderPath, platform, 1)).place != Place::None;
}

QStringList looseMemberExtensions() {
    return {QStringLiteral(".r3d"),     QStringLiteral(".braw"), QStringLiteral(".braw2"),
            QStringLiteral(".sidecar"), QStringLiteral(".crm"),  QStringLiteral(".dng"),
            QStringLiteral(".dpx"),     QStringLiteral(".exr"),  QStringLiteral(".tif"),
            QStringLiteral(".tiff"),    QStringLiteral(".ari"),  QStringLiteral(".wav")};
}

QStringList cameraExtensions() {
    return {QStringLiteral(".r3d"), QStringLiteral(".braw"), QStringLiteral(".braw2"),
            QStringLiteral(".crm"), QStringLiteral(".ari"),  QStringLiteral(".dng"),
            QStringLiteral(".dpx"), QStringLiteral(".exr"),  QStringLiteral(".tif"),
            QStringLiteral(".tiff")};
}

namespace {

// What a gap is called in a family.
QString unitOf(Family family, bool plural) {
    switch (family) {
    case Family::FrameSequence:
        return plural ? QStringLiteral("frames") : QStringLiteral("frame");
    case Family::MonoSound:
        return plural ? QStringLiteral("tracks") : QStringLiteral("track");
    case Family::SonyXdcamEx:
        return plural ? QStringLiteral("parts") : QStringLiteral("part");
    case Family::P2:
        return plural ? QStringLiteral("audio channels") : QStringLiteral("audio channel");
    default:
        return plural ? QStringLiteral("segments") : QStringLiteral("segment");
    }
}

void addReason(Clip& clip, const QString& reason) {
    clip.complete = false;
    clip.incompleteReason +=
        (clip.incompleteReason.isEmpty() ? QString() : QStringLiteral("; ")) + reason;
}

// A clip without essence, or with gaps in its essence's numbers.
void judge(Clip& clip) {
    std::vector<int> numbers;
    bool essence = false;
    for (const Member& m : clip.members) {
        if (m.role != Role::Essence)
            continue;
        essence = true;
        if (m.segment >= 0)
            numbers.push_back(m.segment);
    }
    if (!essence) {
        addReason(clip, QStringLiteral("no media file, only sidecar or proxy files"));
        return;
    }
    if (numbers.empty())
        return;
    std::sort(numbers.begin(), numbers.end());
    // Frames start anywhere, P2 audio channels at 00, everything else at 1.
    qint64 expected = clip.family == Family::FrameSequence ? numbers.front()
                      : clip.family == Family::P2          ? 0
                                                           : 1;
    qint64 count = 0;
    for (int n : numbers) {
        if (n > expected) {
            clip.missing.emplace_back(int(expected), n - 1);
            count += n - expected;
        }
        expected = std::max<qint64>(expected, qint64(n) + 1);
    }
    if (clip.missing.empty())
        return;
    QStringList ranges;
    for (const auto& [from, to] : clip.missing) {
        if (ranges.size() == 5) {
            ranges << QStringLiteral("…");
            break;
        }
        ranges << (from == to ? QString::number(from) : QStringLiteral("%1-%2").arg(from).arg(to));
    }
    addReason(clip, QStringLiteral("missing %1 %2")
                        .arg(unitOf(clip.family, count > 1), ranges.join(QStringLiteral(", "))));
}

// A clip's identity, as views into a member's path.
struct ClipKey {
    Family family = Family::None;
    QStringView anchor;
    QStringView name;

    bool operator==(const ClipKey& o) const {
        return family == o.family && anchor.size() == o.anchor.size() &&
               name.size() == o.name.size() &&
               !memcmp(name.data(), o.name.data(), size_t(name.size()) * sizeof(QChar)) &&
               !memcmp(anchor.data(), o.anchor.data(), size_t(anchor.size()) * sizeof(QChar));
    }
};

uint qHash(const ClipKey& key, uint seed = 0) {
    return qHash(key.anchor, seed) ^ (qHash(key.name, seed) * 31u) ^ uint(key.family);
}

// The root as a folder path: the path before the separator that ends it, except that a drive's
// or the system's root keeps its separator.
QString rootOf(const Member& m, Platform platform) {
    if (m.relativeStart == 0)
        return QString();
    if (platform == Platform::Windows)
        return path::folder(m.path.left(m.relativeStart) + QLatin1Char('x'), platform);
    return m.path.left(std::max(m.relativeStart - 1, 1));
}

bool endsInDigit(const Member& m) {
    const int dot = m.path.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && m.path[dot - 1].isDigit();
}

// Essence by segment, then sidecars, then optional files; by path where those are equal. Role and
// segment make one number, so that most members are told apart without reading their paths, and
// each member is moved once: a walk gives them in the directory's order.
void orderMembers(std::vector<Member>& members) {
    auto rank = [](const Member& m) { return (quint64(m.role) << 32) | quint32(m.segment + 1); };
    auto pathLess = [](const Member& a, const Member& b) {
        return QStringView(a.path).mid(a.relativeStart) < QStringView(b.path).mid(b.relativeStart);
    };
    std::vector<std::pair<quint64, int>> keys;
    keys.reserve(members.size());
    bool sorted = true;
    for (size_t i = 0; i < members.size(); ++i) {
        keys.emplace_back(rank(members[i]), int(i));
        if (i > 0 && sorted) {
            const quint64 before = keys[i - 1].first;
            sorted = before < keys[i].first ||
                     (before == keys[i].first && !pathLess(members[i], members[i - 1]));
        }
    }
    if (sorted)
        return;
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return pathLess(members[size_t(a.second)], members[size_t(b.second)]);
    });
    std::vector<Member> ordered;
    ordered.reserve(members.size());
    for (const auto& k : keys)
        ordered.push_back(std::move(members[size_t(k.second)]));
    members = std::move(ordered);
}

} // namespace

Grouping groupClips(std::vector<Member> members, Platform platform,
                    const std::function<bool(const Clip&)>& keep) {
    QHash<ClipKey, int> index;
    std::vector<int> clipOf(members.size(), -1);
    int count = 0;
    int last = -1; // a walk gives most members of a clip one after the other
    ClipKey lastKey;
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (!m.isMember())
            continue;
        const ClipKey key{m.family, QStringView(m.path.constData(), m.anchorEnd),
                          QStringView(m.path.constData() + m.nameStart, m.nameLength)};
        if (last < 0 || !(key == lastKey)) {
            auto it = index.find(key);
            if (it == index.end())
                it = index.insert(key, count++);
            last = *it;
            lastKey = key;
        }
        clipOf[i] = last;
    }
    index.clear(); // its keys point into the members, which move now
    return groupClips(std::move(members), clipOf, platform, keep);
}

Grouping groupClips(std::vector<Member> members, const std::vector<int>& clipOf, Platform platform,
                    const std::function<bool(const Clip&)>& keep) {
    Grouping out;
    // Numbered densely in the order of first members, whatever numbers the caller gave.
    std::vector<int> dense;
    std::vector<Clip> clips;
    std::vector<int> sizes; // members a clip, so that each clip's list is allocated once
    std::vector<int> of(members.size(), -1);
    for (size_t i = 0; i < members.size(); ++i) {
        const int given = clipOf[i];
        if (given < 0 || !members[i].isMember())
            continue;
        if (size_t(given) >= dense.size())
            dense.resize(size_t(given) + 1, -1);
        int& c = dense[size_t(given)];
        if (c < 0) {
            const Member& m = members[i];
            c = int(clips.size());
            clips.emplace_back();
            clips.back().family = m.family;
            clips.back().name = m.clipName();
            clips.back().inCard = m.inCard;
            sizes.push_back(0);
        }
        of[i] = c;
        ++sizes[size_t(c)];
    }
    for (size_t c = 0; c < clips.size(); ++c)
        clips[c].members.reserve(size_t(sizes[c]));
    for (size_t i = 0; i < members.size(); ++i)
        if (of[i] >= 0)
            clips[size_t(of[i])].members.push_back(std::move(members[i]));

    // A lone track or frame is more likely a file of its own; so are letter tracks alone.
    QHash<QStringView, int> sequencesIn; // by sequence folder
    std::vector<Clip> kept;
    kept.reserve(clips.size());
    for (Clip& clip : clips) {
        bool demote = false;
        if (clip.family == Family::MonoSound)
            demote = clip.members.size() < 2 ||
                     std::none_of(clip.members.begin(), clip.members.end(), endsInDigit);
        else if (clip.family == Family::FrameSequence)
            demote = clip.members.size() < 2;
        if (demote) {
            for (Member& m : clip.members)
                out.plain.push_back(std::move(m));
            continue;
        }
        if (clip.family == Family::FrameSequence) {
            const Member& m = clip.members.front();
            ++sequencesIn[QStringView(m.path.constData(), m.anchorEnd)];
        }
        kept.push_back(std::move(clip));
    }

    std::vector<Clip> chosen;
    chosen.reserve(kept.size());
    for (Clip& clip : kept) {
        // A sequence alone in its folder is the folder, and the folder's name selects it. Its
        // members share the folder, so any of them tells.
        const Member& any = clip.members.front();
        const bool sequenceFolder =
            clip.family == Family::FrameSequence && any.relativeStart < any.fileStart &&
            sequencesIn.value(QStringView(any.path.constData(), any.anchorEnd)) == 1;
        if (sequenceFolder) {
            const QString folderName = path::fileName(any.path.left(any.anchorEnd), platform);
            if (folderName != clip.name)
                clip.aliases << folderName;
        }
        if (keep && !keep(clip))
            continue;
        orderMembers(clip.members);
        const Member& first = clip.members.front();
        clip.root = rootOf(first, platform);
        if ((clip.family == Family::Red && clip.inCard) || clip.family == Family::CanonXf ||
            sequenceFolder) {
            clip.mainPath = first.path.left(first.anchorEnd);
            clip.mainIsFolder = true;
        } else {
            // A P2 clip shows its video: the essence without a channel number.
            const Member* main = &first;
            if (clip.family == Family::P2)
                for (const Member& m : clip.members)
                    if (m.role == Role::Essence && m.segment < 0) {
                        main = &m;
                        break;
                    }
            clip.mainPath = main->path;
        }
        judge(clip);
        chosen.push_back(std::move(clip));
    }
    out.clips = std::move(chosen);
    return out;
}

P2ClipXml parseP2ClipXml(const QByteArray& bytes) {
    P2ClipXml out;
    QXmlStreamReader xml(bytes);
    QStringList open; // the names of the open elements
    struct Essence {
        bool video = false;
        QString format;
    };
    std::vector<Essence> essence;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            out.error = QStringLiteral("a document type declaration is not accepted");
            return out;
        }
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        const QString parent = open.isEmpty() ? QString() : open.constLast();
        if (open.isEmpty() && name != QLatin1String("P2Main")) {
            out.error = QStringLiteral("not a P2 clip XML");
            return out;
        }
        if (parent == QLatin1String("EssenceList") &&
            (name == QLatin1String("Video") || name == QLatin1String("Audio"))) {
            essence.push_back({name == QLatin1String("Video"), QString()});
        } else if (!essence.empty() &&
                   ((parent == QLatin1String("Video") && name == QLatin1String("VideoFormat")) ||
                    (parent == QLatin1String("Audio") && name == QLatin1String("AudioFormat")))) {
            essence.back().format = xml.readElementText().trimmed();
            continue; // the end element is read
        } else if (parent == QLatin1String("ClipContent") && name == QLatin1String("ClipName")) {
            out.clipName = xml.readElementText().trimmed();
            continue;
        } else if (parent == QLatin1String("ClipMetadata") &&
                   name == QLatin1String("UserClipName")) {
            out.userClipName = xml.readElementText().trimmed();
            continue;
        }
        open << name.toString();
    }
    if (xml.hasError()) {
        out.error = xml.errorString();
        return out;
    }
    if (out.clipName.isEmpty()) {
        out.error = QStringLiteral("no ClipName");
        return out;
    }
    int channel = 0;
    for (const Essence& e : essence) {
        // The format element names the file type ("MXF"); anything else than a plain word is
        // not trusted as part of a file name.
        QString ext = e.format.toUpper();
        if (ext.isEmpty() ||
            std::any_of(ext.begin(), ext.end(), [](QChar c) { return !c.isLetterOrNumber(); }))
            ext = QStringLiteral("MXF");
        if (e.video)
            out.essence << QStringLiteral("VIDEO/%1.%2").arg(out.clipName, ext);
        else
            out.essence << QStringLiteral("AUDIO/%1%2.%3")
                               .arg(out.clipName)
                               .arg(channel++, 2, 10, QLatin1Char('0'))
                               .arg(ext);
    }
    out.ok = true;
    return out;
}

P2ClipXml readP2ClipXml(const QString& path) {
    QString error;
    // A clip XML is a few kilobytes.
    const std::optional<QByteArray> bytes = readRegularFile(path, 4 << 20, &error);
    if (!bytes) {
        P2ClipXml out;
        out.error = error;
        return out;
    }
    return parseP2ClipXml(*bytes);
}

void checkP2Clip(Clip& clip, Platform platform) {
    if (clip.family != Family::P2)
        return;
    const Member* xmlMember = nullptr;
    std::vector<QStringView> below; // the members' paths below CONTENTS/
    below.reserve(clip.members.size());
    for (const Member& m : clip.members) {
        const QStringView rel = QStringView(m.path).mid(m.relativeStart);
        qsizetype sep = 0;
        while (sep < rel.size() &&
               !(rel[sep] == QLatin1Char('/') ||
                 (platform == Platform::Windows && rel[sep] == QLatin1Char('\\'))))
            ++sep;
        below.push_back(sep < rel.size() ? rel.mid(sep + 1) : rel);
        if (m.role == Role::Sidecar && rel.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            xmlMember = &m;
    }
    if (!xmlMember) {
        addReason(clip,
                  QStringLiteral("the clip XML CONTENTS/CLIP/%1.XML is missing").arg(clip.name));
        return;
    }
    const P2ClipXml xml = readP2ClipXml(xmlMember->path);
    if (!xml.ok) {
        addReason(clip, QStringLiteral("the clip XML cannot be read: %1").arg(xml.error));
        return;
    }
    if (!xml.userClipName.isEmpty() && xml.userClipName != clip.name &&
        !clip.aliases.contains(xml.userClipName))
        clip.aliases << xml.userClipName;
    // Compared in upper case with '/' between folders: in plain ASCII without a copy, otherwise
    // through QString::toUpper as a whole.
    auto same = [&](QStringView file, const QString& name) {
        const auto ascii = [](QStringView t) {
            return std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x80; });
        };
        if (ascii(file) && ascii(name)) {
            if (file.size() != name.size())
                return false;
            for (qsizetype i = 0; i < file.size(); ++i) {
                ushort a = file[i].unicode();
                if (a == '\\' && platform == Platform::Windows)
                    a = '/';
                if (lower(a) != lower(name.at(int(i)).unicode()))
                    return false;
            }
            return true;
        }
        QString upper = file.toString().toUpper();
        if (platform == Platform::Windows)
            upper.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return upper == name.toUpper();
    };
    QStringList absent;
    for (const QString& e : xml.essence)
        if (std::none_of(below.begin(), below.end(), [&](QStringView f) { return same(f, e); }))
            absent << e;
    if (!absent.isEmpty())
        addReason(clip, QStringLiteral("missing %1").arg(absent.join(QStringLiteral(", "))));
}

QString nfc(const QString& name) {
    // Below U+0300 nothing composes or decomposes: most names are returned without a copy.
    for (QChar c : name)
        if (c.unicode() >= 0x300)
            return name.normalized(QString::NormalizationForm_C);
    return name;
}

QStringList selectingNames(const Clip& clip) {
    QStringList names;
    names << nfc(clip.name);
    for (const QString& alias : clip.aliases)
        names << nfc(alias);
    for (const Member& m : clip.members)
        names << nfc(path::stem(m.fileName()));
    names.removeDuplicates();
    return names;
}

bool selects(const Clip& clip, const QString& listedName) {
    const QString name = nfc(listedName);
    if (name == nfc(clip.name))
        return true;
    for (const QString& alias : clip.aliases)
        if (name == nfc(alias))
            return true;
    for (const Member& m : clip.members)
        if (name == nfc(path::stem(m.fileName())))
            return true;
    return false;
}

} // namespace qm::camera
