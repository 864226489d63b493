// The password prompt: its template is unpacked anew for each prompt.
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/state.h"
#include "ui/controls.h"
#include "ui/password.h"
#include "ui/window.h"

static void ReleaseGlobalText(char* text) {
  HGLOBAL block = GlobalHandle(text);
  GlobalUnlock(block);
  GlobalFree(block);
}

// OK: a non-empty field replaces the password and ends the dialog; an empty
// one, or no memory for the new block, keeps the dialog open.
static void AcceptPassword(HWND dialog) {
  char typed[PASSWORD_FIELD_BUFFER];
  typed[0] = 0;
  GetDlgItemTextA(dialog, IDC_PASSWORD, typed, PASSWORD_FIELD_LIMIT);
  int length = lstrlenA(typed);
  if (length == 0) return;
  if (extractState.password) ReleaseGlobalText(extractState.password);
  extractState.password = 0;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, length + 1);
  if (block) extractState.password = (char*)GlobalLock(block);
  if (!extractState.password) return;
  lstrcpyA(extractState.password, typed);
  EndDialog(dialog, 1);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (dbcsSystem && dbcsDialogFont)
        SendMessageA(dialog, WM_SETFONT, (WPARAM)dbcsDialogFont, TRUE);
      CentreOnScreen(dialog);
      return TRUE;
    case WM_SETFONT:
      if (dbcsSystem && dbcsDialogFont) {
        HWND field = GetDlgItem(dialog, IDC_PASSWORD);
        if (field) SendMessageA(field, WM_SETFONT, (WPARAM)dbcsDialogFont, TRUE);
      }
      return FALSE;
    case WM_COMMAND:
      if (wParam == IDOK) AcceptPassword(dialog);
      else if (wParam == IDCANCEL) EndDialog(dialog, 0);
      return FALSE;
  }
  return FALSE;
}

bool AskPassword(HWND owner) {
  if (!extractState.encrypted) return true;
  uint8_t* work = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, PASSWORD_TEMPLATE_BLOCK);
  if (!work) FatalMessage(kNoMemoryForResources);
  UnpackInMemory(kPackedPasswordTemplate, kPackedPasswordTemplateSize, work,
                 PASSWORD_TEMPLATE_BLOCK);

  bool goAhead = false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_BLOCK);
  uint8_t* copy = block ? (uint8_t*)GlobalLock(block) : 0;
  if (copy) {
    for (int i = 0; i < PASSWORD_TEMPLATE_BLOCK; i++) copy[i] = work[i];
    INT_PTR result = DialogBoxIndirectParamA(programInstance, (LPCDLGTEMPLATEA)copy, owner,
                                             PasswordDialogProc, 0);
    // 1 is OK, 0 Cancel; -1 (no dialog at all) lets the run go ahead.
    goAhead = (result & 0xFF) != 0;
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  // UnpackInMemory has already pointed the decoder's output back at the
  // output buffer; nothing refers to the work block any more.
  LocalFree(work);
  return goAhead;
}
