// The writer of the component text form.

#include <charconv>
#include <algorithm>

#include "platform/base/CodePage.h"
#include "platform/base/TextWriter.h"
#include "shared/uPropertyInfo.h"
#include "shared/uTextForm.h"

namespace shared {
namespace {

// WriteString ends a line after this many characters, and each "#" code counts as one character. A
// text longer than this starts on a line of its own.
constexpr size_t kTextLineChars = 64;   // characters of a text value on one line
// WriteBinary breaks the line before each group of this many bytes, but only when the value has at
// least this many bytes. A shorter value stays on the line of the "=".
constexpr size_t kBinaryLineBytes = 32;  // bytes of a binary value on one line
// WriteComponentText hands the finished text to the stream in pieces of this size. The last piece
// holds whatever is left.
constexpr size_t kBlockSize = 4096;

// Builds the whole text in one string by recursion over objects, stored properties, sub-objects
// and collection items, indenting two spaces per level. Text hands the string out afterwards.
class TTextWriter {
public:
    std::string& Text() { return FText; }

    // Writes "object Name: Class", or just "object Class" when the object is not a component or
    // its name is empty. Its properties follow one level deeper, then "end" at the object's own
    // level.
    void WriteObject(const platform::TPersistent& object, int level) {
        Indent(level);
        FText += "object ";
        if (auto* component = dynamic_cast<const platform::TComponent*>(&object); component && !component->Name().empty()) {
            FText += component->Name();
            FText += ": ";
        }
        FText += object.ClassName();
        FText += "\r\n";
        WriteProperties(object, level + 1, "");
        Indent(level);
        FText += "end\r\n";
    }

private:
    void Indent(int level) { FText.append(static_cast<size_t>(level) * 2, ' '); }

    // An object without class info writes nothing. Properties marked Stored come first, then each
    // defined property whose Write gives a value. The prefix is the dotted path of the enclosing
    // sub-objects, so "Font." and "Size" give "Font.Size".
    void WriteProperties(const platform::TPersistent& object, int level, const std::string& prefix) {
        const TClassInfo* info = ClassInfoOf(object);
        if (!info)
            return;
        for (const TPropInfo* prop : info->AllProperties())
            if (prop->Stored)
                WriteProperty(object, *prop, level, prefix);
        for (const TDefinedProp* defined : info->AllDefined())
            if (std::optional<TTextValue> value = defined->Write(object))
                WriteValueLine(level, prefix + defined->Name, *value);
    }

    void StartLine(int level, const std::string& path) {
        Indent(level);
        FText += path;
        FText += " = ";
    }

    // Each case either returns before writing anything or starts a line and ends at the shared
    // line break at the bottom.
    void WriteProperty(const platform::TPersistent& object, const TPropInfo& prop, int level,
                       const std::string& prefix) {
        switch (prop.Kind) {
        case TPropKind::Integer:
        case TPropKind::Boolean:
        case TPropKind::Enumeration: {
            const int64_t value = prop.GetOrdinal(object);
            // A value equal to the declared default is left out. A property with no default is
            // always written, 0 included.
            if (prop.Default && *prop.Default == value)
                return;
            StartLine(level, prefix + prop.Name);
            if (prop.Kind == TPropKind::Integer) {
                AppendInteger(value);
            } else {
                // Boolean and enumeration values are written as the name at their ordinal. For
                // example, 1 with the names {False, True} writes "True".
                platform::Assert(value >= 0 && value < static_cast<int64_t>(prop.ValueNames.size()),
                                 "an ordinal property holds a value without a name");
                FText += prop.ValueNames[static_cast<size_t>(value)];
            }
            break;
        }
        case TPropKind::Text: {
            const AnsiString text = prop.GetText(object);
            // An empty text is left out entirely rather than written as ''.
            if (text.empty())
                return;
            StartLine(level, prefix + prop.Name);
            // The text is converted to UTF-16 so that WriteString can write characters above 127
            // as "#" codes of their code units.
            WriteString(platform::AnsiToUtf16(text), level);
            break;
        }
        case TPropKind::Object: {
            const platform::TPersistent* sub = prop.GetObject(object);
            if (!sub)
                return;
            const std::string path = prefix + prop.Name;
            // The lines of a sub-object go into the parent's block at the same level, under the
            // dotted prefix, not into a nested block.
            WriteProperties(*sub, level, path + ".");
            auto* collection = dynamic_cast<const platform::TCollection*>(sub);
            // A sub-object that is not a collection returns here without the line break below,
            // because its own lines already ended with one.
            if (!collection)
                return;
            StartLine(level, path);
            WriteCollection(*collection, level);
            break;
        }
        }
        FText += "\r\n";
    }

    // Writes "<", then each item as an "item" … "end" pair one level deeper with its properties
    // two levels deeper, then ">" right after the last "end". An empty collection gives "<>".
    void WriteCollection(const platform::TCollection& collection, int level) {
        FText += '<';
        for (int i = 0; i < collection.Count(); ++i) {
            FText += "\r\n";
            Indent(level + 1);
            FText += "item\r\n";
            WriteProperties(*collection.GetItem(i), level + 2, "");
            Indent(level + 1);
            FText += "end";
        }
        FText += '>';
    }

