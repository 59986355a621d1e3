// The reader of the component text form: tokens, then syntax into a value
// tree, then the tree applied to an existing object.

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/base/SysUtils.h"
#include "shared/uPropertyInfo.h"
#include "shared/uTextForm.h"

namespace shared {
namespace {

constexpr size_t kWindowSize = 4096;
// Project files nest three levels deep; the limit keeps a hostile file of
// brackets from exhausting the stack.
constexpr int kMaxNesting = 256;

[[noreturn]] void SyntaxError(const std::string& text, int line) {
    throw EParserError(text + " on line " + std::to_string(line));
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return platform::HexDigitValue(c) >= 0; }

enum class TTokenKind { Eof, Symbol, String, Integer, Float, Char };

struct TToken {
    TTokenKind Kind = TTokenKind::Eof;
    int Line = 1;
    char Char = 0;         // Char
    std::string Text;      // Symbol, Integer, Float (as written, without a float's type letter)
    char FloatType = 0;    // Float
    TStringPiece Piece;    // String
};

// Stage 1. The text is seen through a window of 4096 bytes that always
// starts at the beginning of a line and ends after the last line feed it
// holds; a window without a line feed is a line too long.
class TScanner {
public:
    explicit TScanner(std::string_view text) : FText(text) {}

    int Line() const { return FLine; }

    char Peek() {
        if (FPos >= FEnd)
            Refill();
        return FPos < FEnd ? FText[FPos] : '\0';
    }
    void Skip() {
        if (FText[FPos] == '\n')
            ++FLine;
        ++FPos;
    }

    TToken Next() {
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c < 1 || c > 32)
                break;
            if (c == '\n')
                ++FLine;
            ++FPos;
        }
        TToken token;
        token.Line = FLine;
        const char c = Peek();
        if (c == '\0') {
            token.Kind = TTokenKind::Eof;
        } else if (IsIdentStart(c)) {
            token.Kind = TTokenKind::Symbol;
            token.Text = ReadIdentifier();
        } else if (c == '\'' || c == '#') {
            token.Kind = TTokenKind::String;
            token.Piece = ReadString();
        } else if (c == '$') {
            token.Kind = TTokenKind::Integer;
            const size_t start = FPos++;
            while (IsHexDigit(Peek()))
                ++FPos;
            token.Text = std::string(FText.substr(start, FPos - start));
        } else if (c == '-' || IsDigit(c)) {
            ReadNumber(token);
        } else {
            token.Kind = TTokenKind::Char;
            token.Char = c;
            ++FPos;
        }
        return token;
    }

    std::string ReadIdentifier() {
        const size_t start = FPos;
        while (IsIdentChar(Peek()))
            ++FPos;
        return std::string(FText.substr(start, FPos - start));
    }

private:
    void Refill() {
        if (FPos != FEnd || FEnd >= FText.size())
            return;
        if (FText.size() - FPos < kWindowSize) {
            FEnd = FText.size();
            return;
        }
        // The window's last byte is kept for the end mark, so a line may
        // hold at most 4094 characters before its line feed.
        const size_t lastFeed = FText.substr(FPos, kWindowSize - 1).rfind('\n');
        if (lastFeed == std::string_view::npos)
            SyntaxError("Line too long", FLine);
        FEnd = FPos + lastFeed + 1;
    }

    TStringPiece ReadString() {
        TStringPiece piece;
        for (;;) {
            const char c = Peek();
            if (c == '#') {
                ++FPos;
                uint32_t code = 0;     // modulo 65536
                uint32_t clamped = 0;  // the code's size, enough to tell 128 or more
                while (IsDigit(Peek())) {
                    const uint32_t digit = static_cast<uint32_t>(Peek() - '0');
                    code = (code * 10 + digit) & 0xFFFF;
                    clamped = std::min<uint32_t>(clamped * 10 + digit, 1000000);
                    ++FPos;
                }
                if (clamped >= 128)
                    piece.Unicode = true;
                piece.Units += static_cast<char16_t>(code);
                piece.Bytes += static_cast<char>(code);
            } else if (c == '\'') {
                ++FPos;
                for (;;) {
                    const char q = Peek();
                    if (q == '\0' || q == '\r' || q == '\n')
                        SyntaxError("Invalid string constant", FLine);
                    ++FPos;
                    if (q == '\'') {
                        if (Peek() != '\'')
                            break;
                        ++FPos;
                    }
                    piece.Units += static_cast<char16_t>(static_cast<unsigned char>(q));
                    piece.Bytes += q;
                }
            } else {
                break;
            }
        }
        if (piece.Unicode)
            piece.Bytes.clear();
        else
            piece.Units.clear();
        return piece;
    }

