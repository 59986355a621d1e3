/*
 * Builds the values a defined property reads and turns a string value's pieces into 8-bit or
 * UTF-16 text. TTextJoiner holds consecutive Unicode pieces in FPending and converts the run
 * through the ANSI code page only when an 8-bit piece or Finish ends it, so the pieces keep their
 * order.
 */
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

// Flushing the pending run first keeps the order: pieces U1, U2, B give the conversion of U1+U2,
// then B.
void TTextJoiner::Add8(std::string_view bytes) {
    if (!FPending.empty()) {
        FText += platform::Utf16ToAnsi(FPending);
        FPending.clear();
    }
    FText += bytes;
}

void TTextJoiner::Add16(std::u16string_view units) { FPending += units; }

AnsiString TTextJoiner::Finish() {
    if (!FPending.empty()) {
        FText += platform::Utf16ToAnsi(FPending);
        FPending.clear();
    }
    return std::move(FText);
}

// A single 8-bit piece is returned as it is; a value with no pieces goes through the joiner and
// gives empty text.
AnsiString TTextValue::Text() const {
    if (Pieces.size() == 1 && !Pieces[0].Unicode)
        return Pieces[0].Bytes;
    TTextJoiner joiner;
    for (const TStringPiece& piece : Pieces) {
        if (piece.Unicode)
            joiner.Add16(piece.Units);
        else
            joiner.Add8(piece.Bytes);
    }
    return joiner.Finish();
}

// Each 8-bit piece is widened on its own, since no surrogate pair can span them.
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
