#pragma once

#include <QString>
#include <memory>

class QApplication;

// Creates the Qt application object, carries the build settings fixed at packaging and finds the
// resource files shipped beside the program.
class AppContext {
public:
    // Creates the QApplication unless one exists already (as in the tests).
    AppContext(int& argc, char** argv);
    ~AppContext();

    QString appName() const { return QStringLiteral(QM_APP_NAME); }
    QString version() const { return QStringLiteral(QM_APP_VERSION); }

    // Full path of a shipped resource (a file or folder); empty when it is found nowhere.
    QString get_resource(const QString& name) const;
    // The path at which a resource is expected when it is found nowhere.
    QString expectedResourcePath(const QString& name) const;

    // Lets a test use the resources of the build tree whatever its own folder is.
    void setResourceDir(const QString& dir) { resourceDirOverride = dir; }

    int exec();

private:
    QStringList resourceDirs() const;

    std::unique_ptr<QApplication> ownedApp;
    QString resourceDirOverride;
};
