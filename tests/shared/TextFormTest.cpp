/*
 * Tests the text form of the sample model. ComponentText and WriteComponentText produce CR LF
 * lines that are compared exactly, ReadComponentText applies text back, and ParseComponentText and
 * ParseValueTree parse without applying. The fixture sets the ANSI code page to 1252, which the
 * expected character codes assume, describes the sample classes and restores the saved code page
 * afterwards. Syntax errors raise EParserError naming a line and leave the object untouched. A
 * failure to apply a property raises EReadError naming the object and property path, and keeps
 * what was applied before it. Further tests pin the 4096-byte line window, the nesting limit,
 * block-sized output and the size of the parsed value tree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SampleModel.h"
#include "platform/base/CodePage.h"
#include "shared/uTextForm.h"

using namespace sample;
using shared::ComponentText;
using shared::ReadComponentText;

namespace {

class TextFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown can undo the code page that this fixture and
        // TextCodesGoThroughTheCodePage change.
        FSavedCodePage = platform::AnsiCodePage();
        platform::SetAnsiCodePage(1252);
        // Runs before every test so the sample classes are described before any of them is written
        // or read.
        DescribeSample();
    }
    void TearDown() override { platform::SetAnsiCodePage(FSavedCodePage); }

    // The message that reading the text into the sample raises, or "" when none.
    std::string ReadError(const std::string& text) {
        try {
            ReadComponentText(text, FSample);
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "";
    }

    // Each test gets its own fixture, so this sample starts with every field at its declared
    // value.
    TSample FSample;

private:
    int FSavedCodePage = 0;
};

// Ends every line with CR LF, the line ending ComponentText writes, so expected texts compare byte
// for byte.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// A sample file with one property line in the middle.
std::string WithLine(const std::string& line) { return "object TSample\r\n  " + line + "\r\nend\r\n"; }

}  // namespace

// A fresh sample writes Count and Shape, which have no default, plus Items.Base and an empty Items
// = <>. Small and Flag equal their defaults, Fixed is not stored, Missing is null, and the empty
// caption, inner values and Tag write no line. With no name, the header holds the class name
// alone.
TEST_F(TextFormTest, WritesDefaultsLeftOutAndOrdinalsWithoutDefault) {
    EXPECT_EQ(ComponentText(FSample), Lines({"object TSample", "  Count = 0", "  Shape = shCircle",
                                             "  Items.Base = 1", "  Items = <>", "end"}));
}

TEST_F(TextFormTest, WritesEveryKindInDeclarationOrder) {
    // Once the sample is named, the header becomes Main: TSample, and Tag is written ahead of the
    // described properties.
    FSample.SetName("Main");
    FSample.SetTag(3);
    FSample.SetCount(12);
    // 200 differs from the default 0, so Small now writes a line.
    FSample.Small = 200;
    FSample.Flag = true;
    FSample.Shape = shTriangle;
    FSample.Caption = "Hi";
    FSample.Inner()->Note = "n";
    // Bytes are written as upper-case hex, two digits each, inside braces.
    FSample.Inner()->Data = std::vector<uint8_t>{0x00, 0xAB};
    FSample.Items()->Base = 5;
    // Each item writes only what differs from its defaults. The first has no Value line because
    // Value defaults to 0, and the second has no Label line because its label is empty.
    FSample.Items()->Add()->Label = "one";
    FSample.Items()->Add()->Value = -4;
    EXPECT_EQ(ComponentText(FSample),
              Lines({"object Main: TSample", "  Tag = 3", "  Count = 12", "  Small = 200", "  Flag = True",
                     "  Shape = shTriangle", "  Caption = 'Hi'", "  Inner.Note = 'n'", "  Inner.Data = {00AB}",
                     "  Items.Base = 5", "  Items = <", "    item", "      Label = 'one'", "    end", "    item",
                     "      Value = -4", "    end>", "end"}));
}

TEST_F(TextFormTest, WritesTextsInPiecesOfAtMost64Characters) {
    const std::string a64(64, 'a');
    const std::string lf64 = [] {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s += "#10";
        return s;
    }();
    // Worked pieces: 65 characters move to new lines as a 64-character piece and a 1-character
    // piece joined by +. A code such as #10 counts as one character, so 70 line feeds split 64 and
    // 6. In the 63-a case the #39 is the 64th character, so b starts the next piece. Under 1252, é
    // writes as #233 and byte 0x80 as #8364.
    struct Case {
        std::string text;
        std::string value;  // what follows "Caption = "
    } cases[] = {
        {a64, "'" + a64 + "'"},
        {a64 + "b", "\r\n    '" + a64 + "' +\r\n    'b'"},
        {"It's", "'It'#39's'"},
        {"\r\n", "#13#10"},
        {std::string(70, '\n'), "\r\n    " + lf64 + " +\r\n    #10#10#10#10#10#10"},
        {std::string(63, 'a') + "'b", "\r\n    '" + std::string(63, 'a') + "'#39 +\r\n    'b'"},
        {"caf\xE9", "'caf'#233"},
        {"\x80", "#8364"},
    };
    for (const Case& c : cases) {
        // A new sample per case, so no caption from an earlier case is left over.
        TSample sample;
        sample.Caption = c.text;
        const std::string text = ComponentText(sample);
        const std::string expected = "  Caption = " + c.value + "\r\n";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        // and the text reads back as it was
        TSample back;
        // Reading back must restore the exact bytes, including those written as Unicode codes.
        ReadComponentText(text, back);
        EXPECT_EQ(back.Caption, c.text);
    }
}

TEST_F(TextFormTest, WritesBinaryValues32BytesToALine) {
    const auto hex = [](int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += "5A";
        return s;
    };
    // 31 bytes stay on the property line. From 32 bytes on, the value starts on a new line
    // indented four spaces, holds 32 bytes (64 hex digits) per line, and ends with the closing
    // brace after the last byte.
    struct Case {
        int bytes;
        std::string value;
    } cases[] = {
        {0, "{}"},
        {31, "{" + hex(31) + "}"},
        {32, "{\r\n    " + hex(32) + "}"},
        {33, "{\r\n    " + hex(32) + "\r\n    " + hex(1) + "}"},
    };
    for (const Case& c : cases) {
        TSample sample;
        // Every byte is 0x5A, which writes as the pair 5A that the hex helper repeats.
        sample.Inner()->Data = std::vector<uint8_t>(static_cast<size_t>(c.bytes), 0x5A);
        const std::string text = ComponentText(sample);
        EXPECT_NE(text.find("  Inner.Data = " + c.value + "\r\n"), std::string::npos) << text;
        TSample back;
        ReadComponentText(text, back);
        // Each shape must read back to the same bytes, and the {} case to an empty but present
        // vector.
        EXPECT_EQ(back.Inner()->Data, sample.Inner()->Data);
    }
}

TEST_F(TextFormTest, ReadsKeywordsAndNamesInAnyLetterCase) {
    // Keywords, property names, True and enumeration names match in any case, while the object
    // name keeps the case it was written in. The [5] after ITEM is accepted, and the items still
    // arrive as two in reading order.
    ReadComponentText(Lines({"OBJECT x: tsample", "  count = 4", "  FLAG = tRUE", "  shape = SHSQUARE",
                             "  items = <", "    ITEM [5]", "      label = 'a'", "    END", "    Item", "    eNd>",
                             "eNd"}),
                      FSample);
    EXPECT_EQ(FSample.Name(), "x");
    EXPECT_EQ(FSample.Count(), 4);
    EXPECT_TRUE(FSample.Flag);
    EXPECT_EQ(FSample.Shape, shSquare);
    ASSERT_EQ(FSample.Items()->Count(), 2);
    EXPECT_EQ(FSample.Items()->Items(0)->Label, "a");
}

TEST_F(TextFormTest, CollectionValuesReplaceTheItemsUnlessEmpty) {
    FSample.Items()->Add()->Label = "old1";
    FSample.Items()->Add()->Label = "old2";
    // An empty collection value leaves the two existing items in place.
    ReadComponentText(WithLine("Items = <>"), FSample);
    EXPECT_EQ(FSample.Items()->Count(), 2);
    // A non-empty value clears the old items before adding the new one, leaving exactly one.
    ReadComponentText(WithLine("Items = <item Label = 'new' end>"), FSample);
    ASSERT_EQ(FSample.Items()->Count(), 1);
    EXPECT_EQ(FSample.Items()->Items(0)->Label, "new");
}

TEST_F(TextFormTest, ReadsTheIntegerForms) {
    struct Case {
        const char* value;
        int32_t count;
    } cases[] = {{"$10", 16}, {"$7FFFFFFF", 2147483647}, {"2147483647", 2147483647}, {"007", 7}, {"$a", 10}};
    for (const Case& c : cases) {
        TSample sample;
        ReadComponentText(WithLine(std::string("Count = ") + c.value), sample);
        EXPECT_EQ(sample.Count(), c.count) << c.value;
    }
    // Narrow properties take the low bits.
    ReadComponentText(WithLine("Small = 258"), FSample);
    EXPECT_EQ(FSample.Small, 2);
}

TEST_F(TextFormTest, SyntaxErrorsNameTheLineAndApplyNothing) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "OBJECT expected on line 1"},
        {"\r\n\r\nthing TSample", "OBJECT expected on line 3"},
        {"object\r\n  = 1", "Identifier expected on line 2"},
        {"object TSample\r\n  Count 1\r\nend", "''='' expected on line 2"},
        {"object TSample\r\n  Count = 1\r\n", "Identifier expected on line 3"},
        {"object TSample\r\n  Count = 1", "Identifier expected on line 2"},
        {"object TSample\r\n  Caption = 'abc\r\nend", "Invalid string constant on line 2"},
        {"object TSample\r\n  Caption = 'a' + 5\r\nend", "String expected on line 2"},
        {"object TSample [x]\r\nend", "Number expected on line 1"},
        {"object TSample [1 end", "'']'' expected on line 1"},
        {"object TSample\r\n  Items = <\r\n  Label = 'x'>\r\nend", "item expected on line 3"},
        {"object TSample\r\n  Items = <item [x] end>\r\nend", "Number expected on line 2"},
        {"object TSample\r\n  Count = ;\r\nend", "Invalid property value on line 2"},
        {"object TSample\r\n  Inner.Data = {0A\r\n B}\r\nend", "Invalid binary value on line 3"},
        {"object TSample\r\n  Inner.Data = {0A1}\r\nend", "Invalid binary value on line 2"},
        {"object TSample\r\n  Inner.Data = {0 A}\r\nend", "Invalid binary value on line 2"},
        {"object TSample\r\n  Shape = [a b]\r\nend", "'','' expected on line 2"},
        {"object TSample\r\n  Shape = [a, 'b']\r\nend", "Identifier expected on line 2"},
        {"object TSample\r\n  Shape = a.\r\nend", "Identifier expected on line 2"},
        {"object TSample\r\n  object C: TSample\r\n  end\r\n  Count = 1\r\nend", "OBJECT expected on line 4"},
        {"object TSample\r\n  Count = -\r\nend", "'-' is not a valid integer value"},
        {"object TSample\r\n  Count = $\r\nend", "'$' is not a valid integer value"},
        {"object TSample\r\n  Count = 9223372036854775808\r\nend", "'9223372036854775808' is not a valid integer value"},
        {"object TSample\r\n  Count = $10000000000000000\r\nend", "'$10000000000000000' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TSample sample;
        // Count starts at 99 so that any property applied before the error would show. Every case
        // expects it unchanged, so parsing finishes before anything is applied.
        sample.SetCount(99);
        try {
            // Anything other than EParserError propagates and fails the test.
            ReadComponentText(c.text, sample);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const shared::EParserError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text;
        }
        EXPECT_EQ(sample.Count(), 99) << c.text;
    }
}

TEST_F(TextFormTest, ReadsTheKindsProjectFilesDoNotUse) {
    // Sets, lists, floats, big integers, references and Null are read into the
    // tree; given to these properties they are values of the wrong kind.
    const shared::TObjectBlock block = shared::ParseComponentText(Lines({
        "object TSample", "  A = [x, 1, y]", "  B = []", "  C = (", "    1", "    'two'", "    (3))", "  D = 1.5",
        "  E = -2.5e3s", "  F = 12c", "  G = 9000000000", "  H = Other.Thing", "  I = nIL", "  J = null",
        "  K = $FFFFFFFFFFFFFFFF", "end"}));
    // A through K give eleven properties. Sets keep their members as text and lists nest. The
    // float suffixes s and c are kept as FloatType, and 9000000000 keeps 64 bits. A dotted name
    // stays one identifier, and nil and null match in any case.
    ASSERT_EQ(block.Properties.size(), 11u);
    const auto& p = block.Properties;
    EXPECT_EQ(p[0].Value.Members, (std::vector<std::string>{"x", "1", "y"}));
    EXPECT_TRUE(p[1].Value.Members.empty());
    ASSERT_EQ(p[2].Value.Elements.size(), 3u);
    EXPECT_EQ(p[2].Value.Elements[2].Elements[0].Integer, 3);
    EXPECT_EQ(p[3].Value.Float, 1.5);
    EXPECT_EQ(p[4].Value.Float, -2500);
    EXPECT_EQ(p[4].Value.FloatType, 's');
    EXPECT_EQ(p[5].Value.FloatType, 'c');
    EXPECT_EQ(p[6].Value.Integer, 9000000000);
    EXPECT_EQ(p[7].Value.Identifier, "Other.Thing");
    EXPECT_EQ(p[8].Value.Kind, shared::TValueKind::Nil);
    EXPECT_EQ(p[9].Value.Kind, shared::TValueKind::Null);
    // Sixteen hex F digits fill 64 bits and read as -1.
    EXPECT_EQ(p[10].Value.Integer, -1);
    // Given to the 32-bit Count, each of these kinds is refused, $FFFFFFFF included, although
    // $7FFFFFFF reads.
    for (const char* value : {"[x]", "(1)", "1.5", "9000000000", "Other", "nil", "Null", "$FFFFFFFF"})
        EXPECT_EQ(ReadError(WithLine(std::string("Count = ") + value)),
                  "Error reading TSample.Count: Invalid property value")
            << value;
}

TEST_F(TextFormTest, ApplyingFailuresAreWrappedAndKeepWhatCameBefore) {
    // Messages name the class and the dotted property path. A path through a non-object or a null
    // object is an invalid path, and an unknown name does not exist. An error inside an item is
    // wrapped twice. Left is refused as text or a list, though the integer 10 is accepted in the
    // design-position test.
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        {"Nothing = 1", "Error reading TSample.Nothing: Property Nothing does not exist"},
        {"Flag = 1", "Error reading TSample.Flag: Invalid property value"},
        {"Flag = Maybe", "Error reading TSample.Flag: Invalid property value"},
        {"Shape = shHexagon", "Error reading TSample.Shape: Invalid property value"},
        {"Shape = nil", "Error reading TSample.Shape: Invalid property value"},
        {"Caption = 5", "Error reading TSample.Caption: Invalid property value"},
        {"Caption = Hello", "Error reading TSample.Caption: Invalid property value"},
        {"Count = 'x'", "Error reading TSample.Count: Invalid property value"},
        {"Count = -1", "Error reading TSample.Count: Negative count"},
        {"Fixed = 7", "Error reading TSample.Fixed: Property is read-only"},
        {"Count.X = 1", "Error reading TSample.Count.X: Invalid property path"},
        {"Missing.Note = 'x'", "Error reading TSample.Missing.Note: Invalid property path"},
        {"Nowhere.Note = 'x'", "Error reading TSample.Nowhere.Note: Property Nowhere does not exist"},
        {"Inner.Nothing = 1", "Error reading TSample.Inner.Nothing: Property Nothing does not exist"},
        {"Inner.Data = 'x'", "Error reading TSample.Inner.Data: Invalid property value"},
        {"Items = nil", "Error reading TSample.Items: Invalid property value"},
        {"Items = Other", "Error reading TSample.Items: Invalid property value"},
        {"Inner = <item end>", "Error reading TSample.Inner: Invalid property value"},
        {"Items = <item Value = 'v' end>",
         "Error reading TSample.Items: Error reading TSampleItem.Value: Invalid property value"},
        {"Left = 'x'", "Error reading TSample.Left: Invalid property value"},
        {"Left = (1 2)", "Error reading TSample.Left: Invalid property value"},
        {"Inner.Data = [a]", "Error reading TSample.Inner.Data: Invalid property value"},
        {"Inner.Data = <item end>", "Error reading TSample.Inner.Data: Invalid property value"},
        {"Name = 'a.b'", "Error reading TSample.Name: 'a.b' is not a valid component name"},
    };
    for (const Case& c : cases) {
        TSample sample;
        try {
            // The Caption line before the failing line is applied and the Count line after it is
            // not, so each case ends with caption 'before' and count 0.
            ReadComponentText("object TSample\r\n  Caption = 'before'\r\n  " + c.line + "\r\n  Count = 5\r\nend",
                              sample);
            ADD_FAILURE() << "no error for " << c.line;
        } catch (const shared::EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(sample.Caption, "before") << c.line;
        EXPECT_EQ(sample.Count(), 0) << c.line;
    }
}

TEST_F(TextFormTest, AcceptsTheDesignPositionAndNamesTheObjectInMessages) {
    // The header's class TOther is not checked against TSample, and Left and Top are accepted
    // without a description. The message names the object by its name, Main.
    EXPECT_EQ(ReadError(Lines({"object Main: TOther", "  Left = 10", "  Top = 20", "  Nope = 1", "end"})),
              "Error reading Main.Nope: Property Nope does not exist");
    // The position is only read: a written sample has no Left line.
    EXPECT_EQ(ComponentText(FSample).find("Left"), std::string::npos);
}

TEST_F(TextFormTest, RefusesChildObjectsBeforeApplyingAnything) {
    // The child object is found before any property is applied, so Count 3 never reaches the
    // sample.
    EXPECT_EQ(ReadError(Lines({"object TSample", "  Count = 3", "  object Child: TSample", "  end", "end"})),
              "Error reading TSample: child object TSample on line 3 is not supported");
    EXPECT_EQ(FSample.Count(), 0);
}

TEST_F(TextFormTest, ReadsOnlyOneTokenAfterTheRootsEnd) {
    // After the root's end only one more token is read, so garbage passes and the unbalanced rest
    // is never looked at.
    ReadComponentText(WithLine("Count = 2") + "garbage ) = 'x", FSample);
    EXPECT_EQ(FSample.Count(), 2);
    EXPECT_EQ(ReadError(WithLine("Count = 2") + "'unclosed\r\n"), "Invalid string constant on line 4");
    // Here the token after end is x, so the unclosed string behind it is never read.
    EXPECT_EQ(ReadError(WithLine("Count = 2") + "x 'unclosed\r\n"), "");
}

TEST_F(TextFormTest, TextCodesGoThroughTheCodePage) {
    // #65601 is 65536 + 65, so it reads as A; a doubled apostrophe inside quotes reads as one.
    struct Case {
        int codePage;
        const char* value;
        AnsiString text;
    } cases[] = {
        {1250, "'a'#283'b'", "a\xEC" "b"},     // e with caron
        {1252, "'a'#283'b'", "a?b"},           // not in 1252
        {1252, "'x'#233", "x\xE9"},            // Unicode code of a 1252 letter
        {1252, "#65#66", "AB"},                // 8-bit codes
        {1252, "'a'#0'b'", std::string("a\0b", 3)},
        {1252, "'\xE9' + #283", "\xE9?"},      // an 8-bit piece stays as it is
        {1250, "'\xE9'#283", "\xE9\xEC"},      // quoted bytes in a Unicode token are codes too
        {1252, "#65601", "A"},                 // codes are taken modulo 65536
        {1252, "'It''s'", "It's"},
    };
    for (const Case& c : cases) {
        // Each case sets its own code page, and TearDown restores the saved one.
        platform::SetAnsiCodePage(c.codePage);
        TSample sample;
        ReadComponentText(WithLine(std::string("Caption = ") + c.value), sample);
        EXPECT_EQ(sample.Caption, c.text) << c.value;
    }
}

TEST_F(TextFormTest, LinesLongerThanTheWindowAreRefused) {
    // Builds a property line of exactly lineLength characters ended by a bare line feed, then
    // tailLines short lines so that more than a window follows it.
    const auto file = [](size_t lineLength, int tailLines) {
        // A property line of exactly lineLength characters before its line feed.
        std::string line = "  Caption = '";
        // The prefix is 13 characters and the closing quote one, so the x run makes up the rest.
        line += std::string(lineLength - line.size() - 1, 'x') + "'";
        std::string tail;
        for (int i = 0; i < tailLines; ++i)
            tail += "  Small = 1\r\n";
        return "object TSample\r\n" + line + "\n" + tail + "end\r\n";
    };
    TSample sample;
    // A 4094-character line fits; one character more is refused.
    EXPECT_NO_THROW(ReadComponentText(file(4094, 400), sample));
    // 4094 minus the 13 prefix characters and the closing quote leaves 4080 x's.
    EXPECT_EQ(sample.Caption.size(), 4094u - 14u);
    EXPECT_EQ(ReadError(file(4095, 400)), "Line too long on line 2");
    // Less than a window from the line's start to the end of the text: the
    // window holds it all, line feed or not.
    const std::string lastLine = "  Caption = '" + std::string(4077, 'y') + "' end";
    // 13 prefix characters, 4077 y's and the 5 characters of ' end make 4095.
    ASSERT_EQ(lastLine.size(), 4095u);
    // With nothing after it, this line is accepted although it is as long as the refused one.
    EXPECT_EQ(ReadError("object TSample\r\n" + lastLine), "");
    EXPECT_EQ(FSample.Caption.size(), 4077u);
    // 8000 characters fail even with only the end line after them.
    EXPECT_EQ(ReadError(file(8000, 0)), "Line too long on line 2");
}

TEST_F(TextFormTest, DeepNestingIsRefused) {
    std::string open, close;
    for (int i = 0; i < 5000; ++i) {
        open += "(\r\n";
        close += ")\r\n";
    }
    const std::string text = WithLine("Count = " + open + close);
    EXPECT_EQ(ReadError(text), "Nesting too deep on line 259");
}

TEST_F(TextFormTest, StreamsTheTextInBlocks) {
    // Records the size of every Write and the text they add up to.
    struct Recorder : shared::TOutputStream {
        std::vector<size_t> sizes;
        std::string text;
        void Write(const void* data, size_t size) override {
            sizes.push_back(size);
            text.append(static_cast<const char*>(data), size);
        }
    } recorder;
    // 300 labelled items make the text longer than one 4096-byte block.
    for (int i = 0; i < 300; ++i)
        FSample.Items()->Add()->Label = "label " + std::to_string(i);
    shared::WriteComponentText(FSample, recorder);
    EXPECT_EQ(recorder.text, ComponentText(FSample));
    ASSERT_GT(recorder.sizes.size(), 1u);
    // Every block but the last is exactly 4096 bytes; the last may be shorter.
    for (size_t i = 0; i + 1 < recorder.sizes.size(); ++i)
        EXPECT_EQ(recorder.sizes[i], 4096u);
}

namespace {

// A class that extends a described class that is no component.
class TLabelledItem : public TSampleItem {
public:
    using TSampleItem::TSampleItem;
    std::string ClassName() const override { return "TLabelledItem"; }
    bool Marked = true;
};

}  // namespace

TEST_F(TextFormTest, DerivedClassesWriteTheirBasePropertiesFirst) {
    // Inherits makes TLabelledItem carry TSampleItem's Label and Value ahead of its own Marked.
    shared::Describe<TLabelledItem>().Inherits<TSampleItem>().Boolean("Marked", &TLabelledItem::Marked);
    platform::TTypedCollection<TLabelledItem> list;
    TLabelledItem item(&list);
    item.Label = "x";
    item.Value = 2;
    // Marked has no Default, so its initial true is written as True.
    EXPECT_EQ(ComponentText(item), Lines({"object TLabelledItem", "  Label = 'x'", "  Value = 2", "  Marked = True", "end"}));
    // Reading matches names, not order: marked comes before value here, in lower case.
    ReadComponentText(Lines({"object TLabelledItem", "  marked = false", "  value = 9", "end"}), item);
    EXPECT_FALSE(item.Marked);
    EXPECT_EQ(item.Value, 9);
}

TEST_F(TextFormTest, LongValuesReadAcrossManyWindows) {
    // Picture data and long texts run over many 4096-byte windows.
    std::vector<uint8_t> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    FSample.Inner()->Data = bytes;
    // The apostrophe and é at the end force codes after 9000 plain characters.
    FSample.Caption = std::string(9000, 'q') + "'\xE9";
    const std::string text = ComponentText(FSample);
    TSample back;
    ReadComponentText(text, back);
    EXPECT_EQ(back.Inner()->Data, FSample.Inner()->Data);
    EXPECT_EQ(back.Caption, FSample.Caption);
    // Writing the read object again must give the same text.
    EXPECT_EQ(ComponentText(back), text);
}

TEST_F(TextFormTest, TheValueTreeStaysWithinTwiceTheText) {
    // Shapes that cost a tree of structures a hundred times their text.
    const auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece + (i % 50 == 49 ? "\r\n" : "");
        return text;
    };
    const std::string shapes[] = {
        WithLine("Caption = (" + repeated("1 ", 10000) + ")"),
        WithLine("Caption = (" + repeated("()", 10000) + ")"),
        WithLine("Caption = (" + repeated("a ", 10000) + ")"),
        WithLine("Caption = (" + repeated("1s ", 10000) + ")"),
        WithLine("Caption = [" + repeated("a,", 10000) + "a]"),
        WithLine("Caption = 'a'" + repeated("+'a'", 10000)),
        WithLine("Caption = #1" + repeated("+#300", 10000)),
        WithLine("Caption = '" + std::string(4000, 'x') + "'#300"),
        WithLine("Items = <" + repeated("item end ", 10000) + ">"),
        "object TSample\r\n" + repeated("a=1\r\n", 10000) + "end\r\n",
        WithLine("Inner.Data = {" + repeated("0A", 10000) + "}"),
    };
    for (const std::string& text : shapes) {
        // ParseValueTree only parses, so shapes with unknown properties or values of the wrong
        // kind still build a tree.
        const shared::TValueTree tree = shared::ParseValueTree(text);
        EXPECT_LE(tree.Size(), 2 * text.size()) << text.substr(0, 40);
        // Capacity may exceed twice the text by a further 64 KiB.
        EXPECT_LE(tree.Capacity(), 2 * text.size() + (64 << 10)) << text.substr(0, 40);
    }
}

TEST_F(TextFormTest, ValuesReadBackAcrossTheBlocksOfTheTree) {
    // Values larger than one block of the tree, and numbers of every size.
    std::vector<uint8_t> bytes(150000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13);
    FSample.Inner()->Data = bytes;
    FSample.Caption = std::string(100000, 'q') + "\xE9'";
    FSample.SetCount(2147483647);
    // Item values sit on both sides of 64, -64 and 8192 and at the 32-bit extremes, beside a Count
    // of INT32_MAX.
    for (int32_t value : {0, 63, 64, -64, -65, 8191, 8192, INT32_MIN, INT32_MAX})
        FSample.Items()->Add()->Value = value;
    const std::string text = ComponentText(FSample);
    TSample back;
    ReadComponentText(text, back);
    // Rewriting the read object must reproduce the text exactly, so every value survived the round
    // trip.
    EXPECT_EQ(ComponentText(back), text);
    EXPECT_EQ(back.Inner()->Data, bytes);
}

namespace {

// A model whose setters check their values as the program checks its own
// invariants, and one that stands for a command the user cancels.
void CheckValue(int32_t value) { platform::Assert(value >= 0, "value checked by its caller"); }

class TCheckedItem : public platform::TCollectionItem {
public:
    using platform::TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TCheckedItem"; }
    int32_t Value() const { return FValue; }
    void SetValue(int32_t value) {
        // The value goes through the assertion before it is stored.
        CheckValue(value);
        FValue = value;
    }

private:
    int32_t FValue = 0;
};

class TChecked : public platform::TComponent {
public:
    std::string ClassName() const override { return "TChecked"; }
    int32_t Value() const { return FValue; }
    void SetValue(int32_t value) {
        CheckValue(value);
        FValue = value;
    }
    bool Cancelled() const { return false; }
    // Setting any value raises EAbort, standing for the cancelled command.
    void SetCancelled(bool) { throw platform::EAbort(); }
    platform::TTypedCollection<TCheckedItem>* Items() const {
        return const_cast<platform::TTypedCollection<TCheckedItem>*>(&FItems);
    }

private:
    int32_t FValue = 0;
    platform::TTypedCollection<TCheckedItem> FItems;
};

}  // namespace

TEST_F(TextFormTest, FailedChecksAndAbortsReachTheCallerAsRaised) {
    shared::Describe<TCheckedItem>().Integer("Value", &TCheckedItem::Value, &TCheckedItem::SetValue);
    shared::Describe<TChecked>()
        .Integer("Value", &TChecked::Value, &TChecked::SetValue)
        .Boolean("Cancelled", &TChecked::Cancelled, &TChecked::SetCancelled)
        .Object("Items", &TChecked::Items);
    // Assertion failures and aborts must reach the caller as their own class and message, not
    // wrapped in an Error reading message. This also holds from inside a collection and after two
    // items that read without error.
    struct Case {
        const char* line;
        const char* raised;  // the class the caller must see
        std::string message;
    } cases[] = {
        {"Value = -1", "EAssertionFailed", "Assertion failed: value checked by its caller"},
        {"Items = <item Value = -1 end>", "EAssertionFailed", "Assertion failed: value checked by its caller"},
        {"Cancelled = True", "EAbort", "Operation aborted"},
        {"Items = <item Value = 1 end item Value = 2 end item Value = -2 end>", "EAssertionFailed",
         "Assertion failed: value checked by its caller"},
    };
    for (const Case& c : cases) {
        TChecked checked;
        // Stays "nothing" when no exception is raised, which fails the expectation.
        std::string raised = "nothing";
        std::string message;
        try {
            ReadComponentText(std::string("object TChecked\r\n  ") + c.line + "\r\nend\r\n", checked);
        } catch (const platform::EAssertionFailed& e) {
            raised = "EAssertionFailed";
            message = e.Message();
        } catch (const platform::EAbort& e) {
            raised = "EAbort";
            message = e.Message();
        } catch (const platform::Exception& e) {
            raised = "another error";
            message = e.Message();
        }
        EXPECT_EQ(raised, c.raised) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
    }
}
