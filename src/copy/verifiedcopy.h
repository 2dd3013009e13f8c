#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The built-in copy engine: one file at a time, hashed with XXH64 while it is copied, written
// under a hidden temporary name, flushed to the disk, read back from the disk and compared before
// it takes the target name. Nothing here touches widgets; the job runs it on a worker thread.
namespace qm::verified {

enum Phase : int {
    Copying = 0,
    Verifying = 1,      // reading the copy back
    HashingExisting = 2 // comparing a file already at the target with the source
};

// Shared with the thread that shows progress and may cancel.
struct Control {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> bytesDone{0}; // of the current file, in the current phase
    std::atomic<int> phase{Copying};
};

// How each copy is flushed before it is read back.
enum class Flush {
    // fdatasync: the copy and what is needed to find it are on the disk when copyFile returns.
    EachFile,
    // Only the copy's data is written out and waited for (sync_file_range on Linux; elsewhere
    // the same as EachFile). Far cheaper for many small files, where every fdatasync commits the
    // file system's journal; syncFileSystem, called once before the copies are recorded (the
    // manifest writer does), makes them durable.
    DataOnly
};

struct Options {
    bool readBack = true;
    Flush flush = Flush::EachFile;
    // Called with the temporary file's path once it is written and flushed, before it is read
    // back: lets a test damage the copy where only the read-back can see it.
    std::function<void(const QString& temporaryPath)> afterFlush;
    // The hash that the output folder's history records for the target, asked only when a
    // different file is found there; nothing when it records none.
    std::function<std::optional<quint64>(const QString& target)> recordedHash;
};

enum class Outcome {
    Copied,
    Mended, // a recorded copy that had lost its hash, replaced by a checked copy of the source
    SkippedIdentical,
    DifferentExists,
    Failed,
    Cancelled
};

struct Result {
    Outcome outcome = Outcome::Failed;
    quint64 xxh64 = 0;  // of the source, when it was read whole
    qint64 size = 0;    // of the source
    QDateTime modified; // of the file now at the target (the source's time for a new copy)
    QString reason;     // why it failed, or why it was not copied
    // It failed because the output folder's drive did (a write, a flush, a read of the copy, a
    // name): the next files would fail there too. A copy that differs from its source, or a
    // source that cannot be read, is no fault of the drive.
    bool driveFailed = false;
    // What a resume compares, in ns since 1970: the source's modification time while it was read
    // (it did not change meanwhile), and the time the output folder keeps for the copy, or for
    // the file found there. 0 when unknown.
    qint64 sourceModifiedNs = 0;
    qint64 copyModifiedNs = 0;
    bool readBack = false; // the copy was read back (by the queue of small files)
};

// Bytes read or written at a time: large enough to keep the disk streaming, small enough that two
// of them stay far below the memory budget.
constexpr qint64 blockSize = qint64(8) << 20;

// Copies a regular file to a target path that must not exist yet. A regular file already there is
// compared with the source and never replaced, unless the history records it with a hash it no
// longer has and the source has that hash (see Options::recordedHash); a link or a folder at the
// target is refused.
Result copyFile(const QString& source, const QString& target, Control& control,
                const Options& options = {});

// The same for several targets, usually on different drives, with one result per target in their
// order. A target that holds a file already is compared (or mended) on its own; the source is
// read once for all the others, each block written to each target's temporary file, and each
// copy flushed, read back and checked before it takes its name. A target that fails leaves the
// others going; large copies are read back side by side.
std::vector<Result> copyToAll(const QString& source, const QStringList& targets, Control& control,
                              const Options& options = {});

// Copies of small files kept several in flight: one thread reads, hashes and writes each file to
// temporary copies beside its targets (none of which may hold anything yet) and starts writing
// them out; another waits for each batch to be on the disk, reads the batch back from the disk
// together, compares each copy with its source and names it, as copyToAll does for one file.
// Every check stays; results come in the order the files were added.
class CopyQueue {
public:
    struct Done {
        quint64 id = 0;
        std::vector<Result> results; // one per target, in their order
    };

    // `ready` is called on a thread of the queue whenever take() has more to give.
    CopyQueue(const Options& options, std::function<void()> ready);
    // Ends what is queued or running, its temporary files removed, and waits for the threads.
    ~CopyQueue();
    CopyQueue(const CopyQueue&) = delete;
    CopyQueue& operator=(const CopyQueue&) = delete;

    void add(quint64 id, const QString& source, const QStringList& targets);
    // How far the files are, by id: the last one written, and the last one whose copies are on
    // the disk (its read-back follows).
    struct Progress {
        quint64 written = 0;
        quint64 flushed = 0;
    };
    Progress progress() const;
    // Ends every file not yet named as cancelled, now and from here on; never blocks.
    void cancel();
    // The files ended since the last call, in the order they were added.
    std::vector<Done> take();

private:
    struct Shared;
    std::unique_ptr<Shared> d;
};

// 16 lower-case hexadecimal digits, as `xxhsum -H64` prints them.
QString hashText(quint64 xxh64);

// XXH64 of a regular file. `dropCache` reads it from the disk rather than from the cache where
// the system allows; without `followLink`, a link at the path is refused. Nothing when it cannot
// be read (with the reason) or when cancelled.
std::optional<quint64> hashFile(const QString& path, Control* control, bool dropCache,
                                QString* error, bool followLink = true);

// Whether a file name is one that copyFile gives a copy until it is verified
// (".<name>.<hex>.qmpart"): a file of that name left in a folder is an unfinished copy.
bool isTemporaryName(const QString& fileName);
// The part of such a name that comes from the target's name; empty for any other name.
QString temporaryNamePart(const QString& fileName);
// That part for a target named `targetName`: its name, shortened when it is long.
QString temporaryPartOf(const QString& targetName);

// Writes to the disk everything the file system holding the folder has in its cache (syncfs on
// Linux, a full sync on other Unix systems; nothing on Windows, where each copy is flushed).
bool syncFileSystem(const QString& folder, QString* error);

enum class Created { Written, NameTaken, Failed };

// Creates the file at `path` holding `bytes`, never replacing what is there (a file, a link,
// even a dangling one): the bytes go to a hidden temporary file beside it, flushed to the disk,
// which takes the name only while it is free. NameTaken when it is not free; Failed with the
// reason in `error`. Either way nothing is left behind.
Created createWhole(const QString& path, const QByteArray& bytes, QString* error);

// The same for a file made piece by piece, so that a large one is never held whole: `produce`
// hands each piece, however small, to the writer it is given, which says false when a write
// failed, and returns false then.
using PieceWriter = std::function<bool(const char* data, qint64 size)>;
Created createWhole(const QString& path, const std::function<bool(const PieceWriter&)>& produce,
                    QString* error);

} // namespace qm::verified
