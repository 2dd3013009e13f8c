#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Stands in for the system's file opener (`xdg-open`, `open`) while it lives: a temporary folder
// with a script of that name, which records each argument it gets on a line of its own and exits
// with the code given, comes first on the search path. Unless the system's path is kept behind it
// (for the other tools a test runs), the search path holds only that folder. No real viewer is
// ever launched.
class FakeOpener {
public:
    // `name` empty: the search path holds no opener at all.
    explicit FakeOpener(const QString& name = QStringLiteral("xdg-open"), int exitCode = 0,
                        const QString& delay = QString(), bool keepSystemPath = false)
        : oldPath(qgetenv("PATH")) {
        if (!name.isEmpty()) {
            QFile script(dir.path() + QLatin1Char('/') + name);
            script.open(QIODevice::WriteOnly);
            QByteArray body = "#!/bin/sh\n";
            if (!delay.isEmpty())
                body += "/bin/sleep " + delay.toUtf8() + "\n";
            body += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log().toUtf8() +
                    ".part'; done\n";
            // Renamed into place in one step, so a reader never sees half a record.
            body += "/bin/mv '" + log().toUtf8() + ".part' '" + log().toUtf8() + "'\n";
            body += "exit " + QByteArray::number(exitCode) + "\n";
            script.write(body);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QByteArray path = QFile::encodeName(dir.path());
        if (keepSystemPath)
            path += ':' + oldPath;
        qputenv("PATH", path);
    }
    ~FakeOpener() { qputenv("PATH", oldPath); }

    QString log() const { return dir.path() + QStringLiteral("/opened.log"); }
    // The arguments of the last run, or nothing when the opener has not run (yet).
    QStringList arguments() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};
