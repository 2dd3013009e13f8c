/*
 * Turns the text of an ALE into either a list of the clips it names or a series of events with
 * source in and out points. Both ways read the heading and column names first, then go on with the
 * same line reader, so the rows start exactly where the heading stopped. Fields are found by the
 * position of their column, and a row shorter than the heading gives empty values. What spoils the
 * whole list returns no value and a message in the error string, while a timecode that cannot be
 * read in one row stays with that row's event.
 */
#include "cliplists.h"
#include "listevents.h"
#include "listrecords.h"
#include "listtext.h"

#include <algorithm>
#include <optional>
#include <vector>

// Avid Log Exchange files, read as bytes (see listtext.h).

namespace qm {

using namespace listtext;

namespace {

// The fields of a line, trimmed.
std::vector<View> tabFields(View line) {
    std::vector<View> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        // At the last field tab is npos, and the huge length that results is clipped by substr to
        // the end of the line. An empty line therefore gives one empty field, not none.
        fields.push_back(trimmed(line.substr(start, tab - start)));
        if (tab == View::npos)
            return fields;
        start = tab + 1;
    }
}

// The first `wanted` fields of a row, untrimmed, found 16 bytes at a time; returns how many the
// row has of them.
size_t leadingFields(View line, View* fields, size_t wanted) {
    // The caller provides room for `wanted` fields, at least one, and reads no more of them than
    // the count returned. For "A", "B" and "C" with tabs between them, wanted 2 stops at the
    // second tab and returns 2; wanted 4 reaches the end and returns 3.
    const size_t n = line.size();
    size_t count = 0, start = 0, from = 0;
#ifdef QM_HAVE_SSE2
    const __m128i tab = _mm_set1_epi8('\t');
    // Only whole blocks of 16 are loaded, so nothing past the end of the line is touched: a row of
    // 40 bytes gives two blocks, and the loop below takes the last 8 bytes. `start` carries over,
    // so a field may span blocks.
    for (; from + 16 <= n; from += 16) {
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from)), tab)));
        // Each set bit is a tab, lowest first, which is the order in the line; mask &= mask - 1
        // clears the one just handled.
        for (; mask; mask &= mask - 1) {
            const size_t at = from + size_t(__builtin_ctz(mask));
            fields[count++] = line.substr(start, at - start);
            start = at + 1;
            if (count == wanted)
                return count;
        }
    }
#endif
    for (; from < n; ++from)
        if (line[from] == '\t') {
            fields[count++] = line.substr(start, from - start);
            start = from + 1;
            if (count == wanted)
                return count;
        }
    // The last field has no tab after it. It is reached only while fewer than `wanted` have been
    // found, so there is still a slot for it.
    fields[count++] = line.substr(start);
    return count;
}

// What an ALE says before its rows: read up to and with its "Data" line, or up to the first line
// that shows it is no ALE.
struct AleHeading {
    bool begun = false; // it begins with "Heading"
    bool data = false;  // its "Data" line was read
    View delimiter;     // FIELD_DELIM
    View fps;           // FPS
    std::vector<View> columns;
    int linesRead = 0;
};

// Leaves the reader just after the "Data" line, so that the caller's next line is the first row.
// Without a "Data" line it runs to the end of the text, unless the first line that is not blank is
// something other than "Heading", which ends it there.
AleHeading readHeading(Lines& lines) {
    enum Section { Before, Heading, Column, Data };
    Section section = Before;
    AleHeading out;
    View line;
    while (section != Data && lines.next(line)) {
        // Blank lines count too, since the line numbers of the rows are reckoned from this.
        ++out.linesRead;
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
                out.delimiter = pair[1];
            else if (pair.size() >= 2 && equalsUpper(pair[0], "FPS"))
                out.fps = pair[1];
        } else if (section == Column && out.columns.empty()) {
            // Only the first line of the section that is not blank names the columns; later ones
            // up to "Data" are passed over.
            out.columns = tabFields(t);
        }
    }
    out.begun = section != Before;
    out.data = section == Data;
    return out;
}

} // namespace

