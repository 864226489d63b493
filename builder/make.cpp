#include "builder/make.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "builder/archive/zip_crypt.h"
#include "builder/common/file_io.h"
#include "builder/image/icons.h"
#include "builder/input/exclude.h"
#include "builder/input/folder_input.h"
#include "builder/input/members.h"
#include "builder/input/zip_input.h"
#include "platform/tool_files.h"
#include "ui/launch.h"

// The input step chooses the reader here, not in the member list, so that
// the list knows neither input.
bool ReadMembers(const std::string& input, const MemberTime& time, const std::vector<FileId>& leaveOut,
                 MemberList* list, std::string* why) {
  ToolFileInfo st;
  if (ToolStat(input, &st, true) && st.folder) return ScanFolder(input, time, list, why, leaveOut);
  return ReadZipMembers(input, list, why);
}

bool WriteMembers(const MemberList& list, const std::string& password, bool traditional, ArchiveWriter* w,
                  uint64_t* endRecord, PackProgress* progress, std::string* why) {
  why->clear();
  for (const InputMember& m : list.members) {
    bool ok = list.fromFolder ? PackFolderMember(m, password, traditional, w, progress, why)
                              : CopyZipMember(list, m, password, traditional, w, why);
    if (!ok) return false;
  }
  if (progress) ShowProgress(progress, true);
  return ArchiveFinish(w, list.comment, endRecord);
}

