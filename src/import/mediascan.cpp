#include "mediascan.h"

#include "common/pathrules.h"
#include "import/cameraclips.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <bitset>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#define QM_HAVE_POSIX_WALK 1
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

// A list saved as plain text: dropped, it is read as a list; in a folder it counts as a medium.
const QLatin1String textListExtension(".txt");

} // namespace

QStringList mediaFileExtensions() {
    return {QStringLiteral(".mp4"), QStringLiteral(".mts"), QStringLiteral(".mxf"),
            QStringLiteral(".mov"), QStringLiteral(".avi"), QStringLiteral(".wav")};
}

QStringList clipListExtensions() {
    return {textListExtension, QStringLiteral(".edl"), QStringLiteral(".ale")};
}

QStringList listNameExtensions() {
    QStringList extensions = mediaFileExtensions();
    extensions << textListExtension;
    return extensions;
}

QStringList scanExtensions() {
    QStringList extensions = mediaFileExtensions();
    extensions << camera::cameraExtensions() << textListExtension;
    return extensions;
}

FolderWalk defaultFolderWalk() {
#ifdef QM_HAVE_POSIX_WALK
    return FolderWalk::Posix;
#else
    return FolderWalk::Portable;
#endif
}

namespace {

QChar separatorOf(Platform platform) {
    return platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

} // namespace

bool codePointLess(const QString& a, const QString& b) {
    // Moving the surrogates above U+E000..U+FFFF makes UTF-16 units sort like code points.
    auto key = [](ushort u) -> ushort {
        if (u < 0xD800)
            return u;
        return u >= 0xE000 ? ushort(u - 0x800) : ushort(u + 0x2000);
    };
    const ushort* pa = reinterpret_cast<const ushort*>(a.constData());
    const ushort* pb = reinterpret_cast<const ushort*>(b.constData());
    const int n = std::min(a.size(), b.size());
    int i = 0;
    while (i + 4 <= n && !memcmp(pa + i, pb + i, 8)) // paths share long prefixes
        i += 4;
    while (i < n && pa[i] == pb[i])
        ++i;
    return i < n ? key(pa[i]) < key(pb[i]) : a.size() < b.size();
}

namespace {

// Texts in one flat open-addressed table, each known by its position: a server holds hundreds of
// thousands of candidates, and a node-based hash set costs a few cache misses for each of them.
// Text is QByteArray (encoded names, Unit char) or QString (Unit ushort).
template <typename Text, typename Unit> class FlatSet {
public:
    // The position of the text, inserted if it is new.
    int insert(const Text& text) {
        const Unit* data = reinterpret_cast<const Unit*>(std::data(text));
        const int known = find(data, size_t(text.size()));
        if (known >= 0)
            return known;
        texts.push_back(text);
        if (texts.size() * 2 > slots.size())
            rehash(std::max<size_t>(16, slots.size() * 2));
        else
            place(quint32(texts.size() - 1));
        return int(texts.size()) - 1;
    }

    // The position of the text, or -1.
    int find(const Unit* data, size_t len) const {
        if (slots.empty())
            return -1;
        const quint32 h = hash(data, len);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.index == 0)
                return -1;
            if (slot.hash == h) {
                const Text& text = texts[slot.index - 1];
                if (size_t(text.size()) == len &&
                    !memcmp(std::data(text), data, len * sizeof(Unit)))
                    return int(slot.index) - 1;
            }
        }
    }

    int size() const { return int(texts.size()); }

private:
    struct Slot {
        quint32 hash = 0;
        quint32 index = 0; // position in texts + 1; 0 is empty
    };

    static quint32 hash(const Unit* data, size_t len) {
        if constexpr (sizeof(Unit) == 2) {
            // Four units a step: clip keys hold whole folder paths, and a unit at a time is a
            // chain of a hundred multiplications for each member of a walk.
            constexpr quint64 k = 0x9E3779B97F4A7C15ull;
            quint64 h = k ^ len;
            size_t i = 0;
            for (; i + 4 <= len; i += 4) {
                quint64 w;
                memcpy(&w, data + i, 8);
                h = (h ^ w) * k;
                h ^= h >> 29;
            }
            quint64 w = 0;
            memcpy(&w, data + i, (len - i) * sizeof(Unit));
            h = (h ^ w) * k;
            h = (h ^ (h >> 32)) * k;
            return quint32(h >> 32);
        } else { // FNV-1a
            quint32 h = 2166136261u;
            for (size_t i = 0; i < len; ++i)
                h = (h ^ quint32(std::make_unsigned_t<Unit>(data[i]))) * 16777619u;
            return h;
        }
    }