    void ReadNumber(TToken& token) {
        const size_t start = FPos++;
        while (IsDigit(Peek()))
            ++FPos;
        token.Kind = TTokenKind::Integer;
        for (char c = Peek(); IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; c = Peek()) {
            token.Kind = TTokenKind::Float;
            ++FPos;
        }
        token.Text = std::string(FText.substr(start, FPos - start));
        const char type = static_cast<char>(Peek() | 0x20);
        if (type == 'c' || type == 'd' || type == 's') {
            token.Kind = TTokenKind::Float;
            token.FloatType = type;
            ++FPos;
        }
    }

    std::string_view FText;
    size_t FPos = 0;
    size_t FEnd = 0;
    int FLine = 1;
};

int64_t IntegerOf(const std::string& text) {
    const auto invalid = [&]() -> int64_t {
        throw EParserError("'" + text + "' is not a valid integer value");
    };
    if (text.size() > 1 && text[0] == '$') {
        uint64_t value = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            if (value > (UINT64_MAX >> 4))
                return invalid();
            value = value << 4 | static_cast<uint64_t>(platform::HexDigitValue(text[i]));
        }
        return static_cast<int64_t>(value);  // 16 digits may give a negative number
    }
    int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return invalid();
    return value;
}

double FloatOf(const std::string& text) {
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw EParserError("'" + text + "' is not a valid floating point value");
    return value;
}

// Stage 2.
class TParser {
public:
    explicit TParser(std::string_view text) : FScanner(text) { Next(); }

    TObjectBlock ParseRoot() {
        TObjectBlock root = ParseObject(0);
        return root;  // ParseObject has scanned the one token after "end"
    }

private:
    void Next() { FToken = FScanner.Next(); }

    bool IsWord(const char* word) const {
        return FToken.Kind == TTokenKind::Symbol && platform::SameTextAscii(FToken.Text, word);
    }
    bool IsChar(char c) const { return FToken.Kind == TTokenKind::Char && FToken.Char == c; }

    [[noreturn]] void Error(const std::string& text) const { SyntaxError(text, FToken.Line); }

    void ExpectSymbol() const {
        if (FToken.Kind != TTokenKind::Symbol)
            Error("Identifier expected");
    }
    void ExpectChar(char c) const {
        if (!IsChar(c))
            Error(std::string("''") + c + "'' expected");
    }
    void CheckNesting(int depth) const {
        if (depth > kMaxNesting)
            Error("Nesting too deep");
    }

    bool IsObjectWord() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    void SkipIndex() {
        Next();
        if (FToken.Kind != TTokenKind::Integer)
            Error("Number expected");
        IntegerOf(FToken.Text);
        Next();
        ExpectChar(']');
        Next();
    }

    TObjectBlock ParseObject(int depth) {
        CheckNesting(depth);
        if (!IsObjectWord())
            Error("OBJECT expected");
        TObjectBlock block;
        block.Line = FToken.Line;
        Next();
        ExpectSymbol();
        block.ClassName = FToken.Text;
        Next();
        if (IsChar(':')) {
            Next();
            ExpectSymbol();
            block.Name = block.ClassName;
            block.ClassName = FToken.Text;
            Next();
        }
        if (IsChar('['))
            SkipIndex();
        while (!IsWord("end") && !IsObjectWord())
            block.Properties.push_back(ParseProperty(depth));
        while (!IsWord("end"))
            block.Children.push_back(ParseObject(depth + 1));
        Next();
        return block;
    }

    TPropertyLine ParseProperty(int depth) {
        ExpectSymbol();
        TPropertyLine line;
        line.Line = FToken.Line;
        line.Path = FToken.Text;
        Next();
        while (IsChar('.')) {
            Next();
            ExpectSymbol();
            line.Path += '.';
            line.Path += FToken.Text;
            Next();
        }
        ExpectChar('=');
        Next();
        line.Value = ParseValue(depth);
        return line;
    }

