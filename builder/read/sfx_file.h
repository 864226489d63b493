// The native tools' way into the stub's own start-up code: load the
// configuration record of a self-extractor file into sfxConfig, prepare the
// process state the way the run driver does, and run the start-up sequence
// under an unwind point of its own.
#pragma once

#include <stdint.h>

#include <string>

// Finds FILE's configuration record (first occurrence of its signature in
// the stub image), copies it into sfxConfig, resets the process state, takes
// the text blocks and makes FILE the module path. False, with a sentence
// that names FILE in `error`, when any of that fails.
bool LoadSfxRecord(const char* path, std::string* error);

// Runs SfxStartup() under a fresh unwind point: 0 when it returned normally,
// otherwise the code it unwound with. The unwind point in force before the
// call is in force again afterwards.
uint32_t RunSfxStartup();

// Releases what the start-up took: buffers, files, text blocks, catalogue.
void ReleaseSfx();

// Text for a terminal, as info shows texts: a line end becomes \n, any
// other control character (C0, DEL, and C1 as UTF-8) \xHH or \u00HH, and a
// byte that starts no valid UTF-8 sequence \xHH, so that nothing a name
// holds can move the cursor, retitle the window or forge a line.
std::string Printable(const std::string& text);

// A box text on one line: line ends become blanks, and the rest is made
// Printable.
std::string OneLine(std::string text);

// Why a native run stopped: the text of the last error box it showed (of
// the last box when none was an error), as shown; LastErrorText puts it on
// one line (OneLine).
std::string LastErrorBox();
std::string LastErrorText();

// A box hook for runs nobody answers: every question gets the way out
// (Cancel, Abort, No), so nothing waits for a disk or a user.
int DeclineEveryQuestion(const char* text, const char* caption, unsigned style);
