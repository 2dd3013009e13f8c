#pragma once

#include "core/job/copysetup.h"
#include "core/model/jobmodel.h"
#include "pull/pullargs.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace qm {
class CopyJob;
}

namespace qm::pull {

// One run of the command.
class Pull : public QObject {
    Q_OBJECT

public:
    Pull();
    ~Pull() override;
    // Reads the command line and does what it asks; the exit code.
    int run(const QStringList& arguments);

private:
    // The steps of a pull, in order; each gives an exit code, Success to go on.
    int pull();
    int readLists();
    int scanMedia();
    // Pairs the entries with the media and tells the figures.
    void match();
    int writeMissing();
    int copy();
    // The checks of the output folder before the first byte; Success when it may take the copy.
    int checkOutputFolder(const CopySettings& copySettings);
    // The clashes of the job, decided by --take or refused; Success when there are none left.
    int checkClashes(CopySettings& copySettings);
    void tellDone();
    // --verify: the window's check of a copied folder.
    int verify();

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
    bool waitingForHistory = false;
    // What became of the files, as the done event counts them.
    int copied = 0;
    int verified = 0; // their content confirmed by the verified engine: copied or identical
    int skipped = 0;
    int skippedDifferent = 0;
    int failed = 0;
    int cancelled = 0;
    int leftOut = 0; // sources of a clash that --take did not choose
    int recordsFailed = 0;
};

} // namespace qm::pull
