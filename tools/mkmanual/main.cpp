// Typesets the user manual: reads Markdown, writes an A4 PDF. Pictures are named relative to
// the Markdown file's folder.
//   qm_mkmanual <manual.md> <manual.pdf>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <cstdio>

namespace {

const QColor ink(0x22, 0x22, 0x22);
const QColor accent(0x1f, 0x4e, 0x79);
const QColor rule(0xb0, 0xb8, 0xc0);
const QColor headerFill(0xe8, 0xee, 0xf4);
const QColor codeFill(0xf2, 0xf2, 0xf2);

// Fonts that read well in print, with fallbacks for each system that may build the manual.
QStringList sansFamilies() {
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Helvetica Neue"),
            QStringLiteral("Segoe UI"), QStringLiteral("Arial")};
}
QStringList monoFamilies() {
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
            QStringLiteral("Courier New")};
}

// Point sizes of heading levels 1 to 3; deeper levels read like level 3.
qreal headingSize(int level) {
    switch (level) {
    case 1:
        return 20;
    case 2:
        return 14;
    default:
        return 11.5;
    }
}

// Re-formats one stretch of text that has one character format.
template <typename Change>
void restyle(QTextDocument& doc, const QTextFragment& fragment, Change change) {
    QTextCursor span(&doc);
    span.setPosition(fragment.position());
    span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    QTextCharFormat format = fragment.charFormat();
    change(format);
    span.setCharFormat(format);
}

// Markdown gives structure only; this gives headings their size, space and colour, tables a
// ruled grid with a shaded header row, and code a shaded, fixed-width face.
void style(QTextDocument& doc) {
    // The Markdown reader marks code with the system's fixed font.
    const QString codeFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        QTextBlockFormat blockFormat = block.blockFormat();
        const int level = blockFormat.headingLevel();
        if (level > 0) {
            blockFormat.setTopMargin(level == 1 ? 0 : level == 2 ? 18 : 10);
            blockFormat.setBottomMargin(level == 1 ? 12 : 5);
            if (level == 1 && block.previous().isValid())
                blockFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(blockFormat);
        } else if (!block.textList() && !cursor.currentTable()) {
            blockFormat.setBottomMargin(6);
            cursor.setBlockFormat(blockFormat);
        }
        QList<QTextFragment> fragments;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments << it.fragment();
        for (const QTextFragment& fragment : qAsConst(fragments)) {
            if (level > 0) {
                restyle(doc, fragment, [level](QTextCharFormat& format) {
                    // A size adjustment would win over the point size.
                    format.clearProperty(QTextFormat::FontSizeAdjustment);
                    format.setFontPointSize(headingSize(level));
                    format.setFontWeight(QFont::Bold);
                    format.setForeground(accent);
                });
            } else if (fragment.charFormat().fontFamily() == codeFamily) {
                restyle(doc, fragment, [](QTextCharFormat& format) {
                    format.setFontFamilies(monoFamilies());
                    format.setFontStyleHint(QFont::TypeWriter);
                    format.setFontFixedPitch(true);
                    format.setFontPointSize(9);
                    format.setBackground(codeFill);
                });
            }
        }
    }

    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(rule);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(4);
        format.setTopMargin(4);
        format.setBottomMargin(10);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setHeaderRowCount(1);
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat fill = cell.format();
            fill.setBackground(headerFill);
            fill.setFontWeight(QFont::Bold);
            cell.setFormat(fill);
        }
    }
}

// Reads the pictures that the manual names, from `folder`, into the typeset text, and narrows
// those wider than the text to its width (in QTextDocument pixels of 1/96 inch). Returns the name
// of a picture that cannot be read; empty when all could.
QString placeImages(QTextDocument& doc, const QDir& folder, qreal width) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QList<QTextFragment> images;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images << it.fragment();
        for (const QTextFragment& fragment : qAsConst(images)) {
            const QString name = fragment.charFormat().toImageFormat().name();
            const QImage image(folder.filePath(name));
            if (image.isNull())
                return name;
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
            if (image.width() <= width)
                continue;
            restyle(doc, fragment, [&](QTextCharFormat& format) {
                QTextImageFormat fitted = format.toImageFormat();
                fitted.setWidth(width);
                fitted.setHeight(image.height() * width / image.width());
                format = fitted;
            });
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // A build step has no display; the offscreen platform still gives fonts and a PDF writer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm_mkmanual <manual.md> <manual.pdf>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qm_mkmanual: cannot read %s: %s\n", argv[1],
                     qPrintable(in.errorString()));
        return 1;
    }

    QTextDocument doc;
    QFont body;
    body.setFamilies(sansFamilies());
    body.setPointSizeF(10);
    body.setStyleHint(QFont::SansSerif);
    doc.setDefaultFont(body);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setMarkdown(QString::fromUtf8(in.readAll()));
    style(doc);
    doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Quillmere user manual"));

    // Written beside the target and moved into place, so a failed run leaves no broken PDF
    // that the build would take for up to date.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "qm_mkmanual: cannot write %s: %s\n", argv[2],
                     qPrintable(out.errorString()));
        return 1;
    }
    {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("Quillmere user manual"));
        writer.setCreator(QStringLiteral("Quillmere"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        // The width of the text between those margins, in QTextDocument pixels.
        const qreal margin = 2 / 2.54 * writer.logicalDpiX();
        const qreal textWidth = (writer.width() - 2 * margin) * 96 / writer.logicalDpiX();
        const QString unread = placeImages(doc, QFileInfo(source).absoluteDir(), textWidth);
        if (!unread.isEmpty()) {
            std::fprintf(stderr, "qm_mkmanual: cannot read the picture %s\n", qPrintable(unread));
            return 1;
        }
        // Without a page size of its own the text is laid out on the writer's pages with
        // 2 cm margins and numbered pages.
        doc.print(&writer);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "qm_mkmanual: cannot write %s: %s\n", argv[2],
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
