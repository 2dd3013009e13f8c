// The summary reader, the matcher and the tables, each against a reference measured in the same
// run.

#include "bench.h"
#include "import/summary.h"
#include "matching/matcher.h"
#include "window/appcontext.h"
#include "window/windowInit.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Builds random names and texts from fixed seeds, so that every run of the program measures the
// same input, and times the application's code on them. The summary benchmark first checks that
// the reader and handLoop give the same names, then compares their time and peak memory. The
// matcher benchmark sends six inputs through runMatcherCase, which compares findOccurrences with
// the plain loop in time and result, and then times findmatches in a filled window. The tables
// benchmark has no reference and prints absolute times. The last two share the one AppContext that
// benchContext creates.
QString cameraName(QRandomGenerator& rng) {
    // Zero padding keeps each name at 15 units: D, 7, 42 and 1234 give D007C042_001234.
    return QStringLiteral("%1%2C%3_%4")
        .arg(QChar('A' + int(rng.bounded(6))))
        .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
        .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
        .arg(rng.bounded(1000000), 6, 10, QLatin1Char('0'));
}

QString randomText(QRandomGenerator& rng, int len) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    QString s(len, Qt::Uninitialized);
    // Each unit is overwritten here, which the uninitialized string needs. The - 1 keeps the
    // array's terminating null out of the draw.
    for (QChar& c : s)
        c = QLatin1Char(letters[rng.bounded(int(sizeof letters) - 1)]);
    return s;
}

struct Lists {
    QStringList names; // 10,000 entry names
    QStringList stems; // 100,000 media stems, one in ten holding an entry name
};

Lists makeLists() {
    QRandomGenerator rng(42);
    Lists l;
    for (int i = 0; i < 10000; ++i)
        l.names << cameraName(rng);
    // Names are drawn with repetition, so some entries get several stems and others none.
    for (int j = 0; j < 100000; ++j)
        l.stems << (j % 10 == 0 ? l.names.at(int(rng.bounded(10000))) + QStringLiteral("_R1")
                                : cameraName(rng));
    return l;
}

// Built on the first call and reused after that. argc, name and argv are static as well, so that
// pointers to them stay valid for as long as the context lives.
AppContext& benchContext() {
    static int argc = 1;
    static char name[] = "quillmere-bench";
    static char* argv[] = {name, nullptr};
    static AppContext context(argc, argv);
    return context;
}

double mib(qint64 bytes) {
    return double(bytes) / (1 << 20);
}

// Names as a hand-written loop would take them from this benchmark's summary: lines split at CR
// and LF, the list opened by the header line and ended by a line starting with the closing mark,
// the first field cut at spaces and tabs. The units are read in place (a little-endian host).
QStringList handLoop(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const char16_t*>(bytes.constData());
    const int n = bytes.size() / 2;
    QStringList names;
    bool inList = false;
    int i = 0;
    while (i < n) {
        int e = i;
        while (e < n && p[e] != u'\n' && p[e] != u'\r')
            ++e;
        const QStringView line(p + i, e - i);
        if (!inList) {
            // The header line only opens the list; the first name comes from the line after it.
            inList = line.contains(u"_ TAPE NAME _");
        } else if (line.startsWith(u"######")) {
            break;
        } else {
            int f = 0;
            while (f < line.size() && (line[f] == u' ' || line[f] == u'\t'))
                ++f;
            int g = f;
            while (g < line.size() && line[g] != u' ' && line[g] != u'\t')
                ++g;
            // A blank line, or one of spaces and tabs only, adds no name.
            if (g > f)
                names.append(line.mid(f, g - f).toString());
        }
        i = e;
        // CR, LF and CR LF each count as one line end. In "AB\r\nCD" the line ends at 2 and the
        // next starts at 4. The bounds checks cover a last line without an ending.
        if (i < n && p[i] == u'\r')
            ++i;
        if (i < n && p[i] == u'\n')
            ++i;
    }
    return names;
}

} // namespace

