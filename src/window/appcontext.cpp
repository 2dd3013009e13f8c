/*
 * Sets up the application's identity and looks for resources in an ordered folder list, rebuilt
 * for each lookup so that an override set later takes effect at once.
 */
#include "appcontext.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

AppContext::AppContext(int& argc, char** argv) {
    // Qt allows one application object per process; one that exists already stays with its owner,
    // and ownedApp stays null.
    if (!QCoreApplication::instance())
        ownedApp = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(appName());
    QCoreApplication::setApplicationVersion(version());
}

// Defined here because unique_ptr needs the complete QApplication type to delete it.
AppContext::~AppContext() = default;

QStringList AppContext::resourceDirs() const {
    // The override replaces the whole list, with no fallback to the other folders.
    if (!resourceDirOverride.isEmpty())
        return {resourceDirOverride};
    const QString bin = QCoreApplication::applicationDirPath();
    // Build tree and Windows install: beside the program. Unix install: share/quillmere.
    // macOS bundle: Contents/Resources.
    return {bin + QStringLiteral("/resources"),
            QDir::cleanPath(bin + QStringLiteral("/../") + QStringLiteral(QM_INSTALL_DATADIR)),
            QDir::cleanPath(bin + QStringLiteral("/../Resources"))};
}

QString AppContext::get_resource(const QString& name) const {
    for (const QString& dir : resourceDirs()) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString AppContext::expectedResourcePath(const QString& name) const {
    // Both lists hold at least one entry, so constFirst has an element to return.
    return resourceDirs().constFirst() + QLatin1Char('/') + name;
}

int AppContext::exec() {
    return QApplication::exec();
}
