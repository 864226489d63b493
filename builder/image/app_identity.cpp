/*
 * Builds and reads back a Windows program's identity resources: the manifest naming an elevation
 * level and optionally Common Controls 6, and the VS_VERSIONINFO resource with its fixed numbers
 * and string table. CheckIdentity vets the options before BuildManifest and BuildVersionInfo
 * produce the resource bytes. ReadFileIdentity goes the other way: it parses the PE head, reads
 * the image up to its end, and decodes the first manifest and version resources found.
 * kVersionTexts ties each AppIdentity text field to its option and string-table key, and the
 * checker, the builder and WantsVersionInfo all walk it.
 */
#include "builder/image/app_identity.h"

#include <string.h>

#include "builder/image/icons.h"
#include "builder/image/sfx_format.h"
#include "platform/utf8.h"

// CheckIdentity accepts exactly these strings, compared case-sensitively.
const char* const kElevationLevels[3] = {"asInvoker", "highestAvailable", "requireAdministrator"};

bool ParseFourPartVersion(const std::string& text, uint16_t parts[4]) {
  size_t at = 0;
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      at++;
    }
    size_t start = at;
    uint32_t value = 0;
    // The six-digit cap keeps value at most 999999, well inside 32 bits, before the 0xFFFF check.
    // A seventh digit stops the loop and then fails as a missing dot or trailing text.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
      value = value * 10 + (uint32_t)(text[at++] - '0');
    if (at == start || value > 0xFFFF) return false;
    parts[i] = (uint16_t)value;
  }
  return at == text.size();
}

// The code points of valid UTF-8 as UTF-16 units.
static std::vector<uint16_t> Utf16Of(const std::string& text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = (uint8_t)text[i];
    // The lead byte gives the number of continuation bytes. A sequence cut short at the end of the
    // text uses only the bytes present, since the inner loop stops at text.size().
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    for (int k = 1; k <= extra && i + k < text.size(); k++) c = c << 6 | ((uint8_t)text[i + k] & 0x3F);
    i += 1 + extra;
    // A code point above the BMP becomes a surrogate pair. For example, U+1F600 less 0x10000 is
    // 0xF600, giving 0xD83D then 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back((uint16_t)(0xD800 | c >> 10));
      out.push_back((uint16_t)(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back((uint16_t)c);
    }
  }
  return out;
}

static std::string Utf8Of(const uint16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; i++) {
    uint32_t c = units[i];
    // A high surrogate directly followed by a low one is joined into one code point; any other
    // unit goes to AppendUtf8 as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    AppendUtf8(&out, c);
  }
  return out;
}

struct VersionText {
  // A pointer to member lets one loop reach each text field of any AppIdentity.
  const std::string AppIdentity::*field;
  const char* option;
  const char* key;  // the string table's name for it
};
static const VersionText kVersionTexts[] = {
    {&AppIdentity::company, "--company", "CompanyName"},
    {&AppIdentity::description, "--description", "FileDescription"},
    {&AppIdentity::fileVersion, "--file-version", "FileVersion"},
    {&AppIdentity::copyright, "--copyright", "LegalCopyright"},
    {&AppIdentity::productName, "--product-name", "ProductName"},
    {&AppIdentity::productVersion, "--product-version", "ProductVersion"},
};

bool CheckIdentity(const AppIdentity& id, std::string* why) {
  bool known = false;
  for (const char* level : kElevationLevels) known = known || id.elevation == level;
  if (!known) {
    *why = "--elevation takes asInvoker, highestAvailable or requireAdministrator, not \"" + id.elevation + "\"";
    return false;
  }
  if (id.look != "classic" && id.look != "modern") {
    *why = "--look takes classic or modern, not \"" + id.look + "\"";
    return false;
  }
  for (const VersionText& t : kVersionTexts) {
    const std::string& text = id.*t.field;
    // Empty texts need no checks; the builder leaves them out of the string table.
    if (text.empty()) continue;
    uint16_t parts[4];
    // Only the two version fields must parse as four numbers. Every text must be valid UTF-8 and
    // fit VERSION_TEXT_MAX UTF-16 units, counted after conversion, so a character outside the BMP
    // counts twice.
    bool version = t.field == &AppIdentity::fileVersion || t.field == &AppIdentity::productVersion;
    if (version && !ParseFourPartVersion(text, parts)) {
      *why = std::string(t.option) + " takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not \"" +
             text + "\"";
      return false;
    }
    if (!ValidUtf8(text)) {
      *why = std::string("the ") + t.option + " text is not valid UTF-8";
      return false;
    }
    size_t units = Utf16Of(text).size();
    if (units > VERSION_TEXT_MAX) {
      *why = std::string("the ") + t.option + " text is " + std::to_string(units) +
             " characters long; the version information holds at most " + std::to_string(VERSION_TEXT_MAX);
      return false;
    }
  }
  return true;
}

