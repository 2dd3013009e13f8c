#include "copy/verifiedcopy.h"

#include "copy/verifiedsystem.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <xxhash.h>

// The engine, the same on every system; the file operations are in verifiedsystem.h.

namespace qm::verified {

namespace {

using namespace sys;

// A path as the system takes it.
Path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString systemText(int code) {
    if (code == notRegular)
        return QStringLiteral("not a regular file");
    QString text = qt_error_string(code);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// In UTC: a time in local time would cost a look at the time zone's rules for every file.
QDateTime dateTimeOf(std::int64_t modifiedMs) {
    return QDateTime::fromMSecsSinceEpoch(modifiedMs, Qt::UTC);
}

// Owns an open file and closes it when it goes.
class Handle {
public:
    explicit Handle(Native n = noFile) : n(n) {}
    ~Handle() {
        if (n != noFile)
            closeNative(n);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool isOpen() const { return n != noFile; }
    Native get() const { return n; }
    bool close() {
        const Native h = n;
        n = noFile;
        return h == noFile || closeChecked(h);
    }
    void reset(Native other) {
        close();
        n = other;
    }

private:
    Native n;
};

// A block buffer aligned for unbuffered reads on Windows (sector multiples), 4 KiB elsewhere too.
class Block {
public:
    Block() : raw(new char[blockSize + align]) {
        const auto p = reinterpret_cast<quintptr>(raw.get());
        data = raw.get() + (align - p % align) % align;
    }
    char* data = nullptr;

private:
    static constexpr qint64 align = 4096;
    std::unique_ptr<char[]> raw;
};

class Hasher {
public:
    Hasher() : state(XXH64_createState()) {
        if (!state)
            throw std::bad_alloc();
        XXH64_reset(state, 0);
    }
    ~Hasher() { XXH64_freeState(state); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const char* data, qint64 size) { XXH64_update(state, data, size_t(size)); }
    quint64 digest() const { return XXH64_digest(state); }

private:
    XXH64_state_t* state;
};

QString because(const char* what, int code) {
    return QLatin1String(what) + QStringLiteral(": ") + systemText(code);
}

Result failed(const QString& reason) {
    Result r;
    r.outcome = Outcome::Failed;
    r.reason = reason;
    return r;
}

// A failure of the output folder's drive.
Result driveFault(const QString& reason) {
    Result r = failed(reason);
    r.driveFailed = true;
    return r;
}

Result cancelled() {
    Result r;
    r.outcome = Outcome::Cancelled;
    r.reason = QStringLiteral("cancelled");
    return r;
}

bool cancelRequested(const Control* control) {
    return control && control->cancel.load(std::memory_order_relaxed);
}

enum class ReadEnd { Done, Cancelled, Failed };

// Hashes an open file from where it stands to its end, counting the bytes in the control, or
// telling them to `counted`, which says whether to stop.
ReadEnd hashOpen(Native h, Block& block, Control* control, quint64* hash, int* error,
                 const std::function<bool(qint64 bytes)>& counted = {}) {
    Hasher hasher;
    qint64 total = 0;
    for (;;) {
        if (cancelRequested(control))
            return ReadEnd::Cancelled;
        const qint64 got = readFull(h, block.data, blockSize);
        if (got < 0) {
            *error = lastError();
            return ReadEnd::Failed;
        }
        hasher.add(block.data, got);
        total += got;
        if (control)
            control->bytesDone.store(total, std::memory_order_relaxed);
        if (counted && counted(total))
            return ReadEnd::Cancelled;
        if (got < blockSize)
            break;
    }
    *hash = hasher.digest();
    return ReadEnd::Done;
}

// A hidden name in the target's folder (isTemporaryName knows its form). The target's own name is
// kept short in it, so that a long name does not make the temporary name too long for the file
// system.
QString temporaryName(const QString& target) {
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    return folder + QLatin1Char('.') + temporaryPartOf(target.mid(slash + 1)) + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".qmpart");
}

// The file under the temporary name, removed when it goes unless it was renamed.
class Temporary {
public:
    ~Temporary() {
        file.close();
        if (!path.isEmpty() && !kept)
            removeFile(native);
    }
    bool create(const QString& target, int* error) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = temporaryName(target);
            const Path candidateNative = nativePath(candidate);
            file.reset(createNew(candidateNative));
            if (file.isOpen()) {
                path = candidate;
                native = candidateNative;
                return true;
            }
            if (!isNameTakenError(lastError()))
                break;
        }
        *error = lastError();
        return false;
    }

