#include "copy/mhl.h"

#include "common/readfile.h"
#include "common/savefile.h"
#include "copy/copyrules.h"

#include <QBuffer>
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
#include <new>
#include <vector>

namespace qm::mhl {

namespace {

const QString manifestNs = QStringLiteral("urn:ASC:MHL:v2.0");
const QString chainNs = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");
const QString historyFolder = QStringLiteral("ascmhl");
const QString chainFile = QStringLiteral("ascmhl_chain.xml");
// The most of one history file that is read (ReadLimits::fileBytes).
const qint64 maxHistoryFileBytes = ReadLimits().fileBytes;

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

// The bytes of a history file, handed to the XML reader as it asks for them (a few KiB at a
// time): counted against the limits, and added to the digest of the file's C4 id.
class LimitedReader : public QIODevice {
public:
    LimitedReader(QIODevice& source, const ReadLimits& limits, QCryptographicHash* digest)
        : source(source), limits(limits), digest(digest) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // The XML reader has handed out a piece: what it holds starts again from here.
    void pieceEnded() { sincePiece = 0; }
    const QString& failure() const { return why; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!why.isEmpty())
            return -1;
        const qint64 got = source.read(data, maxSize);
        if (got < 0) {
            why = source.errorString();
            return -1;
        }
        total += got;
        sincePiece += got;
        if (total > limits.fileBytes)
            why = QStringLiteral("it is larger than %1").arg(byteSizeText(limits.fileBytes));
        else if (sincePiece > limits.pieceBytes)
            why = QStringLiteral("a tag, text or comment in it is longer than %1")
                      .arg(byteSizeText(limits.pieceBytes));
        if (!why.isEmpty())
            return -1;
        if (digest)
            digest->addData(data, int(got));
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& source;
    const ReadLimits& limits;
    QCryptographicHash* digest;
    qint64 total = 0;
    qint64 sincePiece = 0;
    QString why;
};

// The XML of one history file, token by token, within the limits.
class Tokens {
public:
    Tokens(QIODevice& in, const ReadLimits& limits, QCryptographicHash* digest)
        : limits(limits), device(in, limits, digest), xml(&device) {}

    // The next token; false at the end or on a failure.
    bool next() {
        if (xml.atEnd() || failed())
            return false;
        xml.readNext();
        device.pieceEnded();
        if (xml.isStartElement() && ++depth > limits.depth)
            xml.raiseError(
                QStringLiteral("its elements are nested more than %1 deep").arg(limits.depth));
        else if (xml.isEndElement())
            --depth;
        return !failed() && xml.tokenType() != QXmlStreamReader::Invalid;
    }
    bool failed() const { return xml.hasError() || !device.failure().isEmpty(); }
    // Why it failed. A limit met or a failed read comes first: the XML reader only saw the
    // file end there.
    QString error() const {
        return device.failure().isEmpty() ? xml.errorString() : device.failure();
    }
    int elementDepth() const { return depth; }

    // The text of the element just started, up to its end (as readElementText, within the
    // limits); empty with failed() on an element inside it.
    QString elementText() {
        QString text;
        while (next()) {
            if (xml.isCharacters()) {
                if (text.size() + xml.text().size() > limits.pieceBytes) {
                    xml.raiseError(QStringLiteral("a text in it is longer than %1")
                                       .arg(byteSizeText(limits.pieceBytes)));
                    break;
                }
                if (text.isEmpty())
                    text = xml.text().toString();
                else
                    text += xml.text();
            } else if (xml.isEndElement()) {
                text.squeeze();
                return text;
            } else if (xml.isStartElement()) {
                xml.raiseError(QStringLiteral("Expected character data."));
                break;
            }
        }
        return QString();
    }

