#pragma once

#include "copy/verifiedcopy.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>

class QCryptographicHash;
class QIODevice;
#include <optional>

// ASC MHL v2.0: the manifests of hashes that a copy leaves in its output folder (one generation
// per job under ascmhl/, chained by their C4 ids), and the check of a folder against them.
namespace qm::mhl {

// "c4" and the SHA-512 of the bytes in base 58, 90 characters.
QString c4id(const QByteArray& bytes);
std::optional<QString> c4idOfFile(const QString& path, QString* error);

enum class Action { Original, Verified };

// One file of a generation: `original` for a new copy, `verified` for an identical file found
// already there. Its times are instants, written in this machine's local time with its offset
// whether given in UTC or not: the engine gives them in UTC, which costs no conversion.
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

// Times as xs:dateTime in this machine's local time with its offset, e.g.
// 2026-12-15T10:30:01+01:00. Each hour's offset is worked out once: with TZ unset, every
// conversion to local time makes the C library look at /etc/localtime again, twice a file in a
// manifest. Instants are still converted one by one, so a job across a change of daylight saving
// time writes each with the offset of its own moment.
class LocalTimes {
public:
    QString text(const QDateTime& when);

private:
    int offsetAt(qint64 msecs);
    QHash<qint64, int> hours; // per hour since the epoch: its offset in seconds, or `changes`
    static constexpr int changes = std::numeric_limits<int>::min();
};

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

// What reading a history may take at most; a file or a history beyond a limit is refused with a
// reason that names it, so that no file, however made, exhausts the memory.
struct ReadLimits {
    // One manifest or chain file. It is read in pieces, never held whole.
    qint64 fileBytes = qint64(1) << 30;
    // One piece of its XML (a tag with its attributes, a text, a comment), the most the XML
    // reader holds at a time; also the most characters of an element's text, as a path.
    qint64 pieceBytes = qint64(1) << 20;
    // Elements inside one another; ASC MHL needs four.
    int depth = 32;
    // The records of a whole history as the folder check holds them (see heldBytes()).
    qint64 heldBytes = qint64(2) << 30;
};

// What the folder check holds for one record, its path and its place in the maps, in bytes.
qint64 heldBytes(const Record& record);

// Reads a manifest from `in` piece by piece, calling `record` with each file it records (the
// manifest is only known to be sound at its end: a caller that must not take part of a broken
// one keeps the records until true is returned). Every byte read is added to `digest` when one is
// given. False, with the reason, when it is not a manifest of this version, breaks a limit or
// cannot be read; false with the reason left as it was when `record` returned false. A failed
// allocation is thrown (std::bad_alloc) for the caller to tell, as the parse functions and
// verifyFolder do.
bool readManifest(QIODevice& in, const std::function<bool(Record&&)>& record, QString* error,
                  const ReadLimits& limits = {}, QCryptographicHash* digest = nullptr);
std::optional<QList<ChainLink>> readChain(QIODevice& in, QString* error,
                                          const ReadLimits& limits = {});

// The same from bytes in memory. Nothing, with the reason, when the bytes are not a manifest or a
// chain file of this version.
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

// Removes what writers of the history killed before `before` left in <root>/ascmhl/: the hidden
// temporary files of manifests and reports (verified::isTemporaryName) and those of the chain
// file ("ascmhl_chain.xml.XXXXXX"), regular files only, never through a linked folder. A job calls
// it holding the history's lock. The paths removed.
QStringList removeUnfinishedRecords(const QString& root, const QDateTime& before);

// Writes the next generation into <root>/ascmhl/ and adds it to the chain file; earlier
// manifests are left as they are, and the new one is created without replacing anything. The
// file system is synced first, so copies flushed with Flush::DataOnly are on the disk before they
// are recorded. A job calls it holding the history's lock (HistoryLock), so that no other job
// takes the same generation. The new manifest's path, or nothing with the reason.
std::optional<QString> writeGeneration(const QString& root, const QList<Entry>& entries,
                                       const Creator& creator, QString* error);
// The same, with the entries made one at a time as they are written, so that a job need not hold
// them whole.
struct Entries {
    int count = 0;
    std::function<Entry(int index)> at;
};
std::optional<QString> writeGeneration(const QString& root, const Entries& entries,
                                       const Creator& creator, QString* error);

// The newest record of each file in the history of the folder `root`, by its path; an empty list
// when there is no history. Nothing, with the reason, when a manifest cannot be read: a caller
// that acts on a record must not act on part of a history.
std::optional<QHash<QString, Record>> newestRecords(const QString& root, QString* error,
                                                    const ReadLimits& limits = {});

struct Problem {
    QString path; // relative to the folder, with '/'
    QString reason;
};

struct VerifyReport {
    int verified = 0;
    QStringList missing;
    QStringList changed;
    QStringList unrecorded; // present in the folder, in no manifest
    // Copies that the verified engine left under their hidden temporary names when it was
    // stopped: not media and not recorded, shown apart, and no fault of the recorded files.
    QStringList unfinished;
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
// missing, changed or not recorded, and checks every manifest against the chain file. Links in the
// folder are never followed: a link is not a copied file, and a linked folder is not entered. A
// history that cannot be held within `limits` (or the memory) is an error, not an abort.
VerifyReport verifyFolder(const QString& root, verified::Control& control,
                          const VerifyProgress& progress = {}, const ReadLimits& limits = {});

} // namespace qm::mhl