    QString path;
    Path native; // the same path, as the system takes it
    bool kept = false;
    Handle file;
};

// A regular file already at the target: the same bytes are a skip, any difference is reported
// and the file is left as it is. Both are read side by side, so a difference ends the reading.
Result compareExisting(const Path& source, const Path& target, Control& control) {
    control.phase.store(HashingExisting);
    control.bytesDone.store(0);
    FileInfo src, dst;
    int code = 0;
    Handle s(openRead(source, false, &src, &code));
    if (!s.isOpen())
        return failed(because("could not read the source", code));
    Handle t(openRead(target, true, &dst, &code));
    if (!t.isOpen())
        return driveFault(because("could not read the file already in the output folder", code));
    Result r;
    r.size = src.size;
    r.modified = dateTimeOf(dst.modifiedMs);
    r.sourceModifiedNs = src.modifiedNs;
    r.copyModifiedNs = dst.modifiedNs;
    const auto different = [&r] {
        r.outcome = Outcome::DifferentExists;
        r.reason = QStringLiteral("a different file of the same name is already in the output "
                                  "folder");
        return r;
    };
    if (src.size != dst.size)
        return different();
    Block a, b;
    Hasher hasher;
    qint64 total = 0;
    for (;;) {
        if (cancelRequested(&control))
            return cancelled();
        const qint64 gotS = readFull(s.get(), a.data, blockSize);
        if (gotS < 0)
            return failed(because("could not read the source", lastError()));
        const qint64 gotT = readFull(t.get(), b.data, blockSize);
        if (gotT < 0)
            return failed(
                because("could not read the file already in the output folder", lastError()));
        if (gotS != gotT || std::memcmp(a.data, b.data, size_t(gotS)) != 0)
            return different();
        hasher.add(a.data, gotS);
        total += gotS;
        control.bytesDone.store(total, std::memory_order_relaxed);
        if (gotS < blockSize)
            break;
    }
    dropCache(t.get());
    r.outcome = Outcome::SkippedIdentical;
    r.xxh64 = hasher.digest();
    return r;
}

} // namespace

bool isTemporaryName(const QString& fileName) {
    return !temporaryNamePart(fileName).isEmpty();
}

QString temporaryNamePart(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.[0-9a-f]{1,8}\\.qmpart$"));
    return pattern.match(fileName).captured(1);
}

QString temporaryPartOf(const QString& targetName) {
    if (targetName.size() <= 60)
        return targetName;
    return targetName.left(targetName.at(59).isHighSurrogate() ? 59 : 60);
}

QString hashText(quint64 xxh64) {
    return QStringLiteral("%1").arg(xxh64, 16, 16, QLatin1Char('0'));
}

std::optional<quint64> hashFile(const QString& path, Control* control, bool dropCache,
                                QString* error, bool followLink) {
    FileInfo info;
    int code = 0;
    Handle h(openRead(nativePath(path), dropCache, &info, &code, !followLink));
    if (!h.isOpen()) {
        if (error)
            *error = systemText(code);
        return std::nullopt;
    }
    Block block;
    quint64 hash = 0;
    switch (hashOpen(h.get(), block, control, &hash, &code)) {
    case ReadEnd::Done:
        return hash;
    case ReadEnd::Cancelled:
        if (error)
            *error = QStringLiteral("cancelled");
        return std::nullopt;
    case ReadEnd::Failed:
        break;
    }
    if (error)
        *error = systemText(code);
    return std::nullopt;
}

