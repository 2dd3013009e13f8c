/*
 * Turns the command line into an Arguments value and holds the text that --help prints. Help and
 * the version are looked for first, then --verify, and whatever is left is a pull. For a pull the
 * settings are all filled from the parser before a single chain of conditions tests them, and the
 * first condition that holds gives the error. No list or folder is opened here, so a good result
 * means that the options fit together, not that the paths exist. The kind must be looked at before
 * the settings, which may be unfilled after a usage error.
 */
#include "pullargs.h"

#include "core/job/copysetup.h"

#include <QCommandLineParser>

namespace qm::pull {

// The numbers in this text are typed in, not taken from the code: the default of 24 frames stands
// in Settings::handles and the limit on --out in maxOutputFolders. A change of either, or of a
// default in Settings, needs the same change here.
const char* const helpText =
    "Usage: quillmere-pull [options] --out DIR LIST...\n"
    "       quillmere-pull [--json] --verify DIR\n"
    "\n"
    "Finds the media of the clips named in each LIST (an Avid Summary, a CMX 3600 EDL or an\n"
    "ALE) in the media folders and files given, and copies them to DIR, with the rules of the\n"
    "Quillmere window: the same scan, matching, skip rule and missing list. Reads and writes no\n"
    "preferences.\n"
    "\n"
    "Options:\n"
    "  --out DIR           the output folder (made when it is missing); up to four times:\n"
    "                      each file is read once and copied into each folder, with the\n"
    "                      verified engine, which --engine then defaults to\n"
    "  --media DIR         a media folder, searched with its subfolders (repeatable)\n"
    "  --no-subfolders     search the media folders without their subfolders\n"
    "  --media-file FILE   a media file, taken as it is, like a drop (repeatable)\n"
    "  --engine NAME       system (the system's copy tool, the default) or verified\n"
    "  --no-resume         with --engine verified, start afresh: by default a pull into a\n"
    "                      folder where a verified pull was stopped or killed skips, without\n"
    "                      reading them, the files that pull finished and that have not\n"
    "                      changed since (its journal, DIR/ascmhl/.quillmere-resume.journal)\n"
    "  --allow-multiple    a clip matched by several files is no error\n"
    "  --names KIND        which names of an EDL to match: file, clip or reel (default: the\n"
    "                      first of these that the EDL has)\n"
    "  --ale-column NAME   which column of an ALE to match: Source File, Filename, Tape or\n"
    "                      Name (default: the first of these that the ALE has)\n"
    "  --match HOW         names (the default: by the names of each list) or reel-timecode (the\n"
    "                      events of each EDL or ALE, by reel and source timecode, as a\n"
    "                      conform matches them; an event in no clip or in two is missing)\n"
    "  --handles N         with --match reel-timecode, the frames copied before and after\n"
    "                      the frames an event uses of a frame sequence (default 24)\n"
    "  --missing FILE      write the names of the missing clips to FILE, as \"Save missing\"\n"
    "  --dry-run           scan, match and report; copy nothing\n"
    "  --require-all       copy nothing when a clip is missing or matched more than once\n"
    "  --take SOURCE       where different files would land at one target, copy SOURCE (a\n"
    "                      file as the scan found it, or a folder holding it, such as a\n"
    "                      camera card) and leave the others of that target out (repeatable)\n"
    "  --json              JSON Lines events on standard output; other text on standard error\n"
    "  --verify DIR        check the copied folder DIR against its ASC MHL history, as the\n"
    "                      window's \"Verify a copied folder\" does; pulls nothing\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit codes:\n"
    "  0    every matched file is in DIR (copied, or already there: of the same size with\n"
    "       the system engine, of the same content with the verified one), no clip is\n"
    "       missing, and with --engine verified the manifest, its link in the chain and the\n"
    "       pull report are written; a file left out by --take counts as no failure\n"
    "  1    a matched file is not in DIR (its copy failed or was stopped, its source changed\n"
    "       while it was copied, or a different file of its name is there), the records\n"
    "       could not be written, or different files (in size, or in content with the\n"
    "       verified engine) would land at one target and --take chose none of them: then\n"
    "       nothing is copied, and each such target is named with its files; or DIR\n"
    "       cannot take the copy (too little free space on its drive, not writable, inside\n"
    "       a media folder or holding one): then nothing is copied or made\n"
    "  2    a usage error, or a list or folder that cannot be read\n"
    "  3    clips missing or matched more than once, and nothing else wrong\n"
    "  130  interrupted (SIGINT or SIGTERM: the current file is stopped and its partial copy\n"
    "       removed)\n"
    "  On Linux a killed run (SIGKILL) takes the copy tool with it. The next run removes the\n"
    "  hidden unfinished copy it left of a file that it copies again, and says so.\n"
    "Exit codes of --verify:\n"
    "  0    every recorded file is as recorded\n"
    "  1    a recorded file is missing, changed or cannot be checked, a file is not recorded,\n"
    "       or a manifest does not match its chain\n"
    "  2    a usage error, or the folder has no ASC MHL history or it cannot be read\n"
    "  130  interrupted\n"
    "  Unfinished copies of an earlier run are listed and change nothing.\n";

// An hour at 60 frames a second: more is surely a slip of the finger.
constexpr qint64 maxHandles = 216000;

// Declares the options, lets the parser split the arguments, then works through help, version,
// check and pull in that order. Each of the first three returns early, so the tests of a pull
// never see their settings. A usage error comes back as a value with its reason; nothing is
// printed here and the program is not ended.
Arguments parseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode "-json" reads as "--json"; by default the parser would take it as the four
    // short options j, s, o and n. It has to be set before parse().
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An option with a value name, here DIR, takes a value; one declared without it is a plain
    // switch. The empty second argument is the parser's own description, not needed because
    // helpText is written by hand.
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption media(QStringLiteral("media"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption mediaFile(QStringLiteral("media-file"), QString(),
                                       QStringLiteral("FILE"));
    const QCommandLineOption noSub(QStringLiteral("no-subfolders"));
    const QCommandLineOption engine(QStringLiteral("engine"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption noResume(QStringLiteral("no-resume"));
    const QCommandLineOption allowMultiple(QStringLiteral("allow-multiple"));
    const QCommandLineOption names(QStringLiteral("names"), QString(), QStringLiteral("KIND"));
    const QCommandLineOption aleColumn(QStringLiteral("ale-column"), QString(),
                                       QStringLiteral("NAME"));
    const QCommandLineOption matchBy(QStringLiteral("match"), QString(), QStringLiteral("HOW"));
    const QCommandLineOption handles(QStringLiteral("handles"), QString(), QStringLiteral("N"));
    const QCommandLineOption missing(QStringLiteral("missing"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption requireAll(QStringLiteral("require-all"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption take(QStringLiteral("take"), QString(), QStringLiteral("SOURCE"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({out, media, mediaFile, noSub, engine, noResume, allowMultiple, names,
                       aleColumn, matchBy, handles, missing, dryRun, requireAll, json, take, verify,
                       help, version});

    Arguments parsed;
    // parse() only reports an unknown option or a missing value, where process() would print the
    // error and end the program by itself. This comes before the look at --help, so "--help
    // --nonsense" is a usage error.
    if (!parser.parse(arguments)) {
        parsed.kind = Arguments::UsageError;
        parsed.error = parser.errorText();
        return parsed;
    }
    // Help wins over the version and over --verify, and is given even when the remaining options
    // would not make a valid run, such as when no list is named.
    if (parser.isSet(help)) {
        parsed.kind = Arguments::Help;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.kind = Arguments::Version;
        return parsed;
    }
    Settings& settings = parsed.settings;
    if (parser.isSet(verify)) {
        // A check copies nothing: the options of a pull would be silently ignored.
        QStringList pullOptions;
        // Every option that belongs to a pull alone must stand in this list; --json is left out
        // because a check uses it too. A new pull option that is not added here would be accepted
        // beside --verify without any effect.
        for (const QCommandLineOption* option :
             {&out, &media, &mediaFile, &noSub, &engine, &noResume, &allowMultiple, &names,
              &aleColumn, &matchBy, &handles, &missing, &dryRun, &requireAll, &take})
            if (parser.isSet(*option))
                pullOptions << QStringLiteral("--") + option->names().constFirst();
        // When an option that takes one value is repeated, value() gives the last one.
        settings.verifyFolder = parser.value(verify);
        settings.json = parser.isSet(json);
        parsed.kind = Arguments::Verify;
        // An empty folder can still arrive here, as from --verify "", because the parser asks only
        // that a value is present. The kind is already Verify and is turned into UsageError below
        // if one of these tests sets an error.
        if (settings.verifyFolder.isEmpty())
            parsed.error = QStringLiteral("--verify needs a folder");
        else if (!parser.positionalArguments().isEmpty())
            parsed.error = QStringLiteral("--verify DIR takes no clip list");
        else if (!pullOptions.isEmpty())
            parsed.error = QStringLiteral("--verify DIR takes no %1")
                               .arg(pullOptions.join(QStringLiteral(", ")));
        if (!parsed.error.isEmpty())
            parsed.kind = Arguments::UsageError;
        return parsed;
    }
    settings.lists = parser.positionalArguments();
    const QStringList outs = parser.values(out);
    // The first --out is kept apart from the others: "--out A --out B --out C" gives out = A and
    // moreOut = B, C. Without any --out, value(0) gives an empty string and mid(1) an empty list,
    // so neither needs a test.
    settings.out = outs.value(0);
    settings.moreOut = outs.mid(1);
    settings.mediaFolders = parser.values(media);
    settings.mediaFiles = parser.values(mediaFile);
    settings.subfolders = !parser.isSet(noSub);
    settings.allowMultiple = parser.isSet(allowMultiple);
    // An option that was not given reads as an empty string, which in Settings stands for the
    // first kind present. A value that was given is passed on as typed.
    settings.edlNames = parser.value(names);
    settings.aleColumn = parser.value(aleColumn);
    settings.missing = parser.value(missing);
    settings.dryRun = parser.isSet(dryRun);
    settings.requireAll = parser.isSet(requireAll);
    settings.json = parser.isSet(json);
    settings.take = parser.values(take);
    const QString how = parser.value(matchBy);
    // False for "names", for no --match and for an unknown word alike; the chain below tells the
    // unknown word apart by looking at the text again.
    settings.byReelTimecode = how == QLatin1String("reel-timecode");
    // Starts as true so that a run without --handles keeps the default of Settings and passes the
    // test below. Text that is no number, or is too large for 64 bits, turns it false.
    bool handlesRead = true;
    if (parser.isSet(handles))
        settings.handles = parser.value(handles).toLongLong(&handlesRead);
    const QString engineName = parser.value(engine);
    settings.verified = engineName == QLatin1String("verified");
    // Several output folders choose the verified engine only when none was named. This must come
    // before the chain, which reads settings.verified: "--out A --out B --no-resume" is accepted
    // because the engine is already the verified one by then.
    if (!settings.moreOut.isEmpty() && engineName.isEmpty())
        settings.verified = settings.verifiedForSeveral = true;
    settings.resume = !parser.isSet(noResume);

    // Only the first fault is told, so the order decides the message: too many --out folders with
    // --engine system are reported for their number, not for the engine. A dry run may go without
    // --out, since it copies nothing. The tests of --match come before those of --handles, so a
    // misspelt "--match reel-timecod --handles 5" is blamed on the word and not on the handles.
    if (settings.lists.isEmpty())
        parsed.error = QStringLiteral("no clip list given");
    else if (settings.out.isEmpty() && !settings.dryRun)
        parsed.error = QStringLiteral("--out DIR is missing");
    else if (outs.size() > maxOutputFolders)
        parsed.error = QStringLiteral("--out is given %1 times; a pull copies into at most %2 "
                                      "output folders")
                           .arg(outs.size())
                           .arg(maxOutputFolders);
    else if (!settings.moreOut.isEmpty() && engineName == QLatin1String("system"))
        parsed.error = QStringLiteral("--engine system copies into one output folder; several "
                                      "--out need the verified engine");
    else if (!engineName.isEmpty() && engineName != QLatin1String("system") && !settings.verified)
        parsed.error =
            QStringLiteral("--engine takes system or verified, not \"%1\"").arg(engineName);
    else if (!how.isEmpty() && how != QLatin1String("names") && !settings.byReelTimecode)
        parsed.error = QStringLiteral("--match takes names or reel-timecode, not \"%1\"").arg(how);
    else if (settings.byReelTimecode && (parser.isSet(names) || parser.isSet(aleColumn)))
        // Events are matched by their reels and timecodes: a kind of names would be ignored.
        parsed.error = QStringLiteral("--match reel-timecode takes no --names or --ale-column");
    else if (!handlesRead || settings.handles < 0 || settings.handles > maxHandles)
        parsed.error = QStringLiteral("--handles takes a number of frames from 0 to %1, not \"%2\"")
                           .arg(maxHandles)
                           .arg(parser.value(handles));
    else if (parser.isSet(handles) && !settings.byReelTimecode)
        // Only events say which frames of a sequence are used.
        parsed.error = QStringLiteral("--handles takes --match reel-timecode");
    else if (!settings.resume && !settings.verified)
        // Only the verified engine keeps a journal.
        parsed.error = QStringLiteral("--no-resume takes --engine verified");
    // The error text alone decides: a branch that sets it needs to do nothing more to make the
    // result a usage error.
    if (!parsed.error.isEmpty())
        parsed.kind = Arguments::UsageError;
    return parsed;
}

} // namespace qm::pull