    void place(quint32 position) {
        const Text& text = texts[position];
        const quint32 h = hash(reinterpret_cast<const Unit*>(std::data(text)), size_t(text.size()));
        size_t i = h & mask;
        while (slots[i].index != 0)
            i = (i + 1) & mask;
        slots[i] = {h, position + 1};
    }

    void rehash(size_t size) {
        slots.assign(size, Slot());
        mask = size - 1;
        for (quint32 k = 0; k < texts.size(); ++k)
            place(k);
    }

    std::vector<Text> texts;
    std::vector<Slot> slots;
    size_t mask = 0;
};

using EncodedNameSet = FlatSet<QByteArray, char>;

// Packs a short ASCII extension into one number, lowered if asked; false for anything else.
template <typename Unit> bool pack(const Unit* ext, size_t len, bool lower, quint64& packed) {
    if (len > 8)
        return false;
    packed = 0;
    for (size_t k = 0; k < len; ++k) {
        quint64 c = ext[k];
        if (c >= 0x80)
            return false;
        if (lower && c >= 'A' && c <= 'Z')
            c += 32;
        packed |= c << (8 * k);
    }
    return true;
}

// The test that an entry of a searched folder must pass to be collected. The walks call it for
// every entry of a server, so the usual case (a short ASCII extension) is decided without
// building a single string.
class NameFilter {
public:
    // Names are held in Unicode normal form C and entries' names compared in it: a Mac writes
    // accents decomposed, lists hold them composed.
    // With `every`, each entry with a taken extension is listed, whatever its name: a job matched
    // by reel and timecode, whose reels name cards, folders and headers rather than files.
    NameFilter(const QStringList& names, const QStringList& extlist, bool takeEvery = false)
        : extensions(extlist), every(takeEvery) {
        for (const QString& listed : names) {
            const QString name = camera::nfc(listed);
            if (name.isEmpty()) // no stem is empty
                continue;
            nameSet.insert(name);
            lengths[size_t(std::min<qsizetype>(name.size(), maxLength))] = true;
            const QByteArray encoded = QFile::encodeName(name);
            if (QFile::decodeName(encoded) == name)
                encodedNames.insert(encoded);
        }
        for (const QString& ext : extlist) {
            quint64 packed = 0;
            if (pack(reinterpret_cast<const ushort*>(ext.constData()), size_t(ext.size()), false,
                     packed))
                packedExtensions.push_back(packed);
        }
    }

    bool extensionTaken(const QString& fileName) const {
        return !fileName.startsWith(QLatin1String("._")) &&
               extensions.contains(path::extension(fileName).toLower());
    }

    bool accepts(const QString& fileName) const {
        return extensionTaken(fileName) && listed(path::stem(fileName));
    }

    // Whether a name is among the listed ones, in normal form C.
    bool listed(QStringView name) const { return find(name) >= 0; }

    // The position of the listed name equal to `name` in normal form C, or -1. Clips ask this
    // for each of their files, so a name of a length no listed name has is passed over at once.
    int find(QStringView name) const {
        if (every)
            return 0;
        for (QChar c : name)
            if (c.unicode() >= 0x300) { // below, nothing composes
                const QString composed = camera::nfc(name.toString());
                return nameSet.find(composed.utf16(), size_t(composed.size()));
            }
        if (!lengths[size_t(std::min<qsizetype>(name.size(), maxLength))])
            return -1;
        return nameSet.find(reinterpret_cast<const ushort*>(name.utf16()), size_t(name.size()));
    }

    // find() for a name known to hold no unit beyond ASCII, which nothing composes.
    int findAscii(QStringView name) const {
        if (every)
            return 0;
        if (!lengths[size_t(std::min<qsizetype>(name.size(), maxLength))])
            return -1;
        return nameSet.find(reinterpret_cast<const ushort*>(name.utf16()), size_t(name.size()));
    }

    // The count of distinct names listed, empty ones aside; find() gives positions below it.
    int distinctNames() const { return every ? 1 : nameSet.size(); }

