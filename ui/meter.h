// The "Meter" control: a bar split at the current position, with the
// "Unzipping" text across it, inverted on the done part. Range and position
// are 16-bit values in the window's extra bytes; METER_* in ui/controls.h.
#pragma once

#include "platform/platform.h"

enum { METER_EXTRA_BYTES = 4, METER_RANGE_OFFSET = 0, METER_POS_OFFSET = 2 };

// Where the bar splits: W * position / range, for a range of 0 the empty
// bar; a position past the range gives the full width.
int MeterDoneWidth(int width, unsigned range, unsigned position);

#if defined(_WIN32)
void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The meter writes in its dialog's font, so its text follows the dialog's
// size at every DPI: selects it into dc and returns the font it displaced.
HFONT SelectMeterFont(HWND meter, HDC dc);
#endif
