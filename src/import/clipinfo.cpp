/*
 * Turns files and grouped camera clips into media records, with sizes read from the file system
 * and names and folders cut from the paths. buildRecords() drives the work: it merges plain paths
 * and clips into one order, has a clipInfoFor() overload build each record, and lets addRecord()
 * file the outcome as added, double or unreadable. Media headers are not opened on that path, so
 * the timecode, rate and reel fields stay empty until readRecordMetadata() is called on a finished
 * record. recordReels() depends on that call for the media's own reel name.
 */
#include "clipinfo.h"

#include "common/numbers.h"
#include "common/pathrules.h"
#include "import/mediametadata.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#if !defined(Q_OS_WIN) && !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace qm {

// 1,610,612,736 bytes give 1.5, but 500,000 bytes round to 0.0, so a zero here does not mean an
// empty file; the record's `bytes` keeps the exact count.
double gigabytes(qint64 bytes) {
    return roundHalfEven(double(bytes) / 1024.0 / 1024.0 / 1024.0, 3);
}

namespace {

// An empty file gives 0 and an unreadable one gives nothing, so callers must test the optional and
// not the number.
std::optional<qint64> sizeOf(const QString& path) {
#if defined(Q_OS_WIN) || defined(_WIN32)
    const QFileInfo info(path);
    // QFileInfo::size() is 0 for a missing file too; without this test a missing file would pass
    // for an empty one.
    if (!info.exists())
        return std::nullopt;
    return info.size();
#else
    // stat follows links and reports a folder's own size, as the record wants.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
#endif
}

} // namespace

std::optional<ClipInfo> clipInfoFor(const QString& path, Platform platform) {
    const std::optional<qint64> bytes = sizeOf(path);
    if (!bytes)
        return std::nullopt;
    ClipInfo clip;
    clip.fullpath = path;
    clip.folder = qm::path::folder(path, platform);
    clip.fn = qm::path::fileName(path, platform);
    clip.basename = qm::path::stem(clip.fn);
    clip.fileSize = gigabytes(*bytes);
    clip.bytes = *bytes;
    // The member finds its name by length: "/a/b.mov" has 8 characters and "b.mov" 5, so both of
    // its positions become 3.
    clip.members = {{path, clip.fn, *bytes, false}};
    return clip;
}

// Reuses the size already held by the member, so it touches no disk and cannot fail. The family
// stays None, which makes the result a plain file even when the member came from a clip.
ClipInfo memberRecord(const ClipMember& member, Platform platform) {
    ClipInfo file;
    file.fullpath = member.path;
    file.folder = qm::path::folder(member.path, platform);
    file.fn = qm::path::fileName(member.path, platform);
    file.basename = qm::path::stem(file.fn);
    file.fileSize = gigabytes(member.bytes);
    file.bytes = member.bytes;
    file.members = {{member.path, file.fn, member.bytes, member.optional}};
    return file;
}

QStringList selectingNames(const ClipInfo& record) {
    QStringList names = record.names;
    for (const ClipMember& member : record.members)
        names << camera::nfc(path::stem(member.fileName()));
    for (const ClipMember& member : record.members)
        names << camera::nfc(member.fileName());
    // Keeps the first of equal names, so the clip's own names stay ahead of its members' names.
    names.removeDuplicates();
    return names;
}

std::optional<ClipInfo> clipInfoFor(const camera::Clip& clip, Platform platform,
                                    QString* unreadable) {
    ClipInfo record;
    record.members.reserve(int(clip.members.size()));
    qint64 total = 0;
    for (const camera::Member& m : clip.members) {
        // One unreadable member, even an optional one, discards the whole record; a clip merely
        // marked incomplete still gets one.
        const std::optional<qint64> bytes = sizeOf(m.path);
        if (!bytes) {
            if (unreadable)
                *unreadable = m.path;
            return std::nullopt;
        }
        ClipMember member;
        member.path = m.path;
        member.bytes = *bytes;
        // The positions index the same path text, so they are copied as they are; inside a card
        // the relative path thus keeps the card's folders.
        member.relativeStart = m.relativeStart;
        member.fileStart = m.fileStart;
        member.optional = m.role == camera::Role::Optional;
        record.members.append(member);
        total += *bytes;
    }
    record.fullpath = clip.mainPath;
    record.folder = qm::path::folder(clip.mainPath, platform);
    record.fn = qm::path::fileName(clip.mainPath, platform);
    record.basename = qm::path::stem(record.fn);
    record.fileSize = gigabytes(total);
    record.bytes = total;
    record.family = clip.family;
    record.root = clip.root;
    record.inCard = clip.inCard;
    if (clip.inCard)
        record.cardName = qm::path::fileName(clip.root, platform);
    record.mainIsFolder = clip.mainIsFolder;
    // The clip's name must go in first: recordReels() takes the first entry as the clip name.
    record.names << camera::nfc(clip.name);
    for (const QString& alias : clip.aliases)
        record.names << camera::nfc(alias);
    record.names.removeDuplicates();
    record.incomplete = !clip.complete;
    record.incompleteReason = clip.incompleteReason;
    return record;
}