QM_BENCH(summary) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/summary.txt");
    QByteArray bytes;
    {
        QStringList names;
        QRandomGenerator rng(7);
        for (int i = 0; i < 1000000; ++i)
            names << cameraName(rng);
        bytes = bench::summaryBytes(names);
        bench::writeFile(path, bytes);
    }
    QString error;
    const QStringList reference = handLoop(bytes);
    // The count is checked too, since two readers that both stopped early could still agree with
    // each other.
    if (qm::summaryNamesFromBytes(bytes, &error) != reference || reference.size() != 1000000)
        qFatal("the reader and the hand loop disagree");
    bench::print("summary of 1,000,000 lines (%.1f MB of UTF-16LE), reader against a hand loop "
                 "over the code units giving the same names:\n",
                 bytes.size() / 1e6);

    const int n = 7;
    auto [reader, hand] = bench::alternate(
        n, [&] { qm::summaryNamesFromBytes(bytes, &error); }, [&] { handLoop(bytes); },
        bench::Clock::ThreadCpu);
    bench::printRatio("  from bytes in memory", reader, hand);

    auto readAllHand = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return handLoop(file.readAll());
    };
    auto [fromFile, handFromFile] = bench::alternate(
        n, [&] { qm::readSummaryFile(path, &error); }, [&] { readAllHand(); },
        bench::Clock::ThreadCpu);
    bench::printRatio("  from the file (readSummaryFile against QFile::readAll and the hand loop)",
                      fromFile, handFromFile);

    // Peak memory of reading the file, above what was in use before.
    bytes = QByteArray();
    qint64 peakReader, peakHand;
    {
        // Each side gets its own Memory in its own scope, hence its own baseline. The returned
        // list is discarded before peakAbove is called, but the peak still includes it.
        const bench::Memory memory;
        qm::readSummaryFile(path, &error);
        peakReader = memory.peakAbove();
    }
    {
        const bench::Memory memory;
        readAllHand();
        peakHand = memory.peakAbove();
    }
    bench::print("  peak memory reading the file: reader %.1f MiB, QFile::readAll and hand loop "
                 "%.1f MiB (ratio %.3f)\n",
                 mib(peakReader), mib(peakHand), double(peakReader) / peakHand);
}

namespace {

struct MatcherCase {
    const char* label;
    QStringList names;
    QStringList texts;
    int plainShare; // the plain loop runs on 1/plainShare of the names; its time is scaled up
};

// A text of L units holds the names of 1 to L units. Lengths 1 to 200 come round 100 times, giving
// 100 x 20,100 = 2,010,000 name and text pairs; names longer than 200 units match nothing.
MatcherCase prefixNames() {
    MatcherCase c{
        "2,000 names A, AA, ... (prefixes of one another) x 20,000 texts of A", {}, {}, 1};
    for (int k = 1; k <= 2000; ++k)
        c.names << QString(k, QLatin1Char('A'));
    for (int j = 0; j < 20000; ++j)
        c.texts << QString(1 + j % 200, QLatin1Char('A'));
    return c;
}

// The stems have 15 or 18 units, so no name of 1,000 can occur in one: this case costs name text
// without giving any match.
MatcherCase longNamesShortStems(const Lists& l) {
    MatcherCase c{"10,000 names of 1,000 units x 100,000 stems", {}, l.stems, 10};
    QRandomGenerator rng(11);
    for (int i = 0; i < 10000; ++i)
        c.names << randomText(rng, 1000);
    return c;
}

MatcherCase longNamesLongTexts() {
    MatcherCase c{"1,000 random names of 2,000 units x 10,000 texts of 2,100", {}, {}, 1};
    QRandomGenerator rng(12);
    for (int i = 0; i < 1000; ++i)
        c.names << randomText(rng, 2000);
    // One text in ten holds a name.
    for (int j = 0; j < 10000; ++j)
        c.texts << (j % 10 == 0 ? randomText(rng, 50) + c.names.at(int(rng.bounded(1000))) +
                                      randomText(rng, 50)
                                : randomText(rng, 2100));
    return c;
}

// With 62 letters and 16,667 names of one unit, many names are duplicates, and each still needs
// its own row in the result. Names with lowercase letters match nothing, as the stems have none.
MatcherCase tinyNames(const Lists& l) {
    MatcherCase c{"50,000 names of 1 to 3 units x 100,000 stems", {}, l.stems, 50};
    QRandomGenerator rng(13);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 50000; ++i) {
        QString s;
        for (int k = 0, len = 1 + i % 3; k < len; ++k)
            s += QLatin1Char(letters[rng.bounded(int(sizeof letters) - 1)]);
        c.names << s;
    }
    return c;
}

// A text without a whole name still agrees with all the names for 1,992 units and can differ only
// in the last 8, so a comparison is decided late.
MatcherCase sharedPrefix() {
    MatcherCase c{"1,000 names sharing a 1,992-unit prefix x 10,000 texts of 2,100", {}, {}, 1};
    QRandomGenerator rng(14);
    const QString prefix = randomText(rng, 1992);
    for (int i = 0; i < 1000; ++i)
        c.names << prefix + randomText(rng, 8);
    // Every text holds the prefix; one in ten a whole name.
    for (int j = 0; j < 10000; ++j)
        c.texts << randomText(rng, 50) +
                       (j % 10 == 0 ? c.names.at(int(rng.bounded(1000)))
                                    : prefix + randomText(rng, 8)) +
                       randomText(rng, 50);
    return c;
}

