// The end-to-end driver: runs a program under test, watches its top-level
// windows and answers them as a scenario file says, and writes a transcript.
// It runs under the same Wine as the program, so everything here is plain
// Win32 seen from a second process. The scenario language is described in
// tests/e2e/README.md.
//
//   driver.exe SCENARIO [TRANSCRIPT]
//
// Exit status: 0 when every command held, 1 when one failed, 2 when the
// scenario itself could not be read or parsed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Transcript

static FILE* transcript;

static void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);
  if (transcript) {
    va_start(args, format);
    vfprintf(transcript, format, args);
    va_end(args);
    fflush(transcript);
  }
}

// Shows a text the way a scenario writes it: quoted, with escapes.
static std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// Scenario parsing

struct Command {
  int line;
  std::string source;             // the line as written, for the transcript
  std::string verb;
  std::vector<std::string> args;  // unquoted, escapes resolved
  std::string rest;               // everything after the verb, verbatim
};

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into words: bare words end at a blank; quoted words take
// \n \r \t \\ \" and \xHH escapes. Returns false with a reason on bad syntax.
static bool SplitWords(const std::string& line, std::vector<std::string>& words,
                       std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      i++;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      i++;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          word += c;
          continue;
        }
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n': word += '\n'; break;
          case 'r': word += '\r'; break;
          case 't': word += '\t'; break;
          case '\\': word += '\\'; break;
          case '"': word += '"'; break;
          case 'x': {
            int hi = i < line.size() ? HexDigit(line[i]) : -1;
            int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
              error = "\\x needs two hexadecimal digits";
              return false;
            }
            word += (char)(hi * 16 + lo);
            i += 2;
            break;
          }
          default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        error = "unterminated quoted text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

struct VerbShape {
  const char* verb;
  int minArgs;
  int maxArgs;
};

// -1 as maxArgs: the rest of the line is taken verbatim.
static const VerbShape kVerbs[] = {
    {"run", 1, -1},     {"env", 1, 2},     {"timeout", 1, 1},  {"box", 2, 2},
    {"window", 1, 1},   {"press", 1, 1},   {"click", 1, 1},    {"key", 2, 2},
    {"chars", 2, 2},    {"type", 2, 2},    {"text", 2, 2},     {"visible", 2, 2},
    {"enabled", 2, 2},  {"checked", 2, 2}, {"exists", 2, 2},   {"style", 3, 3},
    {"icon", 1, 1},     {"gone", 0, 0},    {"screenshot", 1, 1}, {"sleep", 1, 1},
    {"exit", 1, 1},     {"expect-failure", 1, 1}, {"shell", 1, 1},
    {"window-icon", 1, 1}, {"fits", 2, 2},   {"dpi", 1, 1},
};

static bool ParseScenario(const char* path, std::vector<Command>& commands) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    Log("cannot open scenario %s\n", path);
    return false;
  }
  char buffer[4096];
  int lineNo = 0;
  bool ok = true;
  while (fgets(buffer, sizeof buffer, f)) {
    lineNo++;
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    Command command;
    command.line = lineNo;
    command.source = line;
    size_t verbEnd = line.find_first_of(" \t");
    command.verb = line.substr(0, verbEnd);
    if (verbEnd != std::string::npos) {
      size_t restStart = line.find_first_not_of(" \t", verbEnd);
      if (restStart != std::string::npos) command.rest = line.substr(restStart);
    }
    const VerbShape* shape = 0;
    for (const VerbShape& s : kVerbs)
      if (command.verb == s.verb) shape = &s;
    if (!shape) {
      Log("%s:%d: unknown command '%s'\n", path, lineNo, command.verb.c_str());
      ok = false;
      continue;
    }
    if (shape->maxArgs < 0) {
      if (command.rest.empty()) {
        Log("%s:%d: '%s' needs a command line\n", path, lineNo, command.verb.c_str());
        ok = false;
      }
    } else {
      std::string error;
      if (!SplitWords(command.rest, command.args, error)) {
        Log("%s:%d: %s\n", path, lineNo, error.c_str());
        ok = false;
        continue;
      }
      int n = (int)command.args.size();
      if (n < shape->minArgs || n > shape->maxArgs) {
        Log("%s:%d: '%s' takes %d to %d arguments, got %d\n", path, lineNo,
            command.verb.c_str(), shape->minArgs, shape->maxArgs, n);
        ok = false;
      }
    }
    commands.push_back(command);
  }
  fclose(f);
  if (ok && commands.empty()) {
    Log("%s: no commands\n", path);
    ok = false;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// The program under test and its windows

static PROCESS_INFORMATION child;
static bool childRunning;
static HWND current;  // the window the last box/window command found
static HWND lastWindow;  // the last window command's window: current again after a box
static DWORD timeoutMs = 20000;
static const DWORD kPollMs = 50;

static std::string WindowClass(HWND w) {
  char name[128] = "";
  GetClassNameA(w, name, sizeof name);
  return name;
}

// The text of any window, through WM_GETTEXT so that edit controls answer
// too. The owner may be busy; a late answer counts as no answer.
static bool WindowText(HWND w, std::string& text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return false;
  std::vector<char> buffer(length + 2);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(),
                           SMTO_ABORTIFHUNG, 2000, &got))
    return false;
  buffer[buffer.size() - 1] = 0;
  text.assign(buffer.data(), strlen(buffer.data()));
  return true;
}

