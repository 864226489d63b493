// The program from its entry point to its exit. The exit code tells how it
// ended (EXIT_* in state.h).
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/command_line.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/startup.h"
#include "startup/state.h"
#include "startup/temp_folder.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

static UnwindBuffer startupPoint;

enum { MODULE_FOLDER_BUFFER = 512, DIALOG_TEMPLATE_BLOCK = 1024 };

// The dialog font for double-byte code pages: the same character set for
// all of them.
static void MakeDbcsDialogFont() {
  LOGFONTA lf;
  char* bytes = (char*)&lf;
  for (unsigned i = 0; i < sizeof lf; i++) bytes[i] = 0;
  lf.lfHeight = 14;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH;
  lstrcpyA(lf.lfFaceName, "Helv");
  dbcsDialogFont = CreateFontIndirectA(&lf);
}

// The folder that holds the program becomes the current folder. For a file
// in a drive's root only "A:" remains, which selects that drive's current
// folder.
static void EnterModuleFolder(HINSTANCE instance) {
  char folder[MODULE_FOLDER_BUFFER];
  if (!GetModuleFileNameA(instance, folder, sizeof folder)) return;
  folder[sizeof folder - 1] = 0;
  char* cut = 0;
  for (char* p = folder; *p; p++)
    if (*p == '\\') cut = p;
  if (!cut) return;
  *cut = 0;
  SetCurrentDirectoryA(folder);
}

// Shell32 comes from the system folder by its full path, never by bare
// name: a downloaded program's own folder may hold a planted copy.
static void BindShellEntryPoints() {
  static const char kShell32[] = "\\Shell32.dll";
  char path[MAX_PATH + sizeof kShell32];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcatA(path, kShell32);
  shell32Module = LoadLibraryA(path);
  if (!shell32Module) return;
  shBrowseForFolder = (BrowseForFolderProc)GetProcAddress(shell32Module, "SHBrowseForFolder");
  shGetMalloc = (GetMallocProc)GetProcAddress(shell32Module, "SHGetMalloc");
  shGetPathFromIDList =
      (GetPathFromIDListProc)GetProcAddress(shell32Module, "SHGetPathFromIDList");
}

static void ReleaseGlobalBlock(void* pointer) {
  if (!pointer) return;
  HGLOBAL block = GlobalHandle(pointer);
  GlobalUnlock(block);
  GlobalFree(block);
}

// The start-up box; false when it was answered No or Cancel.
static bool ConfirmStartup() {
  const char* caption = StartupBoxCaption(sfxConfig.flags, customCaption);
  int answer = MessageBoxA(0, startupText, caption, StartupBoxStyle(sfxConfig.flags));
  if (answer == IDNO || answer == IDCANCEL) return false;
  LocalFree(startupText);
  startupText = 0;
  return true;
}

// The main dialog runs from a 1024-byte movable copy of the template: a
// template must start on a 4-byte boundary, its place in the catalogue does
// not. Without memory for it there is no dialog, and no run.
static void RunMainDialog(HINSTANCE instance) {
  exitCode = EXIT_RUN_ENDED;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DIALOG_TEMPLATE_BLOCK);
  if (!block) return;
  char* copy = (char*)GlobalLock(block);
  if (copy) {
    const char* source = MessageText(MAIN_TEMPLATE_INDEX);
    for (int i = 0; i < DIALOG_TEMPLATE_BLOCK; i++) copy[i] = source[i];
    exitCode = EXIT_COMPLETE;
    DialogBoxIndirectParamA(instance, (LPCDLGTEMPLATEA)copy, 0, MainDialogProc, 0);
    GlobalUnlock(block);
  }
  GlobalFree(block);
}

static void Teardown() {
  FreeRunResources();
  ReleaseGlobalBlock(customCaption);
  ReleaseGlobalBlock(infoText);
  ReleaseGlobalBlock(messageBuffer);
  // The catalogue stays: the log's last lines, after the command ended,
  // are its texts. The process exit takes it.
  customCaption = infoText = messageBuffer = 0;
  if (shell32Module) FreeLibrary(shell32Module);
  shell32Module = 0;
}

