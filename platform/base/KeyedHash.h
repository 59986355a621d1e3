#pragma once

// SipHash, a hash keyed with a secret: without the key no one can choose
// inputs that meet in one bucket of a hash table, so a table filled from a
// file stays fast whatever the file holds. Each process draws its own key.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct TSipKey {
    uint64_t K0 = 0;
    uint64_t K1 = 0;
};

// SipHash-c-d takes c rounds for each 8 bytes and d to finish; 1-3 is the
// choice of hash tables, 2-4 the original.
struct TSipRounds {
    int Compression = 1;
    int Finalization = 3;
};

// The hash of the bytes added so far, in any pieces.
class TSipHash {
public:
    explicit TSipHash(const TSipKey& key, TSipRounds rounds = {});
    void Add(std::string_view bytes);
    uint64_t Value() const;

private:
    void Compress(uint64_t word);

    TSipRounds FRounds;
    uint64_t FState[4];
    uint64_t FTail = 0;  // the bytes of the last, unfinished word
    uint64_t FLength = 0;
};

// The same random key for the whole life of the process.
const TSipKey& ProcessHashKey();

}  // namespace platform
