// The pointer cage: one reserved 4 GiB range of address space whose blocks are named by 32-bit
// words, the offset of the block from the range's start (0 is null). Linked objects, pooled
// strings, animation records and render-method objects keep their addresses in such words, so
// whatever they point to must be allocated here. Space is committed as it is first used; under
// the address sanitizer every byte that is not handed out stays poisoned.
//
// Only Ptr32 turns words into addresses and back; no other code does arithmetic on the words.
#pragma once
#include <cstddef>
#include <cstdint>

// The start of the reserved range, null until the first CAGE_reserve (or allocation).
extern char* gCageBase;

// Reserves the range once; later calls do nothing. False when the system refuses.
bool CAGE_reserve();
// A block of at least `size` bytes whose address is a multiple of `alignment` (a power of two;
// at least 16 is used). Null when the cage is exhausted or cannot be reserved. Never returns a
// block at word 0.
void* CAGE_alloc(size_t size, size_t alignment = 16);
// Frees a block from CAGE_alloc. Null does nothing; false (and nothing changes) for an address
// that does not start a live block.
bool CAGE_free(void* block);
// Gives the whole pages of the large free ranges back to the system; returns the bytes given
// back. The cage does it by itself once several megabytes have been freed and not taken again;
// the game asks at the end of a match, not on each free of a block the next load takes again.
size_t CAGE_trim();
// The size asked for the live block that starts at `block` (0 when none starts there).
size_t CAGE_blockSize(const void* block);
// True when [p, p + size) lies inside the reserved range.
bool CAGE_contains(const void* p, size_t size = 1);
// Bytes in live blocks and bytes committed so far.
size_t CAGE_liveBytes();
size_t CAGE_committedBytes();
// Ends the program with a message: an address outside the cage was stored in a 32-bit word.
[[noreturn]] void CAGE_outside(const void* p);

// A 32-bit address word: the one conversion between cage words and addresses.
template <class T> struct Ptr32 {
    uint32_t word = 0;

    static uint32_t toWord(const T* p) {
        if (!p) return 0;
        const uintptr_t offset = uintptr_t(reinterpret_cast<const char*>(p)) - uintptr_t(gCageBase);
        if (offset >= (uintptr_t(1) << 32) || !gCageBase) CAGE_outside(p);
        return uint32_t(offset);
    }
    static T* fromWord(uint32_t w) { return w ? reinterpret_cast<T*>(gCageBase + w) : nullptr; }
    // A word that lies `bytes` beyond the word `w` (for offsets kept inside one block).
    static uint32_t advance(uint32_t w, uint32_t bytes) { return w + bytes; }

    Ptr32() = default;
    explicit Ptr32(T* p) : word(toWord(p)) {}
    T* get() const { return fromWord(word); }
    void set(T* p) { word = toWord(p); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return word != 0; }
    bool operator==(const Ptr32& o) const { return word == o.word; }
};
static_assert(sizeof(Ptr32<int>) == 4, "address words are 32 bits");
