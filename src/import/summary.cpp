#include "summary.h"

#include "cliplists.h"

#include <QtEndian>
#include <array>

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#define QM_HAVE_SSE2_SKIP 1
#include <emmintrin.h>
#endif

namespace qm {

namespace {

// What the single pass notes about a unit: a line break, or a hint that the line may hold the
// header or the closing mark (the line is then searched for it). Most units are none of these.
enum : uchar {
    LineBreak = 1,
    ClosingHint = 2, // '#'
    HeaderHintT = 4, // 'T', 'P' and 'M' of "_ TAPE NAME _"
    HeaderHintP = 8,
    HeaderHintM = 16,
    HeaderHints = HeaderHintT | HeaderHintP | HeaderHintM,
};

constexpr std::array<uchar, 0x80> asciiMarks = [] {
    std::array<uchar, 0x80> c{};
    for (const int u : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E})
        c[u] = LineBreak;
    c['#'] = ClosingHint;
    c['T'] = HeaderHintT;
    c['P'] = HeaderHintP;
    c['M'] = HeaderHintM;
    return c;
}();

bool isWideLineBreak(ushort u) {
    return u == 0x85 || u == 0x2028 || u == 0x2029;
}

#ifdef QM_HAVE_SSE2_SKIP
// The first unit from i on that may not be plain text: below 0x20, from 0x80 up, or marked;
// eight units at a time. A unit that needs no look may be returned too.
int skipPlain(const uchar* raw, int i, int n) {
    const __m128i below = _mm_set1_epi16(0x20);
    const __m128i above = _mm_set1_epi16(0x7F);
    const __m128i hash = _mm_set1_epi16('#');
    const __m128i t = _mm_set1_epi16('T');
    const __m128i p = _mm_set1_epi16('P');
    const __m128i m = _mm_set1_epi16('M');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
        // Signed: units from 0x8000 up count as below 0x20.
        __m128i hit = _mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, above));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, hash), _mm_cmpeq_epi16(v, t)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, p), _mm_cmpeq_epi16(v, m)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
    return i;
}
#endif

// Tab, the unit separator and every Unicode space separator.
bool isFieldSpace(ushort u) {
    if (u < 0x80)
        return u == 0x09 || u == 0x1F || u == 0x20;
    return QChar::category(uint(u)) == QChar::Separator_Space;
}

// The units of UTF-16LE bytes, read in place whatever the host's byte order and alignment.
class Units {
public:
    explicit Units(const QByteArray& bytes)
        : raw(reinterpret_cast<const uchar*>(bytes.constData())), size(bytes.size() / 2) {}

    ushort operator[](int i) const { return qFromLittleEndian<quint16>(raw + 2 * i); }

    bool contains(int from, int to, QLatin1String needle) const {
        const int n = needle.size();
        for (int i = from; i + n <= to; ++i) {
            int k = 0;
            while (k < n && (*this)[i + k] == ushort(uchar(needle[k].toLatin1())))
                ++k;
            if (k == n)
                return true;
        }
        return false;
    }

    QString text(int from, int to) const {
        QString s(to - from, Qt::Uninitialized);
        qFromLittleEndian<quint16>(raw + 2 * from, to - from, s.data());
        return s;
    }

    const uchar* raw;
    const int size;
};

} // namespace

std::optional<QStringList> summaryNamesFromBytes(QByteArray bytes, QString* error) {
    static const QLatin1String header("_ TAPE NAME _");
    static const QLatin1String closing("######");
    auto notText = [&] {
        *error = QStringLiteral("it is not UTF-16 text");
        return std::nullopt;
    };
    if (bytes.size() % 2 != 0)
        return notText();

    const Units units(bytes);
    QStringList names;
    bool inList = false;
    bool closed = false; // past the closing line, the rest is only checked to be text

    // The rules for one line, [from, to), given what the pass noted about its units.
    auto line = [&](int from, int to, uchar seen) {
        if ((seen & HeaderHints) == HeaderHints && units.contains(from, to, header)) {
            inList = true;
            return;
        }
        if (!inList)
            return;
        if ((seen & ClosingHint) && units.contains(from, to, closing)) {
            closed = true;
            return;
        }
        int f = from;
        while (f < to && isFieldSpace(units[f]))
            ++f;
        int g = f;
        while (g < to && !isFieldSpace(units[g]))
            ++g;
        if (g > f)
            names.append(units.text(f, g));
    };

    const int n = units.size;
    int start = 0;
    uchar seen = 0;
    for (int i = 0; i < n; ++i) {
#ifdef QM_HAVE_SSE2_SKIP
        i = skipPlain(units.raw, i, n);
        if (i == n)
            break;
#endif
        const ushort u = units[i];
        if (u < 0x80) {
            const uchar mark = asciiMarks[u];
            if (!mark)
                continue;
            if (!(mark & LineBreak)) {
                seen |= mark;
                continue;
            }
        } else if (QChar::isSurrogate(u)) {
            if (!QChar::isHighSurrogate(u) || i + 1 >= n || !QChar::isLowSurrogate(units[i + 1]))
                return notText();
            ++i;
            continue;
        } else if (!isWideLineBreak(u)) {
            continue;
        }
        if (!closed)
            line(start, i, seen);
        // CR LF is one line break.
        if (u == '\r' && i + 1 < n && units[i + 1] == '\n')
            ++i;
        start = i + 1;
        seen = 0;
    }
    // The last line, unless the text ends in a line break (an empty line yields nothing anyway).
    if (!closed && start < n)
        line(start, n, seen);
    bytes = QByteArray();
    return names;
}

std::optional<QStringList> readSummaryFile(const QString& path, QString* error) {
    std::optional<QByteArray> bytes = readListFile(path, error);
    if (!bytes)
        return std::nullopt;
    return summaryNamesFromBytes(std::move(*bytes), error);
}

} // namespace qm