namespace {

// Reads the open source whole, once, handing each block to `write`, which says whether any copy
// of it still goes, and hashes it: `r` gets its size, times and hash. Nothing when it was read
// whole and did not change meanwhile, or when `write` stopped it; else the result to give.
std::optional<Result> readSource(const Handle& src, const FileInfo& info, Block& block,
                                 Control& control, Result& r,
                                 const std::function<bool(const char*, qint64)>& write) {
    r.size = info.size;
    r.modified = dateTimeOf(info.modifiedMs);
    r.sourceModifiedNs = info.modifiedNs;
    Hasher hasher;
    qint64 total = 0;
    for (;;) {
        if (cancelRequested(&control))
            return cancelled();
        const qint64 got = readFull(src.get(), block.data, blockSize);
        if (got < 0)
            return failed(because("could not read the source", lastError()));
        hasher.add(block.data, got);
        if (!write(block.data, got))
            return std::nullopt;
        total += got;
        control.bytesDone.store(total, std::memory_order_relaxed);
        if (got < blockSize)
            break;
    }
    r.xxh64 = hasher.digest();
    FileInfo after;
    if (!statOf(src.get(), &after))
        return failed(because("could not read the source", lastError()));
    if (total != info.size || after.size != info.size || after.modifiedNs != info.modifiedNs)
        return failed(QStringLiteral("the source changed while it was copied"));
    return std::nullopt;
}

// Gives the written copy the source's modification time and reads back the time its file system
// kept, which a resume compares. Nothing when that went well; else the result to give.
std::optional<Result> setTimes(Temporary& temp, const Handle& src, qint64* keptNs) {
    FileInfo kept;
    if (!copyTimes(src.get(), temp.file.get()) || !statOf(temp.file.get(), &kept))
        return driveFault(because("could not set the copy's modification time", lastError()));
    *keptNs = kept.modifiedNs;
    return std::nullopt;
}

// Waits for the copy's data to be on the disk and closes it, its cached pages dropped so that the
// read-back comes from the disk. Nothing when that went well; else the result to give.
std::optional<Result> flushCopy(Temporary& temp, const Options& options) {
    if (!syncData(temp.file.get(), options.flush == Flush::DataOnly))
        return driveFault(because("could not write the copy", lastError()));
    dropCache(temp.file.get());
    if (!temp.file.close())
        return driveFault(because("could not write the copy", lastError()));
    return std::nullopt;
}

// A finished copy opened to be read back from the disk, not the cache.
struct BackRead {
    Handle h;
    FileInfo info;
    int code = 0;
    bool opened = false;
    void open(const Temporary& temp) {
        opened = true;
        h.reset(openRead(temp.native, true, &info, &code));
    }
};

// Reads an opened copy back and compares it with the source's hash and size (`counted` as in
// hashOpen). Nothing when they agree; else the result to give.
std::optional<Result> checkBack(BackRead& back, Block& block, const Result& source,
                                Control* control,
                                const std::function<bool(qint64 bytes)>& counted = {}) {
    if (!back.h.isOpen())
        return driveFault(because("could not read the copy back", back.code));
    quint64 hash = 0;
    int code = 0;
    switch (hashOpen(back.h.get(), block, control, &hash, &code, counted)) {
    case ReadEnd::Done:
        break;
    case ReadEnd::Cancelled:
        return cancelled();
    case ReadEnd::Failed:
        return driveFault(because("could not read the copy back", code));
    }
    dropCache(back.h.get());
    back.h.close();
    if (hash != source.xxh64 || back.info.size != source.size)
        return failed(QStringLiteral("the copy differs from the source"));
    return std::nullopt;
}

// Copies the source to a new temporary file beside the target, flushed, and reads the copy back
// from the disk. With `expected`, a source of another hash stops before the read-back. Nothing
// when the copy is ready to take its name (`r` holds the source's size, times and hash); else
// the result to give, the temporary file going with `temp`.
std::optional<Result> writeChecked(const Path& sourcePath, const QString& target, Control& control,
                                   const Options& options, std::optional<quint64> expected,
                                   Temporary& temp, Result& r) {
    control.phase.store(Copying);
    control.bytesDone.store(0);
    int code = 0;
    FileInfo info;
    Handle src(openRead(sourcePath, false, &info, &code));
    if (!src.isOpen())
        return failed(because("could not read the source", code));
    if (!temp.create(target, &code))
        return driveFault(because("could not create the copy in the output folder", code));

    Block block;
    std::optional<Result> failure;
    const std::optional<Result> end =
        readSource(src, info, block, control, r, [&](const char* data, qint64 size) {
            if (writeFull(temp.file.get(), data, size))
                return true;
            failure = driveFault(because("could not write the copy", lastError()));
            return false;
        });
    if (failure)
        return failure;
    if (end)
        return end;
    if (expected && r.xxh64 != *expected) {
        Result other = r;
        other.outcome = Outcome::DifferentExists;
        other.reason = QStringLiteral("the file in the output folder no longer matches its "
                                      "record, and the source does not match it either: both "
                                      "were left as they are");
        return other;
    }
    if (std::optional<Result> unfinished = setTimes(temp, src, &r.copyModifiedNs))
        return unfinished;
    if (std::optional<Result> unfinished = flushCopy(temp, options))
        return unfinished;
    if (options.afterFlush)
        options.afterFlush(temp.path);
    if (!options.readBack)
        return std::nullopt;
    control.phase.store(Verifying);
    control.bytesDone.store(0);
    BackRead back;
    back.open(temp);
    return checkBack(back, block, r, &control);
}

// A file at the target that differs from the source, and that the folder's history records with
// `recorded`. Still as recorded, it is another file than the source and stays. Damaged since,
// it is replaced by a checked copy of a source that has the recorded hash, in one rename.
Result mendRecorded(const Path& sourcePath, const QString& target, const Path& targetPath,
                    quint64 recorded, const Result& different, Control& control,
                    const Options& options) {
    control.phase.store(HashingExisting);
    control.bytesDone.store(0);
    int code = 0;
    FileInfo dst;
    quint64 hash = 0;
    {
        Handle t(openRead(targetPath, true, &dst, &code, true));
        if (!t.isOpen())
            return driveFault(
                because("could not read the file already in the output folder", code));
        Block block;
        switch (hashOpen(t.get(), block, &control, &hash, &code)) {
        case ReadEnd::Done:
            break;
        case ReadEnd::Cancelled:
            return cancelled();
        case ReadEnd::Failed:
            return driveFault(
                because("could not read the file already in the output folder", code));
        }
    }
    if (hash == recorded)
        return different;
    Temporary temp;
    Result r;
    if (std::optional<Result> end =
            writeChecked(sourcePath, target, control, options, recorded, temp, r))
        return *end;
    code = renameReplace(temp.native, targetPath);
    if (code != 0)
        return driveFault(because("could not replace the damaged copy", code));
    temp.kept = true;
    r.outcome = Outcome::Mended;
    r.reason = QStringLiteral("mended: the copy in the output folder no longer had its recorded "
                              "hash and was replaced");
    return r;
}

// Gives a checked copy its target's name, never replacing what took the name meanwhile.
Result named(Temporary& temp, const Path& targetPath, Result r) {
    const int code = renameNoReplace(temp.native, targetPath);
    if (code != 0)
        return isNameTakenError(code)
                   ? failed(QStringLiteral("a file of that name appeared in the output folder "
                                           "during the copy"))
                   : driveFault(because("could not name the copy", code));
    temp.kept = true;
    r.outcome = Outcome::Copied;
    return r;
}

// From this size on, the copies of one file are read back side by side, each drive at its pace;
// smaller ones one after the other, as a thread would cost more than it saves.
constexpr qint64 sideBySide = qint64(64) << 20;

// One target of a fresh copy.
struct Copy {
    int index = 0; // in the targets
    QString target;
    Path targetPath;
    qint64 keptNs = 0;    // the time its file system kept, once written
    bool checked = false; // read back, whatever it showed
    Temporary temp;
    bool live = true;
    std::atomic<qint64> readBack{0};
    BackRead back;
};

// The copies of one source into targets that hold nothing yet, in steps that a queue of small
// files runs on different threads: one read of the source, each block written to every copy
// that still goes; every copy flushed (the drives at once); then read back and named. What fails
// on one drive ends only that copy.
class FreshCopies {
public:
    FreshCopies(const QString& source, const QStringList& targets, const std::vector<int>& which,
                std::vector<Result>& results)
        : sourcePath(nativePath(source)), results(results) {
        for (int i : which) {
            copies.push_back(std::make_unique<Copy>());
            copies.back()->index = i;
            copies.back()->target = targets.at(i);
            copies.back()->targetPath = nativePath(targets.at(i));
        }
    }