    TTextValue ParseValue(int depth) {
        CheckNesting(depth);
        TTextValue value;
        value.Line = FToken.Line;
        switch (FToken.Kind) {
        case TTokenKind::Symbol: ParseIdentifierValue(value); break;
        case TTokenKind::String:
            value.Kind = TValueKind::String;
            value.Pieces.push_back(std::move(FToken.Piece));
            Next();
            while (IsChar('+')) {
                Next();
                if (FToken.Kind != TTokenKind::String)
                    Error("String expected");
                value.Pieces.push_back(std::move(FToken.Piece));
                Next();
            }
            break;
        case TTokenKind::Integer:
            value.Kind = TValueKind::Integer;
            value.Integer = IntegerOf(FToken.Text);
            Next();
            break;
        case TTokenKind::Float:
            value.Kind = TValueKind::Float;
            value.Float = FloatOf(FToken.Text);
            value.FloatType = FToken.FloatType;
            Next();
            break;
        case TTokenKind::Char:
            switch (FToken.Char) {
            case '[': ParseSet(value); break;
            case '(':
                value.Kind = TValueKind::List;
                Next();
                while (!IsChar(')'))
                    value.Elements.push_back(ParseValue(depth + 1));
                Next();
                break;
            case '{': ParseBinary(value); break;
            case '<': ParseCollection(value, depth); break;
            default: Error("Invalid property value");
            }
            break;
        case TTokenKind::Eof: Error("Invalid property value");
        }
        return value;
    }

    void ParseIdentifierValue(TTextValue& value) {
        std::string name = FToken.Text;
        // A dotted name is one token: the dots and names follow without blanks.
        while (FScanner.Peek() == '.') {
            FScanner.Skip();
            if (!IsIdentStart(FScanner.Peek()))
                SyntaxError("Identifier expected", FScanner.Line());
            name += '.';
            name += FScanner.ReadIdentifier();
        }
        struct Special {
            const char* word;
            TValueKind kind;
        };
        static const Special kSpecials[] = {
            {"False", TValueKind::False}, {"True", TValueKind::True},
            {"nil", TValueKind::Nil},     {"Null", TValueKind::Null},
        };
        value.Kind = TValueKind::Identifier;
        for (const Special& special : kSpecials)
            if (platform::SameTextAscii(name, special.word))
                value.Kind = special.kind;
        if (value.Kind == TValueKind::Identifier)
            value.Identifier = std::move(name);
        Next();
    }

    void ParseSet(TTextValue& value) {
        value.Kind = TValueKind::Set;
        Next();
        if (!IsChar(']'))
            for (;;) {
                if (FToken.Kind != TTokenKind::Integer)
                    ExpectSymbol();
                value.Members.push_back(FToken.Text);
                Next();
                if (IsChar(']'))
                    break;
                ExpectChar(',');
                Next();
            }
        Next();
    }

    // Pairs of hexadecimal digits up to "}", read straight from the text.
    void ParseBinary(TTextValue& value) {
        value.Kind = TValueKind::Binary;
        for (;;) {
            char c = FScanner.Peek();
            while (c >= 1 && static_cast<unsigned char>(c) <= 32) {
                FScanner.Skip();
                c = FScanner.Peek();
            }
            if (c == '}') {
                FScanner.Skip();
                break;
            }
            if (!IsHexDigit(c))
                SyntaxError("Invalid binary value", FScanner.Line());
            FScanner.Skip();
            const char low = FScanner.Peek();
            if (!IsHexDigit(low))
                SyntaxError("Invalid binary value", FScanner.Line());
            FScanner.Skip();
            value.Bytes.push_back(static_cast<uint8_t>(platform::HexDigitValue(c) << 4 | platform::HexDigitValue(low)));
        }
        Next();
    }

    void ParseCollection(TTextValue& value, int depth) {
        value.Kind = TValueKind::Collection;
        Next();
        while (!IsChar('>')) {
            if (!IsWord("item"))
                Error("item expected");
            TItemBlock item;
            item.Line = FToken.Line;
            Next();
            if (IsChar('['))
                SkipIndex();
            while (!IsWord("end"))
                item.Properties.push_back(ParseProperty(depth + 1));
            Next();
            value.Items.push_back(std::move(item));
        }
        Next();
    }

    TScanner FScanner;
    TToken FToken;
};

