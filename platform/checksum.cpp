/*
 * Computes two table-driven CRCs, one byte per step, with tables built at compile time. The 16-bit
 * one shifts right and indexes with the low byte, the 32-bit one shifts left and indexes with the
 * high byte, so their tables are not interchangeable.
 */
#include "platform/checksum.h"

#include <array>

namespace checksum_detail {

constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        table[i] = uint16_t(c);
    }
    return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc16 = makeCrc16Table();
constexpr auto kCrc32 = makeCrc32Table();
// Stops the build if a change to the generators alters these known entries.
static_assert(kCrc16[1] == 0xC0C1 && kCrc16[2] == 0xC181 && kCrc16[3] == 0x0140);
static_assert(kCrc32[1] == 0x04C11DB7u);

} // namespace checksum_detail

// Data can be fed in pieces by passing each result as the next start.
uint16_t SYS_crc16(const void* data, size_t length, uint16_t start) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint16_t crc = start;
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t((crc >> 8) ^ checksum_detail::kCrc16[(p[i] ^ crc) & 0xFF]);
    return crc;
}

uint32_t SYS_crc32(const void* data, size_t length) {
    if (length < 4) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t reg =
        ~((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    for (size_t i = 4; i < length; ++i)
        reg = ((reg << 8) | p[i]) ^ checksum_detail::kCrc32[reg >> 24];
    return ~reg;
}
