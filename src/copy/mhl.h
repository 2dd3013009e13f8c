#pragma once

#include "copy/verifiedcopy.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ASC MHL v2.0: the manifests of hashes that a copy leaves in its output folder (one generation
// per job under ascmhl/, chained by their C4 ids), and the check of a folder against them.
namespace qm::mhl {

// "c4" and the SHA-512 of the bytes in base 58, 90 characters.
QString c4id(const QByteArray& bytes);
std::optional<QString> c4idOfFile(const QString& path, QString* error);

enum class Action { Original, Verified };

// One file of a generation: `original` for a new copy, `verified` for an identical file found
// already there.
struct Entry {
    QString path; // relative to the managed folder, with '/'
    qint64 size = 0;
    QDateTime modified;
    quint64 xxh64 = 0;
    Action action = Action::Original;
    QDateTime hashDate;
};

struct Creator {
    QDateTime creationDate;
    QString hostName;
    QString toolVersion;
};

// Now, this machine and this program.
Creator thisCreator();

struct ChainLink {
    int sequence = 0;
    QString path; // the manifest's file name, in ascmhl/
    QString c4;
};

// What a manifest records of one file; a hash this reader does not check is left out.
struct Record {
    QString path;
    qint64 size = -1;
    std::optional<quint64> xxh64;
};

// Nothing, with the reason, when the bytes are not a manifest or a chain file of this version.
std::optional<QList<Record>> parseManifest(const QByteArray& bytes, QString* error);
std::optional<QList<ChainLink>> parseChain(const QByteArray& bytes, QString* error);

// Whether `path` is a link, with the reason in `error` when it is: the history is never read or
// written through one.
bool isLink(const QString& path, QString* error);

// The first character of `text` that a manifest cannot hold, as "U+0001"; empty when there is
// none. XML 1.0 has no way to write a control character other than tab, line feed and carriage
// return, nor U+FFFE, U+FFFF or half of a surrogate pair: a file named with one cannot be recorded.
QString unrecordableCharacter(const QString& text);

// Creates <root>/ascmhl, the folder of the manifests, their chain file and the pull reports. Its
// path, or nothing with the reason.
std::optional<QString> makeHistoryFolder(const QString& root, QString* error);

// Writes the next generation into <root>/ascmhl/ and adds it to the chain file; earlier
// manifests are left as they are, and the new one is created without replacing anything. The
// file system is synced first, so copies flushed with Flush::DataOnly are on the disk before they
// are recorded. A job calls it holding the history's lock (HistoryLock), so that no other job
// takes the same generation. The new manifest's path, or nothing with the reason.
std::optional<QString> writeGeneration(const QString& root, const QList<Entry>& entries,
                                       const Creator& creator, QString* error);

struct Problem {
    QString path; // relative to the folder, with '/'
    QString reason;
};

struct VerifyReport {
    int verified = 0;
    QStringList missing;
    QStringList changed;
    QStringList unrecorded;    // present in the folder, in no manifest
    QList<Problem> unreadable; // recorded, but could not be checked
    QList<Problem> manifests;  // manifests that do not match the chain file, or cannot be read
    bool cancelled = false;
    QString error; // the folder holds no history to check against

    bool allGood() const {
        return error.isEmpty() && !cancelled && missing.isEmpty() && changed.isEmpty() &&
               unrecorded.isEmpty() && unreadable.isEmpty() && manifests.isEmpty();
    }
};

// Called before each file is hashed, with the bytes of the files before it and of all of them;
// control.bytesDone counts within the file.
using VerifyProgress =
    std::function<void(const QString& file, qint64 bytesBefore, qint64 bytesTotal)>;

// Re-hashes every file recorded in the folder's history (its newest record), lists what is
// missing, changed or not recorded, and checks every manifest against the chain file.
VerifyReport verifyFolder(const QString& root, verified::Control& control,
                          const VerifyProgress& progress = {});

} // namespace qm::mhl