    // On the bytes of a name as the directory reports them.
    bool acceptsEncoded(const char* name, size_t len) const {
        size_t stemLen = 0;
        switch (quickTest(reinterpret_cast<const unsigned char*>(name), len, stemLen)) {
        case Quick::No:
            return false;
        case Quick::Maybe:
            return accepts(QFile::decodeName(QByteArray(name, int(len))));
        case Quick::ExtensionListed:
            if (every || encodedNames.find(name, stemLen) >= 0)
                return true;
            // Beyond ASCII the bytes may hold another normal form of a listed name.
            return std::any_of(name, name + stemLen, [](char c) { return uchar(c) >= 0x80; }) &&
                   accepts(QFile::decodeName(QByteArray(name, int(len))));
        }
        return false;
    }

    bool acceptsName(const QString& name) const {
        size_t stemLen = 0;
        switch (quickTest(reinterpret_cast<const ushort*>(name.constData()), size_t(name.size()),
                          stemLen)) {
        case Quick::No:
            return false;
        case Quick::Maybe:
            return accepts(name);
        case Quick::ExtensionListed:
            return listed(QStringView(name).left(int(stemLen)));
        }
        return false;
    }

private:
    enum class Quick { No, Maybe, ExtensionListed };

    // The rules on "._", the last dot and the extension list, on raw code units. Maybe: the
    // extension is not plain short ASCII, so lower case is left to Qt.
    template <typename Unit> Quick quickTest(const Unit* name, size_t len, size_t& stemLen) const {
        if (len >= 2 && name[0] == '.' && name[1] == '_')
            return Quick::No;
        stemLen = len;
        while (stemLen > 0 && name[stemLen - 1] != '.')
            --stemLen;
        if (stemLen == 0)
            return Quick::No; // no dot
        --stemLen;
        size_t i = 0;
        while (i < stemLen && name[i] == '.')
            ++i;
        if (i == stemLen)
            return Quick::No; // only dots before the last one: no extension
        quint64 packed = 0;
        if (!pack(name + stemLen, len - stemLen, true, packed))
            return Quick::Maybe;
        return std::find(packedExtensions.begin(), packedExtensions.end(), packed) !=
                       packedExtensions.end()
                   ? Quick::ExtensionListed
                   : Quick::No;
    }

    QStringList extensions;
    bool every;
    std::vector<quint64> packedExtensions;      // the listed short ASCII ones
    FlatSet<QString, ushort> nameSet;           // in normal form C
    static constexpr qsizetype maxLength = 255; // and longer
    std::bitset<maxLength + 1> lengths;         // of the listed names
    EncodedNameSet encodedNames;
};

