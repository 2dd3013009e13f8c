#pragma once

#include "common/platform.h"

#include <QString>
#include <QStringList>
#include <atomic>

// What a scan of picked or dropped items gives.
struct ScanResult {
    enum Kind { Nothing, SummaryHandled, Files };
    Kind kind = Nothing;
    QStringList paths;       // sorted, when kind == Files
    QString referenceFolder; // when kind == Files
    QString summaryPath;     // the ".txt" item to read, when kind == SummaryHandled
};

namespace qm {

// Progress and stop of a scan that runs on another thread. The scan counts what it has seen and
// looks at `cancel` between entries; a stopped scan's result is incomplete and must be dropped.
struct ScanControl {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> folders{0};
    std::atomic<qint64> files{0};
};

// The extensions a scan takes, lower case. ".txt" marks a summary among dropped items.
QStringList mediaExtensions();

// How folders are listed. The POSIX walk reads the entry types that the directory reports and
// is the fast one; the portable one serves Windows and is kept testable everywhere.
enum class FolderWalk { Posix, Portable };
FolderWalk defaultFolderWalk();

// Orders texts by Unicode code point. QString's own order compares UTF-16 units, which puts
// characters beyond U+FFFF before U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b);

// The scan of picked or dropped items. `names` are the clip names that entries found inside
// folders must have as their stem; items given one by one are taken whatever their names. A
// ".txt" item is not read here: the result names it and the caller reads it.
ScanResult scanItems(const QStringList& items, const QStringList& names, bool sourceSub,
                     const QStringList& extlist, Platform platform = hostPlatform(),
                     FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr);

// The first two steps of scanItems (an EDL or ALE among the items counts as a summary too), which
// touch no folder's content and so are quick: nothing (no first item, or it does not exist), a
// summary among the items, or Files with the reference folder and no paths yet.
ScanResult prescanItems(const QStringList& items, const QStringList& extlist,
                        Platform platform = hostPlatform());

// The last step of scanItems: the paths collected from the items, sorted.
QStringList collectItems(const QStringList& items, const QStringList& names, bool sourceSub,
                         const QStringList& extlist, Platform platform = hostPlatform(),
                         FolderWalk walk = defaultFolderWalk(), ScanControl* control = nullptr);

} // namespace qm
