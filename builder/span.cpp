/*
 * Cuts a finished self-extractor into a set of disk-sized volumes. MakeSpannedSet builds the whole
 * self-extractor in a temporary staging folder. SplitWhole turns it into items (an optional
 * marker, each member, each central-directory entry, the end record), PlanSpan gives each item a
 * volume and offset, and VolumeWriter writes the byte stream across the volume files. The central
 * directory and end record are rewritten to name the disk and offset where each record lands, and
 * the program's headers and configuration record describe only what the program holds. Only once
 * every volume is written is the staging folder renamed to the requested folder.
 */
#include "builder/span.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "builder/archive/aes_field.h"
#include "builder/image/sfx_format.h"
#include "platform/tool_files.h"

enum : uint32_t {
  SIG_LOCAL = 0x04034B50u,
  SIG_CENTRAL = 0x02014B50u,
  SIG_END = 0x06054B50u,
};
// A data descriptor is counted as 16 bytes here, and CRYPT_HEADER as the bytes ahead of
// traditionally encrypted data.
enum { LOCAL_SIZE = 30, CENTRAL_SIZE = 46, END_SIZE = 22, DESCRIPTOR_SIZE = 16, CRYPT_HEADER = 12 };
// Windows copies a program started from removable media to the swap file
// first, so that its disk can be taken out while it runs.
enum : uint16_t { IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP = 0x0400 };
enum { PE_CHARACTERISTICS = 22 };  // from e_lfanew
// Disk numbers are 16-bit in the stub and in the ZIP records.
enum : uint32_t { MAX_VOLUMES = 0xFFFF };

// This marker opens the first .ZIP volume when the program is a file of its own.
static const uint8_t kSpanMarker[4] = {0x50, 0x4B, 0x07, 0x08};

// Accepts decimal digits with one optional unit letter k, m or g in either case, as powers of
// 1024: "10" is 10, "2k" is 2048 and "1M" is 1048576. Empty text, a leading non-digit, any other
// or longer suffix, 0 and a 64-bit overflow are rejected.
bool ParseSpanSize(const std::string& text, uint64_t* size) {
  size_t i = 0;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // (UINT64_MAX - 9) / 10 is the largest v for which v * 10 + 9 still fits, so the check comes
    // before the multiply.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + (uint64_t)(text[i] - '0');
    i++;
  }
  if (i == 0) return false;
  uint64_t unit = 1;
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'k': case 'K': unit = 1024; break;
      case 'm': case 'M': unit = 1024 * 1024; break;
      case 'g': case 'G': unit = 1024 * 1024 * 1024; break;
      default: return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (v == 0 || v > UINT64_MAX / unit) return false;
  *size = v * unit;
  return true;
}

// The disk number is zero-padded to three digits: disk 7 ends in 007, and disk 1234 in 1234.
std::string SpanLabel(unsigned disk) {
  char label[32];
  snprintf(label, sizeof label, "PKBACK# %03u", disk);
  return label;
}

// Lays the items out in order. An item's head, with its tail when it has no body, must lie whole
// on one volume. Its body may be split across volumes, with the tail kept beside the last body
// byte. The first volume starts at firstStart with firstRoom; each later one starts at 0 with
// room. A head larger than room fails with badItem, since even an empty volume could not hold it.
bool PlanSpan(const std::vector<SpanItem>& items, uint64_t firstStart, uint64_t firstRoom,
              uint64_t room, SpanPlan* plan, size_t* badItem) {
  plan->volumeLengths.clear();
  plan->volumeOf.clear();
  plan->offsetOf.clear();
  uint32_t volume = 0;
  uint64_t at = firstStart, capacity = firstRoom;
  // The current volume's length is the offset reached.
  auto nextVolume = [&] {
    plan->volumeLengths.push_back(at);
    volume++;
    at = 0;
    capacity = room;
  };
  for (size_t i = 0; i < items.size(); i++) {
    const SpanItem& item = items[i];
    uint64_t head = item.head + (item.body ? 0 : item.tail);
    if (head > room) {
      *badItem = i;
      return false;
    }
    // at > capacity can hold only on the first volume, when firstStart exceeds firstRoom. Either
    // way the head moves to a fresh volume.
    if (at > capacity || head > capacity - at) nextVolume();
    plan->volumeOf.push_back(volume);
    plan->offsetOf.push_back(at);
    at += head;
    uint64_t rest = item.body;
    while (rest) {
      uint64_t free = capacity > at ? capacity - at : 0;
      // The rest of the body and the tail both fit, so the item ends here.
      if (rest <= free && item.tail <= free - rest) {
        at += rest + item.tail;
        break;
      }
      // The descriptor goes with the last body byte, so at least one byte
      // moves on when a descriptor follows.
      uint64_t here = rest <= free ? rest - (item.tail ? 1 : 0) : free;
      // The part carried over is made a multiple of 4 by keeping fewer bytes here. With rest 10
      // and free 7, here is 7, 3 would move, and shortBy is 1, so 6 stay and 4 move on. When here
      // is below shortBy, nothing stays.
      uint64_t shortBy = (4 - (rest - here) % 4) % 4;
      here = here >= shortBy ? here - shortBy : 0;
      at += here;
      rest -= here;
      nextVolume();
    }
  }
  // There is one length per volume, and each offset in offsetOf is within its item's own volume.
  plan->volumeLengths.push_back(at);
  return true;
}

