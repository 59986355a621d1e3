#pragma once

// The value tree of a whole text in the component text form, as the reader
// holds it between reading the text and applying it to an object: one run of
// bytes in the order of the text, each entry a node byte and its data. A
// list element, a property line or an item costs a few bytes instead of a
// structure of its own, so a file of any shape needs a tree no larger than
// about twice the file; the blocks that hold it are never moved or copied
// while it grows.
//
// Entries, and the data that follows each node byte:
//
//     Object      line, name, class name; then its Property entries, then
//                 its child Object entries, then End
//     Property    path; then one value
//     Integer     the number (zigzag, 7 bits a byte)
//     Float       the type letter (0, 's', 'c' or 'd'), then the number as
//                 written (8 bytes of a double would be more than its text)
//     Identifier  the name
//     False, True, Nil, Null
//     String      Piece8 and Piece16 entries, one per string token; End
//     Piece8      the bytes of an 8-bit token
//     Piece16     the UTF-16 code units of a Unicode token
//     Set         Member entries (each a name); End
//     List        values; End
//     Binary      Bytes entries; End
//     Collection  Item entries, each its Property entries and End; End
//
// Numbers are written 7 bits a byte; a text is its length, then its bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Exception.h"
#include "shared/uTextValue.h"

namespace shared {

enum class TNode : uint8_t {
    Object,
    Property,
    Integer,
    Float,
    Identifier,
    False,
    True,
    Nil,
    Null,
    String,
    Piece8,
    Piece16,
    Set,
    Member,
    List,
    Binary,
    Bytes,
    Collection,
    Item,
    End,
};

class TValueTree {
public:
    void Add(TNode node);
    void AddNumber(uint64_t value);
    void AddInteger(int64_t value);
    void AddText(std::string_view text);
    void AddRaw(const void* data, size_t size);

    // The bytes the tree holds and the memory its blocks take.
    size_t Size() const { return FSize; }
    size_t Capacity() const { return FBlocks.size() * kBlockSize; }

private:
    friend class TValueTreeReader;
    static constexpr size_t kBlockBits = 16;
    static constexpr size_t kBlockSize = size_t{1} << kBlockBits;

    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
    size_t FSize = 0;
};

// Reads a tree from its start, entry by entry, in the order it was written.
class TValueTreeReader {
public:
    explicit TValueTreeReader(const TValueTree& tree) : FTree(tree) {}

    TNode Peek() const;
    TNode Next();
    uint64_t Number();
    int64_t Integer();
    std::string Text();
    void SkipText();
    void Raw(void* data, size_t size);

    // Passes over the value that starts at the next entry, whatever its kind.
    void SkipValue();

    size_t Position() const { return FPos; }
    void Seek(size_t position) { FPos = position; }

private:
    uint8_t Byte();

    const TValueTree& FTree;
    size_t FPos = 0;
};

// The string value that starts at the next entry as 8-bit text: 8-bit tokens
// as they are, neighbouring Unicode tokens converted together through the
// ANSI code page (a character split into a surrogate pair across "+" still
// counts as one).
AnsiString ReadJoinedText(TValueTreeReader& reader);

// The value that starts at the next entry as a plain value, for what looks
// at a value as a whole: string tokens stay pieces of their own.
TTextValue ReadTextValue(TValueTreeReader& reader);

// The object block that starts at the next entry, with everything in it.
TObjectBlock ReadObjectBlock(TValueTreeReader& reader);

// The value of a float token as written ("1.5", "-2.5e3"); raises
// "'<text>' is not a valid floating point value" for one that is none.
double FloatValue(const std::string& text);

}  // namespace shared
