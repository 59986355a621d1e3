#pragma once

// Conversion between the 8-bit texts of the model (bytes in the machine's
// ANSI code page) and UTF-16, through iconv. The code page comes from the
// environment variable ANSI_CODEPAGE (for example 1250), else from the
// locale's language the way Windows maps a system locale to its ANSI code
// page, else 1252.

#include <string>

#include "platform/base/Exception.h"

namespace platform {

// The ANSI code page in use (1250, 1252, ...), decided once per process
// unless SetAnsiCodePage overrides it.
int AnsiCodePage();
// For tests and tools: use this code page from now on (0: decide again
// from the environment).
void SetAnsiCodePage(int codePage);

// Each byte gives one character; a byte that the code page leaves undefined
// gives the character of the same code.
std::u16string AnsiToUtf16(const AnsiString& text);
// A character that the code page lacks becomes the code page's default character "?".
AnsiString Utf16ToAnsi(const std::u16string& text);
// The characters of the text that would not come back from the code page
// unchanged, each once, in the order they first appear (a character outside
// the BMP as its surrogate pair); empty when the code page holds the text.
std::u16string CharactersOutsideCodePage(const std::u16string& text);
// The same for a text that the C library gives in the locale's character set
// (its messages, such as the system's reason for an error).
AnsiString LocaleTextToAnsi(const std::string& text);

}  // namespace platform
