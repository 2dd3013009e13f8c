#include "matcher.h"

#include <QHash>
#include <deque>
#include <vector>

namespace qm {

namespace {

// Aho-Corasick automaton over UTF-16 code units. The root's transitions are a dense table, since
// scanning falls back to it all the time; deeper nodes rarely have more than a few children.
class Automaton {
public:
    explicit Automaton(const QStringList& patterns) : rootNext(0x10000, 0) {
        nodes.emplace_back();
        for (int p = 0; p < patterns.size(); ++p)
            insert(patterns.at(p), p);
        link();
    }

    // Calls found(pattern) for every occurrence of every pattern in text.
    template <typename F> void scan(const QString& text, F&& found) const {
        int state = 0;
        for (QChar c : text) {
            const ushort u = c.unicode();
            int next;
            while (state != 0 && (next = child(state, u)) < 0)
                state = nodes[state].fail;
            state = state == 0 ? rootNext[u] : child(state, u);
            for (int s = nodes[state].out >= 0 ? state : nodes[state].dict; s >= 0;
                 s = nodes[s].dict)
                found(nodes[s].out);
        }
    }

private:
    struct Node {
        std::vector<std::pair<ushort, int>> next;
        int fail = 0;
        int out = -1;  // pattern ending here
        int dict = -1; // nearest node on the fail chain where a pattern ends
    };

    int child(int node, ushort u) const {
        if (node == 0)
            return rootNext[u] ? rootNext[u] : -1;
        for (const auto& [c, n] : nodes[node].next)
            if (c == u)
                return n;
        return -1;
    }

    void insert(const QString& pattern, int id) {
        int node = 0;
        for (QChar c : pattern) {
            const ushort u = c.unicode();
            int n = child(node, u);
            if (n < 0) {
                n = int(nodes.size());
                nodes.emplace_back();
                if (node == 0)
                    rootNext[u] = n;
                else
                    nodes[node].next.emplace_back(u, n);
            }
            node = n;
        }
        nodes[node].out = id;
    }

    void link() {
        std::deque<int> queue;
        for (int u = 0; u < 0x10000; ++u)
            if (rootNext[u])
                queue.push_back(rootNext[u]);
        std::vector<std::pair<ushort, int>> kids;
        while (!queue.empty()) {
            const int node = queue.front();
            queue.pop_front();
            for (const auto& [u, n] : nodes[node].next) {
                int f = nodes[node].fail;
                int target;
                while (f != 0 && (target = child(f, u)) < 0)
                    f = nodes[f].fail;
                target = child(f, u);
                nodes[n].fail = target > 0 && target != n ? target : 0;
                const Node& fn = nodes[nodes[n].fail];
                nodes[n].dict = fn.out >= 0 ? nodes[n].fail : fn.dict;
                queue.push_back(n);
            }
        }
    }

    std::vector<Node> nodes;
    std::vector<int> rootNext; // 0 = no transition (the root is never a child)
};

} // namespace

QVector<QVector<int>> findOccurrences(const QStringList& names, const QStringList& texts) {
    // Repeated names share one pattern.
    QHash<QString, int> patternOf;
    QStringList patterns;
    QVector<int> nameToPattern(names.size(), -1);
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name.isEmpty())
            continue;
        auto it = patternOf.find(name);
        if (it == patternOf.end()) {
            it = patternOf.insert(name, patterns.size());
            patterns.append(name);
        }
        nameToPattern[i] = it.value();
    }

    QVector<QVector<int>> perPattern(patterns.size());
    if (!patterns.isEmpty()) {
        const Automaton automaton(patterns);
        std::vector<int> lastText(patterns.size(), -1);
        for (int j = 0; j < texts.size(); ++j)
            automaton.scan(texts.at(j), [&](int p) {
                if (lastText[p] != j) {
                    lastText[p] = j;
                    perPattern[p].append(j);
                }
            });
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