    // Reads the source once into every copy, gives each the source's time and starts writing it
    // out without waiting.
    void write(Block& block, Control& control) {
        control.phase.store(Copying);
        control.bytesDone.store(0);
        int code = 0;
        FileInfo info;
        Handle src(openRead(sourcePath, false, &info, &code));
        if (!src.isOpen())
            return endAll(failed(because("could not read the source", code)));
        for (const auto& c : copies)
            if (!c->temp.create(c->target, &code))
                endOne(*c,
                       driveFault(because("could not create the copy in the output folder", code)));
        if (!anyLive())
            return;
        const std::optional<Result> end =
            readSource(src, info, block, control, r, [&](const char* data, qint64 size) {
                for (const auto& c : copies)
                    if (c->live && !writeFull(c->temp.file.get(), data, size))
                        endOne(*c, driveFault(because("could not write the copy", lastError())));
                return anyLive();
            });
        if (end)
            return endAll(*end);
        for (const auto& c : copies)
            if (c->live)
                if (std::optional<Result> unset = setTimes(c->temp, src, &c->keptNs))
                    endOne(*c, *unset);
        for (const auto& c : copies)
            if (c->live)
                startWriteBack(c->temp.file.get());
    }

    // Waits for each copy's data to be on the disk; `afterFlush` follows for each.
    void flush(const Options& options) {
        for (const auto& c : copies)
            if (c->live)
                if (std::optional<Result> unfinished = flushCopy(c->temp, options))
                    endOne(*c, *unfinished);
        if (options.afterFlush)
            for (const auto& c : copies)
                if (c->live)
                    options.afterFlush(c->temp.path);
    }