// Collects the values of up to four columns that can name a clip. `error` is written without a
// check, so it must point to a string.
std::optional<ClipList> parseAle(const QByteArray& bytes, QString* error) {
    const View text = textOf(bytes);
    View line;
    Lines lines(text);
    // The heading and the columns; the rows are read below, once the columns are known.
    const AleHeading heading = readHeading(lines);
    const View delimiter = heading.delimiter;
    const std::vector<View>& columns = heading.columns;
    if (!heading.begun) {
        *error = QStringLiteral("it does not begin with "
                                "\"Heading\"");
        return std::nullopt;
    }
    if (!delimiter.empty() && delimiter != "TABS") {
        *error = QStringLiteral("its fields are separated by %1; only TABS can be read")
                     .arg(QString::fromLatin1(delimiter.data(), int(delimiter.size())));
        return std::nullopt;
    }
    if (columns.empty() || !heading.data) {
        *error = QStringLiteral("it has no \"%1\" section")
                     .arg(columns.empty() ? QStringLiteral("Column") : QStringLiteral("Data"));
        return std::nullopt;
    }

    // The order matters twice: positions 0 and 1 are the columns holding file names and 2 is the
    // tape, as the code below tests by number; and columns are taken up in this order, not the
    // file's, so "Source File" comes before "Filename".
    static const QStringList wanted = {QStringLiteral("Source File"), QStringLiteral("Filename"),
                                       QStringLiteral("Tape"), QStringLiteral("Name")};
    QStringList labels;         // as the file spells them; ASCII, since they equal the wanted names
    std::vector<size_t> at;     // the column of each wanted kind that the file has
    std::vector<bool> fileKind; // whether its values are file names
    std::vector<int> wantedAt;  // which of the wanted columns it is
    for (int wi = 0; wi < wanted.size(); ++wi) {
        const QString& w = wanted.at(wi);
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString name = QString::fromLatin1(columns[c].data(), int(columns[c].size()));
            if (name.compare(w, Qt::CaseInsensitive) == 0) {
                labels << name;
                at.push_back(c);
                fileKind.push_back(w == wanted[0] || w == wanted[1]);
                wantedAt.push_back(wi);
                // The first column of that name wins, so a repeated heading cannot enter a kind
                // twice.
                break;
            }
        }
    }
    if (labels.isEmpty()) {
        *error =
            QStringLiteral("it has none of the columns %1").arg(wanted.join(QLatin1String(", ")));
        return std::nullopt;
    }
    // The reel is the tape; the source path the "Source File", else the "Filename".
    const int tapeAt = int(std::find(wantedAt.begin(), wantedAt.end(), 2) - wantedAt.begin());
    // A search that finds nothing gives the size of the list, which the `< width` tests below turn
    // into an empty value. With only "Tape" and "Name" in the file, wantedAt is {2, 3}, tapeAt is
    // 0 and pathAt is 2, the width itself.
    const int pathAt = int(std::find(fileKind.begin(), fileKind.end(), true) - fileKind.begin());
    Records records(labels.size());
    // Once in the data, every line is a row: a clip may be called "Column". A row is split only
    // as far as the last wanted column; a log has many more.
    const size_t last = *std::max_element(at.begin(), at.end());
    // One buffer serves all rows. With "Name" in column 0 and "Tape" in column 4, `at` is {4, 0}
    // and five fields are split from each row.
    std::vector<View> fields(last + 1);
    std::vector<View> values(at.size());
    while (lines.next(line)) {
        if (line.empty())
            continue;
        const size_t count = leadingFields(line, fields.data(), last + 1);
        // The test against count keeps out what an earlier, longer row left in the buffer.
        for (size_t k = 0; k < at.size(); ++k)
            values[k] = at[k] < count ? trimmed(fields[at[k]]) : View();
        records.add(values.data());
    }
    const Decoder decode(text, lines.ascii());
    ClipList list = records.finish(
        ListFormat::Ale, labels, labels, decode, [&](const View* texts, View* names) {
            // `names` has two slots beyond the wanted columns: the reel at `width` and the source
            // path at `width + 1`. Those two are passed on whole, while values of the file name
            // columns are cut to their last path element before the stem is taken.
            const size_t width = fileKind.size();
            for (size_t k = 0; k < width; ++k)
                names[k] =
                    mediaStem(fileKind[k] ? lastPathElement(texts[k], decode) : texts[k], decode);
            names[width] = size_t(tapeAt) < width ? texts[tapeAt] : View();
            names[width + 1] = size_t(pathAt) < width ? texts[pathAt] : View();
        });
    if (list.kinds.isEmpty()) {
        *error = QStringLiteral("no row has a value in the columns %1")
                     .arg(labels.join(QLatin1String(", ")));
        return std::nullopt;
    }
    return list;
}

