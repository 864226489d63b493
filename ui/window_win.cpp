// Window helpers shared by the main dialog and the password prompt.
#include "ui/window.h"

#include "startup/state.h"

void CentreOnScreen(HWND window) {
  // ICON_BIG (1) at the system's icon size, then ICON_SMALL (0) at the
  // small one; shared icons are loaded once per size.
  int which = ICON_BIG;
  do {
    int size = GetSystemMetrics(which ? SM_CXICON : SM_CXSMICON);
    SendMessageA(window, WM_SETICON, which,
                 (LPARAM)LoadImageA(programInstance, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, LR_SHARED));
  } while (which--);
  RECT r;
  GetWindowRect(window, &r);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
