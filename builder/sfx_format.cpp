/*
 * Reads and checks the layout of a self-extractor file: little-endian fields, the stub's PE
 * headers and section table, the configuration record, the image checksum kept in the record, and
 * the payload strings. ParsePe fills PeImage from the first bytes of the file and checks section
 * data against the whole file size. LocateRecord uses it to limit its signature search to the
 * bytes before the payload section, then copies out the first record it finds. ReadPayloadTexts
 * splits the strings that lie between the record's string block offset and its first local header.
 */
#include "builder/sfx_format.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

// Bytes are combined by shifts rather than read through a cast, so neither host byte order nor
// alignment matters.
uint16_t GetU16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

bool ParsePe(const std::vector<uint8_t>& head, uint64_t fileSize, PeImage* pe, std::string* why) {
  const uint8_t* d = head.data();
  // Header fields are read from `head`; section data is only checked
  // against the size of the whole file.
  uint32_t size = head.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)head.size();
  uint64_t whole = fileSize;
  if (size < 64 || d[0] != 'M' || d[1] != 'Z') {
    *why = "is not a Windows program (no MZ header)";
    return false;
  }
  pe->lfanew = GetU32(d + 0x3C);
  // The 64-bit sum keeps a huge lfanew from wrapping around and passing the bound.
  if ((uint64_t)pe->lfanew + PE_OPTIONAL_HEADER > size || memcmp(d + pe->lfanew, "PE\0\0", 4) != 0) {
    *why = "is not a Windows program (no PE header)";
    return false;
  }
  const uint8_t* fh = d + pe->lfanew + PE_FILE_HEADER;
  if (GetU16(fh) != 0x014C) {
    *why = "is not a 32-bit i386 Windows program";
    return false;
  }
  uint16_t optSize = GetU16(d + pe->lfanew + PE_SIZE_OF_OPTIONAL_HEADER);
  pe->optionalHeader = pe->lfanew + PE_OPTIONAL_HEADER;
  // The stub's own checks count on a PE32 optional header of 224 bytes.
  if (optSize != PE32_OPTIONAL_HEADER_SIZE ||
      (uint64_t)pe->optionalHeader + optSize > size ||
      GetU16(d + pe->optionalHeader) != 0x010B) {
    *why = "is not a PE32 program with the usual 224-byte optional header";
    return false;
  }
  const uint8_t* opt = d + pe->optionalHeader;
  pe->entryPoint = GetU32(opt + OPT_ENTRY_POINT);
  pe->sectionAlignment = GetU32(opt + OPT_SECTION_ALIGNMENT);
  pe->fileAlignment = GetU32(opt + OPT_FILE_ALIGNMENT);
  pe->sizeOfImage = GetU32(opt + OPT_SIZE_OF_IMAGE);
  pe->sizeOfHeaders = GetU32(opt + OPT_SIZE_OF_HEADERS);
  // Both alignments must be nonzero powers of two, with file alignment at most 0x10000 and no
  // larger than section alignment. For example, 0x200 and 0x1000 pass; 0x300 fails; 0x1000 with
  // 0x200 fails.
  if (!IsPowerOfTwo(pe->fileAlignment) || !IsPowerOfTwo(pe->sectionAlignment) ||
      pe->fileAlignment > 0x10000 || pe->sectionAlignment < pe->fileAlignment) {
    *why = "has a PE header with unusable alignments";
    return false;
  }
  pe->sectionCount = GetU16(d + pe->lfanew + PE_NUMBER_OF_SECTIONS);
  pe->sectionTable = pe->optionalHeader + optSize;
  if (pe->sectionCount == 0 ||
      (uint64_t)pe->sectionTable + (uint64_t)pe->sectionCount * SECTION_HEADER_SIZE > size) {
    *why = "has a damaged section table";
    return false;
  }
  pe->sections.clear();
  // imageEnd grows to the furthest end of any section's raw data. headersRoom shrinks to the
  // lowest raw offset of a section with data, and is never above sizeOfHeaders.
  pe->imageEnd = pe->sizeOfHeaders;
  pe->headersRoom = pe->sizeOfHeaders;
  for (uint16_t i = 0; i < pe->sectionCount; i++) {
    const uint8_t* h = d + pe->sectionTable + i * SECTION_HEADER_SIZE;
    PeSection s;
    memcpy(s.name, h, 8);
    s.name[8] = 0;
    s.headerOffset = pe->sectionTable + i * SECTION_HEADER_SIZE;
    s.virtualSize = GetU32(h + 8);
    s.virtualAddress = GetU32(h + 12);
    s.rawSize = GetU32(h + 16);
    s.rawOffset = GetU32(h + 20);
    s.characteristics = GetU32(h + 36);
    // A section with rawSize 0 has no file data, so it moves neither bound, whatever its
    // rawOffset.
    if (s.rawSize) {
      if ((uint64_t)s.rawOffset + s.rawSize > whole) {
        *why = "is truncated: a section's data runs past the end of the file";
        return false;
      }
      if (s.rawOffset + s.rawSize > pe->imageEnd) pe->imageEnd = s.rawOffset + s.rawSize;
      if (s.rawOffset < pe->headersRoom) pe->headersRoom = s.rawOffset;
    }
    pe->sections.push_back(s);
  }
  if (pe->imageEnd > whole) {
    *why = "is truncated: its headers run past the end of the file";
    return false;
  }
  return true;
}

