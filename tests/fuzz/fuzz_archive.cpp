// libFuzzer target: whole files through the program's own start-up and
// extraction, the way `tarvex-sfx extract` runs them, into a sandbox.
//
// Input: one control byte, then the file.
//   bit 0     0: a whole self-extractor (its record, self-check, payload
//             strings, end-record probe, entry point, complete mark);
//             1: a bare ZIP, with the self-check and end-record probe off
//   bits 1-2  destination: C:\out (C: mapped into the sandbox), C:\out\,
//             the relative out, or none (the current folder)
//   bit 3     overwrite all
//   bits 4-5  password: none, "secret" (the seeds'), "wrong", one of 254
//   bit 6     the destination already holds files named like the seeds'
//             members, so that replacements happen
//   bit 7     the answer to the overwrite question: No, else Yes
//
// Besides the sanitizers, a run fails when anything is created outside the
// destination or changes in the sandbox outside it, when a temporary name
// of a replacement is left behind, when a file handle or a memory block
// stays open after the tools' release, and when a file or folder that was
// in the destination before the run, and that the run did not write, has
// other attributes or another time afterwards: whatever the central
// directory says, it acts only on what the run wrote.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "builder/read/sfx_file.h"
#include "codec/inflate.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/startup.h"
#include "startup/state.h"

namespace fs = std::filesystem;

static void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_archive: %s\n", what);
    abort();
  }
}

static std::string sandbox;  // a folder of our own for the whole session
static char passwordText[256];
static int overwriteAnswer;

// The names the seeds' members have; bit 6 puts old files there.
static const char* const kSeedNames[] = {"a.txt", "docs/readme.txt", "data.bin", "empty.txt"};

static int BoxHook(const char*, const char*, unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_YESNOCANCEL: return overwriteAnswer;
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

// Every entry below root, with file contents; the destination left out.
static std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path().string();
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::string contents;
    if (it->is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (it->is_directory()) {
      contents = "/";
    }
    tree[path] = contents;
  }
  return tree;
}

// What a run may not change of an entry it did not write: which file it is,
// its permissions (the host's read-only bit) and its time.
struct Stamp {
  ino_t inode;
  mode_t mode;
  time_t modified;
  bool folder;
};

// The destination's own entries, the destination among them, each dated
// the same past moment so that any time set on them shows.
static const time_t kPastMoment = 946684800;  // 2000-01-01 00:00 UTC