// Stage 3.
std::string ObjectName(const platform::TPersistent& object) {
    if (auto* component = dynamic_cast<const platform::TComponent*>(&object); component && !component->Name().empty())
        return component->Name();
    return object.ClassName();
}

void ApplyLine(platform::TPersistent& object, const TPropertyLine& line);

void ApplyCollection(platform::TCollection& collection, const TTextValue& value) {
    if (value.Items.empty())
        return;  // an empty value leaves the collection as it was
    collection.Clear();
    for (const TItemBlock& block : value.Items) {
        platform::TCollectionItem* item = collection.AddItem();
        for (const TPropertyLine& line : block.Properties)
            ApplyLine(*item, line);
    }
}

bool IsInt32(const TTextValue& value) {
    return value.Kind == TValueKind::Integer && value.Integer >= INT32_MIN && value.Integer <= INT32_MAX;
}

void ApplyValue(platform::TPersistent& object, const TPropInfo& prop, const TTextValue& value) {
    if (!prop.Writable && prop.Kind != TPropKind::Object)
        throw platform::Exception("Property is read-only");
    switch (prop.Kind) {
    case TPropKind::Integer:
        if (!IsInt32(value))
            InvalidPropertyValue();
        prop.SetOrdinal(object, value.Integer);
        return;
    case TPropKind::Boolean:
    case TPropKind::Enumeration: {
        const std::string name = value.Name();
        if (!name.empty())
            for (size_t i = 0; i < prop.ValueNames.size(); ++i)
                if (platform::SameTextAscii(prop.ValueNames[i], name)) {
                    prop.SetOrdinal(object, static_cast<int64_t>(i));
                    return;
                }
        InvalidPropertyValue();
    }
    case TPropKind::Text:
        if (value.Kind != TValueKind::String)
            InvalidPropertyValue();
        prop.SetText(object, value.Text());
        return;
    case TPropKind::Object: {
        // Objects are read in place; only a collection has a value of its own.
        auto* collection = dynamic_cast<platform::TCollection*>(prop.GetObject(object));
        if (!collection || value.Kind != TValueKind::Collection)
            InvalidPropertyValue();
        ApplyCollection(*collection, value);
        return;
    }
    }
}

void ApplyPath(platform::TPersistent& root, const std::string& path, const TTextValue& value) {
    platform::TPersistent* object = &root;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const TClassInfo* info = ClassInfoOf(*object);
        const TPropInfo* prop = info ? info->FindProperty(name) : nullptr;
        if (dot == std::string::npos) {
            if (prop)
                return ApplyValue(*object, *prop, value);
            if (const TDefinedProp* defined = info ? info->FindDefined(name) : nullptr)
                return defined->Read(*object, value);
            throw platform::Exception("Property " + name + " does not exist");
        }
        if (!prop)
            throw platform::Exception("Property " + name + " does not exist");
        platform::TPersistent* sub = prop->Kind == TPropKind::Object ? prop->GetObject(*object) : nullptr;
        if (!sub)
            throw platform::Exception("Invalid property path");
        object = sub;
        start = dot + 1;
    }
}

void ApplyLine(platform::TPersistent& object, const TPropertyLine& line) {
    try {
        ApplyPath(object, line.Path, line.Value);
    } catch (const platform::EAbort&) {
        throw;
    } catch (const platform::Exception& e) {
        throw EReadError("Error reading " + ObjectName(object) + "." + line.Path + ": " + e.Message());
    }
}

}  // namespace

TObjectBlock ParseComponentText(std::string_view text) { return TParser(text).ParseRoot(); }

void ApplyComponentText(const TObjectBlock& block, platform::TPersistent& root) {
    // The project roots own no child components; a file that describes some
    // is refused before anything is applied rather than half read.
    if (!block.Children.empty())
        throw EReadError("Error reading " + ObjectName(root) + ": child object " + block.Children[0].ClassName +
                         " on line " + std::to_string(block.Children[0].Line) + " is not supported");
    if (!block.Name.empty())
        if (auto* component = dynamic_cast<platform::TComponent*>(&root))
            component->SetName(block.Name);
    for (const TPropertyLine& line : block.Properties)
        ApplyLine(root, line);
}

void ReadComponentText(std::string_view text, platform::TPersistent& root) {
    const TObjectBlock block = ParseComponentText(text);
    ApplyComponentText(block, root);
}

}  // namespace shared