// Returns every start below end where the whole needle fits, overlapping matches included: "aa" in
// "aaa" gives 0 and 1. End is capped at the data size, and the first byte is tested before memcmp.
std::vector<uint32_t> FindAll(const std::vector<uint8_t>& data, uint32_t end, const uint8_t* needle,
                              uint32_t size) {
  std::vector<uint32_t> at;
  if (end > data.size()) end = (uint32_t)data.size();
  for (uint32_t i = 0; i + size <= end; i++)
    if (data[i] == needle[0] && memcmp(&data[i], needle, size) == 0) at.push_back(i);
  return at;
}

const ZipSignature kZipSignatures[5] = {
    {{0x50, 0x4B, 0x03, 0x04}, "local header"},
    {{0x50, 0x4B, 0x01, 0x02}, "central-directory header"},
    {{0x50, 0x4B, 0x05, 0x06}, "end-of-central-directory"},
    {{0x50, 0x4B, 0x07, 0x08}, "spanning marker"},
    {{0x50, 0x4B, 0x30, 0x30}, "PK00 marker"},
};

// The field at crcField is counted as four zero bytes, so the stored CRC does not feed into
// itself. With SFX_CRC_SKIPS_HEADERS, summing starts at the lfanew value at 0x3C plus
// PE_HEADERS_FROM_LFANEW. If the field lies before start or past length, the range is summed as
// stored.
uint32_t ComputeImageCrc(const uint8_t* data, uint32_t length, uint32_t crcField, uint32_t flags) {
  uint32_t start = 0;
  if (flags & SFX_CRC_SKIPS_HEADERS) start = GetU32(data + 0x3C) + PE_HEADERS_FROM_LFANEW;
  // A start past the data leaves an empty range.
  if (start > length) start = length;
  uLong crc = crc32(0L, Z_NULL, 0);
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  // Three runs: before the field, the field as zero, after it.
  uint32_t fieldEnd = crcField + 4;
  if (crcField >= start && fieldEnd <= length) {
    crc = crc32(crc, data + start, crcField - start);
    crc = crc32(crc, zeros, 4);
    crc = crc32(crc, data + fieldEnd, length - fieldEnd);
  } else {
    crc = crc32(crc, data + start, length - start);
  }
  return (uint32_t)crc;
}

