/*
 * Writes and reads Windows version-information blocks and finds them in the program's own ELF
 * file. BuildVersionBlock lays out nested nodes through TBlockWriter: each node has a length, a
 * value length, a type, a UTF-16 key and a value, all aligned to 4 bytes, and its length is
 * patched in once its children are written. GetFileVersionInfoSize and GetFileVersionInfo locate
 * the version section by name in a 64-bit little-endian ELF file and copy its bytes. VerQueryValue
 * then walks those bytes with ReadNode along a backslash-separated path. ProgramFileName and
 * FileBesideProgram name files next to the running program.
 */
#include "platform/base/VersionInfo.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/base/FileNames.h"
#include "platform/base/SysUtils.h"
#include "platform/base/TextWriter.h"

namespace platform {

namespace {

// ---- writing ----

class TBlockWriter {
public:
    std::vector<uint8_t> bytes;

    // Little-endian: 0x1234 is pushed as 0x34, then 0x12.
    void Word(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void DWord(uint32_t value) {
        Word(static_cast<uint16_t>(value & 0xFFFF));
        Word(static_cast<uint16_t>(value >> 16));
    }
    // Each character becomes one 16-bit word, followed by a terminating zero word.
    void Text(const std::u16string& text) {
        for (char16_t c : text)
            Word(static_cast<uint16_t>(c));
        Word(0);
    }
    void Align() {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    void PatchWord(size_t at, size_t value) {
        bytes[at] = static_cast<uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }

    // Starts a node: its length is patched in by End.
    size_t Begin(uint16_t valueLength, bool text, const std::u16string& key) {
        // Each node starts on a 4-byte boundary; its key is padded to one as well, so the value
        // that follows is aligned.
        Align();
        const size_t start = bytes.size();
        // A placeholder for the node's total length, which End patches in.
        Word(0);
        Word(valueLength);
        Word(text ? 1 : 0);
        Text(key);
        Align();
        return start;
    }
    // The length covers the header, key, value and every child written since Begin, but not the
    // padding before the next node.
    void End(size_t start) { PatchWord(start, bytes.size() - start); }
};

uint32_t High(const uint16_t v[4]) { return static_cast<uint32_t>(v[0]) << 16 | v[1]; }
uint32_t Low(const uint16_t v[4]) { return static_cast<uint32_t>(v[2]) << 16 | v[3]; }

std::u16string TableKey(const TVersionStringTable& table) {
    // Language in the high half, code page in the low half, as eight hex digits: language 7 with
    // code page 1200 gives "000704B0".
    const std::string key = IntToHex(static_cast<uint32_t>(table.language) << 16 | table.codePage, 8);
    return std::u16string(key.begin(), key.end());
}

// ---- reading ----

struct TNode {
    size_t start = 0;
    // Also the limit for reading this node's children.
    size_t end = 0;  // start + wLength
    std::u16string key;
    size_t valueStart = 0;
    uint32_t valueLength = 0;  // as stored: characters for text, bytes otherwise
    bool text = false;
    size_t childrenStart = 0;
};

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
size_t Aligned(size_t offset) { return (offset + 3) & ~size_t(3); }

uint16_t ReadWord(const uint8_t* data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

// Reads the node at start within [start, limit); false when it does not fit.
bool ReadNode(const uint8_t* data, size_t start, size_t limit, TNode& node) {
    // A header needs 6 bytes, and a length below 6 or running past limit rejects the node.
    if (start + 6 > limit)
        return false;
    const uint16_t length = ReadWord(data, start);
    if (length < 6 || start + length > limit)
        return false;
    node.start = start;
    node.end = start + length;
    node.valueLength = ReadWord(data, start + 2);
    node.text = ReadWord(data, start + 4) == 1;
    node.key.clear();
    size_t at = start + 6;
    for (;;) {
        // The key must end with a zero word inside the node.
        if (at + 2 > node.end)
            return false;
        const uint16_t c = ReadWord(data, at);
        at += 2;
        if (c == 0)
            break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    // A text value of 5 characters takes 10 bytes.
    const size_t valueBytes = node.text ? size_t(node.valueLength) * 2 : node.valueLength;
    // A node may end right after its key, before the padding.
    node.valueStart = std::min(Aligned(at), node.end);
    if (node.valueStart + valueBytes > node.end)
        return false;
    // Children follow the value at the next 4-byte boundary, clipped to the node's end.
    node.childrenStart = std::min(Aligned(node.valueStart + valueBytes), node.end);
    return true;
}

bool SameKey(const std::u16string& key, const std::string& name) {
    // Keys are ASCII; any other character matches no name.
    std::string narrow;
    narrow.reserve(key.size());
    for (const char16_t k : key) {
        if (k > 0x7F)
            return false;
        narrow += static_cast<char>(k);
    }
    // Compared without case, so "stringfileinfo" finds "StringFileInfo".
    return SameTextAscii(narrow, name);
}

std::vector<std::string> PathParts(const AnsiString& path) {
    std::vector<std::string> parts;
    std::string part;
    // "\\StringFileInfo\\000704B0\\FileVersion" gives three parts. Empty parts from leading or
    // doubled backslashes are dropped, so "\\" gives none and selects the root's own value.
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// ---- the ELF file ----

template <class T>
bool ReadAt(std::ifstream& file, uint64_t offset, T& value) {
    // Reads the raw bytes in host order; FindVersionSection accepts only little-endian files.
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(&value), sizeof value);
    return static_cast<bool>(file);
}

struct TSection {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The version section of a 64-bit little-endian ELF file.
bool FindVersionSection(const AnsiString& fileName, TSection& found) {
    std::ifstream file(SystemFileName(fileName), std::ios::binary);
    if (!file)
        return false;
    unsigned char ident[16];
    // Requires the ELF magic, class 2 (64-bit) and data encoding 1 (little-endian).
    if (!ReadAt(file, 0, ident) || std::memcmp(ident, "\x7F" "ELF", 4) != 0 || ident[4] != 2 || ident[5] != 1)
        return false;
    uint64_t sectionTable = 0;
    uint16_t entrySize = 0, entryCount = 0, namesIndex = 0;
    // These offsets are the ELF64 header's section table offset, entry size, entry count and
    // section-name table index. Entries smaller than the 64-byte ELF64 section header are refused.
    if (!ReadAt(file, 0x28, sectionTable) || !ReadAt(file, 0x3A, entrySize) || !ReadAt(file, 0x3C, entryCount) ||
        !ReadAt(file, 0x3E, namesIndex) || entrySize < 64 || namesIndex >= entryCount)
        return false;
    auto header = [&](uint16_t index, uint32_t& name, TSection& section) {
        const uint64_t at = sectionTable + uint64_t(index) * entrySize;
        // In an ELF64 section header, the name offset is at 0, the file offset at 0x18 and the
        // size at 0x20.
        return ReadAt(file, at, name) && ReadAt(file, at + 0x18, section.offset) && ReadAt(file, at + 0x20, section.size);
    };
    uint32_t ignored = 0;
    TSection names;
    if (!header(namesIndex, ignored, names))
        return false;
    const std::string wanted = VersionSectionName;
    for (uint16_t i = 0; i < entryCount; ++i) {
        uint32_t name = 0;
        TSection section;
        if (!header(i, name, section) || name >= names.size)
            continue;
        // Reads one byte past the wanted name so that a longer name sharing its start does not
        // match.
        std::string sectionName(wanted.size() + 1, '\0');
        file.seekg(static_cast<std::streamoff>(names.offset + name));
        file.read(sectionName.data(), static_cast<std::streamsize>(sectionName.size()));
        if (!file) {
            // Clears the failure state so that the next seekg and read can work.
            file.clear();
            continue;
        }
        if (sectionName.compare(0, wanted.size(), wanted) == 0 && sectionName[wanted.size()] == '\0') {
            found = section;
            // A block larger than 0xFFFF cannot be described by a 16-bit node length, and an empty
            // section holds no block.
            return section.size > 0 && section.size <= 0xFFFF;
        }
    }
    return false;
}

}  // namespace

std::vector<uint8_t> BuildVersionBlock(const TVersionBlockSource& source) {
    TBlockWriter w;
    // The root's value is the fixed file information: 13 double words, 52 bytes.
    const size_t root = w.Begin(52, false, u"VS_VERSION_INFO");
    w.DWord(0xFEEF04BD);  // signature
    w.DWord(0x00010000);  // structure version
    w.DWord(High(source.fileVersion));
    w.DWord(Low(source.fileVersion));
    w.DWord(High(source.productVersion));
    w.DWord(Low(source.productVersion));
    w.DWord(0x3F);     // flags mask
    w.DWord(0);        // flags
    w.DWord(0x40004);  // for 32-bit Windows NT
    w.DWord(1);        // an application
    w.DWord(0);        // subtype
    w.DWord(0);        // date, high
    w.DWord(0);        // date, low
    if (!source.stringTables.empty()) {
        const size_t info = w.Begin(0, true, u"StringFileInfo");
        for (const TVersionStringTable& table : source.stringTables) {
            const size_t tableStart = w.Begin(0, true, TableKey(table));
            for (const auto& [name, text] : table.values) {
                // The value length counts characters including the terminating zero.
                const size_t value = w.Begin(static_cast<uint16_t>(text.size() + 1), true, name);
                w.Text(text);
                w.End(value);
            }
            w.End(tableStart);
        }
        w.End(info);
    }
    if (!source.translations.empty()) {
        const size_t info = w.Begin(0, true, u"VarFileInfo");
        // Each translation takes 4 bytes: a language word, then a code-page word.
        const size_t var = w.Begin(static_cast<uint16_t>(4 * source.translations.size()), false, u"Translation");
        for (const auto& [language, codePage] : source.translations) {
            w.Word(language);
            w.Word(codePage);
        }
        w.End(var);
        w.End(info);
    }
    // The root is patched last, so its length covers every node.
    w.End(root);
    return w.bytes;
}

bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != '.'))
            return false;
        uint32_t value = 0;
        const size_t first = at;
        // At most 6 digits are taken per part, so value stays within 999999 and cannot wrap before
        // the 0xFFFF check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 6)
            value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
        if (at == first || value > 0xFFFF)
            return false;
        numbers[i] = static_cast<uint16_t>(value);
    }
    return at == text.size();
}

uint32_t GetFileVersionInfoSize(const AnsiString& fileName) {
    TSection section;
    // 0 means the file has no usable version section.
    return FindVersionSection(fileName, section) ? static_cast<uint32_t>(section.size) : 0;
}

bool GetFileVersionInfo(const AnsiString& fileName, uint32_t size, void* data) {
    TSection section;
    if (!data || !FindVersionSection(fileName, section))
        return false;
    // Reopens the file that FindVersionSection already checked, and reads no more than the
    // caller's size.
    std::ifstream file(SystemFileName(fileName), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(section.offset));
    const uint64_t count = section.size < size ? section.size : size;
    file.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    return static_cast<bool>(file);
}

bool VerQueryValue(const void* block, uint32_t blockSize, const AnsiString& subBlock, const void*& value,
                   uint32_t& length) {
    const auto* data = static_cast<const uint8_t*>(block);
    TNode node;
    if (!data || !ReadNode(data, 0, blockSize, node))
        return false;
    for (const std::string& part : PathParts(subBlock)) {
        bool found = false;
        // Siblings follow one another at 4-byte boundaries inside the current node; a malformed
        // sibling ends the search with false.
        for (size_t at = node.childrenStart; at < node.end;) {
            TNode child;
            if (!ReadNode(data, at, node.end, child))
                return false;
            if (SameKey(child.key, part)) {
                node = child;
                found = true;
                break;
            }
            at = Aligned(child.end);
        }
        if (!found)
            return false;
    }
    // The pointer points into the caller's block, and the length is as stored: characters for
    // text, bytes otherwise.
    value = data + node.valueStart;
    length = node.valueLength;
    return true;
}

AnsiString ProgramFileName() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so only length bytes are used.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // A program kept under a name that the code page cannot hold has no name here.
    AnsiString fileName;
    if (length <= 0 || !TryAnsiFileName(std::string(path, static_cast<size_t>(length)), fileName))
        return AnsiString();
    return fileName;
}

AnsiString FileBesideProgram(const AnsiString& name) {
    const AnsiString fileName = ProgramFileName();
    // Keeps the program's directory up to its last '/' and appends name; returns an empty name
    // when the program has none.
    return fileName.empty() ? AnsiString() : fileName.substr(0, fileName.find_last_of('/')) + "/" + name;
}

}  // namespace platform
