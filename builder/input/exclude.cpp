#include "builder/input/exclude.h"

#include <string.h>

// One character of a set "[...]" at `p` (just after the '['), against c.
// Sets `*end` past the closing ']'; false with *end null when the set is
// not closed (the '[' is then an ordinary character).
static bool SetMatches(const char* p, char c, const char** end) {
  bool negate = *p == '!' || *p == '^';
  if (negate) p++;
  bool found = false;
  const char* start = p;
  while (*p && (*p != ']' || p == start)) {
    if (p[1] == '-' && p[2] && p[2] != ']') {
      if ((unsigned char)p[0] <= (unsigned char)c && (unsigned char)c <= (unsigned char)p[2]) found = true;
      p += 3;
    } else {
      if (*p == c) found = true;
      p++;
    }
  }
  if (*p != ']') {
    *end = nullptr;
    return false;
  }
  *end = p + 1;
  return found != negate && c != '/';
}

bool GlobMatch(const char* p, const char* t) {
  // The last '*' and where its run would end next: on a mismatch the star
  // takes one more character and the rest is tried again.
  const char* starP = nullptr;
  const char* starT = nullptr;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') p++;
      starP = p;
      starT = t;
      continue;
    }
    bool step = false;
    const char* next = p + 1;
    if (*t) {
      if (*p == '?') {
        step = *t != '/';
      } else if (*p == '[') {
        const char* end;
        step = SetMatches(p + 1, *t, &end);
        if (end)
          next = end;
        else
          step = *t == '[';
      } else {
        step = *p && *p == *t;
      }
    } else if (!*p) {
      return true;
    }
    if (step) {
      p = next;
      t++;
      continue;
    }
    // Backtrack: the star takes one more character, never a '/'.
    if (!starP || !*starT || *starT == '/') return false;
    starT++;
    p = starP;
    t = starT;
  }
}

static std::string Slashed(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool MemberExcluded(const std::string& name, const std::vector<std::string>& patterns) {
  std::string path = Slashed(name);
  bool folder = !path.empty() && path.back() == '/';
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (const std::string& given : patterns) {
    std::string pattern = Slashed(given);
    bool foldersOnly = !pattern.empty() && pattern.back() == '/';
    while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
    bool anchored = pattern.find('/') != std::string::npos;
    if (anchored && pattern[0] == '/') pattern.erase(0, 1);
    if (pattern.empty()) continue;
    // Each part of the path, or each path from the top to the end of a
    // part; everything but the last part is a folder.
    for (size_t start = 0;;) {
      size_t end = path.find('/', start);
      bool last = end == std::string::npos;
      if (last) end = path.size();
      std::string piece = anchored ? path.substr(0, end) : path.substr(start, end - start);
      if ((!foldersOnly || !last || folder) && GlobMatch(pattern.c_str(), piece.c_str())) return true;
      if (last) break;
      start = end + 1;
    }
  }
  return false;
}

bool ExcludeMembers(MemberList* list, const std::vector<std::string>& patterns, std::string* why) {
  if (patterns.empty()) return true;
  std::vector<InputMember> kept;
  for (InputMember& m : list->members)
    if (!MemberExcluded(m.name, patterns)) kept.push_back(std::move(m));
  list->members.swap(kept);
  if (list->members.empty()) {
    *why = list->input + ": --exclude leaves nothing of it; a self-extractor needs at least one file or folder "
                         "to unpack";
    return false;
  }
  return true;
}