bool LocateRecord(const char* path, uint32_t* recordOffset, SfxConfigRecord* record,
                  std::string* why) {
  std::vector<uint8_t> head;
  uint64_t fileSize = 0;
  if (!ReadFileRange(path, 0, HEADER_READ_SIZE, &head, &fileSize)) {
    *why = std::string("cannot be read (") + strerror(errno) + ")";
    return false;
  }
  // Search the stub image only: the archive after it may hold anything.
  uint64_t end = fileSize;
  PeImage pe;
  std::string peWhy;
  // A file that does not parse as PE is searched whole rather than refused.
  if (ParsePe(head, fileSize, &pe, &peWhy)) {
    for (const PeSection& s : pe.sections)
      if (memcmp(s.name, kPayloadSectionName, 8) == 0 && s.rawSize && s.rawOffset < end)
        end = s.rawOffset;
  }
  if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
  // Piece by piece, each piece overlapping the last by a record's length.
  enum { PIECE = 1 << 20 };
  std::vector<uint8_t> piece;
  // Each piece reads PIECE + RECORD_SIZE bytes, but only starts in its first PIECE bytes are
  // tested. A record straddling a boundary is then found whole, and no start is tested twice. For
  // example, with end at 1.5 MiB the first read is 1 MiB + RECORD_SIZE and the second the last 0.5
  // MiB.
  for (uint64_t at = 0; at + RECORD_SIZE <= end; at += PIECE) {
    size_t want = (size_t)((end - at < PIECE + RECORD_SIZE) ? end - at : PIECE + RECORD_SIZE);
    if (!ReadFileRange(path, at, want, &piece, &fileSize)) {
      *why = std::string("cannot be read (") + strerror(errno) + ")";
      return false;
    }
    // A start must leave room for a whole record. Only the first CONFIG_SIGNATURE_SIZE bytes are
    // compared, and the first match wins.
    for (size_t i = 0; i + RECORD_SIZE <= piece.size() && i < PIECE; i++) {
      if (piece[i] == kRecordSignature[0] &&
          memcmp(&piece[i], kRecordSignature, CONFIG_SIGNATURE_SIZE) == 0) {
        *recordOffset = (uint32_t)(at + i);
        memcpy(record, &piece[i], RECORD_SIZE);
        return true;
      }
    }
  }
  *why = "holds no self-extractor configuration record";
  return false;
}

// Set bits with names are listed in table order, separated by spaces. Any bits left over follow as
// one hex value, so flags 0 give an empty string.
std::string FlagNames(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {
      {SFX_OVERWRITE_DEFAULT, "SFX_OVERWRITE_DEFAULT"},
      {SFX_CUSTOM_CAPTION, "SFX_CUSTOM_CAPTION"},
      {SFX_ENCRYPTED, "SFX_ENCRYPTED"},
      {SFX_AUTO_UNZIP, "SFX_AUTO_UNZIP"},
      {SFX_CRC_SKIPS_HEADERS, "SFX_CRC_SKIPS_HEADERS"},
      {SFX_SPANNED, "SFX_SPANNED"},
      {SFX_SPANNED_EXE_VOLUMES, "SFX_SPANNED_EXE_VOLUMES"},
      {SFX_SETUP_TITLE, "SFX_SETUP_TITLE"},
      {SFX_STARTUP_ASK, "SFX_STARTUP_ASK"},
      {SFX_STARTUP_OKCANCEL, "SFX_STARTUP_OKCANCEL"},
      {SFX_SILENT, "SFX_SILENT"},
  };
  std::string out;
  uint32_t rest = flags;
  for (const auto& n : kNames) {
    if (flags & n.bit) {
      if (!out.empty()) out += ' ';
      out += n.name;
      rest &= ~n.bit;
    }
  }
  if (rest) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", rest);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

// The block runs from stringBlockOffset to firstLocalHeader. The result is false when the offset
// is 0, the range is reversed or over PAYLOAD_STRINGS_MAX, or the read is short. Up to five
// NUL-terminated texts are taken; one cut off by the block's end is still kept, with complete
// false. For example, the bytes a\0b\0 give "a", "b", then "" with complete false.
bool ReadPayloadTexts(const char* path, const SfxConfigRecord& record, std::vector<std::string>* texts,
                      bool* complete) {
  texts->clear();
  *complete = true;
  uint64_t begin = record.stringBlockOffset, end = record.firstLocalHeader, fileSize = 0;
  std::vector<uint8_t> block;
  if (begin == 0 || end < begin || end - begin > PAYLOAD_STRINGS_MAX ||
      !ReadFileRange(path, begin, (size_t)(end - begin), &block, &fileSize) || block.size() != end - begin)
    return false;
  size_t p = 0;
  while (texts->size() < 5) {
    std::string s;
    while (p < block.size() && block[p]) s += (char)block[p++];
    texts->push_back(s);
    if (p == block.size()) {
      *complete = false;
      break;
    }
    p++;
  }
  return true;
}