    // Opens each copy to be read back; `ahead` asks the system to read it now, so that the
    // copies of a batch reach the disk together.
    void openBack(bool ahead) {
        for (const auto& c : copies) {
            if (!c->live)
                continue;
            c->back.open(c->temp);
            if (ahead && c->back.h.isOpen())
                prefetch(c->back.h.get());
        }
    }

    // Reads each copy back (side by side when they are large), compares it with the source and
    // gives it its name.
    void checkAndName(Block& block, Control& control, const Options& options) {
        if (options.readBack && anyLive()) {
            control.phase.store(Verifying);
            control.bytesDone.store(0);
            // Counted as the slowest copy's progress.
            const auto check = [&](Copy& c, Block& into) {
                return checkBack(c.back, into, r, nullptr, [&](qint64 done) {
                    c.readBack.store(done, std::memory_order_relaxed);
                    qint64 slowest = done;
                    for (const auto& o : copies)
                        if (o->live)
                            slowest =
                                std::min(slowest, o->readBack.load(std::memory_order_relaxed));
                    control.bytesDone.store(slowest, std::memory_order_relaxed);
                    return cancelRequested(&control);
                });
            };
            for (const auto& c : copies)
                if (c->live && !c->back.opened)
                    c->back.open(c->temp);
            std::vector<std::optional<Result>> checked(copies.size());
            std::vector<std::thread> threads;
            std::vector<std::unique_ptr<Block>> blocks;
            const auto live =
                std::count_if(copies.begin(), copies.end(), [](const auto& c) { return c->live; });
            for (size_t k = 0; k < copies.size(); ++k) {
                if (!copies[k]->live)
                    continue;
                if (live > 1 && r.size >= sideBySide) {
                    blocks.push_back(std::make_unique<Block>());
                    Block* own = blocks.back().get();
                    threads.emplace_back([&, k, own] { checked[k] = check(*copies[k], *own); });
                } else {
                    checked[k] = check(*copies[k], block);
                }
            }
            for (std::thread& t : threads)
                t.join();
            for (size_t k = 0; k < copies.size(); ++k) {
                if (!copies[k]->live)
                    continue;
                copies[k]->checked = true;
                if (checked[k])
                    endOne(*copies[k], *checked[k]);
            }
        }
        for (const auto& c : copies) {
            Result& out = results[size_t(c->index)];
            if (c->live) {
                out = named(c->temp, c->targetPath, r);
                out.copyModifiedNs = c->keptNs;
            }
            out.readBack = c->checked;
        }
    }

    // Ends every copy that still goes with `r`.
    void endAll(const Result& end) {
        for (const auto& c : copies)
            if (c->live)
                endOne(*c, end);
    }

    bool anyLive() const {
        return std::any_of(copies.begin(), copies.end(), [](const auto& c) { return c->live; });
    }

private:
    void endOne(Copy& c, const Result& end) {
        results[size_t(c.index)] = end;
        c.live = false;
        c.back.h.close();
        c.temp.file.close();
        if (!c.temp.path.isEmpty()) {
            removeFile(c.temp.native);
            c.temp.path.clear(); // removed
        }
    }

    Path sourcePath;
    std::vector<std::unique_ptr<Copy>> copies;
    std::vector<Result>& results;
    Result r; // the source's
};

} // namespace

