#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qm::pull {

// Exit codes of the command.
enum Exit { Success = 0, CopyFailed = 1, Usage = 2, Incomplete = 3, Interrupted = 130 };

// What one run is asked to do.
struct Settings {
    QStringList lists;
    QStringList mediaFolders;
    QStringList mediaFiles;
    QString out;
    QStringList moreOut; // the further --out folders: the verified engine copies into each too
    bool subfolders = true;
    bool verified = false;
    bool verifiedForSeveral = false; // the verified engine, chosen for several --out folders
    bool allowMultiple = false;
    QString edlNames;            // file, clip or reel; empty: the first kind present
    QString aleColumn;           // empty: the first kind present
    bool byReelTimecode = false; // --match reel-timecode: the lists' events, by reel and timecode
    qint64 handles = 24;         // --handles: frames around an event's part of a frame sequence
    QString missing;
    bool dryRun = false;
    bool requireAll = false;
    bool json = false;
    QStringList take;     // --take: the sources chosen where different files would take one target
    QString verifyFolder; // --verify: the folder to check; nothing is pulled
    bool resume = true;   // --no-resume: a verified pull starts afresh
};

// The command line read: a run with its settings, the check of a copied folder, a request for
// the help or the version, or a usage error with its reason.
struct Arguments {
    enum Kind { Run, Verify, Help, Version, UsageError };
    Kind kind = Run;
    Settings settings; // of a run or a check
    QString error;     // of a usage error, without the program's name
};
// `arguments` begins with the program's name, as QCoreApplication::arguments() gives it.
Arguments parseArguments(const QStringList& arguments);

// What --help prints.
extern const char* const helpText;

} // namespace qm::pull
