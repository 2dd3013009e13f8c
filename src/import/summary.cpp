#include "summary.h"

#include "common/readfile.h"

#include <QtEndian>
#include <array>

namespace qm {

namespace {

// A million names make 86 MB; nothing larger is a summary.
constexpr qint64 maxSummaryBytes = qint64(1) << 30;

// What the single pass notes about each code unit. The hints only say that a line may hold the
// header or the closing mark; the line is then searched for it.
enum : uchar {
    LineBreak = 1,
    FieldSpace = 2,
    ClosingHint = 4, // '#'
    HeaderHintT = 8, // 'T', 'P' and 'M' of "_ TAPE NAME _"
    HeaderHintP = 16,
    HeaderHintM = 32,
    HeaderHints = HeaderHintT | HeaderHintP | HeaderHintM,
};

constexpr std::array<uchar, 0x80> asciiClasses = [] {
    std::array<uchar, 0x80> c{};
    for (const int u : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E})
        c[u] = LineBreak;
    for (const int u : {0x09, 0x1F, 0x20})
        c[u] = FieldSpace;
    c['#'] = ClosingHint;
    c['T'] = HeaderHintT;
    c['P'] = HeaderHintP;
    c['M'] = HeaderHintM;
    return c;
}();

// Classes of the units from 0x80 up, surrogates excepted.
uchar wideClass(ushort u) {
    if (u == 0x85 || u == 0x2028 || u == 0x2029)
        return LineBreak;
    // Every Unicode space separator parts fields.
    return QChar::category(uint(u)) == QChar::Separator_Space ? FieldSpace : 0;
}

// The units of UTF-16LE bytes, read in place whatever the host's byte order and alignment.
class Units {
public:
    explicit Units(const QByteArray& bytes)
        : raw(reinterpret_cast<const uchar*>(bytes.constData())), size(bytes.size() / 2) {}

    ushort operator[](int i) const { return qFromLittleEndian<quint16>(raw + 2 * i); }

    bool isFieldSpace(int i) const {
        const ushort u = (*this)[i];
        return (u < 0x80                    ? asciiClasses[u]
                : u < 0xD800 || u >= 0xE000 ? wideClass(u)
                                            : 0) &
               FieldSpace;
    }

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
        while (f < to && units.isFieldSpace(f))
            ++f;
        int g = f;
        while (g < to && !units.isFieldSpace(g))
            ++g;
        if (g > f)
            names.append(units.text(f, g));
    };

    const int n = units.size;
    int start = 0;
    uchar seen = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = units[i];
        uchar c;
        if (u < 0x80) {
            c = asciiClasses[u];
        } else if (QChar::isSurrogate(u)) {
            if (!QChar::isHighSurrogate(u) || i + 1 >= n || !QChar::isLowSurrogate(units[i + 1]))
                return notText();
            ++i;
            continue;
        } else {
            c = wideClass(u);
        }
        if (!(c & LineBreak)) {
            seen |= c;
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
    std::optional<QByteArray> bytes = readRegularFile(path, maxSummaryBytes, error);
    if (!bytes)
        return std::nullopt;
    return summaryNamesFromBytes(std::move(*bytes), error);
}

} // namespace qm
