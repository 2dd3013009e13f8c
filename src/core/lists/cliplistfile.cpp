#include "cliplistfile.h"

#include "import/summary.h"

namespace qm {

std::optional<ClipListFile> loadClipList(const QString& path, QString* error, ListFormat* format) {
    // Told by the extension until the bytes are read, so that a refusal names a format.
    ListFormat local;
    if (!format)
        format = &local;
    *format = detectListFormat(QByteArray(), path);
    std::optional<QByteArray> bytes = readListFile(path, error);
    if (!bytes)
        return std::nullopt;
    ClipListFile file;
    file.format = *format = detectListFormat(*bytes, path);
    switch (file.format) {
    case ListFormat::Summary: {
        // The reader takes the bytes over and lets them go as soon as it can.
        std::optional<QStringList> names = summaryNamesFromBytes(std::move(*bytes), error);
        if (!names)
            return std::nullopt;
        file.names = std::move(*names);
        return file;
    }
    case ListFormat::Edl:
    case ListFormat::Ale: {
        std::optional<ClipList> list =
            file.format == ListFormat::Edl ? parseEdl(*bytes, error) : parseAle(*bytes, error);
        if (!list)
            return std::nullopt;
        file.list = std::move(*list);
        return file;
    }
    }
    return std::nullopt;
}

namespace {

// The kind to match by, or -1.
int chosenKind(const ClipListFile& file, const QString& key, const KindChooser& choose) {
    if (!key.isEmpty())
        return findKind(file.list, key);
    if (choose && file.list.kinds.size() > 1)
        return choose(kindInfos(file.list));
    return 0;
}

} // namespace

std::optional<QStringList> namesToMatch(const ClipListFile& file, const QString& key,
                                        const KindChooser& choose) {
    if (file.format == ListFormat::Summary)
        return file.names;
    const int kind = chosenKind(file, key, choose);
    if (kind < 0)
        return std::nullopt;
    return listNames(file.list, kind);
}

std::optional<QVector<ListEntry>> entriesToMatch(const ClipListFile& file, const QString& key,
                                                 const KindChooser& choose) {
    QVector<ListEntry> entries;
    if (file.format == ListFormat::Summary) {
        entries.reserve(file.names.size());
        for (const QString& name : file.names)
            entries.append({name, QString(), QString()});
        return entries;
    }
    const int kind = chosenKind(file, key, choose);
    if (kind < 0)
        return std::nullopt;
    return listEntries(file.list, kind);
}

QString formatKey(ListFormat format) {
    switch (format) {
    case ListFormat::Summary:
        return QStringLiteral("summary");
    case ListFormat::Edl:
        return QStringLiteral("edl");
    case ListFormat::Ale:
        return QStringLiteral("ale");
    }
    return QString();
}

QString formatPhrase(ListFormat format) {
    switch (format) {
    case ListFormat::Summary:
        return QStringLiteral("a summary");
    case ListFormat::Edl:
        return QStringLiteral("an edit decision list");
    case ListFormat::Ale:
        return QStringLiteral("an Avid Log Exchange file");
    }
    return QString();
}

} // namespace qm