    const ReadLimits& limits;
    LimitedReader device;
    QXmlStreamReader xml;

private:
    int depth = 0;
};

// Adds the rest of a file to a digest, up to `limit` bytes in all.
bool digestRest(QIODevice& in, QCryptographicHash& digest, qint64 limit, QString* error) {
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (qint64 total = in.pos();;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            *error = in.errorString();
            return false;
        }
        if (got == 0)
            return true;
        total += got;
        if (total > limit) {
            *error = QStringLiteral("it is larger than %1").arg(byteSizeText(limit));
            return false;
        }
        digest.addData(block.constData(), int(got));
    }
}

const QString noMemory = QStringLiteral("there is not enough memory to read it");

std::optional<QList<ChainLink>> readChainFile(const QString& path, const ReadLimits& limits,
                                              QString* error) {
    QFile file;
    if (!qm::openRegularFile(file, path, limits.fileBytes, false, error))
        return std::nullopt;
    try {
        return readChain(file, error, limits);
    } catch (const std::bad_alloc&) {
        *error = noMemory;
        return std::nullopt;
    }
}

// Manifest file names in the history folder, oldest generation first.
QStringList manifestFiles(const QString& history) {
    // Links and pipes too: each is refused when it is read, and takes its generation number.
    QStringList names =
        QDir(history).entryList({QStringLiteral("*.mhl")}, QDir::Files | QDir::System);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return generationOf(n) == 0; }),
                names.end());
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return generationOf(a) < generationOf(b);
    });
    return names;
}

bool isRoot(Tokens& tokens, const QString& name, const QString& ns, QString* error) {
    QXmlStreamReader& xml = tokens.xml;
    // ASC MHL needs no DOCTYPE; refusing it refuses every entity declaration, whose expansion
    // could make a small file take gigabytes.
    while (tokens.next() && !xml.isStartElement()) {
        if (xml.tokenType() == QXmlStreamReader::DTD) {
            *error = QStringLiteral("it declares a DOCTYPE, which ASC MHL files never do");
            return false;
        }
    }
    if (!xml.isStartElement() || tokens.failed()) {
        *error = tokens.failed() ? tokens.error() : QStringLiteral("no root element");
        return false;
    }
    if (xml.name() != name || xml.namespaceUri() != ns) {
        *error = QStringLiteral("not an ASC MHL %1 file").arg(name);
        return false;
    }
    return true;
}

// NNNN_<folder name>_<YYYY-MM-DD>_<HHMMSS>Z.mhl, in UTC.
QString manifestName(int generation, const QString& folderName, const QDateTime& when) {
    return QStringLiteral("%1_%2_%3Z.mhl")
        .arg(generation, 4, 10, QLatin1Char('0'))
        .arg(folderName, when.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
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

// Hands what the XML writer writes on to the file's writer, hashed on the way for the manifest's
// id: a manifest of a million files is never held whole.
class PieceDevice : public QIODevice {
public:
    explicit PieceDevice(const verified::PieceWriter& write)
        : write(write), digest(QCryptographicHash::Sha512) {
        open(QIODevice::WriteOnly);
    }
    bool failed() const { return broken; }
    QByteArray result() const { return digest.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        digest.addData(data, int(size));
        broken = broken || !write(data, size);
        return broken ? -1 : size;
    }

private:
    const verified::PieceWriter& write;
    QCryptographicHash digest;
    bool broken = false;
};

// The manifest, written into `out`.
void writeManifest(QIODevice& out, const Creator& creator, const Entries& entries) {
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("hashlist"));
    xml.writeDefaultNamespace(manifestNs);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));

    xml.writeStartElement(QStringLiteral("creatorinfo"));
    LocalTimes local;
    xml.writeTextElement(QStringLiteral("creationdate"), local.text(creator.creationDate));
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
    for (int i = 0; i < entries.count && !xml.hasError(); ++i) {
        const Entry e = entries.at(i);
        xml.writeStartElement(QStringLiteral("hash"));
        xml.writeStartElement(QStringLiteral("path"));
        xml.writeAttribute(QStringLiteral("size"), QString::number(e.size));
        xml.writeAttribute(QStringLiteral("lastmodificationdate"), local.text(e.modified));
        writeText(xml, e.path);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("xxh64"));
        xml.writeAttribute(QStringLiteral("action"), e.action == Action::Original
                                                         ? QStringLiteral("original")
                                                         : QStringLiteral("verified"));
        xml.writeAttribute(QStringLiteral("hashdate"),
                           local.text(e.hashDate.isValid() ? e.hashDate : creator.creationDate));
        xml.writeCharacters(verified::hashText(e.xxh64));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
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
    QString* reason = error ? error : &why;
    QFile file;
    if (!qm::openRegularFile(file, path, maxHistoryFileBytes, true, reason))
        return std::nullopt;
    QCryptographicHash digest(QCryptographicHash::Sha512);
    if (!digestRest(file, digest, maxHistoryFileBytes, reason))
        return std::nullopt;
    return c4FromDigest(digest.result());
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

