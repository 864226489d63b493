#include "startup/state.h"

// Zeroed by the loader: the run driver sets the one start value.
ExtractState extractState;

char modulePath[PATH_BUFFER];
char unzipFolder[PATH_BUFFER];
char* customCaption;
char* infoText;
char* startupText;
char* messageBuffer;
uint32_t dbcsSystem;
HFONT dbcsDialogFont;
uint32_t newShell;
HCURSOR waitCursor;
HCURSOR arrowCursor;
HINSTANCE programInstance;
HWND mainDialog;
uint32_t exitCode;
uint32_t silentMode;
char logPath[PATH_BUFFER];
char doneCommand[PATH_BUFFER];

char sigLocalHeader[5];
char sigCentralHeader[5];
char sigEndRecord[5];
char sigSpanMarker[5];
char sigSingleSpanMarker[5];

// Only the three bytes after the "P" are stored, each with its NUL.
static const char tailLocalHeader[4] = {'K', 3, 4, 0};
static const char tailCentralHeader[4] = {'K', 1, 2, 0};
static const char tailEndRecord[4] = {'K', 5, 6, 0};
static const char tailSpanMarker[4] = {'K', 7, 8, 0};
static const char tailSingleSpanMarker[4] = {'K', '0', '0', 0};

static void Assemble(char* field, const char* tail) {
  field[0] = 'P';
  for (int i = 0; i < 4; i++) field[i + 1] = tail[i];
}

void AssembleSignatures() {
  Assemble(sigLocalHeader, tailLocalHeader);
  Assemble(sigCentralHeader, tailCentralHeader);
  Assemble(sigEndRecord, tailEndRecord);
  Assemble(sigSpanMarker, tailSpanMarker);
  Assemble(sigSingleSpanMarker, tailSingleSpanMarker);
}

void ResetProcessState() {
  // Cleared in place: a copy of the record would be a large block on the stack.
  __builtin_memset(&extractState, 0, sizeof extractState);
  extractState.currentDisk = 1;
  modulePath[0] = 0;
  unzipFolder[0] = 0;
  customCaption = infoText = startupText = messageBuffer = 0;
  dbcsSystem = 0;
  dbcsDialogFont = 0;
  newShell = 0;
  waitCursor = arrowCursor = 0;
  programInstance = 0;
  mainDialog = 0;
  exitCode = 0;
  silentMode = 0;
  logPath[0] = 0;
  doneCommand[0] = 0;
}
