#include "copy/mhl.h"

#include "common/readfile.h"
#include "common/savefile.h"
#include "copy/copyrules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <limits>

namespace qm::mhl {

namespace {

const QString manifestNs = QStringLiteral("urn:ASC:MHL:v2.0");
const QString chainNs = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");
const QString historyFolder = QStringLiteral("ascmhl");
const QString chainFile = QStringLiteral("ascmhl_chain.xml");
// Far above any real manifest; it only keeps a damaged file from filling the memory.
constexpr qint64 maxHistoryFileBytes = qint64(1) << 30;

QString c4FromDigest(QByteArray number) {
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    // 58^88 > 2^512: 88 digits hold every digest, short ones padded with the alphabet's zero.
    QByteArray digits(88, '1');
    for (int i = digits.size() - 1; i >= 0; --i) {
        int rest = 0;
        for (char& byte : number) {
            const int value = rest * 256 + static_cast<unsigned char>(byte);
            byte = char(value / 58);
            rest = value % 58;
        }
        digits[i] = alphabet[rest];
    }
    return QStringLiteral("c4") + QString::fromLatin1(digits);
}

// The generation number at the start of a manifest's file name.
int generationOf(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4,})_.*\\.mhl$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A path that stays inside the managed folder.
bool isInside(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

// A file read whole and handed to a parser; nothing, with the reason, when either fails. Only a
// regular file is read: a named pipe in its place would block for ever.
template <class Parsed>
std::optional<Parsed> readParsed(const QString& path,
                                 std::optional<Parsed> (*parse)(const QByteArray&, QString*),
                                 QString* error) {
    const std::optional<QByteArray> bytes = qm::readRegularFile(path, maxHistoryFileBytes, error);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, error);
}

// Manifest file names in the history folder, oldest generation first.
QStringList manifestFiles(const QString& history) {
    QStringList names = QDir(history).entryList({QStringLiteral("*.mhl")}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return generationOf(n) == 0; }),
                names.end());
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return generationOf(a) < generationOf(b);
    });
    return names;
}

bool isRoot(QXmlStreamReader& xml, const QString& name, const QString& ns, QString* error) {
    // ASC MHL needs no DOCTYPE; refusing it refuses every entity declaration, whose expansion
    // could make a small file take gigabytes.
    while (!xml.atEnd() && !xml.isStartElement()) {
        if (xml.readNext() == QXmlStreamReader::DTD) {
            *error = QStringLiteral("it declares a DOCTYPE, which ASC MHL files never do");
            return false;
        }
    }
    if (!xml.isStartElement()) {
        *error = xml.hasError() ? xml.errorString() : QStringLiteral("no root element");
        return false;
    }
    if (xml.name() != name || xml.namespaceUri() != ns) {
        *error = QStringLiteral("not an ASC MHL %1 file").arg(name);
        return false;
    }
    return true;
}

// A date as xs:dateTime in the local time with its offset, e.g. 2026-12-15T10:30:01+01:00.
QString dateTimeText(const QDateTime& when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

// NNNN_<folder name>_<YYYY-MM-DD>_<HHMMSS>Z.mhl, in UTC.
QString manifestName(int generation, const QString& folderName, const QDateTime& when) {
    return QStringLiteral("%1_%2_%3Z.mhl")
        .arg(generation, 4, 10, QLatin1Char('0'))
        .arg(folderName, when.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
}

QStringList pathsOf(const QList<Entry>& entries) {
    QStringList paths;
    for (const Entry& e : entries)
        paths << e.path;
    return paths;
}

// Text as a reader gets it back: a reader turns a carriage return written as it is into a line
// feed, so it goes as a character reference.
void writeText(QXmlStreamWriter& xml, const QString& text) {
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(parts.at(i));
    }
}

QByteArray manifestBytes(const Creator& creator, const QList<Entry>& entries) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("hashlist"));
    xml.writeDefaultNamespace(manifestNs);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));

    xml.writeStartElement(QStringLiteral("creatorinfo"));
    xml.writeTextElement(QStringLiteral("creationdate"), dateTimeText(creator.creationDate));
    xml.writeTextElement(QStringLiteral("hostname"), creator.hostName);
    xml.writeStartElement(QStringLiteral("tool"));
    xml.writeAttribute(QStringLiteral("version"), creator.toolVersion);
    xml.writeCharacters(QStringLiteral("Quillmere"));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("processinfo"));
    xml.writeTextElement(QStringLiteral("process"), QStringLiteral("transfer"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("hashes"));
    for (const Entry& e : entries) {
        xml.writeStartElement(QStringLiteral("hash"));
        xml.writeStartElement(QStringLiteral("path"));
        xml.writeAttribute(QStringLiteral("size"), QString::number(e.size));
        xml.writeAttribute(QStringLiteral("lastmodificationdate"), dateTimeText(e.modified));
        writeText(xml, e.path);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("xxh64"));
        xml.writeAttribute(QStringLiteral("action"), e.action == Action::Original
                                                         ? QStringLiteral("original")
                                                         : QStringLiteral("verified"));
        xml.writeAttribute(QStringLiteral("hashdate"),
                           dateTimeText(e.hashDate.isValid() ? e.hashDate : creator.creationDate));
        xml.writeCharacters(verified::hashText(e.xxh64));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray chainBytes(const QList<ChainLink>& links) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ascmhldirectory"));
    xml.writeDefaultNamespace(chainNs);
    for (const ChainLink& link : links) {
        xml.writeStartElement(QStringLiteral("hashlist"));
        xml.writeAttribute(QStringLiteral("sequencenr"), QString::number(link.sequence));
        xml.writeStartElement(QStringLiteral("path"));
        writeText(xml, link.path);
        xml.writeEndElement();
        xml.writeTextElement(QStringLiteral("c4"), link.c4);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace

QString c4id(const QByteArray& bytes) {
    return c4FromDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Sha512));
}

