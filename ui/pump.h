// The message pump that runs after the writes of an extraction: it
// dispatches painting and timers and turns a key press or a click on the
// dialog into the abort question. True when the user confirms the abort.
// It looks at the queue only when PUMP_INTERVAL_MS have passed since it last
// looked, unless memberEnd is set (the end of a member): a look is a round
// trip to the window system, and a write takes far less time than that.
#pragma once

enum { PUMP_INTERVAL_MS = 30 };

bool PumpAndCheckAbort(bool memberEnd);
