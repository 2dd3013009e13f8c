#include "matcher.h"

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
// of repeats. Nodes are numbered in depth-first order, so that the nodes of a long name follow
// one another in memory; the edges of all nodes share one pool, each node's edges sorted by
// label. The root's transitions are a dense table as well, since scanning falls back to it all
// the time.
class Automaton {
public:
    explicit Automaton(const std::vector<const QString*>& sorted) : rootNext(0x10000, 0) {
        // In sorted order, every pattern adds one node per unit past what it shares with the
        // previous one: the exact size of the trie, known before it is built.
        size_t nodes = 1;
        for (size_t p = 0; p < sorted.size(); ++p)
            nodes += size_t(sorted[p]->size()) -
                     (p > 0 ? size_t(commonPrefix(*sorted[p - 1], *sorted[p])) : 0);
        edgeBegin.reserve(nodes + 1);
        edgeLabel.reserve(nodes - 1);
        edgeTarget.reserve(nodes - 1);
        terminal.reserve(sorted.size());
        report.assign(nodes, -1);
        build(sorted);
        link(nodes);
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
            for (int s = report[state]; s >= 0; s = report[fail[s]]) {
                const int p = patternAt(s);
                if (seen[p] == stamp)
                    break;
                seen[p] = stamp;
                found(p);
            }
        }
    }

private:
    int child(int node, ushort u) const {
        const ushort* first = edgeLabel.data() + edgeBegin[node];
        const ushort* last = edgeLabel.data() + edgeBegin[node + 1];
        if (last - first <= 8) {
            for (const ushort* e = first; e != last; ++e)
                if (*e == u)
                    return edgeTarget[e - edgeLabel.data()];
            return -1;
        }
        const ushort* e = std::lower_bound(first, last, u);
        return e != last && *e == u ? edgeTarget[e - edgeLabel.data()] : -1;
    }

    // The pattern that ends at terminal node s: terminal nodes are numbered in the order of the
    // sorted patterns.
    int patternAt(int s) const {
        return int(std::lower_bound(terminal.begin(), terminal.end(), s) - terminal.begin());
    }

    // Depth-first over the sorted patterns: a node stands for the patterns [lo, hi) that share
    // its first `depth` units, and its children split them by the next unit.
    void build(const std::vector<const QString*>& sorted) {
        struct Frame {
            int lo, hi, depth, edge; // edge: the pool entry that leads here (-1 for the root)
        };
        std::vector<Frame> stack{{0, int(sorted.size()), 0, -1}};
        std::vector<Frame> kids;
        while (!stack.empty()) {
            Frame f = stack.back();
            stack.pop_back();
            const int node = int(edgeBegin.size());
            edgeBegin.push_back(int(edgeLabel.size()));
            if (f.edge >= 0)
                edgeTarget[size_t(f.edge)] = node;
            if (f.lo < f.hi && sorted[size_t(f.lo)]->size() == f.depth) {
                terminal.push_back(node);
                report[size_t(node)] = node;
                ++f.lo;
            }
            kids.clear();
            for (int p = f.lo; p < f.hi;) {
                const QChar c = sorted[size_t(p)]->at(f.depth);
                int q = p + 1;
                while (q < f.hi && sorted[size_t(q)]->at(f.depth) == c)
                    ++q;
                kids.push_back({p, q, f.depth + 1, int(edgeLabel.size())});
                edgeLabel.push_back(c.unicode());
                edgeTarget.push_back(-1);
                p = q;
            }
            // The first child is visited next.
            stack.insert(stack.end(), kids.rbegin(), kids.rend());
        }
        edgeBegin.push_back(int(edgeLabel.size()));
        for (int e = edgeBegin[0]; e < edgeBegin[1]; ++e)
            rootNext[edgeLabel[size_t(e)]] = edgeTarget[size_t(e)];
    }

    // Failure and output links, breadth first (a node's links depend on shallower ones only). The
    // root's children fail to the root.
    void link(size_t nodes) {
        fail.assign(nodes, 0);
        std::vector<int> level(edgeTarget.begin() + edgeBegin[0],
                               edgeTarget.begin() + edgeBegin[1]);
        std::vector<int> nextLevel;
        while (!level.empty()) {
            nextLevel.clear();
            for (const int node : level) {
                for (int e = edgeBegin[size_t(node)]; e < edgeBegin[size_t(node) + 1]; ++e) {
                    const ushort u = edgeLabel[size_t(e)];
                    const int n = edgeTarget[size_t(e)];
                    int f = fail[size_t(node)];
                    int target;
                    while (f != 0 && (target = child(f, u)) < 0)
                        f = fail[size_t(f)];
                    target = f == 0 ? rootNext[u] : child(f, u);
                    fail[size_t(n)] = target;
                    if (report[size_t(n)] < 0)
                        report[size_t(n)] = report[size_t(target)];
                    nextLevel.push_back(n);
                }
            }
            level.swap(nextLevel);
        }
    }

    std::vector<int> edgeBegin;    // edges of node n: [edgeBegin[n], edgeBegin[n + 1])
    std::vector<ushort> edgeLabel; // the pool
    std::vector<int> edgeTarget;
    std::vector<int> fail;
    std::vector<int> report;   // nearest terminal node on the failure chain, the node included
    std::vector<int> terminal; // terminal nodes, ascending, one per sorted pattern
    std::vector<int> rootNext; // 0 = no transition (the root is never a child)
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

} // namespace qm
