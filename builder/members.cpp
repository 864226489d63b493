/*
 * Reads an input's members, checks them against what the self-extractor can unpack, and writes
 * them out. ReadMembers picks the folder scan when stat reports a directory, and the ZIP reader
 * otherwise. CheckMembers stops at the first member that breaks a rule and leaves one sentence in
 * why. WriteMembers packs or copies each member in list order, then finishes the archive.
 * CloseMembers releases the list's descriptor once the list is done with.
 */
#include "builder/members.h"

#include <sys/stat.h>
#include <unistd.h>

#include "builder/folder_input.h"
#include "builder/zip_input.h"
#include "extract/walker.h"

// A path that stat cannot read is handed to the ZIP reader too, so its failure is reported there.
bool ReadMembers(const std::string& input, const MemberTime& time, MemberList* list, std::string* why) {
  struct stat st;
  if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ScanFolder(input, time, list, why);
  return ReadZipMembers(input, list, why);
}

void CloseMembers(MemberList* list) {
  if (list->fd >= 0) close(list->fd);
  // Setting fd to -1 makes a second call do nothing.
  list->fd = -1;
}

bool UnsafeStoredName(const std::string& name) {
  // A NUL inside would cut the name short where the stub reads it.
  if (name.find('\0') != std::string::npos) return true;
  return UnsafeMemberName(name.c_str());
}

// The rules for one member. `holds` starts the sentence: the input and the
// member.
static bool CheckMember(const MemberList& list, const InputMember& m, const std::string& password, std::string* why) {
  // Gives "input: holds member NAME" for a ZIP and "input: holds NAME" for a folder; each message
  // below continues this sentence.
  std::string holds = list.input + ": holds " + (list.fromFolder ? "" : "member ") + m.shownName;
  if (m.name.size() > MEMBER_NAME_MAX) {
    *why = holds + (list.fromFolder ? ", whose name in the archive is " : " whose name is ") +
           std::to_string(m.name.size()) + " bytes long; the self-extractor allows at most 200";
    return false;
  }
  if (UnsafeStoredName(m.name)) {
    *why = holds + (list.fromFolder ? ", whose name Windows would take for a device or a way out of the "
                                      "destination folder"
                                    : " whose name is unsafe: it is empty, or leads out of the destination "
                                      "folder, or names a drive or a device");
    return false;
  }
  // Only stored (0) and deflated (8) pass; method 12, for example, is refused here.
  if (m.method != 0 && m.method != 8) {
    *why = holds + " compressed with method " + std::to_string(m.method) +
           "; the self-extractor unpacks only stored (0) and deflated (8) members";
    return false;
  }
  // A folder entry is refused only when both sizes are non-zero; one with either size 0 passes.
  if (m.folder && m.compressedSize != 0 && m.size != 0) {
    *why = list.input + ": holds folder entry " + m.shownName + " with data, which the self-extractor would not skip";
    return false;
  }
  // An encrypted member is refused only with a password; without one it passes.
  if (m.encrypted && !password.empty()) {
    *why = holds + " that is encrypted already; --password encrypts only archives without encrypted members";
    return false;
  }
  return true;
}

bool CheckMembers(const MemberList& list, const std::string& password, std::string* why) {
  for (const InputMember& m : list.members)
    if (!CheckMember(list, m, password, why)) return false;
  return true;
}

bool WriteMembers(const MemberList& list, const std::string& password, ArchiveWriter* w, uint64_t* endRecord,
                  PackProgress* progress, std::string* why) {
  why->clear();
  for (const InputMember& m : list.members) {
    bool ok = list.fromFolder ? PackFolderMember(m, password, w, progress, why)
                              : CopyZipMember(list, m, password, w, why);
    // The first failing member ends the loop, so the last progress line and ArchiveFinish run only
    // when every member was written.
    if (!ok) return false;
  }
  if (progress) ShowProgress(progress, true);
  return ArchiveFinish(w, list.comment, endRecord);
}
