#include "cliplists.h"

#include "common/pathrules.h"
#include "common/readfile.h"
#include "mediascan.h"

#include <QTextCodec>
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>
// Inlined: most strings hashed here are short, and a call would cost more than the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define QM_HAVE_SSE2 1
#include <emmintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QM_PREFETCH(address) __builtin_prefetch(address)
#else
#define QM_PREFETCH(address) ((void)(address))
#endif

// Both lists are read as bytes: their syntax is ASCII, and an EDL names the same clips in many
// events. Only the distinct records are decoded and put through the path rules.

namespace qm {

namespace {

using View = std::string_view;

View textOf(const QByteArray& bytes) {
    View text(bytes.constData(), size_t(bytes.size()));
    const View bom("\xef\xbb\xbf");
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    return text;
}

// White space inside and around lines. Only ASCII: the bytes of a UTF-8 letter are never taken
// for white space.
bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool equalsUpper(View v, View upperCase) {
    return v.size() == upperCase.size() && std::equal(v.begin(), v.end(), upperCase.begin(),
                                                      [](char a, char b) { return upper(a) == b; });
}

View trimmed(View v) {
    while (!v.empty() && isWhite(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isWhite(v.back()))
        v.remove_suffix(1);
    return v;
}

// The first CR or LF from `from` on, or the end of the text. Lines are short, and a call of
// memchr per line costs more than looking at 16 bytes at a time here. The high bits of every byte
// looked at are or-ed into `high`: a list whose bytes are all ASCII needs no check of its
// encoding.
size_t lineBreak(View text, size_t from, unsigned& high) {
    const size_t n = text.size();
#ifdef QM_HAVE_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; from + 16 <= n; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        high |= unsigned(_mm_movemask_epi8(v));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask)
            return from + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    for (; from < n && text[from] != '\n' && text[from] != '\r'; ++from)
        high |= uchar(text[from]) & 0x80;
    return from;
}

// The lines of a text, without their line ends and trailing white space. CR LF, LF and CR end a
// line; a line end at the very end makes no further line.
class Lines {
public:
    explicit Lines(View text) : text(text) {}

    bool next(View& line) {
        if (pos >= text.size())
            return false;
        const size_t end = lineBreak(text, pos, high);
        line = text.substr(pos, end - pos);
        while (!line.empty() && isWhite(line.back()))
            line.remove_suffix(1);
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        return true;
    }

    // Whether the lines read so far are all ASCII.
    bool ascii() const { return high == 0; }

private:
    View text;
    size_t pos = 0;
    unsigned high = 0;
};

// Whether the bytes of `word` that `mask` selects (0xFF each) are all ASCII digits: a digit is
// 0x30 to 0x39, so its high half is 3, also after adding 6. A byte that carries over fails
// itself, whatever it does to the next.
bool digitsAt(quint64 word, quint64 mask) {
    const quint64 high = 0xF0F0F0F0F0F0F0F0ull & mask;
    const quint64 three = 0x3030303030303030ull & mask;
    return (word & high) == three && ((word + (0x0606060606060606ull & mask)) & high) == three;
}

// "01:00:04:05", or with ";" (drop frame) or "." before the frames. Looked at eight bytes at a
// time: there are four timecodes on every event line.
bool isTimecode(View t) {
    if (t.size() != 11)
        return false;
    quint64 head; // "01:00:04"
    quint32 tail; // "4:05"
    std::memcpy(&head, t.data(), 8);
    std::memcpy(&tail, t.data() + 7, 4);
    const auto separator = [](char c) { return c == ':' || c == ';'; };
    return digitsAt(head, 0xFFFF00FFFF00FFFFull) && digitsAt(tail, 0xFFFF00FFull) &&
           separator(t[2]) && separator(t[5]) && (separator(t[8]) || t[8] == '.' || t[8] == ',');
}

// A CMX 3600 event line: number, reel, track, a transition of one to three fields ("C",
// "D 030", "W001 030", "K B 030"), then four timecodes. Only the number and the reel are kept.
struct EventLine {
    View number;
    View reel;
};

bool isEventLine(View line, EventLine& e) {
    line = trimmed(line);
    const size_t n = line.size();
    size_t i = 0;
    while (i < n && isDigit(line[i]))
        ++i;
    if (i == 0 || i == n || !isWhite(line[i]))
        return false;
    e.number = line.substr(0, i);
    while (i < n && isWhite(line[i]))
        ++i;
    const size_t reel = i;
    while (i < n && !isWhite(line[i]))
        ++i;
    e.reel = line.substr(reel, i - reel);
    // The timecodes, from the end.
    size_t end = n;
    for (int k = 0; k < 4; ++k) {
        if (end < i + 12 || !isTimecode(line.substr(end - 11, 11)) || !isWhite(line[end - 12]))
            return false;
        end -= 12;
        while (end > i && isWhite(line[end - 1]))
            --end;
    }
    // Between the reel and the timecodes: the track and the transition. Counted without a
    // branch per byte, which would guess wrong at every field.
    int fields = 0;
    for (size_t j = i; j < end; ++j)
        fields += int(!isWhite(line[j]) & isWhite(line[j - 1]));
    return fields >= 2 && fields <= 4;
}

// The comments of an EDL that name media, and their values.
enum class Comment { Other, FromClipName, ToClipName, File };

Comment comment(View line, View& value) {
    line = trimmed(line);
    if (line.empty() || line.front() != '*')
        return Comment::Other;
    // The spellings that editing systems write, compared whole (a compare of a known length
    // costs a few instructions); any other spelling of a key goes the long way below.
    const auto known = [&](const auto& key) {
        constexpr size_t n = sizeof key - 1;
        if (line.size() < n || std::memcmp(line.data(), key, n) != 0)
            return false;
        value = trimmed(line.substr(n));
        return true;
    };
    if (known("* FROM CLIP NAME:"))
        return Comment::FromClipName;
    if (known("* TO CLIP NAME:"))
        return Comment::ToClipName;
    if (known("* SOURCE FILE:") || known("* FROM CLIP:") || known("* FROM FILE:"))
        return Comment::File;
    // The colon is near: a loop finds it sooner than a library call.
    size_t colon = 1;
    while (colon < line.size() && line[colon] != ':')
        ++colon;
    if (colon == line.size())
        return Comment::Other;
    // The key in capitals, its white space runs as one space: "*  from clip  name:" counts.
    char key[16];
    size_t k = 0;
    bool gap = false;
    for (char c : line.substr(1, colon - 1)) {
        if (isWhite(c)) {
            gap = k > 0;
            continue;
        }
        if (k + (gap ? 2 : 1) > sizeof key)
            return Comment::Other;
        if (gap)
            key[k++] = ' ';
        gap = false;
        key[k++] = upper(c);
    }
    value = trimmed(line.substr(colon + 1));
    const View name(key, k);
    if (name == "FROM CLIP NAME")
        return Comment::FromClipName;
    if (name == "TO CLIP NAME")
        return Comment::ToClipName;
    if (name == "FROM CLIP" || name == "FROM FILE" || name == "SOURCE FILE")
        return Comment::File;
    return Comment::Other;
}

// A hash of the fields of one record. The seed chains them, and no field holds a line end, so the
// fields are stored joined by line ends (see Interner).
quint64 hashOf(const View* fields, int width) {
    quint64 hash = 0;
    for (int k = 0; k < width; ++k)
        hash = XXH3_64bits_withSeed(fields[k].data(), fields[k].size(), hash);
    return hash;
}

// Whether n bytes at a and b are the same. The names of a list are short, and memcmp spends
// longer on choosing its way for a short string than on comparing it.
bool sameBytes(const char* a, const char* b, size_t n) {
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

// UTF-8 when every run of bytes above 7F is valid UTF-8 (the ASCII between them always is),
// otherwise Latin-1.
bool isUtf8(View text) {
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        quint64 words[4];
        if (i + sizeof words <= n) {
            std::memcpy(words, text.data() + i, sizeof words);
            if (!((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080)) {
                i += sizeof words;
                continue;
            }
        }
        if (uchar(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && uchar(text[i]) >= 0x80)
            ++i;
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        utf8->toUnicode(text.data() + start, int(i - start), &state);
        if (state.invalidChars != 0 || state.remainingChars != 0)
            return false;
    }
    return true;
}

// The texts of one list, all decoded alike. Decoding is one to one (valid UTF-8 or Latin-1), so
// two texts are the same name exactly when their bytes are the same.
class Decoder {
public:
    // `ascii`: whether the text is known to be all ASCII, which is UTF-8.
    Decoder(View text, bool ascii) : asUtf8(ascii || isUtf8(text)) {}
    QString operator()(View v) const {
        return asUtf8 ? QString::fromUtf8(v.data(), int(v.size()))
                      : QString::fromLatin1(v.data(), int(v.size()));
    }
    bool utf8() const { return asUtf8; }
    // The length in bytes of a decoded text.
    size_t encodedSize(const QString& s) const {
        return asUtf8 ? size_t(s.toUtf8().size()) : size_t(s.size());
    }

private:
    bool asUtf8;
};

bool isAscii(View v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; });
}

// The length of a file name's extension when that is a media extension, in any letter case;
// otherwise 0.
int mediaExtensionLength(const QString& fileName) {
    static const QStringList extensions = mediaExtensions();
    const QString ext = path::extension(fileName);
    for (const QString& e : extensions)
        if (ext.size() == e.size() && ext.compare(e, Qt::CaseInsensitive) == 0)
            return ext.size();
    return 0;
}

// The same, in bytes of the list. The media extensions are ASCII: an extension in ASCII is
// compared as bytes, any other decoded, as letter case beyond ASCII has its own rules.
size_t mediaExtensionLength(View fileName, const Decoder& decode) {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> upperCase;
        for (const QString& e : mediaExtensions())
            upperCase.push_back(e.toUpper().toStdString());
        return upperCase;
    }();
    // From the last dot on, unless only dots come before it (as path::extension).
    const size_t dot = fileName.rfind('.');
    if (dot == View::npos || fileName.find_first_not_of('.') >= dot)
        return 0;
    const View ext = fileName.substr(dot);
    if (!isAscii(ext))
        return mediaExtensionLength(decode(fileName)) > 0 ? ext.size() : 0;
    for (const std::string& e : extensions)
        if (equalsUpper(ext, e))
            return ext.size();
    return 0;
}

// A file name as the scan sees a list name: without its extension when that is a media
// extension. Other dots are part of the name ("ZZ100_501.LAY3.01").
View mediaStem(View fileName, const Decoder& decode) {
    return fileName.substr(0, fileName.size() - mediaExtensionLength(fileName, decode));
}

// The file name of a path written by any system.
QString lastPathElement(const QString& p) {
    return path::fileName(p, Platform::Windows);
}

bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// The same, in bytes of the list: what follows the last separator, as separators are ASCII.
// Where the path may begin with a drive or a share ("C:", "\\server\share"), or with a letter
// beyond ASCII that a ':' may follow, the path rules tell, on the decoded path.
View lastPathElement(View p, const Decoder& decode) {
    const bool mayHaveRoot =
        (p.size() >= 2 && (p[1] == ':' || (isPathSeparator(p[0]) && isPathSeparator(p[1])))) ||
        (!p.empty() && uchar(p[0]) >= 0x80);
    if (mayHaveRoot)
        return p.substr(p.size() - decode.encodedSize(lastPathElement(decode(p))));
    size_t start = p.size();
    while (start > 0 && !isPathSeparator(p[start - 1]))
        --start;
    return p.substr(start);
}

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
    // fields give, as bytes of the list (empty for none). Only the kinds that some record has a
    // name of are kept, and the records that have any. Names stay bytes until a kind is chosen.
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
        std::vector<int> cells(count * size_t(width));
        std::vector<bool> present(static_cast<size_t>(width));
        std::vector<View> fields(static_cast<size_t>(width)), out(static_cast<size_t>(width));
        for (size_t d = 0; d < count; ++d) {
            distinct.fields(order[d], fields.data());
            names(fields.data(), out.data());
            for (int k = 0; k < width; ++k) {
                const View n = out[size_t(k)];
                int& cell = cells[d * size_t(width) + size_t(k)];
                cell = -1;
                if (!n.empty()) {
                    cell = list.valueCount();
                    list.valueBytes.append(n.data(), int(n.size()));
                    list.valueEnds << list.valueBytes.size();
                }
                present[size_t(k)] = present[size_t(k)] || cell >= 0;
            }
        }
        for (int k = 0; k < width; ++k)
            if (present[size_t(k)]) {
                list.kinds << labels.at(k);
                list.keys << keys.at(k);
            }
        list.cells.reserve(int(cells.size()));
        for (size_t d = 0; d < count; ++d) {
            const int* row = cells.data() + d * size_t(width);
            if (std::none_of(row, row + width, [](int c) { return c >= 0; }))
                continue;
            for (int k = 0; k < width; ++k)
                if (present[size_t(k)])
                    list.cells << row[k];
        }
        return list;
    }

private:
    // Looks up the queued records. Most records of an EDL were seen before, and a lookup waits on
    // memory twice: for the slot and for the record to compare with. Done in three rounds over
    // the queue, the waits of one round overlap: the slots (asked for in add()), then the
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

// Whether two event numbers are the same, leading zeros aside ("0007" and "7"). Numbers of one
// width, as an EDL writes them, are compared as they stand.
bool sameNumber(View a, View b) {
    if (a.size() != b.size()) {
        const auto strip = [](View& v) {
            while (v.size() > 1 && v.front() == '0')
                v.remove_prefix(1);
        };
        strip(a);
        strip(b);
        if (a.size() != b.size())
            return false;
    }
    return sameBytes(a.data(), b.data(), a.size());
}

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
    EventLine event;
    for (Lines lines(text); lines.next(line);) {
        // A summary saved as plain text keeps going to the summary reader, even if its lines
        // look like events.
        if (line.find("_ TAPE NAME _") != View::npos)
            return ListFormat::Summary;
        if (isEventLine(line, event))
            return ListFormat::Edl;
    }
    const QString ext = path::extension(lastPathElement(path)).toLower();
    if (ext == QLatin1String(".edl"))
        return ListFormat::Edl;
    if (ext == QLatin1String(".ale"))
        return ListFormat::Ale;
    return ListFormat::Summary;
}

