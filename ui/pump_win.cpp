// The abort-aware message pump, run after the writes while a member is
// being written: the dialog's modal loop is not running then.
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/state.h"
#include "ui/pump.h"

static DWORD lastLook;  // tick count of the last look at the queue

bool PumpAndCheckAbort(bool memberEnd) {
  DWORD now = GetTickCount();
  if (!memberEnd && now - lastLook < PUMP_INTERVAL_MS) return false;
  lastLook = now;
  MSG msg;
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    bool abortRequest = false;
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(waitCursor);
        continue;
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        abortRequest = true;
        break;
      case WM_CHAR:
        // Only the character of a released key asks; the other is dropped.
        if (!(msg.lParam & 0x80000000)) continue;
        abortRequest = true;
        break;
      default:
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        continue;
    }
    if (abortRequest && (msg.hwnd == mainDialog || GetParent(msg.hwnd) == mainDialog)) {
      return MessageBoxA(mainDialog, MessageText(11), kCaption,
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    }
  }
  return false;
}
