#pragma once

#include "common/platform.h"
#include "import/cameraclips.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// What a scan of picked or dropped items gives.
struct ScanResult {
    enum Kind { Nothing, ClipListHandled, Files };
    Kind kind = Nothing;
    QStringList paths;                   // sorted, when kind == Files: the plain files
    std::vector<qm::camera::Clip> clips; // the camera clips a name selects, by main path
    QString referenceFolder;             // when kind == Files
    QString clipListPath;                // the list item to read, when kind == ClipListHandled
};

namespace qm {

// Progress and stop of a scan that runs on another thread. The scan counts what it has seen and
// looks at `cancel` between entries; a stopped scan's result is incomplete and must be dropped.
struct ScanControl {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> folders{0};
    std::atomic<qint64> files{0};
};

// The extensions of media files, lower case.
QStringList mediaFileExtensions();

// The extensions that a clip list's file names lose, lower case: the media files' ones and
// ".txt". A camera file keeps its extension (A002_C001_0908R4_001.R3D), and a clip answers to
// its members' whole file names as well as to their stems.
QStringList listNameExtensions();

// The extensions of clip list files, lower case: ".txt" (a summary, or another list saved as
// text), ".edl" and ".ale". Such an item among picked or dropped ones is read as a list.
QStringList clipListExtensions();

// The extension list a scan is given: the media extensions, the camera formats' ones
// (camera::cameraExtensions), then ".txt". Inside a folder, a ".txt" file whose stem is a listed
// name is taken along with the media.
QStringList scanExtensions();

// How folders are listed. The POSIX walk reads the entry types that the directory reports and
// is the fast one; the portable one serves Windows and is kept testable everywhere.
enum class FolderWalk { Posix, Portable };
FolderWalk defaultFolderWalk();

// Orders texts by Unicode code point. QString's own order compares UTF-16 units, which puts
// characters beyond U+FFFF before U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b);

// Whether a folder walk recognises camera cards and clips. Off, every entry is judged by its own
// name, as before clips were known; the benchmark compares the two.
enum class CameraClips { Recognise, Off };

// The scan of picked or dropped items. `names` are the clip names that entries found inside
// folders must have as their stem, or that must select a camera clip found there (see
// collectMedia); items given one by one are taken whatever their names. A clip list item is not
// read here: the result names it and the caller reads it.
ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform = hostPlatform(),
                     FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr,
                     CameraClips cameraClips = CameraClips::Recognise);

// The first two steps of scanItems, which touch no folder's content and so are quick: nothing
// (no first item, or it does not exist), a clip list among the items, or Files with the
// reference folder and no paths yet.
ScanResult prescanItems(const QStringList& items, const QStringList& extlist,
                        Platform platform = hostPlatform());

// What the last step of a scan collects.
struct Collected {
    // Files outside card structures, and members that form no clip, whose stem is a listed name
    // (in Unicode normal form C, like the list's names); items given one by one. Sorted.
    QStringList paths;
    // The clips inside the searched folders that a listed name selects, whole and judged (a P2
    // clip by its clip XML), by main path. Incomplete ones are among them.
    std::vector<camera::Clip> clips;
};

// Which names a folder's entries must have: a listed one, or any (a job matched by reel and
// timecode, whose reels name cards, folders and headers: every media file may serve an event).
enum class ListedNames { Only, Any };

// The last step of scanItems: what the items hold. Inside a searched folder, every entry that can
// be a camera clip's member (camera::isCardFolder, camera::looseMemberExtensions) is recognised,
// and the clips are grouped once the walk is done; all other entries are taken by their names.
Collected collectMedia(const QStringList& items, const QStringList& names, bool sourceSub,
                       const QStringList& extlist, Platform platform = hostPlatform(),
                       FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr,
                       CameraClips cameraClips = CameraClips::Recognise,
                       ListedNames listedNames = ListedNames::Only);

} // namespace qm