std::optional<ClipList> parseEdl(const QByteArray& bytes, QString* error) {
    enum { Reel, Name, Path };
    struct Event {
        View number;
        std::array<View, 3> texts;
        bool black = false;
    };
    const View text = textOf(bytes);
    Records records(3);
    // The last two event lines: the comments that follow may still add to both.
    std::optional<Event> older, last;
    bool pair = false; // `last` is the incoming line of a dissolve or wipe, `older` the outgoing
    const auto done = [&](const Event& e) {
        if (!e.black)
            records.add(e.texts.data());
    };
    EventLine event;
    View line;
    Lines lines(text);
    while (lines.next(line)) {
        if (isEventLine(line, event)) {
            Event e;
            e.number = event.number;
            e.texts[Reel] = event.reel;
            e.black = equalsUpper(event.reel, "BL") || equalsUpper(event.reel, "BLK") ||
                      equalsUpper(event.reel, "BLACK");
            pair = last && sameNumber(last->number, e.number);
            if (older)
                done(*older);
            older = last;
            last = e;
            continue;
        }
        View value;
        const Comment c = comment(line, value);
        if (c == Comment::Other || value.empty() || !last)
            continue;
        // "FROM" comments after a dissolve's two lines describe the outgoing clip first.
        const int slot = c == Comment::File ? Path : Name;
        Event* target = &*last;
        if (c != Comment::ToClipName && pair && older->texts[slot].empty())
            target = &*older;
        if (target->texts[slot].empty())
            target->texts[slot] = value;
    }
    if (!last) {
        *error = QStringLiteral("it has no CMX 3600 event lines");
        return std::nullopt;
    }
    if (older)
        done(*older);
    done(*last);

    const Decoder decode(text, lines.ascii());
    ClipList list = records.finish(
        ListFormat::Edl,
        {QStringLiteral("File name"), QStringLiteral("Clip name"), QStringLiteral("Reel name")},
        {QStringLiteral("file"), QStringLiteral("clip"), QStringLiteral("reel")}, decode,
        [&](const View* texts, View* names) {
            const View reel = texts[Reel], path = texts[Path], name = texts[Name];
            const size_t nameExtension = mediaExtensionLength(name, decode);
            if (!path.empty())
                names[0] = mediaStem(lastPathElement(path, decode), decode); // the media file
            else
                names[0] = name.substr(0, nameExtension > 0 ? name.size() - nameExtension : 0);
            names[1] = nameExtension > 0 ? View() : name; // the clip name
            names[2] = equalsUpper(reel, "AX") || equalsUpper(reel, "AUX") ? View() : reel;
        });
    if (list.kinds.isEmpty()) {
        *error = QStringLiteral("no event names a clip: all are black or AX without a clip name");
        return std::nullopt;
    }
    return list;
}