// A name or path as the directory gives it. ASCII, as card folders are named, is the same in
// every encoding and is widened without the codec.
QString decodedName(const char* bytes, size_t len) {
    if (std::all_of(bytes, bytes + len, [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes, int(len));
    return QFile::decodeName(QByteArray(bytes, int(len)));
}

QString joinBelow(const QString& base, const QString& rel, Platform platform) {
    const QChar sep = separatorOf(platform);
    QString below = rel;
    if (sep != QLatin1Char('/'))
        below.replace(QLatin1Char('/'), sep);
    if (base.endsWith(sep))
        return base + below;
    return base + sep + below;
}

// The camera clips' side of a walk. The entries that may be members of a clip are recognised by
// their paths as the walk meets them, in one reused buffer; what each clip is and whether a
// listed name touches it is noted, and of each member only its folder and name are kept. Once the
// walk is done, only the members of the clips that a name may select are made into members and
// grouped: a server holds many more clips than a list names, and a member of its own costs its
// path's text, fresh memory for a hundred thousand files.
class MemberCollector {
public:
    MemberCollector(bool on, Platform platform, const NameFilter& filter)
        : on(on), platform(platform), filter(filter) {
        found.names.resize(size_t(filter.distinctNames()));
        for (const QString& ext : camera::looseMemberExtensions()) {
            quint64 packed = 0;
            if (pack(reinterpret_cast<const ushort*>(ext.constData()), size_t(ext.size()), false,
                     packed))
                looseExtensions.push_back(packed);
        }
    }

    bool enabled() const { return on; }

    // A folder of the walk, by its path as the records give it.
    void enterFolder(const QString& folderPath) {
        place = camera::FolderMembers(folderPath, platform);
        card = place.inCard();
        const QChar sep = separatorOf(platform);
        const bool ends = folderPath.endsWith(sep);
        folders.push_back(ends ? folderPath : folderPath + sep);
        const QString& folder = folders.back();
        folderLength = folder.size();
        entryAt(0, size_t(folderLength));
        memcpy(buffer.data(), folder.utf16(), size_t(folderLength) * sizeof(char16_t));
        lastClip = -1;
        // A frame sequence alone in its folder answers to the folder's name (a root has none).
        qsizetype start = folderPath.size();
        while (start > 0 && !path::isSeparator(folderPath.at(start - 1), platform))
            --start;
        if (start == 0 && platform == Platform::Windows && folderPath.size() >= 2 &&
            folderPath.at(1) == QLatin1Char(':'))
            start = 2; // a drive's own letter is no name
        folderNameListed = ends ? -1 : filter.find(QStringView(folderPath).mid(start));
    }

    // Whether an entry of the folder that is not a folder itself may be a member: anything in a
    // card structure, elsewhere the extensions of loose members.
    template <typename Unit> bool mayBeMember(const Unit* name, size_t len) const {
        if (card)
            return true;
        size_t dot = len;
        while (dot > 0 && name[dot - 1] != '.')
            --dot;
        quint64 packed = 0;
        return dot > 1 && pack(name + dot - 1, len - dot + 1, true, packed) &&
               std::find(looseExtensions.begin(), looseExtensions.end(), packed) !=
                   looseExtensions.end();
    }

    // True when the entry is a member, noted for the grouping.
    bool offer(QStringView name) {
        memcpy(entryAt(size_t(folderLength), size_t(name.size())), name.utf16(),
               size_t(name.size()) * sizeof(char16_t));
        return note(name.size(), false);
    }

    // The same for a name as the directory reports it; card files are named in ASCII.
    bool offer(const char* name, size_t len) {
        char16_t* to = entryAt(size_t(folderLength), len);
        uchar any = 0;
        for (size_t k = 0; k < len; ++k) {
            any |= uchar(name[k]);
            to[k] = uchar(name[k]);
        }
        if (any >= 0x80)
            return offer(decodedName(name, len));
        return note(int(len), true);
    }

    // The listed names that something found, by their positions (NameFilter::find): a member's
    // name, or its clip's.
    struct Found {
        std::vector<bool> names;
        int count = 0;
        void mark(int name) {
            if (name >= 0 && !names[size_t(name)]) {
                names[size_t(name)] = true;
                ++count;
            }
        }
    } found;

    // The members of the clips a listed name may select (by the clip's name, a member's, or the
    // folder of a frame sequence) and, with `p2` as well, those of every P2 clip, whose clip XML
    // may hold a user clip name that a list uses.
    struct Members {
        std::vector<camera::Member> members;
        std::vector<int> clipOf; // the clip of each member, as groupClips() takes it
    };
    Members members(bool p2) const {
        // A listed sequence is its folder's clip only when the folder holds no other sequence,
        // so the grouping sees the other sequences of such a folder too.
        QSet<int> sequenceFolders;
        for (const Noted& n : noted) {
            const Clip& clip = clips[size_t(n.clip)];
            if (clip.listed && clip.family == camera::Family::FrameSequence)
                sequenceFolders.insert(n.folder);
        }
        Members out;
        for (const Noted& n : noted) {
            const Clip& clip = clips[size_t(n.clip)];
            if (!clip.listed && !(p2 && clip.family == camera::Family::P2) &&
                !(clip.family == camera::Family::FrameSequence &&
                  sequenceFolders.contains(n.folder)))
                continue;
            // Each path is its member's own text, allocated once at its size.
            const QString& folder = folders[size_t(n.folder)];
            QString path(folder.size() + n.nameLength, Qt::Uninitialized);
            char16_t* to = reinterpret_cast<char16_t*>(path.data());
            memcpy(to, folder.utf16(), size_t(folder.size()) * sizeof(char16_t));
            memcpy(to + folder.size(), names.data() + n.nameStart,
                   size_t(n.nameLength) * sizeof(char16_t));
            // Its positions were found in the same text, the folder's path and the entry's name.
            out.members.push_back(n.member(std::move(path)));
            out.clipOf.push_back(n.clip);
        }
        return out;
    }

private:
    // A member just recognised in the buffer.
    // Room in the buffer for `len` units at `at`, which end its text.
    char16_t* entryAt(size_t at, size_t len) {
        if (at + len > buffer.size())
            buffer.resize((at + len) * 2);
        bufferLength = at + len;
        return buffer.data() + at;
    }

    bool note(int nameLength, bool ascii) {
        const QStringView entry(buffer.data(), qsizetype(bufferLength));
        const camera::Member m = place.classify(entry);
        if (!m.isMember())
            return false;
        // A clip is its family, its anchor (a folder, or a card's root) and its name.
        const char16_t* const at = buffer.data();
        const size_t nameLen = size_t(m.nameLength);
        // Within a folder the anchor is part of the folder's path: the clip of the entry before
        // is known without its key.
        if (lastClip < 0 || m.family != lastFamily || m.anchorEnd != lastAnchorEnd ||
            nameLen != lastName.size() ||
            memcmp(at + m.nameStart, lastName.data(), nameLen * sizeof(char16_t))) {
            key.assign(1, char16_t(m.family));
            key.append(at, size_t(m.anchorEnd)).append(1, char16_t(0));
            key.append(at + m.nameStart, nameLen);
            lastClip = clipIndex.find(reinterpret_cast<const ushort*>(key.data()), key.size());
            if (lastClip < 0) {
                lastClip = clipIndex.insert(key);
                const int listed = filter.find(entry.mid(m.nameStart, m.nameLength));
                found.mark(listed);
                clips.push_back({m.family, listed >= 0});
            }
            lastFamily = m.family;
            lastAnchorEnd = m.anchorEnd;
            lastName.assign(at + m.nameStart, nameLen);
        }
        Clip& clip = clips[size_t(lastClip)];
        auto mark = [&](QStringView name) {
            const int listed = ascii ? filter.findAscii(name) : filter.find(name);
            if (listed >= 0) {
                found.mark(listed);
                clip.listed = true;
            }
        };
        const QStringView file = entry.mid(m.fileStart);
        qsizetype dot = file.size();
        while (dot > 0 && file[dot - 1] != QLatin1Char('.'))
            --dot;
        --dot; // -1 for none
        mark(file);
        if (dot > 0)
            mark(file.left(dot));
        if (folderNameListed >= 0 && m.family == camera::Family::FrameSequence) {
            found.mark(folderNameListed);
            clip.listed = true;
        }
        noted.push_back({int(folders.size()) - 1, int(names.size()), nameLength, lastClip, m.family,
                         m.role, m.inCard, m.segment, m.relativeStart, m.anchorEnd, m.fileStart,
                         m.nameStart, m.nameLength});
        names.append(at + folderLength, size_t(nameLength));
        return true;
    }

    struct Clip {
        camera::Family family;
        bool listed; // a listed name touches it
    };
    // A member without its text: plain data, since the walk notes a hundred thousand.
    struct Noted {
        int folder;
        int nameStart; // in names
        int nameLength;
        int clip;
        // What classify() found, its positions into the folder's path and the entry's name.
        camera::Family family;
        camera::Role role;
        bool inCard;
        int segment, relativeStart, anchorEnd, fileStart, clipNameStart, clipNameLength;

        camera::Member member(QString path) const {
            camera::Member m;
            m.path = std::move(path);
            m.family = family;
            m.role = role;
            m.inCard = inCard;
            m.segment = segment;
            m.relativeStart = relativeStart;
            m.anchorEnd = anchorEnd;
            m.fileStart = fileStart;
            m.nameStart = clipNameStart;
            m.nameLength = clipNameLength;
            return m;
        }
    };

    bool on;
    Platform platform;
    const NameFilter& filter;
    std::vector<quint64> looseExtensions;
    bool card = false;
    camera::FolderMembers place{QStringView(), Platform::Other}; // of the folder entered last
    int folderNameListed = -1;
    std::vector<QString> folders; // each with a separator at its end
    std::vector<char16_t> buffer; // the current folder's path, then an entry's name
    size_t bufferLength = 0;
    int folderLength = 0;
    std::u16string names; // of the members noted, one after the other
    std::vector<Noted> noted;
    std::vector<Clip> clips;
    FlatSet<std::u16string, ushort> clipIndex; // by key: positions in clips
    std::u16string key;
    // The clip of the entry before, in this folder.
    int lastClip = -1;
    camera::Family lastFamily = camera::Family::None;
    int lastAnchorEnd = 0;
    std::u16string lastName;
};

// Both walks give the entries taken, by their path below the root with '/' between folders.

#ifdef QM_HAVE_POSIX_WALK
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
#define QM_HAVE_GETDENTS 1
#endif

// Lists folders one after the other. On Linux it reads the kernel's entry records itself:
// opendir would also stat each folder, a tenth of all the system calls of a scan.
class FolderReader {
public:
    FolderReader() = default;
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader() { close(); }

    // False when the folder cannot be listed (no permission, or gone since it was listed).
    bool open(const char* path) {
        close();
#ifdef QM_HAVE_GETDENTS
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        filled = used = 0;
        return fd >= 0;
#else
        dir = opendir(path);
        return dir != nullptr;
#endif
    }

    // The next entry; false at the end, or when reading fails, which ends the folder there.
    bool next(const char*& name, unsigned char& type) {
#ifdef QM_HAVE_GETDENTS
        if (used >= filled) {
            filled = getdents64(fd, buffer.data(), buffer.size());
            used = 0;
            if (filled <= 0)
                return false;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + used);
        used += entry->d_reclen;
#else
        const dirent* entry = readdir(dir);
        if (!entry)
            return false;
#endif
        name = entry->d_name;
        type = entry->d_type;
        return true;
    }

private:
    void close() {
#ifdef QM_HAVE_GETDENTS
        if (fd >= 0)
            ::close(fd);
        fd = -1;
#else
        if (dir)
            closedir(dir);
        dir = nullptr;
#endif
    }

#ifdef QM_HAVE_GETDENTS
    int fd = -1;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    ssize_t filled = 0;
    ssize_t used = 0;
#else
    DIR* dir = nullptr;
#endif
};

// `base` is the root's path as the records give it.
void walkPosix(const QString& root, const QString& base, Platform platform, bool recurse,
               const NameFilter& filter, MemberCollector& clips, QStringList& taken,
               ScanControl* control) {
    std::string rootBytes = QFile::encodeName(root).toStdString();
    if (rootBytes.size() > 1 && rootBytes.back() == '/')
        rootBytes.pop_back();
    std::vector<std::string> pending{std::string()};
    std::string dirPath;
    std::string entryPath;
    FolderReader folder;
    while (!pending.empty()) {
        const std::string rel = std::move(pending.back());
        pending.pop_back();
        dirPath = rootBytes;
        if (!rel.empty()) {
            if (dirPath.back() != '/')
                dirPath += '/';
            dirPath += rel;
        }
        // No permission, or removed since it was listed: passed over with all below it.
        if (!folder.open(dirPath.c_str()))
            continue;
        if (control && control->cancel.load(std::memory_order_relaxed))
            return;
        if (clips.enabled())
            clips.enterFolder(rel.empty()
                                  ? base
                                  : joinBelow(base, decodedName(rel.data(), rel.size()), platform));
        const char* name = nullptr;
        unsigned char type = DT_UNKNOWN;
        qint64 seen = 0;    // entries, for the progress shown
        qint64 folders = 0; // of them, the folders entered
        while (folder.next(name, type)) {
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // A folder can hold a million entries: look at the stop now and then within it.
            if ((++seen & 4095) == 0 && control && control->cancel.load(std::memory_order_relaxed))
                return;
            const size_t len = strlen(name);
            int isDir = type == DT_DIR ? 1 : type == DT_UNKNOWN ? -1 : 0; // -1: not known yet
            auto folderTest = [&] {
                // A link is DT_LNK and is not entered.
                if (isDir < 0) {
                    entryPath = dirPath;
                    if (entryPath.back() != '/')
                        entryPath += '/';
                    entryPath += name;
                    struct stat st;
                    isDir = lstat(entryPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
                }
                return isDir == 1;
            };
            const bool member = clips.enabled() && clips.mayBeMember(name, len) && !folderTest() &&
                                clips.offer(name, len);
            if (!member && filter.acceptsEncoded(name, len))
                taken << QFile::decodeName(rel.empty()
                                               ? QByteArray(name, int(len))
                                               : QByteArray::fromStdString(rel + '/' + name));
            if (!recurse)
                continue;
            if (folderTest()) {
                pending.push_back(rel.empty() ? std::string(name, len) : rel + '/' + name);
                ++folders;
            }
        }
        if (control) {
            control->folders.fetch_add(1, std::memory_order_relaxed);
            control->files.fetch_add(seen - folders, std::memory_order_relaxed);
        }
    }
}
#endif

namespace fs = std::filesystem;

fs::path toFsPath(const QString& path) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsPath(const fs::path& path) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// Only a plain folder is entered: neither a link nor a Windows junction, which could lead back up
// the tree. The type that the listing reports answers for most entries without a system call.
bool isPlainFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_symlink(ec) || ec || !entry.is_directory(ec) || ec)
        return false;
    return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

void walkPortable(const QString& root, const QString& base, Platform platform, bool recurse,
                  const NameFilter& filter, MemberCollector& clips, QStringList& taken,
                  ScanControl* control) {
    const fs::path rootPath = toFsPath(root);
    std::vector<QString> pending{QString()};
    while (!pending.empty()) {
        const QString rel = std::move(pending.back());
        pending.pop_back();
        if (control && control->cancel.load(std::memory_order_relaxed))
            return;
        std::error_code ec;
        fs::directory_iterator it(rel.isEmpty() ? rootPath : rootPath / toFsPath(rel), ec);
        if (control && !ec)
            control->folders.fetch_add(1, std::memory_order_relaxed);
        if (clips.enabled() && !ec)
            clips.enterFolder(rel.isEmpty() ? base : joinBelow(base, rel, platform));
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const QString name = fromFsPath(it->path().filename());
            int folder = -1; // not known yet
            auto folderTest = [&] {
                if (folder < 0)
                    folder = isPlainFolder(*it) ? 1 : 0;
                return folder == 1;
            };
            const bool enter = recurse && folderTest();
            if (control && !enter)
                control->files.fetch_add(1, std::memory_order_relaxed);
            const bool member = clips.enabled() && !folderTest() &&
                                clips.mayBeMember(reinterpret_cast<const ushort*>(name.constData()),
                                                  size_t(name.size())) &&
                                clips.offer(name);
            const bool take = !member && filter.acceptsName(name);
            if (!take && !enter)
                continue;
            const QString entryRel = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
            if (take)
                taken << entryRel;
            if (enter)
                pending.push_back(entryRel);
        }
    }
}

} // namespace

