#include "window/windowInit.h"

// Placeholder until the Help menu lands.
void Mywindow::open_file(const QString&) {}
void Mywindow::open_the_manual() {}
void Mywindow::show_about() {}
