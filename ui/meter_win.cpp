// The meter control's window class.
#include "extract/member_output.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "ui/controls.h"
#include "ui/meter.h"

static const char kMeterClass[] = "Meter";
// Room for the whole status text ("Unzipping" and a 263-character name).
enum { METER_TEXT_BUFFER = 292 };

void RegisterMeterClass(HINSTANCE instance) {
  WNDCLASSA wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MeterWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = METER_EXTRA_BYTES;
  wc.hInstance = instance;
  wc.hIcon = 0;
  wc.hCursor = LoadCursorA(0, IDC_ARROW);
  wc.hbrBackground = 0;  // painting covers every pixel
  wc.lpszMenuName = 0;
  wc.lpszClassName = kMeterClass;
  RegisterClassA(&wc);
}

HFONT SelectMeterFont(HWND meter, HDC dc) {
  return (HFONT)SelectObject(dc, (HGDIOBJ)SendMessageA(GetParent(meter), WM_GETFONT, 0, 0));
}

// What the meter showed when it was last painted: the done part's width
// in pixels and the text. A new position or range repaints it only when
// one of them changes.
// Zero before the first paint, which the window's showing brings anyway;
// zeroed data keeps the program file free of an initialised-data block.
static int paintedWidth;
static char paintedText[METER_TEXT_BUFFER];

// The done part's right edge as the meter is now, and its text.
static int MeterLook(HWND window, RECT* client, char* text) {
  unsigned range = (unsigned)SendMessageA(window, METER_GETRANGE, 0, 0);
  unsigned position = (unsigned)SendMessageA(window, METER_GETPOS, 0, 0);
  FormatUnzippingStatus(text);
  GetClientRect(window, client);
  return MeterDoneWidth(client->right, range, position);
}

static void PaintMeter(HWND window) {
  RECT client;
  int doneWidth = MeterLook(window, &client, paintedText);
  paintedWidth = doneWidth;
  WCHAR wide[METER_TEXT_BUFFER];
  int length = lstrlenW(WideText(paintedText, wide, METER_TEXT_BUFFER));

  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  HFONT previous = SelectMeterFont(window, dc);
  COLORREF paper = GetSysColor(COLOR_HIGHLIGHTTEXT);
  COLORREF ink = GetSysColor(COLOR_HIGHLIGHT);
  SetTextAlign(dc, TA_CENTER | TA_TOP);

  int width = client.right, height = client.bottom;
  RECT done = {0, 0, doneWidth, height};
  RECT rest = {done.right, 0, width, height};

  // The text's height, measured as DrawText would lay it out; none known:
  // the rest part's text goes at the top.
  RECT box = {0, 0, 0, 0};
  int textHeight = DrawTextA(dc, "X", 1, &box, DT_CALCRECT | DT_NOPREFIX);
  bool measured = textHeight != 0;
  int y = measured ? (height - textHeight) >> 1 : 0;

  // The done part: text in the highlight-text colour on the highlight.
  SetTextColor(dc, paper);
  SetBkColor(dc, ink);
  if (measured) ExtTextOutW(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &done, wide, length, 0);
  // The rest part: the opposite colours, the same text continuing.
  SetTextColor(dc, ink);
  SetBkColor(dc, paper);
  ExtTextOutW(dc, width / 2, y, ETO_CLIPPED | ETO_OPAQUE, &rest, wide, length, 0);

  SelectObject(dc, previous);
  EndPaint(window, &ps);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SendMessageA(window, METER_SETRANGE, 100, 0);
      SendMessageA(window, METER_SETPOS, 50, 0);
      return 0;
    case WM_PAINT:
      PaintMeter(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case METER_SETRANGE:
    case METER_SETPOS:
      SetWindowWord(window, message == METER_SETRANGE ? METER_RANGE_OFFSET : METER_POS_OFFSET,
                    (WORD)wParam);
      {
        RECT client;
        char text[METER_TEXT_BUFFER];
        // Painted at the next look at the queue, which a run takes at
        // least every 30 ms: a fast run changes the meter more often than
        // a screen shows, and each paint is a round trip to the display.
        if (MeterLook(window, &client, text) != paintedWidth || lstrcmpA(text, paintedText) != 0)
          InvalidateRect(window, 0, FALSE);
      }
      return 0;
    case METER_GETRANGE:
      return (WORD)GetWindowWord(window, METER_RANGE_OFFSET);
    case METER_GETPOS:
      return (WORD)GetWindowWord(window, METER_POS_OFFSET);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
