/*
 * Shows modal Qt dialogs and turns each outcome into a plain value. Every call blocks until the
 * user closes the dialog. Cancelling yields an empty string for paths, false for yes-or-no
 * results, -1 for a list choice and nullopt for a number.
 */
#include "dialogs.h"

#include "window/reportdialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

Dialogs::~Dialogs() = default;

QString Dialogs::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Dialogs::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString Dialogs::existingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

void Dialogs::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

bool Dialogs::question(QWidget* parent, const QString& title, const QString& text) {
    // Escape counts as No, the box's only rejecting button, so only Yes gives true.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

bool Dialogs::report(QWidget* parent, const qm::EndReport& report,
                     const std::function<void(const QString&)>& open) {
    ReportDialog dialog(report, open, parent);
    // Any result code other than ActionChosen, such as a plain close, gives false.
    return dialog.exec() == ReportDialog::ActionChosen;
}

int Dialogs::chooseItem(QWidget* parent, const QString& title, const QString& label,
                        const QStringList& items, int current) {
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    // The list is not editable, so the chosen text is one of items. indexOf returns the first
    // match: with "A", "B", "A", picking the third gives 0.
    return ok ? items.indexOf(chosen) : -1;
}

std::optional<int> Dialogs::number(QWidget* parent, const QString& title, const QString& label,
                                   int value, int minimum, int maximum) {
    bool ok = false;
    const int chosen = QInputDialog::getInt(parent, title, label, value, minimum, maximum, 1, &ok);
    // On cancel getInt returns the initial value, so only ok tells cancelling from accepting that
    // value unchanged.
    return ok ? std::optional<int>(chosen) : std::nullopt;
}
