#pragma once

#include "core/model/jobmodel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace qm {
class CopyJob;
}

namespace qm::pull {

// Exit codes of the command.
enum Exit { Success = 0, CopyFailed = 1, Usage = 2, Incomplete = 3, Interrupted = 130 };

struct Settings {
    QStringList lists;
    QStringList mediaFolders;
    QStringList mediaFiles;
    QString out;
    bool subfolders = true;
    bool verified = false;
    bool allowMultiple = false;
    QString edlNames;  // file, clip or reel; empty: the first kind present
    QString aleColumn; // empty: the first kind present
    QString missing;
    bool dryRun = false;
    bool requireAll = false;
    bool json = false;
};

// One run of the command.
class Pull : public QObject {
    Q_OBJECT

public:
    Pull();
    ~Pull() override;
    int run(const QStringList& arguments);

private:
    int readLists();
    int scanMedia();
    int copy();
    void emitEvent(const nlohmann::ordered_json& event);
    void say(const QString& text);
    // An error, on standard error whatever the output form.
    void complain(const QString& text);
    void fileDone(int index);
    void progressTick();

    Settings settings;
    JobModel model;
    QElapsedTimer clock;
    CopyJob* job = nullptr;
    bool terminal = false;
    bool progressShown = false;
    int copied = 0;
    int skipped = 0;
    int failed = 0;
};

} // namespace qm::pull
