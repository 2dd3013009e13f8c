// The command-line pull's start-up: from starting `quillmere-pull --json` on a tiny job to its
// first event line, against a bare QtCore program from its start to its one line. Both are
// started the same way, taking turns, so that the cost of starting a process counts on both sides.
#include "bench.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

namespace {

// Seconds from starting the program to the end of the first line on its standard output. The
// program then runs to its end outside the time, and must end well.
double untilFirstLine(const QString& program, const QStringList& arguments, int expectedExit) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto t0 = std::chrono::steady_clock::now();
    process.start(program, arguments);
    while (!process.canReadLine())
        if (!process.waitForReadyRead(30000))
            qFatal("%s wrote no line", qPrintable(program));
    const auto t1 = std::chrono::steady_clock::now();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != expectedExit)
        qFatal("%s ended with %d", qPrintable(program), process.exitCode());
    return std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

QM_BENCH(pullstart) {
    // A summary of three names and one folder that holds their files; a dry run copies nothing.
    QTemporaryDir dir;
    const QString d = dir.path();
    bench::writeFile(d + QStringLiteral("/job.txt"), bench::summaryBytes({"A001", "A002", "A003"}));
    for (const char* name : {"A001.mov", "A002.mov", "A003.mov"})
        bench::writeFile(d + QStringLiteral("/media/") + QLatin1String(name), name);
    const QStringList pullArguments{QStringLiteral("--json"),      QStringLiteral("--dry-run"),
                                    QStringLiteral("--media"),     d + QStringLiteral("/media"),
                                    QStringLiteral("--out"),       d + QStringLiteral("/out"),
                                    d + QStringLiteral("/job.txt")};
    const QString pull = QStringLiteral(QM_PULL_PROGRAM);
    const QString bare = QStringLiteral(QM_BARE_CORE_PROGRAM);

    // Once each first, so that both programs and their libraries are in the file cache.
    untilFirstLine(pull, pullArguments, 0);
    untilFirstLine(bare, {}, 0);
    bench::Runs pullRuns, bareRuns;
    for (int i = 0; i < 20; ++i) {
        // Each goes first in turn.
        if (i % 2 == 0)
            pullRuns.times.push_back(untilFirstLine(pull, pullArguments, 0));
        bareRuns.times.push_back(untilFirstLine(bare, {}, 0));
        if (i % 2 == 1)
            pullRuns.times.push_back(untilFirstLine(pull, pullArguments, 0));
    }
    bench::printRatio("quillmere-pull --json to its first event / a bare QtCore program to its "
                      "line (goal at most 1.5)",
                      pullRuns, bareRuns);
}
