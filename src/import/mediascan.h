#pragma once

#include "common/platform.h"

#include <QString>
#include <QStringList>
#include <atomic>

// What a scan of picked or dropped items gives.
struct ScanResult {
    enum Kind { Nothing, ClipListHandled, Files };
    Kind kind = Nothing;
    QStringList paths;       // sorted, when kind == Files
    QString referenceFolder; // when kind == Files
    QString clipListPath;    // the list item to read, when kind == ClipListHandled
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

// The extensions of clip list files, lower case: ".txt" (a summary, or another list saved as
// text), ".edl" and ".ale". Such an item among picked or dropped ones is read as a list.
QStringList clipListExtensions();

// The extension list a scan is given: the media extensions, then ".txt". Inside a folder, a
// ".txt" file whose stem is a listed name is taken along with the media.
QStringList scanExtensions();

// How folders are listed. The POSIX walk reads the entry types that the directory reports and
// is the fast one; the portable one serves Windows and is kept testable everywhere.
enum class FolderWalk { Posix, Portable };
FolderWalk defaultFolderWalk();

// Orders texts by Unicode code point. QString's own order compares UTF-16 units, which puts
// characters beyond U+FFFF before U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b);

// The scan of picked or dropped items. `names` are the clip names that entries found inside
// folders must have as their stem; items given one by one are taken whatever their names. A
// clip list item is not read here: the result names it and the caller reads it.
ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform = hostPlatform(),
                     FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr);

// The first two steps of scanItems, which touch no folder's content and so are quick: nothing
// (no first item, or it does not exist), a clip list among the items, or Files with the
// reference folder and no paths yet.
ScanResult prescanItems(const QStringList& items, const QStringList& extlist,
                        Platform platform = hostPlatform());

// The last step of scanItems: the paths collected from the items, sorted.
QStringList collectItems(const QStringList& items, const QStringList& names, bool sourceSub,
                         const QStringList& extlist, Platform platform = hostPlatform(),
                         FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr);

} // namespace qm
