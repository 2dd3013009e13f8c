#include "cliplists.h"

#include "mediascan.h"
#include "pathrules.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>
#include <array>
#include <vector>

namespace qm {

namespace {

const QByteArray utf8Bom("\xef\xbb\xbf");

// White space inside and around the lines of both lists. Only ASCII: detection looks at the
// bytes of UTF-8 text, where a byte such as 85 hex is part of a letter.
bool isWhite(QChar c) {
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f';
}

template <typename View> QChar at(View v, int i) {
    return QChar(v.at(i));
}

// Calls f with each line of the text, without its line end and trailing white space. CR LF,
// LF and CR end a line; a line end at the very end makes no further line. View is QStringView
// or QLatin1String, so that detection can look at the bytes without decoding them; f returns
// false to stop.
template <typename View, typename F> void forEachLine(View text, F f) {
    const int n = int(text.size());
    int start = 0;
    while (start < n) {
        int end = start;
        while (end < n && at(text, end) != QLatin1Char('\n') && at(text, end) != QLatin1Char('\r'))
            ++end;
        int last = end;
        while (last > start && isWhite(at(text, last - 1)))
            --last;
        if (!f(text.mid(start, last - start)))
            return;
        if (end + 1 < n && at(text, end) == QLatin1Char('\r') &&
            at(text, end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
}

template <typename View> View trimmedView(View v) {
    int a = 0, b = int(v.size());
    while (a < b && isWhite(at(v, a)))
        ++a;
    while (b > a && isWhite(at(v, b - 1)))
        --b;
    return v.mid(a, b - a);
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "01:00:04:05", or with ";" (drop frame) or "." before the frames.
template <typename View> bool isTimecode(View t) {
    if (t.size() != 11)
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10})
        if (!isDigit(at(t, i)))
            return false;
    auto sep = [&](int i, const char* allowed) {
        for (const char* a = allowed; *a; ++a)
            if (at(t, i) == QLatin1Char(*a))
                return true;
        return false;
    };
    return sep(2, ":;") && sep(5, ":;") && sep(8, ":;.,");
}

// The fields of a CMX 3600 event line: number, reel, track, a transition of one to three fields
// ("C", "D 030", "W001 030", "K B 030"), and four timecodes. Fewer than 8 fields when the line is
// no event line.
constexpr int maxEventFields = 11;

template <typename View> int eventFields(View line, std::array<View, maxEventFields>& fields) {
    int count = 0;
    const int n = int(line.size());
    int i = 0;
    while (true) {
        while (i < n && isWhite(at(line, i)))
            ++i;
        if (i == n)
            break;
        if (count == maxEventFields)
            return 0;
        const int start = i;
        while (i < n && !isWhite(at(line, i)))
            ++i;
        fields[count++] = line.mid(start, i - start);
        if (count == 1) {
            for (int k = 0; k < int(fields[0].size()); ++k)
                if (!isDigit(at(fields[0], k)))
                    return 0;
        }
    }
    if (count < 8)
        return 0;
    for (int k = count - 4; k < count; ++k)
        if (!isTimecode(fields[k]))
            return 0;
    return count;
}

template <typename View> bool isEventLine(View line) {
    std::array<View, maxEventFields> fields;
    return eventFields(line, fields) > 0;
}

// The fields of an ALE line, each without surrounding white space.
QVector<QStringView> tabFields(QStringView line) {
    QVector<QStringView> fields;
    int start = 0;
    while (true) {
        const int tab = int(line.indexOf(QLatin1Char('\t'), start));
        const int end = tab < 0 ? int(line.size()) : tab;
        fields << line.mid(start, end - start).trimmed();
        if (tab < 0)
            return fields;
        start = tab + 1;
    }
}

bool hasMediaExtension(const QString& fileName) {
    static const QStringList extensions = mediaExtensions();
    const QString ext = path::extension(fileName);
    return !ext.isEmpty() && extensions.contains(ext, Qt::CaseInsensitive);
}

// A file name as the scan sees a list name: without its extension when that is a media
// extension. Other dots are part of the name ("ZZ100_501.LAY3.01").
QString mediaStem(const QString& fileName) {
    return hasMediaExtension(fileName) ? path::stem(fileName) : fileName;
}

// The file name of a path written by any system.
QString lastPathElement(const QString& p) {
    return path::fileName(p, Platform::Windows);
}

// Keeps the kinds that some record has a value of, and the records that have any value.
ClipList compact(ListFormat format, const QStringList& labels, const QStringList& keys,
                 const QVector<QStringList>& raw) {
    QVector<int> present;
    for (int k = 0; k < labels.size(); ++k)
        for (const QStringList& r : raw)
            if (!r.at(k).isEmpty()) {
                present << k;
                break;
            }
    ClipList list;
    list.format = format;
    for (int k : present) {
        list.kinds << labels.at(k);
        list.keys << keys.at(k);
    }
    list.records.reserve(raw.size());
    for (const QStringList& r : raw) {
        QStringList values;
        bool any = false;
        for (int k : present) {
            values << r.at(k);
            any = any || !r.at(k).isEmpty();
        }
        if (any)
            list.records << values;
    }
    return list;
}

} // namespace

ListFormat detectListFormat(const QByteArray& bytes, const QString& path) {
    const QString ext = path::extension(lastPathElement(path)).toLower();
    const auto byExtension = [&] {
        if (ext == QLatin1String(".edl"))
            return ListFormat::Edl;
        if (ext == QLatin1String(".ale"))
            return ListFormat::Ale;
        return ListFormat::Summary;
    };
    // No EDL or ALE holds a zero byte; UTF-16 text of the Latin letters is half zeros.
    if (bytes.contains('\0'))
        return ListFormat::Summary;
    const QByteArray body = bytes.startsWith(utf8Bom) ? bytes.mid(utf8Bom.size()) : bytes;
    const QLatin1String text(body.constData(), body.size());
    bool ale = false;
    forEachLine(text, [&](QLatin1String line) {
        if (line.isEmpty())
            return true;
        ale = trimmedView(line) == QLatin1String("Heading");
        return false;
    });
    if (ale)
        return ListFormat::Ale;
    bool edl = false;
    forEachLine(text, [&](QLatin1String line) {
        edl = isEventLine(line);
        return !edl;
    });
    // A summary saved as plain text keeps going to the summary reader, even if some of its lines
    // look like events.
    if (edl && !body.contains("_ TAPE NAME _"))
        return ListFormat::Edl;
    return edl ? ListFormat::Summary : byExtension();
}

QString decodeListText(const QByteArray& bytes) {
    const int skip = bytes.startsWith(utf8Bom) ? utf8Bom.size() : 0;
    const char* data = bytes.constData() + skip;
    const int size = bytes.size() - skip;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForMib(106)->toUnicode(data, size, &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(data, size);
}

std::optional<ClipList> parseEdl(const QByteArray& bytes, QString* error) {
    struct Event {
        QStringView number; // leading zeros removed
        QStringView reel;
        QString path;
        QString name;
        bool black = false;
        bool aux = false;
    };
    const QString text = decodeListText(bytes);
    std::vector<Event> events;
    int pairFirst = -1; // the outgoing line of a dissolve or wipe whose incoming line is current
    forEachLine(QStringView(text), [&](QStringView line) {
        std::array<QStringView, maxEventFields> fields;
        if (eventFields(line, fields) > 0) {
            Event e;
            e.number = fields[0];
            while (e.number.size() > 1 && e.number.front() == QLatin1Char('0'))
                e.number = e.number.mid(1);
            e.reel = fields[1];
            const QString reel = e.reel.toString().toUpper();
            e.black = reel == QLatin1String("BL") || reel == QLatin1String("BLK") ||
                      reel == QLatin1String("BLACK");
            e.aux = reel == QLatin1String("AX") || reel == QLatin1String("AUX");
            pairFirst =
                !events.empty() && events.back().number == e.number ? int(events.size()) - 1 : -1;
            events.push_back(e);
            return true;
        }
        const QStringView body = trimmedView(line);
        if (events.empty() || !body.startsWith(QLatin1Char('*')))
            return true;
        const int colon = body.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return true;
        const QString key = body.mid(1, colon - 1).toString().simplified().toUpper();
        const QString value = body.mid(colon + 1).trimmed().toString();
        const bool from = key == QLatin1String("FROM CLIP NAME");
        const bool to = key == QLatin1String("TO CLIP NAME");
        const bool file = key == QLatin1String("FROM CLIP") || key == QLatin1String("FROM FILE") ||
                          key == QLatin1String("SOURCE FILE");
        if (value.isEmpty() || !(from || to || file))
            return true;
        // "FROM" comments after a dissolve's two lines describe the outgoing clip first.
        Event* target = &events.back();
        if (!to && pairFirst >= 0) {
            Event& first = events[pairFirst];
            if ((file ? first.path : first.name).isEmpty())
                target = &first;
        }
        QString& slot = file ? target->path : target->name;
        if (slot.isEmpty())
            slot = value;
        return true;
    });
    if (events.empty()) {
        *error = QStringLiteral("it is not an edit decision list: no event lines");
        return std::nullopt;
    }
    QVector<QStringList> raw;
    raw.reserve(int(events.size()));
    for (const Event& e : events) {
        if (e.black)
            continue;
        const bool nameIsFile = hasMediaExtension(e.name);
        QString file;
        if (!e.path.isEmpty())
            file = mediaStem(lastPathElement(e.path));
        else if (nameIsFile)
            file = mediaStem(e.name);
        raw << QStringList{file, nameIsFile ? QString() : e.name,
                           e.aux ? QString() : e.reel.toString()};
    }
    ClipList list = compact(
        ListFormat::Edl,
        {QStringLiteral("File name"), QStringLiteral("Clip name"), QStringLiteral("Reel name")},
        {QStringLiteral("file"), QStringLiteral("clip"), QStringLiteral("reel")}, raw);
    if (list.kinds.isEmpty()) {
        *error = QStringLiteral("no event names a clip: all are black or AX without a clip name");
        return std::nullopt;
    }
    return list;
}

std::optional<ClipList> parseAle(const QByteArray& bytes, QString* error) {
    enum Section { Before, Heading, Column, Data };
    const QString text = decodeListText(bytes);
    Section section = Before;
    QString delimiter;
    QStringList columns;
    bool sawColumn = false;
    QVector<QStringView> rows;
    forEachLine(QStringView(text), [&](QStringView line) {
        // Once in the data, every line is a row: a clip may be called "Column".
        if (section == Data) {
            if (!line.isEmpty())
                rows << line;
            return true;
        }
        const QStringView t = trimmedView(line);
        if (t.isEmpty())
            return true;
        if (t == QLatin1String("Heading")) {
            section = Heading;
        } else if (section == Before) {
            return false;
        } else if (t == QLatin1String("Column")) {
            section = Column;
            sawColumn = true;
        } else if (t == QLatin1String("Data")) {
            section = Data;
        } else if (section == Heading) {
            const QVector<QStringView> pair = tabFields(t);
            if (pair.size() >= 2 && pair[0] == QLatin1String("FIELD_DELIM"))
                delimiter = pair[1].toString();
        } else if (section == Column && columns.isEmpty()) {
            for (QStringView c : tabFields(t))
                columns << c.toString();
        }
        return true;
    });
    if (section == Before) {
        *error = QStringLiteral("it is not an Avid Log Exchange file: it does not begin with "
                                "\"Heading\"");
        return std::nullopt;
    }
    if (!delimiter.isEmpty() && delimiter != QLatin1String("TABS")) {
        *error =
            QStringLiteral("its fields are separated by %1; only TABS can be read").arg(delimiter);
        return std::nullopt;
    }
    if (!sawColumn || columns.isEmpty() || section != Data) {
        *error = QStringLiteral("it has no \"%1\" section")
                     .arg(columns.isEmpty() ? QStringLiteral("Column") : QStringLiteral("Data"));
        return std::nullopt;
    }
    static const QStringList wanted = {QStringLiteral("Source File"), QStringLiteral("Filename"),
                                       QStringLiteral("Tape"), QStringLiteral("Name")};
    QStringList labels;
    QVector<int> at;        // the column of each wanted kind that the file has
    QVector<bool> fileKind; // whether its values are file names
    for (const QString& w : wanted) {
        for (int c = 0; c < columns.size(); ++c)
            if (columns.at(c).compare(w, Qt::CaseInsensitive) == 0) {
                labels << columns.at(c);
                at << c;
                fileKind << (w == wanted[0] || w == wanted[1]);
                break;
            }
    }
    if (labels.isEmpty()) {
        *error =
            QStringLiteral("it has none of the columns %1").arg(wanted.join(QLatin1String(", ")));
        return std::nullopt;
    }
    QVector<QStringList> raw;
    raw.reserve(rows.size());
    for (QStringView line : rows) {
        const QVector<QStringView> row = tabFields(line);
        QStringList values;
        for (int k = 0; k < at.size(); ++k) {
            const QString v = at[k] < row.size() ? row[at[k]].toString() : QString();
            values << mediaStem(fileKind[k] ? lastPathElement(v) : v);
        }
        raw << values;
    }
    ClipList list = compact(ListFormat::Ale, labels, labels, raw);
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
    const int n = list.kinds.size();
    QStringList names;
    if (kind < 0 || kind >= n)
        return names;
    QSet<QString> seen;
    seen.reserve(list.records.size());
    for (const QStringList& r : list.records) {
        for (int step = 0; step < n; ++step) {
            const QString& v = r.at((kind + step) % n);
            if (v.isEmpty())
                continue;
            if (!seen.contains(v)) {
                seen.insert(v);
                names << v;
            }
            break;
        }
    }
    return names;
}

QList<KindInfo> kindInfos(const ClipList& list) {
    QList<KindInfo> infos;
    for (int k = 0; k < list.kinds.size(); ++k) {
        KindInfo info;
        info.label = list.kinds.at(k);
        info.key = list.keys.at(k);
        info.count = listNames(list, k).size();
        for (const QStringList& r : list.records)
            if (!r.at(k).isEmpty()) {
                info.example = r.at(k);
                break;
            }
        infos << info;
    }
    return infos;
}

std::optional<QByteArray> readListFile(const QString& path, QString* error) {
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("it is a folder");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace qm
