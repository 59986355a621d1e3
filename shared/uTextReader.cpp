// The reader of the component text form: tokens, then syntax into a value
// tree (uValueTree.h), then the tree applied to an existing object.

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/base/SysUtils.h"
#include "shared/uPropertyInfo.h"
#include "shared/uTextForm.h"
#include "shared/uValueTree.h"

namespace shared {
namespace {

// Width of the scanner's window: Refill searches its first 4095 bytes for a line feed, and takes a
// remainder shorter than this whole.
constexpr size_t kWindowSize = 4096;
// Project files nest three levels deep; the limit keeps a hostile file of
// brackets from exhausting the stack.
constexpr int kMaxNesting = 256;
// Binary values go into the tree in blocks of this many bytes.
constexpr size_t kBinaryBlock = 4096;

[[noreturn]] void SyntaxError(const std::string& text, int line) {
    throw EParserError(text + " on line " + std::to_string(line));
}

// Identifiers are ASCII only; a byte of 128 or more starts no other token and is returned as a
// Char token.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return platform::HexDigitValue(c) >= 0; }

// Char is any single character that starts no other token, such as "=", "[" or "<"; once the text
// is used up, every call gives Eof.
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
    // Steps over the byte Peek just returned and counts a line feed; it indexes the text directly,
    // so a Peek that did not return the end must come first.
    void Skip() {
        if (FText[FPos] == '\n')
            ++FLine;
        ++FPos;
    }

