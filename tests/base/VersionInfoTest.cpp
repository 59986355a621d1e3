/*
 * Builds version resource blocks with BuildVersionBlock and reads values back with VerQueryValue
 * using backslash-separated paths. It also checks that GetFileVersionInfoSize and
 * GetFileVersionInfo find a block in a named section of an ELF file. LexmaraLike supplies one
 * string table and one translation. The string table's path segment is the language and code page
 * as eight hex digits, so {0x0405, 1250} becomes 040504E2. The file tests write their ELF files
 * with WriteElf into a per-test folder that the fixture creates and removes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/VersionInfo.h"
#include "tests/testmain/ElfWriter.h"

using namespace platform;
using suite_test::WriteElf;

namespace {

TVersionBlockSource LexmaraLike() {
    TVersionBlockSource source;
    ParseVersionNumbers("1.0.0.1", source.fileVersion);
    ParseVersionNumbers("1.0.0.1", source.productVersion);
    TVersionStringTable czech;
    czech.values = {{u"ProductName", u"Lexmara"}, {u"FileVersion", u"1.0.0.1"}, {u"Comments", u""}};
    source.stringTables.push_back(czech);
    source.translations = {{0x0405, 1250}};
    return source;
}

std::u16string TextAt(const std::vector<uint8_t>& block, const char* path) {
    const void* value = nullptr;
    uint32_t length = 0;
    if (!VerQueryValue(block.data(), static_cast<uint32_t>(block.size()), path, value, length) || length == 0)
        return u"<none>";
    std::u16string text(length - 1, u'\0');
    std::memcpy(text.data(), value, (length - 1) * 2);
    return text;
}

struct VersionFileFixture : ::testing::Test {
    // The random seed and the fixture's address keep the folders of separate runs and tests apart.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("version_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    VersionFileFixture() { std::filesystem::create_directories(dir); }
    ~VersionFileFixture() override { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST(VersionBlock, ValuesAreFoundByTheirPaths) {
    const std::vector<uint8_t> block = BuildVersionBlock(LexmaraLike());
    EXPECT_EQ(block.size() % 4, 0u);
    // The first two bytes, read little-endian, hold the whole block's length.
    EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(block.size()));
    EXPECT_EQ(TextAt(block, "\\StringFileInfo\\040504E2\\ProductName"), u"Lexmara");
    EXPECT_EQ(TextAt(block, "\\StringFileInfo\\040504e2\\fileversion"), u"1.0.0.1");  // keys ignore case
    EXPECT_EQ(TextAt(block, "\\StringFileInfo\\040504E2\\Comments"), u"");
    EXPECT_EQ(TextAt(block, "\\StringFileInfo\\040504E2\\LegalCopyright"), u"<none>");
    // A wrong translation segment finds nothing, even though the key exists in the other table.
    EXPECT_EQ(TextAt(block, "\\StringFileInfo\\04090000\\ProductName"), u"<none>");

    const void* value = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), static_cast<uint32_t>(block.size()), "\\VarFileInfo\\Translation", value, length));
    ASSERT_EQ(length, 4u);
    const auto* words = static_cast<const uint8_t*>(value);
    EXPECT_EQ(words[0] | words[1] << 8, 0x0405);
    // 1250 in hex is 0x04E2.
    EXPECT_EQ(words[2] | words[3] << 8, 0x04E2);
    ASSERT_TRUE(VerQueryValue(block.data(), static_cast<uint32_t>(block.size()), "\\", value, length));
    // The root path gives the fixed-info structure: 52 bytes, starting with the signature
    // 0xFEEF04BD.
    ASSERT_EQ(length, 52u);
    uint32_t signature = 0, versionHigh = 0, versionLow = 0;
    std::memcpy(&signature, value, 4);
    std::memcpy(&versionHigh, static_cast<const uint8_t*>(value) + 8, 4);
    std::memcpy(&versionLow, static_cast<const uint8_t*>(value) + 12, 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);
    EXPECT_EQ(versionHigh, 0x00010000u);
    EXPECT_EQ(versionLow, 0x00000001u);
}

TEST(VersionBlock, ADamagedBlockAnswersNothing) {
    std::vector<uint8_t> block = BuildVersionBlock(LexmaraLike());
    // Every cut is shorter than the block, down to one byte short, and each cut must make the
    // lookup fail.
    for (size_t cut : {size_t(0), size_t(5), block.size() / 2, block.size() - 1}) {
        const void* value = nullptr;
        uint32_t length = 0;
        EXPECT_FALSE(VerQueryValue(block.data(), static_cast<uint32_t>(cut), "\\StringFileInfo\\040504E2\\Comments",
                                   value, length))
            << cut;
    }
}

TEST(VersionBlock, VersionNumbers) {
    uint16_t n[4];
    EXPECT_TRUE(ParseVersionNumbers("1.0.1.1", n));
    EXPECT_EQ(n[2], 1);
    // Exactly four dot-separated numbers are required, each at most 65535.
    for (const char* bad : {"1.0.1", "1.0.1.1.", "1.0.x.1", "1.0.65536.1", ""})
        EXPECT_FALSE(ParseVersionNumbers(bad, n)) << bad;
}

TEST_F(VersionFileFixture, TheBlockIsReadFromTheProgramFilesSection) {
    const std::vector<uint8_t> block = BuildVersionBlock(LexmaraLike());
    const auto withBlock = dir / "with";
    WriteElf(withBlock, {{".text", std::vector<uint8_t>(10, 0x90)}, {VersionSectionName, block}});
    const uint32_t size = GetFileVersionInfoSize(withBlock.string());
    ASSERT_EQ(size, block.size());
    std::vector<uint8_t> copy(size);
    ASSERT_TRUE(GetFileVersionInfo(withBlock.string(), size, copy.data()));
    EXPECT_EQ(copy, block);

    const auto withoutBlock = dir / "without";
    // The same block stored under another section name is not found.
    WriteElf(withoutBlock, {{".text", std::vector<uint8_t>(10, 0x90)}, {".rsrc.versionx", block}});
    EXPECT_EQ(GetFileVersionInfoSize(withoutBlock.string()), 0u);
    const auto notElf = dir / "text";
    std::ofstream(notElf) << "not a program";
    EXPECT_EQ(GetFileVersionInfoSize(notElf.string()), 0u);
    // A file that is not ELF and a missing file both give a size of 0.
    EXPECT_EQ(GetFileVersionInfoSize((dir / "missing").string()), 0u);
    EXPECT_FALSE(GetFileVersionInfo((dir / "missing").string(), 16, copy.data()));
}

TEST(VersionBlock, TheProgramFileIsTheRunningOne) {
    EXPECT_EQ(std::filesystem::path(ProgramFileName()).filename(), "test_base");
}
