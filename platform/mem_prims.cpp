/*
 * Copies, moves, fills and clears byte ranges, choosing a loop on each call from the processor
 * flags. The chosen worker first brings the destination to its alignment, then runs its widest
 * blocks, then finishes the leftover bytes. These steps take the pointers and the remaining count
 * by reference, so each one starts where the last stopped. Only the destination is aligned; the
 * source may have any alignment.
 */
#include "platform/mem_prims.h"

#include "platform/cpu.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MEM_PRIMS_SSE2 1
#endif

// Every unit is loaded before it is stored and the units advance forward, so a copy to a
// destination below an overlapping source is correct on every path (SYS_memmove relies on it).
namespace mem_prims_detail {

using Byte = unsigned char;

// Going through memcpy and a local lets d and s have any alignment. The caller must make sure that
// n is at least sizeof(T), as the unsigned count would otherwise wrap.
template <typename T> inline void moveUnit(Byte*& d, const Byte*& s, size_t& n) {
    T t;
    std::memcpy(&t, s, sizeof t);
    std::memcpy(d, &t, sizeof t);
    d += sizeof t;
    s += sizeof t;
    n -= sizeof t;
}

// Aligns the destination to `alignment` with 1-, 2-, 4-, 8- and 16-byte steps.
inline void alignCopy(Byte*& d, const Byte*& s, size_t& n, uintptr_t alignment) {
    // Each step clears the lowest address bit still set, so small steps must come first. A
    // destination ending in 5 with alignment 8 moves 1 byte to 6, then 2 bytes to 8. If n runs out
    // early, fewer than 16 bytes remain, so no aligned 32-byte loop starts on a misaligned
    // address.
    if (alignment > 1 && (uintptr_t(d) & 1) && n >= 1) moveUnit<uint8_t>(d, s, n);
    if (alignment > 2 && (uintptr_t(d) & 2) && n >= 2) moveUnit<uint16_t>(d, s, n);
    if (alignment > 4 && (uintptr_t(d) & 4) && n >= 4) moveUnit<uint32_t>(d, s, n);
    if (alignment > 8 && (uintptr_t(d) & 8) && n >= 8) moveUnit<uint64_t>(d, s, n);
    if (alignment > 16 && (uintptr_t(d) & 16) && n >= 16) {
        moveUnit<uint64_t>(d, s, n);
        moveUnit<uint64_t>(d, s, n);
    }
}

// Whole `Wide` units, then what is left in 4-, 2- and 1-byte steps.
template <typename Wide = uint64_t> inline void tailCopy(Byte*& d, const Byte*& s, size_t& n) {
    while (n >= sizeof(Wide))
        moveUnit<Wide>(d, s, n);
    // With a 4-byte Wide the loop already leaves fewer than 4 bytes. With 8-byte units, 15 bytes
    // go as 8, 4, 2 and 1.
    if (sizeof(Wide) > 4 && n >= 4) moveUnit<uint32_t>(d, s, n);
    if (n >= 2) moveUnit<uint16_t>(d, s, n);
    if (n >= 1) moveUnit<uint8_t>(d, s, n);
}

// 32-byte blocks, each loaded whole before it is stored.
inline void blockCopy(Byte*& d, const Byte*& s, size_t& n) {
    while (n >= 32) {
        Byte block[32];
        std::memcpy(block, s, 32);
        std::memcpy(d, block, 32);
        d += 32;
        s += 32;
        n -= 32;
    }
}

void copyWords(Byte* d, const Byte* s, size_t n) {
    alignCopy(d, s, n, 4);
    blockCopy(d, s, n);
    tailCopy<uint32_t>(d, s, n);
}

void copyQuads(Byte* d, const Byte* s, size_t n) {
    alignCopy(d, s, n, 8);
    blockCopy(d, s, n);
    tailCopy(d, s, n);
}

void copySse(Byte* d, const Byte* s, size_t n) {
    // The _mm_store_si128 calls below fault on an address that is not 16-byte aligned, so this
    // must come first.
    alignCopy(d, s, n, 32);
#ifdef MEM_PRIMS_SSE2
    while (n >= 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
        d += 32;
        s += 32;
        n -= 32;
    }
#endif
    tailCopy(d, s, n);
}

void copyNonTemporal(Byte* d, const Byte* s, size_t n) {
    alignCopy(d, s, n, 8);
#if defined(MEM_PRIMS_SSE2) && defined(__x86_64__)
    // From 300 bytes at an aligned destination, two passes leave 44; blockCopy then takes 32 and
    // tailCopy the last 12 as 8 and 4.
    while (n >= 128) {
        long long q[16];
        std::memcpy(q, s, 128);
        for (int i = 0; i < 16; ++i)
            _mm_stream_si64(reinterpret_cast<long long*>(d) + i, q[i]);
        d += 128;
        s += 128;
        n -= 128;
    }
    // Streaming stores are weakly ordered. The fence puts them ahead of later stores, such as a
    // flag telling another thread that the data is ready.
    _mm_sfence();
#endif
    blockCopy(d, s, n);
    tailCopy(d, s, n);
}

// Fill: head bytes take the low byte or low 16 bits until the destination is word aligned;
// whole words take the value; the tail takes the low 16 bits and then the low byte.
inline void fillHead(Byte*& d, uint32_t value, size_t& n) {
    if ((uintptr_t(d) & 1) && n >= 1) {
        *d++ = Byte(value);
        --n;
    }
    // A single remaining byte is written alone, so on return either d is word aligned or n is 0.
    if ((uintptr_t(d) & 2) && n >= 1) {
        if (n >= 2) {
            uint16_t h = uint16_t(value);
            std::memcpy(d, &h, 2);
            d += 2;
            n -= 2;
        } else {
            *d++ = Byte(value);
            --n;
        }
    }
}

inline void fillTail(Byte*& d, uint32_t value, size_t& n) {
    while (n >= 4) {
        std::memcpy(d, &value, 4);
        d += 4;
        n -= 4;
    }
    if (n >= 2) {
        uint16_t h = uint16_t(value);
        std::memcpy(d, &h, 2);
        d += 2;
        n -= 2;
    }
    if (n >= 1) {
        *d++ = Byte(value);
        --n;
    }
}

// Word-aligns, then aligns to `alignment` with whole words.
inline void fillAlign(Byte*& d, uint32_t value, size_t& n, uintptr_t alignment) {
    fillHead(d, value, n);
    // The mask needs alignment to be a power of two. The loop stops short of it only when fewer
    // than 4 bytes remain, too few for the block loops that follow.
    while ((uintptr_t(d) & (alignment - 1)) && n >= 4) {
        std::memcpy(d, &value, 4);
        d += 4;
        n -= 4;
    }
}

void fillWords(Byte* d, uint32_t value, size_t n) {
    // Filling 9 bytes from address 1 with 0x11223344 writes 0x44 at 1, 0x3344 at 2, the whole word
    // at 4 and 0x3344 at 8.
    fillAlign(d, value, n, 4);
    uint32_t block[8] = {value, value, value, value, value, value, value, value};
    for (; n >= 32; d += 32, n -= 32)
        std::memcpy(d, block, 32);
    fillTail(d, value, n);
}

void fillQuads(Byte* d, uint32_t value, size_t n) {
    fillAlign(d, value, n, 8);
    // Both halves hold the same word, so one 8-byte store equals two word stores in either byte
    // order.
    uint64_t q = uint64_t(value) | (uint64_t(value) << 32);
    for (; n >= 8; d += 8, n -= 8)
        std::memcpy(d, &q, 8);
    fillTail(d, value, n);
}

void fillSse(Byte* d, uint32_t value, size_t n, bool nonTemporal) {
    fillAlign(d, value, n, 16);
#ifdef MEM_PRIMS_SSE2
    __m128i v = _mm_set1_epi32(int(value));
    for (; n >= 32; d += 32, n -= 32) {
        if (nonTemporal) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), v);
        }
    }
    if (nonTemporal) _mm_sfence();
