#include "mediascan.h"

#include "import/pathrules.h"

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
#include <sys/stat.h>
#endif

namespace qm {

QStringList mediaExtensions() {
    return {QStringLiteral(".mp4"), QStringLiteral(".mts"), QStringLiteral(".mxf"),
            QStringLiteral(".mov"), QStringLiteral(".avi"), QStringLiteral(".wav"),
            QStringLiteral(".txt")};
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

QString normalPath(const QString& path, Platform platform) {
    const QChar sep = separatorOf(platform);
    auto isSep = [platform](QChar c) { return path::isSeparator(c, platform); };

    // The root part: "/" on POSIX; "C:", "C:\" or "\\server\share" on Windows.
    QString root;
    int pos = 0;
    if (platform == Platform::Windows && path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
        root = QString(2, sep);
        pos = 2;
        for (int part = 0; part < 2; ++part) { // the server, then the share
            while (pos < path.size() && isSep(path[pos]))
                ++pos;
            const int start = pos;
            while (pos < path.size() && !isSep(path[pos]))
                ++pos;
            if (pos > start)
                root += (part ? QString(sep) : QString()) + path.mid(start, pos - start);
        }
        if (pos < path.size())
            root += sep;
    } else {
        if (platform == Platform::Windows && path.size() >= 2 && path[1] == QLatin1Char(':')) {
            root = path.left(2);
            pos = 2;
        }
        if (pos < path.size() && isSep(path[pos]))
            root += sep;
    }

    QStringList parts;
    int start = pos;
    for (int i = pos; i <= path.size(); ++i) {
        if (i < path.size() && !isSep(path[i]))
            continue;
        const QString part = path.mid(start, i - start);
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
        start = i + 1;
    }
    const QString joined = parts.join(sep);
    if (root.isEmpty() && joined.isEmpty())
        return path.isEmpty() ? QString() : QStringLiteral(".");
    return root + joined;
}

bool codePointLess(const QString& a, const QString& b) {
    // Moving the surrogates above U+E000..U+FFFF makes UTF-16 units sort like code points.
    auto key = [](ushort u) -> ushort {
        if (u < 0xD800)
            return u;
        return u >= 0xE000 ? ushort(u - 0x800) : ushort(u + 0x2000);
    };
    const ushort* pa = a.utf16();
    const ushort* pb = b.utf16();
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return key(pa[i]) < key(pb[i]);
    return a.size() < b.size();
}

namespace {

// The test that an entry of a searched folder must pass to be collected.
class NameFilter {
public:
    NameFilter(const QStringList& names, const QStringList& extlist) : extensions(extlist) {
        nameSet.reserve(names.size());
        encodedNames.reserve(names.size());
        for (const QString& name : names) {
            nameSet.insert(name);
            const QByteArray encoded = QFile::encodeName(name);
            if (QFile::decodeName(encoded) == name)
                encodedNames.insert(encoded);
        }
        for (const QString& ext : extlist) {
            bool ascii = true;
            for (QChar c : ext)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii)
                asciiExtensions.push_back(ext.toLatin1());
        }
    }

    bool extensionTaken(const QString& fileName) const {
        return !fileName.startsWith(QLatin1String("._")) &&
               extensions.contains(path::extension(fileName).toLower());
    }

    bool accepts(const QString& fileName) const {
        return extensionTaken(fileName) && nameSet.contains(path::stem(fileName));
    }

    // The same test on the name's bytes as the directory reports them, so that most entries are
    // turned down without being decoded.
    bool acceptsEncoded(const char* name, size_t len) const {
        if (len >= 2 && name[0] == '.' && name[1] == '_')
            return false;
        size_t stemLen = len;
        while (stemLen > 0 && name[stemLen - 1] != '.')
            --stemLen;
        if (stemLen == 0)
            return false; // no dot
        const char* dot = name + --stemLen;
        size_t i = 0;
        while (i < stemLen && name[i] == '.')
            ++i;
        if (i == stemLen)
            return false; // only dots before the last one: no extension
        const size_t extLen = len - stemLen;
        char lower[16];
        bool ascii = true;
        for (size_t k = 0; k < extLen && ascii; ++k) {
            const unsigned char c = static_cast<unsigned char>(dot[k]);
            ascii = c < 0x80;
            if (ascii && k < sizeof lower)
                lower[k] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (!ascii) // lower case beyond ASCII is Qt's business
            return accepts(QFile::decodeName(QByteArray(name, int(len))));
        if (extLen > sizeof lower)
            return false;
        bool listed = false;
        for (const QByteArray& ext : asciiExtensions)
            listed =
                listed || (size_t(ext.size()) == extLen && !memcmp(ext.constData(), lower, extLen));
        return listed && encodedNames.contains(QByteArray::fromRawData(name, int(stemLen)));
    }

private:
    QStringList extensions;
    std::vector<QByteArray> asciiExtensions;
    QSet<QString> nameSet;
    QSet<QByteArray> encodedNames;
};

// Both walks give the entries taken, by their path below the root with '/' between folders.

#ifdef QM_HAVE_POSIX_WALK
void walkPosix(const QString& root, bool recurse, const NameFilter& filter, QStringList& taken) {
    std::string rootBytes = QFile::encodeName(root).toStdString();
    if (rootBytes.size() > 1 && rootBytes.back() == '/')
        rootBytes.pop_back();
    std::vector<std::string> pending{std::string()};
    std::string dirPath;
    std::string entryPath;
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
        DIR* dir = opendir(dirPath.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const size_t len = strlen(name);
            if (filter.acceptsEncoded(name, len))
                taken << QFile::decodeName(rel.empty()
                                               ? QByteArray(name, int(len))
                                               : QByteArray::fromStdString(rel + '/' + name));
            if (!recurse)
                continue;
            bool isDir = entry->d_type == DT_DIR; // a link is DT_LNK and is not entered
            if (entry->d_type == DT_UNKNOWN) {
                entryPath = dirPath;
                if (entryPath.back() != '/')
                    entryPath += '/';
                entryPath += name;
                struct stat st;
                isDir = lstat(entryPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir)
                pending.push_back(rel.empty() ? std::string(name, len) : rel + '/' + name);
        }
        closedir(dir);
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

void walkPortable(const QString& root, bool recurse, const NameFilter& filter, QStringList& taken) {
    const fs::path rootPath = toFsPath(root);
    std::vector<QString> pending{QString()};
    while (!pending.empty()) {
        const QString rel = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(rel.isEmpty() ? rootPath : rootPath / toFsPath(rel), ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const QString name = fromFsPath(it->path().filename());
            const QString entryRel = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
            if (filter.accepts(name))
                taken << entryRel;
            // Only a plain folder is entered: neither a link nor a Windows junction, which could
            // lead back up the tree.
            std::error_code typeError;
            if (recurse && it->symlink_status(typeError).type() == fs::file_type::directory)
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

ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform, FolderWalk walk) {
#ifndef QM_HAVE_POSIX_WALK
    Q_UNUSED(walk);
#endif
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

    // A summary anywhere among the items wins over every media item.
    for (const QString& item : items) {
        const QString fn = path::fileName(item, platform);
        if (fn.startsWith(QLatin1String("._")))
            continue;
        const QString ext = path::extension(fn).toLower();
        if (!extlist.contains(ext))
            continue;
        if (ext == QLatin1String(".txt")) {
            result.kind = ScanResult::SummaryHandled;
            result.summaryPath = item;
            return result;
        }
    }

    const NameFilter filter(names, extlist);
    QSet<QString> collected;
    QStringList paths;
    auto collect = [&](const QString& path) {
        if (!collected.contains(path)) {
            collected.insert(path);
            paths << path;
        }
    };
    for (const QString& item : items) {
        if (QFileInfo(item).isDir()) {
            QStringList taken;
#ifdef QM_HAVE_POSIX_WALK
            if (walk == FolderWalk::Posix)
                walkPosix(item, sourceSub, filter, taken);
            else
#endif
                walkPortable(item, sourceSub, filter, taken);
            const QString base = normalPath(item, platform);
            for (const QString& rel : qAsConst(taken))
                collect(joinBelow(base, rel, platform));
        } else if (filter.extensionTaken(path::fileName(item, platform))) {
            collect(item);
        }
    }

    std::sort(paths.begin(), paths.end(), codePointLess);
    result.kind = ScanResult::Files;
    result.paths = paths;
    return result;
}

} // namespace qm
