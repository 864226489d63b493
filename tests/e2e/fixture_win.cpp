// A small program with known windows for the driver's own scenarios: they
// check that the driver sees, answers and reports what a program shows, so
// that a passing scenario of the real self-extractor means something.
//
//   fixture.exe box      an OK/Cancel error box; exit code = the answer
//   fixture.exe dialog   a dialog with an edit field, a checkbox, a hidden
//                        and a disabled control; Unzip shows the field and
//                        the checkbox in a box and exits with 40 + checked;
//                        Close exits with 3
//   fixture.exe exit N   no window, exit code N
//   fixture.exe env NAME a box with the variable's value, or "<unset>"
//   fixture.exe crash    an access violation, which must end the program
//                        without a debugger window
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { ID_FIELD = 106, ID_CHECK = 102, ID_HIDDEN = 109, ID_DISABLED = 104 };

static const char kCaption[] = "Fixture";

// Appends one control of a classic in-memory dialog template; items start
// on a 4-byte boundary.
static WORD* AddItem(WORD* p, DWORD style, short x, short y, short cx, short cy, WORD id,
                     WORD classAtom, const char* text) {
  p = (WORD*)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3);
  DLGITEMTEMPLATE* item = (DLGITEMTEMPLATE*)p;
  item->style = style | WS_CHILD;
  item->dwExtendedStyle = 0;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = id;
  p = (WORD*)(item + 1);
  *p++ = 0xFFFF;
  *p++ = classAtom;
  while (*text) *p++ = (WORD)(unsigned char)*text++;
  *p++ = 0;
  *p++ = 0;  // no creation data
  return p;
}

static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, ID_FIELD, "C:\\start");
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        char field[261];
        GetDlgItemTextA(dialog, ID_FIELD, field, sizeof field);
        int checked = IsDlgButtonChecked(dialog, ID_CHECK) == BST_CHECKED;
        char text[400];
        snprintf(text, sizeof text, "Folder: %s\nChecked: %d", field, checked);
        MessageBoxA(dialog, text, kCaption, MB_OK);
        EndDialog(dialog, 40 + checked);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dialog, 3);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

static int RunDialog() {
  static WORD buffer[1024];
  memset(buffer, 0, sizeof buffer);
  DLGTEMPLATE* dlg = (DLGTEMPLATE*)buffer;
  dlg->style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  dlg->cdit = 6;
  dlg->x = 20;
  dlg->y = 20;
  dlg->cx = 200;
  dlg->cy = 90;
  WORD* p = (WORD*)(dlg + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // default class
  for (const char* t = "Fixture dialog"; *t; t++) *p++ = (WORD)*t;
  *p++ = 0;
  *p++ = 8;
  for (const char* t = "MS Sans Serif"; *t; t++) *p++ = (WORD)*t;
  *p++ = 0;
  p = AddItem(p, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 6, 120, 12, ID_FIELD,
              0x0081, "");
  p = AddItem(p, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 24, 120, 10, ID_CHECK, 0x0080,
              "&Overwrite");
  p = AddItem(p, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 140, 6, 50, 14, IDOK, 0x0080,
              "&Unzip");
  p = AddItem(p, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 140, 24, 50, 14, IDCANCEL, 0x0080,
              "&Close");
  p = AddItem(p, WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 140, 42, 50, 14,
              ID_DISABLED, 0x0080, "&Help");
  p = AddItem(p, SS_CENTER, 0, 70, 200, 8, ID_HIDDEN, 0x0082, "hidden status");
  return (int)DialogBoxIndirectParamA(GetModuleHandleA(0), dlg, 0, DialogProc, 0);
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "box") == 0)
    return MessageBoxA(0, "First line\nsecond line", kCaption, MB_OKCANCEL | MB_ICONERROR);
  if (argc >= 2 && strcmp(argv[1], "dialog") == 0) return RunDialog();
  if (argc >= 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "env") == 0) {
    const char* value = getenv(argv[2]);
    MessageBoxA(0, value ? value : "<unset>", kCaption, MB_OK);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "crash") == 0) return *(volatile int*)(ULONG_PTR)argc;
  MessageBoxA(0, "usage: fixture.exe box | dialog | exit N", kCaption, MB_OK);
  return 100;
}
