#include "builder/input/members.h"

#include <map>

#include "builder/archive/archive_writer.h"
#include "builder/archive/zip_aes.h"
#include "builder/archive/zip_crypt.h"
#include "builder/common/file_io.h"
#include "builder/image/sfx_format.h"
#include "builder/input/name_rules.h"
#include "extract/walker.h"
#include "platform/tool_files.h"

bool FileIdOf(const std::string& path, FileId* id) {
  ToolFileInfo st;
  if (!ToolStat(path, &st, true)) return false;
  id->device = st.device;
  id->inode = st.inode;
  return true;
}

void CloseMembers(MemberList* list) {
  if (list->fd >= 0) ToolClose(list->fd);
  list->fd = -1;
}

bool UnsafeStoredName(const std::string& name) {
  // A NUL inside would cut the name short where the stub reads it.
  if (name.find('\0') != std::string::npos) return true;
  return UnsafeMemberName(name.c_str());
}

std::string ShownName(const std::string& name) {
  std::string s;
  size_t shown = name.size() > 60 ? 60 : name.size();
  while (shown < name.size() && shown > 0 && ((unsigned char)name[shown] & 0xC0) == 0x80) shown--;  // whole characters
  for (size_t i = 0; i < shown; i++) {
    unsigned char c = (unsigned char)name[i];
    s += c < 0x20 || c == 0x7F ? '?' : (char)c;
  }
  if (shown < name.size()) s += "...";
  return "\"" + s + "\"";
}

// A member is a symbolic link when it was made on Unix with the link type
// in its mode: unpacked, it would be a small file holding the target.
static bool SymbolicLink(const InputMember& m) {
  if (m.central.size() < CENTRAL_HEADER_SIZE) return false;
  uint32_t external = GetU32(m.central.data() + CH_EXTERNAL);
  return m.central[CH_MADE_BY + 1] == 3 && (external >> 16 & 0170000) == 0120000;
}

// Whether `password` opens the encryption header of an encrypted ZIP
// member: its last byte, decrypted, must be the check byte; for an AES
// member, the keys it gives must give the stored verifier.
static bool PasswordOpens(const MemberList& list, const InputMember& m, const std::string& password,
                          std::string* fault) {
  if (m.aes.strength) {
    uint8_t salted[AES_MAX_SALT + AES_VERIFIER_SIZE];
    if (!ReadAllAt(list.fd, m.dataOffset, salted, AesSaltSize(m.aes.strength) + AES_VERIFIER_SIZE)) return false;
    AesCipherPtr c = NewAesCipher();
    return AesOpenMember(c.get(), password, m.aes, salted, fault);
  }
  uint8_t header[CRYPT_HEADER_SIZE];
  if (m.compressedSize < CRYPT_HEADER_SIZE || !ReadAllAt(list.fd, m.dataOffset, header, sizeof header)) return false;
  ZipCipher keys;
  CipherStart(&keys, password);
  CipherDecrypt(&keys, header, sizeof header);
  uint8_t check = m.descriptor ? (uint8_t)(GetU16(m.local.data() + LH_TIME) >> 8) : (uint8_t)(m.crc >> 24);
  return header[CRYPT_HEADER_SIZE - 1] == check;
}

// The rules for one member by itself.
static bool CheckMember(const MemberList& list, const InputMember& m, const std::string& password, std::string* why) {
  if (!m.fault.empty()) {
    *why = m.fault;
    return false;
  }
  std::string holds = list.input + ": holds member " + m.shownName;
  if (m.name.size() > MEMBER_NAME_MAX) {
    *why = holds + " whose name is " + std::to_string(m.name.size()) +
           " bytes long; the self-extractor allows at most 200";
    return false;
  }
  std::string fault = NameFault(m.name, ShownName);
  if (!fault.empty()) {
    *why = m.name.empty() ? list.input + ": holds a member whose name is empty" : holds + " whose name " + fault;
    return false;
  }
  if (SymbolicLink(m)) {
    *why = holds + ", a symbolic link; a self-extractor holds only files and folders (the link would unpack as "
                   "a small file holding its target)";
    return false;
  }
  uint16_t method = m.method;
  if (method == AES_METHOD) {
    if (!m.encrypted || !m.aes.strength) {
      *why = holds + " marked as encrypted with AES (method 99) without a valid AES extra field (0x9901)";
      return false;
    }
    uint32_t around = AesSaltSize(m.aes.strength) + AES_VERIFIER_SIZE + AES_CODE_SIZE;
    if (m.compressedSize < around) {
      *why = list.input + ": member " + m.shownName + " is damaged: its data is shorter than its AES salt, " +
             "password verifier and authentication code (" + std::to_string(around) + " bytes)";
      return false;
    }
    method = m.aes.method;
  }
  if (method != 0 && method != 8) {
    const char* name = MethodName(method);
    *why = holds + " compressed with method " + std::to_string(method) + (*name ? std::string(" (") + name + ")" : "") +
           "; the self-extractor unpacks only stored (0) and deflated (8) members";
    return false;
  }
  if (m.folder && m.compressedSize != 0 && m.size != 0) {
    *why = list.input + ": holds folder entry " + m.shownName + " with data, which the self-extractor would not skip";
    return false;
  }
  std::string cannot;
  if (m.encrypted && !password.empty() && !PasswordOpens(list, m, password, &cannot)) {
    *why = cannot.empty() ? holds + " that is encrypted already, with another password than --password gives"
                         : holds + " that is encrypted with AES, which cannot be opened here: " + cannot;
    return false;
  }
  return true;
}