QString LocalTimes::text(const QDateTime& when) {
    if (!when.isValid())
        return QString();
    const qint64 msecs = when.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offsetAt(msecs))
        .toString(Qt::ISODate);
}

// Changes of offset come months apart: an hour whose first and last moments have one offset has
// it throughout. An hour with a change in it is converted moment by moment.
int LocalTimes::offsetAt(qint64 msecs) {
    constexpr qint64 hour = 3600 * 1000;
    const qint64 h = msecs >= 0 ? msecs / hour : -((hour - 1 - msecs) / hour);
    auto it = hours.constFind(h);
    if (it == hours.constEnd()) {
        const int first = QDateTime::fromMSecsSinceEpoch(h * hour).offsetFromUtc();
        const int last = QDateTime::fromMSecsSinceEpoch(h * hour + hour - 1).offsetFromUtc();
        it = hours.insert(h, first == last ? first : changes);
    }
    return *it != changes ? *it : QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
}

qint64 heldBytes(const Record& record) {
    // The path's characters and its string's header, a node of the map of newest records, and
    // the record's place in the list of its manifest while that is read.
    return 2 * qint64(record.path.size()) + 160;
}

bool readManifest(QIODevice& in, const std::function<bool(Record&&)>& record, QString* error,
                  const ReadLimits& limits, QCryptographicHash* digest) {
    Tokens tokens(in, limits, digest);
    QXmlStreamReader& xml = tokens.xml;
    if (!isRoot(tokens, QStringLiteral("hashlist"), manifestNs, error))
        return false;
    Record current;
    bool inHash = false;
    while (tokens.next()) {
        if (xml.isStartElement() && xml.namespaceUri() == manifestNs) {
            if (xml.name() == QLatin1String("hash")) {
                current = Record();
                inHash = true;
            } else if (inHash && xml.name() == QLatin1String("path")) {
                bool ok = false;
                current.size = xml.attributes().value(QLatin1String("size")).toLongLong(&ok);
                if (!ok)
                    current.size = -1;
                current.path = tokens.elementText();
            } else if (inHash && xml.name() == QLatin1String("xxh64")) {
                const QString text = tokens.elementText().trimmed();
                bool ok = false;
                const quint64 value = text.toULongLong(&ok, 16);
                if (tokens.failed())
                    break;
                if (!ok || text.size() != 16) {
                    xml.raiseError(QStringLiteral("not an xxh64 hash: %1").arg(text.left(40)));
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
            if (!record(std::move(current)))
                return false;
        }
    }
    if (tokens.failed()) {
        *error = tokens.error();
        return false;
    }
    return true;
}

std::optional<QList<ChainLink>> readChain(QIODevice& in, QString* error, const ReadLimits& limits) {
    Tokens tokens(in, limits, nullptr);
    QXmlStreamReader& xml = tokens.xml;
    if (!isRoot(tokens, QStringLiteral("ascmhldirectory"), chainNs, error))
        return std::nullopt;
    QList<ChainLink> links;
    qint64 held = 0;
    std::optional<ChainLink> link; // within a hashlist of the root
    while (tokens.next()) {
        const int depth = tokens.elementDepth();
        if (xml.isStartElement() && depth == 2 && xml.name() == QLatin1String("hashlist")) {
            link = ChainLink();
            bool ok = false;
            link->sequence = xml.attributes().value(QLatin1String("sequencenr")).toInt(&ok);
            if (!ok || link->sequence < 1) {
                xml.raiseError(QStringLiteral("a hashlist without a sequence number"));
                break;
            }
        } else if (xml.isStartElement() && depth == 3 && link) {
            if (xml.name() == QLatin1String("path"))
                link->path = tokens.elementText();
            else if (xml.name() == QLatin1String("c4"))
                link->c4 = tokens.elementText().trimmed();
        } else if (xml.isEndElement() && depth == 1 && link) {
            if (link->path.isEmpty() || link->c4.isEmpty()) {
                xml.raiseError(QStringLiteral("a hashlist without its path or C4 id"));
                break;
            }
            held += 2 * qint64(link->path.size() + link->c4.size()) + 160;
            if (held > limits.heldBytes) {
                xml.raiseError(QStringLiteral("its links would take more than %1 of memory")
                                   .arg(byteSizeText(limits.heldBytes)));
                break;
            }
            links.append(*link);
            link.reset();
        }
    }
    if (tokens.failed()) {
        *error = tokens.error();
        return std::nullopt;
    }
    return links;
}

std::optional<QList<Record>> parseManifest(const QByteArray& bytes, QString* error) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QList<Record> records;
    try {
        if (!readManifest(
                buffer,
                [&](Record&& r) {
                    records.append(std::move(r));
                    return true;
                },
                error))
            return std::nullopt;
    } catch (const std::bad_alloc&) {
        *error = noMemory;
        return std::nullopt;
    }
    return records;
}

std::optional<QList<ChainLink>> parseChain(const QByteArray& bytes, QString* error) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    try {
        return readChain(buffer, error);
    } catch (const std::bad_alloc&) {
        *error = noMemory;
        return std::nullopt;
    }
}

