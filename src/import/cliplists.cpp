#include "cliplists.h"

#include "common/pathrules.h"
#include "common/readfile.h"
#include "edl.h"
#include "listrecords.h"
#include "listtext.h"

#include <algorithm>
#include <cstring>
#include <vector>

// What the EDL and the ALE reader share: the list they give, the choice between them, and the
// names of a chosen kind. The readers are in edl.cpp and ale.cpp, the text they read through in
// listtext.h and listrecords.h.

namespace qm {

using namespace listtext;

namespace {

// The bytes of a list's value.
View valueText(const ClipList& list, int index) {
    const int start = index == 0 ? 0 : list.valueEnds.at(index - 1);
    return View(list.valueBytes.constData() + start, size_t(list.valueEnds.at(index) - start));
}

// The indices of the values that listNames() gives: of each name the first.
std::vector<int> nameIndices(const ClipList& list, int kind) {
    const int n = list.kinds.size();
    std::vector<int> indices;
    if (kind < 0 || kind >= n)
        return indices;
    const int records = list.recordCount();
    Interner names(1, size_t(records));
    for (int r = 0; r < records; ++r) {
        const int* row = list.cells.constData() + r * n;
        for (int step = 0; step < n; ++step) {
            const int v = row[(kind + step) % n];
            if (v < 0)
                continue;
            const int before = names.size();
            if (names.add(valueText(list, v)) == before)
                indices.push_back(v);
            break;
        }
    }
    return indices;
}

// The value of the name that a record gives when matching by `kind`; -1 for none.
int nameOf(const ClipList& list, int record, int kind) {
    const int n = list.kinds.size();
    const int* row = list.cells.constData() + record * n;
    for (int step = 0; step < n; ++step)
        if (row[(kind + step) % n] >= 0)
            return row[(kind + step) % n];
    return -1;
}

} // namespace

QString ClipList::valueAt(int index) const {
    const View bytes = valueText(*this, index);
    return latin1 ? QString::fromLatin1(bytes.data(), int(bytes.size()))
                  : QString::fromUtf8(bytes.data(), int(bytes.size()));
}

void ClipList::addValue(const QString& name) {
    valueBytes += name.toUtf8();
    valueEnds << valueBytes.size();
}

QString ClipList::value(int record, int kind) const {
    const int v = cells.value(record * kinds.size() + kind, -1);
    return v >= 0 ? valueAt(v) : QString();
}

ListFormat detectListFormat(const QByteArray& bytes, const QString& path) {
    // No EDL or ALE holds a zero byte; UTF-16 text of the Latin letters is half zeros, from the
    // summary's first line on. (UTF-16 without any is no list either: it matches neither below.)
    if (std::memchr(bytes.constData(), 0, size_t(std::min(bytes.size(), 1 << 16))))
        return ListFormat::Summary;
    const View text = textOf(bytes);
    View line;
    for (Lines lines(text); lines.next(line);) {
        if (trimmed(line).empty())
            continue;
        if (trimmed(line) == "Heading")
            return ListFormat::Ale;
        break;
    }
    edl::EventLine event;
    for (Lines lines(text); lines.next(line);) {
        // A summary saved as plain text keeps going to the summary reader, even if its lines
        // look like events.
        if (line.find("_ TAPE NAME _") != View::npos)
            return ListFormat::Summary;
        if (edl::isEventLine(line, event))
            return ListFormat::Edl;
    }
    const QString ext = path::extension(lastPathElement(path)).toLower();
    if (ext == QLatin1String(".edl"))
        return ListFormat::Edl;
    if (ext == QLatin1String(".ale"))
        return ListFormat::Ale;
    return ListFormat::Summary;
}

int findKind(const ClipList& list, const QString& key) {
    const QString k = key.simplified();
    for (int i = 0; i < list.keys.size(); ++i)
        if (list.keys.at(i).compare(k, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList listNames(const ClipList& list, int kind) {
    QStringList names;
    const std::vector<int> indices = nameIndices(list, kind);
    names.reserve(int(indices.size()));
    for (int v : indices)
        names << list.valueAt(v);
    return names;
}

QVector<ListEntry> listEntries(const ClipList& list, int kind) {
    QVector<ListEntry> entries;
    if (kind < 0 || kind >= list.kinds.size())
        return entries;
    const int records = list.recordCount();
    struct Texts {
        int name, reel, path;
    };
    std::vector<Texts> texts(size_t(records), Texts{-1, -1, -1});
    bool anyPath = false;
    for (int r = 0; r < records; ++r) {
        Texts& t = texts[size_t(r)];
        t.name = nameOf(list, r, kind);
        if (t.name < 0)
            continue;
        t.reel = list.reels.value(r, -1);
        t.path = list.paths.value(r, -1);
        if (t.path >= 0 && t.reel >= 0 && valueText(list, t.name) == valueText(list, t.reel))
            t.path = -1;
        anyPath = anyPath || t.path >= 0;
    }
    // The names with their reels, and whether one of their records gives a path: a record
    // without one then adds no entry.
    std::vector<int> nameReel(size_t(records), -1);
    std::vector<bool> withPath;
    if (anyPath) {
        Interner nameReels(2, size_t(records));
        for (int r = 0; r < records; ++r) {
            const Texts& t = texts[size_t(r)];
            if (t.name < 0)
                continue;
            const View pair[2] = {valueText(list, t.name),
                                  t.reel >= 0 ? valueText(list, t.reel) : View()};
            const int at = nameReels.add(pair, hashOf(pair, 2));
            nameReel[size_t(r)] = at;
            withPath.resize(size_t(nameReels.size()));
            if (t.path >= 0)
                withPath[size_t(at)] = true;
        }
    }
    Interner seen(3, size_t(records));
    entries.reserve(records);
    for (int r = 0; r < records; ++r) {
        const Texts& t = texts[size_t(r)];
        if (t.name < 0 || (t.path < 0 && anyPath && withPath[size_t(nameReel[size_t(r)])]))
            continue;
        const View key[3] = {valueText(list, t.name),
                             t.reel >= 0 ? valueText(list, t.reel) : View(),
                             t.path >= 0 ? valueText(list, t.path) : View()};
        const int before = seen.size();
        if (seen.add(key, hashOf(key, 3)) != before)
            continue;
        entries.append({list.valueAt(t.name), t.reel >= 0 ? list.valueAt(t.reel) : QString(),
                        t.path >= 0 ? list.valueAt(t.path) : QString()});
    }
    return entries;
}

QList<KindInfo> kindInfos(const ClipList& list) {
    QList<KindInfo> infos;
    const int n = list.kinds.size();
    for (int k = 0; k < n; ++k) {
        KindInfo info;
        info.label = list.kinds.at(k);
        info.key = list.keys.at(k);
        // Two clips of one name on two cards are two clips to find.
        info.count = int(listEntries(list, k).size());
        for (int r = 0; r < list.recordCount() && info.example.isEmpty(); ++r)
            info.example = list.value(r, k);
        infos << info;
    }
    return infos;
}

std::optional<QByteArray> readListFile(const QString& path, QString* error) {
    // No list of an edit comes near this; a device or a huge file by mistake must not be read.
    return readRegularFile(path, qint64(1) << 30, error);
}

} // namespace qm
