// The main dialog's procedure: folder, overwrite choice, and the commands
// Unzip, Run archiver, Close, About, Help and Browse. An extraction runs
// inside the Unzip command; meanwhile the pump re-enters this procedure for
// painting and the meter timer.
#include "extract/walker.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "startup/temp_folder.h"
#include "ui/controls.h"
#include "ui/folder.h"
#include "ui/launch.h"
#include "ui/main_dialog.h"
#include "ui/password.h"
#include "ui/window.h"

HMODULE shell32Module;
BrowseForFolderProc shBrowseForFolder;
GetMallocProc shGetMalloc;
GetPathFromIDListProc shGetPathFromIDList;

static UINT_PTR meterTimer;  // non-zero while the meter timer is pending

static void ShowControl(HWND dialog, int id, bool show) {
  ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

static void ShowMeterInsteadOfStatus(HWND dialog) {
  ShowControl(dialog, IDC_STATUS, false);
  ShowControl(dialog, IDC_METER, true);
  extractState.meterVisible = 1;
}

// Expands the "%NAME%" references of the destination from the environment,
// through the wide call. A result that does not fit, or has no exact form
// in the ANSI code page (never a "best fit" one), leaves the folder as it
// was written, to be refused with the variables that are not set.
static void ExpandFolderVariables() {
  WCHAR wide[PATH_BUFFER], expanded[PATH_BUFFER];
  char back[PATH_BUFFER];
  BOOL inexact = FALSE;
  // The length counts the terminator; 0, a failure, wraps round to too long.
  if (MultiByteToWideChar(CP_ACP, 0, unzipFolder, -1, wide, PATH_BUFFER) &&
      ExpandEnvironmentStringsW(wide, expanded, PATH_BUFFER) - 1 < PATH_BUFFER &&
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, expanded, -1, back, PATH_BUFFER, 0, &inexact) &&
      !inexact)
    lstrcpyA(unzipFolder, back);
}

// The destination at start: its variables expanded, then a default one
// when the file names none; "." is the self-extractor's own folder, which
// the run driver made current.
static void ResolveStartFolder() {
  ExpandFolderVariables();
  if (!unzipFolder[0]) {
    DefaultUnzipFolder(unzipFolder);
  } else if (unzipFolder[0] == '.' && !unzipFolder[1]) {
    // The full path of "." is the current folder.
    char current[PATH_BUFFER];
    DWORD length = GetFullPathNameA(unzipFolder, PATH_BUFFER, current, 0);
    if (length > 0 && length < PATH_BUFFER) lstrcpyA(unzipFolder, current);
  }
}

// The destination may be used: not empty, no characters the program cannot
// handle, no variable left that is not set. Otherwise a box says why,
// before anything is made.
static bool FolderAcceptable(HWND owner) {
  ExpandFolderVariables();
  const char* refusal = !unzipFolder[0] ? MessageText(17)
                        : HasUnsupportedChars(unzipFolder) ? kUnsupportedCharsText
                                                           : 0;
  if (!refusal && NamesUnsetVariable(unzipFolder)) {
    FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(MSG_FOLDER_VARIABLE), unzipFolder);
    refusal = messageBuffer;
  }
  if (refusal) AskUser(owner, refusal, MB_ICONHAND, IDOK);
  return !refusal;
}

// After a complete run: the exit code says so, and the command starts when
// there is one and it is wanted. True when it started; a command that does
// not start makes the run count as failed.
static bool StartCommandIfWanted(bool wanted) {
  exitCode = EXIT_COMPLETE;
  if (!wanted || !doneCommand[0]) return false;
  if (RunDoneCommand()) {
    LogMessage(MSG_LOG_STARTED, doneCommand);
    return true;
  }
  exitCode = EXIT_RUN_ENDED;
  return false;
}

