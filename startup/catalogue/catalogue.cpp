#include "startup/catalogue/catalogue.h"

#include "codec/inflate.h"
#include "extract/member_output.h"
#include "platform/platform.h"
#include "startup/errors.h"
#include "startup/state.h"

char* catalogueBlock;

int32_t UnpackInMemory(const uint8_t* packed, uint32_t packedSize, uint8_t* dest, uint32_t destSize) {
  ExtractState& s = extractState;
  s.memoryMode = 1;
  s.inputCursor = (uint8_t*)packed;
  s.inputAvail = (int32_t)packedSize;
  s.outputCursor = dest;
  s.outputCount = 0;
  memoryOutputEnd = dest + destSize;
  int result = Inflate();
  int32_t produced = (int32_t)(s.outputCursor - dest);
  s.memoryMode = 0;
  s.inputCursor = 0;
  s.inputAvail = 0;
  // Leave nothing pointing into the caller's block, which is about to go.
  s.outputCursor = s.outputBuffer;
  s.outputCount = 0;
  memoryOutputEnd = 0;
  return result == INFLATE_OK ? produced : -1;
}

void UnpackCatalogueFrom(const uint8_t* packed, uint32_t packedSize) {
  uint8_t* work = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, CATALOGUE_BLOCK);
  if (!work) HeaderCorrupt();
  work[CATALOGUE_BLOCK - 2] = CATALOGUE_GUARD_1;
  work[CATALOGUE_BLOCK - 1] = CATALOGUE_GUARD_2;

  int32_t produced = UnpackInMemory(packed, packedSize, work, CATALOGUE_BLOCK);
  // The guard bytes catch an output that ran into them. A stream that ends
  // early or damaged would leave texts missing and the dialog template
  // unusable, so anything but the whole catalogue counts as corrupt too.
  if (work[CATALOGUE_BLOCK - 2] != CATALOGUE_GUARD_1 || work[CATALOGUE_BLOCK - 1] != CATALOGUE_GUARD_2 ||
      produced != (int32_t)kUnpackedCatalogueSize) {
    LocalFree(work);
    HeaderCorrupt();
  }

  // Only the texts are OEM text; the template's bytes after them are not.
  OemToCharBuffA((const char*)work, (char*)work, kCatalogueOffsets[MAIN_TEMPLATE_INDEX]);

  HGLOBAL handle = GlobalAlloc(GMEM_ZEROINIT, CATALOGUE_BLOCK);
  char* block = handle ? (char*)GlobalLock(handle) : 0;
  if (!block) {
    LocalFree(work);
    HeaderCorrupt();
  }
  for (int i = 0; i < CATALOGUE_BLOCK; i++) block[i] = (char)work[i];
  LocalFree(work);
  catalogueBlock = block;
}

void UnpackCatalogue() { UnpackCatalogueFrom(kPackedCatalogue, kPackedCatalogueSize); }

const char* MessageText(int index) { return catalogueBlock + kCatalogueOffsets[index]; }
