#include "copy/pullreport.h"

#include "copy/mhl.h"
#include "copy/verifiedcopy.h"

#include <QDir>
#include <QFileInfo>

namespace qm::pullreport {

namespace {

QString outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::CopiedVerified:
        return QStringLiteral("copied and verified");
    case Outcome::SkippedIdentical:
        return QStringLiteral("skipped identical");
    case Outcome::SkippedDifferent:
        return QStringLiteral("skipped-different");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case Outcome::NotFound:
        break;
    }
    return QStringLiteral("not found in the media");
}

} // namespace

QString field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString textCell(const QString& text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

namespace {

const char header[] = "Tape,Source,Target,Size (bytes),xxh64,Outcome,Reason,Frames\r\n";

// Converted field by field: the text of a whole report in UTF-16, and the worst case of its
// conversion (three bytes a character), came to some 900 bytes a file at the end of a pull.
void appendRow(QByteArray& bytes, const Row& row) {
    auto add = [&bytes](const QString& text, const char* end) {
        bytes += field(text).toUtf8();
        bytes += end;
    };
    add(textCell(row.tape), ",");
    add(textCell(QDir::toNativeSeparators(row.source)), ",");
    add(textCell(QDir::toNativeSeparators(row.target)), ",");
    add(row.size >= 0 ? QString::number(row.size) : QString(), ",");
    add(row.xxh64 ? verified::hashText(*row.xxh64) : QString(), ",");
    add(outcomeText(row.outcome), ",");
    add(textCell(row.reason), ",");
    add(row.range, "\r\n");
}

} // namespace

QByteArray csv(const QList<Row>& rows) {
    QByteArray bytes(header);
    for (const Row& row : rows)
        appendRow(bytes, row);
    return bytes;
}

QString fileName(const QDateTime& jobStart) {
    return QStringLiteral("pullreport_%1Z.csv")
        .arg(jobStart.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
}

std::optional<QString> write(const QString& outputFolder, const QDateTime& jobStart,
                             const QList<Row>& rows, QString* error) {
    return write(outputFolder, jobStart,
                 Rows{int(rows.size()), [&rows](int i) { return rows.at(i); }}, error);
}

std::optional<QString> write(const QString& outputFolder, const QDateTime& jobStart,
                             const Rows& rows, QString* error) {
    const std::optional<QString> made = mhl::makeHistoryFolder(outputFolder, error);
    if (!made)
        return std::nullopt;
    const QString& folder = *made;
    // Written row by row: the report of a million frames is never held whole.
    const auto produce = [&rows](const verified::PieceWriter& write) {
        QByteArray bytes(header);
        bytes.reserve(4096); // kept as rows come and go
        for (int i = 0; i < rows.count; ++i) {
            appendRow(bytes, rows.at(i));
            if (!write(bytes.constData(), bytes.size()))
                return false;
            bytes.resize(0);
        }
        return write(bytes.constData(), bytes.size());
    };
    // Two jobs within one second must not share a report: the later one gets a number. A name is
    // taken by whatever is there, a dangling link too; nothing is ever replaced.
    for (int n = 1; n < 10000; ++n) {
        const QString name = fileName(jobStart);
        const QString path = folder + QLatin1Char('/') +
                             (n == 1 ? name
                                     : QString(name).replace(QStringLiteral(".csv"),
                                                             QStringLiteral("_%1.csv").arg(n)));
        QString why;
        switch (verified::createWhole(path, produce, &why)) {
        case verified::Created::Written:
            return path;
        case verified::Created::NameTaken:
            continue;
        case verified::Created::Failed:
            *error = QStringLiteral("%1: %2").arg(path, why);
            return std::nullopt;
        }
    }
    *error = QStringLiteral("%1 holds no free name for the report").arg(folder);
    return std::nullopt;
}

} // namespace qm::pullreport
