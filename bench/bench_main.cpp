#include "bench.h"

#include <QApplication>
#include <cstdarg>
#include <cstdio>

namespace bench {

std::vector<std::pair<QString, Fn>>& registry() {
    static std::vector<std::pair<QString, Fn>> list;
    return list;
}

Registration::Registration(const char* name, Fn fn) {
    registry().emplace_back(QString::fromLatin1(name), std::move(fn));
}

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

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    for (auto& [name, fn] : bench::registry()) {
        if (!wanted.isEmpty() && !wanted.contains(name))
            continue;
        bench::print("== %s\n", qPrintable(name));
        fn();
    }
    return 0;
}