void readRecordMetadata(ClipInfo& record) {
    MediaMetadata read = media::readMetadata(record);
    record.start = std::move(read.start);
    // An unknown duration becomes 0 frames.
    record.frames = read.duration.value_or(0);
    record.rate = read.rate;
    record.reel = read.reel;
    record.metadataError = read.error;
}

QStringList recordReels(const ClipInfo& record, Platform platform) {
    QStringList reels;
    auto add = [&reels](const QString& reel) {
        if (!reel.trimmed().isEmpty() && !reels.contains(reel))
            reels << reel;
    };
    add(record.reel);
    add(record.cardName);
    // A clip's basename comes from its main file or folder and may differ from its name, so the
    // name is preferred; the emptiness test guards constFirst().
    add(record.isClip() && !record.names.isEmpty() ? record.names.constFirst() : record.basename);
    // Inside a card the folders are the card's own structure (XDROOT/Clip), named alike on every
    // card; outside one, the folder holding the media is often named for the reel or the card.
    if (!record.inCard)
        add(qm::path::fileName(record.folder, platform));
    return reels;
}

namespace {

// Adds one record, or counts it as a double or unreadable; false when the work must end.
bool addRecord(NewRecords& out, std::optional<ClipInfo> record, const QString& path,
               const QSet<QString>& loadedNames, bool stopAtFailure) {
    if (!record) {
        out.unreadable << path;
        out.stopped = stopAtFailure;
        return !stopAtFailure;
    }
    // Only records loaded earlier count here: two paths of one run that share a file name are both
    // added.
    if (loadedNames.contains(record->fn))
        out.doubles << record->fn;
    else
        out.added << std::move(*record);
    return true;
}

} // namespace

NewRecords buildRecords(const QStringList& paths, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform, ScanControl* control) {
    Collected found;
    found.paths = paths;
    return buildRecords(found, loadedNames, stopAtFailure, platform, control);
}

NewRecords buildRecords(const Collected& found, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform, ScanControl* control) {
    NewRecords out;
    out.added.reserve(found.paths.size() + int(found.clips.size()));
    int p = 0;
    size_t c = 0;
    while (p < found.paths.size() || c < found.clips.size()) {
        // Tested before each record. The records built so far are still returned and `stopped`
        // stays false, so the caller has to look at the control itself to notice a cancel.
        if (control && control->cancel.load(std::memory_order_relaxed))
            break;
        // Both lists are in path order; a clip goes where its main path sorts.
        const bool clipNext =
            c < found.clips.size() &&
            (p == found.paths.size() || codePointLess(found.clips[c].mainPath, found.paths.at(p)));
        // With paths a.mov and z.mov and a clip at m, the order is a.mov, m, z.mov; on equal paths
        // the plain file goes first.
        bool goOn;
        if (clipNext) {
            QString unreadable;
            std::optional<ClipInfo> record = clipInfoFor(found.clips[c], platform, &unreadable);
            // On failure this reports the member that could not be read, not the clip's main path.
            goOn = addRecord(out, std::move(record), unreadable, loadedNames, stopAtFailure);
            ++c;
        } else {
            const QString& path = found.paths.at(p++);
            goOn = addRecord(out, clipInfoFor(path, platform), path, loadedNames, stopAtFailure);
        }
        if (!goOn)
            break;
    }
    return out;
}

} // namespace qm
