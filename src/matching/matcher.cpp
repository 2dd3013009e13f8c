#include "matcher.h"

#include "common/pathrules.h"
#include "import/cameraclips.h"

#include <QDir>

#include <QHash>
#include <algorithm>
#include <vector>

namespace qm {

namespace {

const ushort* units16(const QString& s) {
    return reinterpret_cast<const ushort*>(s.constData());
}

bool unitsLess(const QString& a, const QString& b) {
    const ushort* pa = units16(a);
    const ushort* pb = units16(b);
    return std::lexicographical_compare(pa, pa + a.size(), pb, pb + b.size());
}

int commonPrefix(const QString& a, const QString& b) {
    const int n = std::min(a.size(), b.size());
    int i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

// Aho-Corasick automaton over UTF-16 code units, built from patterns sorted by code unit and free
// of repeats. Nodes are numbered breadth first, so that the children of a node are consecutive
// nodes, in ascending order of their labels: the edges of all nodes are one array of labels, and
// building and linking run through the nodes in order. The root's transitions are a dense table
// as well, since scanning falls back to it all the time.
class Automaton {
public:
    explicit Automaton(const std::vector<const QString*>& sorted) : rootNext(0x10000, 0) {
        // In sorted order, every pattern adds one node per unit past what it shares with the
        // previous one: the exact size of the trie, known before it is built.
        size_t nodes = 1;
        for (size_t p = 0; p < sorted.size(); ++p)
            nodes += size_t(sorted[p]->size()) -
                     (p > 0 ? size_t(commonPrefix(*sorted[p - 1], *sorted[p])) : 0);
        label.reserve(nodes);
        firstChild.reserve(nodes + 1);
        report.assign(nodes, -1);
        std::vector<int> terminal(sorted.size());
        build(sorted, terminal);
        link();
        nextOutput.resize(sorted.size());
        for (size_t p = 0; p < sorted.size(); ++p)
            nextOutput[p] = report[size_t(fail[size_t(terminal[p])])];
    }

    // Calls found(p) once for each pattern p (its index in the sorted list) that occurs in
    // text. seen[p] holds the stamp of the last text in which p was found; a pattern already
    // found under this stamp ends the walk along the output links, since every pattern further
    // down that chain was found with it. So the work is the text's length plus the patterns found.
    template <typename F>
    void scan(const QString& text, int stamp, std::vector<int>& seen, F&& found) const {
        int state = 0;
        const ushort* units = units16(text);
        for (int i = 0; i < text.size(); ++i) {
            const ushort u = units[i];
            for (;;) {
                if (state == 0) {
                    state = rootNext[u];
                    break;
                }
                const int next = child(state, u);
                if (next >= 0) {
                    state = next;
                    break;
                }
                state = fail[state];
            }
            for (int p = report[state]; p >= 0; p = nextOutput[p]) {
                if (seen[p] == stamp)
                    break;
                seen[p] = stamp;
                found(p);
            }
        }
    }

private:
    int child(int node, ushort u) const {
        const ushort* first = label.data() + firstChild[size_t(node)];
        const ushort* last = label.data() + firstChild[size_t(node) + 1];
        const ushort* e = first;
        if (last - first <= 8) {
            while (e != last && *e < u)
                ++e;
        } else {
            e = std::lower_bound(first, last, u);
        }
        return e != last && *e == u ? int(e - label.data()) : -1;
    }

    // Level by level over the sorted patterns: a node stands for the patterns [lo, hi) that
    // share its first `depth` units, and its children split them by the next unit.
    void build(const std::vector<const QString*>& sorted, std::vector<int>& terminal) {
        struct Range {
            int lo, hi;
        };
        std::vector<Range> level{{0, int(sorted.size())}};
        std::vector<Range> nextLevel;
        label.push_back(0); // the root's, unused
        for (int depth = 0; !level.empty(); ++depth) {
            nextLevel.clear();
            for (Range r : level) {
                const int node = int(firstChild.size());
                firstChild.push_back(int(label.size()));
                if (r.lo < r.hi && sorted[size_t(r.lo)]->size() == depth) {
                    terminal[size_t(r.lo)] = node;
                    report[size_t(node)] = r.lo;
                    ++r.lo;
                }
                for (int p = r.lo; p < r.hi;) {
                    const QChar c = sorted[size_t(p)]->at(depth);
                    int q = p + 1;
                    while (q < r.hi && sorted[size_t(q)]->at(depth) == c)
                        ++q;
                    label.push_back(c.unicode());
                    nextLevel.push_back({p, q});
                    p = q;
                }
            }
            level.swap(nextLevel);
        }
        firstChild.push_back(int(label.size()));
        for (int c = firstChild[0]; c < firstChild[1]; ++c)
            rootNext[label[size_t(c)]] = c;
    }

    // Failure and output links, in node order: a node's links depend on shallower ones only. The
    // root's children fail to the root.
    void link() {
        fail.assign(label.size(), 0);
        for (size_t node = 1; node + 1 < firstChild.size(); ++node) {
            for (int n = firstChild[node]; n < firstChild[node + 1]; ++n) {
                const ushort u = label[size_t(n)];
                int f = fail[node];
                int target;
                while (f != 0 && (target = child(f, u)) < 0)
                    f = fail[size_t(f)];
                target = f == 0 ? rootNext[u] : child(f, u);
                fail[size_t(n)] = target;
                if (report[size_t(n)] < 0)
                    report[size_t(n)] = report[size_t(target)];
            }
        }
    }

    std::vector<ushort> label;   // of the edge into each node
    std::vector<int> firstChild; // children of node n: [firstChild[n], firstChild[n + 1])
    std::vector<int> fail;
    std::vector<int> report;     // the pattern ending nearest on the failure chain, the node's own
                                 // included; -1 for none
    std::vector<int> nextOutput; // per pattern: the next one ending on its failure chain
    std::vector<int> rootNext;   // 0 = no transition (the root is never a child)
};

} // namespace

QVector<QVector<int>> findOccurrences(const QStringList& names, const QStringList& texts) {
    // Sort the names by code unit; repeated names share one pattern.
    std::vector<int> order;
    order.reserve(size_t(names.size()));
    for (int i = 0; i < names.size(); ++i)
        if (!names.at(i).isEmpty())
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return unitsLess(names.at(a), names.at(b)); });
    std::vector<const QString*> patterns;
    QVector<int> nameToPattern(names.size(), -1);
    for (const int i : order) {
        if (patterns.empty() || *patterns.back() != names.at(i))
            patterns.push_back(&names.at(i));
        nameToPattern[i] = int(patterns.size()) - 1;
    }
    order = {};