void runMatcherCase(const MatcherCase& c) {
    qint64 nameBytes = 0;
    for (const QString& n : c.names)
        nameBytes += n.size() * qint64(sizeof(QChar));

    // Memory: the peak above the inputs, and what the result keeps of it.
    qint64 peak, kept, pairs = 0;
    // Declared outside the block because the result is compared further down, and it must still be
    // alive when keptAbove is read.
    QVector<QVector<int>> fast;
    {
        const bench::Memory memory;
        fast = qm::findOccurrences(c.names, c.texts);
        peak = memory.peakAbove();
        kept = memory.keptAbove();
    }
    for (const auto& v : fast)
        pairs += v.size();

    // With 10,000 names and a share of 10, the plain loop gets the first 1,000.
    const QStringList plainNames = c.names.mid(0, c.names.size() / c.plainShare);
    QVector<QVector<int>> plain;
    auto [automaton, loop] = bench::alternate(
        5, [&] { qm::findOccurrences(c.names, c.texts); },
        [&] { plain = qm::findOccurrencesPlain(plainNames, c.texts); }, bench::Clock::ThreadCpu);
    // Scaling assumes that the plain loop's time grows in proportion to the number of names: 0.2 s
    // on a tenth counts as 2 s.
    for (double& t : loop.times)
        t *= c.plainShare;
    // Rows follow the order of the names, so the first rows of the full result must equal the
    // plain loop's. With a share above 1 the remaining rows are not compared.
    const bool same = fast.mid(0, plainNames.size()) == plain;

    bench::print("%s\n", c.label);
    bench::printRatio("  plain loop / automaton", loop, automaton);
    if (c.plainShare > 1)
        bench::print("  (the plain loop ran on 1/%d of the names; its times are scaled by %d)\n",
                     c.plainShare, c.plainShare);
    bench::print("  %lld pairs, results %s; memory above the inputs: peak %.1f MiB = %.2f x the "
                 "names' text (%.1f MiB); the result alone keeps %.1f MiB\n",
                 pairs, same ? "identical" : "DIFFER", mib(peak), double(peak) / nameBytes,
                 mib(nameBytes), mib(kept));
}

} // namespace

QM_BENCH(matcher) {
    const Lists l = makeLists();
    bench::print("matcher against the plain double loop, 5 runs of each, taking turns:\n");
    runMatcherCase({"typical: 10,000 camera names x 100,000 stems", l.names, l.stems, 10});
    runMatcherCase(prefixNames());
    runMatcherCase(longNamesShortStems(l));
    runMatcherCase(longNamesLongTexts());
    runMatcherCase(tinyNames(l));
    runMatcherCase(sharedPrefix());

    QTemporaryDir data;
    // Set before the window is built, so that a data folder looked up through this variable is the
    // temporary one. The folder is declared first and therefore outlives the window.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Mywindow window(&benchContext());
    // Entries and media go in with the same names, in the same order, as the lists given to the
    // matcher alone, so both sides of the ratio work on the same text.
    for (const QString& n : l.names)
        window.model.appendEntries({CsvInfo(n)});
    for (const QString& s : l.stems) {
        ClipInfo c;
        c.basename = s;
        c.fn = s + QStringLiteral(".mov");
        c.fullpath = QStringLiteral("/media/") + c.fn;
        c.folder = QStringLiteral("/media");
        c.fileSize = 1.25;
        window.model.addMedia({c});
    }
    // The window is filled once; each later run of findmatches starts from the state the one
    // before left.
    auto [inWindow, alone] = bench::alternate(
        5, [&] { window.findmatches(); }, [&] { qm::findOccurrences(l.names, l.stems); },
        bench::Clock::ThreadCpu);
    bench::printRatio("findmatches in the window (with the table refresh) / the matcher alone, "
                      "typical input",
                      inWindow, alone);
}

QM_BENCH(tables) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Mywindow window(&benchContext());
    window.show();
    QRandomGenerator rng(3);
    for (int i = 0; i < 100000; ++i) {
        const QString n = cameraName(rng);
        // Each entry gets one clip with the same base name, so the model ends with 100,000 of
        // both. findmatches is not called here.
        window.model.appendEntries({CsvInfo(n)});
        ClipInfo c;
        c.basename = n;
        c.fn = n + QStringLiteral(".mxf");
        window.model.addMedia({c});
    }
    // All five displayClips runs come before the displayOther runs, on the same window; the two do
    // not take turns, as they are not compared.
    const bench::Runs clips = bench::runs(5, [&] { window.displayClips(); });
    const bench::Runs other = bench::runs(5, [&] { window.displayOther(); });
    bench::print("absolute times only, no reference (5 runs each):\n");
    bench::print("  displayClips, 100,000 rows (both tables): min %.3f s, median %.3f s\n",
                 clips.min(), clips.median());
    bench::print("  displayOther, 100,000 rows: min %.3f s, median %.3f s\n", other.min(),
                 other.median());
}
