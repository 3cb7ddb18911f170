// MD5 message digest (RFC 1321) with a hexadecimal text form. Unkeyed: it tells that two texts
// differ, it proves nothing about who wrote them.
#pragma once
#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t count; // bytes added so far (inputs of 4 GB or more are not supported)
    uint32_t state[4];
    uint8_t block[64];
};

void MD5_init(Md5Context* context);
// Adds length bytes; a negative length takes the data as a zero-terminated text. The number of
// bytes now waiting in the block buffer (0 to 63).
int MD5_update(Md5Context* context, const void* data, int length);
// Pads and finishes. With outSize above 32, writes the digest as 32 lower-case hexadecimal
// characters and a terminator; otherwise the first outSize raw digest bytes (at most 16).
void MD5_final(Md5Context* context, void* out, size_t outSize);
