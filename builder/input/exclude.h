// Leaving members out: make --exclude PATTERN, for both inputs, on the
// member list before any rule is checked (a member left out is never
// refused).
//
// A pattern is shell-style: '*' any run of characters, '?' one character,
// '[...]' one of a set ('[!...]' or '[^...]' none of it, 'a-z' a range);
// none of them matches a '/'. It is compared with the member's path below
// the input, '/' between its parts ('\' in a pattern or a name counts as
// '/'), letter case exactly:
// - a pattern without '/' matches any one part: "*.pdb", ".git", "Thumbs.db";
// - a pattern with '/' matches the path from the top: "docs/*.txt",
//   "/build" (a leading '/' only anchors it);
// - a pattern ending in '/' matches folders only: "cache/".
// A folder that matches is left out with everything in it.
#pragma once

#include <string>
#include <vector>

#include "builder/input/members.h"

// Whether the whole of `text` matches `pattern` (no '/' crossed).
bool GlobMatch(const char* pattern, const char* text);

// Whether a member (its stored name: a folder's ends in '/') is left out by
// one of the patterns.
bool MemberExcluded(const std::string& name, const std::vector<std::string>& patterns);

// Drops the members the patterns leave out. False, with a sentence naming
// the input in `why`, when nothing is left.
bool ExcludeMembers(MemberList* list, const std::vector<std::string>& patterns, std::string* why);
