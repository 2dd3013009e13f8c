#pragma once

#include "cliplists.h"
#include "listtext.h"

#include <QtGlobal>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>
// Inlined: most strings hashed here are short, and a call would cost more than the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__GNUC__) || defined(__clang__)
#define QM_PREFETCH(address) __builtin_prefetch(address)
#else
#define QM_PREFETCH(address) ((void)(address))
#endif

// The records of a clip list, each distinct one kept once: the EDL and the ALE reader collect
// them, and the names of a chosen kind are told apart the same way. Called for every event or
// row, so defined here, to be inlined where they are read.
namespace qm::listtext {

// A hash of the fields of one record. The seed chains them, and no field holds a line end, so the
// fields are stored joined by line ends (see Interner).
inline quint64 hashOf(const View* fields, int width) {
    quint64 hash = 0;
    for (int k = 0; k < width; ++k)
        hash = XXH3_64bits_withSeed(fields[k].data(), fields[k].size(), hash);
    return hash;
}

// Whether n bytes at a and b are the same. The names of a list are short, and memcmp spends
// longer on choosing its way for a short string than on comparing it.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        quint64 x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b)
            return false;
    return true;
}

// Distinct records of byte strings (a record: `width` fields), numbered in order of first
// appearance. An EDL looks up one record per event, and waiting on memory costs more than the
// rest of the reading: the table is open-addressed with small slots, and the records lie in one
// compact copy in order.
class Interner {
public:
    explicit Interner(int width, size_t expected = 0) : width(width) {
        if (expected > 0)
            resize(expected * 2);
    }

    int add(const View* fields, quint64 hash) {
        bool fresh;
        return lookUp(fields, hash, true, fresh);
    }
    int add(View v) { return add(&v, hashOf(&v, 1)); }

    // By the hash alone: the first record whose hash has the same upper half, or else a new
    // record, in which case `fresh` is set. A record found this way is the one only if same()
    // says so.
    int addByHash(const View* fields, quint64 hash, bool& fresh) {
        return lookUp(fields, hash, false, fresh);
    }
    bool same(int index, const View* fields) const { return equals(index, fields); }

    // Asks the memory early for what addByHash() and same() will read.
    void prefetchSlot(quint64 hash) const {
        if (!slots.empty())
            QM_PREFETCH(&slots[hash & mask()]);
    }
    void prefetchRecord(int index) const {
        const char* at = arena.data() + start(index);
        QM_PREFETCH(at);
        QM_PREFETCH(arena.data() + ends[size_t(index)] - 1);
    }

    int size() const { return int(ends.size()); }

    // The fields of a record.
    void fields(int index, View* out) const {
        size_t at = start(index);
        for (int k = 0; k < width; ++k) {
            const size_t end = arena.find('\n', at);
            out[k] = View(arena).substr(at, end - at);
            at = end + 1;
        }
    }

private:
    struct Slot {
        quint32 tag = 0;
        int index = -1;
    };
    size_t mask() const { return slots.size() - 1; }
    // The records are parts of a list of at most 1 GiB, with a line end per field: 4 GB hold them.
    quint32 start(int index) const { return index == 0 ? 0 : ends[size_t(index) - 1]; }

    // The record of these fields, compared in full if `exact`, else by the upper half of the
    // hash; a new record if there is none.
    int lookUp(const View* fields, quint64 hash, bool exact, bool& fresh) {
        if (size_t(size() + 1) * 2 > slots.size())
            resize(std::max<size_t>(1024, slots.size() * 2));
        const quint32 tag = quint32(hash >> 32);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = slots[i];
            if (slot.index < 0) {
                fresh = true;
                slot = {tag, size()};
                for (int k = 0; k < width; ++k) {
                    arena.append(fields[k]);
                    arena.push_back('\n');
                }
                ends.push_back(quint32(arena.size()));
                hashes.push_back(hash);
                return slot.index;
            }
            if (slot.tag == tag && (!exact || equals(slot.index, fields))) {
                fresh = false;
                return slot.index;
            }
        }
    }

    // Exact: the sizes must add up, and a field of several holds no line end.
    bool equals(int index, const View* fields) const {
        size_t at = start(index);
        size_t size = 0;
        for (int k = 0; k < width; ++k)
            size += fields[k].size() + 1;
        if (size != ends[size_t(index)] - at)
            return false;
        for (int k = 0; k < width; ++k) {
            const View f = fields[k];
            if (!sameBytes(arena.data() + at, f.data(), f.size()) || arena[at + f.size()] != '\n')
                return false;
            at += f.size() + 1;
        }
        return true;
    }

    // To a power of two of at least `wanted` slots.
    void resize(size_t wanted) {
        size_t n = 1024;
        while (n < wanted)
            n *= 2;
        std::vector<Slot> old(n);
        old.swap(slots);
        for (const Slot& s : old) {
            if (s.index < 0)
                continue;
            size_t i = hashes[size_t(s.index)] & mask();
            while (slots[i].index >= 0)
                i = (i + 1) & mask();
            slots[i] = s;
        }
    }

    const int width;
    std::vector<Slot> slots;
    std::string arena;           // the records, each field followed by a line end
    std::vector<quint32> ends;   // per record, where it ends in `arena`
    std::vector<quint64> hashes; // per record
};

