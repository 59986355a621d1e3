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

struct TByteAsIs {
    char operator()(char c) const { return c; }
};

// The hash of the bytes added so far, in any pieces. SipHash-c-d takes c
// rounds for each 8 bytes and d to finish.
template <int CompressionRounds, int FinalRounds>
class TSipHash {
public:
    explicit TSipHash(const TSipKey& key)
        : FState{key.K0 ^ 0x736f6d6570736575ull, key.K1 ^ 0x646f72616e646f6dull, key.K0 ^ 0x6c7967656e657261ull,
                 key.K1 ^ 0x7465646279746573ull} {}

    // Each byte goes in as byteOf gives it, so that bytes that count as equal
    // can hash equal.
    template <class ByteOf = TByteAsIs>
    void Add(std::string_view bytes, ByteOf byteOf = {}) {
        size_t next = 0;
        while (next < bytes.size() && FLength % 8 != 0)
            AddToTail(byteOf(bytes[next++]));
        for (; bytes.size() - next >= 8; next += 8) {
            uint64_t word = 0;  // its first byte lowest, whatever the machine
            for (int i = 0; i < 8; ++i)
                word |= Byte(byteOf(bytes[next + i])) << (8 * i);
            Compress(word);
            FLength += 8;
        }
        while (next < bytes.size())
            AddToTail(byteOf(bytes[next++]));
    }

    uint64_t Value() const {
        TSipHash last = *this;
        last.Compress(FTail | (FLength << 56));
        last.FState[2] ^= 0xff;
        for (int i = 0; i < FinalRounds; ++i)
            last.Round();
        return last.FState[0] ^ last.FState[1] ^ last.FState[2] ^ last.FState[3];
    }

private:
    static uint64_t Byte(char c) { return static_cast<unsigned char>(c); }
    void AddToTail(char byte) {
        FTail |= Byte(byte) << (8 * (FLength % 8));
        if (++FLength % 8 == 0) {
            Compress(FTail);
            FTail = 0;
        }
    }
    void Compress(uint64_t word) {
        FState[3] ^= word;
        for (int i = 0; i < CompressionRounds; ++i)
            Round();
        FState[0] ^= word;
    }
    static uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }
    void Round() {
        uint64_t* v = FState;
        v[0] += v[1];
        v[1] = RotateLeft(v[1], 13);
        v[1] ^= v[0];
        v[0] = RotateLeft(v[0], 32);
        v[2] += v[3];
        v[3] = RotateLeft(v[3], 16);
        v[3] ^= v[2];
        v[0] += v[3];
        v[3] = RotateLeft(v[3], 21);
        v[3] ^= v[0];
        v[2] += v[1];
        v[1] = RotateLeft(v[1], 17);
        v[1] ^= v[2];
        v[2] = RotateLeft(v[2], 32);
    }

    uint64_t FState[4];
    uint64_t FTail = 0;  // the bytes of the last, unfinished word
    uint64_t FLength = 0;
};

// 1-3 is the choice of hash tables, 2-4 the original.
using TSipHash13 = TSipHash<1, 3>;
using TSipHash24 = TSipHash<2, 4>;

// The same random key for the whole life of the process.
const TSipKey& ProcessHashKey();

}  // namespace platform