static std::string TitleOf(HWND w) {
  char title[1024] = "";
  GetWindowTextA(w, title, sizeof title);
  return title;
}

static BOOL CALLBACK CollectWindow(HWND w, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == child.dwProcessId) ((std::vector<HWND>*)param)->push_back(w);
  return TRUE;
}

// The program's top-level windows, in Z order (topmost first).
static std::vector<HWND> ChildWindows() {
  std::vector<HWND> found;
  if (childRunning) EnumWindows(CollectWindow, (LPARAM)&found);
  return found;
}

static bool IsVisibleStyle(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// A message box: a dialog window with the static text control 0xFFFF.
static bool IsMessageBox(HWND w) {
  return WindowClass(w) == "#32770" && GetDlgItem(w, 0xFFFF) != 0;
}

static std::string BoxText(HWND box) {
  std::string text;
  if (!WindowText(GetDlgItem(box, 0xFFFF), text)) text = "<no answer>";
  return text;
}

static BOOL CALLBACK CollectChild(HWND w, LPARAM param) {
  if (GetParent(w) == ((std::vector<HWND>*)param)->front())
    ((std::vector<HWND>*)param)->push_back(w);
  return TRUE;
}

// Writes what the program shows now: every top-level window with its
// controls, so that a failed wait says what was there instead.
static void DumpWindows() {
  std::vector<HWND> windows = ChildWindows();
  if (!childRunning) {
    Log("    (no program running)\n");
    return;
  }
  if (windows.empty()) Log("    (the program has no windows)\n");
  for (HWND w : windows) {
    Log("    window %p class %s title %s%s%s\n", (void*)w, Quote(WindowClass(w)).c_str(),
        Quote(TitleOf(w)).c_str(), IsVisibleStyle(w) ? "" : " hidden",
        IsWindowEnabled(w) ? "" : " disabled");
    if (!IsVisibleStyle(w)) continue;
    if (IsMessageBox(w)) Log("      box text %s\n", Quote(BoxText(w)).c_str());
    std::vector<HWND> controls(1, w);
    EnumChildWindows(w, CollectChild, (LPARAM)&controls);
    for (size_t i = 1; i < controls.size(); i++) {
      HWND c = controls[i];
      std::string text;
      if (!WindowText(c, text)) text = "<no answer>";
      Log("      control %d class %s text %s style %08lX%s%s\n", GetDlgCtrlID(c),
          Quote(WindowClass(c)).c_str(), Quote(text).c_str(),
          (unsigned long)GetWindowLongA(c, GWL_STYLE), IsVisibleStyle(c) ? "" : " hidden",
          IsWindowEnabled(c) ? "" : " disabled");
    }
  }
}

// Notes the program's end; returns true when it has ended.
static bool ChildEnded() {
  if (!childRunning) return true;
  if (WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0) return false;
  childRunning = false;
  return true;
}

static DWORD ChildExitCode() {
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  return code;
}

static void EndChild() {
  if (child.hProcess) {
    if (!ChildEnded()) {
      TerminateProcess(child.hProcess, 255);
      WaitForSingleObject(child.hProcess, 5000);
    }
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
  }
  memset(&child, 0, sizeof child);
  childRunning = false;
  current = lastWindow = 0;
}

// ---------------------------------------------------------------------------
// Failures

static std::string failure;  // the first failure's message

static bool Fail(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  failure = text;
  return false;
}

// ---------------------------------------------------------------------------
// Screenshots: ImageMagick's import, run as a Unix program (Wine starts
// ELF files directly). It writes under a temporary name and renames when
// done, so that the appearing file means the picture is complete.

static std::string shotDir;  // Unix path, from TARVEX_SHOT_DIR
static std::string displayName;
static std::string scenarioName;  // prefixes every picture's name

static void Screenshot(const std::string& shot) {
  std::string name = scenarioName + "-" + shot;
  if (shotDir.empty() || displayName.empty()) {
    Log("    (no TARVEX_SHOT_DIR or DISPLAY: screenshot %s not taken)\n", name.c_str());
    return;
  }
  std::string finalPath = shotDir + "/" + name + ".png";
  std::string tempPath = shotDir + "/." + name + ".png";
  std::string command = "Z:\\bin\\sh -c \"import -window root -display " + displayName + " '" +
                        tempPath + "' && mv '" + tempPath + "' '" + finalPath + "'\"";
  std::string dosFinal = "Z:" + finalPath;
  DeleteFileA(dosFinal.c_str());
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, 0, &si, &pi)) {
    Log("    screenshot %s: cannot start import (error %lu)\n", name.c_str(), GetLastError());
    return;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (DWORD waited = 0; waited < 15000; waited += kPollMs) {
    if (GetFileAttributesA(dosFinal.c_str()) != INVALID_FILE_ATTRIBUTES) {
      Log("    screenshot %s\n", finalPath.c_str());
      return;
    }
    Sleep(kPollMs);
  }
  Log("    screenshot %s: import did not finish\n", name.c_str());
}

