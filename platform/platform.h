// The one seam between the portable code and Windows.
//
// On Windows this is <windows.h> and nothing more: the portable code calls the
// real API. On Linux it declares the same names with the same contracts and
// platform/host.cpp implements them: files through POSIX, "X:\" paths mapped
// to one folder per drive letter, volume labels and drive types set by tests,
// message boxes recorded and answered by a hook (see host.h).
#pragma once

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincrypt.h>
// The stub is built for the oldest Windows (WINVER 0x0400), whose headers
// leave out the AES provider of XP and later; the program asks for it at
// run time and copes when it is not there.
#ifndef PROV_RSA_AES
#define PROV_RSA_AES 24
#endif
#ifndef CALG_AES_128
#define CALG_AES_128 0x0000660e
#define CALG_AES_192 0x0000660f
#define CALG_AES_256 0x00006610
#endif
#ifndef CALG_SHA_256
#define CALG_SHA_256 0x0000800c
#endif
#ifndef CRYPT_IPSEC_HMAC_KEY
#define CRYPT_IPSEC_HMAC_KEY 0x00000100
#endif
#if !defined(TARVEX_TOOL)
// The stub binds its CryptoAPI calls at run time (platform/crypto_win.cpp):
// false when advapi32 lacks one of them, and none may then be called.
bool BindCrypto();
#endif

#if defined(TARVEX_TOOL)
// The native tools built for Windows run the engine without its dialog:
// message boxes are answered as on the Linux host (platform/host.h) and
// the dialog's updates go nowhere (platform/tool_windows.cpp). Files,
// folders, drives and times are the real calls, but for the drives the
// tools map and the output they discard (platform/host.h).
int ToolMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
HCURSOR ToolSetCursor(HCURSOR cursor);
LRESULT ToolSendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM w, LPARAM l);
BOOL ToolSetDlgItemTextA(HWND dialog, int id, LPCSTR text);
HWND ToolGetDlgItem(HWND dialog, int id);
BOOL ToolInvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ToolUpdateWindow(HWND window);
#define MessageBoxA ToolMessageBoxA
#define SetCursor ToolSetCursor
#define SendDlgItemMessageA ToolSendDlgItemMessageA
#define SetDlgItemTextA ToolSetDlgItemTextA
#define GetDlgItem ToolGetDlgItem
#define InvalidateRect ToolInvalidateRect
#define UpdateWindow ToolUpdateWindow
HFILE Tool_lopen(LPCSTR path, int mode);
HFILE Tool_lcreat(LPCSTR path, int attribute);
HANDLE ToolFindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data);
BOOL ToolCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
UINT ToolGetDriveTypeA(LPCSTR root);
BOOL ToolGetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                               LPDWORD fsFlags, LPSTR fsName, DWORD fsNameSize);
BOOL ToolSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
BOOL ToolMoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL ToolDeleteFileA(LPCSTR path);
#define _lopen Tool_lopen
#define _lcreat Tool_lcreat
#define FindFirstFileA ToolFindFirstFileA
#define CreateDirectoryA ToolCreateDirectoryA
#define GetDriveTypeA ToolGetDriveTypeA
#define GetVolumeInformationA ToolGetVolumeInformationA
#define SetFileTime ToolSetFileTime
#define MoveFileExA ToolMoveFileExA
#define DeleteFileA ToolDeleteFileA
#endif

#else  // host layer

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int HFILE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef void* HCURSOR;
typedef void* HFONT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_DEFBUTTON2 0x00000100
#define MB_TASKMODAL 0x00002000
#define MB_TYPEMASK 0x0000000F

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3

#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define WM_USER 0x0400

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// Files: CreateFileA as the log opens it (append access, OPEN_ALWAYS or
// OPEN_EXISTING); its handle serves as an HFILE, as on Windows.
#define FILE_APPEND_DATA 0x00000004
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);

// Files, the old handle-based calls.
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
LONG _llseek(HFILE file, LONG offset, int origin);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
HFILE _lclose(HFILE file);
#define MOVEFILE_REPLACE_EXISTING 0x00000001
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL DeleteFileA(LPCSTR path);

// Folders, drives, times.
HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
BOOL CreateDirectoryA(LPCSTR path, void* security);
UINT GetDriveTypeA(LPCSTR root);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize,
                           LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD fsFlags, LPSTR fsName, DWORD fsNameSize);
BOOL DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME fileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// The zone is always the machine's own (null); the daylight-saving rule is
// the one of the given date.
BOOL TzSpecificLocalTimeToSystemTime(const void* zone, const SYSTEMTIME* local, SYSTEMTIME* universal);
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creation,
                 const FILETIME* lastAccess, const FILETIME* lastWrite);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);

// Memory.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID mem);
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL mem);

// Text.
int lstrlenA(LPCSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
LPSTR CharNextA(LPCSTR p);
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length);

// Windows and boxes. On the host there is no window: these record or do
// nothing, and the message box is answered through the hook in host.h.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
HCURSOR SetCursor(HCURSOR cursor);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM w,
                            LPARAM l);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
HWND GetDlgItem(HWND dialog, int id);
BOOL InvalidateRect(HWND window, const void* rect, BOOL erase);
BOOL UpdateWindow(HWND window);

// Cryptography: the part of Windows' CryptoAPI the program uses, over
// OpenSSL's libcrypto (platform/host_crypto.cpp). One provider (PROV_RSA_AES,
// CRYPT_VERIFYCONTEXT); keys come in as plaintext key blobs: AES keys, used
// in ECB mode with no final block, and HMAC keys (CALG_RC2 with
// CRYPT_IPSEC_HMAC_KEY); hashes are SHA-1, SHA-256 and HMAC over SHA-1.
typedef uintptr_t HCRYPTPROV;
typedef uintptr_t HCRYPTKEY;
typedef uintptr_t HCRYPTHASH;
typedef unsigned int ALG_ID;
struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
};
struct HMAC_INFO {
  ALG_ID HashAlgid;
  BYTE* pbInnerString;
  DWORD cbInnerString;
  BYTE* pbOuterString;
  DWORD cbOuterString;
};
#define PROV_RSA_AES 24
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define PLAINTEXTKEYBLOB 0x8
#define CUR_BLOB_VERSION 2
#define CRYPT_IPSEC_HMAC_KEY 0x00000100
#define CALG_RC2 0x00006602
#define CALG_AES_128 0x0000660e
#define CALG_AES_192 0x0000660f
#define CALG_AES_256 0x00006610
#define CALG_SHA1 0x00008004
#define CALG_HMAC 0x00008009
#define CALG_SHA_256 0x0000800c
#define KP_MODE 4
#define CRYPT_MODE_ECB 2
#define HP_HASHVAL 0x0002
#define HP_HMAC_INFO 0x0005
BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR name, DWORD type, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL CryptGenRandom(HCRYPTPROV provider, DWORD count, BYTE* buffer);
BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY unwrapKey, DWORD flags,
                    HCRYPTKEY* key);
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags);
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength);
BOOL CryptDestroyKey(HCRYPTKEY key);
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

#endif  // host layer
