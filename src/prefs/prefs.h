#pragma once

#include "common/platform.h"

#include <QString>
#include <nlohmann/json.hpp>

// The user's settings and last-used folders, kept in preferences.json in the per-user data folder.
// The whole JSON object is held as read, so keys this program does not know survive in place.
class Prefs {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* currentVersion = "1.0.0";
    static constexpr const char* fileName = "preferences.json";

    // A file beyond these bounds is no preferences file this program wrote, and is treated as
    // unparsable. Within them, loading and saving stay quick and small: writing back recurses
    // once per level, each value costs a line of up to four spaces per level, and each key of an
    // ordered object is looked up among those before it.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;
    static constexpr int maxDepth = 64;
    static constexpr qint64 maxValues = 10000;

    Prefs();

    // Finds (and creates) the data folder, reads the file, applies the version rule.
    void loadprefs();
    // Resets every key that has a default, then saves.
    void refreshprefs();
    // Writes the whole object to the file in the data folder found by the last load.
    void saveprefs();

    // Tests point the data folder somewhere else; the default is the per-user folder.
    void setDataDir(const QString& dir) { dataDirOverride = dir; }
    QString dataDir() const { return dataDirPath; }
    QString filePath() const;

    // The keys the program reads and writes. A missing key or one of another type reads as its
    // default.
    QString version() const { return text("version"); }
    QString lastcsvloc() const { return text("lastcsvloc"); }
    QString lastoutputloc() const { return text("lastoutputloc"); }
    QString lastinputltcloc() const { return text("lastinputltcloc"); }
    QString lastinputotherloc() const { return text("lastinputotherloc"); }
    QString prefpath() const { return text("prefpath"); }
    QString jobtype() const { return text("jobtype"); }
    bool matchOnName() const { return flag("matchOnName", true); }
    bool allow_multiple_targets() const { return flag("allow_multiple_targets", false); }
    bool sourceSubSource() const { return flag("sourceSubSource", true); }
    bool sourceSubOther() const { return flag("sourceSubOther", true); }
    bool retainSub() const { return flag("retainSub", false); }
    // The verified copy engine. The key is written only once the user has chosen, so a file
    // without it (every older one) means the system's copy tool.
    bool verifiedCopy() const { return flag("verifiedCopy", false); }
    // Frames copied before and after an event's frames of a frame sequence; written, like
    // verifiedCopy, only once the user has set it.
    qint64 handles() const;

    void setText(const char* key, const QString& value);
    void setFlag(const char* key, bool value);
    void setNumber(const char* key, qint64 value);

    // The whole object, in file order.
    const Json& json() const { return data; }

    // How deep JSON text nests objects and arrays, and an upper bound of the values it holds
    // (one, plus one for every comma and every opening bracket), found by one pass over the bytes
    // that skips strings with their escapes. The text need not be valid JSON.
    struct Extent {
        int depth = 0;
        qint64 values = 1;
    };
    static Extent measure(const QByteArray& bytes);

    // The bytes that saveprefs writes for an object, on the given system.
    static QByteArray serialize(const Json& object, qm::Platform platform = qm::hostPlatform());
    // The per-user data folder for a generic data location ("Pemrow\Quillmere" on Windows,
    // "Quillmere" elsewhere).
    static QString userDataDir(const QString& genericDataLocation,
                               qm::Platform platform = qm::hostPlatform());

private:
    QString text(const char* key) const;
    bool flag(const char* key, bool fallback) const;
    void fillMissingDefaults();

    Json data;
    QString dataDirOverride;
    QString dataDirPath;
};