// Only the six option texts count; OriginalFilename, which the builder always adds, does not
// request a version resource by itself.
bool WantsVersionInfo(const AppIdentity& id) {
  for (const VersionText& t : kVersionTexts)
    if (!(id.*t.field).empty()) return true;
  return false;
}

// level goes into the attribute unescaped, so it is expected to be one of kElevationLevels, as
// CheckIdentity ensures.
std::string BuildManifest(const std::string& level, bool modernLook) {
  // The operating system ids are Windows' own: Vista, 7, 8, 8.1 and 10
  // (which Windows 11 shares).
  static const char* const kSupported[] = {
      "e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
      "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
      "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"};
  std::string m =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
      "<requestedExecutionLevel level=\"" +
      level +
      "\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>\n"
      "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>\n";
  for (const char* os : kSupported) m += std::string("<supportedOS Id=\"{") + os + "}\"/>\n";
  m += "</application></compatibility>\n"
       "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\n"
       "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
       "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2,PerMonitor"
       "</dpiAwareness>\n"
       "</windowsSettings></application>\n";
  // This dependency line holds the exact text ManifestNamesCommonControls6 searches for when the
  // file is read back.
  if (modernLook)
    m += "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
         "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
         "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>\n";
  m += "</assembly>\n";
  return m;
}

// ---- VS_VERSIONINFO ----

enum : uint32_t { FIXED_SIGNATURE = 0xFEEF04BDu, FIXED_SIZE = 52 };

// Pads with zero bytes to the next multiple of 4.
static void Pad4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

// Writes little-endian UTF-16 followed by a zero terminator unit.
static void PutUnits(std::vector<uint8_t>* out, const std::vector<uint16_t>& units) {
  for (uint16_t u : units) {
    out->push_back((uint8_t)u);
    out->push_back((uint8_t)(u >> 8));
  }
  out->push_back(0);
  out->push_back(0);
}