// ---------------------------------------------------------------------------
// Host shell commands: /bin/sh run as a Unix program in the scenario's
// folder (drive T:), for what only the host can do while a program runs,
// such as changing the disk behind a drive. Wine gives no handle to wait on
// for a Unix program, so the command's exit status is written to a file in
// that folder, renamed into place when complete.

typedef char* (CDECL* UnixFileNameFn)(LPCWSTR);

static bool RunHostShell(const std::string& text, int& status) {
  UnixFileNameFn unixName =
      (UnixFileNameFn)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  if (!unixName) return Fail("shell runs only under Wine");
  char* folder = unixName(L"T:\\");
  if (!folder) return Fail("shell: drive T: has no folder behind it");
  std::string unixFolder = folder;
  HeapFree(GetProcessHeap(), 0, folder);
  static int serial;
  std::string done = ".driver-shell-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
  std::string dosDone = "T:\\" + done;
  DeleteFileA(dosDone.c_str());
  std::string command = "Z:\\bin\\sh -c \"cd '" + unixFolder + "' && ( " + text +
                        " ); echo $? >'" + done + ".tmp' && mv '" + done + ".tmp' '" + done + "'\"";
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, 0, &si, &pi))
    return Fail("shell: cannot start /bin/sh (error %lu)", GetLastError());
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (DWORD waited = 0; waited < timeoutMs; waited += kPollMs) {
    FILE* f = fopen(dosDone.c_str(), "rb");
    if (f) {
      int code = -1;
      bool read = fscanf(f, "%d", &code) == 1;
      fclose(f);
      DeleteFileA(dosDone.c_str());
      if (!read) return Fail("shell: the command's status could not be read");
      status = code;
      return true;
    }
    Sleep(kPollMs);
  }
  return Fail("shell: the command did not finish within %lu ms", timeoutMs);
}

// ---------------------------------------------------------------------------
// Commands

// Decimal or 0x hexadecimal; wide enough for exception codes as exit codes.
static bool ParseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = 0;
  long long wide = strtoll(text.c_str(), &end, 0);
  if (*end != 0 || wide < -0x80000000LL || wide > 0xFFFFFFFFLL) return false;
  value = (long)(unsigned long)wide;
  return true;
}

static bool ParseYesNo(const std::string& text, bool& value) {
  if (text == "yes") value = true;
  else if (text == "no") value = false;
  else return false;
  return true;
}

struct NamedValue {
  const char* name;
  long value;
};

static const NamedValue kButtons[] = {
    {"OK", IDOK},         {"CANCEL", IDCANCEL}, {"ABORT", IDABORT}, {"RETRY", IDRETRY},
    {"IGNORE", IDIGNORE}, {"YES", IDYES},       {"NO", IDNO},
};

static const NamedValue kKeys[] = {
    {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE}, {"TAB", VK_TAB},
    {"BACK", VK_BACK},     {"DELETE", VK_DELETE}, {"F1", VK_F1},       {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},   {"UP", VK_UP},         {"DOWN", VK_DOWN},     {"HOME", VK_HOME},
    {"END", VK_END},
};

static bool LookUp(const NamedValue* table, size_t count, const std::string& word, long& value) {
  for (size_t i = 0; i < count; i++) {
    if (_stricmp(word.c_str(), table[i].name) == 0) {
      value = table[i].value;
      return true;
    }
  }
  return ParseNumber(word, value);
}

static bool NeedCurrent() {
  if (current && IsWindow(current)) return true;
  if (current) return Fail("the current window has gone");
  return Fail("no current window: use box or window first");
}