ScanResult prescanItems(const QStringList& items, const QStringList& extlist, Platform platform) {
    ScanResult result;
    if (items.isEmpty() || items.first().isEmpty())
        return result;
    const QFileInfo first(items.first());
    if (first.isDir())
        result.referenceFolder = items.first();
    else if (first.isFile())
        result.referenceFolder = path::folder(items.first(), platform);
    else
        return result;

    // A clip list anywhere among the items wins over every media item. A ".txt" item is one
    // only where the extension list takes ".txt", as the scan's does.
    static const QStringList listExtensions = clipListExtensions();
    for (const QString& item : items) {
        const QString fn = path::fileName(item, platform);
        if (fn.startsWith(QLatin1String("._")))
            continue;
        const QString ext = path::extension(fn).toLower();
        if (listExtensions.contains(ext) && (ext != textListExtension || extlist.contains(ext))) {
            result.kind = ScanResult::ClipListHandled;
            result.clipListPath = item;
            return result;
        }
    }
    result.kind = ScanResult::Files;
    return result;
}

namespace {

// Whether a listed name selects the clip: camera::selects against all the names at once, and a
// member's whole file name as well (see listNameExtensions).
bool selected(const camera::Clip& clip, const NameFilter& filter) {
    if (filter.listed(clip.name))
        return true;
    for (const QString& alias : clip.aliases)
        if (filter.listed(alias))
            return true;
    for (const camera::Member& m : clip.members) {
        const QStringView file = QStringView(m.path).mid(m.fileStart);
        // A member's name never begins with a dot, so any dot begins its extension.
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        if (filter.listed(file) || (dot > 0 && filter.listed(file.left(dot))))
            return true;
    }
    return false;
}

// Whether one of the folders is another, or below another.
bool nested(const QStringList& folders, Platform platform) {
    for (const QString& a : folders)
        for (const QString& b : folders) {
            if (&a == &b || !b.startsWith(a))
                continue;
            if (b.size() == a.size() || path::isSeparator(a.back(), platform) ||
                path::isSeparator(b.at(a.size()), platform))
                return true;
        }
    return false;
}

} // namespace

