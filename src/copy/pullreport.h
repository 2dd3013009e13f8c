#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The pull report: one CSV row per database entry and media pair of a verified copy job, the
// account of the pull that an assistant editor files. It is written into the output folder's
// ascmhl/ folder beside the job's manifest: it belongs with the records of the copy, and there no
// checker counts it as a media file that no manifest records.
namespace qm::pullreport {

enum class Outcome {
    CopiedVerified,
    SkippedIdentical,
    SkippedDifferent,
    Failed,
    Cancelled,
    NotFound
};

struct Row {
    QString tape;
    QString source; // empty when not found in the media
    QString target;
    qint64 size = -1; // -1: unknown
    std::optional<quint64> xxh64;
    Outcome outcome = Outcome::NotFound;
    QString reason; // why it failed
    QString range;  // of a frame sequence copied in part, its frames (CopyItem::range)
};

// One field, quoted when it holds a comma, a quote or a line break (RFC 4180).
QString field(const QString& text);

// A text cell as a spreadsheet cannot take it for a formula: a leading =, +, -, @, tab or CR
// gets a ' before it.
QString textCell(const QString& text);

// The whole file: a header row, then the rows, each line ended by CR LF, in UTF-8.
QByteArray csv(const QList<Row>& rows);

// pullreport_<YYYY-MM-DD>_<HHMMSS>Z.csv, in UTC.
QString fileName(const QDateTime& jobStart);

// Writes the report into <output folder>/ascmhl/; its path, or nothing with the reason.
std::optional<QString> write(const QString& outputFolder, const QDateTime& jobStart,
                             const QList<Row>& rows, QString* error);
// The same, with the rows made one at a time as they are written.
struct Rows {
    int count = 0;
    std::function<Row(int index)> at;
};
std::optional<QString> write(const QString& outputFolder, const QDateTime& jobStart,
                             const Rows& rows, QString* error);

} // namespace qm::pullreport
