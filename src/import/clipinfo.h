#pragma once

#include "common/platform.h"
#include "import/cameraclips.h"
#include "import/mediascan.h"
#include "timecode/timecode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>
#include <utility>

// One file of a media record.
struct ClipMember {
    ClipMember() = default;
    // A file on its own: `fileName` ends `path`, and is its path below the record too.
    ClipMember(QString path, const QString& fileName, qint64 bytes, bool optional)
        : path(std::move(path)), bytes(bytes),
          relativeStart(int(this->path.size() - fileName.size())), fileStart(relativeStart),
          optional(optional) {}

    QString path;          // as found
    qint64 bytes = 0;      // as the file system reported it
    int relativeStart = 0; // where relativePath() begins in `path`
    int fileStart = 0;     // where fileName() begins in `path`
    bool optional = false; // proxies, thumbnails, icons: brought along, never missed

    // Below the record's root: the card root, or the folder holding the clip; a plain file's own
    // name. Made when asked: a sequence's frames would hold it besides their paths, 10,000 times.
    QString relativePath() const { return path.mid(relativeStart); }
    QString fileName() const { return path.mid(fileStart); }
};

// A timecode that may be missing, held behind a shared pointer: a record is copied into the job
// once for each frame of a sequence, and a copy then costs 16 bytes where the value is 80. It
// reads like std::optional; a new value replaces what this copy holds, never what others see.
class SharedTimecode {
public:
    SharedTimecode() = default;
    SharedTimecode(std::nullopt_t) {}
    SharedTimecode(Timecode value) : held(std::make_shared<const Timecode>(std::move(value))) {}
    SharedTimecode(std::optional<Timecode> value) {
        if (value)
            held = std::make_shared<const Timecode>(std::move(*value));
    }

    explicit operator bool() const { return bool(held); }
    bool has_value() const { return bool(held); }
    const Timecode& operator*() const { return *held; }
    const Timecode* operator->() const { return held.get(); }
    std::optional<Timecode> optional() const {
        return held ? std::optional<Timecode>(*held) : std::nullopt;
    }

private:
    std::shared_ptr<const Timecode> held;
};

// A media record: one plain media file, or one camera clip with all its files, found by a scan or
// a drop. Never changed once built.
struct ClipInfo {
    QString fullpath; // the file; for a clip, its main file or folder
    QString folder;
    QString fn;
    QString basename;
    double fileSize = 0.0; // GB, rounded to three decimals: all members
    qint64 bytes = 0;      // the same, as the file system reported it

    // A camera clip's family; None for a plain file. The flags sit beside it rather than each
    // padded to 8 bytes: a copy holds a record for each frame of a sequence.
    qm::camera::Family family = qm::camera::Family::None;
    bool inCard = false; // the clip sits in a card structure whose root is `root`
    bool mainIsFolder = false;
    bool incomplete = false;
    // Essence by segment, then sidecars, then optional files; a plain file is its only member.
    QVector<ClipMember> members;
    QString root;     // of the members' relative paths; empty for a plain file
    QString cardName; // the card root's folder name; empty outside a card or at a drive's root
    // A camera clip's own names, in Unicode normal form C: its name, then its aliases. Its members'
    // names select it too (see qm::selectingNames), and are not held: a sequence has thousands.
    QStringList names;
    QString incompleteReason;

    // What the media say of themselves, read by the scan (see readRecordMetadata): empty where
    // unknown, never guessed.
    SharedTimecode start;  // the first frame's timecode, at the media's rate
    qint64 frames = 0;     // the duration, at the rate of `start`; 0 when unknown
    QString rate;          // as the media give it ("25", "23.976"); empty when unknown
    QString reel;          // tmcd reel name, iXML TAPE, DPX input device
    QString metadataError; // why the media could not be read; empty when they could

    bool isClip() const { return family != qm::camera::Family::None; }
};

namespace qm {

// A byte count in GB (1024^3 bytes), rounded to three decimals, an exact half to the even digit.
double gigabytes(qint64 bytes);

// The record of a path. Only the size is read from the file system (following a link); nothing
// when it cannot be read, as for a file removed since it was listed or a dangling link.
std::optional<ClipInfo> clipInfoFor(const QString& path, Platform platform = hostPlatform());

// The record of a camera clip: the size of every member is read. Nothing when one cannot be,
// and `unreadable` then names that member.
std::optional<ClipInfo> clipInfoFor(const camera::Clip& clip, Platform platform = hostPlatform(),
                                    QString* unreadable = nullptr);

// One member of a record as a plain record of its own, the form in which a copy handles it.
ClipInfo memberRecord(const ClipMember& member, Platform platform = hostPlatform());

// The names that select a clip record, in normal form C, each once: those of
// camera::selectingNames (its own names, then its members' stems), then its members' file names,
// which a list gives with extensions it does not strip (A002_C001_0908R4_001.R3D).
QStringList selectingNames(const ClipInfo& record);

// Reads what the media of one record say of themselves (start timecode, duration, rate, reel)
// into it, or the reason they could not be read into metadataError. Called for each record on
// the scan's worker thread; never throws.
void readRecordMetadata(ClipInfo& record);

// The reels a record answers to when an edit's events are matched by reel and timecode: the
// reel its media name, its card's name, its clip name and the folder holding it, as the editing
// systems take a reel from the header, the card or the folder (first ones first, each once).
QStringList recordReels(const ClipInfo& record, Platform platform = hostPlatform());

// The records of scanned paths that are not loaded yet.
struct NewRecords {
    QList<ClipInfo> added;  // in the order of the paths
    QStringList doubles;    // file names already among the loaded records
    QStringList unreadable; // paths whose size could not be read
    bool stopped = false;   // a path could not be read and stopAtFailure ended the work there
};

// Builds the records of `paths` in order. A record whose file name is among `loadedNames` (the
// file names of the records loaded before) is a double and is dropped. A path that cannot be read
// is skipped, or with stopAtFailure ends the work, the records before it kept. A cancelled
// control ends it early; the caller drops such a result.
NewRecords buildRecords(const QStringList& paths, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform = hostPlatform(),
                        ScanControl* control = nullptr);

// The same for what a scan collected: its plain files and its clips, in the order of their paths
// (a clip's is its main path). A clip is a double by the file name of its main file or folder.
NewRecords buildRecords(const Collected& found, const QSet<QString>& loadedNames,
                        bool stopAtFailure, Platform platform = hostPlatform(),
                        ScanControl* control = nullptr);

} // namespace qm
