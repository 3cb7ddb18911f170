// Shared internals of the memory classes: raw header access, the class table and the free list.
#pragma once
#include "platform/mem/mem.h"

#include <atomic>
#include <cstring>
#include <mutex>

#if defined(PITCHSIDE_ASAN) || defined(__SANITIZE_ADDRESS__)
#define MEM_DETAIL_ASAN 1
#include <sanitizer/asan_interface.h>
#else
#define MEM_DETAIL_ASAN 0
#endif

namespace mem_detail {

constexpr int32_t kHeadSpan = 0x7FFFFFFF;
constexpr int kResizeSplit = 784; // the least free rest that a shrinking resize gives back
constexpr int kSplitSlack = 48;   // beyond the alignment slack, what a split rest must exceed
constexpr int kLowDataRoom = 156; // from the region start to the free data, before extra bytes
constexpr int kHighRoom = 48;     // from the high sentinel's header to the region end, ditto
constexpr uint32_t kHeadOffset = MEM_HEADERSIZE + offsetof(MemClass, freeHead);

extern std::atomic<MemClass*> gClasses[MEM_CLASSES];
// One past the highest class number ever created: lookups over the class table stop there.
extern std::atomic<int> gClassLimit;
extern MemHookFunction gBeforeAlloc;
extern MemHookFunction gAfterAlloc;
extern MemHookFunction gBeforeFree;
extern MemHookFunction gAfterFree;
extern int gFillOn;
extern uint32_t gAllocFill;
extern uint32_t gFreeFill;

// ---- Address sanitizer ---------------------------------------------------------------------
// Headers, trailers and free space stay poisoned; only handed-out data (and the class record)
// is addressable. The manager's own reads and writes of headers, links and trailers go through
// rawCopy, which the sanitizer does not check, so they need no unpoisoning around them.

inline void poison(const void* p, size_t n) {
#if MEM_DETAIL_ASAN
    if (n) __asan_poison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void unpoison(const void* p, size_t n) {
#if MEM_DETAIL_ASAN
    if (n) __asan_unpoison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

#if MEM_DETAIL_ASAN
__attribute__((no_sanitize_address, noinline)) inline void rawCopy(void* to, const void* from,
                                                                   size_t n) {
    // Volatile byte access keeps the compiler from turning this into an intercepted memmove.
    volatile unsigned char* t = static_cast<unsigned char*>(to);
    const volatile unsigned char* f = static_cast<const unsigned char*>(from);
    if (t < f) {
        for (size_t i = 0; i < n; ++i)
            t[i] = f[i];
    } else {
        for (size_t i = n; i > 0; --i)
            t[i - 1] = f[i - 1];
    }
}
#else
inline void rawCopy(void* to, const void* from, size_t n) {
    std::memmove(to, from, n);
}
#endif

inline unsigned char rawByte(const char* p) {
    unsigned char b;
    rawCopy(&b, p, 1);
    return b;
}

inline MemBlockHeader readHeader(const char* p) {
    MemBlockHeader h;
    rawCopy(&h, p, sizeof h);
    return h;
}

inline void writeHeader(char* p, const MemBlockHeader& h) {
    rawCopy(p, &h, sizeof h);
}

struct FreeLinks {
    uint32_t next; // higher address (or the head)
    uint32_t prev; // lower address (or the head)
};

inline FreeLinks readLinks(const char* header) {
    FreeLinks l;
    rawCopy(&l, header + MEM_HEADERSIZE, sizeof l);
    return l;
}

inline void writeLinks(char* header, const FreeLinks& l) {
    rawCopy(header + MEM_HEADERSIZE, &l, sizeof l);
}

inline bool isSig(const MemBlockHeader& h, const char* sig) {
    return h.signature[0] == sig[0] && h.signature[1] == sig[1];
}

inline void setSig(MemBlockHeader& h, const char* sig) {
    h.signature[0] = sig[0];
    h.signature[1] = sig[1];
}

inline bool isFreeBlock(const MemBlockHeader& h) {
    return isSig(h, MEMSIGNATUREFB) && (h.memtype & MEMTYPE_FREE);
}

inline uintptr_t roundDown(uintptr_t v, uintptr_t a) {
    return v & ~(a - 1);
}
inline uintptr_t roundUp(uintptr_t v, uintptr_t a) {
    return (v + a - 1) & ~(a - 1);
}
inline bool isPowerOfTwo(int64_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}

inline MemClass* classAt(int number) {
    if (number < 0 || number >= MEM_CLASSES) return nullptr;
    return gClasses[number].load(std::memory_order_acquire);
}

std::recursive_mutex& lockOf(const MemClass* c);

// A class seen through its region: offsets in headers are from base.
struct Region {
    MemClass* c;
    char* base;
    explicit Region(MemClass* cls) : c(cls), base(reinterpret_cast<char*>(cls) - MEM_HEADERSIZE) {}
    char* at(uint32_t offset) const { return base + offset; }
    uint32_t off(const char* p) const { return static_cast<uint32_t>(p - base); }
    char* head() const { return base + kHeadOffset; }
    char* high() const { return base + c->highSentinel; }
    char* end() const { return base + c->regionSize; }
    bool contains(const char* p, size_t n) const { return p >= base && p + n <= end(); }
};

// Holds the class lock of a thread-safe class for a scope.
class ClassLock {
  public:
    explicit ClassLock(const MemClass* c) : lock_(c->threadSafe ? &lockOf(c) : nullptr) {
        if (lock_) lock_->lock();
    }
    ~ClassLock() { release(); }
    void release() {
        if (lock_) lock_->unlock();
        lock_ = nullptr;
    }
    ClassLock(const ClassLock&) = delete;
    ClassLock& operator=(const ClassLock&) = delete;

  private:
    std::recursive_mutex* lock_;
};

// Length of a kept name at p, bounded by limit; limit when unterminated (a damaged trailer).
size_t rawNameLength(const char* p, size_t limit);
// Bytes behind a block's data: the extra bytes and the kept name with its NUL.
int64_t trailerLength(const Region& r, const char* header, const MemBlockHeader& h);
// The data room a block keeps: max(size + trailer, 8).
int64_t keptRoom(const Region& r, const char* header, const MemBlockHeader& h);

void removeFree(const Region& r, char* block);
// Marks the block free (signature, flag, span to its next header) and links it in by address.
void insertFree(const Region& r, char* block);
// The same where the block's neighbours in the list are known (either may be the head).
void insertFreeBetween(const Region& r, char* block, uint32_t after, uint32_t before);

// The class whose region holds the header (the innermost one when pools nest), or null.
MemClass* classOfHeader(const char* header);
// True when the header is an allocated block of the class whose neighbours link back to it.
bool isAllocatedBlock(const Region& r, const char* header, const MemBlockHeader& h);
// Per-block part of validation, shared with the dump.
bool checkBlock(const Region& r, const char* header, const MemBlockHeader& h);

// Frees a checked block of the class; the class lock is held.
void freeBlock(const Region& r, char* header, MemBlockHeader h);
// What the class has freed since it last gave its free pages back, less what it handed out
// since; and giving them back (the class lock held), which returns the bytes given back.
int64_t& freedSinceTrim(const MemClass* c);
int64_t trimClass(const Region& r);

void fillPattern(void* p, size_t n, uint32_t value);

} // namespace mem_detail
