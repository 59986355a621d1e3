#include "shared/uTextValue.h"

#include "platform/base/CodePage.h"

namespace shared {

TTextValue TTextValue::OfInteger(int64_t value) {
    TTextValue v;
    v.Kind = TValueKind::Integer;
    v.Integer = value;
    return v;
}

TTextValue TTextValue::OfIdentifier(const std::string& name) {
    TTextValue v;
    v.Kind = TValueKind::Identifier;
    v.Identifier = name;
    return v;
}

TTextValue TTextValue::OfText(const AnsiString& text) {
    TTextValue v;
    v.Kind = TValueKind::String;
    v.Pieces.push_back(TStringPiece{false, text, {}});
    return v;
}

TTextValue TTextValue::OfBinary(std::vector<uint8_t> bytes) {
    TTextValue v;
    v.Kind = TValueKind::Binary;
    v.Bytes = std::move(bytes);
    return v;
}

AnsiString TTextValue::Text() const {
    if (Pieces.size() == 1 && !Pieces[0].Unicode)
        return Pieces[0].Bytes;
    AnsiString result;
    // Neighbouring Unicode pieces convert together, so that a character
    // split into a surrogate pair across "+" still counts as one.
    std::u16string pending;
    for (const TStringPiece& piece : Pieces) {
        if (piece.Unicode) {
            pending += piece.Units;
            continue;
        }
        if (!pending.empty()) {
            result += platform::Utf16ToAnsi(pending);
            pending.clear();
        }
        result += piece.Bytes;
    }
    if (!pending.empty())
        result += platform::Utf16ToAnsi(pending);
    return result;
}

std::u16string TTextValue::Utf16() const {
    std::u16string result;
    for (const TStringPiece& piece : Pieces)
        result += piece.Unicode ? piece.Units : platform::AnsiToUtf16(piece.Bytes);
    return result;
}

std::string TTextValue::Name() const {
    switch (Kind) {
    case TValueKind::Identifier: return Identifier;
    case TValueKind::False: return "False";
    case TValueKind::True: return "True";
    case TValueKind::Nil: return "nil";
    case TValueKind::Null: return "Null";
    default: return {};
    }
}

}  // namespace shared
