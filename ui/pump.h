// The message pump that runs after every write during an extraction: it
// dispatches painting and timers and turns a key press or a click on the
// dialog into the abort question. True when the user confirms the abort.
#pragma once

bool PumpAndCheckAbort();
