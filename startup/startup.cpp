/*
 * Takes the process-wide text blocks, runs the start-up sequence up to the catalogue and payload
 * strings, and releases the work buffers and files at the end. The run driver takes the text
 * blocks before SfxStartup, and calls FreeRunResources at teardown.
 */
#include "startup/startup.h"

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "extract/input_reader.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"

// Without GMEM_MOVEABLE the block is fixed, so the lock gives its own address; 0 when the
// allocation fails.
static char* TakeTextBlock(int size) {
  HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, size);
  return h ? (char*)GlobalLock(h) : 0;
}

bool TakeTextBlocks() {
  customCaption = TakeTextBlock(CAPTION_BLOCK);
  infoText = TakeTextBlock(INFO_BLOCK);
  messageBuffer = TakeTextBlock(MESSAGE_BUFFER);
  // True only when all three were had; a block already taken stays held when a later one fails.
  return customCaption && infoText && messageBuffer;
}

void SfxStartup() {
  AssembleSignatures();
  BuildCrc32Table();
  OpenOwnFile();
  // A stored CRC of 0 skips the image check.
  if (sfxConfig.imageCrc != 0)
    CheckImage(sfxConfig.firstLocalHeader, sfxConfig.imageCrc, sfxConfig.signature);
  extractState.spanned = (sfxConfig.flags & SFX_SPANNED) ? 1 : 0;
  extractState.exeVolumeNames = (sfxConfig.flags & SFX_SPANNED_EXE_VOLUMES) ? 1 : 0;

  slideWindow = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, SLIDE_WINDOW_ALLOC);
  extractState.inputBuffer = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, INPUT_BLOCK_ALLOC);
  extractState.outputBuffer = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, OUTPUT_BLOCK_ALLOC);
  // Any of the three missing goes through HeaderCorrupt.
  if (!slideWindow || !extractState.inputBuffer || !extractState.outputBuffer) HeaderCorrupt();

  UnpackCatalogue();
  // A spanned archive asks for disk 1 before the payload strings are read.
  if (extractState.spanned) PromptForDisk(1, 1);
  ReadPayloadStrings();
  ProbeEndRecord();
}

void FreeRunResources() {
  if (slideWindow) LocalFree(slideWindow);
  if (extractState.inputBuffer) LocalFree(extractState.inputBuffer);
  if (extractState.outputBuffer) LocalFree(extractState.outputBuffer);
  // Zeroed after release, so a repeated call frees and closes nothing twice.
  slideWindow = 0;
  extractState.inputBuffer = extractState.outputBuffer = 0;
  if (extractState.inputFile) _lclose(extractState.inputFile);
  extractState.inputFile = 0;
  if (extractState.outputFile) _lclose(extractState.outputFile);
  extractState.outputFile = 0;
}
