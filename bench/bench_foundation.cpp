#include "bench.h"
#include "import/summary.h"
#include "matching/matcher.h"
#include "window/appcontext.h"
#include "window/windowInit.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QString cameraName(QRandomGenerator& rng) {
    return QStringLiteral("%1%2C%3_%4")
        .arg(QChar('A' + int(rng.bounded(6))))
        .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
        .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
        .arg(rng.bounded(1000000), 6, 10, QLatin1Char('0'));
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
    for (int j = 0; j < 100000; ++j)
        l.stems << (j % 10 == 0 ? l.names.at(int(rng.bounded(10000))) + QStringLiteral("_R1")
                                : cameraName(rng));
    return l;
}

AppContext& benchContext() {
    static int argc = 1;
    static char name[] = "quillmere-bench";
    static char* argv[] = {name, nullptr};
    static AppContext context(argc, argv);
    return context;
}

} // namespace

QM_BENCH(summary) {
    QString text = QStringLiteral("Avid summary\r\n\t_ TAPE NAME _\tSTART\tEND\r\n");
    QRandomGenerator rng(7);
    for (int i = 0; i < 1000000; ++i)
        text += QStringLiteral("  ") + cameraName(rng) + QStringLiteral("\t01:00:00:00\t01:00:10:00\r\n");
    text += QStringLiteral("######\r\n");
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    int count = 0;
    const double t = bench::seconds(
        [&] { count = qm::summaryNames(*qm::decodeUtf16le(bytes)).size(); }, 3);
    bench::print("summary parse, 1,000,000 lines (%.1f MB): %.3f s, %d names\n",
                 bytes.size() / 1e6, t, count);
}

QM_BENCH(matcher) {
    const Lists l = makeLists();
    QVector<QVector<int>> fast, plain;
    const double tFast = bench::seconds([&] { fast = qm::findOccurrences(l.names, l.stems); }, 3);
    const double tPlain = bench::seconds([&] { plain = qm::findOccurrencesPlain(l.names, l.stems); });
    qint64 pairs = 0;
    for (const auto& v : fast)
        pairs += v.size();
    bench::print("matching 10,000 entries x 100,000 records: automaton %.3f s, plain loop %.3f s, "
                 "ratio %.1fx, %lld pairs, results %s\n",
                 tFast, tPlain, tPlain / tFast, pairs, fast == plain ? "identical" : "DIFFER");

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Mywindow window(&benchContext());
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
    const double tWindow = bench::seconds([&] { window.findmatches(); }, 3);
    bench::print("findmatches in the window (with the table refresh): %.3f s\n", tWindow);
}

QM_BENCH(tables) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Mywindow window(&benchContext());
    window.show();
    QRandomGenerator rng(3);
    for (int i = 0; i < 100000; ++i) {
        const QString n = cameraName(rng);
        window.model.appendEntries({CsvInfo(n)});
        ClipInfo c;
        c.basename = n;
        c.fn = n + QStringLiteral(".mxf");
        window.model.addMedia({c});
    }
    const double tClips = bench::seconds([&] { window.displayClips(); }, 3);
    const double tOther = bench::seconds([&] { window.displayOther(); }, 3);
    bench::print("displayClips, 100,000 rows (both tables): %.3f s\n", tClips);
    bench::print("displayOther, 100,000 rows: %.3f s\n", tOther);
}
