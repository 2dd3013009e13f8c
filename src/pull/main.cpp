// quillmere-pull: the whole pull from the command line, for scripts, remote shells and render-farm
// queues. The rules are the window's: the same scan, matching, skip rule and missing list.
#include "pull.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-pull"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_APP_VERSION));
    qm::pull::Pull pull;
    return pull.run(QCoreApplication::arguments());
}
