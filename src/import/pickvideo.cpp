#include "window/windowInit.h"

#include <QDragEnterEvent>
#include <QDropEvent>

// Placeholder until the media scan lands.
ScanResult Mywindow::getfiles(const QStringList&, bool, const QStringList&) { return {}; }
void Mywindow::pick_video() {}
void Mywindow::pick_video(const QStringList&, const QString&) {}
void Mywindow::dragEnterEvent(QDragEnterEvent* event) { QMainWindow::dragEnterEvent(event); }
void Mywindow::dropEvent(QDropEvent* event) { QMainWindow::dropEvent(event); }
