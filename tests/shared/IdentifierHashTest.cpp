#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/uIdentifierIndex.h"

using shared::TNumberIdHash;
using shared::TTextIdEqual;
using shared::TTextIdHash;

namespace {

const platform::TSipKey kKeyA{0x0123456789abcdefull, 0xfedcba9876543210ull};
const platform::TSipKey kKeyB{0x0123456789abcdeeull, 0xfedcba9876543210ull};

// The number of buckets a table reaches with this many entries.
size_t BucketsAfter(size_t entries) {
    std::unordered_map<int32_t, char> table;
    for (size_t i = 0; i < entries; ++i)
        table.emplace(static_cast<int32_t>(i), 0);
    return table.bucket_count();
}

// The most entries that share one bucket once all keys are in the table.
template <class Key, class Hash, class Equal = std::equal_to<Key>>
size_t FullestBucket(const std::vector<Key>& keys) {
    std::unordered_map<Key, char, Hash, Equal> table;
    for (const Key& key : keys)
        table.emplace(key, 0);
    size_t fullest = 0;
    for (size_t b = 0; b < table.bucket_count(); ++b)
        fullest = std::max(fullest, table.bucket_size(b));
    return fullest;
}

// Texts in capitals that an unkeyed FNV-1a sends to bucket 0 of a table
// with this many buckets.
std::vector<std::string> FnvMultiples(size_t count, uint64_t buckets) {
    std::vector<std::string> texts;
    for (int n = 0; texts.size() < count; ++n) {
        const std::string text = "ID" + std::to_string(n);
        uint64_t hash = 1469598103934665603ull;
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        if (hash % buckets == 0)
            texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST(IdentifierHash, DependsOnTheKey) {
    const TNumberIdHash numbersA(kKeyA), numbersB(kKeyB);
    const TTextIdHash textsA(kKeyA), textsB(kKeyB);
    int sameNumbers = 0, sameTexts = 0;
    for (int32_t n = -50; n < 50; ++n) {
        sameNumbers += numbersA(n) == numbersB(n);
        sameTexts += textsA("Bitmap" + std::to_string(n)) == textsB("Bitmap" + std::to_string(n));
    }
    EXPECT_EQ(sameNumbers, 0);
    EXPECT_EQ(sameTexts, 0);
    EXPECT_NE(TNumberIdHash()(1), TNumberIdHash()(2));
}

TEST(IdentifierHash, TextsEqualButForTheCaseOfAToZHashEqual) {
    const TTextIdHash hash;
    const std::string longText(150, 'q');
    std::string longCapitals(150, 'Q');
    EXPECT_EQ(hash("bitmap_1"), hash("BITMAP_1"));
    EXPECT_EQ(hash(longText), hash(longCapitals));
    longCapitals[100] = 'R';
    EXPECT_NE(hash(longText), hash(longCapitals));
    EXPECT_NE(hash("a"), hash("a "));
    EXPECT_NE(hash(""), hash(std::string(1, '\0')));
    EXPECT_NE(hash("\xE9"), hash("\xC9"));  // letters of the code page stand for themselves
}

// Keys that a file would choose against an unkeyed hash: numbers that are
// multiples of the table's bucket count, texts whose FNV-1a is.
TEST(IdentifierHash, KeysChosenToMeetInOneBucketSpread) {
    for (size_t entries : {1000, 5000, 20000}) {
        const auto step = static_cast<int32_t>(BucketsAfter(entries));
        std::vector<int32_t> numbers;
        for (size_t k = 1; k <= entries; ++k)
            numbers.push_back(static_cast<int32_t>(k) * step);
        EXPECT_LE((FullestBucket<int32_t, TNumberIdHash>(numbers)), 16u) << entries << " multiples of " << step;
    }
    const std::vector<std::string> texts = FnvMultiples(1000, BucketsAfter(1000));
    EXPECT_LE((FullestBucket<std::string, TTextIdHash, TTextIdEqual>(texts)), 16u);
}
