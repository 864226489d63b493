/*
 * Reads .ico files into IconImage lists and rewrites or reads the resource section of a PE image.
 * ReplaceIcons, ReplaceResourcesOfType, ReadResourcesOfType and ReadIcons each parse the PE
 * headers first. They then flatten the section's three-level tree (type, name, language) into
 * Resource records with ReadResources. The two replace functions edit that flat list and hand it
 * to WriteResourceSection, which lays out a fresh tree with WriteResources and patches the section
 * header and optional header to the new size. ResourceKey's ordering decides the order of every
 * written directory's entries.
 */
#include "builder/image/icons.h"

#include <string.h>

#include <algorithm>

#include "builder/image/sfx_format.h"

enum : uint16_t { RT_ICON_TYPE = 3, RT_GROUP_ICON_TYPE = 14 };
// Index of the resource table among the optional header's data directories; the high bit marks a
// name in an entry's name field and a subdirectory in its target field, so both constants share
// one value.
enum : uint32_t { RESOURCE_DIRECTORY_ENTRY = 2, SUBDIRECTORY = 0x80000000u, NAMED = 0x80000000u };
// Byte sizes of the PE resource structures: a directory header followed by its 8-byte entries, and
// the 16-byte data entry each leaf points to (address, size, code page, reserved).
enum { DIRECTORY_HEADER = 16, DIRECTORY_ENTRY = 8, DATA_ENTRY = 16 };
// An .ico directory entry ends with a 32-bit file offset (16 bytes), where a group icon entry ends
// with a 16-bit image id (14 bytes); both follow the same 6-byte header.
enum { ICON_DIRECTORY = 6, ICON_FILE_ENTRY = 16, ICON_GROUP_ENTRY = 14 };
// A bigger icon is no icon a packager means: the self-check reads the whole
// image into memory at every start.
enum : size_t { ICON_FILE_MAX = 4u << 20 };

// An image that begins with these eight bytes is taken as a PNG picture without looking further.
static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// An image as the first 8 bytes of its directory entry describe it: the
// entries of an .ico file and of a group icon resource share them.
static IconImage Described(const uint8_t* entry) {
  // Byte 3 is reserved and skipped. The size and the offset or id from byte 8 on differ between
  // the two kinds of entry and are left to the callers.
  IconImage image;
  image.width = entry[0];
  image.height = entry[1];
  image.colourCount = entry[2];
  image.planes = GetU16(entry + 4);
  image.bitCount = GetU16(entry + 6);
  return image;
}

bool ParseIconFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images, std::string* why) {
  images->clear();
  const uint8_t* d = bytes.data();
  // The header's first word must be 0 and its second 1 (icon) or 2. A 2 passes this test only so
  // that the next check can name the file as a cursor.
  if (bytes.size() < ICON_DIRECTORY || GetU16(d) != 0 || (GetU16(d + 2) != 1 && GetU16(d + 2) != 2)) {
    *why = "is not an icon file (it does not start with an icon directory)";
    return false;
  }
  if (GetU16(d + 2) == 2) {
    *why = "is a cursor file, not an icon file";
    return false;
  }
  // The size limit comes after the header test, so an oversized file that is no icon at all is
  // still reported as not being an icon.
  if (bytes.size() > ICON_FILE_MAX) {
    *why = "is " + std::to_string(bytes.size()) + " bytes long; an icon file of at most 4 MiB is taken";
    return false;
  }
  uint16_t count = GetU16(d + 4);
  if (count == 0) {
    *why = "is an icon file without images";
    return false;
  }
  // Example: 3 images need 6 + 3 * 16 = 54 bytes of directory, so a 40-byte file listing 3 images
  // is refused here. `images` was cleared first and keeps images already read if a later one
  // fails.
  if (ICON_DIRECTORY + (size_t)count * ICON_FILE_ENTRY > bytes.size()) {
    *why = "is not a whole icon file: its directory lists " + std::to_string(count) +
           " images but the file ends inside the list";
    return false;
  }
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* e = d + ICON_DIRECTORY + i * ICON_FILE_ENTRY;
    uint32_t size = GetU32(e + 8), offset = GetU32(e + 12);
    std::string which = "image " + std::to_string(i + 1);
    // The 64-bit sum keeps an offset near 4 GiB from wrapping past the check. Empty images are
    // refused as well, so `data` below always points inside the file.
    if (size == 0 || (uint64_t)offset + size > bytes.size()) {
      *why = "is not a whole icon file: " + which + " lies past the end of the file";
      return false;
    }
    const uint8_t* data = d + offset;
    bool png = size >= sizeof kPngSignature && memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
    // A picture that is not a PNG must start with a bitmap header size of 40, 108 or 124
    // (BITMAPINFOHEADER, V4 or V5), hold that whole header, and have 1 in the planes word at
    // offset 12. `header` stays 0 for images shorter than 4 bytes, so that test fails.
    uint32_t header = size >= 4 ? GetU32(data) : 0;
    bool dib = (header == 40 || header == 108 || header == 124) && size >= header &&
               GetU16(data + 12) == 1;
    if (!png && !dib) {
      *why = "is not an icon file: " + which + " is neither a bitmap nor a PNG picture";
      return false;
    }
    // The entry's stated width, height and depth are copied as given and are not compared with the
    // picture itself.
    IconImage image = Described(e);
    image.data.assign(data, data + size);
    images->push_back(image);
  }
  return true;
}

