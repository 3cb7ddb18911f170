#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Checksum, Crc16) {
    struct Case {
        const char* text;
        uint16_t start;
        uint16_t crc;
    };
    const Case cases[] = {
        {"abc", 0, 0x9738},
        {"123456789", 0, 0xBB3D}, // the CRC-16/ARC check value
        {"123456789", 0xFBEA, 0x28C4},
        {"", 0x1234, 0x1234}, // nothing to add: the start value
    };
    for (const Case& c : cases)
        EXPECT_EQ(SYS_crc16(c.text, std::strlen(c.text), c.start), c.crc) << c.text;
}

// Expected values come from a bit-by-bit long division written independently of the table.
TEST(Checksum, Crc32) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0}, // below four bytes
        {"abcd", 0x61626364},
        {"123456789", 0x74527081},
        {"The quick brown fox jumps over the lazy dog", 0x8384E5DC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SYS_crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
}

TEST(Checksum, Crc32SeesEveryByte) {
    unsigned char data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<unsigned char>(i * 37);
    uint32_t base = SYS_crc32(data, sizeof data);
    for (int i = 0; i < 64; ++i) {
        data[i] ^= 1;
        EXPECT_NE(SYS_crc32(data, sizeof data), base) << "byte " << i;
        data[i] ^= 1;
    }
}

} // namespace
