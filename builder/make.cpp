#include "builder/make.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builder/file_io.h"
#include "builder/zip_crypt.h"
#include "builder/zip_input.h"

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
  return flags;
}

bool BuildStringBlock(const MakeOptions& o, std::vector<uint8_t>* block, std::string* why) {
  const struct {
    const std::string* text;
    size_t most;
    const char* option;
  } strings[5] = {
      {&o.folder, FOLDER_TEXT_MAX, "--folder"},
      {nullptr, 0, nullptr},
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
  if (block->size() > PAYLOAD_STRINGS_MAX) {
    *why = "the texts of --folder, --startup-text, --caption and --info take " +
           std::to_string(block->size()) + " bytes together; the self-extractor holds at most 1256";
    return false;
  }
  return true;
}

bool CheckStub(const std::vector<uint8_t>& stub, PeImage* pe, uint32_t* recordOffset, std::string* why) {
  if (!ParsePe(stub, pe, why)) return false;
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
// depend on it. The image's own checksum is left at 0: it would have to
// cover the configuration record, whose checksum covers it in turn.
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

bool MakeSelfExtractor(const MakeOptions& o, std::string* error) {
  std::vector<uint8_t> block;
  std::string why;
  if (!BuildStringBlock(o, &block, &why)) {
    *error = why;
    return false;
  }
  // The stub takes at most this many characters at its password prompt.
  if (o.password.size() > PASSWORD_MAX) {
    *error = "the --password text is " + std::to_string(o.password.size()) +
             " characters long; the self-extractor's prompt takes at most 254";
    return false;
  }

  std::vector<uint8_t> image;
  if (!ReadWholeFile(o.stub.c_str(), &image)) {
    *error = o.stub + ": the stub cannot be read (" + strerror(errno) + ")";
    return false;
  }
  PeImage pe;
  uint32_t record = 0;
  if (!CheckStub(image, &pe, &record, &why)) {
    *error = o.stub + ": the stub " + why;
    return false;
  }
  image.resize(pe.imageEnd);  // whatever followed the last section goes

  // The input is examined whole before anything is written.
  struct stat inputStat;
  bool folder = stat(o.input.c_str(), &inputStat) == 0 && S_ISDIR(inputStat.st_mode);
  ZipInput zip;
  std::vector<FolderEntry> entries;
  if (folder) {
    if (!ScanFolder(o.input, o.memberTime, &entries, &why)) {
      *error = why;
      return false;
    }
  } else {
    if (!OpenZipInput(o.input.c_str(), &zip, &why)) {
      *error = o.input + ": " + why;
      return false;
    }
    if (!o.password.empty()) {
      for (const ZipMember& m : zip.members) {
        if (m.encrypted) {
          CloseZipInput(&zip);
          *error = o.input + ": holds member " + m.shownName +
                   " that is encrypted already; --password encrypts only archives without encrypted members";
          return false;
        }
      }
    }
  }

  // Into a temporary file beside the output, renamed into place when whole.
  std::string temp = o.output + ".tmp-XXXXXX";
  std::vector<char> tempName(temp.begin(), temp.end());
  tempName.push_back(0);
  int out = mkstemp(tempName.data());
  if (out < 0) {
    CloseZipInput(&zip);
    *error = o.output + ": cannot be written (" + strerror(errno) + ")";
    return false;
  }
  auto fail = [&](const std::string& sentence) {
    close(out);
    unlink(tempName.data());
    CloseZipInput(&zip);
    *error = sentence;
    return false;
  };

  // The archive first, from where it will lie; the image, whose record and
  // section header depend on the archive, last.
  uint64_t sectionRaw = AlignUp(pe.imageEnd, pe.fileAlignment);
  uint64_t firstLocal = sectionRaw + block.size();
  ArchiveWriter w;
  ArchiveStart(&w, out, firstLocal);
  uint64_t endRecord = 0;
  bool written;
  if (folder) {
    PackProgress progress;
    progress.label = o.input;
    for (const FolderEntry& e : entries) progress.total += e.size;
    progress.show = o.progress && progress.total > PROGRESS_THRESHOLD;
    written = PackFolder(entries, o.password, &w, &endRecord, &progress, &why);
  } else {
    written = WriteZipInput(zip, o.password, &w, &endRecord, &why);
    if (!why.empty()) why = o.input + ": " + why;
  }
  if (!written) {
    if (w.tooLarge) return fail(o.input + ": " + ArchiveWriteError(w));
    if (!why.empty()) return fail(why);
    return fail(o.output + ": " + ArchiveWriteError(w));
  }
  CloseZipInput(&zip);

  // Layout of the output.
  uint64_t archiveLength = w.pos - firstLocal;
  uint64_t payload = block.size() + archiveLength;
  uint64_t rawSize = AlignUp(payload, pe.fileAlignment);
  uint64_t fileEnd = sectionRaw + rawSize;
  uint64_t virtualAddress = AlignUp(pe.sizeOfHeaders, pe.sectionAlignment);
  for (const PeSection& s : pe.sections) {
    uint64_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
    uint64_t end = AlignUp((uint64_t)s.virtualAddress + span, pe.sectionAlignment);
    if (end > virtualAddress) virtualAddress = end;
  }
  if (fileEnd > 0xFFFFFFFFull || AlignUp(virtualAddress + payload, pe.sectionAlignment) > 0xFFFFFFFFull)
    return fail(o.input + ": the self-extractor would be 4 GiB or larger; its offsets are 32-bit");

  AddPayloadSection(image, pe, (uint32_t)sectionRaw, (uint32_t)rawSize, (uint32_t)virtualAddress,
                    (uint32_t)payload);
  image.resize(sectionRaw, 0);
  image.insert(image.end(), block.begin(), block.end());

  uint32_t flags = OptionFlags(o);
  if (!o.flagsSet && w.encrypted) flags |= SFX_ENCRYPTED;
  uint8_t* r = image.data() + record;
  PutU32(r + RECORD_IMAGE_CRC, 0);
  PutU32(r + RECORD_FIRST_LOCAL_HEADER, (uint32_t)firstLocal);
  PutU32(r + RECORD_STRING_BLOCK, (uint32_t)sectionRaw);
  PutU32(r + RECORD_END_RECORD, (uint32_t)endRecord);
  // The progress display's 100 %; a sum past 32 bits is held at the top.
  PutU32(r + RECORD_TOTAL_SIZE, w.totalSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)w.totalSize);
  PutU32(r + RECORD_FLAGS, flags);
  memset(r + 0x20, 0, 10);
  PutU16(r + RECORD_COMPLETE_MARK, 0xFFFF);
  PutU32(r + RECORD_RESERVED_EIGHT, 8);
  PutU32(r + 0x30, 0);
  PutU16(r + 0x34, 0);
  PutU32(r + RECORD_ENTRY_POINT, pe.entryPoint);
  // Last: the checksum over everything before the archive.
  uint32_t crc = o.noSelfCheck ? 0 : ComputeImageCrc(image.data(), (uint32_t)image.size(),
                                                      record + RECORD_IMAGE_CRC, flags);
  PutU32(r + RECORD_IMAGE_CRC, crc);

  // The zero fill after the end record becomes part of the archive comment,
  // so that ZIP tools do not report data after the end of the archive. The
  // bytes stay zeros; only the comment length counts them.
  uint64_t fill = fileEnd - w.pos;
  uint8_t commentLength[2];
  bool ok = ReadAllAt(out, endRecord + 20, commentLength, 2);
  if (ok && GetU16(commentLength) + fill <= 0xFFFF) {
    PutU16(commentLength, (uint16_t)(GetU16(commentLength) + fill));
    ok = WriteAllAt(out, endRecord + 20, commentLength, 2);
  }
  mode_t mask = umask(0);
  umask(mask);
  ok = ok && ftruncate(out, (off_t)fileEnd) == 0 && WriteAllAt(out, 0, image.data(), image.size()) &&
       fchmod(out, 0777 & ~mask) == 0;
  int savedErrno = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && rename(tempName.data(), o.output.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(tempName.data());
    *error = o.output + ": cannot be written (" + strerror(savedErrno) + ")";
    return false;
  }
  return true;
}