    QVector<QVector<int>> perPattern(int(patterns.size()));
    if (!patterns.empty()) {
        const Automaton automaton(patterns);
        std::vector<int> seen(patterns.size(), -1);
        for (int j = 0; j < texts.size(); ++j)
            automaton.scan(texts.at(j), j, seen, [&](int p) { perPattern[p].append(j); });
    }

    QVector<QVector<int>> result(names.size());
    for (int i = 0; i < names.size(); ++i)
        if (nameToPattern[i] >= 0)
            result[i] = perPattern[nameToPattern[i]];
    return result;
}

QVector<QVector<int>> findOccurrencesPlain(const QStringList& names, const QStringList& texts) {
    QVector<QVector<int>> result(names.size());
    for (int i = 0; i < names.size(); ++i)
        for (int j = 0; j < texts.size(); ++j)
            if (!names.at(i).isEmpty() && texts.at(j).contains(names.at(i)))
                result[i].append(j);
    return result;
}

QVector<QVector<int>> matchRecords(const QStringList& names, const QList<ClipInfo>& records) {
    QStringList wanted;
    wanted.reserve(names.size());
    for (const QString& name : names)
        wanted.append(camera::nfc(name));
    // The clips are looked up by the listed names: their members' names, thousands a sequence,
    // are made one clip at a time.
    QHash<QString, QVector<int>> listed;
    for (int i = 0; i < wanted.size(); ++i)
        if (!wanted.at(i).isEmpty())
            listed[wanted.at(i)].append(i);
    QVector<QVector<int>> clipsOf(wanted.size());
    bool anyClip = false;
    // A clip takes no part in the substring search: its text stays empty.
    QStringList stems;
    stems.reserve(records.size());
    for (int j = 0; j < records.size(); ++j) {
        const ClipInfo& record = records.at(j);
        if (!record.isClip()) {
            stems.append(camera::nfc(record.basename));
            continue;
        }
        stems.append(QString());
        if (listed.isEmpty())
            continue;
        for (const QString& name : selectingNames(record)) {
            const auto found = listed.constFind(name);
            if (found == listed.constEnd())
                continue;
            // Each name once, so a clip comes once for a listed name.
            for (const int i : *found)
                clipsOf[i].append(j);
            anyClip = true;
        }
    }
    QVector<QVector<int>> found = findOccurrences(wanted, stems);
    if (!anyClip)
        return found;
    for (int i = 0; i < wanted.size(); ++i) {
        const QVector<int>& clips = clipsOf.at(i);
        if (clips.isEmpty())
            continue;
        QVector<int> merged;
        merged.reserve(found.at(i).size() + clips.size());
        std::merge(found.at(i).begin(), found.at(i).end(), clips.begin(), clips.end(),
                   std::back_inserter(merged));
        found[i] = std::move(merged);
    }
    return found;
}

