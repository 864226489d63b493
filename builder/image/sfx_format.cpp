/*
 * Byte-level helpers the packager shares: little-endian reads and writes, a PE32 header parser,
 * the stub's self-check CRC and the PE checksum. It also searches for the configuration record and
 * the texts that follow the record. ParsePe reads header fields from a prefix of the file but
 * bounds sections by the whole file's size, and LocateRecord uses it to stop its scan at the
 * payload section. The PE checksum is built either from a file descriptor or piece by piece with
 * PeChecksumAdd, and both paths end in PeChecksumValue.
 */
#include "builder/image/sfx_format.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

// Little-endian: the bytes 0x34 0x12 read as 0x1234. Callers must make sure the bytes are there.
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

// Zero is not a power of two, so a zero alignment is refused.
static bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

bool ParsePe(const std::vector<uint8_t>& head, uint64_t fileSize, PeImage* pe, std::string* why) {
  const uint8_t* d = head.data();
  // Header fields are read from `head`; section data is only checked
  // against the size of the whole file.
  uint32_t size = head.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)head.size();
  uint64_t whole = fileSize;
  // The MZ header is 64 bytes, and its word at 0x3C points at the PE signature.
  if (size < 64 || d[0] != 'M' || d[1] != 'Z') {
    *why = "is not a Windows program (no MZ header)";
    return false;
  }
  pe->lfanew = GetU32(d + 0x3C);
  // The 64-bit sum keeps a huge pointer at 0x3C from wrapping past the size test.
  if ((uint64_t)pe->lfanew + PE_OPTIONAL_HEADER > size || memcmp(d + pe->lfanew, "PE\0\0", 4) != 0) {
    *why = "is not a Windows program (no PE header)";
    return false;
  }
  const uint8_t* fh = d + pe->lfanew + PE_FILE_HEADER;
  // Machine field 0x014C is i386.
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
  // The file alignment must be a power of two of at most 64 KiB, with the section alignment at
  // least as large; this keeps both usable as divisors when rounding.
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
  // imageEnd grows to the end of the furthest raw data, and headersRoom shrinks to the start of
  // the earliest, both starting from SizeOfHeaders; sections without raw data change neither.
  // Example: headers of 0x400 and sections at 0x400..0x1000 and 0x1000..0x1800 give imageEnd
  // 0x1800 and headersRoom 0x400.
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
    if (s.rawSize) {
      // Checked against the whole file's size, not against `head`.
      if ((uint64_t)s.rawOffset + s.rawSize > whole) {
        *why = "is truncated: a section's data runs past the end of the file";
        return false;
      }
      if (s.rawOffset + s.rawSize > pe->imageEnd) pe->imageEnd = s.rawOffset + s.rawSize;
      if (s.rawOffset < pe->headersRoom) pe->headersRoom = s.rawOffset;
    }
    pe->sections.push_back(s);
  }
  // SizeOfHeaders alone may exceed the file even when every section fits.
  if (pe->imageEnd > whole) {
    *why = "is truncated: its headers run past the end of the file";
    return false;
  }
  return true;
}

// Returns every offset below `end` (clamped to the data) where the whole needle fits and matches,
// overlapping ones included: "aa" in "aaa" is found at 0 and 1. The needle must be non-empty,
// since its first byte is compared first.
std::vector<uint32_t> FindAll(const std::vector<uint8_t>& data, uint32_t end, const uint8_t* needle,
                              uint32_t size) {
  std::vector<uint32_t> at;
  if (end > data.size()) end = (uint32_t)data.size();
  for (uint32_t i = 0; i + size <= end; i++)
    if (data[i] == needle[0] && memcmp(&data[i], needle, size) == 0) at.push_back(i);
  return at;
}

// Each signature starts with the bytes 'P' 'K' and differs only in its last two bytes.
const ZipSignature kZipSignatures[5] = {
    {{0x50, 0x4B, 0x03, 0x04}, "local header"},
    {{0x50, 0x4B, 0x01, 0x02}, "central-directory header"},
    {{0x50, 0x4B, 0x05, 0x06}, "end-of-central-directory"},
    {{0x50, 0x4B, 0x07, 0x08}, "spanning marker"},
    {{0x50, 0x4B, 0x30, 0x30}, "PK00 marker"},
};

