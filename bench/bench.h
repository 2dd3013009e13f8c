#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

// Each benchmark registers itself under a name; `quillmere_bench NAME...` runs those, no name
// runs all. They print figures; nothing here passes or fails.
namespace bench {

using Fn = std::function<void()>;

struct Registration {
    Registration(const char* name, Fn fn);
};

std::vector<std::pair<QString, Fn>>& registry();

// Seconds taken by fn, best of `repeat` runs.
double seconds(const std::function<void()>& fn, int repeat = 1);

// Wall-clock time, or the CPU time of the calling thread: for work done in this thread alone,
// the latter leaves out the time other programs on a busy machine take the core away.
enum class Clock { Wall, ThreadCpu };

// Seconds taken by one run of fn.
double timeOnce(const std::function<void()>& fn, Clock clock);

// The times of several runs of one thing, in seconds.
struct Runs {
    std::vector<double> times;

    double min() const;
    double median() const;
};

// Runs fn n times.
Runs runs(int n, const std::function<void()>& fn, Clock clock = Clock::Wall);

// Runs a and b n times each, taking turns (b first in every other round), so that a busy moment
// of the shared machine does not fall on one of them alone.
std::pair<Runs, Runs> alternate(int n, const std::function<void()>& a,
                                const std::function<void()>& b, Clock clock = Clock::Wall);

// Prints "label: a/b min X, median Y (n runs each)" and the two sides' min and median times.
void printRatio(const char* label, const Runs& a, const Runs& b);

// Memory taken while a scope lives, on Linux: the peak resident size (VmHWM, reset through
// /proc/self/clear_refs at the start) less the resident size at the start, taken after free heap
// pages were handed back (malloc_trim); and the heap bytes still allocated at the end less those
// at the start (mallinfo2), which is what the scope's result keeps. -1 where unknown.
class Memory {
public:
    Memory();
    qint64 peakAbove() const;
    qint64 keptAbove() const;

private:
    qint64 rssStart = -1;
    qint64 heapStart = -1;
};

// A summary file's bytes as an editing system writes it: UTF-16LE without a byte order mark, a
// header line, each name with a start and an end timecode, a closing line.
QByteArray summaryBytes(const QStringList& names);

// Writes bytes to a file whole, creating its folders; stops the program when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);

// The load average over the last minute, as a measure of how busy the machine is.
double loadAverage();

void print(const char* format, ...);

} // namespace bench

#define QM_BENCH(name)                                                                             \
    static void bench_##name();                                                                    \
    static bench::Registration bench_reg_##name(#name, bench_##name);                              \
    static void bench_##name()
