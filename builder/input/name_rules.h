// The rules a member name must pass for Windows to unpack it where it
// belongs, and the form in which Windows compares two names.
#pragma once

#include <string>

// Why a stored name (UTF-8, '/' or '\' between components) cannot be
// unpacked, as the end of a sentence that starts "... holds member "x"
// whose name "; empty when the name is sound. `shown` turns a part of the
// name into the form messages show.
std::string NameFault(const std::string& name, std::string (*shown)(const std::string&));

// The name as Windows compares names: separators as '/', no trailing
// separator, letters folded to upper case by their simple uppercase
// mapping (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// fullwidth Latin letters). Bytes that are not UTF-8 stay distinct.
std::u32string WindowsNameKey(const std::string& name);

// The name of an unsupported compression method ("BZip2", ...), or empty.
const char* MethodName(unsigned method);
