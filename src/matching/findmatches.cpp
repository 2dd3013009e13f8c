#include "window/windowInit.h"

void Mywindow::findmatches() {}
void Mywindow::remove_selected() {}
void Mywindow::clear_media() {}