// One block: length, value length, type, key, the value and the children,
// each on a 4-byte boundary. Every block starts on one, so the boundaries
// are the resource's own.
static std::vector<uint8_t> Block(const char* key, uint16_t valueLength, uint16_t type,
                                  const std::vector<uint8_t>& value, const std::vector<std::vector<uint8_t>>& children) {
  // The six header bytes start as zeros and are filled last, once the block's total length is
  // known.
  std::vector<uint8_t> out(6, 0);
  PutUnits(&out, Utf16Of(key));
  Pad4(&out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    Pad4(&out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // The length covers header, key, padding, value and children, but not padding after the last
  // child. Readers round each end up to 4 themselves, as ReadVersionInfo does.
  PutU16(&out[0], (uint16_t)out.size());
  PutU16(&out[2], valueLength);
  PutU16(&out[4], type);
  return out;
}

std::vector<uint8_t> BuildVersionInfo(const AppIdentity& id, const std::string& originalFilename) {
  uint16_t file[4] = {0, 0, 0, 0}, product[4] = {0, 0, 0, 0};
  ParseFourPartVersion(id.fileVersion, file);
  if (!ParseFourPartVersion(id.productVersion, product)) memcpy(product, file, sizeof product);
  std::vector<uint8_t> fixed(FIXED_SIZE, 0);
  PutU32(&fixed[0], FIXED_SIGNATURE);
  PutU32(&fixed[4], 0x00010000);
  // Each pair of parts packs into one word with the first part high; for example 1.2 gives
  // 0x00010002.
  PutU32(&fixed[8], (uint32_t)file[0] << 16 | file[1]);
  PutU32(&fixed[12], (uint32_t)file[2] << 16 | file[3]);
  PutU32(&fixed[16], (uint32_t)product[0] << 16 | product[1]);
  PutU32(&fixed[20], (uint32_t)product[2] << 16 | product[3]);
  PutU32(&fixed[24], 0x3F);        // every flag bit is meaningful, none set
  PutU32(&fixed[32], 0x00040004);  // VOS_NT_WINDOWS32
  PutU32(&fixed[36], 1);           // VFT_APP

  std::vector<std::pair<std::string, std::string>> texts;
  for (const VersionText& t : kVersionTexts)
    if (!(id.*t.field).empty()) texts.push_back({t.key, id.*t.field});
  // OriginalFilename is always appended last, so the string table is never empty.
  texts.push_back({"OriginalFilename", originalFilename});
  std::vector<std::vector<uint8_t>> strings;
  for (const auto& kv : texts) {
    std::vector<uint16_t> units = Utf16Of(kv.second);
    std::vector<uint8_t> value;
    PutUnits(&value, units);
    // Type 1 marks text, whose value length counts UTF-16 units including the terminator.
    strings.push_back(Block(kv.first.c_str(), (uint16_t)(units.size() + 1), 1, value, {}));
  }
  std::vector<uint8_t> table = Block("040904B0", 0, 1, {}, strings);
  std::vector<uint8_t> translation(4);
  // Translation's value is two 16-bit numbers, language then code page, hence a binary value
  // length of 4 bytes.
  PutU16(&translation[0], VERSION_LANGUAGE);
  PutU16(&translation[2], VERSION_CODE_PAGE);
  std::vector<uint8_t> var = Block("Translation", 4, 0, translation, {});
  return Block("VS_VERSION_INFO", FIXED_SIZE, 0, fixed,
               {Block("StringFileInfo", 0, 1, {}, {table}), Block("VarFileInfo", 0, 1, {}, {var})});
}

// A block read at `at` inside [0, end): its key, where its value and its
// children start, and its end.
struct BlockView {
  std::string key;
  size_t value = 0, children = 0, end = 0;
  uint16_t valueLength = 0, type = 0;
};

// Every step is bounded by end: the header, each key unit and the value must fit, or the read
// fails. Offsets are aligned from the buffer's start. For example, key "VS_VERSION_INFO" at 0 ends
// its terminator at 38, so the value starts at 40.
static bool ReadBlock(const std::vector<uint8_t>& r, size_t at, size_t end, BlockView* b) {
  if (at + 6 > end) return false;
  size_t length = GetU16(&r[at]);
  if (length < 6 || at + length > end) return false;
  b->end = at + length;
  b->valueLength = GetU16(&r[at + 2]);
  b->type = GetU16(&r[at + 4]);
  std::vector<uint16_t> key;
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > b->end) return false;
    uint16_t u = GetU16(&r[p]);
    if (!u) break;
    key.push_back(u);
  }
  b->key = Utf8Of(key.data(), key.size());
  p += 2;
  b->value = (p + 3) & ~(size_t)3;
  // A text value's length counts units, a binary one's bytes.
  size_t valueBytes = b->type == 1 ? 2u * b->valueLength : b->valueLength;
  if (b->value + valueBytes > b->end) return false;
  // Children start after the value, rounded up to 4.
  b->children = (b->value + valueBytes + 3) & ~(size_t)3;
  return true;
}