// The records of a list (the texts of an event or row that name its clip), each distinct record
// once: an EDL names the same clip in many events, and a distinct record is decoded and put
// through the path rules only once.
class Records {
public:
    explicit Records(int width) : width(width), distinct(width) {}

    void add(const View* fields) {
        Pending& p = pending[pendingCount++];
        std::copy(fields, fields + width, p.fields.begin());
        p.hash = hashOf(fields, width);
        p.number = number++;
        distinct.prefetchSlot(p.hash);
        if (pendingCount == pending.size())
            flush();
    }

    // The list: `names(fields, out)` sets out[k] to the name of kind k that a distinct record's
    // fields give, as bytes of the list (empty for none), then out[width] to its reel and
    // out[width + 1] to its source path (ClipList::reels, paths). Only the kinds that some record
    // has a name of are kept, and the records that have any. Names stay bytes until a kind is
    // chosen.
    template <typename Names>
    ClipList finish(ListFormat format, const QStringList& labels, const QStringList& keys,
                    const Decoder& decode, Names names) {
        flush();
        const size_t count = size_t(distinct.size());
        // The records in order of first appearance: the order of their numbers, unless a record
        // was told from another of the same hash only after later ones had been added.
        std::vector<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        if (reordered)
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return firstSeen[size_t(a)] < firstSeen[size_t(b)];
            });

        ClipList list;
        list.format = format;
        list.latin1 = !decode.utf8();
        // Per record the cells of its kinds, then of its reel and its source path.
        const size_t stride = size_t(width) + 2;
        std::vector<int> cells(count * stride);
        std::vector<bool> present(static_cast<size_t>(width));
        std::vector<View> fields(static_cast<size_t>(width)), out(stride);
        for (size_t d = 0; d < count; ++d) {
            distinct.fields(order[d], fields.data());
            names(fields.data(), out.data());
            int* row = cells.data() + d * stride;
            for (size_t k = 0; k < stride; ++k) {
                const View n = out[k];
                int& cell = row[k];
                cell = -1;
                if (n.empty())
                    continue;
                // A reel or path that is one of the record's names is stored once.
                for (size_t same = 0; same < k && same < size_t(width) && k >= size_t(width);
                     ++same)
                    if (row[same] >= 0 && out[same].data() == n.data() &&
                        out[same].size() == n.size())
                        cell = row[same];
                if (cell < 0) {
                    cell = list.valueCount();
                    list.valueBytes.append(n.data(), int(n.size()));
                    list.valueEnds << list.valueBytes.size();
                }
            }
            for (int k = 0; k < width; ++k)
                present[size_t(k)] = present[size_t(k)] || row[k] >= 0;
        }
        for (int k = 0; k < width; ++k)
            if (present[size_t(k)]) {
                list.kinds << labels.at(k);
                list.keys << keys.at(k);
            }
        list.cells.reserve(int(count) * width);
        for (size_t d = 0; d < count; ++d) {
            const int* row = cells.data() + d * stride;
            if (std::none_of(row, row + width, [](int c) { return c >= 0; }))
                continue;
            for (int k = 0; k < width; ++k)
                if (present[size_t(k)])
                    list.cells << row[k];
            list.reels << row[width];
            list.paths << row[width + 1];
        }
        return list;
    }

private:
    // Looks up the queued records. Most records of an EDL were seen before, and a lookup waits
    // on memory twice: for the slot and for the record to compare with. Done in three rounds
    // over the queue, the waits of one round overlap: the slots (asked for in add()), then the
    // records, then the comparisons. A record found by its hash but not the same is looked up
    // again, comparing every record of that hash.
    void flush() {
        for (size_t i = 0; i < pendingCount; ++i) {
            Pending& p = pending[i];
            p.index = distinct.addByHash(p.fields.data(), p.hash, p.fresh);
            if (p.fresh)
                firstSeen.push_back(p.number);
        }
        for (size_t i = 0; i < pendingCount; ++i)
            if (!pending[i].fresh)
                distinct.prefetchRecord(pending[i].index);
        for (size_t i = 0; i < pendingCount; ++i) {
            Pending& p = pending[i];
            if (p.fresh || distinct.same(p.index, p.fields.data()))
                continue;
            const int count = distinct.size();
            if (distinct.add(p.fields.data(), p.hash) == count) {
                firstSeen.push_back(p.number);
                reordered = true;
            }
        }
        pendingCount = 0;
    }

    const int width; // at most 4: an ALE gives no more
    Interner distinct;
    struct Pending {
        std::array<View, 4> fields;
        quint64 hash;
        quint32 number; // of the event or row
        int index;
        bool fresh;
    };
    std::array<Pending, 64> pending;
    size_t pendingCount = 0;
    quint32 number = 0;
    std::vector<quint32> firstSeen; // per distinct record, the number of its first event or row
    bool reordered = false;
};

} // namespace qm::listtext