uint32_t ComputeImageCrc(const uint8_t* data, uint32_t length, uint32_t crcField, uint32_t flags) {
  // The fields the self-check takes as zero: its own value and the PE
  // checksum, which covers the whole file and is written after it.
  std::vector<uint8_t> image(data, data + length);
  // Without a 64-byte MZ header, lfanew is set to `length`. That makes both the checksum zeroing
  // and the header skip do nothing.
  uint32_t lfanew = length >= 0x40 ? GetU32(data + 0x3C) : length;
  const uint64_t zeroed[2] = {crcField, (uint64_t)lfanew + PE_CHECKSUM_FROM_LFANEW};
  for (uint64_t at : zeroed)
    if (at + 4 <= length && !(at == zeroed[1] && lfanew >= length)) memset(&image[at], 0, 4);
  uint32_t start = 0;
  // With SFX_CRC_SKIPS_HEADERS, the sum starts PE_HEADERS_FROM_LFANEW bytes past the PE signature,
  // or covers nothing when that point lies beyond the image.
  if (flags & SFX_CRC_SKIPS_HEADERS)
    start = lfanew < length && lfanew + PE_HEADERS_FROM_LFANEW <= length ? lfanew + PE_HEADERS_FROM_LFANEW : length;
  // zlib's crc32 seeded by crc32(0, Z_NULL, 0) gives a standard CRC-32 of the chosen bytes.
  return (uint32_t)crc32(crc32(0L, Z_NULL, 0), image.data() + start, length - start);
}

bool ComputePeChecksum(int fd, uint64_t fileSize, uint64_t checksumField, uint32_t* checksum) {
  // Sums the file's little-endian 16-bit words in 1 MiB chunks, with the 4-byte checksum field
  // read as zero; PeChecksumValue then folds the total and adds the file length.
  std::vector<uint8_t> buf(1 << 20);
  uint64_t total = 0;
  for (uint64_t at = 0; at < fileSize;) {
#if defined(SEEK_DATA)
    // Holes read as zeros and add nothing: a sparse file is summed quickly.
    off_t data = lseek(fd, (off_t)at, SEEK_DATA);
    // ENXIO means there is no data from `at` to the end. The rest is a hole of zeros, so the loop
    // stops.
    if (data < 0 && errno == ENXIO) break;
    // Rounding the data start down to an even offset keeps word pairs aligned to the file. The
    // hole skipped this way adds only zeros.
    if (data > (off_t)at) at = (uint64_t)data & ~(uint64_t)1;
    if (at >= fileSize) break;
#endif
    size_t n = (size_t)(fileSize - at < buf.size() ? fileSize - at : buf.size());
    if (!ReadAllAt(fd, at, buf.data(), n)) return false;
    // The checksum field may straddle two chunks, so each of its four bytes is zeroed only in the
    // chunk that holds it.
    for (uint64_t i = checksumField; i < checksumField + 4; i++)
      if (i >= at && i < at + n) buf[i - at] = 0;
    if (n & 1) buf[n++] = 0;  // only at the end: chunks are of even size
    // total is 64-bit, so even a file of many gigabytes cannot overflow it before folding.
    for (size_t i = 0; i < n; i += 2) total += (uint32_t)buf[i] | (uint32_t)buf[i + 1] << 8;
    at += n;
  }
  PeChecksumSum sum;
  sum.total = total;
  sum.length = fileSize;
  *checksum = PeChecksumValue(sum);
  return true;
}

// A byte's place in its word comes from the running length: even positions are the low byte and
// odd positions the high byte. Data can therefore be fed in pieces of any size: the bytes 0x34 and
// 0x12 add 0x1234 whether they are passed together or one per call.
void PeChecksumAdd(PeChecksumSum* sum, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++, sum->length++)
    sum->total += (sum->length & 1) ? (uint32_t)data[i] << 8 : data[i];
}