// Makes one item per local record between from and to, each record expected right after the last.
// Head is the header, name and extra, plus what must not be split: the encryption header, or an
// AES member's salt and verifier. Body is the rest of the data. Tail is the AES code and the
// descriptor. On failure badAt holds the record that is not a local header, is cut short, or runs
// past to.
bool SpanMemberItems(const std::vector<uint8_t>& file, uint64_t from, uint64_t to,
                     std::vector<SpanItem>* items, std::vector<SpanMember>* members, uint64_t* badAt) {
  items->clear();
  members->clear();
  for (uint64_t at = from; at < to;) {
    *badAt = at;
    if (to > file.size() || at + LOCAL_SIZE > to || GetU32(&file[at]) != SIG_LOCAL) return false;
    const uint8_t* h = &file[at];
    uint16_t flags = GetU16(h + 6);
    uint32_t compressed = GetU32(h + 18), uncompressed = GetU32(h + 22);
    uint16_t nameLength = GetU16(h + 26), extraLength = GetU16(h + 28);
    if (at + LOCAL_SIZE + nameLength > to) return false;
    SpanMember m;
    m.offset = at;
    m.name.assign((const char*)h + LOCAL_SIZE, nameLength);
    uint32_t descriptor = (flags & 8) ? DESCRIPTOR_SIZE : 0;
    SpanItem item;
    item.head = LOCAL_SIZE + nameLength + extraLength;
    bool folder = nameLength && (m.name.back() == '/' || m.name.back() == '\\');
    if (folder) {
      // A folder entry's data is passed with a seek, which never changes disks.
      if (uncompressed && compressed) return false;
      item.head += compressed + descriptor;
    } else {
      // The encryption header is read in one piece, without a disk change;
      // so are an AES member's salt and verifier, and its authentication
      // code after the data.
      uint32_t crypt = (flags & 1) ? (uint32_t)CRYPT_HEADER : 0, code = 0;
      if ((flags & 1) && GetU16(h + 8) == AES_METHOD && at + LOCAL_SIZE + nameLength + extraLength <= to) {
        AesField aes = FindAesField(h + LOCAL_SIZE + nameLength, extraLength);
        if (aes.strength) {
          crypt = AesSaltSize(aes.strength) + AES_VERIFIER_SIZE;
          code = AES_CODE_SIZE;
        }
      }
      // When the data is shorter than header and code together, all of it becomes header, so body
      // cannot underflow. For example, compressed 8 with traditional encryption gives head + 8,
      // body 0, and the descriptor then joins the head.
      if (compressed < crypt + code) crypt = compressed, code = 0;
      item.head += crypt;
      item.body = compressed - crypt - code;
      item.tail = code + descriptor;
      if (!item.body) {
        // No data byte to travel with: the descriptor belongs to the head.
        item.head += item.tail;
        item.tail = 0;
      }
    }
    // The next record is looked for right after this one's whole length.
    m.length = item.head + item.body + item.tail;
    if (at + m.length > to) return false;
    items->push_back(item);
    members->push_back(m);
    at += m.length;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Making the set

namespace {

// Writes a stream of bytes into consecutive volume files, each as long as
// the plan says.
struct VolumeWriter {
  // These are the planned length of each volume, pointing into the caller's plan.
  const std::vector<uint64_t>* lengths;
  std::vector<std::string> paths;
  bool firstIsProgram = false;
  // This is the number of volume files opened so far, so the open one is paths[volume - 1]; left
  // is what it still takes.
  size_t volume = 0;
  uint64_t left = 0;
  // It is -1 when no volume is open, and Emit opens the next one on demand.
  int fd = -1;
  std::string failedPath;
  int savedErrno = 0;
  // A first volume that is the program gets its PE checksum when it is
  // closed: the sum of what went into it.
  PeChecksumSum programSum;
  // This is the offset of the PE checksum field in the first volume, written when it is closed.
  uint64_t checksumField = 0;
};

// A write may take fewer bytes than asked, so it loops; a return of 0 or less gives false.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count) {
    long n = ToolWrite(fd, data, count);
    if (n <= 0) return false;
    data += n;
    count -= (size_t)n;
  }
  return true;
}

bool Fail(VolumeWriter& w, const std::string& path) {
  w.failedPath = path;
  // EIO is recorded when errno is 0, so the message always has a reason.
  w.savedErrno = errno ? errno : EIO;
  return false;
}

// Closing the first volume of an .EXE set writes the checksum of every byte emitted into it, with
// a positioned write at checksumField. A failed close or checksum write reports that volume's
// path.
bool CloseVolume(VolumeWriter& w) {
  if (w.fd < 0) return true;
  int fd = w.fd;
  w.fd = -1;
  bool ok = true;
  if (w.volume == 1 && w.firstIsProgram) {
    uint8_t field[4];
    PutU32(field, PeChecksumValue(w.programSum));
    ok = WriteAllAt(fd, w.checksumField, field, sizeof field);
  }
  if (!ToolClose(fd) || !ok) return Fail(w, w.paths[w.volume - 1]);
  return true;
}

// When no file is open or the current one is full, it closes it and opens the next path with its
// planned length; otherwise it writes as much as fits. Bytes beyond the last planned volume fail
// with EOVERFLOW on the last path.
bool Emit(VolumeWriter& w, const uint8_t* data, size_t count) {
  while (count) {
    if (w.fd < 0 || w.left == 0) {
      if (!CloseVolume(w)) return false;
      if (w.volume >= w.paths.size()) {
        errno = EOVERFLOW;
        return Fail(w, w.paths.back());
      }
      // A volume that is also the program must be executable.
      w.fd = ToolCreate(w.paths[w.volume], w.volume == 0 && w.firstIsProgram);
      if (w.fd < 0) return Fail(w, w.paths[w.volume]);
      w.left = (*w.lengths)[w.volume];
      w.volume++;
      continue;
    }
    size_t n = count < w.left ? count : (size_t)w.left;
    if (!WriteAll(w.fd, data, n)) return Fail(w, w.paths[w.volume - 1]);
    // Only the first volume's bytes feed the checksum, and only when that volume is the program.
    if (w.volume == 1 && w.firstIsProgram) PeChecksumAdd(&w.programSum, data, n);
    data += n;
    count -= n;
    w.left -= n;
  }
  return true;
}

// Shows up to 60 bytes in quotes, with control bytes and DEL as '?' and "..." after a longer name.
// Bytes from 0x80 up pass unchanged.
std::string Shown(const std::string& name) {
  std::string s;
  for (size_t i = 0; i < name.size() && i < 60; i++)
    s += (unsigned char)name[i] < 0x20 || name[i] == 0x7F ? '?' : name[i];
  if (name.size() > 60) s += "...";
  return "\"" + s + "\"";
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

// The work of MakeSpannedSet once the whole self-extractor lies at `whole`;
// the disk folders go into `staging`.
bool SplitWhole(const std::string& whole, const std::string& staging, const std::string& name,
                const SpanOptions& span, std::string* error, MakeReport* report) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(whole.c_str(), &file)) {
    *error = whole + ": cannot be read (" + strerror(errno) + ")";
    return false;
  }
  uint32_t recordAt = 0;
  SfxConfigRecord record;
  std::string why;
  if (!LocateRecord(whole.c_str(), &recordAt, &record, &why)) {
    *error = whole + ": " + why;
    return false;
  }
  const uint64_t firstLocal = record.firstLocalHeader, sectionRaw = record.stringBlockOffset;
  const uint64_t endAt = record.endRecordOffset;
  // The end record must lie where the record says, carry its signature, and come after the first
  // member, which in turn follows the string block.
  if (endAt + END_SIZE > file.size() || GetU32(&file[endAt]) != SIG_END || firstLocal > endAt ||
      sectionRaw > firstLocal) {
    *error = whole + ": the self-extractor just made is not laid out as expected";
    return false;
  }
  const uint8_t* end = &file[endAt];
  uint16_t entries = GetU16(end + 10);
  uint64_t centralStart = GetU32(end + 16), centralSize = GetU32(end + 12);
  // The directory must end exactly at the end record and start at or after the first member.
  if (centralStart + centralSize != endAt || centralStart < firstLocal) {
    *error = whole + ": the self-extractor just made is not laid out as expected";
    return false;
  }
  // The zero fill that made the file end on a section boundary was counted
  // into the comment; it has no place in a volume.
  std::vector<uint8_t> comment(end + END_SIZE, end + END_SIZE + GetU16(end + 20));
  while (!comment.empty() && comment.back() == 0) comment.pop_back();

  // The image is every byte before the first member; the program file or the first .EXE volume is
  // made from it.
  std::vector<uint8_t> image(file.begin(), file.begin() + (ptrdiff_t)firstLocal);
  PeImage pe;
  // The payload section must be last and begin at the string block, since its header is rewritten
  // below to cover only the payload the program keeps.
  if (!ParsePe(file, &pe, &why) || pe.sections.empty() ||
      memcmp(pe.sections.back().name, kPayloadSectionName, 8) != 0 ||
      pe.sections.back().rawOffset != sectionRaw) {
    *error = whole + ": the self-extractor just made has no payload section at its end";
    return false;
  }

  // The byte stream over the volumes: [marker] members, central directory,
  // end record.
  std::vector<SpanItem> items;
  // With .ZIP volumes the stream opens with the marker, a 4-byte head with no body.
  if (!span.exeVolumes) items.push_back({sizeof kSpanMarker, 0, 0});
  std::vector<SpanMember> members;
  std::vector<SpanItem> memberItems;
  uint64_t badAt = 0;
  if (!SpanMemberItems(file, firstLocal, centralStart, &memberItems, &members, &badAt)) {
    *error = whole + ": the archive just made cannot be walked at offset " + std::to_string(badAt);
    return false;
  }
  // Central entries store their member's local header offset, and this map turns that offset into
  // the member's item.
  std::map<uint64_t, size_t> itemOfMember;  // local header offset -> item
  for (size_t i = 0; i < members.size(); i++) {
    itemOfMember[members[i].offset] = items.size();
    items.push_back(memberItems[i]);
  }
  std::vector<uint8_t> central(file.begin() + (ptrdiff_t)centralStart,
                               file.begin() + (ptrdiff_t)endAt);
  std::vector<size_t> centralAt;  // offset of each entry in `central`
  size_t firstCentralItem = items.size();
  // Entries are walked by the stored count. Each is the fixed part plus its three stored lengths,
  // and each becomes a bodiless item that never splits.
  for (size_t at = 0, i = 0; i < entries; i++) {
    if (at + CENTRAL_SIZE > central.size() || GetU32(&central[at]) != SIG_CENTRAL) {
      *error = whole + ": the central directory just made cannot be read";
      return false;
    }
    size_t length = CENTRAL_SIZE + GetU16(&central[at + 28]) + GetU16(&central[at + 30]) +
                    GetU16(&central[at + 32]);
    centralAt.push_back(at);
    items.push_back({length, 0, 0});
    at += length;
  }
  size_t endItem = items.size();
  items.push_back({END_SIZE + comment.size(), 0, 0});

  // Disk 1 holds the program; with .ZIP names its first volume beside it.
  uint64_t fileAlignment = pe.fileAlignment ? pe.fileAlignment : 512;
  uint64_t blockLength = firstLocal - sectionRaw;
  // With .ZIP volumes the program file is the image up to the string block, plus the block rounded
  // up to the file alignment. For example, sectionRaw 0x3000, a 0x150-byte block and alignment
  // 0x200 give 0x3200. With .EXE volumes the program is part of the stream.
  uint64_t programLength = span.exeVolumes
                               ? 0
                               : sectionRaw + (blockLength + fileAlignment - 1) / fileAlignment * fileAlignment;
  uint64_t programOnDisk = span.exeVolumes ? firstLocal : programLength;
  // Disk 1 must hold the program, and with .ZIP volumes the marker after it.
  if (programOnDisk + (span.exeVolumes ? 0 : sizeof kSpanMarker) > span.volumeSize) {
    *error = "--span " + Bytes(span.volumeSize) + " is too small: the self-extractor alone takes " +
             Bytes(programOnDisk) + " on disk 1";
    return false;
  }
  // With .EXE volumes the image already fills the first volume up to firstLocal, out of the whole
  // volume size. With .ZIP volumes the first volume file starts empty, with what the program
  // leaves.
  uint64_t firstStart = span.exeVolumes ? firstLocal : 0;
  uint64_t firstRoom = span.exeVolumes ? span.volumeSize : span.volumeSize - programLength;
  SpanPlan plan;
  size_t bad = 0;
  if (!PlanSpan(items, firstStart, firstRoom, span.volumeSize, &plan, &bad)) {
    // Member items follow the marker, so member k is item firstMember + k. Any other failing item
    // is a central header or the end record.
    size_t firstMember = firstCentralItem - members.size();
    std::string what = bad < firstCentralItem && bad >= firstMember
                           ? "the headers of member " + Shown(members[bad - firstMember].name)
                           : std::string(bad == endItem ? "the end record" : "a central-directory header");
    *error = "--span " + Bytes(span.volumeSize) + " is too small: " + what + " take " +
             Bytes(items[bad].head + (items[bad].body ? 0 : items[bad].tail)) +
             ", which must lie whole on one disk";
    return false;
  }
  size_t volumes = plan.volumeLengths.size();
  if (volumes > MAX_VOLUMES) {
    *error = "--span " + Bytes(span.volumeSize) + " would make " + std::to_string(volumes) +
             " disks; a set has at most 65535";
    return false;
  }

  // Central directory and end record as they lie in the set: each entry
  // names the disk of its local header and the offset there.
  for (size_t i = 0; i < entries; i++) {
    // The stored whole-file offset finds the member's item. It is replaced by the offset within
    // that item's volume, and the disk field by the volume number counted from 0.
    uint8_t* c = &central[centralAt[i]];
    auto found = itemOfMember.find(GetU32(c + 42));
    if (found == itemOfMember.end()) {
      *error = whole + ": a central-directory entry of the archive just made names no member";
      return false;
    }
    PutU16(c + 34, (uint16_t)plan.volumeOf[found->second]);
    PutU32(c + 42, (uint32_t)plan.offsetOf[found->second]);
  }
  uint32_t lastVolume = (uint32_t)volumes - 1;
  uint16_t entriesOnLast = 0;
  // Only entries whose items lie on the last volume count toward the end record's per-disk count.
  for (size_t i = 0; i < entries; i++)
    if (plan.volumeOf[firstCentralItem + i] == lastVolume) entriesOnLast++;
  // With no entries, the directory is taken to start where the end record lies.
  size_t centralItem = entries ? firstCentralItem : endItem;
  std::vector<uint8_t> endRecord(end, end + END_SIZE);
  PutU16(&endRecord[4], (uint16_t)lastVolume);
  PutU16(&endRecord[6], (uint16_t)plan.volumeOf[centralItem]);
  PutU16(&endRecord[8], entriesOnLast);
  PutU32(&endRecord[16], (uint32_t)plan.offsetOf[centralItem]);
  PutU16(&endRecord[20], (uint16_t)comment.size());
  endRecord.insert(endRecord.end(), comment.begin(), comment.end());

  // The program: its payload section now holds what of the payload lies in
  // its own file, it runs from the swap file, it is spanned, and it has no
  // end record of its own to probe.
  uint64_t payloadHere = span.exeVolumes ? plan.volumeLengths[0] - sectionRaw : blockLength;
  uint64_t rawHere = span.exeVolumes
                         ? payloadHere / fileAlignment * fileAlignment
                         : (payloadHere + fileAlignment - 1) / fileAlignment * fileAlignment;
  const PeSection& payload = pe.sections.back();
  uint8_t* sectionHeader = &image[payload.headerOffset];
  PutU32(sectionHeader + 8, (uint32_t)payloadHere);
  PutU32(sectionHeader + 16, (uint32_t)rawHere);
  PutU32(sectionHeader + 20, rawHere ? (uint32_t)sectionRaw : 0);
  uint8_t* opt = &image[pe.optionalHeader];
  uint64_t imageSize = (uint64_t)payload.virtualAddress + payloadHere;
  // This is the section's virtual address plus its new size, rounded up to the section alignment.
  imageSize = (imageSize + pe.sectionAlignment - 1) / pe.sectionAlignment * pe.sectionAlignment;
  PutU32(opt + OPT_SIZE_OF_IMAGE, (uint32_t)imageSize);
  PutU32(opt + OPT_SIZE_OF_INITIALIZED_DATA,
         GetU32(opt + OPT_SIZE_OF_INITIALIZED_DATA) - payload.rawSize + (uint32_t)rawHere);
  uint8_t* characteristics = &image[pe.lfanew + PE_CHARACTERISTICS];
  PutU16(characteristics, GetU16(characteristics) | IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP);
  // The whole file's PE checksum is not the program's: the program's own is
  // summed as it is written.
  PutU32(opt + OPT_CHECKSUM, 0);
  uint8_t* r = &image[recordAt];
  uint32_t flags = GetU32(r + RECORD_FLAGS) | SFX_SPANNED;
  if (span.exeVolumes) flags |= SFX_SPANNED_EXE_VOLUMES;
  PutU32(r + RECORD_FLAGS, flags);
  PutU32(r + RECORD_END_RECORD, 0);
  // The CRC is recomputed over the changed image only when the record held one, using the new
  // flags, so a header-skipping CRC still skips the headers.
  if (GetU32(r + RECORD_IMAGE_CRC)) {
    PutU32(r + RECORD_IMAGE_CRC, 0);
    PutU32(r + RECORD_IMAGE_CRC,
           ComputeImageCrc(image.data(), (uint32_t)image.size(), recordAt + RECORD_IMAGE_CRC, flags));
  }

  // The disk folders.
  std::string stem = name.substr(0, name.rfind('.'));
  std::string volumeName = stem + (span.exeVolumes ? ".EXE" : ".ZIP");
  VolumeWriter w;
  w.lengths = &plan.volumeLengths;
  w.firstIsProgram = span.exeVolumes;
  w.checksumField = pe.optionalHeader + OPT_CHECKSUM;
  // Every disk folder, disk1 to diskN, gets its label file before any data is written.
  for (size_t v = 0; v < volumes; v++) {
    std::string disk = staging + "/disk" + std::to_string(v + 1);
    std::string label = SpanLabel((unsigned)(v + 1));
    int fd = ToolMakeFolder(disk) ? ToolCreate(disk + "/.windows-label", false) : -1;
    bool ok = fd >= 0 && WriteAll(fd, (const uint8_t*)label.data(), label.size());
    if (fd >= 0 && !ToolClose(fd)) ok = false;
    if (!ok) {
      *error = disk + ": cannot be written (" + strerror(errno) + ")";
      return false;
    }
    w.paths.push_back(disk + "/" + (v == 0 && span.exeVolumes ? name : volumeName));
  }
  bool ok = true;
  if (!span.exeVolumes) {
    std::string program = staging + "/disk1/" + name;
    // The program file is the image zero-padded to programLength, with the PE checksum of exactly
    // those bytes written into it.
    image.resize(programLength, 0);
    PeChecksumSum sum;
    PeChecksumAdd(&sum, image.data(), image.size());
    PutU32(image.data() + pe.optionalHeader + OPT_CHECKSUM, PeChecksumValue(sum));
    int fd = ToolCreate(program, true);
    ok = fd >= 0 && WriteAll(fd, image.data(), image.size());
    if (fd >= 0 && !ToolClose(fd)) ok = false;
    if (!ok) {
      *error = program + ": cannot be written (" + strerror(errno) + ")";
      return false;
    }
    // The marker opens volume 1 when the program is separate. With .EXE volumes, the image itself
    // opens volume 1.
    ok = Emit(w, kSpanMarker, sizeof kSpanMarker);
  } else {
    ok = Emit(w, image.data(), image.size());
  }
  // Members are copied byte for byte in walk order, then come the rewritten directory and the end
  // record. CloseVolume ends the last volume.
  for (size_t i = 0; ok && i < members.size(); i++)
    ok = Emit(w, &file[members[i].offset], (size_t)members[i].length);
  ok = ok && Emit(w, central.data(), central.size()) &&
       Emit(w, endRecord.data(), endRecord.size()) && CloseVolume(w);
  if (!ok) {
    if (w.fd >= 0) ToolClose(w.fd);
    *error = w.failedPath + ": cannot be written (" + strerror(w.savedErrno) + ")";
    return false;
  }
  // Every planned volume must have been opened, and the last one filled exactly.
  if (w.volume != volumes || w.left != 0) {
    *error = "the volumes of the set came out other than planned";
    return false;
  }
  report->disks = volumes;
  // This counts the separate program file, if there is one, plus every volume's length.
  report->bytesOut = span.exeVolumes ? 0 : programLength;
  for (uint64_t length : plan.volumeLengths) report->bytesOut += length;
  return true;
}

}  // namespace

