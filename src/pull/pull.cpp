#include "pull.h"

#include "common/savefile.h"
#include "copy/copyjob.h"
#include "copy/copyrules.h"
#include "core/lists/cliplistfile.h"
#include "import/clipinfo.h"
#include "import/mediascan.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qm::pull {

namespace {

using Json = nlohmann::ordered_json;

// SIGINT and SIGTERM: the scan looks at the flag, the event loop hears the pipe.
std::atomic<bool> interrupted{false};
ScanControl* runningScan = nullptr;
int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int) {
    interrupted = true;
    if (runningScan)
        runningScan->cancel = true;
    const char byte = 1;
    if (signalPipe[1] >= 0)
        (void)!::write(signalPipe[1], &byte, 1);
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString outcomeName(CopyOutcome::Kind kind) {
    switch (kind) {
    case CopyOutcome::Copied:
        return QStringLiteral("copied");
    case CopyOutcome::Skipped:
        return QStringLiteral("skipped");
    case CopyOutcome::SkippedDifferent:
        return QStringLiteral("skipped-different");
    case CopyOutcome::Failed:
        return QStringLiteral("failed");
    case CopyOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case CopyOutcome::Pending:
        break;
    }
    return QStringLiteral("not-copied");
}

const char* const helpText =
    "Usage: quillmere-pull [options] --out DIR LIST...\n"
    "\n"
    "Finds the media of the clips named in each LIST (an Avid Summary, a CMX 3600 EDL or an\n"
    "ALE) in the media folders and files given, and copies them to DIR, with the rules of the\n"
    "Quillmere window: the same scan, matching, skip rule and missing list. Reads and writes no\n"
    "preferences.\n"
    "\n"
    "Options:\n"
    "  --out DIR           the output folder (made when it is missing)\n"
    "  --media DIR         a media folder, searched with its subfolders (repeatable)\n"
    "  --no-subfolders     search the media folders without their subfolders\n"
    "  --media-file FILE   a media file, taken as it is, like a drop (repeatable)\n"
    "  --engine NAME       system (the system's copy tool, the default) or verified\n"
    "  --allow-multiple    a clip matched by several files is no error\n"
    "  --names KIND        which names of an EDL to match: file, clip or reel (default: the\n"
    "                      first of these that the EDL has)\n"
    "  --ale-column NAME   which column of an ALE to match: Source File, Filename, Tape or\n"
    "                      Name (default: the first of these that the ALE has)\n"
    "  --missing FILE      write the names of the missing clips to FILE, as \"Save missing\"\n"
    "  --dry-run           scan, match and report; copy nothing\n"
    "  --require-all       copy nothing when a clip is missing or matched more than once\n"
    "  --json              JSON Lines events on standard output; other text on standard error\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit codes: 0 all matched media copied and no clip missing; 1 a copy failed; 2 a usage\n"
    "error or a list or folder that cannot be read; 3 clips missing or matched more than once;\n"
    "130 interrupted (SIGINT or SIGTERM: the current file is stopped and its partial copy\n"
    "removed).\n";

} // namespace

Pull::Pull() {
    terminal = ::isatty(STDOUT_FILENO);
}

Pull::~Pull() {
    delete job;
}

