/*
 * Stores the value tree as a growing list of fixed 64 KiB blocks and reads it back entry by entry.
 * Writers append node bytes, 7-bit numbers, zigzag integers and length-prefixed texts through
 * AddRaw, which splits data across block edges so that blocks already filled never move. The
 * reader keeps a position into the same blocks and has a matching call for each kind of data.
 * ReadTextValue, ReadJoinedText and ReadObjectBlock turn whole entries into plain structures by
 * recursion, and SkipValue steps over a value without building anything. The reader holds only a
 * reference, so the tree must outlive it, and entries must be read back in the order they were
 * added.
 */
#include "shared/uValueTree.h"

#include <charconv>
#include <cstring>

#include "shared/uTextForm.h"

namespace shared {

// ---- TValueTree ----

void TValueTree::Add(TNode node) {
    const uint8_t byte = static_cast<uint8_t>(node);
    AddRaw(&byte, 1);
}

// Writes the low 7 bits first and sets the high bit on every byte but the last. For example, 300
// becomes 0xAC 0x02. Ten bytes hold any 64-bit value, because 64 bits take ten groups of 7.
void TValueTree::AddNumber(uint64_t value) {
    uint8_t bytes[10];
    size_t count = 0;
    do {
        bytes[count] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
        if (value != 0)
            bytes[count] |= 0x80;
        ++count;
    } while (value != 0);
    AddRaw(bytes, count);
}

void TValueTree::AddInteger(int64_t value) {
    // Zigzag: small negative numbers take as few bytes as small positive ones.
    const uint64_t bits = static_cast<uint64_t>(value);
    // Shifting left and flipping every bit of a negative value maps -1 to 1, 1 to 2 and -2 to 3,
    // so AddNumber sees small codes for values near zero of either sign.
    AddNumber((bits << 1) ^ (value < 0 ? ~uint64_t{0} : 0));
}

void TValueTree::AddText(std::string_view text) {
    // The length is written as a Number, which Text and SkipText read back before the bytes.
    AddNumber(text.size());
    AddRaw(text.data(), text.size());
}

void TValueTree::AddRaw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // kBlockSize is a power of two, so the mask gives the offset inside the current block and
        // FSize >> kBlockBits gives the block index. A block is added only when the end is at a
        // block edge and every block is full.
        const size_t offset = FSize & (kBlockSize - 1);
        if (offset == 0 && FSize == Capacity())
            FBlocks.push_back(std::make_unique<uint8_t[]>(kBlockSize));
        // A write stops at the block end. For example, 10 bytes at offset 65530 copy 6 bytes here
        // and the other 4 into a new block.
        const size_t count = std::min(size, kBlockSize - offset);
        std::memcpy(FBlocks[FSize >> kBlockBits].get() + offset, bytes, count);
        FSize += count;
        bytes += count;
        size -= count;
    }
}

// ---- TValueTreeReader ----

TNode TValueTreeReader::Peek() const {
    platform::Assert(FPos < FTree.FSize, "value tree read past its end");
    return static_cast<TNode>(FTree.FBlocks[FPos >> TValueTree::kBlockBits][FPos & (TValueTree::kBlockSize - 1)]);
}

uint8_t TValueTreeReader::Byte() {
    const TNode node = Peek();
    ++FPos;
    return static_cast<uint8_t>(node);
}

TNode TValueTreeReader::Next() { return static_cast<TNode>(Byte()); }

// Reverses AddNumber by adding 7 bits per byte until a byte without the high bit appears. Every
// byte goes through Byte, so reading past the end trips the assertion in Peek.
uint64_t TValueTreeReader::Number() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = Byte();
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
}

int64_t TValueTreeReader::Integer() {
    const uint64_t bits = Number();
    // ~(bits & 1) + 1 is zero for an even code and all ones for an odd code, which undoes the
    // zigzag. For example, 3 gives 1 ^ all ones, which is -2.
    return static_cast<int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
}

std::string TValueTreeReader::Text() {
    std::string text(Number(), '\0');
    Raw(text.data(), text.size());
    return text;
}

// Moves past a length-prefixed text without copying it, and does not check the end of the tree.
void TValueTreeReader::SkipText() { FPos += Number(); }

void TValueTreeReader::Raw(void* data, size_t size) {
    // Checks the whole range once, then copies block by block in the same way AddRaw stored it.
    platform::Assert(FPos + size <= FTree.FSize, "value tree read past its end");
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const size_t offset = FPos & (TValueTree::kBlockSize - 1);
        const size_t count = std::min(size, TValueTree::kBlockSize - offset);
        std::memcpy(bytes, FTree.FBlocks[FPos >> TValueTree::kBlockBits].get() + offset, count);
        FPos += count;
        bytes += count;
        size -= count;
    }
}

void TValueTreeReader::SkipValue() {
    // Containers nest, so count the ends still to come rather than recurse.
    size_t open = 0;
    do {
        switch (Next()) {
        case TNode::Property:
        case TNode::Identifier:
        case TNode::Piece8:
        case TNode::Member:
        case TNode::Bytes: SkipText(); break;
        // The length of a Piece16 is counted in code units, so the position moves two bytes per
        // unit.
        case TNode::Piece16: FPos += 2 * Number(); break;
        case TNode::Integer: Number(); break;
        case TNode::Float:
            // The type letter of a Float is one raw byte, and its text follows it.
            Byte();
            SkipText();
            break;
        case TNode::False:
        case TNode::True:
        case TNode::Nil:
        case TNode::Null: break;
        case TNode::String:
        case TNode::Set:
        case TNode::List:
        case TNode::Binary:
        case TNode::Collection:
        case TNode::Item: ++open; break;
        case TNode::End: --open; break;
        case TNode::Object: platform::Assert(false, "an object block is no value");
        }
    } while (open > 0);
}