// Checks the name and options, then builds the whole self-extractor as whole.exe in a fresh
// temporary folder beside span.dir and splits it there. It then removes whole.exe and renames the
// temporary folder to span.dir. Any failure removes the temporary folder, and report is set only
// on success.
bool MakeSpannedSet(const MakeOptions& o, const SpanOptions& span, std::string* error, MakeReport* report) {
  std::string name = o.output.substr(o.output.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  // The name needs a nonempty stem, a dot and exactly three characters: SETUP.EXE passes, while
  // SETUP, .EXE and SETUP.EXEC fail.
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) {
    *error = o.output +
             ": a spanned self-extractor's name needs a three-letter extension (SETUP.EXE): "
             "its volume files are named by replacing it";
    return false;
  }
  if (span.volumeSize == 0) {
    *error = "--span needs a size above 0";
    return false;
  }
  if (span.dir.empty()) {
    *error = "--span needs --span-dir, the folder that receives the disk folders";
    return false;
  }
  ToolFileInfo existing;
  std::vector<std::string> inside;
  // span.dir may be missing or an empty folder. A file, an unlistable folder or a folder with
  // entries is refused.
  if (ToolStat(span.dir, &existing) && (!existing.folder || !ToolListFolder(span.dir, &inside) || !inside.empty())) {
    *error = span.dir + ": already exists and is not an empty folder";
    return false;
  }
  std::string dir = span.dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string stagingDir = dir + ".tmp-XXXXXX";
  if (!ToolMakeTempFolder(&stagingDir)) {
    *error = span.dir + ": cannot be written (" + strerror(errno) + ")";
    return false;
  }
  MakeOptions whole = o;
  whole.output = stagingDir + "/whole.exe";
  // The whole file records the set's name, not whole.exe, as its original file name.
  whole.identity.originalFilename = name;
  // A set written inside the folder it is made from leaves itself out.
  whole.leaveOut.push_back(stagingDir);
  whole.leaveOut.push_back(span.dir);
  MakeReport made;
  bool ok = MakeSelfExtractor(whole, error, &made) &&
            SplitWhole(whole.output, stagingDir, name, span, error, &made);
  if (ok) {
    ToolRemove(whole.output);
    ToolRemove(dir);  // empty, checked above, when it exists
    if (!ToolRename(stagingDir, dir)) {
      *error = span.dir + ": cannot be written (" + strerror(errno) + ")";
      ok = false;
    }
  }
  if (!ok) ToolRemoveTree(stagingDir);
  if (ok && report) *report = made;
  return ok;
}
