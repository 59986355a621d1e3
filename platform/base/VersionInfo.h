#pragma once

// Version blocks: the program's version resource in the published binary
// layout (VS_VERSIONINFO with its StringFileInfo and VarFileInfo), which the
// build links into the program file's own ELF section, and the three calls
// that read it back: the size of a file's block, a copy of it, and one value
// of it by path ("\", "\VarFileInfo\Translation", "\StringFileInfo\040504E2\ProductName").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

// The section of the program file that holds its version block.
constexpr const char* VersionSectionName = ".rsrc.version";

struct TVersionStringTable {
    uint16_t language = 0x0405;
    uint16_t codePage = 1250;
    std::vector<std::pair<std::u16string, std::u16string>> values;  // name, text
};

struct TVersionBlockSource {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    std::vector<TVersionStringTable> stringTables;
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
};

// The block in the published layout: 32-bit aligned nodes of UTF-16 keys.
std::vector<uint8_t> BuildVersionBlock(const TVersionBlockSource& source);

// "1.0.1.1" into four numbers; false unless it is four numbers of 0 to 65535.
bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);

// The size of the version block of the file, 0 when it has none or cannot be read.
uint32_t GetFileVersionInfoSize(const AnsiString& fileName);
// Copies the file's version block (at most size bytes) into data.
bool GetFileVersionInfo(const AnsiString& fileName, uint32_t size, void* data);
// Finds a value of a block by its path. String values come back as UTF-16
// (length in characters, the terminating zero counted); other values as
// bytes (length in bytes). False when the path names nothing.
bool VerQueryValue(const void* block, uint32_t blockSize, const AnsiString& subBlock, const void*& value,
                   uint32_t& length);

// The running program's file; empty when its name cannot be had in the code page.
AnsiString ProgramFileName();
// The file of that name in the running program's folder; empty when the
// program's name is.
AnsiString FileBesideProgram(const AnsiString& name);

}  // namespace platform
