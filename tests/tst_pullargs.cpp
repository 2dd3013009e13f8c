// quillmere-pull's command line read into settings, without running anything.
#include "pull/pullargs.h"

#include <QtTest>

// The kind column of the test table keeps its values in Qt's metatype system, which has to know
// the enum. The macro specialises a Qt template, so it stands at global scope, ahead of the
// namespace below.
Q_DECLARE_METATYPE(qm::pull::Arguments::Kind)

namespace {

// The settings that differ from a run's defaults, one "name=value" each, lists joined by "|".
QStringList differences(const qm::pull::Settings& s) {
    // The baseline is taken from the code under test, so the table below needs no copy of the
    // defaults.
    const qm::pull::Settings d;
    QStringList out;
    // Equal values add nothing, so an option that merely states its default leaves no trace. The
    // rows for --engine system and --match=names rely on this.
    const auto text = [&](const char* name, const QString& value, const QString& initial) {
        if (value != initial)
            out << QString::fromLatin1(name) + QLatin1Char('=') + value;
    };
    // Lists are compared with an empty string, not with d. The lists a.txt and b.edl come out as
    // "lists=a.txt|b.edl"; a list holding just one empty string would look like an empty one.
    const auto list = [&](const char* name, const QStringList& value) {
        text(name, value.join(QLatin1Char('|')), QString());
    };
    // A flag that starts on can show up only as "off": --no-subfolders gives "subfolders=off", and
    // without that option there is no entry.
    const auto flag = [&](const char* name, bool value, bool initial) {
        text(name, value ? QStringLiteral("on") : QStringLiteral("off"),
             initial ? QStringLiteral("on") : QStringLiteral("off"));
    };
    // The expected lists are compared element by element, so the order of these calls is part of
    // the expectation. A new setting needs a line here and an entry at the same place in the rows
    // that change it; without the line a change to it would go unnoticed.
    list("lists", s.lists);
    list("media", s.mediaFolders);
    list("media-file", s.mediaFiles);
    text("out", s.out, d.out);
    list("more-out", s.moreOut);
    flag("subfolders", s.subfolders, d.subfolders);
    flag("verified", s.verified, d.verified);
    flag("resume", s.resume, d.resume);
    flag("allow-multiple", s.allowMultiple, d.allowMultiple);
    text("names", s.edlNames, d.edlNames);
    text("ale-column", s.aleColumn, d.aleColumn);
    flag("reel-timecode", s.byReelTimecode, d.byReelTimecode);
    // The row that passes --handles 0 expects an entry from here, so it holds only while the
    // default is something other than zero.
    text("handles", QString::number(s.handles), QString::number(d.handles));
    text("missing", s.missing, d.missing);
    flag("dry-run", s.dryRun, d.dryRun);
    flag("require-all", s.requireAll, d.requireAll);
    flag("json", s.json, d.json);
    list("take", s.take);
    text("verify", s.verifyFolder, d.verifyFolder);
    return out;
}

} // namespace

// Qt Test pairs the two slots by name: parse_data() fills the table first, then parse() runs once
// for each row.
class TestPullArgs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