// A check box's text, cut with an ellipsis where it does not fit beside
// the box's square. `text` has room for the three dots; its "&" is measured
// as a letter, so that it stays in the text. (A DC that GetDC
// gave is reset when it is released: its font need not be put back.)
static void SetFittedCheckText(HWND control, char* text) {
  RECT r;
  GetClientRect(control, &r);
  // The square and the gap after it: at most one and a half check marks.
  int square = GetSystemMetrics(SM_CXMENUCHECK);
  r.right -= square + (square >> 1);
  HDC dc = GetDC(control);
  SelectObject(dc, (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
  DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
  ReleaseDC(control, dc);
  SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text);
}

// Where a dialog unit rectangle lies in the dialog's pixels.
static RECT DialogPixels(HWND dialog, int left, int top, int right, int bottom) {
  RECT r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  MapDialogRect(dialog, &r);
  return r;
}

static BOOL StartDialog(HWND dialog) {
  if (dbcsSystem && dbcsDialogFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)dbcsDialogFont, TRUE);
  CentreOnScreen(dialog);
  if (!(shBrowseForFolder && shGetMalloc && shGetPathFromIDList && newShell))
    DestroyWindow(GetDlgItem(dialog, IDC_BROWSE));
  SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK,
                      extractState.overwriteAll ? BST_CHECKED : BST_UNCHECKED, 0);
  ShowControl(dialog, IDC_METER, false);
  extractState.runActive = 0;

  char text[INTRO_TEXT_BUFFER > TITLE_BUFFER ? INTRO_TEXT_BUFFER : TITLE_BUFFER];
  FormatIntroText(text, modulePath, tempFolder[0] != 0);
  SetDlgItemTextA(dialog, IDC_INTRO, text);
  FormatDialogTitle(text, modulePath, sfxConfig.flags, customCaption);
  // WM_SETTEXT rather than SetWindowTextA, here and for the check box: one
  // import fewer.
  SendMessageA(dialog, WM_SETTEXT, 0, (LPARAM)text);

  SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, PATH_BUFFER - 1, 0);
  ResolveStartFolder();
  SetDlgItemTextA(dialog, IDC_FOLDER, unzipFolder);

  mainDialog = dialog;
  // The command to start when done, offered checked; without one the box
  // has no part to play.
  if (doneCommand[0]) {
    lstrcpyA(text, MessageText(25));
    lstrcatA(text, doneCommand);
    SetFittedCheckText(GetDlgItem(dialog, IDC_EXTRA_CHECK), text);
    SendDlgItemMessageA(dialog, IDC_EXTRA_CHECK, BM_SETCHECK, BST_CHECKED, 0);
  } else {
    ShowControl(dialog, IDC_EXTRA_CHECK, false);
  }
  // In installer mode there is no folder to choose, nothing there to
  // overwrite, and the command runs: the opening text takes their place.
  if (tempFolder[0]) {
    static const uint8_t kChoice[] = {IDC_FOLDER_LABEL, IDC_FOLDER, IDC_BROWSE, IDC_OVERWRITE, IDC_EXTRA_CHECK};
    for (int id : kChoice) ShowControl(dialog, id, false);
    RECT intro = DialogPixels(dialog, 0, 0, 162, 88);
    SetWindowPos(GetDlgItem(dialog, IDC_INTRO), 0, 0, 0, intro.right, intro.bottom, SWP_NOMOVE | SWP_NOZORDER);
  }
  // An installer's user has no archiver to run. Close, About and Help move
  // up into its place, each button 18 units below the one before.
  if (tempFolder[0] || (sfxConfig.flags & SFX_NO_ARCHIVER_BUTTON)) {
    ShowControl(dialog, IDC_RUN_ARCHIVER, false);
    static const uint8_t kBelow[] = {IDCANCEL, IDC_ABOUT, IDC_HELP};
    RECT slot = DialogPixels(dialog, 174, 24, 0, 18);
    for (int id : kBelow) {
      SetWindowPos(GetDlgItem(dialog, id), 0, slot.left, slot.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      slot.top += slot.bottom;
    }
  }
  SetDlgItemTextA(dialog, IDC_STATUS, "");
  if (extractState.autoMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  return TRUE;
}

// Meter set-up before a run: shown at once for a large or spanned archive,
// otherwise left to the timer.
static void PrepareMeter(HWND dialog) {
  if (!GetDlgItem(dialog, IDC_METER)) return;
  extractState.meterVisible = 0;
  SendDlgItemMessageA(dialog, IDC_METER, METER_SETPOS, 0, 0);
  SendDlgItemMessageA(dialog, IDC_METER, METER_SETRANGE, 100, 0);
  if (!MeterShownAtOnce(sfxConfig.endRecordOffset, sfxConfig.flags))
    meterTimer = SetTimer(dialog, METER_TIMER_ID, METER_TIMER_MS, 0);
  if (!meterTimer) ShowMeterInsteadOfStatus(dialog);
}

static void RepaintNow(HWND dialog) {
  InvalidateRect(dialog, 0, FALSE);
  UpdateWindow(dialog);
}

// One extraction run. Returns TRUE only when the password prompt was
// cancelled.
static BOOL Unzip(HWND dialog) {
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  HWND unzipButton = GetDlgItem(dialog, IDOK);
  EnableWindow(unzipButton, FALSE);

  extractState.overwriteAll =
      SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  bool runWhenDone = SendDlgItemMessageA(dialog, IDC_EXTRA_CHECK, BM_GETCHECK, 0, 0) == BST_CHECKED;
  GetDlgItemTextA(dialog, IDC_FOLDER, unzipFolder, PATH_BUFFER);
  if (FolderAcceptable(dialog)) {
    SetDlgItemTextA(dialog, IDC_STATUS, "");
    // From here a failure, in the prompt or in the run, ends the program
    // with this code; a cancelled prompt leaves the last run's.
    uint32_t lastRun = exitCode;
    exitCode = EXIT_RUN_ENDED;
    if (!AskPassword(dialog)) {
      exitCode = lastRun;
      EnableWindow(unzipButton, TRUE);
      return TRUE;
    }
    PrepareMeter(dialog);
    extractState.bytesDone = extractState.progressMark = extractState.filesDone = 0;

    int result = RunExtraction();

    if (meterTimer) {
      KillTimer(dialog, METER_TIMER_ID);
      meterTimer = 0;
    }
    SendDlgItemMessageA(dialog, IDC_METER, METER_SETPOS, 100, 0);
    RepaintNow(dialog);
    if (GetDlgItem(dialog, IDC_METER) && extractState.meterVisible) {
      ShowControl(dialog, IDC_METER, false);
      ShowControl(dialog, IDC_STATUS, true);
    }
    RepaintNow(dialog);
    SetDlgItemTextA(dialog, IDC_STATUS, "");

    if (result != 0) {
      SetDlgItemTextA(dialog, IDC_STATUS, MessageText(13));
      EndDialog(dialog, 1);
    } else {
      char text[100];
      FormatBounded(text, sizeof text, MessageText(21), extractState.filesDone);
      SetDlgItemTextA(dialog, IDC_STATUS, text);
      if (!extractState.autoMode) MessageBoxA(dialog, text, kCaption, MB_OK);
      // Once the command has started the dialog's work is done.
      if (StartCommandIfWanted(runWhenDone) || extractState.autoMode)
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
  }
  EnableWindow(unzipButton, TRUE);
  return FALSE;
}

void RunWithoutDialog() {
  ResolveStartFolder();
  exitCode = EXIT_RUN_ENDED;
  if (!FolderAcceptable(0)) return;
  if (extractState.encrypted) {
    // Nobody is there to type the password.
    AskUser(0, MessageText(5), MB_ICONHAND, IDOK);
    return;
  }
  extractState.bytesDone = extractState.progressMark = extractState.filesDone = 0;
  if (RunExtraction() != 0) return;
  char text[100];
  FormatBounded(text, sizeof text, MessageText(21), extractState.filesDone);
  AppendToLog(text);
  StartCommandIfWanted(true);
}

static void MeterTimerTick(HWND dialog) {
  // A box or the password prompt is up: try again on the next tick.
  if (GetLastActivePopup(dialog) != dialog) return;
  if (meterTimer) {
    KillTimer(dialog, METER_TIMER_ID);
    meterTimer = 0;
  }
  HWND meter = GetDlgItem(dialog, IDC_METER);
  if (meter && MeterWorthShowing(extractState.runActive, extractState.bytesDone,
                                 sfxConfig.totalSize)) {
    ShowMeterInsteadOfStatus(dialog);
    InvalidateRect(meter, 0, FALSE);
  }
}

static void Browse(HWND dialog) {
  IMalloc* allocator = 0;
  if (shGetMalloc(&allocator) != 0 || !allocator) return;
  char displayName[512];
  BROWSEINFOA info;
  info.hwndOwner = dialog;
  info.pidlRoot = 0;
  info.pszDisplayName = displayName;
  info.lpszTitle = MessageText(48);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  info.lpfn = 0;
  info.lParam = 0;
  info.iImage = 0;
  LPITEMIDLIST chosen = shBrowseForFolder(&info);
  if (chosen) {
    // The shell writes up to MAX_PATH bytes; unzipFolder holds 261.
    if (shGetPathFromIDList(chosen, unzipFolder)) SetDlgItemTextA(dialog, IDC_FOLDER, unzipFolder);
    allocator->Free(chosen);
  }
  allocator->Release();
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return StartDialog(dialog);
    case WM_SETFONT:
      if (dbcsSystem && dbcsDialogFont) {
        static const int kTakesFont[] = {IDC_INTRO, IDC_STATUS};
        for (int id : kTakesFont) {
          HWND control = GetDlgItem(dialog, id);
          if (control) SendMessageA(control, WM_SETFONT, (WPARAM)dbcsDialogFont, TRUE);
        }
      }
      return FALSE;
    case WM_TIMER:
      if (wParam == METER_TIMER_ID) MeterTimerTick(dialog);
      return FALSE;
    case WM_COMMAND:
      // The whole wParam: a notification code in the high word is no command.
      switch (wParam) {
        case IDOK:
          return Unzip(dialog);
        case IDCANCEL:
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_HELP:
          ShowHelp();
          break;
        case IDC_ABOUT:
          MessageBoxA(dialog, MessageText(43), kCaption, MB_OK);
          break;
        case IDC_RUN_ARCHIVER:
          if (RunArchiver()) EndDialog(dialog, 1);
          break;
        case IDC_BROWSE:
          Browse(dialog);
          break;
      }
      return FALSE;
  }
  return FALSE;
}
