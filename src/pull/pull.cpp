/*
 * Carries out a pull or a folder check from the parsed arguments to the exit status. A pull takes
 * its steps in a fixed order: the lists fill the model, the scans add media to it, matching pairs
 * the two, the missing list is written, and then the copy or the checks of a dry run follow. The
 * steps share the settings and the model, and a status other than Success from one of them ends
 * the pull. Long work runs in an event loop or straight in the main thread, and the signal handler
 * can stop either. Events go out as JSON lines, and text for people goes through two printing
 * helpers.
 */
#include "pull.h"

#include "common/savefile.h"
#include "copy/copyjob.h"
#include "copy/mhl.h"
#include "copy/resumejournal.h"
#include "core/job/copysetup.h"
#include "core/job/outputchecks.h"
#include "core/job/reports.h"
#include "core/lists/cliplistfile.h"
#include "core/tasks/scantask.h"
#include "import/mediascan.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace qm::pull {

namespace {

using Json = nlohmann::ordered_json;

// SIGINT and SIGTERM: the flag tells the steps, the pipe wakes the event loop that waits for the
// scan or the copy.
std::atomic<bool> interrupted{false};
// Index 0 is the end the event loop reads, index 1 the end the handler writes. Both stay -1 until
// the pipe exists, which the handler tests for before it writes.
int signalPipe[2] = {-1, -1};
// The cancel flag of a folder check while it runs in the main thread, for the signal to set.
std::atomic<std::atomic<bool>*> cancelOnSignal{nullptr};

// Runs in signal context, so it keeps to atomic stores and write(), which are allowed there; no
// allocation, locking or Qt call may be added. The flag is set before the pointer is read, while
// the folder checks set the pointer before they read the flag. Whichever side comes first, one of
// them sees the other, and a signal just as a check begins is not lost.
extern "C" void onSignal(int) {
    interrupted = true;
    if (std::atomic<bool>* cancel = cancelOnSignal.load())
        cancel->store(true);
    // The value of the byte does not matter, only that the pipe becomes readable. The result of
    // the write is dropped: if the pipe is full, bytes are already waiting there and the loop will
    // wake anyway.
    const char byte = 1;
    if (signalPipe[1] >= 0)
        (void)!::write(signalPipe[1], &byte, 1);
}

// For the JSON events, whose strings must be UTF-8. Text for the terminal is converted with
// toLocal8Bit() instead.
std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The kind of a refusal before the copy, as the refused event names it.
const char* problemName(OutputProblem::Kind kind) {
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // here when a kind is added. MediaInOutput leaves the switch and takes the return below it,
    // which gives the function a value on every path.
    switch (kind) {
    case OutputProblem::Kind::NoSpace:
        return "no-space";
    case OutputProblem::Kind::NotWritable:
        return "not-writable";
    case OutputProblem::Kind::OutputInMedia:
        return "output-in-media";
    case OutputProblem::Kind::MediaInOutput:
        break;
    }
    return "media-in-output";
}

// Has to run before any scan, copy or check, as runToEnd() listens on the pipe made here. Help and
// version return without it.
void catchSignals() {
    // Close-on-exec keeps programs started from this process from inheriting the pipe. The write
    // end is non-blocking because the handler interrupts the main code: a blocking write to a full
    // pipe would hang the process inside the handler.
    if (::pipe(signalPipe) == 0) {
        ::fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    // Zeroed first, so that no flags are set. Without SA_RESTART, a blocking system call that a
    // signal interrupts may return early with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Starts a scan or a copy and runs the event loop until it has ended; a SIGINT or SIGTERM
// meanwhile calls `stop`, and the wait goes on until the work has wound down.
template <typename Work, typename Signal>
void runToEnd(Work& work, Signal finished, const std::function<void()>& stop) {
    // Declared before the connections because it is their context object: they are dropped when it
    // is destroyed, so no later signal from the work can reach the local variables captured here.
    QEventLoop loop;
    // A copy with nothing to do ends inside start().
    bool ended = false;
    QObject::connect(&work, finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // Bytes stay in the pipe until they are read, so a signal that came before this notifier
    // existed still makes it fire once the loop runs.
    QSocketNotifier signals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signals, &QSocketNotifier::activated, &loop, [&] {
        // Takes the bytes out, as the notifier would fire again and again while the pipe stays
        // readable. Up to 16 signals that came close together are answered by one call of stop().
        // The loop is not left here; only the finished signal does that.
        char buffer[16];
        (void)!::read(signalPipe[0], buffer, sizeof buffer);
        stop();
    });
    work.start();
    // quit() has no effect on a loop that is not running yet. If the work ended inside start(),
    // exec() would then wait for a signal that has already gone by.
    if (!ended)
        loop.exec();
}

} // namespace

Pull::Pull() {
    // Decides whether progress is drawn as a line rewritten in place, and whether fileDone()
    // prints a line for each plain success. Output sent to a file or a pipe gets no rewritten
    // lines.
    terminal = ::isatty(STDOUT_FILENO);
}

Pull::~Pull() {
    // copy() makes the job without a parent, so it belongs to this object. It is kept after the
    // copy has ended because copy() still reads its results then.
    delete job;
}

// Writes one event as one compact line, so a reader can take the output line by line. Bytes that
// are not valid UTF-8 become replacement characters; the library's default would throw instead.
// The flush matters when standard output is a pipe, where an event could otherwise sit in the
// buffer for a long time.
void Pull::emitEvent(const Json& event) {
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Pull::complain(const QString& text) {
    // The progress line has no line break at its end, so one is written first; otherwise the
    // message would be appended to it. Clearing the flag keeps the next message from adding an
    // empty line.
    if (progressShown) {
        std::fputs("\n", stdout);
        progressShown = false;
    }
    std::fprintf(stderr, "quillmere-pull: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Pull::say(const QString& text) {
    // With --json, standard output carries only the events.
    FILE* stream = settings.json ? stderr : stdout;
    if (progressShown) {
        std::fputs("\n", stream);
        progressShown = false;
    }
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputs("\n", stream);
    std::fflush(stream);
}

// Turns the parsed kind into an action and its exit status. Settings are stored and the signals
// caught before verify() or pull() starts, since both rely on them.
int Pull::run(const QStringList& arguments) {
    const Arguments parsed = parseArguments(arguments);
    switch (parsed.kind) {
    case Arguments::Help:
        std::fputs(helpText, stdout);
        return Success;
    case Arguments::Version:
        std::printf("quillmere-pull %s\n", QM_APP_VERSION);
        return Success;
    case Arguments::UsageError:
        std::fprintf(stderr, "quillmere-pull: %s\nTry 'quillmere-pull --help'.\n",
                     qPrintable(parsed.error));
        return Usage;
    case Arguments::Verify:
        settings = parsed.settings;
        catchSignals();
        return verify();
    case Arguments::Run:
        break;
    }
    settings = parsed.settings;
    catchSignals();
    return pull();
}

// The order is binding: the scan asks the model for the listed names, matching needs both lists
// and media, and the missing list and the copy need the matches. A failure in the lists, the scan
// or the missing list returns at once, without the done event.
int Pull::pull() {
    clock.start();
    if (const int status = readLists(); status != Success)
        return status;
    if (const int status = scanMedia(); status != Success)
        return status;
    match();
    if (const int status = writeMissing(); status != Success)
        return status;
    // Taken once after matching and used twice: to hold back the copy with requireAll, and for the
    // exit status at the end.
    const bool incomplete = !model.allFoundOnce();
    int status = Success;
    // With requireAll, ten clips of which one is missing copy nothing, and the status is
    // Incomplete. Without it, the nine found ones are copied and the status is still Incomplete,
    // provided the copy itself returned Success.
    if (!settings.dryRun && !(settings.requireAll && incomplete)) {
        status = copy();
    } else {
        if (settings.requireAll && incomplete)
            say(QStringLiteral("Nothing copied: clips are missing or matched more than once."));
        if (settings.dryRun && !settings.out.isEmpty()) {
            // A dry run tells what the copy would refuse: targets that different files would take.
            CopySettings copySettings;
            copySettings.outputFolder = settings.out;
            copySettings.moreOutputFolders = settings.moreOut;
            copySettings.verified = settings.verified;
            // The same two checks in the same order as in copy(), so a dry run ends with the
            // status those checks would give there. No folder is made on this path.
            status = checkOutputFolder(copySettings);
            if (status == Success)
                status = checkClashes(copySettings);
        }
    }
    // Reached after a failed or interrupted copy as well, so the totals tell how far it came.
    tellDone();
    // A failure outranks an incomplete match: if a file failed and a clip is also missing, the
    // caller gets the copy's status and not Incomplete.
    if (status != Success)
        return status;
    return incomplete ? Incomplete : Success;
}

// Loads the lists in the order given and appends each to the model. The first list that can't be
// used ends the pull with Usage, before any media folder is looked at.
int Pull::readLists() {
    for (const QString& path : qAsConst(settings.lists)) {
        QString error;
        ListFormat format = ListFormat::Summary;
        const std::optional<ClipListFile> file = loadClipList(path, &error, &format);
        if (!file) {
            complain(QStringLiteral("could not read %1 as %2: %3.")
                         .arg(QDir::toNativeSeparators(path), formatPhrase(format), error));
            return Usage;
        }
        // Matching by reel and timecode needs events, so a list that has only names is refused.
        // The continue below skips the choice of names, and such a list adds events to the model
        // but no name entries.
        if (settings.byReelTimecode) {
            if (file->events.isEmpty()) {
                complain(QStringLiteral("%1 has no events with reels and timecodes to match.")
                             .arg(QDir::toNativeSeparators(path)));
                return Usage;
            }
            model.appendListEvents(file->format, file->bytes, file->events);
            if (settings.json) {
                Json list = Json::array();
                for (const ListEvent& event : file->events)
                    list.push_back(utf8(JobModel::eventLabel(event)));
                emitEvent({{"event", "list"},
                           {"path", utf8(path)},
                           {"format", utf8(formatKey(file->format))},
                           {"names", list}});
            }
            continue;
        }
        // The kind the window would ask for; the first one present unless named.
        const QString key = file->format == ListFormat::Edl   ? settings.edlNames
                            : file->format == ListFormat::Ale ? settings.aleColumn
                                                              : QString();
        // An empty optional means that the list lacks the kind of name asked for, which is an
        // error and not an empty list. The message names the kinds it does have, so that the user
        // can pick one.
        const std::optional<QVector<ListEntry>> entries = entriesToMatch(*file, key);
        if (!entries) {
            complain(QStringLiteral("%1 has no names of the kind \"%2\"; it has: %3.")
                         .arg(QDir::toNativeSeparators(path), key,
                              file->list.keys.join(QStringLiteral(", "))));
            return Usage;
        }
        // The folder scans take the names of every list given (the model keeps them all), as if
        // each list had been followed by the same folders in the window.
        model.appendListEntries(*entries);
        if (settings.json) {
            Json list = Json::array();
            for (const ListEntry& entry : *entries)
                list.push_back(utf8(entry.name));
            emitEvent({{"event", "list"},
                       {"path", utf8(path)},
                       {"format", utf8(formatKey(file->format))},
                       {"names", list}});
        }
    }
    return Success;
}

int Pull::scanMedia() {
    struct Pick {
        QStringList items;
        bool folder;
    };
    // Folders come first, one pick each, then all single files together as one pick. The order
    // decides which of two files with the same name is kept.
    QList<Pick> picks;
    for (const QString& dir : qAsConst(settings.mediaFolders))
        picks.append({{dir}, true});
    // Files given one by one are taken whatever their names, as one drop takes them.
    if (!settings.mediaFiles.isEmpty())
        picks.append({settings.mediaFiles, false});
    int added = 0;
    int clips = 0;
    qint64 folders = 0;
    qint64 files = 0;
    for (const Pick& pick : qAsConst(picks)) {
        // Tested just before each scan and not for all folders up front, so a bad second folder is
        // reported only after the first has been scanned.
        if (pick.folder && !QFileInfo(pick.items.first()).isDir()) {
            complain(QStringLiteral("%1 is not a folder that can be read.")
                         .arg(QDir::toNativeSeparators(pick.items.first())));
            return Usage;
        }
        // Each pick is one folder pick (or one drop) of the window, in the order given: a file
        // whose name an earlier pick loaded is a double and is skipped.
        ScanTask::Request request;
        request.items = pick.items;
        // Asked from the model for each pick, so the scan looks for the names of all lists read so
        // far. Entries made from events can't be found by file name alone, hence the wider setting
        // below.
        request.names = model.tempcliplist();
        if (model.hasEventEntries())
            request.listedNames = ListedNames::Any;
        // The subfolder setting applies to picked folders only; a pick of single files always has
        // this on.
        request.sourceSub = !pick.folder || settings.subfolders;
        request.extlist = scanExtensions();
        // Fetched anew for each pick, after the earlier picks were added to the model. If the
        // first folder gave A001.mov, the scan of the second one knows that name and reports its
        // own A001.mov as a double.
        request.loadedNames = model.loadedFileNames();
        ScanTask scan(std::move(request));
        runToEnd(scan, &ScanTask::finished, [&scan] { scan.cancel(); });
        folders += scan.foldersSeen();
        files += scan.filesSeen();
        // Leaves before the result is used, because a cancelled scan may hold only part of the
        // folder. Matching against it would report clips as missing that were just not reached.
        if (interrupted)
            break;
        if (!scan.result().error.isEmpty()) {
            complain(QStringLiteral("Could not scan %1: %2.")
                         .arg(QDir::toNativeSeparators(pick.items.first()), scan.result().error));
            return Usage;
        }
        const NewRecords& records = scan.result().records;
        model.addMedia(records.added);
        // Counts every record added, while clips counts only the records that are clips, so the
        // clips number in the scan event is never above the media number.
        added += records.added.size();
        for (const ClipInfo& record : records.added) {
            clips += record.isClip() ? 1 : 0;
            if (record.incomplete)
                say(QStringLiteral("Incomplete clip: %1: %2")
                        .arg(QDir::toNativeSeparators(record.fullpath), record.incompleteReason));
        }
        for (const QString& name : records.doubles)
            say(QStringLiteral("Already found, thus skipped: %1").arg(name));
        for (const QString& path : records.unreadable)
            say(QStringLiteral("Could not read, thus skipped: %1")
                    .arg(QDir::toNativeSeparators(path)));
    }
    if (interrupted)
        return Interrupted;
    if (settings.json)
        emitEvent({{"event", "scan"},
                   {"folders", folders},
                   {"files", files},
                   {"media", added},
                   {"clips", clips}});
    return Success;
}

// Pairs the entries with the media inside the model, then only reports. Nothing is returned:
// whether the result is good enough is for pull() to decide.
void Pull::match() {
    model.setHandles(settings.handles);
    model.findmatches(settings.allowMultiple);
    int found = 0;
    int multiple = 0;
    for (const CsvInfo& entry : model.todolist()) {
        // An event in two clips has none: it is missing, not found.
        if (!entry.sourcepath.isEmpty())
            ++found;
        // Counted apart from found, so an entry with several matches that also has a source path
        // is in both numbers. The two need not add up with the missing ones to the number of
        // entries.
        if (entry.matchlist.size() > 1)
            ++multiple;
    }
    // Each pair holds an index into the entries and an index into the media. Sizes are added per
    // pair, so a 5 GB file that two entries take counts as 10 GB here.
    qint64 bytesToCopy = 0;
    for (const MatchPair& pair : model.matchlist())
        bytesToCopy += model.otherlist().at(pair[1]).bytes;
    if (settings.json && settings.byReelTimecode) {
        // One event for each of the lists' events: what a conform would take for it.
        for (const CsvInfo& entry : model.todolist()) {
            // Entries that did not come from a list event give null and get no match event of
            // their own.
            const ListEvent* event = model.listEvent(entry);
            if (!event)
                continue;
            Json e{
                {"event", "match"}, {"number", utf8(event->number)}, {"reel", utf8(event->reel)}};
            // An event whose timecodes could not be read carries its error in place of the two
            // timecodes, so a reader of the JSON must not expect source_in to be there.
            if (event->readable()) {
                e["source_in"] = utf8(event->sourceIn.toString());
                e["source_out"] = utf8(event->sourceOut.toString());
            } else
                e["error"] = utf8(event->error);
            Json sources = Json::array();
            for (const int j : entry.matchlist)
                sources.push_back(utf8(model.otherlist().at(j).fullpath));
            // One match is found, none is missing, and two or more are ambiguous. The sources are
            // listed in each case, so an ambiguous event shows all its candidates and a missing
            // one an empty array.
            e["state"] = entry.matchlist.size() == 1 ? "found"
                         : entry.matchlist.isEmpty() ? "missing"
                                                     : "ambiguous";
            e["sources"] = sources;
            emitEvent(e);
        }
    }
    if (settings.json) {
        // Which file each entry took, so that a dry run shows what a copy would do.
        Json pairs = Json::array();
        for (const MatchPair& pair : model.matchlist()) {
            const CsvInfo& entry = model.todolist().at(pair[0]);
            Json p{{"name", utf8(entry.basename)},
                   {"source", utf8(model.otherlist().at(pair[1]).fullpath)}};
            if (!entry.reel.isEmpty())
                p["reel"] = utf8(entry.reel);
            pairs.push_back(p);
        }
        // This summary has the same event name as the per-event lines above. It comes last and is
        // the one with entries and pairs.
        emitEvent({{"event", "match"},
                   {"entries", model.todolist().size()},
                   {"found", found},
                   {"missing", model.missingCount()},
                   {"multiple", multiple},
                   {"bytes_to_copy", bytesToCopy},
                   {"pairs", pairs}});
    } else
        say(QStringLiteral("%1 clips: %2 found, %3 missing, %4 matched more than once; %5")
                .arg(model.todolist().size())
                .arg(found)
                .arg(model.missingCount())
                .arg(multiple)
                .arg(model.matchStatusLine()));
}

int Pull::writeMissing() {
    if (settings.missing.isEmpty())
        return Success;
    // Written as "Save missing" writes it: whole, or the old file stays.
    QString reason;
    // A list that can't be written stops the pull before the copy, so no files are copied without
    // the missing list that was asked for.
    if (!saveWhole(settings.missing, model.missingListBytes(), true, &reason)) {
        complain(QStringLiteral("could not write %1: %2").arg(settings.missing, reason));
        return Usage;
    }
    return Success;
}

// Finds targets that different files would take and makes sure that --take settles each of them.
// The settings get the clashes and the choices only on Success; on any other status they are left
// as they were. Runs for the copy and for a dry run.
int Pull::checkClashes(CopySettings& copySettings) {
    ClashCheck check;
    check.compareContent = settings.verified;
    check.platform = copySettings.platform;
    // Comparing big files takes a while; a signal stops it as it stops a folder check.
    cancelOnSignal = &check.cancel;
    // Read after the pointer was set. A signal that came earlier found no flag to set, so it is
    // carried over here.
    if (interrupted)
        check.cancel = true;
    const QList<Clash> clashes =
        findClashes(model.copyItems(settings.out, copySettings.platform), check);
    // The flag lives in a local object. The pointer has to be cleared before this function
    // returns, or a later signal would write to memory that is no longer its own.
    cancelOnSignal = nullptr;
    if (check.cancelled)
        return Interrupted;
    // A --take that chooses nothing is most likely a mistyped path: better said than ignored.
    for (const QString& taken : qAsConst(settings.take)) {
        const bool chooses = std::any_of(clashes.cbegin(), clashes.cend(), [&](const Clash& c) {
            return std::any_of(c.sources.cbegin(), c.sources.cend(), [&](const QString& source) {
                return takes(taken, source, copySettings.platform);
            });
        });
        if (!chooses) {
            complain(QStringLiteral("--take %1: no file of it would land where a different "
                                    "file lands.")
                         .arg(QDir::toNativeSeparators(taken)));
            return Usage;
        }
    }
    int undecided = 0;
    for (const Clash& clash : clashes) {
        int chosen = 0;
        // Counts sources that are chosen, not --take options. Two options that both cover the same
        // source give 1 and are accepted; one option that covers two sources of the same target
        // gives 2 and is refused.
        for (const QString& source : clash.sources)
            chosen += std::any_of(
                          settings.take.cbegin(), settings.take.cend(),
                          [&](const QString& t) { return takes(t, source, copySettings.platform); })
                          ? 1
                          : 0;
        if (chosen > 1) {
            complain(QStringLiteral("--take chooses %1 files for %2; choose one.")
                         .arg(chosen)
                         .arg(QDir::toNativeSeparators(clash.target)));
            return Usage;
        }
        if (chosen == 1)
            continue;
        // The loop goes on after an undecided target, so one run names all of them and the user
        // can settle them together. The refusal follows after the loop.
        ++undecided;
        if (settings.json) {
            Json sources = Json::array();
            for (const QString& source : clash.sources)
                sources.push_back(utf8(source));
            emitEvent({{"event", "clash"}, {"target", utf8(clash.target)}, {"sources", sources}});
        }
        // Written to standard error with --json too, beside the event.
        QStringList lines;
        for (const QString& source : clash.sources)
            lines << QStringLiteral("  ") + QDir::toNativeSeparators(source);
        complain(QStringLiteral("different files would land at %1:\n%2")
                     .arg(QDir::toNativeSeparators(clash.target), lines.join(QLatin1Char('\n'))));
    }
    if (undecided > 0) {
        complain(QStringLiteral("nothing copied: choose the file for each of these targets "
                                "with --take SOURCE."));
        return CopyFailed;
    }
    copySettings.clashes = clashes;
    copySettings.take = settings.take;
    return Success;
}

// Checks the main and the further output folders together against the media folders and the files
// to copy. All problems found are reported before CopyFailed is returned, not just the first.
int Pull::checkOutputFolder(const CopySettings& copySettings) {
    const QList<OutputProblem> problems = checkOutputs(
        model.copyItems(settings.out, copySettings.platform),
        QStringList{settings.out} + settings.moreOut, settings.mediaFolders, copySettings.platform);
    if (problems.isEmpty())
        return Success;
    if (settings.json) {
        for (const OutputProblem& problem : problems) {
            Json event{{"event", "refused"},
                       {"kind", problemName(problem.kind)},
                       {"reason", utf8(problem.text)},
                       {"todo", utf8(problem.todo)}};
            // Only a lack of space has byte counts; the other kinds leave these two keys out.
            if (problem.kind == OutputProblem::Kind::NoSpace) {
                event["bytes_to_copy"] = problem.bytesToCopy;
                event["bytes_free"] = problem.bytesFree;
            }
            if (!problem.folders.isEmpty()) {
                Json folders = Json::array();
                for (const QString& folder : problem.folders)
                    folders.push_back(utf8(folder));
                event["folders"] = folders;
            }
            emitEvent(event);
        }
    }
    complain(outputProblemsText(problems));
    return CopyFailed;
}

// Checks, prepares and runs the copy, then turns its outcome into a status. Up to the making of
// the output folders, a refusal leaves the drives as they were. The counts in the done line are
// filled by fileDone() while the job runs.
int Pull::copy() {
    CopySettings copySettings;
    copySettings.outputFolder = settings.out;
    copySettings.moreOutputFolders = settings.moreOut;
    copySettings.verified = settings.verified;
    copySettings.resume = settings.resume;
    const QStringList outputFolders = QStringList{settings.out} + settings.moreOut;
    if (settings.verifiedForSeveral)
        say(QStringLiteral("Several output folders: the verified engine copies into each of "
                           "them."));
    // Copies on one drive are no independent copies; the pull goes on, as the user may mean it.
    if (const QList<QStringList> shared = sameDriveFolders(outputFolders); !shared.isEmpty()) {
        if (settings.json) {
            for (const QStringList& group : shared) {
                Json folders = Json::array();
                for (const QString& folder : group)
                    folders.push_back(utf8(folder));
                emitEvent({{"event", "warning"}, {"kind", "same-drive"}, {"folders", folders}});
            }
        }
        complain(QStringLiteral("warning: ") + sameDriveText(shared));
    }
    // Before anything is made or copied: a full drive or a folder that refuses files would fail
    // every file, and an output folder among the media would double the next pull. Then neither
    // the scan order nor a failure may decide which of two different files lands.
    if (const int status = checkOutputFolder(copySettings); status != Success)
        return status;
    if (const int status = checkClashes(copySettings); status != Success)
        return status;
    // Comes after both checks, so a refused pull leaves no new empty folders behind. A folder that
    // already exists is no error for mkpath().
    for (const QString& out : outputFolders)
        if (!QDir().mkpath(out)) {
            complain(QStringLiteral("cannot make the output folder %1.")
                         .arg(QDir::toNativeSeparators(out)));
            return Usage;
        }
    QString folder;
    std::optional<CopySetup> setup = setUpCopy(model, copySettings, &folder);
    if (!setup) {
        // A camera card's structure below the output folder: nothing of the job is copied.
        complain(
            QStringLiteral("cannot make the folder %1.").arg(QDir::toNativeSeparators(folder)));
        return CopyFailed;
    }
    // The sources --take did not choose: not copied, by the user's choice.
    for (const CopyItem& item : qAsConst(setup->leftOut)) {
        // These files never reach the job, so fileDone() does not see them. They are counted and
        // reported here, and they do not make the copy a failure.
        ++leftOut;
        if (settings.json)
            emitEvent({{"event", "file"},
                       {"tape_name", utf8(item.tapeName)},
                       {"source", utf8(item.clip.fullpath)},
                       {"target", utf8(item.target)},
                       {"size", item.clip.bytes},
                       {"outcome", "left-out"}});
        else
            say(QStringLiteral("left-out %1: --take chose another file for %2")
                    .arg(QDir::toNativeSeparators(item.clip.fullpath),
                         QDir::toNativeSeparators(item.target)));
    }
    // Asked for each output folder on its own, as a stopped pull may have come further in one than
    // in another. Folders with nothing to resume are passed over silently.
    for (const QString& out : outputFolders)
        if (settings.verified && settings.resume)
            if (const std::optional<int> finished = resumableFiles(out)) {
                if (settings.json)
                    emitEvent(
                        {{"event", "resume"}, {"folder", utf8(out)}, {"verified", *finished}});
                say(QStringLiteral("Resuming the stopped pull into %1: %2 files already verified.")
                        .arg(QDir::toNativeSeparators(out))
                        .arg(*finished));
            }
    // The items and options are moved into the job, so setup must not be read for them afterwards;
    // fileDone() takes the items from the job.
    job = new CopyJob(std::move(setup->items), std::move(setup->options));
    // The connections are made before the job starts, because a job with nothing to do can end
    // inside start() and its signals would be missed.
    connect(job, &CopyJob::fileFinished, this, &Pull::fileDone);
    connect(job, &CopyJob::recordsWaiting, this, [this](const QString& message) {
        waitingForHistory = true;
        say(message);
    });
    connect(job, &CopyJob::removedUnfinished, this, [this](const QString& path) {
        if (settings.json)
            emitEvent({{"event", "removed"}, {"path", utf8(path)}});
        say(QStringLiteral("Removed an unfinished copy of an earlier run: %1")
                .arg(QDir::toNativeSeparators(path)));
    });
    connect(job, &CopyJob::warning, this, [this](const QString& message) { complain(message); });
    // The timer fires only while the event loop in runToEnd() runs, about once a second. Nothing
    // is shown before the first second has passed.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, &Pull::progressTick);
    ticker.start(1000);
    // A signal only asks the job to stop. The call returns when the job reports that it has
    // finished, so the results read below are final.
    runToEnd(*job, &CopyJob::finished, [this] { job->stop(); });
    ticker.stop();
    if (!job->startError().isEmpty())
        complain(QStringLiteral("the copy tool \"%1\" could not be started: %2")
                     .arg(job->toolName(), job->startError()));
    // A verified job records what it finished, also when it was stopped.
    for (const QString& path : job->manifestPaths())
        say(QStringLiteral("ASC MHL manifest: %1").arg(QDir::toNativeSeparators(path)));
    for (const QString& path : job->reportPaths())
        say(QStringLiteral("Pull report: %1").arg(QDir::toNativeSeparators(path)));
    if (!job->recordError().isEmpty())
        complain(QStringLiteral("the records of this copy could not be written: %1")
                     .arg(job->recordError()));
    recordsFailed = job->recordsFailed();
    // An interrupt outranks the outcome of the files: the status is Interrupted even if some had
    // failed or all were done by then. The records were reported above in either case.
    if (interrupted)
        return Interrupted;
    // Success only when every file handed over is at its target and every record is written.
    const bool lost = failed > 0 || cancelled > 0 || skippedDifferent > 0 || recordsFailed > 0 ||
                      !job->startError().isEmpty();
    // Files skipped as already there or left out by choice are no loss. With 8 copied and 2
    // skipped the status is Success; a single file skipped as different makes it CopyFailed, as
    // does a job that stopped by itself.
    return lost || job->wasStopped() ? CopyFailed : Success;
}

void Pull::tellDone() {
    if (settings.json)
        emitEvent({{"event", "done"},
                   {"copied", copied},
                   {"verified", verified},
                   {"skipped", skipped},
                   {"skipped_different", skippedDifferent},
                   {"failed", failed},
                   {"cancelled", cancelled},
                   {"left_out", leftOut},
                   {"records_failed", recordsFailed},
                   {"missing", model.missingCount()},
                   {"elapsed_seconds", clock.elapsed() / 1000.0}});
    else
        say(QStringLiteral("Done: %1 copied, %2 skipped, %3 skipped-different, %4 failed, "
                           "%5 cancelled, %6 missing, in %7 s.")
                .arg(copied)
                .arg(skipped)
                .arg(skippedDifferent)
                .arg(failed)
                .arg(cancelled)
                .arg(model.missingCount())
                .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
}

// Called by the job for each file as it ends. The index is the same in the job's items and its
// outcomes.
void Pull::fileDone(int index) {
    const CopyItem& item = job->items().at(index);
    const CopyOutcome& outcome = job->outcomes().at(index);
    switch (outcome.kind) {
    case CopyOutcome::Copied:
        ++copied;
        break;
    case CopyOutcome::Skipped:
        ++skipped;
        break;
    case CopyOutcome::SkippedDifferent:
        ++skippedDifferent;
        break;
    case CopyOutcome::Failed:
        ++failed;
        break;
    case CopyOutcome::Cancelled:
        ++cancelled;
        break;
    case CopyOutcome::Pending:
        break;
    }
    // Counted by the presence of a hash and beside the outcome, so a file can add to verified as
    // well as to copied. The numbers in the done event are therefore not parts of one sum.
    if (outcome.xxh64)
        ++verified;
    if (settings.json) {
        Json event{{"event", "file"},
                   {"tape_name", utf8(item.tapeName)},
                   {"source", utf8(item.clip.fullpath)},
                   {"target", utf8(item.target)},
                   {"size", item.clip.bytes},
                   {"outcome", utf8(outcomeWord(outcome.kind))}};
        if (outcome.xxh64)
            event["xxh64"] = utf8(verified::hashText(*outcome.xxh64));
        if (!outcome.reason.isEmpty())
            event["reason"] = utf8(outcome.reason);
        // The outcome above is for the file as a whole. With details for each output folder, the
        // event also tells where it succeeded and where it did not.
        if (!outcome.folders.isEmpty()) {
            Json folders = Json::array();
            for (const CopyOutcome::AtFolder& at : outcome.folders) {
                Json one{{"folder", utf8(at.folder)}, {"outcome", utf8(outcomeWord(at.kind))}};
                if (!at.reason.isEmpty())
                    one["reason"] = utf8(at.reason);
                folders.push_back(one);
            }
            event["folders"] = folders;
        }
        emitEvent(event);
    } else if (!terminal || outcome.kind == CopyOutcome::Failed ||
               outcome.kind == CopyOutcome::SkippedDifferent || outcome.mended) {
        // On a terminal the progress line tells the rest.
        QString line = outcomeWord(outcome.kind) + QLatin1Char(' ') +
                       QDir::toNativeSeparators(item.clip.fullpath);
        if (!outcome.reason.isEmpty())
            line += QStringLiteral(": ") + outcome.reason;
        // The text holds the file's own reason, if there is one. On a terminal only failures,
        // differing files and mended copies come here.
        say(line);
    }
}

void Pull::progressTick() {
    // While the records wait for another job, the line that says so stays the last word; once
    // they are written, the copy is over.
    if (!job || !job->isRunning() || job->isRecording() || waitingForHistory)
        return;
    if (settings.json) {
        // The speed is the average since the start, not that of the last second. With 600 MB of
        // 1000 MB done after 60 seconds it is 10 MB a second, and the 400 MB left give an estimate
        // of 40 seconds.
        const double elapsed = job->wallClock() - job->startSeconds();
        const qint64 done = job->bytesDone();
        const double speed = elapsed > 0 ? done / elapsed : 0.0;
        const qint64 total = job->bytesTotal();
        Json event{{"event", "progress"},
                   {"bytes_done", done},
                   {"bytes_total", total},
                   {"bytes_per_second", qint64(speed)}};
        // Null until some bytes are done, which avoids a division by zero and tells the reader
        // that no estimate exists yet.
        event["eta_seconds"] = speed > 0 ? Json(double(total - done) / speed) : Json(nullptr);
        emitEvent(event);
    } else if (terminal) {
        // One line, rewritten in place.
        const QByteArray line = job->feedbackLine().toLocal8Bit();
        // The carriage return goes back to the start of the line and the escape sequence clears it
        // to the end, so a shorter line leaves no remains of a longer one.
        std::fprintf(stdout, "\r\033[K%s", line.constData());
        std::fflush(stdout);
        progressShown = true;
    }
}

// Checks a folder against its manifests without touching the model or the lists. The status is
// decided once and used for the JSON event and for the exit, so the two can't disagree.
int Pull::verify() {
    clock.start();
    const QString folder = settings.verifyFolder;
    // In this thread: there is nothing else to do meanwhile, and no thread to start that could
    // fail to start.
    verified::Control control;
    cancelOnSignal = &control.cancel;
    if (interrupted)
        control.cancel = true;
    QElapsedTimer shown;
    shown.start();
    const mhl::VerifyReport report =
        mhl::verifyFolder(folder, control, [&](const QString& file, qint64 before, qint64 total) {
            // Called during the check, but draws at most once a second, so that many small files
            // don't flood the terminal. The first line comes after a full second, and a short
            // check shows none.
            if (!terminal || settings.json || shown.elapsed() < 1000)
                return;
            shown.restart();
            // Multiplied before dividing, as these are whole numbers: 300 of 1200 bytes gives
            // 30000 / 1200 = 25, where 300 / 1200 would be 0. A total of zero shows 0 and is never
            // divided by.
            const QByteArray line = QStringLiteral("Verifying: %1 % %2")
                                        .arg(total > 0 ? 100 * before / total : 0)
                                        .arg(QDir::toNativeSeparators(file))
                                        .toLocal8Bit();
            std::fprintf(stdout, "\r\033[K%s", line.constData());
            std::fflush(stdout);
            progressShown = true;
        });
    cancelOnSignal = nullptr;
    // A signal that came after the last file was read also counts as stopped, so a caller who
    // interrupted the check does not get a Success.
    const bool stopped = report.cancelled || interrupted;
    // The first condition that holds decides: an error that kept the check from being made, then
    // an interrupt, then what was found. Differences found before an interrupt therefore end as
    // Interrupted, not as CopyFailed.
    const int status = !report.error.isEmpty() ? Usage
                       : stopped               ? Interrupted
                       : report.allGood()      ? Success
                                               : CopyFailed;

    if (settings.json) {
        auto each = [this](const char* kind, const QStringList& paths) {
            for (const QString& path : paths)
                emitEvent({{"event", "problem"}, {"kind", kind}, {"path", utf8(path)}});
        };
        auto withReasons = [this](const char* kind, const QList<mhl::Problem>& problems) {
            for (const mhl::Problem& p : problems)
                emitEvent({{"event", "problem"},
                           {"kind", kind},
                           {"path", utf8(p.path)},
                           {"reason", utf8(p.reason)}});
        };
        // Single problems are listed only for a check that ran to its end. After a stop, files not
        // yet reached could not be told from missing ones; the closing event still carries the
        // counts and says that it was stopped.
        if (report.error.isEmpty() && !stopped) {
            each("missing", report.missing);
            each("changed", report.changed);
            each("not-recorded", report.unrecorded);
            withReasons("not-checked", report.unreadable);
            withReasons("manifest", report.manifests);
            each("unfinished", report.unfinished);
        }
        // Sent in every case, also after an error or a stop, so a reader can wait for this event
        // as the last one.
        Json done{{"event", "verify"},
                  {"folder", utf8(folder)},
                  {"as_recorded", status == Success},
                  {"verified", report.verified},
                  {"missing", report.missing.size()},
                  {"changed", report.changed.size()},
                  {"not_recorded", report.unrecorded.size()},
                  {"not_checked", report.unreadable.size()},
                  {"manifests", report.manifests.size()},
                  {"unfinished", report.unfinished.size()},
                  {"stopped", stopped},
                  {"elapsed_seconds", clock.elapsed() / 1000.0}};
        if (!report.error.isEmpty())
            done["error"] = utf8(report.error);
        emitEvent(done);
    }
    // The readable report is printed with --json as well; it then goes to standard error and does
    // not mix with the events.
    const QString text = verifyReportText(folder, report);
    if (!report.error.isEmpty())
        complain(text);
    else
        say(text);
    return status;
}

} // namespace qm::pull