std::optional<QString> c4idOfFile(const QString& path, QString* error) {
    QString why;
    const std::optional<QByteArray> bytes =
        qm::readRegularFile(path, maxHistoryFileBytes, error ? error : &why);
    if (!bytes)
        return std::nullopt;
    return c4id(*bytes);
}

QString unrecordableCharacter(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool allowed = (c >= 0x20 && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) ||
                             c == 0x9 || c == 0xA || c == 0xD;
        if (!allowed)
            return QStringLiteral("U+") +
                   QStringLiteral("%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
    }
    return QString();
}

Creator thisCreator() {
    return {QDateTime::currentDateTime(), QSysInfo::machineHostName(),
            QStringLiteral(QM_APP_VERSION)};
}

std::optional<QList<Record>> parseManifest(const QByteArray& bytes, QString* error) {
    QXmlStreamReader xml(bytes);
    if (!isRoot(xml, QStringLiteral("hashlist"), manifestNs, error))
        return std::nullopt;
    QList<Record> records;
    Record current;
    bool inHash = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.namespaceUri() == manifestNs) {
            if (xml.name() == QLatin1String("hash")) {
                current = Record();
                inHash = true;
            } else if (inHash && xml.name() == QLatin1String("path")) {
                bool ok = false;
                current.size = xml.attributes().value(QLatin1String("size")).toLongLong(&ok);
                if (!ok)
                    current.size = -1;
                current.path = xml.readElementText();
            } else if (inHash && xml.name() == QLatin1String("xxh64")) {
                const QString text = xml.readElementText().trimmed();
                bool ok = false;
                const quint64 value = text.toULongLong(&ok, 16);
                if (!ok || text.size() != 16) {
                    xml.raiseError(QStringLiteral("not an xxh64 hash: %1").arg(text));
                    break;
                }
                current.xxh64 = value;
            }
        } else if (xml.isEndElement() && inHash && xml.name() == QLatin1String("hash")) {
            inHash = false;
            if (current.path.isEmpty()) {
                xml.raiseError(QStringLiteral("a hash without a path"));
                break;
            }
            records.append(current);
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    return records;
}

std::optional<QList<ChainLink>> parseChain(const QByteArray& bytes, QString* error) {
    QXmlStreamReader xml(bytes);
    if (!isRoot(xml, QStringLiteral("ascmhldirectory"), chainNs, error))
        return std::nullopt;
    QList<ChainLink> links;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("hashlist")) {
            xml.skipCurrentElement();
            continue;
        }
        ChainLink link;
        bool ok = false;
        link.sequence = xml.attributes().value(QLatin1String("sequencenr")).toInt(&ok);
        if (!ok || link.sequence < 1) {
            xml.raiseError(QStringLiteral("a hashlist without a sequence number"));
            break;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("path"))
                link.path = xml.readElementText();
            else if (xml.name() == QLatin1String("c4"))
                link.c4 = xml.readElementText().trimmed();
            else
                xml.skipCurrentElement();
        }
        if (link.path.isEmpty() || link.c4.isEmpty()) {
            xml.raiseError(QStringLiteral("a hashlist without its path or C4 id"));
            break;
        }
        links.append(link);
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    return links;
}

