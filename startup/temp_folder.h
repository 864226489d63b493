// Installer mode (SFX_TEMP_MODE): the run goes into a new folder of the
// program's own under the user's temporary folder; the command started
// there is waited for, the folder is removed, and the command's exit code
// becomes the program's.
#pragma once

#include <stdint.h>

#include "platform/names.h"
#include "platform/platform.h"
#include "startup/state.h"

// The folder this run created, in UTF-8 as the name seam takes paths;
// empty when none.
extern char tempFolder[UTF8_PATH_BUFFER];

// Creates the folder under a random name (never one that exists already)
// and makes it the destination (unzipFolder). When no folder can be
// created, a fatal error says so.
void MakeTempFolder();

// At the end of the program: in installer mode, or when made to wait for
// the command (SFX_WAIT_FOR_COMMAND), waits for the command started when
// done (its exit code replaces `code`); when a folder was created, then
// removes it with everything in it. Returns the exit code.
uint32_t EndTempRun(uint32_t code);
