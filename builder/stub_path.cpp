/*
 * Finds the stub program to embed, using the running program's own path read from /proc. It looks
 * first beside that program, then at a build-set path relative to the program's folder, and
 * returns the first regular file found, made absolute where possible. For example, /usr/bin/tarvex
 * leads to /usr/share/tarvex/tarvex-stub.exe.
 */
#include "builder/stub_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// The build passes the relative path from its install layout; this is the
// layout's default.
#ifndef TARVEX_STUB_FROM_BINDIR
#define TARVEX_STUB_FROM_BINDIR "../share/tarvex/tarvex-stub.exe"
#endif
const char kInstalledStubFromBin[] = TARVEX_STUB_FROM_BINDIR;

std::string OwnProgramPath() {
  char self[PATH_MAX];
  // readlink adds no terminating NUL, so one byte is kept free for it; zero or less means the path
  // is unknown.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  return self;
}

static bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindDefaultStub(const std::string& programPath, std::string* tried) {
  if (tried) tried->clear();
  size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) {
    if (tried) *tried = "nothing: the program's own path is unknown";
    return "";
  }
  std::string folder = programPath.substr(0, slash + 1);
  const std::string candidates[] = {folder + "tarvex-stub.exe", folder + kInstalledStubFromBin};
  for (const std::string& candidate : candidates) {
    // Every candidate checked is listed, comma-separated, for the caller's error message.
    if (tried) *tried += (tried->empty() ? "" : ", ") + candidate;
    if (!IsFile(candidate)) continue;
    char resolved[PATH_MAX];
    // If realpath fails, the unresolved candidate is still returned.
    return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
  }
  return "";
}