bool ReadVersionInfo(const std::vector<uint8_t>& r, VersionFields* f) {
  *f = VersionFields();
  BlockView root;
  // The root must be VS_VERSION_INFO with at least 52 value bytes starting with the signature.
  // ReadBlock has already checked that those bytes lie inside r.
  if (!ReadBlock(r, 0, r.size(), &root) || root.key != "VS_VERSION_INFO" || root.valueLength < FIXED_SIZE ||
      GetU32(&r[root.value]) != FIXED_SIGNATURE)
    return false;
  const uint8_t* fixed = &r[root.value];
  // The words at 8 to 20 hold the file version then the product version, two parts each with the
  // high half first, mirroring BuildVersionInfo.
  uint32_t words[4] = {GetU32(fixed + 8), GetU32(fixed + 12), GetU32(fixed + 16), GetU32(fixed + 20)};
  for (int i = 0; i < 2; i++) {
    f->fileVersion[2 * i] = (uint16_t)(words[i] >> 16);
    f->fileVersion[2 * i + 1] = (uint16_t)words[i];
    f->productVersion[2 * i] = (uint16_t)(words[2 + i] >> 16);
    f->productVersion[2 * i + 1] = (uint16_t)words[2 + i];
  }
  for (size_t at = root.children; at < root.end;) {
    BlockView child;
    if (!ReadBlock(r, at, root.end, &child)) return false;
    if (child.key == "StringFileInfo") {
      BlockView table;
      // Only the first child of StringFileInfo is read as the string table, and its key becomes
      // f->table. Other blocks, such as VarFileInfo, are stepped over.
      if (child.children < child.end && ReadBlock(r, child.children, child.end, &table)) {
        f->table = table.key;
        for (size_t s = table.children; s < table.end;) {
          BlockView text;
          if (!ReadBlock(r, s, table.end, &text)) return false;
          // The value is read as valueLength UTF-16 units, and trailing zero units, the terminator
          // among them, are dropped.
          size_t units = text.valueLength;
          const uint8_t* v = &r[text.value];
          std::vector<uint16_t> value;
          for (size_t i = 0; i < units; i++) value.push_back(GetU16(v + 2 * i));
          while (!value.empty() && !value.back()) value.pop_back();
          f->strings.push_back({text.key, Utf8Of(value.data(), value.size())});
          // The next sibling starts at this one's end rounded up to 4, because a block's length
          // leaves out trailing padding.
          s = (text.end + 3) & ~(size_t)3;
        }
      }
    }
    at = (child.end + 3) & ~(size_t)3;
  }
  return true;
}

// Returns the text between the quotes after the first exact match of the attribute, or empty when
// it is missing or unclosed.
std::string ManifestLevel(const std::string& manifest) {
  static const char kAttribute[] = "requestedExecutionLevel level=\"";
  size_t at = manifest.find(kAttribute);
  if (at == std::string::npos) return "";
  at += sizeof kAttribute - 1;
  size_t end = manifest.find('"', at);
  return end == std::string::npos ? "" : manifest.substr(at, end - at);
}

bool ManifestNamesCommonControls6(const std::string& manifest) {
  // A plain substring test on the form BuildManifest writes; other attribute orders or spacing are
  // not recognised.
  return manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.") != std::string::npos;
}

bool ReadFileIdentity(const char* path, FileIdentity* identity) {
  *identity = FileIdentity();
  std::vector<uint8_t> head, image;
  uint64_t fileSize = 0;
  PeImage pe;
  std::string why;
  // The resources lie in the program's image, never in the archive after it.
  if (!ReadFileRange(path, 0, HEADER_READ_SIZE, &head, &fileSize) || !ParsePe(head, fileSize, &pe, &why) ||
      !ReadFileRange(path, 0, pe.imageEnd, &image, &fileSize))
    return false;
  std::vector<NumberedResource> found;
  // Only a failed manifest search fails the whole read. A missing or refused version resource just
  // leaves hasVersion false.
  if (!ReadResourcesOfType(image, RT_MANIFEST_TYPE, &found, &why)) return false;
  if (!found.empty()) {
    std::string manifest(found[0].data.begin(), found[0].data.end());
    identity->level = ManifestLevel(manifest);
    identity->commonControls6 = ManifestNamesCommonControls6(manifest);
  }
  if (ReadResourcesOfType(image, RT_VERSION_TYPE, &found, &why) && !found.empty())
    identity->hasVersion = ReadVersionInfo(found[0].data, &identity->version);
  return true;
}