static uint64_t AlignUp(uint64_t v, uint32_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

uint32_t OptionFlags(const MakeOptions& o) {
  if (o.flagsSet) return o.flags;
  uint32_t flags = SFX_DEFAULT_FLAGS;
  if (o.overwrite) flags |= SFX_OVERWRITE_DEFAULT;
  if (o.checkHeaders) flags &= ~(uint32_t)SFX_CRC_SKIPS_HEADERS;
  if (o.captionSet) flags |= SFX_CUSTOM_CAPTION;
  if (o.setupTitle) flags |= SFX_SETUP_TITLE;
  if (o.ask) flags |= SFX_STARTUP_ASK;
  if (o.okCancel) flags |= SFX_STARTUP_ASK | SFX_STARTUP_OKCANCEL;
  if (o.autoUnzip) flags |= SFX_AUTO_UNZIP;
  if (o.silent) flags |= SFX_SILENT;
  if (o.tempMode) flags |= SFX_TEMP_MODE;
  if (o.wait) flags |= SFX_WAIT_FOR_COMMAND;
  if (o.identity.noArchiverButton) flags |= SFX_NO_ARCHIVER_BUTTON;
  return flags;
}

bool BuildStringBlock(const MakeOptions& o, std::vector<uint8_t>* block, std::string* why) {
  const struct {
    const std::string* text;
    size_t most;
    const char* option;
  } strings[5] = {
      {&o.folder, FOLDER_TEXT_MAX, "--folder"},
      {&o.run, RUN_TEXT_MAX, "--run"},
      {&o.startupText, STARTUP_TEXT_MAX, "--startup-text"},
      {&o.caption, CAPTION_TEXT_MAX, "--caption"},
      {&o.info, INFO_TEXT_MAX, "--info"},
  };
  block->clear();
  for (const auto& s : strings) {
    if (s.text) {
      if (s.text->size() > s.most) {
        *why = std::string("the ") + s.option + " text is " + std::to_string(s.text->size()) +
               " characters long; the self-extractor holds at most " + std::to_string(s.most);
        return false;
      }
      block->insert(block->end(), s.text->begin(), s.text->end());
    }
    block->push_back(0);
  }
  // Without a command the temporary folder would be unpacked only to be
  // removed again.
  if (o.tempMode && o.run.empty()) {
    *why = "--temp-mode needs --run: the program to start from the temporary folder, which is removed "
           "when it ends";
    return false;
  }
  if (o.wait && o.run.empty()) {
    *why = "--wait needs --run: the command whose exit code the self-extractor passes on";
    return false;
  }
  // The program the self-extractor would refuse to start, refused here.
  char program[DONE_PROGRAM_BUFFER], commandLine[DONE_COMMAND_LINE_BUFFER];
  if (!o.run.empty() && BuildDoneCommand("C:", o.run.c_str(), program, commandLine) == DONE_BAD_PROGRAM) {
    *why = "the --run program of \"" + o.run +
           "\" is not a path inside the destination folder (a name, or folders and a name, "
           "without a drive, a leading separator or \"..\"; quoted when it holds blanks)";
    return false;
  }
  if (block->size() > PAYLOAD_STRINGS_MAX) {
    *why = "the texts of --folder, --run, --startup-text, --caption and --info take " +
           std::to_string(block->size()) + " bytes together; the self-extractor holds at most 1256";
    return false;
  }
  return true;
}

bool CheckStub(const std::vector<uint8_t>& stub, PeImage* pe, uint32_t* recordOffset, std::string* why) {
  if (!ParsePe(stub, pe, why)) return false;
  for (const PeSection& s : pe->sections) {
    if (!memcmp(s.name, kPayloadSectionName, 8)) {
      *why = "is a finished self-extractor, not the bare stub (it has a payload section already); give "
             "tarvex-stub.exe with --stub";
      return false;
    }
  }
  for (const ZipSignature& sig : kZipSignatures) {
    std::vector<uint32_t> at = FindAll(stub, pe->imageEnd, sig.bytes, 4);
    if (!at.empty()) {
      char where[32];
      snprintf(where, sizeof where, "0x%X", at[0]);
      *why = std::string("holds a whole ZIP ") + sig.name + " signature at offset " + where +
             ", which would confuse the self-extractor's archive walk";
      return false;
    }
  }
  std::vector<uint32_t> records = FindAll(stub, pe->imageEnd, kRecordSignature, CONFIG_SIGNATURE_SIZE);
  if (records.empty()) {
    *why = "holds no self-extractor configuration record";
    return false;
  }
  if (records.size() > 1) {
    *why = "holds the configuration record's signature " + std::to_string(records.size()) +
           " times; the self-check needs it exactly once";
    return false;
  }
  if ((uint64_t)records[0] + RECORD_SIZE > pe->imageEnd) {
    *why = "holds a configuration record cut short by the end of the image";
    return false;
  }
  uint64_t newHeader = (uint64_t)pe->sectionTable + (uint64_t)pe->sectionCount * SECTION_HEADER_SIZE;
  if (newHeader + SECTION_HEADER_SIZE > pe->headersRoom) {
    *why = "has no room in its headers for one more section header";
    return false;
  }
  // The room must be unused: some linkers keep other tables right after
  // the section headers.
  for (uint64_t i = newHeader; i < newHeader + SECTION_HEADER_SIZE; i++) {
    if (stub[i]) {
      *why = "has no free room in its headers for one more section header";
      return false;
    }
  }
  *recordOffset = records[0];
  return true;
}

// Appends the payload section's header and updates the PE fields that
// depend on it. The PE checksum stays 0 here: it sums the whole file and is
// written last (FinishOutput).
static void AddPayloadSection(std::vector<uint8_t>& image, const PeImage& pe, uint32_t rawOffset,
                              uint32_t rawSize, uint32_t virtualAddress, uint32_t virtualSize) {
  uint8_t* h = image.data() + pe.sectionTable + pe.sectionCount * SECTION_HEADER_SIZE;
  memset(h, 0, SECTION_HEADER_SIZE);
  memcpy(h, kPayloadSectionName, 8);
  PutU32(h + 8, virtualSize);
  PutU32(h + 12, virtualAddress);
  PutU32(h + 16, rawSize);
  PutU32(h + 20, rawOffset);
  PutU32(h + 36, PAYLOAD_SECTION_CHARACTERISTICS);

  uint8_t* opt = image.data() + pe.optionalHeader;
  PutU16(image.data() + pe.lfanew + PE_NUMBER_OF_SECTIONS, (uint16_t)(pe.sectionCount + 1));
  PutU32(opt + OPT_SIZE_OF_IMAGE,
         (uint32_t)AlignUp((uint64_t)virtualAddress + virtualSize, pe.sectionAlignment));
  PutU32(opt + OPT_SIZE_OF_INITIALIZED_DATA, GetU32(opt + OPT_SIZE_OF_INITIALIZED_DATA) + rawSize);
  PutU32(opt + OPT_CHECKSUM, 0);
  // A signature block after the last section was cut off with the rest of
  // the trailing data; its directory entry must not point into the payload.
  if (GetU32(opt + OPT_NUMBER_OF_RVA_AND_SIZES) > DATA_DIRECTORY_SECURITY) {
    uint8_t* security = opt + OPT_DATA_DIRECTORIES + DATA_DIRECTORY_SECURITY * 8;
    if (GetU32(security) >= pe.imageEnd || GetU32(security) + GetU32(security + 4) > pe.imageEnd) {
      PutU32(security, 0);
      PutU32(security + 4, 0);
    }
  }
}

// Folders over this size get a progress line when stderr is a terminal.
enum : uint64_t { PROGRESS_THRESHOLD = 4u << 20 };

// What the steps of making a self-extractor hand on to each other.
struct Build {
  std::vector<uint8_t> block;  // the payload's string block
  std::vector<uint8_t> image;  // the stub image, then the output's bytes before the archive
  PeImage pe;
  uint32_t record = 0;  // file offset of the configuration record
  MemberList list;
  std::string tempName;  // the output while it is written
  int out = -1;
  ArchiveWriter w;
  uint64_t sectionRaw = 0, firstLocal = 0, endRecord = 0;
  uint64_t rawSize = 0, fileEnd = 0, virtualAddress = 0;
};

// The texts and the password, against what the stub holds.
static bool CheckTexts(const MakeOptions& o, Build* b, std::string* error) {
  if (!BuildStringBlock(o, &b->block, error) || !CheckIdentity(o.identity, error)) return false;
  // The stub takes at most this many characters at its password prompt.
  if (o.password.size() > PASSWORD_MAX) {
    *error = "the --password text is " + std::to_string(o.password.size()) +
             " characters long; the self-extractor's prompt takes at most 254";
    return false;
  }
  return true;
}

// The output's base name, for OriginalFilename.
static std::string BaseNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The manifest the options ask for, where they ask for another level or
// look than the stub's own manifest gives, and the version information when
// any is given; with none of these options the stub's resources stay as
// they are. The resources lie after the record, as the icon's do; what the
// packager wrote must not give the image a ZIP or record signature.
static bool ApplyIdentity(const MakeOptions& o, Build* b, std::string* error) {
  const AppIdentity& id = o.identity;
  bool wantManifest = id.elevation != kElevationLevels[0] || id.look != "classic";
  if (!wantManifest && !WantsVersionInfo(id)) return true;
  std::string why;
  std::vector<NumberedResource> manifests;
  if (!ReadResourcesOfType(b->image, RT_MANIFEST_TYPE, &manifests, &why)) {
    *error = o.stub + ": the stub " + why;
    return false;
  }
  std::string wanted = BuildManifest(id.elevation, id.look == "modern");
  if (wantManifest &&
      !(manifests.size() == 1 && std::string(manifests[0].data.begin(), manifests[0].data.end()) == wanted)) {
    NumberedResource manifest;
    manifest.language = manifests.empty() ? (uint16_t)VERSION_LANGUAGE : manifests[0].language;
    manifest.data.assign(wanted.begin(), wanted.end());
    if (!ReplaceResourcesOfType(&b->image, RT_MANIFEST_TYPE, {manifest}, &why)) {
      *error = o.stub + ": the stub " + why;
      return false;
    }
  }
  if (WantsVersionInfo(id)) {
    NumberedResource version;
    version.language = VERSION_LANGUAGE;
    version.data = BuildVersionInfo(id, id.originalFilename.empty() ? BaseNameOf(o.output) : id.originalFilename);
    if (!ReplaceResourcesOfType(&b->image, RT_VERSION_TYPE, {version}, &why)) {
      *error = o.stub + ": the stub " + why;
      return false;
    }
  }
  if (!CheckStub(b->image, &b->pe, &b->record, &why)) {
    *error = "the version information (--product-name, --company, --description, --copyright and the versions) " +
             why;
    return false;
  }
  return true;
}

static bool LoadStub(const MakeOptions& o, Build* b, std::string* error) {
  if (!ReadWholeFile(o.stub.c_str(), &b->image)) {
    *error = o.stub + ": the stub cannot be read (" + strerror(errno) + ")";
    return false;
  }
  std::string why;
  if (!CheckStub(b->image, &b->pe, &b->record, &why)) {
    *error = o.stub + ": the stub " + why;
    return false;
  }
  b->image.resize(b->pe.imageEnd);  // whatever followed the last section goes
  if (o.icon.empty()) return ApplyIdentity(o, b, error);
  std::vector<uint8_t> icon;
  std::vector<IconImage> images;
  if (!ReadWholeFile(o.icon.c_str(), &icon)) {
    *error = o.icon + ": the icon cannot be read (" + strerror(errno) + ")";
    return false;
  }
  if (!ParseIconFile(icon, &images, &why)) {
    *error = o.icon + ": " + why;
    return false;
  }
  // The resources lie after the record; the new section table is the
  // layout from here on.
  if (!ReplaceIcons(&b->image, images, &why) || !ParsePe(b->image, &b->pe, &why)) {
    *error = o.stub + ": the stub " + why;
    return false;
  }
  return ApplyIdentity(o, b, error);
}

// What a file is, for a message about it, from its Unix file type bits.
static const char* KindOf(uint32_t mode) {
  switch (mode & 0170000) {
    case 0040000: return "a folder";
    case 0020000:
    case 0060000: return "a device";
    case 0010000: return "a pipe";
    case 0140000: return "a socket";
    default: return "not a regular file";
  }
}

// The output may replace only a regular file, and neither the input nor
// the stub; where it lies inside a folder input, it is left out of it.
static bool CheckOutput(const MakeOptions& o, std::vector<FileId>* leaveOut, std::string* error) {
  ToolFileInfo st;
  if (!ToolStat(o.output, &st, true)) return true;  // a new file (or one that cannot be made; said later)
  if (!st.regular) {
    *error = o.output + ": exists and is " + KindOf(st.mode) + "; make writes the self-extractor only as a new "
             "file or in place of a regular file";
    return false;
  }
  FileId out, other;
  FileIdOf(o.output, &out);
  const struct {
    const std::string* path;
    const char* what;
  } others[] = {{&o.input, "the input archive"}, {&o.stub, "the stub"}};
  for (const auto& x : others) {
    if (FileIdOf(*x.path, &other) && other.device == out.device && other.inode == out.inode) {
      *error = o.output + ": is " + x.what + " itself; write the self-extractor to another file";
      return false;
    }
  }
  leaveOut->push_back(out);
  return true;
}

// Into a temporary file beside the output, renamed into place when whole.
static bool OpenOutput(const MakeOptions& o, Build* b, std::string* error) {
  std::string temp = o.output + ".tmp-XXXXXX";
  b->out = ToolCreateTemp(&temp);
  if (b->out < 0) {
    *error = o.output + ": cannot be written (" + strerror(errno) + ")";
    return false;
  }
  b->tempName = temp;
  return true;
}

// The archive first, from where it will lie: after the stub's sections and
// the string block.
static bool WriteArchive(const MakeOptions& o, Build* b, std::string* error) {
  b->sectionRaw = AlignUp(b->pe.imageEnd, b->pe.fileAlignment);
  // NULs after the fifth string pad the block to the file alignment, as far
  // as the stub reads a block that long: the archive then begins right where
  // the section's raw data ends, and tools that look for an archive after a
  // program's image find it there.
  uint64_t padded = AlignUp(b->block.size(), b->pe.fileAlignment);
  if (padded <= PAYLOAD_STRINGS_MAX) b->block.resize(padded, 0);
  b->firstLocal = b->sectionRaw + b->block.size();
  ArchiveStart(&b->w, b->out, b->firstLocal);
  PackProgress progress;
  if (b->list.fromFolder) {
    progress.label = b->list.input;
    for (const InputMember& m : b->list.members) progress.total += m.size;
    progress.show = o.progress && progress.total > PROGRESS_THRESHOLD;
  }
  std::string why;
  if (WriteMembers(b->list, o.password, o.zipCrypto, &b->w, &b->endRecord, b->list.fromFolder ? &progress : nullptr, &why))
    return true;
  if (b->w.tooLarge)
    *error = o.input + ": " + ArchiveWriteError(b->w);
  else if (!why.empty())
    *error = why;
  else
    *error = o.output + ": " + ArchiveWriteError(b->w);
  return false;
}

// A ZIP input's members are copied as they are, so the archive's size is
// known before anything is written: what cannot be under 4 GiB is refused at
// once rather than after copying 4 GiB. (Encryption only adds to it; the
// layout checks the exact size again.)
static bool CheckArchiveSize(const MakeOptions& o, Build* b, std::string* error) {
  if (b->list.fromFolder) return true;
  uint64_t size = AlignUp(b->pe.imageEnd, b->pe.fileAlignment) + b->block.size() + END_RECORD_SIZE +
                  b->list.comment.size();
  for (const InputMember& m : b->list.members)
    size += m.local.size() + m.compressedSize + (m.descriptor ? DATA_DESCRIPTOR_SIZE : 0) + m.central.size();
  if (size <= 0xFFFFFFFFull) return true;
  *error = o.input + ": the self-extractor would be 4 GiB or larger; its offsets are 32-bit";
  return false;
}

// The payload section: its raw data holds the string block only, placed
// after the stub's last section in the file and in memory. The archive
// follows it to the end of the file, outside every section: a copy cut short
// in download then still loads, and the program's end-record probe says what
// is wrong, where the loader would refuse a section whose raw data is not
// all in the file. The program reads its file by offsets and never looks at
// the section header.
static bool LayOutPayload(const MakeOptions& o, Build* b, std::string* error) {
  const PeImage& pe = b->pe;
  uint64_t block = b->block.size();
  b->rawSize = AlignUp(block, pe.fileAlignment);
  // A length that is a multiple of 8 needs no padding when signed; and the
  // file holds the section's raw data whole even when the archive is tiny.
  b->fileEnd = AlignUp(b->w.pos, 8);
  if (b->fileEnd < b->sectionRaw + b->rawSize) b->fileEnd = b->sectionRaw + b->rawSize;
  b->virtualAddress = AlignUp(pe.sizeOfHeaders, pe.sectionAlignment);
  for (const PeSection& s : pe.sections) {
    uint64_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
    uint64_t end = AlignUp((uint64_t)s.virtualAddress + span, pe.sectionAlignment);
    if (end > b->virtualAddress) b->virtualAddress = end;
  }
  if (b->fileEnd > 0xFFFFFFFFull || AlignUp(b->virtualAddress + block, pe.sectionAlignment) > 0xFFFFFFFFull) {
    *error = o.input + ": the self-extractor would be 4 GiB or larger; its offsets are 32-bit";
    return false;
  }
  AddPayloadSection(b->image, pe, (uint32_t)b->sectionRaw, (uint32_t)b->rawSize, (uint32_t)b->virtualAddress,
                    (uint32_t)block);
  b->image.resize(b->sectionRaw, 0);
  b->image.insert(b->image.end(), b->block.begin(), b->block.end());
  return true;
}

// The configuration record, its image checksum last: that covers
// everything before the archive.
static void FillRecord(const MakeOptions& o, Build* b) {
  uint32_t flags = OptionFlags(o);
  if (!o.flagsSet && b->w.encrypted) flags |= SFX_ENCRYPTED;
  uint8_t* r = b->image.data() + b->record;
  PutU32(r + RECORD_IMAGE_CRC, 0);
  PutU32(r + RECORD_FIRST_LOCAL_HEADER, (uint32_t)b->firstLocal);
  PutU32(r + RECORD_STRING_BLOCK, (uint32_t)b->sectionRaw);
  PutU32(r + RECORD_END_RECORD, (uint32_t)b->endRecord);
  // The progress display's 100 %; a sum past 32 bits is held at the top.
  PutU32(r + RECORD_TOTAL_SIZE, b->w.totalSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)b->w.totalSize);
  PutU32(r + RECORD_FLAGS, flags);
  memset(r + 0x20, 0, 10);
  PutU16(r + RECORD_COMPLETE_MARK, 0xFFFF);
  PutU32(r + RECORD_RESERVED_EIGHT, 8);
  PutU32(r + 0x30, 0);
  PutU16(r + 0x34, 0);
  PutU32(r + RECORD_ENTRY_POINT, b->pe.entryPoint);
  uint32_t crc = o.noSelfCheck ? 0 : ComputeImageCrc(b->image.data(), (uint32_t)b->image.size(),
                                                      b->record + RECORD_IMAGE_CRC, flags);
  PutU32(r + RECORD_IMAGE_CRC, crc);
}

