#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Every dialog and message box of the window goes through this seam, so that a test can answer
// them. The base class shows the real Qt ones.
class Dialogs {
public:
    virtual ~Dialogs();
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter);
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter);
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    virtual void about(QWidget* parent, const QString& title, const QString& text);
    // True only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text);
    // One of `items`, `current` chosen at first; its position, or -1 when cancelled.
    virtual int chooseItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items, int current);
    // A whole number from `minimum` to `maximum`, `value` at first; nothing when cancelled.
    virtual std::optional<int> number(QWidget* parent, const QString& title, const QString& label,
                                      int value, int minimum, int maximum);
};
