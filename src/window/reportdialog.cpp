/*
 * Builds the dialog that shows an end report and keeps it within the screen in two stages. The
 * constructor stacks the heading, the summary, the lists and the button row in one layout, then
 * caps the size; showEvent corrects the position, which needs the frame's real measure. Parts the
 * report leaves empty get no widget, so their button pointers stay null.
 */
#include "window/reportdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

ReportDialog::ReportDialog(const qm::EndReport& report, std::function<void(const QString&)> open,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(report.title);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(report.heading, this);
    QFont bigger = heading->font();
    bigger.setBold(true);
    // Scaled from the label's own font, so a 10-point font gives a 14-point heading.
    bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
    heading->setFont(bigger);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    if (!report.summary.isEmpty()) {
        auto* summary = new QLabel(report.summary.join(QLatin1Char('\n')), this);
        summary->setWordWrap(true);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(summary);
    }

    // Hundreds of lines scroll here rather than stretch the dialog past the screen.
    QPlainTextEdit* lists = nullptr;
    if (!report.sections.isEmpty()) {
        lists = new QPlainTextEdit(this);
        lists->setReadOnly(true);
        lists->setLineWrapMode(QPlainTextEdit::NoWrap);
        QString text = qm::sectionsText(report.sections);
        // Leading line breaks go, or the box would open on blank lines.
        while (text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
        lists->setPlainText(text);
        layout->addWidget(lists, 1);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok = buttons->button(QDialogButtonBox::Ok);
    // Captures by reference, which holds because offer is called only inside this constructor. The
    // click handler outlives it and therefore copies open and path. An ActionRole button does not
    // close the dialog, so both the folder and the pull report can be opened in turn.
    auto offer = [&](const QString& caption, const QString& path) -> QPushButton* {
        if (path.isEmpty())
            return nullptr;
        QPushButton* button = buttons->addButton(caption, QDialogButtonBox::ActionRole);
        connect(button, &QPushButton::clicked, this, [open, path] { open(path); });
        return button;
    };
    folder = offer(QStringLiteral("Open output folder"), report.outputFolder);
    pullReport = offer(QStringLiteral("Open pull report"), report.pullReport);
    if (!report.action.isEmpty()) {
        action = buttons->addButton(report.action, QDialogButtonBox::ActionRole);
        // Closes the dialog with 2, which exec() callers can tell from Accepted (1) and Rejected
        // (0).
        connect(action, &QPushButton::clicked, this, [this] { done(ActionChosen); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    ok->setDefault(true);
    ok->setFocus();

    // The frame the system adds is not known before the dialog is shown; a tenth of the screen
    // is left for it.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // On an available area of 1920 by 1080 this gives 1728 by 972.
    const QSize room = screen->availableGeometry().size() * 0.9;
    setMaximumSize(room);
    // With lists the size is a fixed start, as the text box scrolls; without them the content
    // decides.
    const QSize wanted = lists ? QSize(720, 520) : sizeHint();
    // The screen limit is applied last, so it wins over the minimum size hint.
    resize(wanted.expandedTo(minimumSizeHint()).boundedTo(room));
}

void ReportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed over its parent, it may still hang over an edge of the screen: moved onto it, so
    // that its buttons can be reached.
    const QRect room = screen()->availableGeometry();
    QRect frame = frameGeometry();
    // Right and bottom come first, left and top last: a frame larger than the screen then keeps
    // its top left corner visible. With a room of 0 to 1919, a frame 720 wide at 1500 has its
    // right edge moved from 2219 to 1919 and so starts at 1200.
    frame.moveRight(std::min(frame.right(), room.right()));
    frame.moveBottom(std::min(frame.bottom(), room.bottom()));
    frame.moveLeft(std::max(frame.left(), room.left()));
    frame.moveTop(std::max(frame.top(), room.top()));
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}