// The image before the archive, the comment length that takes in the zero
// fill after the end record, the PE checksum over it all, and the output put
// in place.
static bool FinishOutput(const MakeOptions& o, Build* b, std::string* error) {
  // The few zeros after the end record become part of the archive comment,
  // so that ZIP tools do not report data after the end of the archive. The
  // bytes stay zeros; only the comment length counts them.
  uint64_t fill = b->fileEnd - b->w.pos;
  uint8_t commentLength[2];
  bool ok = ReadAllAt(b->out, b->endRecord + 20, commentLength, 2);
  if (ok && GetU16(commentLength) + fill <= 0xFFFF) {
    PutU16(commentLength, (uint16_t)(GetU16(commentLength) + fill));
    ok = WriteAllAt(b->out, b->endRecord + 20, commentLength, 2);
  }
  ok = ok && ToolSetLength(b->out, b->fileEnd) && WriteAllAt(b->out, 0, b->image.data(), b->image.size()) &&
       StampPeChecksum(b->out, b->fileEnd, b->pe.optionalHeader + OPT_CHECKSUM) && ToolMakeExecutable(b->out);
  int savedErrno = errno;
  if (!ToolClose(b->out) && ok) {
    ok = false;
    savedErrno = errno;
  }
  b->out = -1;
  if (ok && !ToolRename(b->tempName, o.output)) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) *error = o.output + ": cannot be written (" + strerror(savedErrno) + ")";
  return ok;
}