// ---- the resource tree ----

// A resource's type, name or language: a number, or a name in UTF-16.
struct ResourceKey {
  // `id` counts only when `named` is false, and `name` only when it is true; IdKey leaves `name`
  // empty.
  bool named = false;
  uint32_t id = 0;
  std::vector<uint16_t> name;
};

// Names compare as std::vector compares, unit by unit in UTF-16, so a name sorts before any longer
// name it is a prefix of.
static bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Names come before numbers, each group in ascending order, as Windows
  // looks them up.
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  return a.name < b.name;
}
// Equality is derived from the ordering, so an unused `id` on a named key, or a stale `name` on a
// numbered key, never makes two keys differ.
static bool operator==(const ResourceKey& a, const ResourceKey& b) { return !(a < b) && !(b < a); }

// One leaf of the tree, flattened: the three keys on its path, its code page and its own copy of
// the bytes.
struct Resource {
  ResourceKey type, name, language;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

static ResourceKey IdKey(uint32_t id) {
  ResourceKey k;
  k.id = id;
  return k;
}

// Offsets inside the tree (entries, names, data entries) are relative to `base` and checked
// against `size`. Data entries instead hold image addresses, which FileOffsetOf turns into file
// offsets.
struct ResourceView {
  const std::vector<uint8_t>* file;
  const PeImage* pe;
  uint32_t base;  // file offset of the root directory
  uint32_t size;  // bytes from base that belong to the tree
};

// The file offset of an address of the image, and how many bytes of the
// section's data follow it; false when no section's data holds it.
static bool FileOffsetOf(const PeImage& pe, uint32_t rva, uint32_t* offset, uint32_t* room) {
  // Only raw data counts, so an address in a section's zero-filled tail past rawSize finds no
  // section. Example: a section at address 0x3000, raw offset 0x1200 and raw size 0x400 maps
  // 0x3100 to offset 0x1300 with 0x300 bytes of room.
  for (const PeSection& s : pe.sections) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
      *offset = s.rawOffset + (rva - s.virtualAddress);
      *room = s.rawSize - (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// With the NAMED bit clear the field is the number itself. Otherwise its low 31 bits give the
// offset from the root of a 16-bit length followed by that many UTF-16 units, and all of them must
// lie inside the tree.
static bool ReadKey(const ResourceView& v, uint32_t field, ResourceKey* key) {
  const uint8_t* d = v.file->data();
  if (!(field & NAMED)) {
    key->named = false;
    key->id = field;
    return true;
  }
  uint32_t at = field & ~NAMED;
  if ((uint64_t)at + 2 > v.size) return false;
  uint16_t length = GetU16(d + v.base + at);
  if ((uint64_t)at + 2 + 2u * length > v.size) return false;
  key->named = true;
  key->name.clear();
  for (uint16_t i = 0; i < length; i++) key->name.push_back(GetU16(d + v.base + at + 2 + 2 * i));
  return true;
}

// Walks the three levels (type, name, language) below the directory at
// `at`; keys holds the levels above.
static bool ReadDirectory(const ResourceView& v, uint32_t at, int level, ResourceKey keys[3],
                          std::vector<Resource>* out) {
  const uint8_t* d = v.file->data();
  if ((uint64_t)at + DIRECTORY_HEADER > v.size) return false;
  // The header words at 12 and 14 count the named and the numbered entries. The entries follow the
  // 16-byte header as one array.
  uint32_t entries = (uint32_t)GetU16(d + v.base + at + 12) + GetU16(d + v.base + at + 14);
  if ((uint64_t)at + DIRECTORY_HEADER + (uint64_t)entries * DIRECTORY_ENTRY > v.size) return false;
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t* e = d + v.base + at + DIRECTORY_HEADER + i * DIRECTORY_ENTRY;
    // keys[level] is overwritten for each entry, so keys[0..level] always hold the path being
    // walked when a leaf is reached.
    if (!ReadKey(v, GetU32(e), &keys[level])) return false;
    uint32_t target = GetU32(e + 4);
    bool subdirectory = (target & SUBDIRECTORY) != 0;
    // Three levels exactly: directories above the leaves, data entries at
    // the bottom. Anything else is not a tree this program writes or reads.
    if (subdirectory != (level < 2)) return false;
    // The level test above caps the recursion at three levels. A subdirectory entry that points
    // back at a parent therefore fails rather than looping.
    if (subdirectory) {
      if (!ReadDirectory(v, target & ~SUBDIRECTORY, level + 1, keys, out)) return false;
      continue;
    }
    // A data entry holds the data's image address, its size and its code page. The address must
    // fall in some section's raw data with `size` bytes to spare. The bytes are copied, so the
    // Resource outlives the file buffer.
    if ((uint64_t)target + DATA_ENTRY > v.size) return false;
    const uint8_t* leaf = d + v.base + target;
    uint32_t offset, room;
    uint32_t size = GetU32(leaf + 4);
    if (!FileOffsetOf(*v.pe, GetU32(leaf), &offset, &room) || size > room) return false;
    Resource r;
    r.type = keys[0];
    r.name = keys[1];
    r.language = keys[2];
    r.codePage = GetU32(leaf + 8);
    r.data.assign(d + offset, d + offset + size);
    out->push_back(r);
  }
  return true;
}

// The resource section and everything in it. `section` is the index of the
// section the resource directory starts, at its first byte.
static bool ReadResources(const std::vector<uint8_t>& file, const PeImage& pe, size_t* section,
                          std::vector<Resource>* resources, std::string* why) {
  // The resource table is data directory 2. A header listing 2 or fewer directories is treated as
  // having no resources, as is a zero address.
  const uint8_t* opt = file.data() + pe.optionalHeader;
  uint32_t rva = GetU32(opt + OPT_NUMBER_OF_RVA_AND_SIZES) > RESOURCE_DIRECTORY_ENTRY
                     ? GetU32(opt + OPT_DATA_DIRECTORIES + RESOURCE_DIRECTORY_ENTRY * 8)
                     : 0;
  if (rva == 0) {
    *why = "has no resources";
    return false;
  }
  // The tree is read only when a section's address equals the table's address exactly. That whole
  // section is taken as the tree's extent, which is what lets WriteResourceSection replace the
  // section wholesale.
  for (size_t i = 0; i < pe.sections.size(); i++) {
    const PeSection& s = pe.sections[i];
    if (s.virtualAddress != rva) continue;
    // A section whose raw data runs past the file ends the search and falls through to the refusal
    // below.
    if ((uint64_t)s.rawOffset + s.rawSize > file.size()) break;
    ResourceView view = {&file, &pe, s.rawOffset, s.rawSize};
    ResourceKey keys[3];
    resources->clear();
    if (!ReadDirectory(view, 0, 0, keys, resources)) {
      *why = "has a damaged resource directory";
      return false;
    }
    *section = i;
    return true;
  }
  *why = "has resources that do not begin a section of their own";
  return false;
}

// ---- writing the tree ----

static uint64_t AlignUp(uint64_t v, uint32_t alignment) {
  // Rounds up to a multiple of a non-zero `alignment`: AlignUp(13, 8) is 16 and AlignUp(16, 8)
  // stays 16. Working in 64 bits keeps values near 4 GiB from wrapping.
  return (v + alignment - 1) / alignment * alignment;
}

// The section's bytes for these resources, at address `rva`. Layout:
// directories, data entries, names, then the data, each piece on an
// 8-byte boundary.
static std::vector<uint8_t> WriteResources(std::vector<Resource> resources, uint32_t rva) {
  // The sort orders resources by type, name and then language, using ResourceKey's order. This
  // puts named keys before numbered ones in every directory, as the named and numbered counts
  // written below assume. It also makes each directory's resources adjacent so split can group
  // runs. The stable sort keeps duplicates in their given order.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  // The directories in the order they are written: the root, then one per
  // type, then one per (type, name). Each lists the indexes of the
  // resources that start its entries.
  struct Directory {
    int level;
    std::vector<size_t> first;  // per entry: first resource below it
    std::vector<size_t> count;  // per entry: how many resources below it
    uint32_t offset = 0;
  };
  // Groups the sorted range [from, to) into runs of equal keys at `level`. At level 2 the test is
  // always false, so each resource gets its own language entry.
  auto split = [&](size_t from, size_t to, int level) {
    Directory dir;
    dir.level = level;
    for (size_t i = from; i < to;) {
      size_t j = i + 1;
      while (j < to && (level == 0   ? resources[j].type == resources[i].type
                        : level == 1 ? resources[j].name == resources[i].name
                                     : false))
        j++;
      dir.first.push_back(i);
      dir.count.push_back(j - i);
      i = j;
    }
    return dir;
  };
  std::vector<Directory> dirs;
  // The directories are built breadth-first: the root, one per type, then one per (type, name) in
  // the order of the type directories' entries. The nextDir counter below relies on this order to
  // point each entry at its subdirectory.
  dirs.push_back(split(0, resources.size(), 0));
  for (size_t t = 0; t < dirs[0].first.size(); t++)
    dirs.push_back(split(dirs[0].first[t], dirs[0].first[t] + dirs[0].count[t], 1));
  size_t typeDirs = dirs.size();
  for (size_t t = 1; t < typeDirs; t++)
    for (size_t n = 0; n < dirs[t].first.size(); n++)
      dirs.push_back(split(dirs[t].first[n], dirs[t].first[n] + dirs[t].count[n], 2));

  // Example: two icons (type 3, names 1 and 2) and one group icon (type 14, name 1) give six
  // directories. The root takes 16 + 2 * 8 = 32 bytes at 0, type 3 takes 32 bytes at 32 and type
  // 14 takes 24 at 64. The three name directories take 24 bytes each at 88, 112 and 136. Data
  // entries then run from 160 to 208.
  uint32_t at = 0;
  for (Directory& dir : dirs) {
    dir.offset = at;
    at += DIRECTORY_HEADER + DIRECTORY_ENTRY * (uint32_t)dir.first.size();
  }
  uint32_t dataEntries = at;
  at += DATA_ENTRY * (uint32_t)resources.size();
  // Names: every named key of every level, written once each time it is used.
  std::vector<uint8_t> out(at, 0);
  // Returns the value for an entry's name field: the number itself, or NAMED with the offset of a
  // length-prefixed copy appended to `out`. Appending can move `out`'s storage, so the entry
  // pointer below is taken only after this call.
  auto writeName = [&](const ResourceKey& key) -> uint32_t {
    if (!key.named) return key.id;
    uint32_t offset = (uint32_t)out.size();
    out.resize(out.size() + 2 + 2 * key.name.size());
    PutU16(&out[offset], (uint16_t)key.name.size());
    for (size_t i = 0; i < key.name.size(); i++) PutU16(&out[offset + 2 + 2 * i], key.name[i]);
    return NAMED | offset;
  };
  std::vector<uint32_t> dataOffsets;
  // nextDir starts at 1, the first type directory. Each entry of a level 0 or 1 directory takes
  // the next directory in turn. Level 2 entries instead point at the data entry with their
  // resource's index.
  size_t nextDir = 1;
  for (size_t di = 0; di < dirs.size(); di++) {
    const Directory& dir = dirs[di];
    uint16_t named = 0, ids = 0;
    for (size_t e = 0; e < dir.first.size(); e++) {
      const Resource& r = resources[dir.first[e]];
      const ResourceKey& key = dir.level == 0 ? r.type : dir.level == 1 ? r.name : r.language;
      (key.named ? named : ids)++;
      uint32_t nameField = writeName(key);
      uint32_t target = dir.level < 2 ? (SUBDIRECTORY | dirs[nextDir++].offset)
                                      : dataEntries + DATA_ENTRY * (uint32_t)dir.first[e];
      uint8_t* entry = &out[dir.offset + DIRECTORY_HEADER + DIRECTORY_ENTRY * e];
      PutU32(entry, nameField);
      PutU32(entry + 4, target);
    }
    // The header's characteristics, time stamp and version fields stay zero, since `out` was
    // zero-filled.
    PutU16(&out[dir.offset + 12], named);
    PutU16(&out[dir.offset + 14], ids);
  }
  // Data goes last, each item first padded to 8 bytes. Its data entry records rva plus the item's
  // offset, because the section's first byte sits at `rva`.
  for (size_t i = 0; i < resources.size(); i++) {
    out.resize(AlignUp(out.size(), 8), 0);
    uint32_t offset = (uint32_t)out.size();
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
    uint8_t* leaf = &out[dataEntries + DATA_ENTRY * i];
    PutU32(leaf, rva + offset);
    PutU32(leaf + 4, (uint32_t)resources[i].data.size());
    PutU32(leaf + 8, resources[i].codePage);
  }
  return out;
}

// Writes `resources` as the image's resource section (section `index` of
// `pe`), in place of what it held; `what` names the new resources in a
// refusal.
static bool WriteResourceSection(std::vector<uint8_t>* image, const PeImage& pe, size_t index,
                                 const std::vector<Resource>& resources, const char* what, std::string* why) {
  const PeSection section = pe.sections[index];
  std::vector<uint8_t> bytes = WriteResources(resources, section.virtualAddress);
  // `used` is the tree's true length. It becomes the section's virtual size and the resource
  // directory's size, while the raw size is padded to the file alignment.
  uint32_t used = (uint32_t)bytes.size();

  // A section that is not the last one cannot grow past the room it has.
  bool last = true;
  // The section is last when no section starts at a higher address and no section with raw data
  // starts later in the file. Only then may it grow, with the file cut or extended at its end.
  for (const PeSection& s : pe.sections)
    if (s.virtualAddress > section.virtualAddress || (s.rawSize && s.rawOffset > section.rawOffset))
      last = false;
  uint32_t rawSize = (uint32_t)AlignUp(used, pe.fileAlignment);
  if (!last) {
    // A section that is not last keeps its raw size, and the new tree must fit both in that size
    // and in the address space up to the section's aligned end. Example: address 0x3000, virtual
    // size 0x1800 and section alignment 0x1000 give AlignUp(0x4800, 0x1000) - 0x3000 = 0x2000
    // bytes of room.
    uint64_t room = AlignUp((uint64_t)section.virtualAddress + std::max(section.virtualSize, section.rawSize),
                            pe.sectionAlignment) - section.virtualAddress;
    if (rawSize > section.rawSize || used > room) {
      *why = std::string("keeps its resources before other sections, with no room there for ") + what;
      return false;
    }
    rawSize = section.rawSize;
  }
  bytes.resize(rawSize, 0);
  // For the last section the file now ends right after the new raw data, so any bytes that
  // followed the old section are gone.
  if (last) image->resize(section.rawOffset + rawSize);
  std::copy(bytes.begin(), bytes.end(), image->begin() + section.rawOffset);

  uint8_t* d = image->data();
  uint8_t* h = d + section.headerOffset;
  // Bytes 8 and 16 of a section header are its virtual size and its raw data size.
  PutU32(h + 8, used);
  PutU32(h + 16, rawSize);
  uint8_t* opt = d + pe.optionalHeader;
  PutU32(opt + OPT_DATA_DIRECTORIES + RESOURCE_DIRECTORY_ENTRY * 8 + 4, used);
  // Unsigned arithmetic wraps modulo 2^32, so subtracting the old raw size and adding the new one
  // gives the right total even if the subtraction alone would go below zero.
  PutU32(opt + OPT_SIZE_OF_INITIALIZED_DATA, GetU32(opt + OPT_SIZE_OF_INITIALIZED_DATA) - section.rawSize + rawSize);
  // Example: address 0x5000, 5000 bytes used and section alignment 0x1000 give AlignUp(0x6388,
  // 0x1000) = 0x7000. A section that is not last cannot grow past its old aligned end, so its
  // image size stays.
  if (last)
    PutU32(opt + OPT_SIZE_OF_IMAGE, (uint32_t)AlignUp((uint64_t)section.virtualAddress + used, pe.sectionAlignment));
  return true;
}

// Only numbered types match; a named type never does.
static bool OfType(const Resource& r, uint32_t type) { return !r.type.named && r.type.id == type; }

bool ReplaceIcons(std::vector<uint8_t>* image, const std::vector<IconImage>& images, std::string* why) {
  PeImage pe;
  if (!ParsePe(*image, &pe, why)) return false;
  size_t index = 0;
  std::vector<Resource> resources;
  if (!ReadResources(*image, pe, &index, &resources, why)) return false;

  // The new icon keeps the language of the one it replaces.
  ResourceKey language = IdKey(0);
  for (const Resource& r : resources)
    if (OfType(r, RT_GROUP_ICON_TYPE)) {
      language = r.language;
      break;
    }
  // Every icon image is removed, including images no group names, so the new ids 1..n cannot
  // collide with old ones.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const Resource& r) {
                                   return OfType(r, RT_ICON_TYPE) || OfType(r, RT_GROUP_ICON_TYPE);
                                 }),
                  resources.end());
  Resource group;
  group.type = IdKey(RT_GROUP_ICON_TYPE);
  group.name = IdKey(1);
  group.language = language;
  // The group's data is a 6-byte header (reserved 0, type 1, count) and one 14-byte entry per
  // image, whose last word is the id of its icon resource. The reserved bytes stay zero from
  // resize. Example: 3 images give 6 + 3 * 14 = 48 bytes with ids 1, 2 and 3.
  group.data.resize(ICON_DIRECTORY + ICON_GROUP_ENTRY * images.size());
  PutU16(&group.data[2], 1);
  PutU16(&group.data[4], (uint16_t)images.size());
  for (size_t i = 0; i < images.size(); i++) {
    uint8_t* e = &group.data[ICON_DIRECTORY + ICON_GROUP_ENTRY * i];
    e[0] = images[i].width;
    e[1] = images[i].height;
    e[2] = images[i].colourCount;
    PutU16(e + 4, images[i].planes);
    PutU16(e + 6, images[i].bitCount);
    PutU32(e + 8, (uint32_t)images[i].data.size());
    PutU16(e + 12, (uint16_t)(i + 1));
    Resource icon;
    icon.type = IdKey(RT_ICON_TYPE);
    icon.name = IdKey((uint32_t)(i + 1));
    icon.language = language;
    icon.data = images[i].data;
    resources.push_back(icon);
  }
  // The list is not in order here; WriteResources sorts it.
  resources.push_back(group);
  return WriteResourceSection(image, pe, index, resources, "this icon", why);
}

