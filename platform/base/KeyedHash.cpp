#include "platform/base/KeyedHash.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/Exception.h"

namespace platform {

namespace {

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

void SipRound(uint64_t (&v)[4]) {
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

TSipKey RandomKey() {
    TSipKey key;
    auto* bytes = reinterpret_cast<unsigned char*>(&key);
    size_t filled = 0;
    while (filled < sizeof key) {
        const ssize_t got = getrandom(bytes + filled, sizeof key - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        Assert(got > 0, "no random bytes for the hash key");
        filled += static_cast<size_t>(got);
    }
    return key;
}

}  // namespace

TSipHash::TSipHash(const TSipKey& key, TSipRounds rounds)
    : FRounds(rounds),
      FState{key.K0 ^ 0x736f6d6570736575ull, key.K1 ^ 0x646f72616e646f6dull, key.K0 ^ 0x6c7967656e657261ull,
             key.K1 ^ 0x7465646279746573ull} {}

void TSipHash::Add(std::string_view bytes) {
    for (char c : bytes) {
        FTail |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * (FLength % 8));
        if (++FLength % 8 == 0) {
            Compress(FTail);
            FTail = 0;
        }
    }
}

uint64_t TSipHash::Value() const {
    TSipHash last = *this;
    last.Compress(FTail | (FLength << 56));
    last.FState[2] ^= 0xff;
    for (int i = 0; i < FRounds.Finalization; ++i)
        SipRound(last.FState);
    return last.FState[0] ^ last.FState[1] ^ last.FState[2] ^ last.FState[3];
}

void TSipHash::Compress(uint64_t word) {
    FState[3] ^= word;
    for (int i = 0; i < FRounds.Compression; ++i)
        SipRound(FState);
    FState[0] ^= word;
}

const TSipKey& ProcessHashKey() {
    static const TSipKey key = RandomKey();
    return key;
}

}  // namespace platform
