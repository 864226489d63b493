// Small window helpers shared by the program's dialogs.
#pragma once

#include "platform/platform.h"

#if defined(_WIN32)
// Moves the window so that it stands in the middle of the screen, keeping
// its size and without activating it, and gives it the file's own icon
// (whichever make put in), large and small.
void CentreOnScreen(HWND window);
#endif