bool MakeSelfExtractor(const MakeOptions& o, std::string* error, MakeReport* report) {
  Build b;
  // The input is read and checked whole before anything is written; the
  // image, whose record and section header depend on the archive, is
  // written last.
  std::vector<FileId> leaveOut;
  for (const std::string& path : o.leaveOut) {
    FileId id;
    if (FileIdOf(path, &id)) leaveOut.push_back(id);
  }
  bool ok = CheckTexts(o, &b, error) && LoadStub(o, &b, error) && CheckOutput(o, &leaveOut, error) &&
            ReadMembers(o.input, o.memberTime, leaveOut, &b.list, error) && ExcludeMembers(&b.list, o.exclude, error) &&
            CheckMembers(b.list, o.password, error) &&
            (o.run.empty() || CheckRunProgram(b.list, o.run, error)) &&
            CheckArchiveSize(o, &b, error) &&
            OpenOutput(o, &b, error) && WriteArchive(o, &b, error) && LayOutPayload(o, &b, error);
  if (ok) FillRecord(o, &b);
  ok = ok && FinishOutput(o, &b, error);
  if (ok && report) {
    *report = MakeReport();
    for (const InputMember& m : b.list.members) {
      ++*(m.folder ? &report->folders : &report->files);
      report->bytesIn += m.size;
    }
    report->bytesOut = b.fileEnd;
  }
  CloseMembers(&b.list);
  if (b.out >= 0) ToolClose(b.out);
  if (!ok && !b.tempName.empty()) ToolRemove(b.tempName);
  return ok;
}
