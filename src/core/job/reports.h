#pragma once

#include "copy/mhl.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

class CopyJob;

// How many files ended one way, and their bytes.
struct Tally {
    int files = 0;
    qint64 bytes = 0;
};

// What the end of a copy job has to tell, as plain data.
struct CopySummary {
    QString toolName;
    QString startError;   // why the copy tool could not be started; empty when it could
    bool stopped = false; // told to stop before its last file
    QStringList failures; // "path: reason", in job order
    QStringList differentSkipped;
    QStringList missing; // the entries without media
    QStringList mended;  // copied over a damaged copy, by target
    Tally copied;
    Tally skipped;   // already at the target
    Tally different; // a different file of the name is at the target
    Tally failed;
    Tally notCopied; // never reached, or ended by the stop
    double seconds = 0.0;
    QString outputFolder;
    QString manifestPath; // a verified job's records, or why they could not be written
    QString reportPath;
    QStringList manifestPaths; // of every output folder
    QStringList reportPaths;
    // With several output folders: how the job went in each, "In <folder>: 3 copied, 1 failed".
    QStringList folderLines;
    QString recordError;
};
CopySummary summarizeCopy(const CopyJob& job);

// The status line at the end of a copy job.
QString copyStatusLine(const CopySummary& summary);

// A report the window shows in a dialog that fits the screen: a heading that says what happened,
// a few lines of figures, and the long lists in a box of their own that scrolls.
struct EndReport {
    struct Section {
        QString head; // empty: the lines follow the text above at once
        QStringList lines;
    };
    QString title;
    QString heading;
    QStringList summary;
    QList<Section> sections;
    QString outputFolder; // offered to be opened; empty when there is none
    QString pullReport;
    QString action; // the caption of a button that acts on what the report found; empty: none
};
// The sections as text, each head after an empty line.
QString sectionsText(const QList<EndReport::Section>& sections);
// The whole report as text: the heading, the summary, the sections.
QString plainText(const EndReport& report);

EndReport copyEndReport(const CopySummary& summary);

// A box of a heading and a list, such as the files already found.
EndReport listReport(const QString& title, const QString& heading, const QStringList& lines);

// What a check of a copied folder found, as the window shows it; changed files offer to be
// mended.
EndReport verifyEndReport(const QString& folder, const mhl::VerifyReport& report);
// The same as one text, as the pull prints it.
QString verifyReportText(const QString& folder, const mhl::VerifyReport& report);

// "1 file", "3 files".
QString fileCount(int files);
// Bytes as the Media Files table shows them: "1.50 GB", "512 bytes".
QString sizeText(qint64 bytes);
// A duration in whole seconds: "45 s", "2 min 05 s", "1 h 02 min 05 s".
QString durationWords(double seconds);

} // namespace qm