// ---- reading values out of the tree ----

namespace {

std::u16string ReadUnits(TValueTreeReader& reader) {
    // The count is in UTF-16 code units, so Raw reads twice that many bytes straight into the
    // string's storage.
    std::u16string units(reader.Number(), u'\0');
    reader.Raw(units.data(), units.size() * 2);
    return units;
}

std::vector<uint8_t> ReadBytes(TValueTreeReader& reader) {
    std::vector<uint8_t> bytes(reader.Number());
    reader.Raw(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace

AnsiString ReadJoinedText(TValueTreeReader& reader) {
    platform::Assert(reader.Next() == TNode::String, "string value expected");
    TTextJoiner joiner;
    // Any node inside a string other than Piece8 is read as a Piece16. The loop ends on the End
    // node that closes the string.
    for (TNode node = reader.Next(); node != TNode::End; node = reader.Next()) {
        if (node == TNode::Piece8)
            joiner.Add8(reader.Text());
        else
            joiner.Add16(ReadUnits(reader));
    }
    return joiner.Finish();
}

TTextValue ReadTextValue(TValueTreeReader& reader) {
    TTextValue value;
    switch (reader.Next()) {
    case TNode::Integer:
        value.Kind = TValueKind::Integer;
        value.Integer = reader.Integer();
        break;
    case TNode::Float: {
        uint8_t type = 0;
        // The float type letter is read as one raw byte, not as a Number, which matches how
        // SkipValue passes over it.
        reader.Raw(&type, 1);
        value.Kind = TValueKind::Float;
        value.FloatType = static_cast<char>(type);
        value.Float = FloatValue(reader.Text());
        break;
    }
    case TNode::Identifier:
        value.Kind = TValueKind::Identifier;
        value.Identifier = reader.Text();
        break;
    case TNode::False: value.Kind = TValueKind::False; break;
    case TNode::True: value.Kind = TValueKind::True; break;
    case TNode::Nil: value.Kind = TValueKind::Nil; break;
    case TNode::Null: value.Kind = TValueKind::Null; break;
    case TNode::String:
        value.Kind = TValueKind::String;
        for (TNode node = reader.Next(); node != TNode::End; node = reader.Next()) {
            TStringPiece piece;
            piece.Unicode = node == TNode::Piece16;
            if (piece.Unicode)
                piece.Units = ReadUnits(reader);
            else
                piece.Bytes = reader.Text();
            value.Pieces.push_back(std::move(piece));
        }
        break;
    case TNode::Set:
        value.Kind = TValueKind::Set;
        while (reader.Next() != TNode::End)
            value.Members.push_back(reader.Text());
        break;
    case TNode::List:
        value.Kind = TValueKind::List;
        // Peek is used here because each element begins with its own node, which the recursive
        // call consumes. The closing End is consumed after the loop.
        while (reader.Peek() != TNode::End)
            value.Elements.push_back(ReadTextValue(reader));
        reader.Next();
        break;
    case TNode::Binary:
        value.Kind = TValueKind::Binary;
        // The data of every Bytes entry is appended to one vector, so the split into entries is
        // not kept.
        while (reader.Next() != TNode::End) {
            const std::vector<uint8_t> bytes = ReadBytes(reader);
            value.Bytes.insert(value.Bytes.end(), bytes.begin(), bytes.end());
        }
        break;
    case TNode::Collection:
        value.Kind = TValueKind::Collection;
        // This Next consumes either an Item node or the End that closes the collection. The inner
        // loop consumes each Property node, then its path and its value. The End of the item is
        // consumed after the inner loop.
        while (reader.Next() != TNode::End) {
            TItemBlock item;
            while (reader.Peek() != TNode::End) {
                reader.Next();
                TPropertyLine line;
                line.Path = reader.Text();
                line.Value = ReadTextValue(reader);
                item.Properties.push_back(std::move(line));
            }
            reader.Next();
            value.Items.push_back(std::move(item));
        }
        break;
    default: platform::Assert(false, "value expected in the value tree");
    }
    return value;
}

TObjectBlock ReadObjectBlock(TValueTreeReader& reader) {
    platform::Assert(reader.Next() == TNode::Object, "object block expected");
    TObjectBlock block;
    // The fields must be read in the order they were written: line, name, class name, then
    // properties, then children, then End.
    block.Line = static_cast<int>(reader.Number());
    block.Name = reader.Text();
    block.ClassName = reader.Text();
    // The loop stops at the first entry that is not a Property, so all properties must come before
    // any child Object.
    while (reader.Peek() == TNode::Property) {
        reader.Next();
        TPropertyLine line;
        line.Path = reader.Text();
        line.Value = ReadTextValue(reader);
        block.Properties.push_back(std::move(line));
    }
    while (reader.Peek() == TNode::Object)
        block.Children.push_back(ReadObjectBlock(reader));
    reader.Next();
    return block;
}

double FloatValue(const std::string& text) {
    double value = 0;
    // from_chars does not depend on the locale. The whole text must be used, so a text such as
    // "1.5x" raises the error even though it starts with a number.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw EParserError("'" + text + "' is not a valid floating point value");
    return value;
}

}  // namespace shared