// A control of the current window by id, or the word "window" for the
// current window itself.
static bool Target(const std::string& word, HWND& target) {
  if (!NeedCurrent()) return false;
  if (word == "window") {
    target = current;
    return true;
  }
  long id;
  if (!ParseNumber(word, id)) return Fail("'%s' is neither a control id nor 'window'", word.c_str());
  target = GetDlgItem(current, (int)id);
  if (!target) return Fail("the current window has no control %ld", id);
  return true;
}

// Polls until test() holds, the program ends or the timeout passes.
template <typename Test>
static bool WaitFor(Test test) {
  DWORD start = GetTickCount();
  for (;;) {
    if (test()) return true;
    if (ChildEnded()) return false;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

static bool CommandRun(const Command& c) {
  if (childRunning) return Fail("a program is still running; end it with 'exit' first");
  EndChild();
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  std::vector<char> line(c.rest.begin(), c.rest.end());
  line.push_back(0);
  if (!CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, 0, &si, &child))
    return Fail("cannot start %s (error %lu)", c.rest.c_str(), GetLastError());
  childRunning = true;
  return true;
}

// Waits for a visible top-level window of the program that match accepts;
// 0 after recording why not, naming it as what.
static HWND WaitForTopWindow(const std::function<bool(HWND)>& match, const std::string& what) {
  HWND found = 0;
  bool matched = WaitFor([&] {
    for (HWND w : ChildWindows()) {
      if (IsVisibleStyle(w) && match(w)) {
        found = w;
        return true;
      }
    }
    return false;
  });
  if (matched) return found;
  if (!childRunning)
    Fail("expected %s, but the program ended with code %lu", what.c_str(), ChildExitCode());
  else
    Fail("expected %s within %lu ms", what.c_str(), timeoutMs);
  return 0;
}

static bool CommandBox(const Command& c) {
  const std::string& caption = c.args[0];
  const std::string& text = c.args[1];
  HWND found = WaitForTopWindow(
      [&](HWND w) { return IsMessageBox(w) && TitleOf(w) == caption && BoxText(w) == text; },
      "box " + Quote(caption) + " " + Quote(text));
  if (!found) return false;
  current = found;
  return true;
}

static bool CommandWindow(const Command& c) {
  const std::string& title = c.args[0];
  HWND found = WaitForTopWindow([&](HWND w) { return !IsMessageBox(w) && TitleOf(w) == title; },
                                "window " + Quote(title));
  if (!found) return false;
  current = lastWindow = found;
  return true;
}

// Presses a button as the dialog manager reports a click: WM_COMMAND with
// the id and BN_CLICKED, posted so that a long command (an extraction run)
// does not hold the driver. A button a user could not press is a failure.
// After a message box's button the box must close.
static bool CommandPress(const Command& c) {
  if (!NeedCurrent()) return false;
  long id;
  if (!LookUp(kButtons, sizeof kButtons / sizeof kButtons[0], c.args[0], id))
    return Fail("unknown button '%s'", c.args[0].c_str());
  HWND button = GetDlgItem(current, (int)id);
  if (!button) return Fail("the current window has no button %ld", id);
  if (!IsWindowVisible(button)) return Fail("button %ld is hidden", id);
  if (!IsWindowEnabled(button)) return Fail("button %ld is disabled", id);
  bool box = IsMessageBox(current);
  HWND pressed = current;
  PostMessageA(current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
  if (!box) return true;
  if (!WaitFor([&] { return !IsWindow(pressed) || !IsVisibleStyle(pressed); }) && !ChildEnded())
    return Fail("the box did not close within %lu ms after button %ld", timeoutMs, id);
  current = lastWindow && IsWindow(lastWindow) ? lastWindow : 0;
  return true;
}

static bool CommandClick(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  RECT r;
  GetClientRect(target, &r);
  LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  PostMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(target, WM_LBUTTONUP, 0, at);
  return true;
}

static bool CommandKey(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  long vk;
  if (!LookUp(kKeys, sizeof kKeys / sizeof kKeys[0], c.args[1], vk))
    return Fail("unknown key '%s'", c.args[1].c_str());
  UINT scan = MapVirtualKeyA((UINT)vk, 0);
  PostMessageA(target, WM_KEYDOWN, (WPARAM)vk, 1 | (scan << 16));
  if (vk == VK_RETURN) PostMessageA(target, WM_CHAR, '\r', 1 | (scan << 16));
  if (vk == VK_ESCAPE) PostMessageA(target, WM_CHAR, 0x1B, 1 | (scan << 16));
  PostMessageA(target, WM_KEYUP, (WPARAM)vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
  return true;
}

static bool CommandChars(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  for (unsigned char ch : c.args[1]) PostMessageA(target, WM_CHAR, ch, 1);
  return true;
}

static bool CommandType(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  DWORD_PTR result;
  if (!SendMessageTimeoutA(target, WM_SETTEXT, 0, (LPARAM)c.args[1].c_str(), SMTO_ABORTIFHUNG,
                           timeoutMs, &result))
    return Fail("the program did not take the text within %lu ms", timeoutMs);
  return true;
}

static bool CommandText(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  std::string seen = "<no answer>";
  if (WaitFor([&] { return WindowText(target, seen) && seen == c.args[1]; })) return true;
  return Fail("text of %s is %s, expected %s", c.args[0].c_str(), Quote(seen).c_str(),
              Quote(c.args[1]).c_str());
}

// visible / enabled / checked / exists: wait until the state is as asked.
static bool CommandState(const Command& c) {
  bool want;
  if (!ParseYesNo(c.args[1], want)) return Fail("expected yes or no, got '%s'", c.args[1].c_str());
  if (c.verb == "exists") {
    if (!NeedCurrent()) return false;
    long id;
    if (!ParseNumber(c.args[0], id)) return Fail("'%s' is not a control id", c.args[0].c_str());
    if (WaitFor([&] { return (GetDlgItem(current, (int)id) != 0) == want; })) return true;
    return Fail("control %ld %s", id, want ? "does not exist" : "still exists");
  }
  HWND target;
  if (!Target(c.args[0], target)) return false;
  bool seen = false;
  auto state = [&] {
    if (c.verb == "visible") seen = IsVisibleStyle(target);
    else if (c.verb == "enabled") seen = IsWindowEnabled(target) != 0;
    else {
      DWORD_PTR check = 0;
      SendMessageTimeoutA(target, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &check);
      seen = check == BST_CHECKED;
    }
    return seen == want;
  };
  if (WaitFor(state)) return true;
  return Fail("%s of %s is %s, expected %s", c.verb.c_str(), c.args[0].c_str(),
              seen ? "yes" : "no", want ? "yes" : "no");
}

static bool CommandStyle(const Command& c) {
  HWND target;
  if (!Target(c.args[0], target)) return false;
  long mask, value;
  if (!ParseNumber(c.args[1], mask) || !ParseNumber(c.args[2], value))
    return Fail("style needs a numeric mask and value");
  DWORD style = 0;
  if (WaitFor([&] {
        style = (DWORD)GetWindowLongA(target, GWL_STYLE);
        return (style & (DWORD)mask) == (DWORD)value;
      }))
    return true;
  return Fail("style of %s is %08lX; masked with %08lX it is %08lX, expected %08lX",
              c.args[0].c_str(), (unsigned long)style, (unsigned long)mask,
              (unsigned long)(style & (DWORD)mask), (unsigned long)value);
}

// An icon control that holds an icon: Wine keeps the control of a message
// box without MB_ICON* visible, only empty.
static BOOL CALLBACK FindIcon(HWND w, LPARAM param) {
  if (WindowClass(w) != "Static" || !IsVisibleStyle(w) ||
      (GetWindowLongA(w, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
    return TRUE;
  DWORD_PTR icon = 0;
  if (SendMessageTimeoutA(w, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon) && icon) {
    *(bool*)param = true;
    return FALSE;
  }
  return TRUE;
}

// Whether the current window shows an icon (a message box's MB_ICON* style).
static bool CommandIcon(const Command& c) {
  bool want;
  if (!ParseYesNo(c.args[0], want)) return Fail("expected yes or no, got '%s'", c.args[0].c_str());
  if (!NeedCurrent()) return false;
  bool seen = false;
  EnumChildWindows(current, FindIcon, (LPARAM)&seen);
  if (seen == want) return true;
  return Fail("the current window %s an icon", seen ? "shows" : "does not show");
}

// The DPI of the programs the driver runs: what `dpi` set, else the
// driver's own. The driver's own metrics are those of its start; one taken
// at another DPI is scaled to the programs'.
static long programDpi;
static int OwnDpi() {
  HDC screen = GetDC(0);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(0, screen);
  return dpi;
}
static int ProgramMetric(int index) {
  int own = OwnDpi();
  return MulDiv(GetSystemMetrics(index), programDpi ? (int)programDpi : own, own);
}

// A 32-bit top-down DIB section of w x h pixels and a DC that holds it.
struct Canvas {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  DWORD* pixels = 0;
  int w = 0, h = 0;
  bool Make(int width, int height) {
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(0);
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, (void**)&pixels, 0, 0);
    if (!dc || !bitmap) return false;
    SelectObject(dc, bitmap);
    w = width;
    h = height;
    return true;
  }
  ~Canvas() {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
  }
};

static bool Near(DWORD a, DWORD b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 24) return false;
  return true;
}

// Whether the current window's title bar shows the icon of PROGRAM (its
// group icon 1 at the small icon size, as WM_SETICON ICON_SMALL gives it).
// Wine cannot pass WM_GETICON to another process, so the driver looks at
// the screen: the icon drawn on black and on white gives its opaque
// pixels, which must be found at one place in the window's top left corner.
static bool CommandWindowIcon(const Command& c) {
  if (!NeedCurrent()) return false;
  int size = ProgramMetric(SM_CXSMICON);
  HMODULE module = LoadLibraryExA(c.args[0].c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
  HICON icon = module ? (HICON)LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0) : 0;
  if (!icon) return Fail("%s has no icon 1 to look for", c.args[0].c_str());
  Canvas black, white;
  if (!black.Make(size, size) || !white.Make(size, size)) return Fail("no memory for the icon's pictures");
  memset(black.pixels, 0, size * size * 4);
  memset(white.pixels, 0xFF, size * size * 4);
  DrawIconEx(black.dc, 0, 0, icon, size, size, 0, 0, DI_NORMAL);
  DrawIconEx(white.dc, 0, 0, icon, size, size, 0, 0, DI_NORMAL);
  DestroyIcon(icon);
  FreeLibrary(module);
  int opaque = 0;
  for (int i = 0; i < size * size; i++) opaque += (black.pixels[i] & 0xFFFFFF) == (white.pixels[i] & 0xFFFFFF);
  if (opaque < size * size / 4) return Fail("the icon of %s is mostly transparent", c.args[0].c_str());

  int best = 0;
  auto shown = [&] {
    RECT r;
    GetWindowRect(current, &r);
    Canvas screen;
    int areaW = 4 * size, areaH = ProgramMetric(SM_CYCAPTION) + 4 * ProgramMetric(SM_CYFRAME) + size;
    if (!screen.Make(areaW, areaH)) return false;
    HDC desktop = GetDC(0);
    BitBlt(screen.dc, 0, 0, areaW, areaH, desktop, r.left, r.top, SRCCOPY);
    ReleaseDC(0, desktop);
    best = 0;
    for (int dy = 0; dy + size <= areaH; dy++)
      for (int dx = 0; dx + size <= areaW; dx++) {
        int match = 0;
        for (int y = 0; y < size; y++)
          for (int x = 0; x < size; x++) {
            DWORD p = black.pixels[y * size + x];
            if ((p & 0xFFFFFF) == (white.pixels[y * size + x] & 0xFFFFFF))
              match += Near(p, screen.pixels[(dy + y) * areaW + dx + x]);
          }
        if (match > best) best = match;
      }
    return best * 10 >= opaque * 9;
  };
  if (WaitFor(shown)) return true;
  return Fail("the title bar does not show the icon of %s (at best %d of its %d opaque pixels)", c.args[0].c_str(),
              best, opaque);
}

// Every visible static and button of the current window shows its whole
// text: measured in the dialog's font (FACE at POINTS; a font handle of
// another process is of no use here), a single-line text is no wider
// than the room the control leaves it (a check box's square and a push
// button's edges taken off), and a wrapping static's text no taller than
// the control. A text cut with an ellipsis must fit as cut.
static std::string unfitting;
static BOOL CALLBACK CheckFit(HWND w, LPARAM font) {
  std::string cls = WindowClass(w), text;
  if ((cls != "Static" && cls != "Button") || !IsVisibleStyle(w) || !WindowText(w, text) || text.empty())
    return TRUE;
  DWORD style = (DWORD)GetWindowLongA(w, GWL_STYLE);
  RECT client;
  GetClientRect(w, &client);
  int room = client.right, format = DT_CALCRECT | DT_SINGLELINE;
  if (cls == "Button") {
    DWORD type = style & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
      room -= ProgramMetric(SM_CXMENUCHECK) + ProgramMetric(SM_CXMENUCHECK) / 2;
    else
      room -= 2 * ProgramMetric(SM_CXEDGE);
  } else {
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (!(style & SS_ENDELLIPSIS) && client.bottom >= 2 * 12) format = DT_CALCRECT | DT_WORDBREAK | (format & DT_NOPREFIX);
  }
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, (HGDIOBJ)font);
  RECT need = {0, 0, room, 0};
  DrawTextA(dc, text.c_str(), -1, &need, format);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  bool fits = (format & DT_WORDBREAK) ? need.bottom <= client.bottom : need.right <= room;
  if (!fits) {
    char line[400];
    snprintf(line, sizeof line, "control %d %s: needs %ldx%ld, has %dx%ld; ", GetDlgCtrlID(w),
             Quote(text).c_str(), need.right, need.bottom, room, client.bottom);
    unfitting += line;
  }
  return TRUE;
}

static bool CommandFits(const Command& c) {
  if (!NeedCurrent()) return false;
  long points;
  if (!ParseNumber(c.args[1], points) || points <= 0) return Fail("fits needs a face name and a point size");
  LOGFONTA lf;
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = -MulDiv((int)points, programDpi ? (int)programDpi : OwnDpi(), 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(lf.lfFaceName, c.args[0].c_str(), LF_FACESIZE);
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return Fail("cannot make the font %s", c.args[0].c_str());
  unfitting.clear();
  EnumChildWindows(current, CheckFit, (LPARAM)font);
  DeleteObject(font);
  if (unfitting.empty()) return true;
  return Fail("text wider than its control: %s", unfitting.c_str());
}

// The screen's DPI as Wine takes it at a program's start (LogPixels, in the
// user's desktop settings and the current configuration's fonts). The
// value the prefix had is put back when the driver ends, pass or fail.
static DWORD savedDpi[2];
static bool dpiSaved;
static const struct {
  HKEY root;
  const char* key;
} kDpiKeys[2] = {{HKEY_CURRENT_USER, "Control Panel\\Desktop"}, {HKEY_CURRENT_CONFIG, "Software\\Fonts"}};

static bool WriteDpi(const DWORD* values) {
  for (int i = 0; i < 2; i++) {
    HKEY key;
    if (RegCreateKeyExA(kDpiKeys[i].root, kDpiKeys[i].key, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS)
      return false;
    LONG r = values[i] ? RegSetValueExA(key, "LogPixels", 0, REG_DWORD, (const BYTE*)&values[i], 4)
                       : RegDeleteValueA(key, "LogPixels");
    RegCloseKey(key);
    if (r != ERROR_SUCCESS && values[i]) return false;
  }
  return true;
}

static bool CommandDpi(const Command& c) {
  long dpi;
  if (!ParseNumber(c.args[0], dpi) || dpi < 48 || dpi > 480) return Fail("dpi needs a number from 48 to 480");
  if (!dpiSaved) {
    for (int i = 0; i < 2; i++) {
      HKEY key;
      DWORD size = 4, type = 0;
      savedDpi[i] = 0;
      if (RegOpenKeyExA(kDpiKeys[i].root, kDpiKeys[i].key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "LogPixels", 0, &type, (BYTE*)&savedDpi[i], &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
          savedDpi[i] = 0;
        RegCloseKey(key);
      }
    }
    dpiSaved = true;
  }
  DWORD values[2] = {(DWORD)dpi, (DWORD)dpi};
  if (!WriteDpi(values)) return Fail("cannot set LogPixels");
  programDpi = dpi;
  return true;
}

static bool CommandGone(const Command&) {
  if (!NeedCurrent()) return false;
  HWND w = current;
  if (!WaitFor([&] { return !IsWindow(w) || !IsVisibleStyle(w); }) && !ChildEnded())
    return Fail("the current window is still there after %lu ms", timeoutMs);
  current = w != lastWindow && lastWindow && IsWindow(lastWindow) ? lastWindow : 0;
  return true;
}

static bool CommandExit(const Command& c) {
  long want;
  if (!ParseNumber(c.args[0], want)) return Fail("exit needs a number");
  if (!child.hProcess) return Fail("no program was run");
  if (WaitForSingleObject(child.hProcess, timeoutMs) != WAIT_OBJECT_0)
    return Fail("the program is still running after %lu ms", timeoutMs);
  childRunning = false;
  current = lastWindow = 0;
  DWORD code = ChildExitCode();
  if (code != (DWORD)want) return Fail("exit code %lu, expected %lu", code, (unsigned long)want);
  return true;
}

static bool CommandTimeout(const Command& c) {
  long seconds;
  if (!ParseNumber(c.args[0], seconds) || seconds <= 0) return Fail("timeout needs seconds > 0");
  timeoutMs = (DWORD)seconds * 1000;
  return true;
}

static bool CommandSleep(const Command& c) {
  long ms;
  if (!ParseNumber(c.args[0], ms) || ms < 0) return Fail("sleep needs milliseconds");
  Sleep((DWORD)ms);
  return true;
}

static bool CommandEnv(const Command& c) {
  const char* value = c.args.size() > 1 ? c.args[1].c_str() : 0;
  // Removing a variable that is not there is no failure.
  if (!SetEnvironmentVariableA(c.args[0].c_str(), value) && value)
    return Fail("cannot set %s", c.args[0].c_str());
  return true;
}

static bool CommandShell(const Command& c) {
  // The text travels inside double quotes on a command line.
  if (c.args[0].find('"') != std::string::npos || c.args[0].find('\\') != std::string::npos)
    return Fail("a shell command may not hold double quotes or backslashes; use single quotes");
  int status = -1;
  if (!RunHostShell(c.args[0], status)) return false;
  if (status != 0) return Fail("the shell command exited with status %d", status);
  return true;
}

static bool Execute(const Command& c) {
  const std::string& v = c.verb;
  if (v == "run") return CommandRun(c);
  if (v == "box") return CommandBox(c);
  if (v == "window") return CommandWindow(c);
  if (v == "press") return CommandPress(c);
  if (v == "click") return CommandClick(c);
  if (v == "key") return CommandKey(c);
  if (v == "chars") return CommandChars(c);
  if (v == "type") return CommandType(c);
  if (v == "text") return CommandText(c);
  if (v == "visible" || v == "enabled" || v == "checked" || v == "exists") return CommandState(c);
  if (v == "style") return CommandStyle(c);
  if (v == "icon") return CommandIcon(c);
  if (v == "window-icon") return CommandWindowIcon(c);
  if (v == "fits") return CommandFits(c);
  if (v == "dpi") return CommandDpi(c);
  if (v == "gone") return CommandGone(c);
  if (v == "exit") return CommandExit(c);
  if (v == "timeout") return CommandTimeout(c);
  if (v == "sleep") return CommandSleep(c);
  if (v == "env") return CommandEnv(c);
  if (v == "shell") return CommandShell(c);
  if (v == "screenshot") {
    // The name goes into a file name and a shell command line.
    for (char ch : c.args[0])
      if (!isalnum((unsigned char)ch) && ch != '-' && ch != '_')
        return Fail("a screenshot name takes letters, digits, - and _ only");
    Screenshot(c.args[0]);
    return true;
  }
  return Fail("unknown command %s", v.c_str());
}

// The base name of the scenario, for naming the failure screenshot.
static std::string ScenarioName(const char* path) {
  std::string name = path;
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: driver.exe SCENARIO [TRANSCRIPT]\n");
    return 2;
  }
  if (argc == 3) {
    transcript = fopen(argv[2], "wb");
    if (!transcript) {
      fprintf(stderr, "cannot write transcript %s\n", argv[2]);
      return 2;
    }
  }
  if (const char* dir = getenv("TARVEX_SHOT_DIR")) shotDir = dir;
  if (const char* display = getenv("DISPLAY")) displayName = display;
  // A slow machine may ask for longer waits than the scenarios' defaults.
  if (const char* seconds = getenv("TARVEX_E2E_TIMEOUT"))
    if (atoi(seconds) > 0) timeoutMs = (DWORD)atoi(seconds) * 1000;

  // Coordinates, metrics and fonts as the screen has them, not scaled to
  // 96 dpi: the DPI scenarios measure what the programs draw.
  if (FARPROC aware = GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware")) ((BOOL(WINAPI*)())aware)();
  scenarioName = ScenarioName(argv[1]);
  std::vector<Command> commands;
  if (!ParseScenario(argv[1], commands)) return 2;

  // A harness self-test names the failure it expects; the scenario passes
  // only when a command fails with that message.
  std::string expected;
  bool failed = false;
  DWORD startTick = GetTickCount();
  for (const Command& c : commands) {
    if (c.verb == "expect-failure") {
      expected = c.args[0];
      Log("%4d          %s\n", c.line, c.source.c_str());
      continue;
    }
    Log("%4d %6.2fs  %s\n", c.line, (GetTickCount() - startTick) / 1000.0, c.source.c_str());
    if (!Execute(c)) {
      Log("FAILED at line %d: %s\n", c.line, failure.c_str());
      failed = true;
      break;
    }
  }
  if (!failed && childRunning && !ChildEnded()) {
    Fail("the program is still running after the last command");
    Log("FAILED: %s\n", failure.c_str());
    failed = true;
  }
  if (failed && childRunning) {
    Log("  the program's windows:\n");
    DumpWindows();
    if (expected.empty()) Screenshot("failure");
  }
  EndChild();
  if (dpiSaved) WriteDpi(savedDpi);

  int status;
  if (!expected.empty()) {
    if (!failed) {
      Log("FAILED: expected a failure containing %s, but every command held\n",
          Quote(expected).c_str());
      status = 1;
    } else if (failure.find(expected) == std::string::npos) {
      Log("FAILED: the failure does not contain the expected %s\n", Quote(expected).c_str());
      status = 1;
    } else {
      Log("failed as expected\n");
      status = 0;
    }
  } else {
    status = failed ? 1 : 0;
  }
  Log("%s\n", status == 0 ? "PASS" : "FAIL");
  if (transcript) fclose(transcript);
  return status;
}