static std::map<std::string, Stamp> Stamps(const std::string& dest) {
  std::map<std::string, Stamp> stamps;
  if (!fs::exists(dest)) return stamps;
  auto take = [&](const std::string& path) {
    struct timespec times[2] = {{kPastMoment, 0}, {kPastMoment, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
      stamps[path] = {st.st_ino, st.st_mode, st.st_mtime, S_ISDIR(st.st_mode)};
  };
  for (auto& entry : fs::recursive_directory_iterator(dest)) take(entry.path().string());
  take(dest);
  return stamps;
}

// A file the run did not replace (the same file still) keeps its mode and
// time; a folder keeps its mode, and its time unless the run wrote into it,
// which only moves it to the present.
static void CheckStamps(const std::map<std::string, Stamp>& stamps, time_t runStart) {
  for (const auto& s : stamps) {
    struct stat st;
    if (lstat(s.first.c_str(), &st) != 0 || st.st_ino != s.second.inode) continue;
    Check(st.st_mode == s.second.mode, "an entry the run did not write changed its attributes");
    bool timeKept = st.st_mtime == s.second.modified || (s.second.folder && st.st_mtime >= runStart);
    Check(timeKept, "an entry the run did not write got another time");
  }
}

// Whether path (relative ones from the current folder) is folder or lies
// below it.
static bool Under(const std::string& path, const std::string& folder) {
  fs::path full = path;
  if (full.is_relative()) full = fs::current_path() / full;
  std::string p = full.lexically_normal().string();
  return p.compare(0, folder.size(), folder) == 0 && (p.size() == folder.size() || p[folder.size()] == '/');
}

// The bare-ZIP form of LoadSfxRecord: no record in the file, so one is made
// that starts the archive at offset 0 with no checks of the image.
static bool LoadBareZip(const char* path) {
  ResetProcessState();
  if (catalogueBlock) GlobalFree(GlobalHandle(catalogueBlock));
  catalogueBlock = 0;
  if (!TakeTextBlocks()) return false;
  memset(&sfxConfig, 0, sizeof sfxConfig);
  sfxConfig.completeMark = 1;
  sfxConfig.totalSize = (uint32_t)fs::file_size(path);
  lstrcpynA(modulePath, path, PATH_BUFFER);
  return true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a file system for it: every input writes files.
  std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/tarvex-fuzz-XXXXXX" : "/tmp/tarvex-fuzz-XXXXXX";
  Check(mkdtemp(&folder[0]) != nullptr, "no sandbox folder");
  sandbox = folder;
  atexit([] { fs::remove_all(sandbox); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];

  // The sandbox: the input file, drive C:, the current folder and a file
  // that nothing may touch.
  const std::string box = sandbox + "/box";
  fs::remove_all(box);
  fs::create_directories(box + "/c");
  fs::create_directories(box + "/cwd");
  fs::create_directories(box + "/keep");
  { std::ofstream(box + "/keep/untouched.txt") << "must stay\n"; }
  const std::string input = box + "/in.exe";
  { std::ofstream(input, std::ios::binary).write((const char*)data + 1, (std::streamsize)(size - 1)); }
  Check(chdir((box + "/cwd").c_str()) == 0, "cannot enter the current folder");

  const char* folders[] = {"C:\\out", "C:\\out\\", "out", ""};
  const std::string dests[] = {box + "/c/out", box + "/c/out", box + "/cwd/out", box + "/cwd"};
  const int form = (control >> 1) & 3;
  const std::string dest = dests[form];
  if (control & 0x40) {
    for (const char* name : kSeedNames) {
      fs::create_directories(fs::path(dest + "/" + name).parent_path());
      std::ofstream(dest + "/" + name) << "old " << name << "\n";
    }
  }

  HostUnmapAllDrives();
  HostMapDrive('C', box + "/c", DRIVE_FIXED, nullptr);
  HostResetBoxes();
  HostSetBoxHook(BoxHook);
  overwriteAnswer = (control & 0x80) ? IDYES : IDNO;
  const auto before = Snapshot(box, dest);
  const auto stamps = Stamps(dest);
  const time_t runStart = time(nullptr);
  const long handles = HostOpenHandles(), globals = HostLiveGlobalBlocks(), locals = HostLiveLocalBlocks(),
             crypt = HostLiveCryptObjects();
  HostRecordCreatedPaths(true);

  // As tarvex-sfx extract runs a file; a bare ZIP has no program whose
  // entry point could be compared.
  std::string error;
  const bool bare = control & 1;
  bool loaded = bare ? LoadBareZip(input.c_str()) : LoadSfxRecord(input.c_str(), &error);
  if (loaded && !(sfxConfig.flags & SFX_SPANNED) && RunSfxStartup() == 0 && (bare || CheckModuleEntry()) &&
      sfxConfig.completeMark != 0) {
    lstrcpyA(unzipFolder, folders[form]);
    extractState.overwriteAll = (control & 8) ? 1 : 0;
    extractState.encrypted = (sfxConfig.flags & SFX_ENCRYPTED) ? 1 : 0;
    switch ((control >> 4) & 3) {
      case 0: extractState.password = nullptr; break;
      case 1: strcpy(passwordText, "secret"); break;
      case 2: strcpy(passwordText, "wrong"); break;
      case 3: memset(passwordText, 'p', 254), passwordText[254] = 0; break;
    }
    if ((control >> 4) & 3) extractState.password = passwordText;
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    RunExtraction();
    Check(extractState.runActive == 0 && extractState.outputFile == 0, "a run left its output file open");
  }
  ReleaseSfx();
  ReleaseInflateTables();
  HostSetBoxHook(nullptr);

  Check(HostOpenHandles() == handles, "a file or find handle was left open");
  Check(HostLiveGlobalBlocks() == globals, "a global block was left allocated");
  Check(HostLiveLocalBlocks() == locals, "a local block was left allocated");
  Check(HostLiveCryptObjects() == crypt, "a key or hash of the cryptographic provider was left made");
  for (const std::string& created : HostCreatedPaths())
    Check(Under(created, dest), "something was created outside the destination");
  HostRecordCreatedPaths(false);
  Check(Snapshot(box, dest) == before, "the sandbox changed outside the destination");
  CheckStamps(stamps, runStart);
  // A replacement's temporary name never stays, unless the archive itself
  // holds such a name.
  if (!memmem(data, size, ".~", 2) && fs::exists(dest))
    for (auto& entry : fs::recursive_directory_iterator(dest))
      Check(entry.path().filename().string().find(".~") == std::string::npos, "a temporary file was left behind");
  return 0;
}
