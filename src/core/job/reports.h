#pragma once

#include "copy/mhl.h"

#include <QString>
#include <QStringList>

namespace qm {

class CopyJob;

// What the end of a copy job has to tell, as plain data.
struct CopySummary {
    QString toolName;
    QString startError;   // why the copy tool could not be started; empty when it could
    QStringList failures; // "path: reason", in job order
    QStringList differentSkipped;
    QString manifestPath; // a verified job's records, or why they could not be written
    QString reportPath;
    QString recordError;
};
CopySummary summarizeCopy(const CopyJob& job);

// The end of a copy job as the window shows it: the status line and the box.
struct CopyReport {
    QString status;
    QString box;
};
CopyReport copyReportText(const CopySummary& summary);

// The box that tells what a check of a copied folder found.
QString verifyReportText(const QString& folder, const mhl::VerifyReport& report);

} // namespace qm
