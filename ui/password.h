// The password prompt shown before a run while `encrypted` is set.
#pragma once

#include "platform/platform.h"

enum { PASSWORD_FIELD_BUFFER = 272, PASSWORD_FIELD_LIMIT = 255 };

#if defined(_WIN32)
// True when the run may go ahead: nothing encrypted, OK pressed, or the
// dialog could not be created. False on Cancel or when the template block
// cannot be had.
bool AskPassword(HWND owner);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
#endif
