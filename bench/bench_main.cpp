/*
 * Runs the registered benchmarks and gives them their timing, memory and output helpers.
 * Registration objects built before main fill one list, which main walks, running every entry or
 * just those named on the command line. Timings gather in Runs, and printRatio sets two of them
 * against each other. Memory notes the process's levels when constructed and later reports the
 * difference, or -1 where a level cannot be read.
 */
#include "bench.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#if defined(__linux__) && defined(__GLIBC__)
#define QM_HAVE_MALLINFO2 (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
#include <malloc.h>
#endif

namespace bench {

// A local static is built on first use, so registrations in other files work in whatever order
// their static objects are initialised.
std::vector<std::pair<QString, Fn>>& registry() {
    static std::vector<std::pair<QString, Fn>> list;
    return list;
}

Registration::Registration(const char* name, Fn fn) {
    registry().emplace_back(QString::fromLatin1(name), std::move(fn));
}

// Keeps the fastest of repeat runs, as disturbances mostly add time.
double seconds(const std::function<void()>& fn, int repeat) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

double Runs::min() const {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// Sorts a copy, so times keeps the order of measuring. Sorted values 1, 2, 4, 8 give (2 + 4) / 2 =
// 3.
double Runs::median() const {
    std::vector<double> t = times;
    std::sort(t.begin(), t.end());
    if (t.empty())
        return 0;
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

double timeOnce(const std::function<void()>& fn, Clock clock) {
    if (clock == Clock::Wall)
        return seconds(fn);
    // Waiting and the work of other threads or child processes are not in this clock.
    auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + ts.tv_nsec / 1e9;
    };
    const double t0 = now();
    fn();
    return now() - t0;
}

Runs runs(int n, const std::function<void()>& fn, Clock clock) {
    Runs r;
    for (int i = 0; i < n; ++i)
        r.times.push_back(timeOnce(fn, clock));
    return r;
}

std::pair<Runs, Runs> alternate(int n, const std::function<void()>& a,
                                const std::function<void()>& b, Clock clock) {
    Runs ra, rb;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            ra.times.push_back(timeOnce(a, clock));
            rb.times.push_back(timeOnce(b, clock));
        } else {
            rb.times.push_back(timeOnce(b, clock));
            ra.times.push_back(timeOnce(a, clock));
        }
    }
    return {ra, rb};
}

// A ratio below 1 means a was faster. b must hold runs, as its minimum and median are divisors.
void printRatio(const char* label, const Runs& a, const Runs& b) {
    if (qEnvironmentVariableIsSet("QM_BENCH_TIMES")) {
        for (double t : a.times)
            print(" %.4f", t);
        print(" |");
        for (double t : b.times)
            print(" %.4f", t);
        print("\n");
    }
    print("%s: ratio min %.3f, median %.3f (%d and %d runs; min/median %.4f/%.4f s against "
          "%.4f/%.4f s)\n",
          label, a.min() / b.min(), a.median() / b.median(), int(a.times.size()),
          int(b.times.size()), a.min(), a.median(), b.min(), b.median());
}

namespace {

qint64 statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For VmRSS, a line with the value 1234 kB yields 1234 * 1024 = 1,263,616 bytes.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

qint64 heapInUse() {
#if QM_HAVE_MALLINFO2
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

} // namespace

Memory::Memory() {
#if defined(__linux__) && defined(__GLIBC__)
    // Hands free heap pages back first; otherwise the measured code could reuse them without
    // raising the resident size, and the peak would come out too low.
    malloc_trim(0);
#endif
    // Writing 5 sets the peak mark VmHWM back to the current resident size. The flush makes the
    // write reach the kernel before that size is read.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush())
        rssStart = statusField("VmRSS");
    heapStart = heapInUse();
}

// The mark belongs to the process, so constructing another Memory resets it for this one too.
qint64 Memory::peakAbove() const {
    const qint64 peak = statusField("VmHWM");
    return rssStart < 0 || peak < 0 ? -1 : peak - rssStart;
}

qint64 Memory::keptAbove() const {
    const qint64 now = heapInUse();
    return heapStart < 0 || now < 0 ? -1 : now - heapStart;
}

QByteArray summaryBytes(const QStringList& names) {
    QString text = QStringLiteral("Avid summary\r\n\t_ TAPE NAME _\tSTART\tEND\r\n");
    for (const QString& n : names)
        text += QStringLiteral("  ") + n + QStringLiteral("\t01:00:00:00\t01:00:10:00\r\n");
    text += QStringLiteral("######\r\n");
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // UTF-16, low byte first: the letter A becomes 0x41, 0x00.
    for (QChar c : qAsConst(text)) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qFatal("cannot write %s", qPrintable(path));
}

double loadAverage() {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return -1;
    return load.readAll().split(' ').value(0).toDouble();
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    // Flushed at once, since qFatal aborts without writing out what stdio still holds.
    std::fflush(stdout);
}

} // namespace bench

int main(int argc, char** argv) {
    // Must come before QApplication, which reads it; a platform the user has set stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken out its own options. A name that matches no benchmark runs
    // nothing.
    QStringList wanted = app.arguments().mid(1);
    for (auto& [name, fn] : bench::registry()) {
        if (!wanted.isEmpty() && !wanted.contains(name))
            continue;
        bench::print("== %s (load average %.2f)\n", qPrintable(name), bench::loadAverage());
        fn();
        bench::print("   (load average at the end %.2f)\n", bench::loadAverage());
    }
    return 0;
}
