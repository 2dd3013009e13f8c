#pragma once

#include "common/platform.h"
#include "copy/copyitems.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace qm {

// A target that two or more different source files would take: whichever came last, or did not
// fail, would land there, so the user decides.
struct Clash {
    QString target;      // as the first item that takes it names it
    QStringList sources; // each distinct source once, as the items name it, in job order
};

// How the sources of one target are told apart, and the figures of a comparison that may run on
// another thread.
struct ClashCheck {
    // Also compare the bytes of sources of equal size, as the verified engine tells a different
    // file by its content; otherwise equal sizes are one file, as the system tool's skip rule has
    // it.
    bool compareContent = false;
    Platform platform = hostPlatform();
    std::atomic<bool> cancel{false};
    std::atomic<qint64> bytesDone{0}; // compared so far, both files counted
    // What a content comparison reads at most, also set without one: 0 when none is needed.
    std::atomic<qint64> bytesTotal{0};
    bool cancelled = false; // set when `cancel` ended the work
};

// The key under which the platform's file system finds a path: the lexical normal form, and on
// Windows and macOS without case (on macOS also in Unicode normal form C).
QString targetKey(const QString& path, Platform platform);

// Calls `sameTarget` with the items of each target, in job order, each target once; refused
// items and those without a target take none. `targetOf` gives an item's target (its own when
// empty). The items are sorted by a 64-bit hash of their target's key and compared closer only
// where hashes meet: a job of a million frames holds no set of its targets.
void forEachTarget(const CopyItems& items, Platform platform,
                   const std::function<QString(int)>& targetOf,
                   const std::function<void(const std::vector<int>& sameTarget)>& sameTarget);

// Every target of `items` that different source files would take, in job order. Refused items
// take nothing; items of one source path are one file. A source that cannot be read to the end
// while compared counts as different.
QList<Clash> findClashes(const CopyItems& items, ClashCheck& check);

// Whether `source` is the file `taken`, or lies below the folder `taken`, both compared as
// absolute paths of the platform's form.
bool takes(const QString& taken, const QString& source, Platform platform);

} // namespace qm
