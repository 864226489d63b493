// UTF-8 as the builder, the native tools and the Linux host layer read and
// write it. Portable text handling only: the stub converts through the
// system's own calls instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Strict UTF-8: shortest forms only, no surrogate halves, nothing past U+10FFFF.
bool ValidUtf8(const std::string& text);
// The length of the one valid UTF-8 sequence at text[at] by that rule
// (1 for ASCII), 0 when none starts there.
size_t Utf8SequenceAt(const std::string& text, size_t at);
// One code point appended in UTF-8.
void AppendUtf8(std::string* out, uint32_t codePoint);
