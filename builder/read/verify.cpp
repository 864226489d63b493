#include "builder/read/verify.h"

#include "builder/read/sfx_file.h"
#include "builder/read/sfx_members.h"
#include "builder/span.h"
#include "codec/inflate.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/tool_files.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/startup.h"
#include "startup/state.h"

static std::string LastBoxText() {
  const std::vector<HostBox>& boxes = HostBoxesShown();
  return boxes.empty() ? std::string() : boxes.back().text;
}

// Where the walk's local records and the central directory first disagree;
// empty when they agree or the walk stops before the end (which test
// reports).
static std::string DirectoryDisagreement(const char* path) {
  SfxListing listing;
  std::string why;
  return ReadSfxMembers(path, &listing, &why) ? FirstDisagreement(listing) : std::string();
}

int VerifySfx(const char* path, VerifyOutcome* out) {
  *out = VerifyOutcome();
  std::string error;
  if (!LoadSfxRecord(path, &error)) {
    out->finding = VERIFY_NO_RECORD;
    // LoadSfxRecord names the file; the outcome's sentence does not.
    std::string prefix = std::string(path) + ": ";
    out->sentence = error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
    return 1;
  }
  // Which step the start-up reached is read from what it has taken so far,
  // so nothing may be left over from an earlier file in this process.
  if (slideWindow) LocalFree(slideWindow);
  slideWindow = 0;
  if (catalogueBlock) GlobalFree(GlobalHandle(catalogueBlock));
  catalogueBlock = 0;

  // A spanned set's program checks that it runs from disk 1: its folder is
  // taken as drive A: holding disk 1, with the label beside it or the one
  // the builder gives disk 1. Only disk 1 is read.
  bool spanned = sfxConfig.flags & SFX_SPANNED;
  if (spanned) {
    std::string file = path, folder = ".";
    size_t slash = file.find_last_of(kToolPathSeparators);
    if (slash != std::string::npos) {
      folder = slash ? file.substr(0, slash) : "/";
      file = file.substr(slash + 1);
    }
    std::vector<uint8_t> label;
    uint64_t size = 0;
    std::string text = SpanLabel(1);
    if (ReadFileRange((folder + "/.windows-label").c_str(), 0, 64, &label, &size)) text.assign(label.begin(), label.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    HostMapDrive('A', folder, DRIVE_REMOVABLE, text.c_str());
    lstrcpynA(modulePath, ("A:\\" + file).c_str(), PATH_BUFFER);
  }
  HostResetBoxes();
  // The start-up asks questions only on a spanned set (the disk prompt);
  // nothing may wait for a disk.
  HostSetBoxHook(DeclineEveryQuestion);
  uint32_t code = RunSfxStartup();
  HostSetBoxHook(nullptr);

  if (code != 0) {
    if (spanned) HostUnmapAllDrives();
    out->boxText = LastBoxText();
    if (out->boxText == kHeaderCorruptText) {
      if (!extractState.inputFile && !slideWindow) {
        out->finding = VERIFY_CANNOT_OPEN;
        out->sentence = "the self-extractor cannot open its own file";
      } else if (!slideWindow && sfxConfig.imageCrc != 0) {
        out->finding = VERIFY_SELF_CHECK;
        out->sentence = "the self-check failed: the stub image or string block was changed";
      } else if (!slideWindow || !extractState.inputBuffer || !extractState.outputBuffer) {
        out->finding = VERIFY_BUFFERS;
        out->sentence = "the start-up could not take its work buffers";
      } else if (!catalogueBlock) {
        out->finding = VERIFY_CATALOGUE;
        out->sentence = "the packed messages in the stub could not be unpacked: the stub image is damaged";
      } else {
        out->finding = VERIFY_STRINGS;
        out->sentence = "the payload strings could not be read: the string block's offsets are wrong";
      }
    } else if (catalogueBlock && out->boxText == MessageText(39)) {
      out->finding = VERIFY_END_RECORD;
      out->sentence = "the end-record probe failed: the file is truncated or its archive was moved";
    } else {
      out->finding = VERIFY_STOPPED;
      out->sentence = "the start-up stopped";
    }
    return 1;
  }

  out->folder = unzipFolder;
  out->startupText = startupText ? startupText : "";
  out->caption = customCaption ? customCaption : "";
  out->info = infoText ? infoText : "";
  int status = 1;
  std::string disagreement;
  bool entryOk = CheckModuleEntry();  // reads the program's file by its path, on drive A: for a set
  if (spanned) HostUnmapAllDrives();
  if (!entryOk) {
    out->finding = VERIFY_ENTRY_POINT;
    out->sentence = "the entry check failed: the entry point is not the one recorded when it was built";
    out->boxText = MessageText(39);
  } else if (sfxConfig.completeMark == 0) {
    out->finding = VERIFY_INCOMPLETE;
    out->sentence = "it is marked incomplete and would refuse to run";
    out->boxText = MessageText(0);
  } else if (!spanned && !(disagreement = DirectoryDisagreement(path)).empty()) {
    out->finding = VERIFY_DIRECTORY;
    out->sentence = disagreement;
  } else {
    out->finding = VERIFY_SOUND;
    out->sentence = spanned
                        ? "every start-up check passed on disk 1 of this spanned set (the other disks are not read)"
                        : "every start-up check passed";
    status = 0;
  }
  ReleaseSfx();
  return status;
}
