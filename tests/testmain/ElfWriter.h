/*
 * Builds a minimal little-endian 64-bit ELF image in memory and writes it out. The image is a
 * 64-byte file header, each section's bytes aligned to 4, a section-name string table, then the
 * section header table aligned to 8 with a null entry first. Headers are gathered as offsets while
 * bytes are appended. They are written into the table only once its position is known, after which
 * the file header fields pointing at it are filled in.
 */
#pragma once

// Writes a 64-bit ELF file holding the given sections and nothing else: a
// program file as far as the version block reader looks at one.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace suite_test {

inline void WriteElf(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& sections) {
    std::vector<uint8_t> file(64, 0);
    std::memcpy(file.data(), "\x7F" "ELF\x02\x01\x01", 7);
    // Stores value little-endian in the given number of bytes at offset at; the buffer must
    // already reach that far.
    auto put = [&](size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    struct Header {
        uint32_t name;
        uint32_t type;
        size_t offset;
        size_t size;
    };
    std::string names(1, '\0');
    std::vector<Header> headers;
    for (const auto& [name, bytes] : sections) {
        while (file.size() % 4)
            file.push_back(0);
        headers.push_back({static_cast<uint32_t>(names.size()), 1, file.size(), bytes.size()});
        names += name + '\0';
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    // The name table's own header, type 3 (string table), takes the last index, which the header
    // field at 0x3E then names as the section-name table.
    headers.push_back({static_cast<uint32_t>(names.size()), 3, file.size(), 0});
    names += std::string(".shstrtab") + '\0';
    headers.back().size = names.size();
    file.insert(file.end(), names.begin(), names.end());
    while (file.size() % 8)
        file.push_back(0);
    const size_t table = file.size();
    // One extra 64-byte entry for the reserved null section at index 0; e.g. two sections plus the
    // name table give 4 entries, 256 bytes.
    file.resize(table + 64 * (headers.size() + 1), 0);
    for (size_t i = 0; i < headers.size(); ++i) {
        const size_t at = table + 64 * (i + 1);
        put(at, headers[i].name, 4);
        put(at + 4, headers[i].type, 4);
        put(at + 0x18, headers[i].offset, 8);
        put(at + 0x20, headers[i].size, 8);
    }
    put(0x10, 2, 2);     // an executable
    put(0x12, 0x3E, 2);  // for x86-64
    put(0x14, 1, 4);
    put(0x28, table, 8);
    put(0x34, 64, 2);
    put(0x3A, 64, 2);
    put(0x3C, headers.size() + 1, 2);
    put(0x3E, headers.size(), 2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace suite_test