bool ReplaceResourcesOfType(std::vector<uint8_t>* image, uint16_t type, const std::vector<NumberedResource>& items,
                            std::string* why) {
  PeImage pe;
  if (!ParsePe(*image, &pe, why)) return false;
  size_t index = 0;
  std::vector<Resource> resources;
  if (!ReadResources(*image, pe, &index, &resources, why)) return false;
  // Every resource of the type is removed, whatever its name or language, so `items` becomes the
  // whole new set; an empty `items` removes the type.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [type](const Resource& r) { return OfType(r, type); }),
                  resources.end());
  for (const NumberedResource& item : items) {
    Resource r;
    r.type = IdKey(type);
    r.name = IdKey(item.name);
    r.language = IdKey(item.language);
    r.codePage = item.codePage;
    r.data = item.data;
    resources.push_back(r);
  }
  return WriteResourceSection(image, pe, index, resources, "these resources", why);
}

bool ReadResourcesOfType(const std::vector<uint8_t>& file, uint16_t type, std::vector<NumberedResource>* items,
                         std::string* why) {
  items->clear();
  PeImage pe;
  if (!ParsePe(file, &pe, why)) return false;
  size_t index = 0;
  std::vector<Resource> resources;
  if (!ReadResources(file, pe, &index, &resources, why)) return false;
  for (const Resource& r : resources) {
    // Resources with a named name or language are left out, because NumberedResource holds only
    // numbers; ids are cut to 16 bits.
    if (!OfType(r, type) || r.name.named || r.language.named) continue;
    NumberedResource item;
    item.name = (uint16_t)r.name.id;
    item.language = (uint16_t)r.language.id;
    item.codePage = r.codePage;
    item.data = r.data;
    items->push_back(item);
  }
  return true;
}

