#include "window/appcontext.h"
#include "window/theme.h"
#include "window/windowInit.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a cryptic message when it finds no display; say what to do instead.
bool displayMissing() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (displayMissing()) {
        std::fprintf(stderr, "Quillmere needs a graphical display, and none was found "
                             "(DISPLAY and WAYLAND_DISPLAY are not set).\n"
                             "Run it from a desktop session, or without one under a virtual "
                             "display: xvfb-run -a quillmere\n");
        return 2;
    }

    AppContext context(argc, argv);

    qm::applyThemeAndStyle(context, *qApp);

    Mywindow window(&context);
    window.show();
    const int status = context.exec();
    // A copy told to stop at close ends its tool first, so that nothing keeps writing.
    window.finishWork();
    return status;
}