Result copyFile(const QString& source, const QString& target, Control& control,
                const Options& options) {
    control.phase.store(Copying);
    control.bytesDone.store(0);
    const Path sourcePath = nativePath(source);
    const Path targetPath = nativePath(target);

    int code = 0;
    switch (kindAt(targetPath, &code)) {
    case Kind::None:
        break;
    case Kind::Regular: {
        const Result existing = compareExisting(sourcePath, targetPath, control);
        if (existing.outcome != Outcome::DifferentExists || !options.recordedHash)
            return existing;
        const std::optional<quint64> recorded = options.recordedHash(target);
        if (!recorded)
            return existing;
        return mendRecorded(sourcePath, target, targetPath, *recorded, existing, control, options);
    }
    case Kind::Link:
        return failed(QStringLiteral("the target is a link"));
    case Kind::Folder:
        return failed(QStringLiteral("a folder of that name is in the output folder"));
    case Kind::Other:
        return failed(code ? because("could not look at the target", code)
                           : QStringLiteral("the target is not a regular file"));
    }

    Temporary temp;
    Result r;
    if (std::optional<Result> end =
            writeChecked(sourcePath, target, control, options, std::nullopt, temp, r))
        return *end;
    return named(temp, targetPath, r);
}

std::vector<Result> copyToAll(const QString& source, const QStringList& targets, Control& control,
                              const Options& options) {
    std::vector<Result> results(size_t(targets.size()));
    // A file already at a target is compared with the source, or mended, on its own.
    std::vector<int> fresh;
    for (int i = 0; i < targets.size(); ++i) {
        int code = 0;
        if (targets.size() > 1 && kindAt(nativePath(targets.at(i)), &code) == Kind::None)
            fresh.push_back(i);
        else
            results[size_t(i)] = copyFile(source, targets.at(i), control, options);
    }
    if (fresh.size() == 1)
        results[size_t(fresh.front())] =
            copyFile(source, targets.at(fresh.front()), control, options);
    else if (!fresh.empty()) {
        FreshCopies copies(source, targets, fresh, results);
        Block block;
        copies.write(block, control);
        copies.flush(options);
        copies.checkAndName(block, control, options);
    }
    return results;
}

namespace {

// How many files of a queue are read back in one batch: each holds an open file per target
// until it is named.
constexpr size_t batchFiles = 64;
// How many sources ahead of the one being copied are asked of the disk: small files read one by
// one wait for the disk each time.
constexpr size_t sourcesAhead = 16;

} // namespace

struct CopyQueue::Shared {
    struct Job {
        quint64 id = 0;
        QString source;
        QStringList targets;
    };
    // A file between the two threads: written, not yet flushed and checked. Held by pointer, as
    // its copies write to its results.
    struct Written {
        quint64 id = 0;
        std::vector<Result> results;
        std::unique_ptr<FreshCopies> copies;
    };

    Options options;
    std::function<void()> ready;
    Control control;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> toWrite;
    std::deque<std::unique_ptr<Written>> toCheck;
    std::vector<Done> done;
    bool quit = false;
    // The last file written, and the last whose copies are on the disk, by id.
    std::atomic<quint64> written{0};
    std::atomic<quint64> flushed{0};
    std::thread writer;
    std::thread checker;