// The error column holds the whole message, so a change of wording in the parser has to be made
// here too. Rows for help, version and usage errors leave the settings empty because parse() does
// not look at them.
void TestPullArgs::parse_data() {
    using K = qm::pull::Arguments::Kind;
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<K>("kind");
    QTest::addColumn<QStringList>("settings"); // of a run, as differences() gives them
    QTest::addColumn<QString>("error");

    QTest::newRow("the least a run needs") << QStringList{"--out", "o", "a.txt"} << K::Run
                                           << QStringList{"lists=a.txt", "out=o"} << "";
    // A repeated --media adds to its list in the order given, and both positional words end up in
    // lists. Options that are absent here, such as --take and --handles, have rows of their own.
    QTest::newRow("every option")
        << QStringList{"--out",           "o",        "--media",       "m1",
                       "--media",         "m2",       "--media-file",  "f.mov",
                       "--no-subfolders", "--engine", "verified",      "--allow-multiple",
                       "--names",         "reel",     "--ale-column",  "Source File",
                       "--missing",       "miss.txt", "--require-all", "--json",
                       "a.txt",           "b.edl"}
        << K::Run << QStringList{"lists=a.txt|b.edl",      "media=m1|m2",
                                 "media-file=f.mov",       "out=o",
                                 "subfolders=off",         "verified=on",
                                 "allow-multiple=on",      "names=reel",
                                 "ale-column=Source File", "missing=miss.txt",
                                 "require-all=on",         "json=on"}
        << "";
    // Naming the default engine must give the same settings as leaving it out, hence no "verified"
    // entry.
    QTest::newRow("the system engine is the default")
        << QStringList{"--engine", "system", "--out", "o", "a.txt"} << K::Run
        << QStringList{"lists=a.txt", "out=o"} << "";
    // Kinds and columns are matched later, against the list; they are taken as written.
    QTest::newRow("names and column as written")
        << QStringList{"--names=Clip", "--ale-column", "tape", "--out", "o", "a.ale"} << K::Run
        << QStringList{"lists=a.ale", "out=o", "names=Clip", "ale-column=tape"} << "";
    // A single dash introduces a whole name: -out means --out, not the three letters o, u and t.
    // Options may also follow the list.
    QTest::newRow("single dash, option after the list")
        << QStringList{"-out", "o", "a.txt", "-json"} << K::Run
        << QStringList{"lists=a.txt", "out=o", "json=on"} << "";
    // Without --dry-run the same command line is an error, as the row "no output folder" shows.
    QTest::newRow("a dry run needs no output folder")
        << QStringList{"--dry-run", "a.txt"} << K::Run << QStringList{"lists=a.txt", "dry-run=on"}
        << "";
    // The value may follow as the next word or after an equals sign; both forms add to the same
    // list, in order.
    QTest::newRow("take, repeatable")
        << QStringList{"--take", "m/day2/A001", "--out", "o", "--take=m/a.mov", "a.edl"} << K::Run
        << QStringList{"lists=a.edl", "out=o", "take=m/day2/A001|m/a.mov"} << "";
    QTest::newRow("a verified pull starting afresh")
        << QStringList{"--engine", "verified", "--no-resume", "--out", "o", "a.txt"} << K::Run
        << QStringList{"lists=a.txt", "out=o", "verified=on", "resume=off"} << "";
    QTest::newRow("no resume without a journal to resume")
        << QStringList{"--no-resume", "--out", "o", "a.txt"} << K::UsageError << QStringList()
        << "--no-resume takes --engine verified";
    // The verified engine is missing here too, but the complaint about --verify comes before the
    // one that --no-resume needs that engine.
    QTest::newRow("verify takes no resume")
        << QStringList{"--verify", "out", "--no-resume"} << K::UsageError << QStringList()
        << "--verify DIR takes no --no-resume";
    QTest::newRow("match by reel and timecode")
        << QStringList{"--match", "reel-timecode", "--out", "o", "a.edl"} << K::Run
        << QStringList{"lists=a.edl", "out=o", "reel-timecode=on"} << "";
    // Zero is the lowest number accepted and must reach the settings as a given value, not be
    // taken for an absent option.
    QTest::newRow("handles") << QStringList{"--match", "reel-timecode", "--handles", "0", "--out",
                                            "o",       "a.edl"}
                             << K::Run
                             << QStringList{"lists=a.edl", "out=o", "reel-timecode=on", "handles=0"}
                             << "";
    // Matching by names is the default, so it leaves no entry, and --names stays allowed beside
    // it.
    QTest::newRow("match by names, said")
        << QStringList{"--match=names", "--names", "reel", "--out", "o", "a.edl"} << K::Run
        << QStringList{"lists=a.edl", "out=o", "names=reel"} << "";
    // The first --out becomes out and the others go to more-out in order. More than one folder
    // turns the verified engine on by itself. Four folders, one plus three, are the most a pull
    // accepts.
    QTest::newRow("several output folders: the verified engine")
        << QStringList{"--out", "o", "--out", "p", "--out", "q", "--out", "r", "a.txt"} << K::Run
        << QStringList{"lists=a.txt", "out=o", "more-out=p|q|r", "verified=on"} << "";
    QTest::newRow("several output folders, the verified engine said")
        << QStringList{"--engine", "verified", "--out", "o", "--out", "p", "a.txt"} << K::Run
        << QStringList{"lists=a.txt", "out=o", "more-out=p", "verified=on"} << "";
    QTest::newRow("five output folders")
        << QStringList{"--out", "o", "--out", "p", "--out", "q",
                       "--out", "r", "--out", "s", "a.txt"}
        << K::UsageError << QStringList()
        << "--out is given 5 times; a pull copies into at most 4 output folders";
    // The system engine is also the default, yet several folders are refused only when it is asked
    // for by name. The parser therefore has to tell a stated engine from an assumed one.
    QTest::newRow("several output folders with the system engine")
        << QStringList{"--engine", "system", "--out", "o", "--out", "p", "a.txt"} << K::UsageError
        << QStringList()
        << "--engine system copies into one output folder; several --out need the verified "
           "engine";
    // There is no clip list here, which would be an error in a run; help is answered before that
    // is checked.
    QTest::newRow("help") << QStringList{"--out", "o", "--help"} << K::Help << QStringList() << "";
    // The order on the command line does not matter: help wins even when --version comes first.
    QTest::newRow("help before version")
        << QStringList{"--version", "--help"} << K::Help << QStringList() << "";
    QTest::newRow("version without a list")
        << QStringList{"--version"} << K::Version << QStringList() << "";

    // The check of a copied folder takes the folder and --json, nothing of a pull.
    QTest::newRow("verify") << QStringList{"--verify", "out"} << K::Verify
                            << QStringList{"verify=out"} << "";
    // The expected entries follow the order in differences(), where json comes before verify, not
    // the order of the arguments.
    QTest::newRow("verify, JSON, single dash") << QStringList{"-json", "-verify=out"} << K::Verify
                                               << QStringList{"json=on", "verify=out"} << "";
    QTest::newRow("help before verify")
        << QStringList{"--verify", "out", "--help"} << K::Help << QStringList() << "";
    QTest::newRow("verify with a list") << QStringList{"--verify", "out", "a.txt"} << K::UsageError
                                        << QStringList() << "--verify DIR takes no clip list";
    // The message names all the refused options at once and in an order of its own: --engine is
    // typed first here but told after --out.
    QTest::newRow("verify with options of a pull")
        << QStringList{"--engine", "verified", "--verify", "out", "--out", "o", "--dry-run"}
        << K::UsageError << QStringList() << "--verify DIR takes no --out, --engine, --dry-run";
    QTest::newRow("verify takes no source")
        << QStringList{"--verify", "out", "--take", "m/a.mov"} << K::UsageError << QStringList()
        << "--verify DIR takes no --take";
    // An empty value after the equals sign gets past the option parser and is refused by a check
    // of its own, unlike the missing value in the next row.
    QTest::newRow("verify without a folder")
        << QStringList{"--verify="} << K::UsageError << QStringList() << "--verify needs a folder";
    QTest::newRow("verify, value missing") << QStringList{"--verify"} << K::UsageError
                                           << QStringList() << "Missing value after '--verify'.";

    QTest::newRow("no list") << QStringList{"--out", "o"} << K::UsageError << QStringList()
                             << "no clip list given";
    QTest::newRow("no output folder")
        << QStringList{"a.txt"} << K::UsageError << QStringList() << "--out DIR is missing";
    QTest::newRow("unknown engine")
        << QStringList{"--engine", "fast", "--out", "o", "a.txt"} << K::UsageError << QStringList()
        << "--engine takes system or verified, not \"fast\"";
    // Engine names are compared with their letter case, and the message quotes the word as it was
    // typed.
    QTest::newRow("engine in other letter case")
        << QStringList{"--engine", "Verified", "--out", "o", "a.txt"} << K::UsageError
        << QStringList() << "--engine takes system or verified, not \"Verified\"";
    QTest::newRow("unknown way to match")
        << QStringList{"--match", "timecode", "--out", "o", "a.edl"} << K::UsageError
        << QStringList() << "--match takes names or reel-timecode, not \"timecode\"";
    // One of the two options is enough for the refusal, though the message names both.
    QTest::newRow("reel and timecode with a kind of names")
        << QStringList{"--match", "reel-timecode", "--names", "clip", "--out", "o", "a.edl"}
        << K::UsageError << QStringList()
        << "--match reel-timecode takes no --names or --ale-column";
    QTest::newRow("handles without events to take them from")
        << QStringList{"--handles", "10", "--out", "o", "a.edl"} << K::UsageError << QStringList()
        << "--handles takes --match reel-timecode";
    // The word after --handles is taken as its value even with a leading dash, so "-1" fails the
    // range check and is not reported as an unknown option.
    QTest::newRow("handles not a number")
        << QStringList{"--match", "reel-timecode", "--handles", "-1", "--out", "o", "a.edl"}
        << K::UsageError << QStringList()
        << "--handles takes a number of frames from 0 to 216000, not \"-1\"";
    // "names" is the default and would change nothing, but it is refused all the same: what counts
    // is that the option was given.
    QTest::newRow("verify takes no way to match")
        << QStringList{"--verify", "out", "--match", "names"} << K::UsageError << QStringList()
        << "--verify DIR takes no --match";
    // Three things are wrong here: no list, no output folder and an unknown engine. Only the
    // missing list is reported.
    QTest::newRow("the list is told first") << QStringList{"--engine", "fast"} << K::UsageError
                                            << QStringList() << "no clip list given";
    // An unknown option is an error even with --help beside it, as the words cannot be relied on
    // once parsing has failed.
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", "--help", "a.txt"} << K::UsageError << QStringList()
        << "Unknown option 'frobnicate'.";
    QTest::newRow("value missing") << QStringList{"a.txt", "--out"} << K::UsageError
                                   << QStringList() << "Missing value after '--out'.";
}

// The kind is compared before the error and the settings, since a failed QCOMPARE leaves the
// function and a wrong kind explains the rest.
void TestPullArgs::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(qm::pull::Arguments::Kind, kind);
    QFETCH(QStringList, settings);
    QFETCH(QString, error);
    // The parser expects the program's name as the first word, as in argv, so it is put ahead of
    // the row's arguments.
    const qm::pull::Arguments parsed =
        qm::pull::parseArguments(QStringList{"quillmere-pull"} + arguments);
    QCOMPARE(parsed.kind, kind);
    QCOMPARE(parsed.error, error);
    // For the other kinds the settings are left unchecked, so an empty list in such a row says
    // nothing about what the parser filled in.
    if (kind == qm::pull::Arguments::Run || kind == qm::pull::Arguments::Verify)
        QCOMPARE(differences(parsed.settings), settings);
}

// No application object is created, so the parser has to work from the list it is passed. The moc
// file is included because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestPullArgs)
#include "tst_pullargs.moc"