    TToken Next() {
        for (;;) {
            // Bytes 1 to 32, control characters and the space, count as blanks; the line feeds
            // passed are counted so the token's Line is the line it starts on.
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
    // The window moves on only when the position is exactly at its end and text remains; the new
    // window starts at the old end, which is the start of the text or just after a line feed.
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
        // Example: with lines of 100 bytes from position 0, the feeds sit at 99, 199, ... 3999,
        // 4099; the search covers 0 to 4094, finds 3999, and the window ends at 4000.
        FEnd = FPos + lastFeed + 1;
    }

    // Reads quoted runs and "#" codes that follow each other without blanks as one token, e.g.
    // 'It''s'#13#10. Both the 8-bit and the UTF-16 form are built until the end shows which one to
    // keep.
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
                // Any code of 128 or more makes the whole token Unicode: "#233" does, "#65" does
                // not, and "#65536" does too although it stores unit 0, since clamped keeps the
                // size while code wraps.
                if (clamped >= 128)
                    piece.Unicode = true;
                piece.Units += static_cast<char16_t>(code);
                piece.Bytes += static_cast<char>(code);
            } else if (c == '\'') {
                ++FPos;
                for (;;) {
                    const char q = Peek();
                    // A quoted run must close on its own line; the end of the text, a CR or a LF
                    // inside it is an error.
                    if (q == '\0' || q == '\r' || q == '\n')
                        SyntaxError("Invalid string constant", FLine);
                    ++FPos;
                    if (q == '\'') {
                        if (Peek() != '\'')
                            break;
                        ++FPos;
                    }
                    // Each quoted byte becomes the UTF-16 unit of the same number, so in a Unicode
                    // token a quoted byte of 128 or more is taken as that code point, not through
                    // the code page.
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

    // Reads a number that starts with a digit or "-". Any of . e E + - after the digits makes it a
    // Float: "-3" is an Integer, "2.5E-3" a Float. A c, d or s in either case then is its type
    // letter, so "1.5d" gives text "1.5" with type 'd', and "7s" is a Float too.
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
    // FPos is the next byte to read and FEnd the end of the current window; both start at 0, so
    // the first Peek fills the first window.
    size_t FPos = 0;
    size_t FEnd = 0;
    int FLine = 1;
};

// Turns an Integer token's text into a number, raising EParserError for text that is none, such as
// "-", or a decimal outside the 64-bit range.
int64_t IntegerOf(const std::string& text) {
    const auto invalid = [&]() -> int64_t {
        throw EParserError("'" + text + "' is not a valid integer value");
    };
    if (text.size() > 1 && text[0] == '$') {
        uint64_t value = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            // The check comes before each shift, so a 17th significant digit is refused but
            // leading zeros are not; e.g. "$FFFFFFFFFFFFFFFF" passes and gives -1.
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

// Stage 2: the syntax, written into the value tree as it is read.
class TParser {
public:
    // The first token is read here, so FToken holds the next unconsumed token and each parse
    // method starts on its own first token.
    TParser(std::string_view text, TValueTree& tree) : FScanner(text), FTree(tree) { Next(); }

    // ParseObject scans the one token after the root's "end", no more.
    void ParseRoot() { ParseObject(0); }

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
    // The root object is depth 0; each child object, list element level and collection item's
    // properties add one, so depth 257 fails.
    void CheckNesting(int depth) const {
        if (depth > kMaxNesting)
            Error("Nesting too deep");
    }

    bool IsObjectWord() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    // The index, e.g. "[3]", must be an integer in range but is otherwise dropped; the tree
    // records no index.
    void SkipIndex() {
        Next();
        if (FToken.Kind != TTokenKind::Integer)
            Error("Number expected");
        IntegerOf(FToken.Text);
        Next();
        ExpectChar(']');
        Next();
    }

    // Writes Object, the line of the first word, the name (empty when none), the class name, then
    // property lines, children and End. All properties must come before the first child; a
    // property after one fails with "OBJECT expected".
    void ParseObject(int depth) {
        CheckNesting(depth);
        if (!IsObjectWord())
            Error("OBJECT expected");
        const int line = FToken.Line;
        Next();
        ExpectSymbol();
        std::string name;
        std::string className = FToken.Text;
        Next();
        // "object Form1: TForm1" names the object, "object TForm1" gives only a class, so the
        // first word moves to the name only when a colon follows.
        if (IsChar(':')) {
            Next();
            ExpectSymbol();
            name = std::move(className);
            className = FToken.Text;
            Next();
        }
        if (IsChar('['))
            SkipIndex();
        FTree.Add(TNode::Object);
        FTree.AddNumber(static_cast<uint64_t>(line));
        FTree.AddText(name);
        FTree.AddText(className);
        while (!IsWord("end") && !IsObjectWord())
            ParseProperty(depth);
        while (!IsWord("end"))
            ParseObject(depth + 1);
        Next();
        FTree.Add(TNode::End);
    }

    // Writes a Property node holding the path as written, e.g. "Font.Size", followed by the nodes
    // of its value.
    void ParseProperty(int depth) {
        ExpectSymbol();
        std::string path = FToken.Text;
        Next();
        while (IsChar('.')) {
            Next();
            ExpectSymbol();
            path += '.';
            path += FToken.Text;
            Next();
        }
        ExpectChar('=');
        Next();
        FTree.Add(TNode::Property);
        FTree.AddText(path);
        ParseValue(depth);
    }

    void ParseValue(int depth) {
        CheckNesting(depth);
        switch (FToken.Kind) {
        case TTokenKind::Symbol: ParseIdentifierValue(); break;
        // The pieces joined by "+" are not joined here; each stays a separate 8-bit or Unicode
        // piece in the tree.
        case TTokenKind::String:
            FTree.Add(TNode::String);
            AddPiece(FToken.Piece);
            Next();
            while (IsChar('+')) {
                Next();
                if (FToken.Kind != TTokenKind::String)
                    Error("String expected");
                AddPiece(FToken.Piece);
                Next();
            }
            FTree.Add(TNode::End);
            break;
        case TTokenKind::Integer:
            FTree.Add(TNode::Integer);
            FTree.AddInteger(IntegerOf(FToken.Text));
            Next();
            break;
        // Checking the text now makes a malformed number a syntax error; the tree keeps the text
        // as written and the type byte, 0 when none.
        case TTokenKind::Float: {
            FloatValue(FToken.Text);  // a float that is none fails here, with the syntax
            const uint8_t type = static_cast<uint8_t>(FToken.FloatType);
            FTree.Add(TNode::Float);
            FTree.AddRaw(&type, 1);
            FTree.AddText(FToken.Text);
            Next();
            break;
        }
        case TTokenKind::Char:
            switch (FToken.Char) {
            case '[': ParseSet(); break;
            // Elements follow each other without separators, e.g. (1 'a' True); a comma, or the
            // end of the text before ")", raises "Invalid property value".
            case '(':
                FTree.Add(TNode::List);
                Next();
                while (!IsChar(')'))
                    ParseValue(depth + 1);
                Next();
                FTree.Add(TNode::End);
                break;
            case '{': ParseBinary(); break;
            case '<': ParseCollection(depth); break;
            default: Error("Invalid property value");
            }
            break;
        case TTokenKind::Eof: Error("Invalid property value");
        }
    }

    void AddPiece(const TStringPiece& piece) {
        if (piece.Unicode) {
            FTree.Add(TNode::Piece16);
            FTree.AddNumber(piece.Units.size());
            FTree.AddRaw(piece.Units.data(), piece.Units.size() * sizeof(char16_t));
        } else {
            FTree.Add(TNode::Piece8);
            FTree.AddText(piece.Bytes);
        }
    }

    // The dotted rest is read from the scanner directly, since the token is already taken and a
    // blank ended it: "a.b" is one value, "a .b" is not.
    void ParseIdentifierValue() {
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
            TNode node;
        };
        // The four words match in any case, so "true" is stored as True; a dotted name never
        // matches, and only an Identifier node carries text.
        static const Special kSpecials[] = {
            {"False", TNode::False}, {"True", TNode::True}, {"nil", TNode::Nil}, {"Null", TNode::Null}};
        TNode node = TNode::Identifier;
        for (const Special& special : kSpecials)
            if (platform::SameTextAscii(name, special.word))
                node = special.node;
        FTree.Add(node);
        if (node == TNode::Identifier)
            FTree.AddText(name);
        Next();
    }

    void ParseSet() {
        FTree.Add(TNode::Set);
        Next();
        if (!IsChar(']'))
            for (;;) {
                if (FToken.Kind != TTokenKind::Integer)
                    ExpectSymbol();
                FTree.Add(TNode::Member);
                FTree.AddText(FToken.Text);
                Next();
                if (IsChar(']'))
                    break;
                ExpectChar(',');
                Next();
            }
        Next();
        FTree.Add(TNode::End);
    }

    // Pairs of hexadecimal digits up to "}", read straight from the text and
    // handed to the tree in blocks.
    void ParseBinary() {
        // The digits bypass the tokens, which would split "0A1F" into a number and a name. Blanks
        // may stand between pairs, not inside one. Each full 4096-byte block becomes a Bytes node
        // with its count; "{}" gives Binary then End only.
        FTree.Add(TNode::Binary);
        std::vector<uint8_t> block;
        const auto flush = [&] {
            FTree.Add(TNode::Bytes);
            FTree.AddNumber(block.size());
            FTree.AddRaw(block.data(), block.size());
            block.clear();
        };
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
            // The end of the text reads as a zero byte, which is no hex digit, so an unclosed
            // value fails here.
            if (!IsHexDigit(c))
                SyntaxError("Invalid binary value", FScanner.Line());
            FScanner.Skip();
            const char low = FScanner.Peek();
            if (!IsHexDigit(low))
                SyntaxError("Invalid binary value", FScanner.Line());
            FScanner.Skip();
            block.push_back(static_cast<uint8_t>(platform::HexDigitValue(c) << 4 | platform::HexDigitValue(low)));
            if (block.size() == kBinaryBlock)
                flush();
        }
        if (!block.empty())
            flush();
        FTree.Add(TNode::End);
        Next();
    }

    // Reads "<" item blocks ">", each "item" ... "end"; an item's index is dropped like an
    // object's, and its property lines are one level deeper.
    void ParseCollection(int depth) {
        FTree.Add(TNode::Collection);
        Next();
        while (!IsChar('>')) {
            if (!IsWord("item"))
                Error("item expected");
            FTree.Add(TNode::Item);
            Next();
            if (IsChar('['))
                SkipIndex();
            while (!IsWord("end"))
                ParseProperty(depth + 1);
            Next();
            FTree.Add(TNode::End);
        }
        Next();
        FTree.Add(TNode::End);
    }

    TScanner FScanner;
    TToken FToken;
    TValueTree& FTree;
};

// Stage 3: the tree applied, line by line, in the order of the text.
std::string ObjectName(const platform::TPersistent& object) {
    if (auto* component = dynamic_cast<const platform::TComponent*>(&object); component && !component->Name().empty())
        return component->Name();
    return object.ClassName();
}

void ApplyLine(TValueTreeReader& reader, platform::TPersistent& object);

// Consumes the Collection node through its End. The existing items are cleared before the first
// new one, so a failure in the third item leaves the first two and part of the third.
void ApplyCollection(platform::TCollection& collection, TValueTreeReader& reader) {
    reader.Next();
    if (reader.Peek() == TNode::End) {
        reader.Next();
        return;  // an empty value leaves the collection as it was
    }
    collection.Clear();
    while (reader.Next() == TNode::Item) {
        platform::TCollectionItem* item = collection.AddItem();
        while (reader.Peek() != TNode::End)
            ApplyLine(reader, *item);
        reader.Next();
    }
}

// The name a Boolean or enumeration property matches, empty for a value of another kind.
std::string NameValue(TValueTreeReader& reader) {
    // A value of another kind, e.g. an Integer, gives empty, which no name matches, so the caller
    // refuses it.
    switch (reader.Next()) {
    case TNode::Identifier: return reader.Text();
    case TNode::False: return "False";
    case TNode::True: return "True";
    case TNode::Nil: return "nil";
    case TNode::Null: return "Null";
    default: return {};
    }
}

// What a defined property reads: a value of a single kind, a string joined
// into the 8-bit text a text property would get. No defined property takes a
// set, a list or a collection, and one spelled out in full would cost many
// times its text, so these are refused unread.
TTextValue DefinedValue(TValueTreeReader& reader) {
    switch (reader.Peek()) {
    case TNode::Set:
    case TNode::List:
    case TNode::Collection: InvalidPropertyValue();
    case TNode::String: return TTextValue::OfText(ReadJoinedText(reader));
    default: return ReadTextValue(reader);
    }
}

void ApplyValue(platform::TPersistent& object, const TPropInfo& prop, TValueTreeReader& reader) {
    // Object properties are exempt because their content is changed in place, not the reference.
    if (!prop.Writable && prop.Kind != TPropKind::Object)
        throw platform::Exception("Property is read-only");
    switch (prop.Kind) {
    case TPropKind::Integer: {
        if (reader.Next() != TNode::Integer)
            InvalidPropertyValue();
        const int64_t value = reader.Integer();
        // The tree holds 64 bits, so the range is checked here: "$FFFFFFFF" is 4294967295 and
        // refused, while "$FFFFFFFFFFFFFFFF" reads as -1 and is accepted.
        if (value < INT32_MIN || value > INT32_MAX)
            InvalidPropertyValue();
        prop.SetOrdinal(object, value);
        return;
    }
    case TPropKind::Boolean:
    // The ordinal is the index of the matching name in ValueNames, compared in any case: with
    // names False, True, the text "true" sets 1.
    case TPropKind::Enumeration: {
        const std::string name = NameValue(reader);
        if (!name.empty())
            for (size_t i = 0; i < prop.ValueNames.size(); ++i)
                if (platform::SameTextAscii(prop.ValueNames[i], name)) {
                    prop.SetOrdinal(object, static_cast<int64_t>(i));
                    return;
                }
        InvalidPropertyValue();
    }
    case TPropKind::Text:
        if (reader.Peek() != TNode::String)
            InvalidPropertyValue();
        prop.SetText(object, ReadJoinedText(reader));
        return;
    case TPropKind::Object: {
        // Objects are read in place; only a collection has a value of its own.
        auto* collection = dynamic_cast<platform::TCollection*>(prop.GetObject(object));
        if (!collection || reader.Peek() != TNode::Collection)
            InvalidPropertyValue();
        ApplyCollection(*collection, reader);
        return;
    }
    }
}

// Walks the path a name at a time: each name before the last must be an object property that holds
// an object; the last is looked up as a property first, then as a defined one. "Font.Size" sets
// Size on the root's Font.
void ApplyPath(platform::TPersistent& root, const std::string& path, TValueTreeReader& reader) {
    platform::TPersistent* object = &root;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const TClassInfo* info = ClassInfoOf(*object);
        const TPropInfo* prop = info ? info->FindProperty(name) : nullptr;
        if (dot == std::string::npos) {
            if (prop)
                return ApplyValue(*object, *prop, reader);
            if (const TDefinedProp* defined = info ? info->FindDefined(name) : nullptr)
                return defined->Read(*object, DefinedValue(reader));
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

// Reading stops at the first failure, so a failed line leaves the reader
// wherever the failure found it. Only what the file caused becomes a read
// error: an abort ends the command without a word, and a failed check is the
// program's own fault, so both go on as they were raised.
void ApplyLine(TValueTreeReader& reader, platform::TPersistent& object) {
    // The path is taken before applying so the error can name it, e.g. "Error reading
    // Form1.Font.Size: Property Size does not exist".
    platform::Assert(reader.Next() == TNode::Property, "property line expected");
    const std::string path = reader.Text();
    try {
        ApplyPath(object, path, reader);
    } catch (const platform::EAbort&) {
        throw;
    } catch (const platform::EAssertionFailed&) {
        throw;
    } catch (const platform::Exception& e) {
        throw EReadError("Error reading " + ObjectName(object) + "." + path + ": " + e.Message());
    }
}

}  // namespace

// The whole text is parsed before this returns, so a syntax error is raised before there is a tree
// to apply.
TValueTree ParseValueTree(std::string_view text) {
    TValueTree tree;
    TParser(text, tree).ParseRoot();
    return tree;
}

TObjectBlock ParseComponentText(std::string_view text) {
    const TValueTree tree = ParseValueTree(text);
    TValueTreeReader reader(tree);
    return ReadObjectBlock(reader);
}

// Two passes over the tree: the first skips every property line to see whether a child object
// follows; the second, from the saved position, sets the name and applies the lines in the order
// of the text.
void ApplyValueTree(const TValueTree& tree, platform::TPersistent& root) {
    TValueTreeReader reader(tree);
    platform::Assert(reader.Next() == TNode::Object, "object block expected");
    // The line and the class name are skipped; the class in the text is not compared with the
    // root's.
    reader.Number();
    const std::string name = reader.Text();
    reader.SkipText();
    // The project roots own no child components; a file that describes some
    // is refused before anything is applied rather than half read.
    const size_t properties = reader.Position();
    while (reader.Peek() == TNode::Property) {
        reader.Next();
        reader.SkipText();
        reader.SkipValue();
    }
    if (reader.Peek() == TNode::Object) {
        reader.Next();
        const uint64_t line = reader.Number();
        reader.SkipText();
        const std::string className = reader.Text();
        throw EReadError("Error reading " + ObjectName(root) + ": child object " + className + " on line " +
                         std::to_string(line) + " is not supported");
    }
    reader.Seek(properties);
    if (!name.empty())
        if (auto* component = dynamic_cast<platform::TComponent*>(&root))
            component->SetName(name);
    while (reader.Peek() == TNode::Property)
        ApplyLine(reader, root);
}

void ReadComponentText(std::string_view text, platform::TPersistent& root) {
    const TValueTree tree = ParseValueTree(text);
    ApplyValueTree(tree, root);
}

}  // namespace shared
