// make --exclude: which member paths a pattern leaves out, and the same
// patterns on a folder and on a ZIP archive, seen in the listing of the
// output; what is left out is never refused, and leaving out everything is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/input/exclude.h"
#include "tests/support.h"

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

TEST(ExcludePattern, MatchesPartsPathsAndGlobs) {
  const struct {
    std::vector<std::string> patterns;
    const char* name;  // as stored: a folder's ends in '/'
    bool excluded;
  } cases[] = {
      // Without '/': any one part, at any depth; a folder takes its content.
      {{".git"}, ".git/", true},
      {{".git"}, ".git/objects/ab/cdef", true},
      {{".git"}, "src/.git/HEAD", true},
      {{".git"}, "src/.gitignore", false},
      {{"*.pdb"}, "bin/app.pdb", true},
      {{"*.pdb"}, "bin/app.pdb.txt", false},
      {{"*.pdb"}, "app.PDB", false},  // letter case counts
      {{"Thumbs.db"}, "photos/2024/Thumbs.db", true},
      {{"*"}, "anything/at/all.txt", true},
      {{"?.txt"}, "a.txt", true},
      {{"?.txt"}, "ab.txt", false},
      {{"[abc]*.log"}, "logs/b1.log", true},
      {{"[abc]*.log"}, "logs/d1.log", false},
      {{"[!abc]*.log"}, "logs/d1.log", true},
      {{"[^abc]*.log"}, "logs/a1.log", false},
      {{"file[0-9]"}, "file7", true},
      {{"file[0-9]"}, "filex", false},
      {{"[x"}, "[x", true},  // an unclosed set is a plain '['
      {{"a*b*c"}, "aXXbYYbZc", true},
      {{"a*b*c"}, "aXXbYYbZ", false},
      // With '/': the path from the top; '*' and '?' stop at a '/'.
      {{"docs/*.tmp"}, "docs/x.tmp", true},
      {{"docs/*.tmp"}, "docs/sub/x.tmp", false},
      {{"docs/*.tmp"}, "other/docs/x.tmp", false},
      {{"docs/*/x.tmp"}, "docs/sub/x.tmp", true},
      {{"docs/*"}, "docs/sub/deeper/x.txt", true},  // docs/sub is left out, with what it holds
      {{"d?cs/x"}, "d/cs/x", false},
      {{"/build"}, "build/out.o", true},  // a leading '/' anchors
      {{"/build"}, "src/build/out.o", false},
      {{"build\\out.o"}, "build/out.o", true},  // '\' counts as '/'
      // Ending in '/': folders only.
      {{"cache/"}, "cache/", true},
      {{"cache/"}, "cache/a.bin", true},
      {{"cache/"}, "cache", false},
      {{"cache/"}, "data/cache", false},
      // Several patterns: any one of them.
      {{"*.pdb", ".git", "docs/*.tmp"}, "src/main.cpp", false},
      {{"*.pdb", ".git", "docs/*.tmp"}, "docs/a.tmp", true},
      {{}, "a.txt", false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& p : c.patterns) shown += " --exclude '" + p + "'";
    EXPECT_EQ(MemberExcluded(c.name, c.patterns), c.excluded) << shown << " on " << c.name;
  }
}

// The members of a made self-extractor, as tarvex-sfx list names them.
std::vector<std::string> ListedNames(const std::string& exe) {
  std::string output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(exe) +
                                " | python3 -c 'import json, sys; "
                                "print(\"\\n\".join(m[\"name\"] for m in json.load(sys.stdin)[\"members\"]))'",
                            &output),
            0)
      << output;
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(output.substr(at, end - at));
  return names;
}

TEST(MakeExclude, FolderAndZipInputsKeepTheSameMembers) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  std::string dir = MakeTempDir();
  // What a packager leaves out is what make would refuse if it were kept:
  // a symbolic link under .git, a name Windows refuses (aux.txt) and a
  // case-only pair under build/.
  WriteFileBytes(dir + "/in/readme.txt", "read me\n");
  WriteFileBytes(dir + "/in/docs/guide.txt", "guide\n");
  WriteFileBytes(dir + "/in/docs/draft.tmp", "draft\n");
  WriteFileBytes(dir + "/in/docs/old/notes.tmp", "notes\n");
  WriteFileBytes(dir + "/in/bin/app.exe", "MZ");
  WriteFileBytes(dir + "/in/bin/app.pdb", "symbols");
  WriteFileBytes(dir + "/in/Thumbs.db", "thumbs");
  WriteFileBytes(dir + "/in/.git/HEAD", "ref: main\n");
  ASSERT_EQ(symlink("HEAD", (dir + "/in/.git/link").c_str()), 0);
  WriteFileBytes(dir + "/in/aux.txt", "device");
  WriteFileBytes(dir + "/in/build/a.o", "1");
  WriteFileBytes(dir + "/in/build/A.o", "2");
  ASSERT_EQ(RunShell("cd " + ShellQuote(dir + "/in") + " && zip -qry ../in.zip ."), 0);

  const std::string keep = "--exclude .git --exclude aux.txt --exclude build/ ";
  const struct {
    const char* what;
    std::string options;
    std::vector<std::string> members;  // in the order of the folder's walk
    const char* refusal;               // nullptr: made
  } cases[] = {
      {"only what make refuses", keep,
       {"Thumbs.db", "bin/", "bin/app.exe", "bin/app.pdb", "docs/", "docs/draft.tmp", "docs/guide.txt", "docs/old/",
        "docs/old/notes.tmp", "readme.txt"},
       nullptr},
      {"parts, paths and globs", keep + "--exclude '*.pdb' --exclude Thumbs.db --exclude 'docs/*.tmp' --exclude docs/old",
       {"bin/", "bin/app.exe", "docs/", "docs/guide.txt", "readme.txt"}, nullptr},
      {"a refused member kept", "--exclude .git --exclude build/", {}, "aux.txt"},
      {"the symbolic link kept", "--exclude aux.txt --exclude build", {}, "link"},
      {"everything left out", "--exclude '*'", {}, "--exclude leaves nothing of it"},
      {"all but refused ones left out", keep + "--exclude '[a-z]*' --exclude 'T*'", {},
       "--exclude leaves nothing of it"},
  };
  for (const char* input : {"in", "in.zip"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(input) + ": " + c.what);
      std::string exe = dir + "/out.exe", output;
      std::filesystem::remove(exe);
      int status = RunShellCapture(ShellQuote(kSfx) + " make -q --stub " + ShellQuote(kStub) + " " + c.options +
                                       " -o " + ShellQuote(exe) + " " + ShellQuote(dir + "/" + input),
                                   &output);
      if (c.refusal) {
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
        EXPECT_FALSE(FileExists(exe));
        continue;
      }
      ASSERT_EQ(status, 0) << output;
      EXPECT_EQ(output, "");
      std::vector<std::string> names = ListedNames(exe);
      std::sort(names.begin(), names.end());  // zip's order is its own
      EXPECT_EQ(names, c.members);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(MakeExclude, AnEmptyPatternIsAUsageError) {
  std::string output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " make --exclude '' -o x.exe in", &output), 2);
  EXPECT_NE(output.find("--exclude needs a pattern"), std::string::npos) << output;
}

}  // namespace