std::optional<ClipList> parseAle(const QByteArray& bytes, QString* error) {
    enum Section { Before, Heading, Column, Data };
    const View text = textOf(bytes);
    const auto tabFields = [](View line) {
        std::vector<View> fields;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(trimmed(line.substr(start, tab - start)));
            if (tab == View::npos)
                return fields;
            start = tab + 1;
        }
    };
    Section section = Before;
    View delimiter;
    std::vector<View> columns;
    std::vector<View> rows;
    View line;
    Lines lines(text);
    while (lines.next(line)) {
        // Once in the data, every line is a row: a clip may be called "Column".
        if (section == Data) {
            if (!line.empty())
                rows.push_back(line);
            continue;
        }
        const View t = trimmed(line);
        if (t.empty())
            continue;
        if (t == "Heading")
            section = Heading;
        else if (section == Before)
            break;
        else if (t == "Column")
            section = Column;
        else if (t == "Data")
            section = Data;
        else if (section == Heading) {
            const std::vector<View> pair = tabFields(t);
            if (pair.size() >= 2 && pair[0] == "FIELD_DELIM")
                delimiter = pair[1];
        } else if (section == Column && columns.empty()) {
            columns = tabFields(t);
        }
    }
    if (section == Before) {
        *error = QStringLiteral("it does not begin with "
                                "\"Heading\"");
        return std::nullopt;
    }
    if (!delimiter.empty() && delimiter != "TABS") {
        *error = QStringLiteral("its fields are separated by %1; only TABS can be read")
                     .arg(QString::fromLatin1(delimiter.data(), int(delimiter.size())));
        return std::nullopt;
    }
    if (columns.empty() || section != Data) {
        *error = QStringLiteral("it has no \"%1\" section")
                     .arg(columns.empty() ? QStringLiteral("Column") : QStringLiteral("Data"));
        return std::nullopt;
    }

    static const QStringList wanted = {QStringLiteral("Source File"), QStringLiteral("Filename"),
                                       QStringLiteral("Tape"), QStringLiteral("Name")};
    QStringList labels;         // as the file spells them; ASCII, since they equal the wanted names
    std::vector<size_t> at;     // the column of each wanted kind that the file has
    std::vector<bool> fileKind; // whether its values are file names
    for (const QString& w : wanted) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString name = QString::fromLatin1(columns[c].data(), int(columns[c].size()));
            if (name.compare(w, Qt::CaseInsensitive) == 0) {
                labels << name;
                at.push_back(c);
                fileKind.push_back(w == wanted[0] || w == wanted[1]);
                break;
            }
        }
    }
    if (labels.isEmpty()) {
        *error =
            QStringLiteral("it has none of the columns %1").arg(wanted.join(QLatin1String(", ")));
        return std::nullopt;
    }
    Records records(labels.size());
    std::vector<View> values(at.size());
    for (View row : rows) {
        const std::vector<View> fields = tabFields(row);
        for (size_t k = 0; k < at.size(); ++k)
            values[k] = at[k] < fields.size() ? fields[at[k]] : View();
        records.add(values.data());
    }
    const Decoder decode(text, lines.ascii());
    ClipList list = records.finish(
        ListFormat::Ale, labels, labels, decode, [&](const View* texts, View* names) {
            for (size_t k = 0; k < fileKind.size(); ++k)
                names[k] =
                    mediaStem(fileKind[k] ? lastPathElement(texts[k], decode) : texts[k], decode);
        });
    if (list.kinds.isEmpty()) {
        *error = QStringLiteral("no row has a value in the columns %1")
                     .arg(labels.join(QLatin1String(", ")));
        return std::nullopt;
    }
    return list;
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

QList<KindInfo> kindInfos(const ClipList& list) {
    QList<KindInfo> infos;
    const int n = list.kinds.size();
    for (int k = 0; k < n; ++k) {
        KindInfo info;
        info.label = list.kinds.at(k);
        info.key = list.keys.at(k);
        info.count = int(nameIndices(list, k).size());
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
