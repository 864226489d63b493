// The main dialog: the program's one window. Its texts are worked out by
// plain functions (shared with the host tests); the procedure itself exists
// only in the stub.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

enum { INTRO_TEXT_BUFFER = 300, TITLE_BUFFER = 300, INTRO_NAME_LIMIT = 24 };
enum { METER_TIMER_ID = 69, METER_TIMER_MS = 500, METER_AT_ONCE_OFFSET = 0x80000 };

// The intro line: catalogue message 22 with the base name of the module
// path, or with message 51 when that name is longer than 24 characters; in
// installer mode message 26, which speaks of installing, instead of 22.
void FormatIntroText(char* out, const char* path, bool installer = false);

// The title: "caption - base name" (the full base name); with
// SFX_SETUP_TITLE the custom caption, or message 8 when it is empty.
void FormatDialogTitle(char* out, const char* path, uint32_t flags, const char* caption);

// True when the meter is shown as soon as a run starts instead of after the
// 500 ms timer: an end record at or past 0x80000, or a spanned set.
bool MeterShownAtOnce(uint32_t endRecordOffset, uint32_t flags);

// True when the timer tick should bring up the meter: a run is under way
// and less than a third of the total is done.
bool MeterWorthShowing(uint32_t runActive, uint32_t bytesDone, uint32_t totalSize);

#if defined(_WIN32)
#include <shlobj.h>

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The silent run: what the Unzip command does, without a window. The
// destination is the one the dialog would start with; a needed password
// ends it at once. Leaves its result in exitCode.
void RunWithoutDialog();

// Shell32, loaded at start-up from the system folder; each may be absent.
typedef LPITEMIDLIST(WINAPI* BrowseForFolderProc)(LPBROWSEINFOA);
typedef HRESULT(WINAPI* GetMallocProc)(IMalloc**);
typedef BOOL(WINAPI* GetPathFromIDListProc)(LPCITEMIDLIST, LPSTR);
extern HMODULE shell32Module;
extern BrowseForFolderProc shBrowseForFolder;
extern GetMallocProc shGetMalloc;
extern GetPathFromIDListProc shGetPathFromIDList;
#endif
