#include "common/pathrules.h"
#include "window/appcontext.h"
#include "window/fileopen.h"
#include "window/windowInit.h"

namespace {

const QString manualName = QStringLiteral("manual.pdf");

} // namespace

void Mywindow::open_file(const QString& thefile) {
    if (!qm::openWithSystem(qm::path::normalizePath(thefile)))
        warnuser(QStringLiteral("could not open ") + thefile);
}

void Mywindow::open_the_manual() {
    const QString manual = context->get_resource(manualName);
    // The system's opener would start and then fail by itself on a missing file, leaving the user
    // with no word at all; say where the manual was expected instead.
    if (manual.isEmpty()) {
        warnuser(QStringLiteral("could not open ") + context->expectedResourcePath(manualName));
        return;
    }
    open_file(manual);
}

void Mywindow::show_about() {
    warnuser(QStringLiteral("this is version ") + prefs.version() + QStringLiteral("\r\n") +
                 QStringLiteral("Quillmere is made by Pemrow for assistant editors."),
             QStringLiteral("About"));
}