// The rules between members: no two may name one file or folder as
// Windows compares names, and no file may stand where a folder is.
static bool CheckNamesTogether(const MemberList& list, std::string* why) {
  std::map<std::u32string, size_t> named;    // a member's key: the member
  std::map<std::u32string, size_t> folders;  // a folder's key: the first member in it or naming it
  // Members a and b clash; `place` when one of them is a file where the
  // other is, or needs, a folder.
  auto clash = [&](size_t a, size_t b, bool place) {
    const InputMember& first = list.members[a];
    const InputMember& second = list.members[b];
    if (first.name == second.name)
      *why = list.input + ": holds member " + first.shownName + " twice";
    else if (!place)
      *why = list.input + ": holds members " + first.shownName + " and " + second.shownName +
             ", whose names Windows takes for the same " + (first.folder ? "folder" : "file");
    else
      *why = list.input + ": holds members " + first.shownName + " and " + second.shownName +
             ", one a file and one a folder at the same place; Windows cannot make both";
    return false;
  };
  for (size_t i = 0; i < list.members.size(); i++) {
    const InputMember& m = list.members[i];
    std::u32string key = WindowsNameKey(m.name);
    // The folders along its path.
    for (size_t at = key.find(U'/'); at != std::u32string::npos; at = key.find(U'/', at + 1)) {
      std::u32string folder = key.substr(0, at);
      auto file = named.find(folder);
      if (file != named.end() && !list.members[file->second].folder) return clash(file->second, i, true);
      folders.emplace(folder, i);
    }
    auto same = named.find(key);
    if (same != named.end()) return clash(same->second, i, list.members[same->second].folder != m.folder);
    auto inside = folders.find(key);
    if (!m.folder && inside != folders.end()) return clash(inside->second, i, true);
    named.emplace(key, i);
    if (m.folder) folders.emplace(key, i);
  }
  return true;
}

bool CheckMembers(const MemberList& list, const std::string& password, std::string* why) {
  if (list.members.size() > 0xFFFF) {
    *why = list.input + ": holds more than 65535 files and folders; the self-extractor's archive holds at most that";
    return false;
  }
  for (const InputMember& m : list.members)
    if (!CheckMember(list, m, password, why)) return false;
  return CheckNamesTogether(list, why);
}

bool CheckRunProgram(const MemberList& list, const std::string& run, std::string* why) {
  // The folders every member lies in count as folders of the archive too,
  // whether or not they have an entry of their own.
  std::map<std::u32string, bool> isFolder;
  for (const InputMember& m : list.members) {
    std::u32string key = WindowsNameKey(m.name);
    for (size_t at = key.find(U'/'); at != std::u32string::npos; at = key.find(U'/', at + 1))
      isFolder[key.substr(0, at)] = true;
    if (!isFolder.count(key)) isFolder[key] = m.folder;
  }
  auto kind = [&](const std::string& name) {  // 0 not there, 1 a file, 2 a folder
    auto found = isFolder.find(WindowsNameKey(name));
    return found == isFolder.end() ? 0 : found->second ? 2 : 1;
  };
  bool quoted = !run.empty() && run[0] == '"';
  std::string program = quoted ? run.substr(1, run.find('"', 1) - 1) : run.substr(0, run.find(' '));
  std::string start = "the --run command \"" + run + "\" starts \"" + program + "\", which ";
  int found = kind(program);
  if (found == 1) return true;
  if (found == 2) {
    *why = start + "is a folder of the archive, not a file";
    return false;
  }
  // Unquoted, the program ends at the first blank: a file whose name goes
  // on past it is what was meant.
  if (!quoted) {
    for (size_t end = program.size() + 1; end <= run.size(); end++) {
      if (end < run.size() && run[end] != ' ') continue;
      std::string longer = run.substr(0, end);
      if (kind(longer) == 1) {
        *why = start + "is not in the archive; the file \"" + longer +
               "\" is: a program whose name holds blanks must be quoted";
        return false;
      }
    }
  }
  *why = start + "is not a file of the archive (the program is started from the destination folder only)";
  return false;
}
