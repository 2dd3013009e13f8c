#include "window/windowInit.h"

// Placeholder until highlighting lands.
void Mywindow::showmatches(const QString&, bool) {}
