#include "window/windowInit.h"

void Mywindow::pick_csv(const QString&) {}