// Gives one event for each row that has a Start. `rate` applies only when the heading has no FPS
// value.
std::optional<QVector<ListEvent>> readAleEvents(const QByteArray& bytes, const TimecodeRate& rate,
                                                QString* error) {
    const View text = textOf(bytes);
    const Decoder decode(text, false);
    struct Row {
        int line;
        View text;
    };
    std::vector<Row> rows;
    View line;
    Lines lines(text);
    const AleHeading heading = readHeading(lines);
    const View fps = heading.fps;
    const std::vector<View>& columns = heading.columns;
    if (!heading.begun) {
        *error = QStringLiteral("it does not begin with \"Heading\"");
        return std::nullopt;
    }
    for (int lineNumber = heading.linesRead + 1; lines.next(line); ++lineNumber)
        if (!line.empty())
            rows.push_back({lineNumber, line});
    const auto column = [&columns](View upperName) {
        for (size_t c = 0; c < columns.size(); ++c)
            if (equalsUpper(columns[c], upperName))
                return int(c);
        return -1;
    };
    const int start = column("START"), end = column("END"), duration = column("DURATION");
    const int tape = column("TAPE"), soundroll = column("SOUNDROLL"), name = column("NAME");
    const int sourceFile = column("SOURCE FILE");
    // Start is required, but either End or Duration is enough to find the out point.
    if (start < 0 || (end < 0 && duration < 0)) {
        *error = QStringLiteral("it has no %1 column")
                     .arg(start < 0 ? QStringLiteral("Start") : QStringLiteral("End"));
        return std::nullopt;
    }
    Timecode plain, drop;
    try {
        // Both timecodes serve as patterns that the rows copy. A rate that cannot be read ends the
        // whole import here, since no row could be counted without it.
        const TimecodeRate at = fps.empty() ? rate : videoRate(decode(fps));
        plain = Timecode(at);
        drop = plain.drop_frame ? plain : Timecode(TimecodeRate(at.text() + QLatin1Char('d')));
    } catch (const TimecodeInputError& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    // Bases of 30 and 60 pass; 24, 25, 50 and 120 do not.
    const bool dropExists =
        !plain.ms_frame && plain._int_framerate % 30 == 0 && plain._int_framerate <= 60;

    QVector<ListEvent> events;
    events.reserve(int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<View> fields = tabFields(rows[r].text);
        const auto value = [&fields](int c) {
            // A column the file lacks is -1 and reads as empty, just like a field missing from a
            // short row.
            return c >= 0 && size_t(c) < fields.size() ? fields[size_t(c)] : View();
        };
        if (value(start).empty())
            continue;
        ListEvent e(plain);
        e.line = rows[r].line;
        // Counts the rows that are not blank, including those skipped for want of a Start, so it
        // can differ from the line and may have gaps.
        e.number = QString::number(r + 1);
        e.reel = decode(value(tape).empty() ? value(soundroll) : value(tape));
        e.clipName = decode(value(name));
        e.sourceFile = decode(value(sourceFile));
        // A ";" before the frames marks drop-frame, which only some rates have.
        const auto read = [&](View v, Timecode& out) {
            const QString t = decode(v);
            // "01:00:00;02" has 11 characters with the ";" at index 8. At a rate that is itself
            // drop-frame, a ":" there counts as drop-frame too.
            const bool isDrop = plain.drop_frame || (v.size() == 11 && v[8] == ';');
            if (isDrop && !dropExists)
                throw TimecodeInputError(
                    QStringLiteral("Timecode \"%1\" is drop-frame, which a rate of %2 does "
                                   "not have.")
                        .arg(t, plain.framerate()));
            // The pattern has to be copied in before the label is counted, because label_frames is
            // called on `out` itself.
            out = isDrop ? drop : plain;
            out.frames = out.label_frames(t);
        };
        try {
            read(value(start), e.sourceIn);
            // End is preferred when a row has both; Duration is added to the start only when End
            // is empty.
            if (!value(end).empty()) {
                read(value(end), e.sourceOut);
            } else if (!value(duration).empty()) {
                Timecode length = plain;
                read(value(duration), length);
                e.sourceOut = e.sourceIn + length;
            } else {
                e.error = QStringLiteral("The row has no %1.")
                              .arg(end >= 0 ? QStringLiteral("End") : QStringLiteral("Duration"));
            }
            // Equal in and out points are accepted.
            if (e.readable() && !(e.sourceIn <= e.sourceOut))
                e.error = QStringLiteral("Its End %1 comes before its Start %2.")
                              .arg(e.sourceOut.toString(), e.sourceIn.toString());
        } catch (const TimecodeInputError& x) {
            e.error = QString::fromUtf8(x.what());
        }
        // A row with an error is kept, so that it can be shown with its line and its reason.
        events.append(std::move(e));
    }
    return events;
}

} // namespace qm