bool isLink(const QString& path, QString* error) {
    if (copy::inspectPath(path).kind != copy::PathKind::Link)
        return false;
    *error = QStringLiteral("%1 is a link; the history is never written through a link").arg(path);
    return true;
}

std::optional<QString> makeHistoryFolder(const QString& root, QString* error) {
    const QString history = root + QLatin1Char('/') + historyFolder;
    if (isLink(history, error))
        return std::nullopt;
    if (!QDir().mkpath(history)) {
        *error = QStringLiteral("could not create the folder %1").arg(history);
        return std::nullopt;
    }
    return history;
}

std::optional<QString> writeGeneration(const QString& root, const QList<Entry>& entries,
                                       const Creator& creator, QString* error) {
    const std::optional<QString> made = makeHistoryFolder(root, error);
    if (!made)
        return std::nullopt;
    const QString& history = *made;
    // An unreadable chain is never written over: it is the only record of the earlier
    // generations' ids.
    QList<ChainLink> links;
    const QString chainPath = history + QLatin1Char('/') + chainFile;
    if (isLink(chainPath, error))
        return std::nullopt;
    if (QFileInfo::exists(chainPath)) {
        QString why;
        const std::optional<QList<ChainLink>> parsed = readParsed(chainPath, parseChain, &why);
        if (!parsed) {
            *error = QStringLiteral("could not read %1: %2").arg(chainPath, why);
            return std::nullopt;
        }
        links = *parsed;
    }
    int last = 0;
    for (const ChainLink& link : qAsConst(links))
        last = std::max(last, link.sequence);
    for (const QString& name : manifestFiles(history))
        last = std::max(last, generationOf(name));
    if (last >= std::numeric_limits<int>::max()) {
        *error = QStringLiteral("the history in %1 has no generation number left").arg(history);
        return std::nullopt;
    }

    const QString name =
        manifestName(last + 1, QFileInfo(QDir::cleanPath(root)).fileName(), creator.creationDate);
    const QString path = history + QLatin1Char('/') + name;
    // A name the XML cannot hold would be recorded as another name, or not at all.
    for (const QString& text : QStringList{name} + pathsOf(entries)) {
        const QString bad = unrecordableCharacter(text);
        if (!bad.isEmpty()) {
            *error =
                QStringLiteral("the name %1 holds a character that a manifest cannot hold (%2)")
                    .arg(text, bad);
            return std::nullopt;
        }
    }
    // The files it records are on the disk before the manifest says so, however each was
    // flushed.
    if (!verified::syncFileSystem(root, error))
        return std::nullopt;
    const QByteArray manifest = manifestBytes(creator, entries);
    // A dangling link counts as taken too: nothing is written through it.
    QString why;
    switch (verified::createWhole(path, manifest, &why)) {
    case verified::Created::Written:
        break;
    case verified::Created::NameTaken:
        *error = QStringLiteral("%1 already exists").arg(path);
        return std::nullopt;
    case verified::Created::Failed:
        *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    }
    links.append({last + 1, name, c4id(manifest)});
    // A manifest outside the chain would fail every later check, so it goes with the chain.
    if (!qm::saveWhole(chainPath, chainBytes(links), false, error)) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

namespace {

// The manifests of a history folder, each read once: for its C4 id and for its records.
class ManifestFiles {
public:
    struct File {
        std::optional<QByteArray> bytes;
        QString why; // when there are none
    };

    explicit ManifestFiles(const QString& history) : history(history) {}

    const File& get(const QString& name) { return *find(name); }
    // The file, forgotten here: its bytes are not needed again.
    File take(const QString& name) {
        const auto it = find(name);
        File file = *it;
        read.erase(it);
        return file;
    }

private:
    QHash<QString, File>::iterator find(const QString& name) {
        auto it = read.find(name);
        if (it == read.end()) {
            File file;
            file.bytes = qm::readRegularFile(history + QLatin1Char('/') + name, maxHistoryFileBytes,
                                             &file.why);
            it = read.insert(name, file);
        }
        return it;
    }

    const QString history;
    QHash<QString, File> read;
};

// Every manifest that the chain file names against its C4 id there. The names it chains.
QSet<QString> checkChain(const QString& history, ManifestFiles& manifests, VerifyReport& report) {
    QList<ChainLink> links;
    {
        QString why;
        const std::optional<QList<ChainLink>> parsed =
            readParsed(history + QLatin1Char('/') + chainFile, parseChain, &why);
        if (parsed)
            links = *parsed;
        else
            report.manifests.append({historyFolder + QLatin1Char('/') + chainFile, why});
    }
    QSet<QString> chained;
    for (const ChainLink& link : qAsConst(links)) {
        chained.insert(link.path);
        const QString rel = historyFolder + QLatin1Char('/') + link.path;
        if (link.path.contains(QLatin1Char('/'))) {
            report.manifests.append({rel, QStringLiteral("missing")});
            continue;
        }
        const ManifestFiles::File& m = manifests.get(link.path);
        if (!m.bytes)
            report.manifests.append({rel, QFileInfo::exists(history + QLatin1Char('/') + link.path)
                                              ? m.why
                                              : QStringLiteral("missing")});
        else if (c4id(*m.bytes) != link.c4)
            report.manifests.append(
                {rel, QStringLiteral("does not match its C4 id in the chain file")});
    }
    return chained;
}

// The newest record of each file, generation by generation (`names` oldest first).
QMap<QString, Record> newestRecords(const QStringList& names, const QSet<QString>& chained,
                                    ManifestFiles& manifests, VerifyReport& report) {
    QMap<QString, Record> newest;
    for (const QString& name : names) {
        const QString rel = historyFolder + QLatin1Char('/') + name;
        if (!chained.contains(name))
            report.manifests.append({rel, QStringLiteral("not in the chain file")});
        const ManifestFiles::File m = manifests.take(name);
        if (!m.bytes) {
            // A chained manifest that could not be read is already reported.
            if (!chained.contains(name))
                report.manifests.append({rel, m.why});
            continue;
        }
        QString why;
        const std::optional<QList<Record>> records = parseManifest(*m.bytes, &why);
        if (!records) {
            report.manifests.append({rel, why});
            continue;
        }
        for (const Record& r : qAsConst(*records)) {
            if (isInside(r.path))
                newest.insert(r.path, r);
            else
                report.manifests.append(
                    {rel, QStringLiteral("records a path outside the folder: %1").arg(r.path)});
        }
    }
    return newest;
}

// Hashes each recorded file again and compares. False when cancelled.
bool checkRecords(const QString& root, const QMap<QString, Record>& newest,
                  verified::Control& control, const VerifyProgress& progress,
                  VerifyReport& report) {
    qint64 total = 0;
    for (const Record& r : newest)
        total += std::max<qint64>(r.size, 0);
    qint64 before = 0;
    control.phase.store(verified::Verifying);
    for (const Record& r : newest) {
        if (control.cancel.load())
            return false;
        // Cleared first: for a moment the last file's bytes would be counted twice.
        control.bytesDone.store(0);
        if (progress)
            progress(r.path, before, total);
        before += std::max<qint64>(r.size, 0);
        const QString path = root + QLatin1Char('/') + r.path;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            report.missing.append(r.path);
            continue;
        }
        if (!r.xxh64) {
            report.unreadable.append({r.path, QStringLiteral("no xxh64 hash is recorded")});
            continue;
        }
        if (r.size >= 0 && info.isFile() && info.size() != r.size) {
            report.changed.append(r.path);
            continue;
        }
        QString why;
        const std::optional<quint64> hash = verified::hashFile(path, &control, true, &why);
        if (control.cancel.load())
            return false;
        if (!hash)
            report.unreadable.append({r.path, why});
        else if (*hash != *r.xxh64)
            report.changed.append(r.path);
        else
            ++report.verified;
    }
    return true;
}

// Files that no manifest records, sorted; the history folder itself is not part of the media.
QStringList unrecordedFiles(const QString& root, const QMap<QString, Record>& newest) {
    QStringList unrecorded;
    const QString base = QDir::cleanPath(root) + QLatin1Char('/');
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir::cleanPath(it.next()).mid(base.size());
        if (!rel.startsWith(historyFolder + QLatin1Char('/')) && !newest.contains(rel))
            unrecorded.append(rel);
    }
    unrecorded.sort();
    return unrecorded;
}

} // namespace

VerifyReport verifyFolder(const QString& root, verified::Control& control,
                          const VerifyProgress& progress) {
    VerifyReport report;
    const QString history = root + QLatin1Char('/') + historyFolder;
    const QStringList names = manifestFiles(history);
    if (names.isEmpty() && !QFileInfo::exists(history + QLatin1Char('/') + chainFile)) {
        report.error = QStringLiteral("no ASC MHL history in this folder");
        return report;
    }
    ManifestFiles manifests(history);
    const QSet<QString> chained = checkChain(history, manifests, report);
    const QMap<QString, Record> newest = newestRecords(names, chained, manifests, report);
    if (!checkRecords(root, newest, control, progress, report)) {
        report.cancelled = true;
        return report;
    }
    report.unrecorded = unrecordedFiles(root, newest);
    return report;
}

} // namespace qm::mhl