#else
    (void)nonTemporal;
#endif
    fillTail(d, value, n);
}

void fillPath(MemPath path, void* destination, uint32_t value, size_t count) {
    Byte* d = static_cast<Byte*>(destination);
    switch (path) {
    case MEMPATH_MOVNT:
        // Here 4095 bytes use ordinary stores and 4096 or more use streaming ones, while the
        // MEMPATH_SSE case asks for streaming at any size.
        fillSse(d, value, count, count >= 4096);
        break;
    case MEMPATH_SSE:
        fillSse(d, value, count, true);
        break;
    case MEMPATH_MMX:
        fillQuads(d, value, count);
        break;
    default:
        fillWords(d, value, count);
        break;
    }
}

} // namespace mem_prims_detail

MemPath SYS_memcopypath() {
    const CpuFlags& f = SYS_cpuflags();
    if (f.movnt) return MEMPATH_MOVNT;
    if (f.sse) return MEMPATH_SSE;
    if (f.mmx) return MEMPATH_MMX;
    return MEMPATH_WORDS;
}

MemPath SYS_memfillpath() {
    return SYS_memcopypath();
}

MemPath SYS_memzeropath() {
    const CpuFlags& f = SYS_cpuflags();
    // Clearing tests sse before movnt, the reverse of copying, so a processor with both takes
    // different paths for the two.
    if (f.sse) return MEMPATH_SSE;
    if (f.movnt) return MEMPATH_MOVNT;
    if (f.mmx) return MEMPATH_MMX;
    return MEMPATH_WORDS;
}

void SYS_memcopy(void* destination, const void* source, size_t count) {
    using namespace mem_prims_detail;
    if (count == 0) return;
    Byte* d = static_cast<Byte*>(destination);
    const Byte* s = static_cast<const Byte*>(source);
    switch (SYS_memcopypath()) {
    case MEMPATH_MOVNT:
        copyNonTemporal(d, s, count);
        break;
    case MEMPATH_SSE:
        copySse(d, s, count);
        break;
    case MEMPATH_MMX:
        copyQuads(d, s, count);
        break;
    default:
        copyWords(d, s, count);
        break;
    }
}

void SYS_memmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    // With source 100 and count 8, destination 104 lies inside the range and is copied from the
    // last byte down, so source bytes are read before they are overwritten. Destinations 100 and
    // 108 take the forward copy.
    if (uintptr_t(s) < uintptr_t(d) && uintptr_t(d) < uintptr_t(s) + count) {
        while (count > 0) {
            --count;
            d[count] = s[count];
        }
        return;
    }
    SYS_memcopy(destination, source, count);
}

void SYS_memmovesd(const void* source, void* destination, size_t count) {
    SYS_memmove(destination, source, count);
}

void SYS_memfill(void* destination, uint32_t value, size_t count) {
    // count is in bytes, not 32-bit words, and need not be a multiple of 4.
    mem_prims_detail::fillPath(SYS_memfillpath(), destination, value, count);
}

void SYS_memzero(void* destination, size_t count) {
    mem_prims_detail::fillPath(SYS_memzeropath(), destination, 0, count);
}

void MEM_copy(void* destination, const void* source, size_t count) {
    SYS_memcopy(destination, source, count);
}
void MEM_fill(void* destination, uint32_t value, size_t count) {
    SYS_memfill(destination, value, count);
}
void MEM_move(void* destination, const void* source, size_t count) {
    SYS_memmove(destination, source, count);
}

#undef MEM_PRIMS_SSE2