Collected collectMedia(const QStringList& items, const QStringList& names, bool sourceSub,
                       const QStringList& extlist, Platform platform, FolderWalk walk,
                       ScanControl* control, CameraClips cameraClips, ListedNames listedNames) {
#ifndef QM_HAVE_POSIX_WALK
    Q_UNUSED(walk);
#endif
    const NameFilter filter(names, extlist, listedNames == ListedNames::Any);
    MemberCollector clips(cameraClips == CameraClips::Recognise, platform, filter);
    Collected out;
    QSet<QString> collected;
    auto collect = [&](const QString& path) {
        const int before = collected.size();
        collected.insert(path);
        if (collected.size() != before)
            out.paths << path;
    };
    QStringList walked; // the folders searched, as the records give them
    bool filesGiven = false;
    for (const QString& item : items) {
        if (control && control->cancel.load(std::memory_order_relaxed))
            return {};
        if (QFileInfo(item).isDir()) {
            QStringList taken;
            const QString base = path::normalPath(item, platform);
#ifdef QM_HAVE_POSIX_WALK
            if (walk == FolderWalk::Posix)
                walkPosix(item, base, platform, sourceSub, filter, clips, taken, control);
            else
#endif
                walkPortable(item, base, platform, sourceSub, filter, clips, taken, control);
            for (const QString& rel : qAsConst(taken))
                collect(joinBelow(base, rel, platform));
            walked << base;
        } else if (filter.extensionTaken(path::fileName(item, platform))) {
            collect(item);
            filesGiven = true;
            if (control)
                control->files.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (control && control->cancel.load(std::memory_order_relaxed))
        return {};

    if (!clips.enabled()) {
        std::sort(out.paths.begin(), out.paths.end(), codePointLess);
        return out;
    }

    // A P2 clip may be listed by the user clip name in its clip XML. Reading every clip XML of a
    // server would cost more than the rest of the scan: they are read when a listed name found
    // neither a file nor a clip by the names the walk saw.
    for (const QString& p : qAsConst(out.paths))
        clips.found.mark(filter.find(path::stem(path::fileName(p, platform))));
    const bool namesLeft = clips.found.count < filter.distinctNames();
    MemberCollector::Members noted = clips.members(namesLeft);
    if (nested(walked, platform)) {
        // A folder dropped with one of its subfolders: each file once.
        QSet<QString> seen;
        size_t kept = 0;
        for (size_t i = 0; i < noted.members.size(); ++i) {
            const int before = seen.size();
            seen.insert(noted.members[i].path);
            if (seen.size() == before)
                continue;
            noted.members[kept] = std::move(noted.members[i]);
            noted.clipOf[kept++] = noted.clipOf[i];
        }
        noted.members.resize(kept);
        noted.clipOf.resize(kept);
    }
    camera::Grouping grouping = camera::groupClips(
        std::move(noted.members), noted.clipOf, platform, [&](const camera::Clip& clip) {
            return clip.family == camera::Family::P2 || selected(clip, filter);
        });
    for (const camera::Member& m : grouping.plain)
        if (filter.accepts(m.fileName()))
            collect(m.path);
    for (camera::Clip& clip : grouping.clips) {
        if (control && control->cancel.load(std::memory_order_relaxed))
            return {};
        const bool listed = selected(clip, filter);
        if (!listed && !namesLeft)
            continue;
        // Only its clip XML tells whether a P2 clip is whole, and what else it is called.
        camera::checkP2Clip(clip, platform);
        if (listed || selected(clip, filter))
            out.clips.push_back(std::move(clip));
    }
    if (filesGiven && !out.clips.empty()) {
        // A file given one by one that a clip brings anyway is not taken twice.
        QSet<QString> inClips;
        for (const camera::Clip& clip : out.clips)
            for (const camera::Member& m : clip.members)
                inClips.insert(m.path);
        out.paths.erase(std::remove_if(out.paths.begin(), out.paths.end(),
                                       [&](const QString& p) { return inClips.contains(p); }),
                        out.paths.end());
    }
    std::sort(out.paths.begin(), out.paths.end(), codePointLess);
    // By their positions: a clip is dear to move, and moved once this way.
    std::vector<int> order(out.clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return codePointLess(out.clips[size_t(a)].mainPath, out.clips[size_t(b)].mainPath);
    });
    std::vector<camera::Clip> sorted;
    sorted.reserve(order.size());
    for (const int k : order)
        sorted.push_back(std::move(out.clips[size_t(k)]));
    out.clips = std::move(sorted);
    return out;
}

ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform, FolderWalk walk,
                     ScanControl* control, CameraClips cameraClips) {
    ScanResult result = prescanItems(items, extlist, platform);
    if (result.kind == ScanResult::Files) {
        Collected found =
            collectMedia(items, names, sourceSub, extlist, platform, walk, control, cameraClips);
        result.paths = std::move(found.paths);
        result.clips = std::move(found.clips);
    }
    return result;
}

} // namespace qm
