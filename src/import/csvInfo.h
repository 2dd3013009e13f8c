#pragma once

#include <QString>
#include <QVector>

// A database entry: one clip name read from a summary.
struct CsvInfo {
    QString basename;
    QString sourcepath;
    QString error = QStringLiteral("No match");
    QVector<int> matchlist; // positions in otherlist, ascending

    CsvInfo() = default;
    explicit CsvInfo(const QString& name) : basename(name.trimmed()) {}
};
