#include "prefs.h"

#include "common/readfile.h"
#include "common/savefile.h"
#include "common/trace.h"
#include "matching/reeltimecode.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <iostream>

namespace {

struct Default {
    const char* key;
    Prefs::Json value;
};

// The keys with a default, in the order in which a new file lists them.
const std::vector<Default>& defaultsInFileOrder() {
    static const std::vector<Default> list = {
        {"version", Prefs::currentVersion},
        {"lastcsvloc", ""},
        {"matchOnName", true},
        {"allow_multiple_targets", false},
        {"lastoutputloc", ""},
        {"lastinputltcloc", ""},
        {"lastinputotherloc", ""},
        {"sourceSubSource", true},
        {"sourceSubOther", true},
        {"retainSub", false},
    };
    return list;
}

// The order in which a refresh sets them: keys new to the object are appended in this order.
const char* const refreshOrder[] = {
    "lastcsvloc",     "matchOnName",     "allow_multiple_targets", "version",
    "lastoutputloc",  "lastinputltcloc", "lastinputotherloc",      "sourceSubSource",
    "sourceSubOther", "retainSub"};

const Prefs::Json& defaultFor(const char* key) {
    for (const Default& d : defaultsInFileOrder())
        if (std::strcmp(d.key, key) == 0)
            return d.value;
    static const Prefs::Json none;
    return none;
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

void warnStderr(const QString& what) {
    std::cerr << what.toLocal8Bit().constData() << std::endl;
}

} // namespace

Prefs::Prefs() {
    data = Json::object({{"version", currentVersion}});
}

QString Prefs::userDataDir(const QString& genericDataLocation, qm::Platform platform) {
    // Qt reports the location with '/' separators on every system.
    const QString& base = genericDataLocation;
    if (platform == qm::Platform::Windows)
        return base + QStringLiteral("/Pemrow/Quillmere");
    return base + QStringLiteral("/Quillmere");
}

QString Prefs::filePath() const {
    return dataDirPath + QLatin1Char('/') + QLatin1String(fileName);
}

void Prefs::loadprefs() {
    dataDirPath =
        !dataDirOverride.isEmpty()
            ? dataDirOverride
            : userDataDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!QFileInfo(dataDirPath).isDir() && !QDir().mkpath(dataDirPath))
        warnStderr(QStringLiteral("Quillmere: cannot create the preferences folder %1; "
                                  "settings are kept for this session only")
                       .arg(QDir::toNativeSeparators(dataDirPath)));

    bool loaded = false;
    // Only a regular file is read (a named pipe would block the start), and not one that is too
    // large.
    QString reason;
    if (const std::optional<QByteArray> bytes =
            qm::readRegularFile(filePath(), maxFileSize, &reason)) {
        const Extent extent = measure(*bytes);
        if (extent.depth <= maxDepth && extent.values <= maxValues) {
            // Parsing reads UTF-8 and passes over a byte order mark.
            Json parsed = Json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object()) {
                data = std::move(parsed);
                loaded = true;
            }
        }
    }
    if (!loaded)
        refreshprefs();
    auto v = data.find("version");
    if (v == data.end() || !v->is_string() || v->get<std::string>() != currentVersion)
        refreshprefs();
    else
        fillMissingDefaults();
    data["prefpath"] = utf8(QDir::toNativeSeparators(dataDirPath));
}

// A current file that lacks a key, or holds it with another type, reads as the default; the
// next save writes it.
void Prefs::fillMissingDefaults() {
    for (const Default& d : defaultsInFileOrder()) {
        auto it = data.find(d.key);
        if (it == data.end() || it->type() != d.value.type())
            data[d.key] = d.value;
    }
}

void Prefs::refreshprefs() {
    qm::trace(QStringLiteral("refresh"));
    for (const char* key : refreshOrder)
        data[key] = defaultFor(key);
    saveprefs();
}

Prefs::Extent Prefs::measure(const QByteArray& bytes) {
    Extent extent;
    int depth = 0;
    bool inString = false;
    for (const char* p = bytes.constBegin(); p != bytes.constEnd(); ++p) {
        if (inString) {
            if (*p == '\\' && p + 1 != bytes.constEnd())
                ++p;
            else if (*p == '"')
                inString = false;
            continue;
        }
        switch (*p) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            extent.depth = std::max(extent.depth, ++depth);
            ++extent.values;
            break;
        case '}':
        case ']':
            depth = std::max(depth - 1, 0);
            break;
        case ',':
            ++extent.values;
            break;
        default:
            break;
        }
    }
    return extent;
}

QByteArray Prefs::serialize(const Json& object, qm::Platform platform) {
    QByteArray bytes =
        QByteArray::fromStdString(object.dump(4, ' ', true, Json::error_handler_t::replace));
    // Strings are escaped, so every line feed in the dump is a line end.
    if (platform == qm::Platform::Windows)
        bytes.replace("\n", "\r\n");
    return bytes;
}

void Prefs::saveprefs() {
    qm::trace(QStringLiteral("SAVING"));
    // Never written in place: a failed save must leave the old file whole.
    QString reason;
    if (!qm::saveWhole(filePath(), serialize(data), false, &reason))
        warnStderr(QStringLiteral("Quillmere: cannot save the preferences to %1: %2")
                       .arg(QDir::toNativeSeparators(filePath()), reason));
}

QString Prefs::text(const char* key) const {
    auto it = data.find(key);
    if (it != data.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    const Json& d = defaultFor(key);
    return d.is_string() ? QString::fromStdString(d.get<std::string>()) : QString();
}

bool Prefs::flag(const char* key, bool fallback) const {
    auto it = data.find(key);
    return (it != data.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

void Prefs::setText(const char* key, const QString& value) {
    data[key] = utf8(value);
}

void Prefs::setFlag(const char* key, bool value) {
    data[key] = value;
}

qint64 Prefs::handles() const {
    auto it = data.find("handles");
    if (it != data.end() && it->is_number_integer() && it->get<qint64>() >= 0)
        return it->get<qint64>();
    return qm::defaultHandles;
}

void Prefs::setNumber(const char* key, qint64 value) {
    data[key] = value;
}