uint32_t PeChecksumValue(const PeChecksumSum& sum) {
  // Folding the carry after every word gives the total modulo 0xFFFF, except
  // that a sum of anything but zero words never folds to 0 (it is 0xFFFF).
  uint32_t folded = sum.total == 0 ? 0 : (uint32_t)(sum.total % 0xFFFF);
  if (sum.total != 0 && folded == 0) folded = 0xFFFF;
  return folded + (uint32_t)sum.length;
}

bool StampPeChecksum(int fd, uint64_t fileSize, uint64_t checksumField) {
  // The field's current value does not matter: ComputePeChecksum reads it as zero, so stamping a
  // file again gives the same value.
  uint32_t sum;
  uint8_t field[4];
  if (!ComputePeChecksum(fd, fileSize, checksumField, &sum)) return false;
  PutU32(field, sum);
  return WriteAllAt(fd, checksumField, field, sizeof field);
}

bool LocateRecord(const char* path, uint32_t* recordOffset, SfxConfigRecord* record,
                  std::string* why) {
  std::vector<uint8_t> head;
  uint64_t fileSize = 0;
  // Besides the first HEADER_READ_SIZE bytes, the call reports the whole file's size, which bounds
  // the search below.
  if (!ReadFileRange(path, 0, HEADER_READ_SIZE, &head, &fileSize)) {
    *why = std::string("cannot be read (") + strerror(errno) + ")";
    return false;
  }
  // Search the stub image only: the archive after it may hold anything.
  uint64_t end = fileSize;
  PeImage pe;
  std::string peWhy;
  // If the file does not parse as PE, the whole file is searched. Otherwise the search stops at
  // the earliest raw data of a section named kPayloadSectionName.
  if (ParsePe(head, fileSize, &pe, &peWhy)) {
    for (const PeSection& s : pe.sections)
      if (memcmp(s.name, kPayloadSectionName, 8) == 0 && s.rawSize && s.rawOffset < end)
        end = s.rawOffset;
  }
  // The record's offset is reported in 32 bits, so the search never goes past 4 GiB.
  if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
  // Piece by piece, each piece overlapping the last by a record's length.
  enum { PIECE = 1 << 20 };
  std::vector<uint8_t> piece;
  for (uint64_t at = 0; at + RECORD_SIZE <= end; at += PIECE) {
    // Example: the piece at 0 is 1 MiB plus RECORD_SIZE bytes, so a record starting just below 1
    // MiB is still read whole. Only starts below 1 MiB are tested there, so the next piece, at 1
    // MiB, does not test them again. The first signature found wins, and its record is copied out.
    size_t want = (size_t)((end - at < PIECE + RECORD_SIZE) ? end - at : PIECE + RECORD_SIZE);
    if (!ReadFileRange(path, at, want, &piece, &fileSize)) {
      *why = std::string("cannot be read (") + strerror(errno) + ")";
      return false;
    }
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
      {SFX_TEMP_MODE, "SFX_TEMP_MODE"},
      {SFX_WAIT_FOR_COMMAND, "SFX_WAIT_FOR_COMMAND"},
      {SFX_NO_ARCHIVER_BUTTON, "SFX_NO_ARCHIVER_BUTTON"},
  };
  // Known bits are named in the table's order, separated by spaces; any bits the table lacks
  // follow as one 0x%08X number. Zero flags give an empty string.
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

bool ReadPayloadTexts(const char* path, const SfxConfigRecord& record, std::vector<std::string>* texts,
                      bool* complete) {
  texts->clear();
  *complete = true;
  uint64_t begin = record.stringBlockOffset, end = record.firstLocalHeader, fileSize = 0;
  std::vector<uint8_t> block;
  // The texts lie between the string block offset and the first local header. A zero offset, a
  // backward range, a range over PAYLOAD_STRINGS_MAX or a short read returns false.
  if (begin == 0 || end < begin || end - begin > PAYLOAD_STRINGS_MAX ||
      !ReadFileRange(path, begin, (size_t)(end - begin), &block, &fileSize) || block.size() != end - begin)
    return false;
  size_t p = 0;
  // Up to five NUL-ended texts are taken. Reaching the block's end before five sets `complete` to
  // false and keeps the last text read, even an empty one just after a final NUL: a block "a\0"
  // gives "a" and "".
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