    void WriteValueLine(int level, const std::string& path, const TTextValue& value) {
        StartLine(level, path);
        WriteValue(value, level);
        FText += "\r\n";
    }

    // Writes no line break after the value. Each list element goes on its own line one level
    // deeper, nested lists recurse, and ")" follows the last element directly.
    void WriteValue(const TTextValue& value, int level) {
        switch (value.Kind) {
        case TValueKind::Integer: AppendInteger(value.Integer); break;
        case TValueKind::Float: AppendFloat(value.Float, value.FloatType); break;
        case TValueKind::Identifier: FText += value.Identifier; break;
        case TValueKind::False:
        case TValueKind::True:
        case TValueKind::Nil:
        case TValueKind::Null: FText += value.Name(); break;
        case TValueKind::String: WriteString(value.Utf16(), level); break;
        // Members are joined with ", " inside brackets, so an empty set gives "[]".
        case TValueKind::Set:
            FText += '[';
            for (size_t i = 0; i < value.Members.size(); ++i) {
                if (i > 0)
                    FText += ", ";
                FText += value.Members[i];
            }
            FText += ']';
            break;
        case TValueKind::List:
            FText += '(';
            for (const TTextValue& element : value.Elements) {
                FText += "\r\n";
                Indent(level + 1);
                WriteValue(element, level + 1);
            }
            FText += ')';
            break;
        case TValueKind::Binary: WriteBinary(value.Bytes, level); break;
        case TValueKind::Collection:
            FText += '<';
            // This mirrors WriteCollection, except that each line comes already made as a path and
            // a value instead of being read from an object.
            for (const TItemBlock& item : value.Items) {
                FText += "\r\n";
                Indent(level + 1);
                FText += "item\r\n";
                for (const TPropertyLine& line : item.Properties)
                    WriteValueLine(level + 2, line.Path, line.Value);
                Indent(level + 1);
                FText += "end";
            }
            FText += '>';
            break;
        }
    }

    // Quoted runs of the plain characters, "#" codes for the others, at most
    // 64 characters of the text to a line.
    void WriteString(const std::u16string& text, int level) {
        if (text.empty()) {
            FText += "''";
            return;
        }
        const auto newLine = [&] {
            FText += "\r\n";
            Indent(level + 1);
        };
        // A text longer than one line starts on a new line one level deeper, so all of its lines
        // line up.
        if (text.size() > kTextLineChars)
            newLine();
        size_t count = 0;
        bool inRun = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // Control characters, the quote and code units above 127 close the quoted run and are
            // written as "#" and a decimal code. For example, it's becomes 'it'#39's'.
            if (c < 32 || c == u'\'' || c > 127) {
                if (inRun)
                    FText += '\'';
                inRun = false;
                FText += '#';
                AppendInteger(c);
            } else {
                if (!inRun)
                    FText += '\'';
                inRun = true;
                FText += static_cast<char>(c);
            }
            // After 64 characters, if more follow, the run is closed and " +" continues on a new
            // line. Checking i + 1 keeps a text of exactly 64 characters from ending with "+". For
            // example, 130 characters give lines of 64, 64 and 2.
            if (++count == kTextLineChars && i + 1 < text.size()) {
                if (inRun)
                    FText += '\'';
                inRun = false;
                FText += " +";
                newLine();
                count = 0;
            }
        }
        if (inRun)
            FText += '\'';
    }

    void WriteBinary(const std::vector<uint8_t>& bytes, int level) {
        FText += '{';
        for (size_t i = 0; i < bytes.size(); ++i) {
            // For example, 40 bytes get a break before byte 0 and before byte 32, while 10 bytes
            // stay on one line inside the braces.
            if (i % kBinaryLineBytes == 0 && bytes.size() >= kBinaryLineBytes) {
                FText += "\r\n";
                Indent(level + 1);
            }
            platform::AppendHex(FText, bytes[i], 2);
        }
        FText += '}';
    }

    void AppendInteger(int64_t value) {
        // 24 characters are enough for any int64 in decimal, sign included.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        FText.append(buffer, result.ptr);
    }

    void AppendFloat(double value, char type) {
        char buffer[40];
        // Shortest form that reads back the same, with "." whatever the locale.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string text(buffer, result.ptr);
        // to_chars may give an exponent form or "inf" or "nan", which the "n" catches. A plain
        // whole number such as 2 becomes "2.0". The type letter is appended only when it is not
        // zero.
        if (text.find_first_of(".eEn") == std::string::npos)
            text += ".0";  // so that it reads back as a float, not an integer
        FText += text;
        if (type)
            FText += type;
    }

    std::string FText;
};

}  // namespace

std::string ComponentText(const platform::TPersistent& root) {
    TTextWriter writer;
    writer.WriteObject(root, 0);
    return std::move(writer.Text());
}

void WriteComponentText(const platform::TPersistent& root, TOutputStream& output) {
    // The whole text is built first and then written. For example, 10000 bytes are written as
    // 4096, 4096 and 1808.
    const std::string text = ComponentText(root);
    for (size_t start = 0; start < text.size(); start += kBlockSize)
        output.Write(text.data() + start, std::min(kBlockSize, text.size() - start));
}

}  // namespace shared
