#include "window/windowInit.h"

// Placeholder until the copy job lands.
void Mywindow::renderclips() {}
