/*
 * Tests how a TProject is written to and read from its text project file. The file format is
 * checked byte for byte against fixture files. Bitmaps of several kinds must come back with the
 * same pixels and file bytes after a round trip. Malformed input must fail with messages that are
 * wrapped once for each nesting level. Failed saves and loads must leave both the file and the
 * project state as they were. Every test saves into the fixture's temporary folder and, where it
 * needs to, loads back from there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pixvane/src/uProject.h"
#include "tests/pixvane_core/ProjectBuilder.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TempDir.h"

using namespace pixvane;
using testprj::AddBitmap;
using testprj::AddSection;
using testprj::Bytes;

namespace {

// Each test gets its own temporary folder in `dir`, and all files written by the helpers go into
// it.
class ProjectFile : public ::testing::Test {
protected:
    // Saves under the given name in the temporary folder and returns the whole file as text. Tests
    // that call it with the default name later reload the same file through
    // dir.File("project.prj").
    std::string Save(TProject& project, const std::string& name = "project.prj") {
        const std::string file = dir.File(name);
        project.SaveToFile(file);
        return testsupport::ReadAll(file);
    }
    // Reads a file from the suite's fixture folder given by SUITE_FIXTURES. The result is a file's
    // text, not a path.
    std::string Fixture(const char* name) { return testsupport::ReadAll(std::string(SUITE_FIXTURES "/") + name); }
    std::string Write(const std::string& text, const std::string& name = "input.prj") {
        const std::string file = dir.File(name);
        testsupport::WriteAll(file, text);
        return file;
    }
    // Writes the text to input.prj and loads it into a fresh project. The result is the
    // platform::Exception message, or "loaded" when nothing was thrown. Exceptions of any other
    // type pass through to the test.
    std::string LoadError(const std::string& text) {
        TProject project;
        try {
            project.LoadFromFile(Write(text));
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "loaded";
    }

    testsupport::TempDir dir;
};

// Wraps an encoded bitmap file in a new TPicture that holds a TBitmap loaded from those bytes. The
// raw pointer is handed straight to AddBitmap by the callers.
platform::TPicture* PictureFromFile(const Bytes& file) {
    auto* picture = new platform::TPicture;
    auto bitmap = std::make_unique<platform::TBitmap>();
    bitmap->LoadFromBytes(file.data(), file.size());
    picture->SetGraphic(std::move(bitmap));
    return picture;
}

TEST_F(ProjectFile, NewProjectsByteForByte) {
    TProject project;
    // A new project writes CRLF line ends, the unit name 'BmpRsrc' and an empty Sections
    // collection, and nothing else.
    EXPECT_EQ(Save(project), "object TProject\r\n  UnitName = 'BmpRsrc'\r\n  Sections = <>\r\nend\r\n");
    AddSection(project, "Icons");
    EXPECT_EQ(Save(project), Fixture("icons_section.prj"));
}

TEST_F(ProjectFile, EveryPropertyByteForByte) {
    TProject project;
    project.SetComment("Demo");
    TPrjSection* icons = AddSection(project, "Icons", "tool bar", true);
    // A 1-bit image 8 pixels wide and 1 row high. The row holds one byte, 0x3C, which sets its
    // middle four pixels. It is padded with zeros to 4 bytes.
    testbmp::BmpLayout s;
    s.width = 8;
    s.height = 1;
    s.bits = 1;
    s.colorsUsed = 2;
    s.colors = {{0, 0, 0}, {255, 255, 255}};
    s.pixels = {0x3C, 0, 0, 0};
    TPrjPicture* arrow = AddBitmap(icons, "Arrow", 3, PictureFromFile(testbmp::Encode(s)), true);
    arrow->SetComment("It's");
    arrow->SetCompressMethod(cpmRLE);
    arrow->SetTransparent(true);
    arrow->SetTransparentColor(200);
    // Besides Arrow, the section gets one picture with an empty TBitmap graphic and one with no
    // graphic but number id 1. A second section with no properties set follows.
    icons->Pictures()->Add()->Picture()->SetGraphic(std::make_unique<platform::TBitmap>());
    icons->Pictures()->Add()->SetNumberId(1);
    project.Sections()->Add();
    EXPECT_EQ(Save(project), Fixture("two_sections.prj"));

    // Loading the fixture and saving it again must give the fixture back unchanged, so the reader
    // keeps every property the writer wrote.
    TProject loaded;
    loaded.LoadFromFile(SUITE_FIXTURES "/two_sections.prj");
    EXPECT_EQ(Save(loaded, "again.prj"), Fixture("two_sections.prj"));
    EXPECT_EQ(loaded.Sections()->Items(0)->Pictures()->Items(0)->Comment(), "It's");
    EXPECT_EQ(loaded.Sections()->Items(0)->Pictures()->Items(0)->TransparentColor(), 200);
    // The third picture never had a graphic set, and it loads with none.
    EXPECT_EQ(loaded.Sections()->Items(0)->Pictures()->Items(2)->Picture()->Graphic(), nullptr);
}

TEST_F(ProjectFile, SaveAndLoadSetFileNameAndClearModified) {
    TProject project;
    AddSection(project, "A")->Pictures()->Add();
    // ASSERT, because the checks below mean something only if adding a picture marks the project
    // as modified.
    ASSERT_TRUE(project.FModified);
    const std::string file = dir.File("a.prj");
    project.SaveToFile(file);
    EXPECT_EQ(project.FFileName, file);
    EXPECT_FALSE(project.FModified);

    TProject loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.FFileName, file);
    EXPECT_FALSE(loaded.FModified);
}

TEST_F(ProjectFile, EmptyUnitNameIsLeftOutAndLoadsAsTheDefault) {
    TProject project;
    // An empty unit name is left out of the file, so loading that file falls back to the default
    // 'BmpRsrc'.
    project.SetUnitName("");
    const std::string text = Save(project);
    EXPECT_EQ(text.find("UnitName"), std::string::npos);
    TProject loaded;
    loaded.LoadFromFile(dir.File("project.prj"));
    EXPECT_EQ(loaded.UnitName(), "BmpRsrc");
}

// Bitmaps of every form survive the trip through a project file.
TEST_F(ProjectFile, RoundTripKeepsSectionsBitmapsAndPixels) {
    std::vector<Bytes> files;
    files.push_back(testbmp::EightBit(3, 2, 1));
    files.push_back(testbmp::EightBit(5, -3, 40));
    {
        // 1-bit, 10 pixels wide and stored top-down (negative height). Each row needs 2 bytes and
        // is padded to 4, so the 2 rows take 8 bytes.
        testbmp::BmpLayout s;
        s.width = 10;
        s.height = -2;
        s.bits = 1;
        s.colors = testbmp::Greys(2);
        s.pixels = {0xA0, 0xC0, 0, 0, 0x5F, 0, 0, 0};
        files.push_back(testbmp::Encode(s));
        // The same layout is reused as 4-bit, 5 pixels wide. Each row needs 3 bytes and is padded
        // to 4, with 3 palette entries used.
        s.bits = 4;
        s.width = 5;
        s.height = 2;
        s.colorsUsed = 3;
        s.colors = testbmp::Greys(3);
        s.pixels = {0x12, 0x01, 0x20, 0, 0, 0x11, 0x20, 0};
        files.push_back(testbmp::Encode(s));
        // The layout is reset before each new form, so fields set for the previous image don't
        // carry over. This one uses the 12-byte header.
        s = {};
        s.headerSize = 12;
        s.width = 3;
        s.height = 2;
        s.colors = testbmp::Greys(256);
        s.pixels = {4, 5, 6, 0, 1, 2, 3, 0};
        files.push_back(testbmp::Encode(s));
        // An 8-bit run-length image of 3 x 2 with a 16-colour palette.
        s = {};
        s.width = 3;
        s.height = 2;
        s.compression = platform::BI_RLE8;
        s.colors = testbmp::Greys(16);
        s.colorsUsed = 16;
        s.pixels = {3, 4, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
        files.push_back(testbmp::Encode(s));
        // A 24-bit 2 x 2 image. Each row is 6 bytes of colour padded to 8, and it sets a nonzero
        // resolution.
        s = {};
        s.width = 2;
        s.height = 2;
        s.bits = 24;
        s.xPelsPerMeter = 3780;
        s.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
        files.push_back(testbmp::Encode(s));
    }

    TProject project;
    project.SetComment("round\r\ntrip");
    TPrjSection* a = AddSection(project, "A", "first", true);
    TPrjSection* b = AddSection(project, "B");
    // Odd indexes go to section B, so A gets bitmaps 0, 2, 4, 6 and B gets 1, 3, 5. Number ids run
    // from -3 to 3. GenIdConst is set for 0, 3 and 6, and transparency is set for the even ones.
    for (size_t i = 0; i < files.size(); ++i) {
        TPrjPicture* bitmap = AddBitmap(i % 2 ? b : a, "Bitmap" + std::to_string(i), static_cast<int32_t>(i) - 3,
                                        PictureFromFile(files[i]), i % 3 == 0);
        bitmap->SetTransparent(i % 2 == 0);
        // Index 6 gives 240, the largest value, which still fits in a byte.
        bitmap->SetTransparentColor(static_cast<uint8_t>(i * 40));
    }
    const std::string file = dir.File("round.prj");
    project.SaveToFile(file);
    TProject loaded;
    loaded.LoadFromFile(file);

    // The CRLF inside the comment must come back as it was.
    EXPECT_EQ(loaded.Comment(), "round\r\ntrip");
    ASSERT_EQ(loaded.Sections()->Count(), 2);
    for (int s = 0; s < 2; ++s) {
        const TPrjSection* want = project.Sections()->Items(s);
        const TPrjSection* got = loaded.Sections()->Items(s);
        EXPECT_EQ(got->Name(), want->Name());
        EXPECT_EQ(got->Comment(), want->Comment());
        EXPECT_EQ(got->Simple(), want->Simple());
        ASSERT_EQ(got->Pictures()->Count(), want->Pictures()->Count());
        for (int i = 0; i < got->Pictures()->Count(); ++i) {
            const TPrjPicture* w = want->Pictures()->Items(i);
            const TPrjPicture* g = got->Pictures()->Items(i);
            SCOPED_TRACE(w->TextId());
            EXPECT_EQ(g->TextId(), w->TextId());
            EXPECT_EQ(g->NumberId(), w->NumberId());
            EXPECT_EQ(g->GenIdConst(), w->GenIdConst());
            EXPECT_EQ(g->Transparent(), w->Transparent());
            EXPECT_EQ(g->TransparentColor(), w->TransparentColor());
            const platform::TBitmap* wb = w->Picture()->Bitmap();
            const platform::TBitmap* gb = g->Picture()->Bitmap();
            // ASSERT, because every check below reads the loaded bitmap through this pointer.
            ASSERT_NE(gb, nullptr);
            EXPECT_EQ(gb->Width(), wb->Width());
            EXPECT_EQ(gb->StoredHeight(), wb->StoredHeight());
            EXPECT_EQ(gb->BitsPerPixel(), wb->BitsPerPixel());
            EXPECT_EQ(gb->Colors(), wb->Colors());
            EXPECT_EQ(gb->PixelData(), wb->PixelData());
            EXPECT_EQ(gb->HeaderKind(), wb->HeaderKind());
            // Comparing the encoded file images catches any header field that the checks above
            // don't cover.
            EXPECT_EQ(gb->SaveToBytes(), wb->SaveToBytes());
        }
    }
}

// Load errors are wrapped once per nesting level. A failure in a picture property reads as this
// prefix followed by the property name and the inner message.
const char kLoadPrefix[] = "Error reading TProject.Sections: Error reading TPrjSection.Pictures: Error reading TPrjPicture.";

// Builds a project file with one section named 'S' whose Pictures collection holds the given items
// text.
std::string Bitmaps(const std::string& items) {
    return "object TProject\r\n  Sections = <\r\n    item\r\n      Name = 'S'\r\n      Pictures = <" + items +
           ">\r\n    end>\r\nend\r\n";
}

// Wraps property lines in an item/end pair, indented to sit inside a section's Pictures
// collection.
std::string Item(const std::string& lines) { return "\r\n        item\r\n" + lines + "        end"; }

// An 8-bit run-length image whose pixels are only the end mark.
Bytes EmptyRunLengthImage(int32_t width, int32_t height) {
    // The pixel stream holds only the end mark, so the image is cheap to store whatever its width
    // and height. For example, 8192 x 8192 declares 64 MiB of 8-bit pixels.
    return testbmp::Encode(testbmp::RunLength8(width, height, {0, 1}, 2));
}

// Builds a Picture.Data line. The payload is a length-prefixed class name (the byte 7, then
// 'TBitmap'), the image size as a 32-bit value, and the image bytes, all written as uppercase hex.
std::string PictureDataLine(const Bytes& image) {
    Bytes data{7, 'T', 'B', 'i', 't', 'm', 'a', 'p'};
    testbmp::Put32(data, static_cast<uint32_t>(image.size()));
    data.insert(data.end(), image.begin(), image.end());
    std::string hex;
    for (uint8_t b : data)
        hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
    return "          Picture.Data = {" + hex + "}\r\n";
}

// One load case: a trace name, the file text, and either "loaded" or the exact message expected
// from LoadError.
struct LoadCase {
    const char* name;
    std::string text;
    std::string result;  // "loaded" or the message
};

std::vector<LoadCase> LoadCases() {
    const std::string bmp = "Picture.Data = {07544269746D6170";
    // Cases that load: root class names are not checked, and number id 0 may repeat. Cases that
    // fail: number ids other than 0 must be unique, and text ids and section names clash
    // regardless of letter case, across sections too. The decode limit sits exactly at 8192 x 8192
    // = 67,108,864 pixels; 8193 rows is 8192 bytes over it.
    return {
        {"another root class", "object TOther\r\n  UnitName = 'U'\r\n  Sections = <>\r\nend\r\n", "loaded"},
        {"two bitmaps numbered 0",
         Bitmaps(Item("          NumberId = 0\r\n") + Item("          NumberId = 0\r\n")), "loaded"},
        {"two bitmaps numbered 5",
         Bitmaps(Item("          NumberId = 5\r\n") + Item("          NumberId = 5\r\n")),
         std::string(kLoadPrefix) + "NumberId: Duplicate bitmap id (5)."},
        {"Arrow and ARROW in two sections",
         "object TProject\r\n  Sections = <\r\n    item\r\n      Pictures = <\r\n        item\r\n"
         "          TextId = 'Arrow'\r\n        end>\r\n    end\r\n    item\r\n      Pictures = <\r\n"
         "        item\r\n          TextId = 'ARROW'\r\n        end>\r\n    end>\r\nend\r\n",
         std::string(kLoadPrefix) + "TextId: Duplicate bitmap identifier (ARROW)."},
        {"two sections named alike",
         "object TProject\r\n  Sections = <\r\n    item\r\n      Name = 'Main'\r\n    end\r\n    item\r\n"
         "      Name = 'MAIN'\r\n    end>\r\nend\r\n",
         "Error reading TProject.Sections: Error reading TPrjSection.Name: Duplicate section name (MAIN)."},
        {"image without its signature", Bitmaps(Item("          " + bmp + "0400000058580000}\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Bitmap image is not valid"},
        {"image with two planes",
         Bitmaps(Item("          " + bmp +
                      "1E000000424D1E000000000000001A0000000C000000010001000200080000000000}\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Bitmap image is not valid"},
        {"image shorter than its headers", Bitmaps(Item("          " + bmp + "08000000424D100000000000}\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Stream read error"},
        {"size beyond the data", Bitmaps(Item("          " + bmp + "FFFFFF7F424D}\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Stream read error"},
        // Reading refuses a run-length image that would decode to more than 64 MiB.
        {"run-length image at the decode limit", Bitmaps(Item(PictureDataLine(EmptyRunLengthImage(8192, 8192)))),
         "loaded"},
        {"run-length image over the decode limit",
         Bitmaps(Item(PictureDataLine(EmptyRunLengthImage(8192, 8193)))),
         std::string(kLoadPrefix) + "Picture.Data: Bitmap image is not valid"},
        {"another picture class", Bitmaps(Item("          Picture.Data = {055449636F6E00000000}\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Unknown picture class (TIcon)"},
        {"picture data that is no binary value", Bitmaps(Item("          Picture.Data = 5\r\n")),
         std::string(kLoadPrefix) + "Picture.Data: Invalid property value"},
        {"unknown compress method", Bitmaps(Item("          CompressMethod = cpmZip\r\n")),
         std::string(kLoadPrefix) + "CompressMethod: Invalid property value"},
    };
}

// SCOPED_TRACE names the case, so the test goes on after a failing case and reports each one by
// name.
TEST_F(ProjectFile, LoadChecksAndWrappedErrors) {
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadError(c.text), c.result);
    }
}

// Checks that a run-length bitmap at the decode limit is loaded, sized and saved without its
// pixels ever being decoded.
TEST_F(ProjectFile, RunLengthBitmapsStayEncodedThroughLoadSizeAndSave) {
    TProject project;
    AddBitmap(AddSection(project, "S"), "Rle", 1, PictureFromFile(EmptyRunLengthImage(8192, 8192)));
    const std::string saved = Save(project);
    TProject loaded;
    loaded.LoadFromFile(dir.File("project.prj"));
    TPrjPicture* bitmap = loaded.Sections()->Items(0)->Pictures()->Items(0);
    const platform::TBitmap* image = bitmap->Picture()->Bitmap();
    ASSERT_NE(image, nullptr);
    // The load must keep the image encoded instead of expanding it.
    EXPECT_FALSE(image->PixelsDecoded()) << "64 MiB of pixels not decoded by the load";
    try {
        // Sizing the bitmap fails with EPrjError instead of returning a size; the test counts any
        // return as a failure.
        bitmap->BitmapSize();
        ADD_FAILURE() << "built";
    } catch (const EPrjError& e) {
        EXPECT_STREQ(e.what(), "Invalid bitmap format.");
    }
    // Saving the loaded project reproduces the first save byte for byte, so the encoded image is
    // written back as it was read.
    EXPECT_EQ(Save(loaded, "again.prj"), saved);
    EXPECT_FALSE(image->PixelsDecoded()) << "neither by the size nor by the save";
}

// The file stops inside the Sections collection. The Comment already read must not reach the
// project, and its modified flag and file name must stay unset.
TEST_F(ProjectFile, SyntaxErrorLeavesTheProjectUntouched) {
    TProject project;
    const std::string file = Write("object TProject\r\n  Comment = 'x'\r\n  Sections = <\r\n");
    EXPECT_THROW(project.LoadFromFile(file), platform::Exception);
    EXPECT_EQ(project.Comment(), "");
    EXPECT_FALSE(project.FModified);
    EXPECT_EQ(project.FFileName, "");
}

// A graphic that cannot give its file image, to make a save fail part-way.
class TUnwritableGraphic : public platform::TGraphic {
public:
    // Reports itself as not empty, so a save goes on to ask for its file image, which throws.
    bool Empty() const override { return false; }
    int32_t Width() const override { return 1; }
    int32_t Height() const override { return 1; }
    void LoadFromBytes(const uint8_t*, size_t) override {}
    std::vector<uint8_t> SaveToBytes() const override { throw platform::Exception("Stream write error"); }
};

// A save that throws part-way must leave the earlier contents of the target file in place. It must
// also leave the project modified, with no file name set.
TEST_F(ProjectFile, FailedSaveKeepsThePreviousFile) {
    const std::string file = dir.File("kept.prj");
    testsupport::WriteAll(file, std::string("previous project"));
    TProject project;
    AddSection(project, "S")->Pictures()->Add()->Picture()->SetGraphic(std::make_unique<TUnwritableGraphic>());
    EXPECT_THROW(project.SaveToFile(file), platform::Exception);
    EXPECT_EQ(testsupport::ReadAll(file), "previous project");
    EXPECT_TRUE(project.FModified);
    EXPECT_EQ(project.FFileName, "");
    // Only kept.prj remains in the folder, so no partly written file is left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no file left behind";
}

TEST_F(ProjectFile, FileErrors) {
    TProject project;
    project.SetComment("changed");
    const std::string missing = dir.File("no/such/folder/a.prj");
    try {
        project.SaveToFile(missing);
        FAIL();
    } catch (const platform::Exception& e) {
        // The create error adds, after a newline, the system's description of why the file could
        // not be created. A missing folder gives "No such file or directory".
        EXPECT_EQ(e.Message(), "Cannot create file " + missing + "\nNo such file or directory");
    }
    // A failed save leaves the modified flag and the empty file name as they were.
    EXPECT_TRUE(project.FModified);
    EXPECT_EQ(project.FFileName, "");

    TProject other;
    try {
        other.LoadFromFile(dir.File("missing.prj"));
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("missing.prj"));
    }
}

}  // namespace
