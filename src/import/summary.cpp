#include "summary.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace qm {

std::optional<QString> decodeUtf16le(const QByteArray& bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const int n = bytes.size() / 2;
    QString text(n, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    ushort* out = reinterpret_cast<ushort*>(text.data());
    for (int i = 0; i < n; ++i)
        out[i] = qFromLittleEndian<quint16>(in + 2 * i);
    for (int i = 0; i < n; ++i) {
        const ushort u = out[i];
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(out[i + 1]))
                return std::nullopt;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return std::nullopt;
        }
    }
    return text;
}

namespace {

bool isLineBreak(ushort u) {
    switch (u) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Field separators: tab, the unit separator and every Unicode space separator.
bool isFieldSpace(QChar c) {
    const ushort u = c.unicode();
    if (u == 0x09 || u == 0x1F || u == 0x20)
        return true;
    return u >= 0x80 && c.category() == QChar::Separator_Space;
}

} // namespace

QStringList summaryNames(const QString& text) {
    static const QString header = QStringLiteral("_ TAPE NAME _");
    static const QString closing = QStringLiteral("######");
    QStringList names;
    bool inList = false;
    const QChar* data = text.constData();
    const int n = text.size();
    int start = 0;
    while (start <= n) {
        int end = start;
        while (end < n && !isLineBreak(data[end].unicode()))
            ++end;
        if (end == n && start == n)
            break; // a line break at the very end makes no further line
        const QStringView line(data + start, end - start);
        if (line.contains(header)) {
            inList = true;
        } else if (inList) {
            if (line.contains(closing))
                break;
            int f = 0;
            while (f < line.size() && isFieldSpace(line[f]))
                ++f;
            int g = f;
            while (g < line.size() && !isFieldSpace(line[g]))
                ++g;
            if (g > f)
                names.append(line.mid(f, g - f).toString());
        }
        // CR LF is one line break.
        if (end < n && data[end] == QLatin1Char('\r') && end + 1 < n &&
            data[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return names;
}

std::optional<QStringList> readSummaryFile(const QString& path, QString* error) {
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("it is a folder");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    const std::optional<QString> text = decodeUtf16le(bytes);
    if (!text) {
        *error = QStringLiteral("it is not UTF-16 text");
        return std::nullopt;
    }
    return summaryNames(*text);
}

} // namespace qm
