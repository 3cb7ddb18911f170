// CRC-16 (reflected polynomial 0xA001, CRC-16/ARC with start 0) and the 32-bit CRC register
// of polynomial 0x04C11DB7 used by stored files.
#pragma once
#include <cstddef>
#include <cstdint>

uint16_t SYS_crc16(const void* data, size_t length, uint16_t start);
// The table-driven division without appended zero bytes: the register starts as the complement
// of the first four bytes read big-endian. 0 when length is below 4; for exactly four bytes the
// result is those bytes read big-endian. Not the common CRC-32 of the data.
uint32_t SYS_crc32(const void* data, size_t length);
