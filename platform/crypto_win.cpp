// The stub's CryptoAPI calls, bound by name when the first AES member needs
// them. Imported the ordinary way they would cost an import table entry
// each (a name with its hint, two slots), and push that table over a
// boundary of the file's alignment; here they cost their names. The slots
// are the ones the compiler calls through (__imp__NAME@BYTES), so the
// calling code is the same as for an import. Built without link-time
// optimisation, so that the linker sees these symbols and takes them
// instead of the import library's.
#include "platform/platform.h"

// Ten slots, in the order of the names below.
asm(".bss\n"
    ".balign 4\n"
    ".globl _cryptSlots\n"
    "_cryptSlots:\n"
    ".globl __imp__CryptAcquireContextA@20\n__imp__CryptAcquireContextA@20: .space 4\n"
    ".globl __imp__CryptImportKey@24\n__imp__CryptImportKey@24: .space 4\n"
    ".globl __imp__CryptSetKeyParam@16\n__imp__CryptSetKeyParam@16: .space 4\n"
    ".globl __imp__CryptEncrypt@28\n__imp__CryptEncrypt@28: .space 4\n"
    ".globl __imp__CryptCreateHash@20\n__imp__CryptCreateHash@20: .space 4\n"
    ".globl __imp__CryptSetHashParam@16\n__imp__CryptSetHashParam@16: .space 4\n"
    ".globl __imp__CryptHashData@16\n__imp__CryptHashData@16: .space 4\n"
    ".globl __imp__CryptGetHashParam@20\n__imp__CryptGetHashParam@20: .space 4\n"
    ".globl __imp__CryptDestroyHash@4\n__imp__CryptDestroyHash@4: .space 4\n"
    ".globl __imp__CryptDestroyKey@4\n__imp__CryptDestroyKey@4: .space 4\n"
    ".text\n");
extern "C" FARPROC cryptSlots[10];

// Link-time optimisation names the functions, not their slots, to the
// linker, which would then take the import library's entries as well:
// these stand in for them. The code calls through the slots; nothing
// calls these, and the linker drops them.
asm(".section .text$crypt_calls,\"x\"\n"
    ".globl _CryptAcquireContextA@20\n_CryptAcquireContextA@20: jmp *__imp__CryptAcquireContextA@20\n"
    ".globl _CryptImportKey@24\n_CryptImportKey@24: jmp *__imp__CryptImportKey@24\n"
    ".globl _CryptSetKeyParam@16\n_CryptSetKeyParam@16: jmp *__imp__CryptSetKeyParam@16\n"
    ".globl _CryptEncrypt@28\n_CryptEncrypt@28: jmp *__imp__CryptEncrypt@28\n"
    ".globl _CryptCreateHash@20\n_CryptCreateHash@20: jmp *__imp__CryptCreateHash@20\n"
    ".globl _CryptSetHashParam@16\n_CryptSetHashParam@16: jmp *__imp__CryptSetHashParam@16\n"
    ".globl _CryptHashData@16\n_CryptHashData@16: jmp *__imp__CryptHashData@16\n"
    ".globl _CryptGetHashParam@20\n_CryptGetHashParam@20: jmp *__imp__CryptGetHashParam@20\n"
    ".globl _CryptDestroyHash@4\n_CryptDestroyHash@4: jmp *__imp__CryptDestroyHash@4\n"
    ".globl _CryptDestroyKey@4\n_CryptDestroyKey@4: jmp *__imp__CryptDestroyKey@4\n"
    ".text\n");

// The names, each after the "Crypt" they all start with.
static const char kNames[] =
    "AcquireContextA\0ImportKey\0SetKeyParam\0Encrypt\0CreateHash\0SetHashParam\0HashData\0GetHashParam\0"
    "DestroyHash\0DestroyKey\0";

bool BindCrypto() {
  HMODULE advapi = GetModuleHandleA("advapi32");
  char name[24];
  lstrcpyA(name, "Crypt");
  const char* rest = kNames;
  FARPROC* slot = cryptSlots;
  do {
    char* to = name + 5;
    while ((*to++ = *rest++)) {
    }
    if (!(*slot++ = GetProcAddress(advapi, name))) return false;
  } while (*rest);
  return true;
}