int SfxMain(HINSTANCE instance, char* tail) {
  if (IsDoubleByteCodePage(GetACP())) {
    dbcsSystem = 1;
    MakeDbcsDialogFont();
  }
  waitCursor = LoadCursorA(0, IDC_WAIT);
  arrowCursor = LoadCursorA(0, IDC_ARROW);
  EnterModuleFolder(instance);
  programInstance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD version = GetVersion();
  BindShellEntryPoints();
  // Silence is decided first: a damaged file must not stop an unattended
  // run at a box either.
  TakeLogSwitch(tail);
  // -overwrite may stand anywhere: taken out first, it is no part of the
  // switch word or of AUTO's folder.
  bool overwrite = TakeSwitch(tail, "OVERWRITE");
  silentMode = SilentRequested(tail, sfxConfig.flags) ? 1 : 0;
  if (!TakeTextBlocks()) {
    // Nothing can be read or reported without them; no unwind point yet.
    AskUser(0, kNoMemoryForResources, MB_ICONERROR, IDOK);
    return EXIT_STARTUP_FAILED;
  }
  // An over-long module path is cut by the system and may come back without
  // its terminator.
  GetModuleFileNameA(instance, modulePath, PATH_BUFFER);
  modulePath[PATH_BUFFER - 1] = 0;
  FixModuleLongName(modulePath);

  exitCode = EXIT_STARTUP_FAILED;

  unwindPoint = &startupPoint;
  if (ARM_UNWIND(startupPoint)) return exitCode;
  SfxStartup();
  if (!CheckModuleEntry()) {
    AskUser(0, MessageText(39), MB_ICONERROR, IDOK);
    return exitCode;
  }
  if (HasInfoSwitch(tail)) {
    MessageBoxA(0, infoText, kCaption, MB_OK);
    return EXIT_COMPLETE;
  }
  // Before anything is asked or made; in a silent run the log gets it.
  if (HelpRequested(tail)) {
    AskUser(0, MessageText(MSG_SWITCHES), MB_OK, IDOK);
    return EXIT_COMPLETE;
  }
  int verdict = WindowsVersionVerdict(version);
  if (verdict == VERSION_REFUSED) {
    AskUser(0, MessageText(10), MB_OK, IDOK);
    return exitCode;
  }
  newShell = verdict == VERSION_NEW_SHELL ? 1 : 0;
  if (sfxConfig.completeMark == 0) {
    AskUser(0, MessageText(0), MB_ICONERROR, IDOK);
    return exitCode;
  }
  extractState.currentDisk = 1;
  extractState.overwriteAll = (overwrite || (sfxConfig.flags & SFX_OVERWRITE_DEFAULT)) ? 1 : 0;
  extractState.encrypted = (sfxConfig.flags & SFX_ENCRYPTED) ? 1 : 0;
  RegisterMeterClass(instance);
  // Unattended, the start-up question counts as answered Yes.
  if (startupText && !silentMode && !ConfirmStartup()) return EXIT_DECLINED;
  if (sfxConfig.flags & SFX_AUTO_UNZIP) extractState.autoMode = 1;
  ParseSwitches(tail);
  if (sfxConfig.flags & SFX_TEMP_MODE) {
    // Installer mode: the folder is the program's own, and the run starts
    // at once.
    exitCode = EXIT_RUN_ENDED;
    MakeTempFolder();
    extractState.autoMode = 1;
  }

  if (silentMode)
    RunWithoutDialog();
  else
    RunMainDialog(instance);
  Teardown();
  return exitCode;
}

extern "C" void SfxEntry() {
  char* line = GetCommandLineA();
  uint32_t code = EndTempRun(SfxMain(GetModuleHandleA(0), (char*)CommandTail(line)));
  LogMessage(MSG_LOG_EXIT, code);
  ExitProcess(code);
}
