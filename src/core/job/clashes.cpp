/*
 * Finds the targets of a copy job that several different files would land on, and tests whether a
 * path falls under a file or folder the user chose. findClashes gets the items of each target from
 * forEachTarget, which groups them by targetKey, then tells their sources apart by path, by size
 * and, if asked, by sameContent. The ClashCheck passed through carries the settings in and the
 * progress and cancellation out. takes uses the same keys, so both follow one rule for equal
 * paths.
 */
#include "clashes.h"

#include "common/pathrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <vector>
#include <xxhash.h>

namespace qm {

namespace {

// One distinct file of a target: `key` is its normalised path, by which repeats are found, and
// `bytes` is the size the clip states, not one read from disk.
struct Source {
    QString key;
    QString path;
    qint64 bytes = 0;
};

// Reads both files in step and stops at the first difference; a file that cannot be read to the
// end is different.
bool sameContent(const QString& a, const QString& b, ClashCheck& check) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    std::vector<char> left(chunk);
    std::vector<char> right(chunk);
    for (;;) {
        // Polled once per chunk. The false returned here is no verdict, so the caller has to look
        // at `cancelled` before it uses the result.
        if (check.cancel) {
            check.cancelled = true;
            return false;
        }
        const qint64 got = first.read(left.data(), chunk);
        const qint64 other = second.read(right.data(), chunk);
        if (got < 0 || got != other)
            return false;
        if (got == 0)
            return true;
        // Counted before the comparison, so a chunk that differs is included; a difference found
        // early leaves bytesDone short of bytesTotal.
        check.bytesDone += 2 * got;
        if (std::memcmp(left.data(), right.data(), size_t(got)) != 0)
            return false;
    }
}

} // namespace

QString targetKey(const QString& path, Platform platform) {
    const QString normal = path::normalPath(path, platform);
    switch (platform) {
    case Platform::Windows:
        return normal.toCaseFolded();
    case Platform::MacOS:
        // Composed first, so that an accented letter stored as one character or as a letter plus
        // accent gives one key.
        return normal.normalized(QString::NormalizationForm_C).toCaseFolded();
    case Platform::Other:
        break;
    }
    return normal;
}

// Sorts pairs of hash and item index, then walks the runs of equal hash. Items 0, 1 and 2 with
// hashes 7, 3 and 7 sort to (3,1), (7,0), (7,2), so item 1 is reported first and then 0 and 2, if
// their keys match too. The calls therefore come in hash order, not job order. `targetOf` is asked
// again where hashes meet and must give the same answer both times.
void forEachTarget(const CopyItems& items, Platform platform,
                   const std::function<QString(int)>& targetOf,
                   const std::function<void(const std::vector<int>& sameTarget)>& sameTarget) {
    const auto target = [&](int k) { return targetOf ? targetOf(k) : items.target(k); };
    std::vector<std::pair<quint64, int>> byKey;
    byKey.reserve(size_t(items.size()));
    for (int k = 0; k < items.size(); ++k) {
        if (!items.refusal(k).isEmpty())
            continue;
        const QString there = target(k);
        if (there.isEmpty())
            continue;
        const QString key = targetKey(there, platform);
        byKey.emplace_back(XXH3_64bits(key.constData(), size_t(key.size()) * sizeof(QChar)), k);
    }
    std::sort(byKey.begin(), byKey.end());
    // Reused for every lone item, so `sameTarget` must copy what it wants to keep after the call.
    std::vector<int> one(1);
    for (size_t a = 0; a < byKey.size();) {
        size_t b = a + 1;
        while (b < byKey.size() && byKey[b].first == byKey[a].first)
            ++b;
        if (b - a == 1) {
            one[0] = byKey[a].second;
            sameTarget(one);
            a = b;
            continue;
        }
        // Items of one hash, in job order, split by their keys.
        QHash<QString, int> groupOf;
        std::vector<std::vector<int>> groups;
        for (size_t k = a; k < b; ++k) {
            const QString key = targetKey(target(byKey[k].second), platform);
            auto found = groupOf.find(key);
            if (found == groupOf.end()) {
                found = groupOf.insert(key, int(groups.size()));
                groups.emplace_back();
            }
            groups[size_t(*found)].push_back(byKey[k].second);
        }
        for (const std::vector<int>& group : groups)
            sameTarget(group);
        a = b;
    }
}

QList<Clash> findClashes(const CopyItems& items, ClashCheck& check) {
    check.cancelled = false;
    // The distinct sources of each target that has several, by the target's first item.
    std::vector<std::pair<int, QList<Source>>> several;
    forEachTarget(items, check.platform, {}, [&](const std::vector<int>& same) {
        if (same.size() < 2)
            return;
        QList<Source> sources;
        for (const int k : same) {
            const CopyItem item = items.at(k);
            const QString source = path::normalPath(item.clip.fullpath, check.platform);
            const bool known = std::any_of(sources.cbegin(), sources.cend(),
                                           [&](const Source& s) { return s.key == source; });
            if (!known)
                sources.append(Source{source, item.clip.fullpath, item.clip.bytes});
        }
        // Items that all name one source path leave a single entry here, which is a repeat and not
        // a clash.
        if (sources.size() > 1)
            several.emplace_back(same.front(), std::move(sources));
    });
    // In job order, as the first item of each target comes.
    std::sort(several.begin(), several.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });

    // Only the groups of sources of one size need their bytes read.
    qint64 total = 0;
    for (const auto& found : several) {
        const QList<Source>& group = found.second;
        // The first file is read again for each of the others: three sources of 100 bytes give 2 *
        // 100 * 2 = 400.
        if (std::all_of(group.cbegin(), group.cend(),
                        [&](const Source& s) { return s.bytes == group.first().bytes; }))
            total += 2 * group.first().bytes * (group.size() - 1);
    }
    check.bytesTotal = total;

    QList<Clash> clashes;
    for (const auto& found : several) {
        const QList<Source>& group = found.second;
        bool differ = std::any_of(group.cbegin(), group.cend(),
                                  [&](const Source& s) { return s.bytes != group.first().bytes; });
        // Comparing each file with the first is enough, since files equal to it are equal to each
        // other. Sizes that already differ settle the matter without a read.
        for (int j = 1; !differ && check.compareContent && j < group.size(); ++j) {
            differ = !sameContent(group.first().path, group.at(j).path, check);
            // Clashes found so far are dropped, so an empty list means no clashes only while
            // `cancelled` is false.
            if (check.cancelled)
                return {};
        }
        if (!differ)
            continue;
        Clash clash{items.at(found.first).target, {}};
        for (const Source& s : group)
            clash.sources.append(s.path);
        clashes.append(clash);
    }
    return clashes;
}

bool takes(const QString& taken, const QString& source, Platform platform) {
    const QString whole = targetKey(QDir::cleanPath(QFileInfo(taken).absoluteFilePath()), platform);
    const QString file = targetKey(QDir::cleanPath(QFileInfo(source).absoluteFilePath()), platform);
    if (file == whole)
        return true;
    // The platform's form has its separators: '\\' on Windows.
    const QChar sep = platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
    // The closing separator keeps "/card/A1" from taking "/card/A10.mov"; a root such as "/"
    // already ends with one and must not get a second.
    const QString folder = whole.endsWith(sep) ? whole : whole + sep;
    return file.startsWith(folder);
}

} // namespace qm
