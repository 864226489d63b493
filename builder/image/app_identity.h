// What a packager says about the program a self-extractor is: the rights it
// asks Windows for, its look, and the version information Windows shows in
// the file's properties. make writes them as the manifest and VS_VERSIONINFO
// resources; info and list read them back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum : uint16_t { RT_VERSION_TYPE = 16, RT_MANIFEST_TYPE = 24 };
// US English, Unicode: the one string table make writes.
enum : uint16_t { VERSION_LANGUAGE = 0x0409, VERSION_CODE_PAGE = 1200 };
// The longest version text, in UTF-16 units.
enum { VERSION_TEXT_MAX = 255 };

struct AppIdentity {
  std::string elevation = "asInvoker";  // requestedExecutionLevel
  std::string look = "classic";         // --look modern: Common Controls 6
  bool noArchiverButton = false;        // --no-archiver-button
  // Version information; none of it set: the file carries none.
  std::string productName, productVersion, fileVersion, company, description, copyright;
  std::string originalFilename;  // empty: the output's own name
};

// The three execution levels Windows knows, in the manifest's spelling.
extern const char* const kElevationLevels[3];

// True when `text` is four numbers of 0..65535 parted by dots ("1.2.0.7").
bool ParseFourPartVersion(const std::string& text, uint16_t parts[4]);

// The options' values checked: a level Windows knows, a look of classic or
// modern, versions of four
// numbers, texts of valid UTF-8 and at most VERSION_TEXT_MAX units. `why`
// is a sentence naming the option at fault.
bool CheckIdentity(const AppIdentity& identity, std::string* why);

// True when any version option is given: only then is there a resource.
bool WantsVersionInfo(const AppIdentity& identity);

// The manifest for a level and look: trustInfo with the level (never
// uiAccess), the Windows versions from Vista to 11 as supported, per-monitor
// DPI awareness, and Common Controls 6 only for the modern look.
std::string BuildManifest(const std::string& level, bool modernLook);

// The VS_VERSIONINFO resource: the fixed part (file and product version;
// the product version is the file version when only that is given) and one
// string table, 040904B0, with the texts given and OriginalFilename.
std::vector<uint8_t> BuildVersionInfo(const AppIdentity& identity, const std::string& originalFilename);

// What a VS_VERSIONINFO resource holds: the fixed part's versions and the
// strings of its first string table, UTF-8, in the resource's order.
struct VersionFields {
  uint16_t fileVersion[4] = {0, 0, 0, 0}, productVersion[4] = {0, 0, 0, 0};
  std::string table;  // "040904B0"
  std::vector<std::pair<std::string, std::string>> strings;
};
bool ReadVersionInfo(const std::vector<uint8_t>& resource, VersionFields* fields);

// The level a manifest asks for ("" when it names none), and whether it
// names Common Controls 6.
std::string ManifestLevel(const std::string& manifest);
bool ManifestNamesCommonControls6(const std::string& manifest);

// What the file at `path` says of itself through its resources: the level
// and look of its manifest and its version information. False when the
// file is no PE file with readable resources.
struct FileIdentity {
  std::string level;        // "" when there is no manifest or it names none
  bool commonControls6 = false;
  bool hasVersion = false;  // a readable VS_VERSIONINFO
  VersionFields version;
};
bool ReadFileIdentity(const char* path, FileIdentity* identity);
