#pragma once

namespace qm {

// Where the logic differs by system, plain functions take this as a parameter so that every
// variant can be tested on any host; only the shell asks hostPlatform().
enum class Platform { Windows, MacOS, Other };

constexpr Platform hostPlatform() {
#if defined(Q_OS_WIN) || defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

} // namespace qm