bool isLink(const QString& path, QString* error) {
    if (copy::inspectPath(path).kind != copy::PathKind::Link)
        return false;
    *error = QStringLiteral("%1 is a link; the history is never read or written through a link")
                 .arg(path);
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

QStringList removeUnfinishedRecords(const QString& root, const QDateTime& before) {
    QStringList removed;
    const QString history = root + QLatin1Char('/') + historyFolder;
    if (!before.isValid() || copy::inspectPath(history).kind != copy::PathKind::Folder)
        return removed;
    // QSaveFile's name where the system has no unnamed temporary files.
    static const QRegularExpression chainTemporary(
        QStringLiteral("^ascmhl_chain\\.xml\\.[A-Za-z0-9]{6}$"));
    const QStringList names =
        QDir(history).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!verified::isTemporaryName(name) && !chainTemporary.match(name).hasMatch())
            continue;
        const QString path = history + QLatin1Char('/') + name;
        if (copy::changedBefore(path, before) && QFile::remove(path))
            removed << path;
    }
    return removed;
}

std::optional<QString> writeGeneration(const QString& root, const QList<Entry>& entries,
                                       const Creator& creator, QString* error) {
    return writeGeneration(
        root, Entries{int(entries.size()), [&entries](int i) { return entries.at(i); }}, creator,
        error);
}

