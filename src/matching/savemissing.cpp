#include "window/windowInit.h"

// Placeholder until the missing list lands.
void Mywindow::saveMissing() {}
