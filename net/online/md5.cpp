/*
 * Computes an MD5 digest piece by piece. MD5_init sets the starting state, MD5_update collects
 * bytes in the context's 64-byte block and mixes the block into the state when it fills, and
 * MD5_final pads through MD5_update before writing the result. The calls must come in that order,
 * and a context needs MD5_init again before the next message, because finishing changes its state.
 */
#include "net/online/md5.h"

#include <cstring>

namespace md5_detail {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// One row per round; step i takes column i % 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    // Words are built low byte first whatever the machine's byte order: bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f = 0;
        int k = 0;
        // Within a round, k reaches each of the 16 words once, in that round's own order; round 1
        // starts 1, 6, 11, 0.
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t next = b + rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace md5_detail

void MD5_init(Md5Context* context) {
    context->count = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    std::memset(context->block, 0, sizeof context->block);
}

int MD5_update(Md5Context* context, const void* data, int length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t n = length < 0 ? std::strlen(static_cast<const char*>(data)) : size_t(length);
    for (size_t i = 0; i < n; ++i) {
        // count is also the write position, so a partly filled block carries over between calls:
        // after 70 bytes, 6 wait at positions 0 to 5.
        context->block[context->count % 64] = bytes[i];
        context->count += 1;
        if (context->count % 64 == 0) md5_detail::transform(context->state, context->block);
    }
    return int(context->count % 64);
}

void MD5_final(Md5Context* context, void* out, size_t outSize) {
    // Taken before padding, because the MD5_update calls below advance count.
    const uint64_t bits = uint64_t(context->count) * 8u;
    static const uint8_t kPad = 0x80;
    static const uint8_t kZero = 0;
    MD5_update(context, &kPad, 1);
    // Stops 8 bytes short of a full block to leave room for the length. A 55-byte message needs no
    // zeros here; a 56-byte one needs 63 and spills into a second block.
    while (context->count % 64 != 56)
        MD5_update(context, &kZero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bits >> (8 * i));
    // These 8 bytes fill the block, so the last transform runs here and the state is final.
    MD5_update(context, length, 8);
    uint8_t digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(context->state[i / 4] >> (8 * (i % 4)));
    if (outSize > 32) {
        static const char kHex[] = "0123456789abcdef";
        char* text = static_cast<char*>(out);
        for (int i = 0; i < 16; ++i) {
            text[i * 2] = kHex[digest[i] >> 4];
            text[i * 2 + 1] = kHex[digest[i] & 15];
        }
        text[32] = 0;
        return;
    }
    std::memcpy(out, digest, outSize < 16 ? outSize : 16);
}
