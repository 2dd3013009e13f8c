#include "cliplists.h"
#include "listrecords.h"
#include "listtext.h"

#include <algorithm>
#include <optional>
#include <vector>

// Avid Log Exchange files, read as bytes (see listtext.h).

namespace qm {

using namespace listtext;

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
    const int pathAt = int(std::find(fileKind.begin(), fileKind.end(), true) - fileKind.begin());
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

} // namespace qm
