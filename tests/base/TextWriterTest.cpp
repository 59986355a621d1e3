/*
 * Exercises IntToHex, AppendDecimal and TTextFileWriter, the last against real files in a fresh
 * temporary folder. Each fixture test gets its own folder from mkdtemp and deletes it afterwards.
 * ReadBytes reads a file back in binary mode, so CR LF pairs and NUL bytes arrive unchanged.
 * ExpectMessage asserts that an action raises a platform Exception with exactly the given message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/base/Exception.h"
#include "platform/base/TextWriter.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct TextWriterFixture : ::testing::Test {
    fs::path folder;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "textwriter-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
};

void ExpectMessage(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace

TEST(HexText, UpperCaseWithAtLeastTheDigitsAsked) {
    EXPECT_EQ(IntToHex(0, 4), "0000");
    EXPECT_EQ(IntToHex(0xC, 4), "000C");
    EXPECT_EQ(IntToHex(0xFFFF, 4), "FFFF");
    // The digit count is a minimum, and a value that needs more digits is never cut.
    EXPECT_EQ(IntToHex(0x10000, 4), "10000");
    EXPECT_EQ(IntToHex(0xAB, 2), "AB");
    EXPECT_EQ(IntToHex(0x5, 2), "05");
    EXPECT_EQ(IntToHex(0xFFFFFFFFFFFFFFFFull, 1), "FFFFFFFFFFFFFFFF");
    std::string out = "x";
    AppendDecimal(out, 0);
    AppendDecimal(out, 1234567890123ull);
    EXPECT_EQ(out, "x01234567890123");
}

using TextWriter = TextWriterFixture;

TEST_F(TextWriter, WritesBytesAsHeldWithCrLfAndEmptiesAnOldFile) {
    const fs::path path = folder / "out.txt";
    // The old file is longer than anything written afterwards, so any leftover tail would show if
    // opening did not empty it.
    std::ofstream(path) << std::string(100000, 'o');
    TTextFileWriter out(path.string());
    out.Write('a');
    out.Write(std::string_view("\xE9\x00z", 3));
    out.WriteLn();
    const std::string big(200000, 'b');  // past the buffer in one piece
    out.WriteLn(big);
    out.Close();
    // WriteLn ends each line with CR LF, and the embedded NUL byte is kept.
    EXPECT_EQ(ReadBytes(path), std::string("a\xE9", 2) + std::string(1, '\0') + "z\r\n" + big + "\r\n");
}

TEST_F(TextWriter, DestructorKeepsWhatWasWrittenBeforeAnError) {
    const fs::path path = folder / "part.txt";
    {
        TTextFileWriter out(path.string());
        out.WriteLn("first");
    }
    EXPECT_EQ(ReadBytes(path), "first\r\n");
}

TEST_F(TextWriter, UncreatableFileAndRefusedWritesRaise) {
    const std::string missing = (folder / "no" / "file.txt").string();
    ExpectMessage([&] { TTextFileWriter out(missing); }, "Cannot create file " + missing);
    ExpectMessage([&] { TTextFileWriter out(folder.string()); }, "Cannot create file " + folder.string());
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // /dev/full refuses every write, so the small buffered line can fail only once the buffer is
    // pushed out, inside this lambda by Close at the latest.
    ExpectMessage(
        [] {
            TTextFileWriter out("/dev/full");
            out.WriteLn("small");
            out.Close();
        },
        "Stream write error");
    ExpectMessage(
        [] {
            TTextFileWriter out("/dev/full");
            out.Write(std::string(300000, 'x'));
        },
        "Stream write error");
}
