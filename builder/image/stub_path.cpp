#include "builder/image/stub_path.h"

#include "platform/tool_files.h"

// The build passes the relative path from its install layout; this is the
// layout's default.
#ifndef TARVEX_STUB_FROM_BINDIR
#define TARVEX_STUB_FROM_BINDIR "../share/tarvex/tarvex-stub.exe"
#endif
const char kInstalledStubFromBin[] = TARVEX_STUB_FROM_BINDIR;

// A file that can be read, also through a link.
static bool IsFile(const std::string& path) {
  int fd = ToolOpenRead(path);
  if (fd < 0) return false;
  ToolFileInfo info;
  bool file = ToolStatOpen(fd, &info) && info.regular;
  ToolClose(fd);
  return file;
}

std::string FindDefaultStub(const std::string& programPath, std::string* tried) {
  if (tried) tried->clear();
  size_t slash = programPath.find_last_of(kToolPathSeparators);
  if (slash == std::string::npos) {
    if (tried) *tried = "nothing: the program's own path is unknown";
    return "";
  }
  std::string folder = programPath.substr(0, slash + 1);
  const std::string candidates[] = {folder + "tarvex-stub.exe", folder + kInstalledStubFromBin};
  for (const std::string& candidate : candidates) {
    if (tried) *tried += (tried->empty() ? "" : ", ") + candidate;
    if (!IsFile(candidate)) continue;
    std::string full = ToolFullPath(candidate);
    return full.empty() ? candidate : full;
  }
  return "";
}
