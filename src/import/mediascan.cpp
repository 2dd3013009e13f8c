#include "mediascan.h"

#include "common/pathrules.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <filesystem>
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

QStringList scanExtensions() {
    QStringList extensions = mediaFileExtensions();
    extensions << textListExtension;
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

// The encoded clip names in one flat open-addressed table: a server holds hundreds of thousands
// of candidates, and a node-based hash set costs a few cache misses for each of them.
class EncodedNameSet {
public:
    void insert(const QByteArray& name) {
        if (contains(name.constData(), size_t(name.size())))
            return;
        names.push_back(name);
        if (names.size() * 2 > slots.size())
            rehash(std::max<size_t>(16, slots.size() * 2));
        else
            place(quint32(names.size() - 1));
    }

    bool contains(const char* data, size_t len) const {
        if (slots.empty())
            return false;
        const quint32 h = hash(data, len);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.index == 0)
                return false;
            if (slot.hash == h) {
                const QByteArray& name = names[slot.index - 1];
                if (size_t(name.size()) == len && !memcmp(name.constData(), data, len))
                    return true;
            }
        }
    }

private:
    struct Slot {
        quint32 hash = 0;
        quint32 index = 0; // position in names + 1; 0 is empty
    };

    static quint32 hash(const char* data, size_t len) { // FNV-1a
        quint32 h = 2166136261u;
        for (size_t i = 0; i < len; ++i)
            h = (h ^ quint8(data[i])) * 16777619u;
        return h;
    }

    void place(quint32 position) {
        const QByteArray& name = names[position];
        const quint32 h = hash(name.constData(), size_t(name.size()));
        size_t i = h & mask;
        while (slots[i].index != 0)
            i = (i + 1) & mask;
        slots[i] = {h, position + 1};
    }

    void rehash(size_t size) {
        slots.assign(size, Slot());
        mask = size - 1;
        for (quint32 k = 0; k < names.size(); ++k)
            place(k);
    }

    std::vector<QByteArray> names;
    std::vector<Slot> slots;
    size_t mask = 0;
};

// The test that an entry of a searched folder must pass to be collected. The walks call it for
// every entry of a server, so the usual case (a short ASCII extension) is decided without
// building a single string.
class NameFilter {
public:
    NameFilter(const QStringList& names, const QStringList& extlist) : extensions(extlist) {
        nameSet.reserve(names.size());
        for (const QString& name : names) {
            nameSet.insert(name);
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
        return extensionTaken(fileName) && nameSet.contains(path::stem(fileName));
    }

    // On the bytes of a name as the directory reports them.
    bool acceptsEncoded(const char* name, size_t len) const {
        size_t stemLen = 0;
        switch (quickTest(reinterpret_cast<const unsigned char*>(name), len, stemLen)) {
        case Quick::No:
            return false;
        case Quick::Maybe:
            return accepts(QFile::decodeName(QByteArray(name, int(len))));
        case Quick::ExtensionListed:
            return encodedNames.contains(name, stemLen);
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
            return nameSet.contains(name.left(int(stemLen)));
        }
        return false;
    }

private:
    enum class Quick { No, Maybe, ExtensionListed };

    // Packs a short ASCII extension into one number, lowered if asked; false for anything else.
    template <typename Unit>
    static bool pack(const Unit* ext, size_t len, bool lower, quint64& packed) {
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
    std::vector<quint64> packedExtensions; // the listed short ASCII ones
    QSet<QString> nameSet;
    EncodedNameSet encodedNames;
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

void walkPosix(const QString& root, bool recurse, const NameFilter& filter, QStringList& taken,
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
            if (filter.acceptsEncoded(name, len))
                taken << QFile::decodeName(rel.empty()
                                               ? QByteArray(name, int(len))
                                               : QByteArray::fromStdString(rel + '/' + name));
            if (!recurse)
                continue;
            bool isDir = type == DT_DIR; // a link is DT_LNK and is not entered
            if (type == DT_UNKNOWN) {
                entryPath = dirPath;
                if (entryPath.back() != '/')
                    entryPath += '/';
                entryPath += name;
                struct stat st;
                isDir = lstat(entryPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) {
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

void walkPortable(const QString& root, bool recurse, const NameFilter& filter, QStringList& taken,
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
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const QString name = fromFsPath(it->path().filename());
            const bool enter = recurse && isPlainFolder(*it);
            if (control && !enter)
                control->files.fetch_add(1, std::memory_order_relaxed);
            const bool take = filter.acceptsName(name);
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

QString joinBelow(const QString& base, const QString& rel, Platform platform) {
    const QChar sep = separatorOf(platform);
    QString below = rel;
    if (sep != QLatin1Char('/'))
        below.replace(QLatin1Char('/'), sep);
    if (base.endsWith(sep))
        return base + below;
    return base + sep + below;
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

QStringList collectItems(const QStringList& items, const QStringList& names, bool sourceSub,
                         const QStringList& extlist, Platform platform, FolderWalk walk,
                         ScanControl* control) {
#ifndef QM_HAVE_POSIX_WALK
    Q_UNUSED(walk);
#endif
    const NameFilter filter(names, extlist);
    QSet<QString> collected;
    QStringList paths;
    auto collect = [&](const QString& path) {
        const int before = collected.size();
        collected.insert(path);
        if (collected.size() != before)
            paths << path;
    };
    for (const QString& item : items) {
        if (control && control->cancel.load(std::memory_order_relaxed))
            return {};
        if (QFileInfo(item).isDir()) {
            QStringList taken;
#ifdef QM_HAVE_POSIX_WALK
            if (walk == FolderWalk::Posix)
                walkPosix(item, sourceSub, filter, taken, control);
            else
#endif
                walkPortable(item, sourceSub, filter, taken, control);
            const QString base = path::normalPath(item, platform);
            for (const QString& rel : qAsConst(taken))
                collect(joinBelow(base, rel, platform));
        } else if (filter.extensionTaken(path::fileName(item, platform))) {
            collect(item);
            if (control)
                control->files.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::sort(paths.begin(), paths.end(), codePointLess);
    return paths;
}

ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform, FolderWalk walk,
                     ScanControl* control) {
    ScanResult result = prescanItems(items, extlist, platform);
    if (result.kind == ScanResult::Files)
        result.paths = collectItems(items, names, sourceSub, extlist, platform, walk, control);
    return result;
}

} // namespace qm
