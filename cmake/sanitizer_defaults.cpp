// Linked into every program of a sanitizer build (QM_SANITIZE), so that a test, a build step or a
// program started by hand runs with the same options; the environment's ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS still override them.

extern "C" {

const char* __asan_default_options() {
    return "check_initialization_order=1:strict_init_order=1:detect_leaks=1";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks of the libraries, never of ours. Programs are unwound by frame pointers, which Debian's
// Qt does not keep, so a stack shows the allocating function and no more: each line names a
// function or module that only the offscreen platform's screen passes through. Whatever a
// suppressed block points to is not reported either, so QObject::QObject and the like, which
// would hide every leaked QObject through its own data, are never named here.
const char* __lsan_default_suppressions() {
    // Qt 5.15's offscreen platform never frees its screen and cursor; a bare QGuiApplication
    // leaks them too.
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}
}