std::optional<QString> writeGeneration(const QString& root, const Entries& entries,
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
        const std::optional<QList<ChainLink>> parsed = readChainFile(chainPath, {}, &why);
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
    for (int i = -1; i < entries.count; ++i) {
        const QString text = i < 0 ? name : entries.at(i).path;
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
    QByteArray digest;
    const auto produce = [&](const verified::PieceWriter& write) {
        PieceDevice out(write);
        writeManifest(out, creator, entries);
        digest = out.result();
        return !out.failed();
    };
    // A dangling link counts as taken too: nothing is written through it.
    QString why;
    switch (verified::createWhole(path, produce, &why)) {
    case verified::Created::Written:
        break;
    case verified::Created::NameTaken:
        *error = QStringLiteral("%1 already exists").arg(path);
        return std::nullopt;
    case verified::Created::Failed:
        *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    }
    links.append({last + 1, name, c4FromDigest(digest)});
    // A manifest outside the chain would fail every later check, so it goes with the chain.
    if (!qm::saveWhole(chainPath, chainBytes(links), false, error)) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

namespace {

// What a manifest file gave: its records, and its C4 id when the whole file could be read.
struct ManifestRead {
    bool ok = false;
    QString why; // when not ok
    std::optional<QString> c4;
    bool overBudget = false;
};

// Reads one manifest into `records` (empty unless it could be read whole), each record added to
// `held`: past limits.heldBytes the reading stops.
ManifestRead readManifestFile(const QString& path, const ReadLimits& limits, qint64& held,
                              std::vector<Record>& records) {
    ManifestRead read;
    QFile file;
    if (!qm::openRegularFile(file, path, limits.fileBytes, false, &read.why))
        return read;
    QCryptographicHash digest(QCryptographicHash::Sha512);
    read.ok = readManifest(
        file,
        [&](Record&& r) {
            held += heldBytes(r);
            if (held > limits.heldBytes) {
                read.overBudget = true;
                return false;
            }
            records.push_back(std::move(r));
            return true;
        },
        &read.why, limits, &digest);
    if (read.overBudget)
        return read;
    if (!read.ok)
        records.clear();
    // The C4 id of a manifest that is no manifest still tells whether the chain names it.
    QString why;
    if (digestRest(file, digest, limits.fileBytes, &why))
        read.c4 = c4FromDigest(digest.result());
    else if (read.ok) {
        read.ok = false;
        read.why = why;
    }
    return read;
}

// A record of the newest generation that records the file (its path is the key).
struct Held {
    qint64 size = -1;
    quint64 xxh64 = 0;
    bool hasHash = false;
};

// What is at a path below the folder, links not followed.
struct Seen {
    enum Kind { File, Link, Folder, Other };
    Kind kind = Other;
    qint64 size = 0; // of a file
};

// Every entry below the folder by its relative path; a linked folder is an entry, never entered.
// Empty when cancelled.
QHash<QString, Seen> walk(const QString& root, const verified::Control& control) {
    QHash<QString, Seen> seen;
    const QString top = QDir::cleanPath(root);
    const int base = top.size() + (top.endsWith(QLatin1Char('/')) ? 0 : 1);
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    for (int n = 1; it.hasNext(); ++n) {
        if (n % 1024 == 0 && control.cancel.load())
            return {};
        it.next();
        const QFileInfo info = it.fileInfo();
        Seen entry;
        if (info.isSymbolicLink() || info.isJunction())
            entry.kind = Seen::Link;
        else if (info.isDir())
            entry.kind = Seen::Folder;
        else if (info.isFile()) {
            entry.kind = Seen::File;
            entry.size = info.size();
        }
        seen.insert(it.filePath().mid(base), entry);
    }
    return seen;
}

// Why a recorded path that the walk did not find is not there: below a linked folder, or missing.
bool belowLink(const QString& path, const QHash<QString, Seen>& seen) {
    for (int slash = path.indexOf(QLatin1Char('/')); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const auto it = seen.constFind(path.left(slash));
        if (it != seen.cend() && it->kind == Seen::Link)
            return true;
    }
    return false;
}

class FolderCheck {
public:
    FolderCheck(const QString& root, verified::Control& control, const VerifyProgress& progress,
                const ReadLimits& limits, VerifyReport& report, bool& reading)
        : root(root), history(root + QLatin1Char('/') + historyFolder), control(control),
          progress(progress), limits(limits), report(report), reading(reading) {}

    void run() {
        QString why;
        if (isLink(history, &why)) {
            report.error = why;
            return;
        }
        const QString chainPath = history + QLatin1Char('/') + chainFile;
        const QStringList names = manifestFiles(history);
        if (names.isEmpty() && copy::inspectPath(chainPath).kind == copy::PathKind::Missing) {
            report.error = QStringLiteral("no ASC MHL history in this folder");
            return;
        }
        readChainLinks(chainPath);
        for (const QString& name : names)
            if (!foldManifest(name))
                return;
        checkUnlisted();
        reading = false;
        const QHash<QString, Seen> seen = walk(root, control);
        if (control.cancel.load() || !checkRecords(seen)) {
            report.cancelled = true;
            return;
        }
        listUnrecorded(seen);
    }

private:
    QString rel(const QString& name) const { return historyFolder + QLatin1Char('/') + name; }
    static QString unreadable(const QString& why) {
        return QStringLiteral("cannot be read: ") + why;
    }

    void readChainLinks(const QString& chainPath) {
        QString why;
        const std::optional<QList<ChainLink>> links = readChainFile(chainPath, limits, &why);
        if (!links) {
            report.manifests.append({rel(chainFile), unreadable(why)});
            return;
        }
        for (const ChainLink& link : *links) {
            chained[link.path] << link.c4;
            chainHeld += 2 * qint64(link.path.size() + link.c4.size()) + 160;
        }
        held = chainHeld;
        chainOrder.reserve(links->size());
        for (const ChainLink& link : *links)
            chainOrder << link.path;
    }

    // The C4 id of a manifest against the chain's links to it.
    void checkC4(const QString& name, const QString& c4) {
        const QStringList& ids = chained[name];
        if (std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return id != c4; }))
            report.manifests.append(
                {rel(name), QStringLiteral("does not match its C4 id in the chain file")});
    }

    // Reads a generation's manifest, checks its C4 id, and lets its records replace the older
    // ones of the same files; then it is released. False when the history cannot be held.
    bool foldManifest(const QString& name) {
        const bool isChained = chained.contains(name);
        if (!isChained)
            report.manifests.append({rel(name), QStringLiteral("not in the chain file")});
        checked.insert(name);
        std::vector<Record> records;
        const ManifestRead read =
            readManifestFile(history + QLatin1Char('/') + name, limits, held, records);
        if (read.overBudget) {
            report.error = QStringLiteral("its history cannot be read: its records would take "
                                          "more than %1 of memory")
                               .arg(byteSizeText(limits.heldBytes));
            return false;
        }
        if (isChained && read.c4)
            checkC4(name, *read.c4);
        if (!read.ok)
            report.manifests.append({rel(name), unreadable(read.why)});
        for (Record& r : records) {
            if (!isInside(r.path)) {
                report.manifests.append(
                    {rel(name),
                     QStringLiteral("records a path outside the folder: %1").arg(r.path)});
                continue;
            }
            const int before = newest.size();
            const qint64 cost = heldBytes(r);
            newest.insert(r.path, {r.size, r.xxh64.value_or(0), bool(r.xxh64)});
            if (newest.size() > before)
                heldNewest += cost;
        }
        // The records read go with their list: an older record of the same file gave its place.
        held = heldNewest + chainHeld;
        return true;
    }

    // Chained manifests that are not a generation of the folder: missing, or named otherwise.
    void checkUnlisted() {
        for (const QString& name : qAsConst(chainOrder)) {
            if (checked.contains(name))
                continue;
            checked.insert(name);
            const QString path = history + QLatin1Char('/') + name;
            if (name.contains(QLatin1Char('/')) ||
                copy::inspectPath(path).kind == copy::PathKind::Missing) {
                report.manifests.append({rel(name), QStringLiteral("missing")});
                continue;
            }
            QString why;
            QFile file;
            QCryptographicHash digest(QCryptographicHash::Sha512);
            if (!qm::openRegularFile(file, path, limits.fileBytes, false, &why) ||
                !digestRest(file, digest, limits.fileBytes, &why))
                report.manifests.append({rel(name), unreadable(why)});
            else
                checkC4(name, c4FromDigest(digest.result()));
        }
    }

    // Hashes each recorded file again and compares. False when cancelled.
    bool checkRecords(const QHash<QString, Seen>& seen) {
        qint64 total = 0;
        for (const Held& r : qAsConst(newest))
            total += std::max<qint64>(r.size, 0);
        const bool links = std::any_of(seen.cbegin(), seen.cend(),
                                       [](const Seen& s) { return s.kind == Seen::Link; });
        qint64 before = 0;
        control.phase.store(verified::Verifying);
        for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
            const QString& path = it.key();
            const Held& r = it.value();
            if (control.cancel.load())
                return false;
            // Cleared first: for a moment the last file's bytes would be counted twice.
            control.bytesDone.store(0);
            if (progress)
                progress(path, before, total);
            before += std::max<qint64>(r.size, 0);
            const auto found = seen.constFind(path);
            if (found == seen.cend()) {
                if (links && belowLink(path, seen))
                    report.unreadable.append(
                        {path, QStringLiteral("in a linked folder, not a copied file")});
                else
                    report.missing.append(path);
                continue;
            }
            switch (found->kind) {
            case Seen::Link:
                report.unreadable.append({path, QStringLiteral("a link, not a copied file")});
                continue;
            case Seen::Folder:
                report.unreadable.append({path, QStringLiteral("a folder, not a copied file")});
                continue;
            case Seen::Other:
                report.unreadable.append({path, QStringLiteral("not a regular file")});
                continue;
            case Seen::File:
                break;
            }
            if (!r.hasHash) {
                report.unreadable.append({path, QStringLiteral("no xxh64 hash is recorded")});
                continue;
            }
            if (r.size >= 0 && found->size != r.size) {
                report.changed.append(path);
                continue;
            }
            QString why;
            const std::optional<quint64> hash =
                verified::hashFile(root + QLatin1Char('/') + path, &control, true, &why, false);
            if (control.cancel.load())
                return false;
            if (!hash)
                report.unreadable.append({path, why});
            else if (*hash != r.xxh64)
                report.changed.append(path);
            else
                ++report.verified;
        }
        return true;
    }

    // What no manifest records, sorted, the verified engine's unfinished copies apart; the history
    // folder itself is not part of the media.
    void listUnrecorded(const QHash<QString, Seen>& seen) {
        const QString inHistory = historyFolder + QLatin1Char('/');
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            const QString& path = it.key();
            if (it->kind == Seen::Folder || path == historyFolder || path.startsWith(inHistory) ||
                newest.contains(path))
                continue;
            if (it->kind == Seen::File &&
                verified::isTemporaryName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)))
                report.unfinished.append(path);
            else
                report.unrecorded.append(path);
        }
        report.unrecorded.sort();
        report.unfinished.sort();
    }

    const QString root;
    const QString history;
    verified::Control& control;
    const VerifyProgress& progress;
    const ReadLimits& limits;
    VerifyReport& report;
    bool& reading; // the history, not yet the files

    QHash<QString, QStringList> chained; // manifest name: the C4 ids the chain gives it
    QStringList chainOrder;
    QSet<QString> checked;
    QMap<QString, Held> newest;
    qint64 chainHeld = 0;
    qint64 heldNewest = 0;
    qint64 held = 0; // chainHeld, heldNewest and the records of the manifest being read
};

} // namespace