namespace {

// The elements of a path, last first, in normal form C.
QStringList elementsFromEnd(const QString& path, bool anySeparator) {
    QString p = camera::nfc(path);
    if (anySeparator)
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList elements = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::reverse(elements.begin(), elements.end());
    return elements;
}

// How many last elements the two paths share. Letter case aside: the lists come from Mac and
// Windows systems, whose file systems do not tell "b002" from "B002", and some write reels and
// paths in capitals.
int sharedEnd(const QStringList& a, const QStringList& b) {
    const int n = std::min(a.size(), b.size());
    int k = 0;
    while (k < n && a.at(k).compare(b.at(k), Qt::CaseInsensitive) == 0)
        ++k;
    return k;
}

// How many last elements of a record's files (its main file or folder, or a member) the listed
// path shares at most: a list may name a clip's folder or any of its files.
int pathScore(const ClipInfo& record, const QStringList& listed) {
    int best =
        sharedEnd(listed, elementsFromEnd(QDir::fromNativeSeparators(record.fullpath), false));
    for (const ClipMember& member : record.members)
        if (member.path != record.fullpath)
            best = std::max(
                best,
                sharedEnd(listed, elementsFromEnd(QDir::fromNativeSeparators(member.path), false)));
    return best;
}

// Whether the reel names the record's card, its clip folder, or the folder it lies in, letter
// case aside (an EDL's reels are often written in capitals).
bool reelSelects(const ClipInfo& record, const QString& reel) {
    auto same = [&](const QString& name) { return name.compare(reel, Qt::CaseInsensitive) == 0; };
    if (!record.cardName.isEmpty() && same(camera::nfc(record.cardName)))
        return true;
    QString folder =
        record.mainIsFolder ? path::fileName(record.fullpath) : path::fileName(record.folder);
    folder = camera::nfc(folder);
    return same(folder) || (record.mainIsFolder && same(folder.section(QLatin1Char('.'), 0, -2)));
}

} // namespace

QVector<int> selectRecords(const QVector<int>& found, const QString& listedPath,
                           const QString& reel, const QList<ClipInfo>& records) {
    QVector<int> selected = found;
    if (selected.size() > 1 && !listedPath.isEmpty()) {
        const QStringList listed = elementsFromEnd(listedPath, true);
        QVector<int> best;
        int bestScore = 1; // the file name at least
        for (int j : qAsConst(selected)) {
            const int score = pathScore(records.at(j), listed);
            if (score > bestScore)
                best.clear();
            if (score >= bestScore) {
                best.append(j);
                bestScore = score;
            }
        }
        if (!best.isEmpty())
            selected = best;
    }
    if (selected.size() > 1 && !reel.isEmpty()) {
        const QString wanted = camera::nfc(reel);
        QVector<int> byReel;
        for (int j : qAsConst(selected))
            if (reelSelects(records.at(j), wanted))
                byReel.append(j);
        if (!byReel.isEmpty())
            selected = byReel;
    }
    return selected;
}

} // namespace qm
