// Where tarvex-sfx finds the stub it builds with when no --stub is given:
// beside itself (a build tree, where both programs land in one folder), else
// under the install prefix it runs from (PREFIX/bin/tarvex-sfx uses
// PREFIX/share/tarvex/tarvex-stub.exe), found from the program's own path so
// that a prefix moved elsewhere keeps working.
#pragma once

#include <string>

// The stub's path relative to the folder of the installed program
// ("../share/tarvex/tarvex-stub.exe" in the usual layout).
extern const char kInstalledStubFromBin[];

// The default stub of a program at programPath: the first of the candidates
// that exists, as an absolute path without "." or ".." parts; "" when none
// does. `tried` (may be null) receives every candidate looked at, in order,
// or why there were none.
std::string FindDefaultStub(const std::string& programPath, std::string* tried);