std::optional<QHash<QString, Record>> newestRecords(const QString& root, QString* error,
                                                    const ReadLimits& limits) {
    const QString history = root + QLatin1Char('/') + historyFolder;
    if (isLink(history, error))
        return std::nullopt;
    QHash<QString, Record> newest;
    qint64 held = 0;
    try {
        for (const QString& name : manifestFiles(history)) {
            std::vector<Record> records;
            const ManifestRead read =
                readManifestFile(history + QLatin1Char('/') + name, limits, held, records);
            if (!read.ok) {
                *error = read.overBudget ? QStringLiteral("its records would take more than %1 "
                                                          "of memory")
                                               .arg(byteSizeText(limits.heldBytes))
                                         : name + QStringLiteral(" cannot be read: ") + read.why;
                return std::nullopt;
            }
            for (Record& r : records)
                if (isInside(r.path))
                    newest.insert(r.path, std::move(r));
        }
    } catch (const std::bad_alloc&) {
        *error = noMemory;
        return std::nullopt;
    }
    return newest;
}

VerifyReport verifyFolder(const QString& root, verified::Control& control,
                          const VerifyProgress& progress, const ReadLimits& limits) {
    VerifyReport report;
    bool reading = true;
    try {
        FolderCheck(root, control, progress, limits, report, reading).run();
    } catch (const std::bad_alloc&) {
        // Whatever was read is released by now; the folder is not judged on a part of it.
        report = VerifyReport();
        report.error = reading ? QStringLiteral("its history cannot be read: there is not enough "
                                                "memory to hold its records")
                               : QStringLiteral("there is not enough memory to check its files");
    }
    return report;
}

} // namespace qm::mhl