bool ReadIcons(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* why) {
  images->clear();
  PeImage pe;
  if (!ParsePe(file, &pe, why)) return false;
  size_t index = 0;
  std::vector<Resource> resources;
  if (!ReadResources(file, pe, &index, &resources, why)) return false;
  // The tree is sorted: the first group icon met is the one the shell shows.
  const Resource* group = nullptr;
  for (const Resource& r : resources)
    if (!r.type.named && r.type.id == RT_GROUP_ICON_TYPE) {
      group = &r;
      break;
    }
  if (!group) {
    *why = "has no icon";
    return false;
  }
  const std::vector<uint8_t>& g = group->data;
  // count is read only when the 6-byte header is present. Example: 2 entries need 6 + 2 * 14 = 34
  // bytes.
  size_t count = g.size() >= ICON_DIRECTORY ? GetU16(&g[4]) : 0;
  if (g.size() < ICON_DIRECTORY || ICON_DIRECTORY + ICON_GROUP_ENTRY * count > g.size()) {
    *why = "has a damaged icon directory";
    return false;
  }
  for (size_t i = 0; i < count; i++) {
    const uint8_t* e = &g[ICON_DIRECTORY + ICON_GROUP_ENTRY * i];
    uint16_t id = GetU16(e + 12);
    const Resource* found = nullptr;
    // The first icon with the entry's id is taken. A later one in the group's language replaces
    // it, so the group's language wins when several languages hold that id.
    for (const Resource& r : resources)
      if (!r.type.named && r.type.id == RT_ICON_TYPE && !r.name.named && r.name.id == id &&
          (!found || r.language == group->language))
        found = &r;
    if (!found) {
      *why = "has an icon whose image " + std::to_string(id) + " is missing";
      return false;
    }
    // The description comes from the group entry, not from the icon data.
    IconImage image = Described(e);
    image.data = found->data;
    images->push_back(image);
  }
  return true;
}
