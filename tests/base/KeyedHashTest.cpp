/*
 * Checks the SipHash classes against reference results and against each other. Every test builds a
 * hash from a TSipKey, feeds bytes through Add and reads Value. Some tests read Value between two
 * Adds and still expect the whole message's result, so reading it does not end the hash. Pieces,
 * transformed pieces and the whole message must agree, every key bit must change the result, and
 * the process key must be one lasting object.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/KeyedHash.h"

using platform::TSipHash13;
using platform::TSipHash24;
using platform::TSipKey;

namespace {

// The key 00 01 .. 0f and the messages 00 01 .. of the algorithm's authors.
const TSipKey kAuthorsKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

// Byte i holds i cut to a char, so a length of 3 gives 00 01 02, the pattern of the reference
// messages.
std::string CountingBytes(size_t length) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

}  // namespace

// Lengths 0, 8 and 15 cover an empty message, exactly one 8-byte word, and one word followed by a
// 7-byte tail.
TEST(KeyedHash, GivesTheAuthorsValuesForSipHash24) {
    struct Case {
        size_t length;
        uint64_t value;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ull},
        {8, 0x93f5f5799a932462ull},
        {15, 0xa129ca6149be45e5ull},
    };
    for (const Case& c : cases) {
        TSipHash24 hash(kAuthorsKey);
        hash.Add(CountingBytes(c.length));
        EXPECT_EQ(hash.Value(), c.value) << c.length << " bytes";
    }
}

TEST(KeyedHash, BytesAddedInPiecesHashAsAWhole) {
    const std::string bytes = CountingBytes(40);
    TSipHash13 whole(kAuthorsKey);
    whole.Add(bytes);
    // The cuts include an empty first piece, an empty last piece, and points just before, on and
    // just after the 8-byte word boundary.
    for (size_t cut : {0, 1, 7, 8, 9, 17, 39, 40}) {
        TSipHash13 pieces(kAuthorsKey);
        pieces.Add(std::string_view(bytes).substr(0, cut));
        // Value is read here and then more bytes are added; the sum must still match the whole,
        // and this reading must match a hash of the first piece alone.
        const uint64_t firstPiece = pieces.Value();
        pieces.Add(std::string_view(bytes).substr(cut));
        EXPECT_EQ(pieces.Value(), whole.Value()) << "cut at " << cut;
        TSipHash13 alone(kAuthorsKey);
        alone.Add(bytes.substr(0, cut));
        EXPECT_EQ(firstPiece, alone.Value()) << "cut at " << cut;
    }
}

TEST(KeyedHash, BytesGoInAsTheirTransformGivesThem) {
    const std::string bytes = CountingBytes(21);
    std::string doubled;
    for (char c : bytes)
        doubled += static_cast<char>(2 * c);
    for (size_t cut : {0, 3, 8, 21}) {
        TSipHash13 transformed(kAuthorsKey);
        transformed.Add(std::string_view(bytes).substr(0, cut), [](char c) { return static_cast<char>(2 * c); });
        transformed.Add(std::string_view(bytes).substr(cut), [](char c) { return static_cast<char>(2 * c); });
        TSipHash13 plain(kAuthorsKey);
        plain.Add(doubled);
        EXPECT_EQ(transformed.Value(), plain.Value()) << "cut at " << cut;
    }
}

TEST(KeyedHash, EveryBitOfTheKeyCounts) {
    TSipHash13 original(kAuthorsKey);
    original.Add("identifier");
    for (int bit = 0; bit < 128; ++bit) {
        TSipKey changed = kAuthorsKey;
        (bit < 64 ? changed.K0 : changed.K1) ^= uint64_t{1} << (bit % 64);
        TSipHash13 other(changed);
        other.Add("identifier");
        EXPECT_NE(other.Value(), original.Value()) << "bit " << bit;
    }
}

TEST(KeyedHash, TheProcessKeyIsRandomAndStays) {
    const TSipKey& key = platform::ProcessHashKey();
    EXPECT_EQ(&key, &platform::ProcessHashKey());
    EXPECT_FALSE(key.K0 == 0 && key.K1 == 0);
    EXPECT_NE(key.K0, key.K1);
}
