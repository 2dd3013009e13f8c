#pragma once

#include "core/job/reports.h"

#include <QDialog>
#include <functional>

class QPushButton;

// An end report in a dialog that never outgrows its screen: the heading and the figures at the
// top, the long lists in a text box that scrolls, the buttons always on screen.
class ReportDialog : public QDialog {
public:
    // What exec() gives when the report's action button closed it.
    enum { ActionChosen = 2 };

    // `open` hands a file or folder to the system, for the buttons that open the output folder
    // and the pull report.
    ReportDialog(const qm::EndReport& report, std::function<void(const QString&)> open,
                 QWidget* parent = nullptr);

    QPushButton* okButton() const { return ok; }
    // Null when the report names no such file.
    QPushButton* folderButton() const { return folder; }
    QPushButton* pullReportButton() const { return pullReport; }
    QPushButton* actionButton() const { return action; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* ok = nullptr;
    QPushButton* folder = nullptr;
    QPushButton* pullReport = nullptr;
    QPushButton* action = nullptr;
};
