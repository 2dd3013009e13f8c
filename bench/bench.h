#pragma once

#include <QString>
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

void print(const char* format, ...);

} // namespace bench

#define QM_BENCH(name)                                                                             \
    static void bench_##name();                                                                    \
    static bench::Registration bench_reg_##name(#name, bench_##name);                              \
    static void bench_##name()
