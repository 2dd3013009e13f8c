#pragma once

#include <QString>
#include <QStringList>

// What a scan of picked or dropped items gives.
struct ScanResult {
    enum Kind { Nothing, SummaryHandled, Files };
    Kind kind = Nothing;
    QStringList paths;       // sorted, when kind == Files
    QString referenceFolder; // when kind == Files
    QString summaryPath;     // the ".txt" item to read, when kind == SummaryHandled
};
