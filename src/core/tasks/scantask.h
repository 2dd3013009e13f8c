#pragma once

#include "core/tasks/task.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"

#include <QSet>
#include <QStringList>
#include <atomic>

namespace qm {

// A media scan on a thread of its own: the walk of the folders and the sizing of the files found,
// so that a big tree or a slow share never holds the window. It works on copies of what it needs;
// its result is applied by the owner in one step once `finished` has come. It reports progress
// once, when the walk is done and the sizing begins; after the sizing it reads each record's
// metadata (timecode, duration, reel), which its figures follow.
class ScanTask : public Task {
    Q_OBJECT

public:
    struct Request {
        QStringList items; // picked or dropped items, or the paths themselves
        bool walk = true;  // false: `items` are the paths to size, as found before
        QStringList names; // the names that files and clips found in folders answer to
        ListedNames listedNames = ListedNames::Only; // Any: every media file, whatever its name
        bool sourceSub = true;                       // folders with their subfolders
        QStringList extlist;                         // extensions taken
        QSet<QString> loadedNames;                   // file names already loaded: doubles
        bool stopAtFailure = false;
        Platform platform = hostPlatform();
    };
    struct Result {
        QStringList paths; // the plain files collected
        int clips = 0;     // the camera clips collected
        NewRecords records;
        bool cancelled = false;
        QString error; // why the scan could not run
    };

    explicit ScanTask(Request request, QObject* parent = nullptr);
    // Stops the scan and waits for its thread, which looks at the stop between entries.
    ~ScanTask() override;

    // Folders and entries seen so far; read from any thread.
    qint64 foldersSeen() const { return control.folders.load(); }
    qint64 filesSeen() const { return control.files.load(); }
    // Records whose metadata are read, of how many; both 0 until that reading begins.
    int metadataRead() const { return metadataDone.load(); }
    int metadataTotal() const { return metadataCount.load(); }
    // Valid once `finished` has come.
    const Result& result() const { return out; }

private:
    End run() override;
    void requestStop() override { control.cancel = true; }
    void notStarted(const QString& why) override { out = {}, out.error = why; }

    Request request;
    Result out;
    ScanControl control;
    std::atomic<int> metadataDone{0};
    std::atomic<int> metadataCount{0};
};

} // namespace qm