void Pull::emitEvent(const Json& event) {
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Pull::complain(const QString& text) {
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

int Pull::run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption media(QStringLiteral("media"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption mediaFile(QStringLiteral("media-file"), QString(),
                                       QStringLiteral("FILE"));
    const QCommandLineOption noSub(QStringLiteral("no-subfolders"));
    const QCommandLineOption engine(QStringLiteral("engine"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption allowMultiple(QStringLiteral("allow-multiple"));
    const QCommandLineOption names(QStringLiteral("names"), QString(), QStringLiteral("KIND"));
    const QCommandLineOption aleColumn(QStringLiteral("ale-column"), QString(),
                                       QStringLiteral("NAME"));
    const QCommandLineOption missing(QStringLiteral("missing"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption requireAll(QStringLiteral("require-all"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({out, media, mediaFile, noSub, engine, allowMultiple, names, aleColumn,
                       missing, dryRun, requireAll, json, help, version});
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "quillmere-pull: %s\nTry 'quillmere-pull --help'.\n",
                     qPrintable(parser.errorText()));
        return Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(helpText, stdout);
        return Success;
    }
    if (parser.isSet(version)) {
        std::printf("quillmere-pull %s\n", QM_APP_VERSION);
        return Success;
    }
    settings.lists = parser.positionalArguments();
    settings.out = parser.value(out);
    settings.mediaFolders = parser.values(media);
    settings.mediaFiles = parser.values(mediaFile);
    settings.subfolders = !parser.isSet(noSub);
    settings.allowMultiple = parser.isSet(allowMultiple);
    settings.edlNames = parser.value(names);
    settings.aleColumn = parser.value(aleColumn);
    settings.missing = parser.value(missing);
    settings.dryRun = parser.isSet(dryRun);
    settings.requireAll = parser.isSet(requireAll);
    settings.json = parser.isSet(json);
    const QString engineName = parser.value(engine);
    QString usage;
    if (settings.lists.isEmpty())
        usage = QStringLiteral("no clip list given");
    else if (settings.out.isEmpty() && !settings.dryRun)
        usage = QStringLiteral("--out DIR is missing");
    else if (!engineName.isEmpty() && engineName != QLatin1String("system") &&
             engineName != QLatin1String("verified"))
        usage = QStringLiteral("--engine takes system or verified, not \"%1\"").arg(engineName);
    if (!usage.isEmpty()) {
        std::fprintf(stderr, "quillmere-pull: %s\nTry 'quillmere-pull --help'.\n",
                     qPrintable(usage));
        return Usage;
    }
    settings.verified = engineName == QLatin1String("verified");

    if (::pipe(signalPipe) == 0) {
        ::fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    clock.start();
    if (const int status = readLists(); status != Success)
        return status;
    if (const int status = scanMedia(); status != Success)
        return status;

    model.findmatches(settings.allowMultiple);
    int found = 0;
    int multiple = 0;
    for (const CsvInfo& entry : model.todolist()) {
        if (!entry.matchlist.isEmpty())
            ++found;
        if (entry.matchlist.size() > 1)
            ++multiple;
    }
    qint64 bytesToCopy = 0;
    for (const MatchPair& pair : model.matchlist())
        bytesToCopy += model.otherlist().at(pair[1]).bytes;
    const int missingCount = model.missingCount();
    if (settings.json)
        emitEvent({{"event", "match"},
                   {"entries", model.todolist().size()},
                   {"found", found},
                   {"missing", missingCount},
                   {"multiple", multiple},
                   {"bytes_to_copy", bytesToCopy}});
    else
        say(QStringLiteral("%1 clips: %2 found, %3 missing, %4 matched more than once; %5")
                .arg(model.todolist().size())
                .arg(found)
                .arg(missingCount)
                .arg(multiple)
                .arg(model.matchStatusLine()));

    if (!settings.missing.isEmpty()) {
        // Written as "Save missing" writes it: whole, or the old file stays.
        QString reason;
        if (!saveWhole(settings.missing, model.missingListBytes(), true, &reason)) {
            complain(QStringLiteral("could not write %1: %2").arg(settings.missing, reason));
            return Usage;
        }
    }
    const bool incomplete = !model.allFoundOnce();
    int status = Success;
    if (!settings.dryRun && !(settings.requireAll && incomplete))
        status = copy();
    else if (settings.requireAll && incomplete)
        say(QStringLiteral("Nothing copied: clips are missing or matched more than once."));
    if (settings.json)
        emitEvent({{"event", "done"},
                   {"copied", copied},
                   {"skipped", skipped},
                   {"failed", failed},
                   {"missing", missingCount},
                   {"elapsed_seconds", clock.elapsed() / 1000.0}});
    else
        say(QStringLiteral("Done: %1 copied, %2 skipped, %3 failed, %4 missing, in %5 s.")
                .arg(copied)
                .arg(skipped)
                .arg(failed)
                .arg(missingCount)
                .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    if (status != Success)
        return status;
    return incomplete ? Incomplete : Success;
}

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
        QStringList names = file->names;
        if (file->format != ListFormat::Summary) {
            // The kind the window would ask for; the first one present unless named.
            const QString key =
                file->format == ListFormat::Edl ? settings.edlNames : settings.aleColumn;
            const int kind = key.isEmpty() ? 0 : findKind(file->list, key);
            if (kind < 0) {
                complain(QStringLiteral("%1 has no names of the kind \"%2\"; it has: %3.")
                             .arg(QDir::toNativeSeparators(path), key,
                                  file->list.keys.join(QStringLiteral(", "))));
                return Usage;
            }
            names = listNames(file->list, kind);
        }
        // The folder scans take the names of every list given (the model keeps them all), as if
        // each list had been followed by the same folders in the window.
        model.appendNames(names);
        if (settings.json) {
            Json list = Json::array();
            for (const QString& name : qAsConst(names))
                list.push_back(utf8(name));
            emitEvent({{"event", "list"},
                       {"path", utf8(path)},
                       {"format", utf8(formatKey(file->format))},
                       {"names", list}});
        }
    }
    return Success;
}

int Pull::scanMedia() {
    ScanControl control;
    runningScan = &control;
    struct Pick {
        QStringList items;
        bool folder;
    };
    QList<Pick> picks;
    for (const QString& dir : qAsConst(settings.mediaFolders))
        picks.append({{dir}, true});
    // Files given one by one are taken whatever their names, as one drop takes them.
    if (!settings.mediaFiles.isEmpty())
        picks.append({settings.mediaFiles, false});
    int added = 0;
    for (const Pick& pick : qAsConst(picks)) {
        if (pick.folder && !QFileInfo(pick.items.first()).isDir()) {
            runningScan = nullptr;
            complain(QStringLiteral("%1 is not a folder that can be read.")
                         .arg(QDir::toNativeSeparators(pick.items.first())));
            return Usage;
        }
        // Each pick is one folder pick (or one drop) of the window, in the order given: a file
        // whose name an earlier pick loaded is a double and is skipped.
        const QStringList paths =
            collectItems(pick.items, model.tempcliplist(), !pick.folder || settings.subfolders,
                         mediaExtensions(), hostPlatform(), defaultFolderWalk(), &control);
        const NewRecords records =
            buildRecords(paths, model.loadedFileNames(), false, hostPlatform(), &control);
        if (interrupted)
            break;
        model.addMedia(records.added);
        added += records.added.size();
        for (const QString& name : records.doubles)
            say(QStringLiteral("Already found, thus skipped: %1").arg(name));
        for (const QString& path : records.unreadable)
            say(QStringLiteral("Could not read, thus skipped: %1")
                    .arg(QDir::toNativeSeparators(path)));
    }
    runningScan = nullptr;
    if (interrupted)
        return Interrupted;
    if (settings.json)
        emitEvent({{"event", "scan"},
                   {"folders", control.folders.load()},
                   {"files", control.files.load()},
                   {"media", added}});
    return Success;
}

int Pull::copy() {
    if (!QDir().mkpath(settings.out)) {
        complain(QStringLiteral("cannot make the output folder %1.")
                     .arg(QDir::toNativeSeparators(settings.out)));
        return Usage;
    }
    CopyJob::Options options;
    options.outputFolder = settings.out;
    if (settings.verified) {
        options.engine = CopyJob::Engine::Verified;
        options.notFound = model.missingNames();
    }
    job = new CopyJob(model.copyItems(settings.out, hostPlatform()), options);
    QEventLoop loop;
    connect(job, &CopyJob::fileFinished, this, &Pull::fileDone);
    connect(job, &CopyJob::finished, &loop, &QEventLoop::quit);
    QSocketNotifier signals(signalPipe[0], QSocketNotifier::Read);
    connect(&signals, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        (void)!::read(signalPipe[0], buffer, sizeof buffer);
        job->stop();
    });
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, &Pull::progressTick);
    ticker.start(1000);
    job->start();
    if (job->isRunning())
        loop.exec();
    ticker.stop();
    if (!job->startError().isEmpty())
        complain(QStringLiteral("the copy tool \"%1\" could not be started: %2")
                     .arg(job->toolName(), job->startError()));
    // A verified job records what it finished, also when it was stopped.
    if (!job->manifestPath().isEmpty())
        say(QStringLiteral("ASC MHL manifest: %1")
                .arg(QDir::toNativeSeparators(job->manifestPath())));
    if (!job->reportPath().isEmpty())
        say(QStringLiteral("Pull report: %1").arg(QDir::toNativeSeparators(job->reportPath())));
    if (!job->recordError().isEmpty())
        complain(QStringLiteral("the records of this copy could not be written: %1")
                     .arg(job->recordError()));
    if (interrupted || job->wasStopped())
        return Interrupted;
    return failed > 0 || !job->startError().isEmpty() ? CopyFailed : Success;
}

void Pull::fileDone(int index) {
    const CopyItem& item = job->items().at(index);
    const CopyOutcome& outcome = job->outcomes().at(index);
    switch (outcome.kind) {
    case CopyOutcome::Copied:
        ++copied;
        break;
    case CopyOutcome::Skipped:
    case CopyOutcome::SkippedDifferent:
        ++skipped;
        break;
    case CopyOutcome::Failed:
        ++failed;
        break;
    default:
        break;
    }
    if (settings.json) {
        Json event{{"event", "file"},
                   {"tape_name", utf8(item.tapeName)},
                   {"source", utf8(item.clip.fullpath)},
                   {"target", utf8(item.target)},
                   {"size", item.clip.bytes},
                   {"outcome", utf8(outcomeName(outcome.kind))}};
        if (!outcome.xxh64.isEmpty())
            event["xxh64"] = utf8(outcome.xxh64);
        if (!outcome.reason.isEmpty())
            event["reason"] = utf8(outcome.reason);
        emitEvent(event);
    } else if (!terminal || outcome.kind == CopyOutcome::Failed ||
               outcome.kind == CopyOutcome::SkippedDifferent) {
        // On a terminal the progress line tells the rest.
        QString line = outcomeName(outcome.kind) + QLatin1Char(' ') +
                       QDir::toNativeSeparators(item.clip.fullpath);
        if (!outcome.reason.isEmpty())
            line += QStringLiteral(": ") + outcome.reason;
        say(line);
    }
}

void Pull::progressTick() {
    if (!job || !job->isRunning())
        return;
    if (settings.json) {
        const double elapsed = job->wallClock() - job->startSeconds();
        const qint64 done = job->bytesDone();
        const double speed = elapsed > 0 ? done / elapsed : 0.0;
        const qint64 total = job->bytesTotal();
        Json event{{"event", "progress"},
                   {"bytes_done", done},
                   {"bytes_total", total},
                   {"bytes_per_second", qint64(speed)}};
        event["eta_seconds"] = speed > 0 ? Json(double(total - done) / speed) : Json(nullptr);
        emitEvent(event);
    } else if (terminal) {
        // One line, rewritten in place.
        const QByteArray line = job->feedbackLine().toLocal8Bit();
        std::fprintf(stdout, "\r\033[K%s", line.constData());
        std::fflush(stdout);
        progressShown = true;
    }
}

} // namespace qm::pull