    void writeLoop() {
        Block block;
        std::vector<Path> ahead;
        quint64 askedUpTo = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] { return quit || !toWrite.empty(); });
                if (quit)
                    return;
                job = std::move(toWrite.front());
                toWrite.pop_front();
                for (size_t k = 0; k < toWrite.size() && k < sourcesAhead; ++k) {
                    if (toWrite[k].id <= askedUpTo)
                        continue;
                    ahead.push_back(nativePath(toWrite[k].source));
                    askedUpTo = toWrite[k].id;
                }
            }
            for (const Path& path : ahead)
                prefetchPath(path);
            ahead.clear();
            auto w = std::make_unique<Written>();
            w->id = job.id;
            w->results.resize(size_t(job.targets.size()));
            std::vector<int> all(size_t(job.targets.size()));
            for (size_t k = 0; k < all.size(); ++k)
                all[k] = int(k);
            w->copies = std::make_unique<FreshCopies>(job.source, job.targets, all, w->results);
            if (cancelRequested(&control))
                w->copies->endAll(cancelled());
            else
                w->copies->write(block, control);
            written.store(job.id);
            std::lock_guard<std::mutex> hold(lock);
            toCheck.push_back(std::move(w));
            changed.notify_all();
        }
    }

    void checkLoop() {
        Block block;
        for (;;) {
            std::vector<std::unique_ptr<Written>> batch;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] { return quit || !toCheck.empty(); });
                if (quit)
                    return;
                while (!toCheck.empty() && batch.size() < batchFiles) {
                    batch.push_back(std::move(toCheck.front()));
                    toCheck.pop_front();
                }
            }
            // One wait for the batch's writes, which the disk took together; then the read-backs
            // asked for together, so that they too reach the disk as one queue.
            for (const auto& w : batch)
                w->copies->flush(options);
            flushed.store(batch.back()->id);
            if (options.readBack)
                for (const auto& w : batch)
                    w->copies->openBack(true);
            for (const auto& w : batch) {
                if (cancelRequested(&control))
                    w->copies->endAll(cancelled());
                else
                    w->copies->checkAndName(block, control, options);
                w->copies.reset(); // closes and removes what was not named
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                for (const auto& w : batch)
                    done.push_back({w->id, std::move(w->results)});
            }
            ready();
        }
    }
};

CopyQueue::CopyQueue(const Options& options, std::function<void()> ready)
    : d(std::make_unique<Shared>()) {
    d->options = options;
    d->ready = std::move(ready);
}

CopyQueue::~CopyQueue() {
    {
        std::lock_guard<std::mutex> hold(d->lock);
        d->quit = true;
        d->control.cancel = true;
        d->changed.notify_all();
    }
    if (d->writer.joinable())
        d->writer.join();
    if (d->checker.joinable())
        d->checker.join();
}

void CopyQueue::add(quint64 id, const QString& source, const QStringList& targets) {
    std::lock_guard<std::mutex> hold(d->lock);
    if (!d->writer.joinable()) {
        d->writer = std::thread([this] { d->writeLoop(); });
        d->checker = std::thread([this] { d->checkLoop(); });
    }
    d->toWrite.push_back({id, source, targets});
    d->changed.notify_all();
}

CopyQueue::Progress CopyQueue::progress() const {
    return {d->written.load(), d->flushed.load()};
}

void CopyQueue::cancel() {
    d->control.cancel = true;
}

std::vector<CopyQueue::Done> CopyQueue::take() {
    std::lock_guard<std::mutex> hold(d->lock);
    std::vector<Done> out;
    out.swap(d->done);
    return out;
}

bool syncFileSystem(const QString& folder, QString* error) {
    const int code = sys::syncFileSystem(nativePath(folder));
    if (code == 0)
        return true;
    if (error)
        *error = systemText(code);
    return false;
}

Created createWhole(const QString& path, const QByteArray& bytes, QString* error) {
    return createWhole(
        path, [&bytes](const PieceWriter& write) { return write(bytes.constData(), bytes.size()); },
        error);
}

Created createWhole(const QString& path, const std::function<bool(const PieceWriter&)>& produce,
                    QString* error) {
    Temporary temp;
    int code = 0;
    if (!temp.create(path, &code)) {
        *error = because("could not create a file beside it", code);
        return Created::Failed;
    }
    // Small pieces are gathered into writes of about a megabyte.
    constexpr qint64 pieceBytes = 1 << 20;
    QByteArray pending;
    const auto flush = [&] {
        const bool written = writeFull(temp.file.get(), pending.constData(), pending.size());
        pending.resize(0);
        return written;
    };
    const PieceWriter write = [&](const char* data, qint64 size) {
        if (size >= pieceBytes)
            return flush() && writeFull(temp.file.get(), data, size);
        if (pending.capacity() == 0)
            pending.reserve(int(pieceBytes + pieceBytes / 4));
        pending.append(data, int(size));
        return pending.size() < pieceBytes || flush();
    };
    if (!produce(write) || !flush() || !syncData(temp.file.get(), false) || !temp.file.close()) {
        *error = because("could not write it", lastError());
        return Created::Failed;
    }
    code = renameNoReplace(temp.native, nativePath(path));
    if (code == 0) {
        temp.kept = true;
        return Created::Written;
    }
    if (isNameTakenError(code))
        return Created::NameTaken;
    *error = because("could not name it", code);
    return Created::Failed;
}

} // namespace qm::verified
