// The self-extractor file: the configuration record the builder fills, the
// payload strings, and the start-up checks against the file.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)
struct SfxConfigRecord {
  uint8_t signature[8];  // 4B 51 56 01 73 66 78 02
  uint32_t imageCrc;     // 0: no self-check
  uint32_t firstLocalHeader;
  uint32_t stringBlockOffset;  // 0: no payload strings
  uint32_t endRecordOffset;    // 0: no end-record probe
  uint32_t totalSize;
  uint32_t flags;
  uint8_t reserved1[10];
  uint16_t completeMark;  // 0: refuse to run
  uint32_t reserved2;     // written as 8
  uint32_t reserved3;
  uint16_t reserved4;
  uint32_t entryPoint;
};
#pragma pack(pop)
static_assert(sizeof(SfxConfigRecord) == 58, "the record is 58 bytes");

enum : uint32_t {
  SFX_OVERWRITE_DEFAULT = 0x00000002,
  SFX_CUSTOM_CAPTION = 0x00000010,
  SFX_ENCRYPTED = 0x00000100,
  SFX_AUTO_UNZIP = 0x00000200,
  SFX_CRC_SKIPS_HEADERS = 0x00000800,
  SFX_SPANNED = 0x00001000,
  SFX_SPANNED_EXE_VOLUMES = 0x00008000,
  SFX_SETUP_TITLE = 0x00040000,
  SFX_STARTUP_ASK = 0x00080000,
  SFX_STARTUP_OKCANCEL = 0x00100000,
  SFX_SILENT = 0x00200000,  // run silently unless the command line says -noauto
  // Unpack into a new folder of the program's own under the user's temporary
  // folder, run the command there, wait for it, remove the folder and exit
  // with the command's exit code.
  SFX_TEMP_MODE = 0x00400000,
  // Wait for the command started when done and exit with its exit code.
  SFX_WAIT_FOR_COMMAND = 0x00800000,
  // The dialog has no Run archiver button: an installer's user has no
  // archiver to run.
  SFX_NO_ARCHIVER_BUTTON = 0x01000000,
};

enum { CONFIG_SIGNATURE_SIZE = 8, PAYLOAD_STRINGS_MAX = 1256 };

// In the stub this is the record in the loaded image, which the builder
// patched in the file; nothing writes it at run time. On the host the native
// tools load it from the file they examine.
extern SfxConfigRecord sfxConfig;

// Size of the PE32 headers the header-skipping self-check leaves out, counted
// from e_lfanew: PE signature, file header, 224-byte optional header.
enum { PE_HEADERS_FROM_LFANEW = 248 };
// Where the optional header's CheckSum lies, counted from e_lfanew. The
// self-check takes it as zero: it sums the whole file, the self-check's own
// value included, and signing tools rewrite it.
enum { PE_CHECKSUM_FROM_LFANEW = 24 + 64 };

void OpenOwnFile();
int CheckImage(uint32_t length, uint32_t expected, const uint8_t* signature);
void ReadPayloadStrings();
void ProbeEndRecord();
bool CheckModuleEntry();
