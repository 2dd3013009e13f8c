#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;
namespace qm {
struct EndReport;
} // namespace qm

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
    // The report of a job or a check; `open` hands its output folder or pull report to the
    // system. Returns when it is closed: true when it was closed by its action (EndReport::action).
    virtual bool report(QWidget* parent, const qm::EndReport& report,
                        const std::function<void(const QString&)>& open);
    // One of `items`, `current` chosen at first; its position, or -1 when cancelled.
    virtual int chooseItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items, int current);
    // A whole number from `minimum` to `maximum`, `value` at first; nothing when cancelled.
    virtual std::optional<int> number(QWidget* parent, const QString& title, const QString& label,
                                      int value, int minimum, int maximum);
};
