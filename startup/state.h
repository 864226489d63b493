// Process-wide state: the start-up values the run driver prepares and the
// record of an extraction run. One thread touches all of it; there are no
// accessors, every part reads and writes the fields it needs directly.
#pragma once

#include <stdint.h>

#include "platform/names.h"
#include "platform/platform.h"

// Paths are held in 261 bytes: 260 characters and the terminator.
enum { PATH_BUFFER = 261 };
enum { CAPTION_BLOCK = 65, INFO_BLOCK = 512, MESSAGE_BUFFER = 500, STARTUP_TEXT_BLOCK = 514 };
enum { IO_BUFFER_SIZE = 2048 };
// A member's data is read from the file in pieces of up to this size, so
// that a member costs few read calls.
enum { INPUT_BLOCK_SIZE = 65536, INPUT_BLOCK_ALLOC = INPUT_BLOCK_SIZE + 20 };
// A member's output is written in blocks of this size: two full windows of
// the decoder, so that a member costs few write calls. Memory mode keeps the
// 2048-byte buffer protocol (IO_BUFFER_SIZE).
enum { OUTPUT_BLOCK_SIZE = 65536, OUTPUT_BLOCK_ALLOC = OUTPUT_BLOCK_SIZE + 20 };
// A member's output path, in UTF-8.
enum { MEMBER_NAME_BUFFER = UTF8_PATH_BUFFER };
// One slot for each of the 65,535 members an archive can hold (the walk
// meets more in a crafted one: their places wrap round).
enum { MEMBER_SLOTS = 65536 };

// The 26 bytes after a local header signature, as stored.
#pragma pack(push, 1)
struct LocalFileHeader {
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalFileHeader) == 26, "local header is 26 bytes");

struct ExtractState {
  uint32_t runActive;
  uint32_t spanned;
  uint32_t exeVolumeNames;
  uint32_t overwriteAll;
  uint32_t memoryMode;
  char* password;  // none until the password dialog accepts one
  uint32_t autoMode;
  uint32_t filesDone;
  uint32_t bytesDone;
  uint32_t progressMark;
  uint32_t meterVisible;
  HFILE inputFile;  // 0 when none
  uint16_t currentDisk;
  uint8_t* inputBuffer;
  uint8_t* inputCursor;
  int32_t inputAvail;
  LocalFileHeader localHeader;
  uint32_t encrypted;
  uint32_t dataDescriptor;
  // An AES member's key strength (1-3; 0 for any other member) and its
  // vendor version: 1 stores and checks the CRC-32, 2 leaves it out.
  uint8_t aesStrength, aesVersion;
  char memberName[MEMBER_NAME_BUFFER];
  char displayName[MEMBER_NAME_BUFFER];
  uint32_t localsMet, centralsMet;  // records of each kind met so far in the walk
  char driveChecked;  // the drive letter found present in this run, or 0
  char lastFolder[MEMBER_NAME_BUFFER];  // the folder the last member needed, made in this run
  uint32_t meterPercent, meterMember;  // what the meter was last sent in this run
  // By a member's place in the walk: its local header's offset + 1 when
  // this run wrote its file or made its folder, else 0; and its name's
  // length with the UTF-8 flag (0x0800). The central directory's entry in
  // the same place acts on that member only.
  uint32_t madeAt[MEMBER_SLOTS];
  uint16_t madeName[MEMBER_SLOTS];
  // PROGRAM of the run-when-done command, as a member name (UTF-8), and
  // whether the file there now holds that member's bytes: written by this
  // run, or a kept file of the member's size and CRC-32.
  char doneProgram[MEMBER_NAME_BUFFER];
  uint32_t doneProgramSound;
  HFILE outputFile;  // 0 when none
  uint8_t* outputBuffer;
  uint8_t* outputCursor;
  uint32_t outputCount;
  uint32_t crcRegister;
};

extern ExtractState extractState;

// Start-up state.
extern char modulePath[PATH_BUFFER];
extern char unzipFolder[PATH_BUFFER];
extern char* customCaption;  // 65-byte block
extern char* infoText;       // 512-byte block
extern char* startupText;    // 514-byte block, or none
extern char* messageBuffer;  // 500-byte block
extern uint32_t dbcsSystem;
extern HFONT dbcsDialogFont;
extern uint32_t newShell;
extern HCURSOR waitCursor;
extern HCURSOR arrowCursor;
extern HINSTANCE programInstance;
extern HWND mainDialog;

// How the program ended, for whoever started it: 0 a complete run (or the
// dialog closed without a failed run), 1 a run that ended early, 2 the
// start-up checks failed, 3 the start-up question was declined.
enum { EXIT_COMPLETE = 0, EXIT_RUN_ENDED = 1, EXIT_STARTUP_FAILED = 2, EXIT_DECLINED = 3 };
extern uint32_t exitCode;

// A silent run shows no window and no box: each sentence goes to logPath
// (when a log was asked for) and each question takes its unattended answer.
extern uint32_t silentMode;
extern char logPath[PATH_BUFFER];

// The command started from the destination folder after a complete run
// (the second payload string); empty when there is none.
extern char doneCommand[PATH_BUFFER];

// The five record signatures, completed with their leading "P" at start-up
// so that the program's own image never holds one whole.
extern char sigLocalHeader[5];
extern char sigCentralHeader[5];
extern char sigEndRecord[5];
extern char sigSpanMarker[5];
extern char sigSingleSpanMarker[5];
void AssembleSignatures();

// Zero every process-wide value and set the load-time start values
// (currentDisk 1). The run driver does this for the program; tests call it.
void ResetProcessState();
