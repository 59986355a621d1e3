#pragma once

// The value tree of the component text form: what the reader makes of a text
// before it touches any object, and what a defined property hands the writer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Exception.h"

namespace shared {

using platform::AnsiString;

enum class TValueKind {
    Integer,     // 64-bit; integer properties take the 32-bit range
    Float,       // FloatType: 0 (extended), 's' (single), 'c' (currency), 'd' (date)
    Identifier,  // a name, possibly dotted (a.b)
    False,
    True,
    Nil,
    Null,
    String,      // quoted pieces and "#" codes joined with "+"
    Set,         // Members
    List,        // Elements
    Binary,      // Bytes
    Collection,  // Items
};

// One string token: either 8-bit (bytes in the ANSI code page) or Unicode
// (UTF-16 code units), as the reader found it.
struct TStringPiece {
    bool Unicode = false;
    AnsiString Bytes;
    std::u16string Units;
};

// Joins the pieces of a string value into 8-bit text: 8-bit pieces as they
// are, Unicode pieces through the ANSI code page. Neighbouring Unicode pieces
// convert together, so that a character split into a surrogate pair across
// "+" still counts as one.
class TTextJoiner {
public:
    void Add8(std::string_view bytes);
    void Add16(std::u16string_view units);
    AnsiString Finish();

private:
    AnsiString FText;
    std::u16string FPending;
};

struct TPropertyLine;

// An "item" ... "end" block of a collection value.
struct TItemBlock {
    std::vector<TPropertyLine> Properties;
};

class TTextValue {
public:
    TValueKind Kind = TValueKind::Nil;
    int64_t Integer = 0;
    double Float = 0;
    char FloatType = 0;
    std::string Identifier;
    std::vector<TStringPiece> Pieces;
    std::vector<std::string> Members;
    std::vector<TTextValue> Elements;
    std::vector<uint8_t> Bytes;
    std::vector<TItemBlock> Items;

    static TTextValue OfInteger(int64_t value);
    static TTextValue OfIdentifier(const std::string& name);
    static TTextValue OfText(const AnsiString& text);
    static TTextValue OfBinary(std::vector<uint8_t> bytes);

    // The 8-bit text of a string value: 8-bit pieces as they are, Unicode
    // pieces through the ANSI code page.
    AnsiString Text() const;
    // The text of a string value in UTF-16.
    std::u16string Utf16() const;
    // The name an identifier-like value stands for ("True" for True, ...),
    // empty for other kinds.
    std::string Name() const;
};

struct TPropertyLine {
    std::string Path;  // as written, dots included
    TTextValue Value;
};

// An "object" (or "inherited", "inline") block.
struct TObjectBlock {
    int Line = 0;
    std::string Name;  // empty when the block names no object
    std::string ClassName;
    std::vector<TPropertyLine> Properties;
    std::vector<TObjectBlock> Children;
};

}  // namespace shared
