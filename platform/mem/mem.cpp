#include "platform/mem/mem.h"
#include "platform/error.h"
#include "platform/mem/mem_internal.h"
#include "port/os/address_space.h"

#include <algorithm>

MemType MEM_defaultmemtype = 0;
MemOutOfMemoryFunction MEM_outofmemory = nullptr;

namespace mem_detail {

std::atomic<MemClass*> gClasses[MEM_CLASSES];
std::atomic<int> gClassLimit{0};
MemHookFunction gBeforeAlloc = nullptr;
MemHookFunction gAfterAlloc = nullptr;
MemHookFunction gBeforeFree = nullptr;
MemHookFunction gAfterFree = nullptr;
int gFillOn = 0;
// Free blocks of this size and more give their whole pages back to the system when the class
// is trimmed.
constexpr int64_t kDiscardFrom = int64_t(1) << 16;
// Freed memory stays resident for the next block that takes it: giving pages back costs a system
// call, and the next load into them faults every page in again. A class gives back the pages of
// its large free blocks once more than this has been freed since it last did (less what was taken
// again since), and whenever it is asked to (at the end of a match or a level).
constexpr int64_t kTrimAbove = int64_t(4) << 20;
int64_t gFreedSinceTrim[MEM_CLASSES];
uint32_t gAllocFill = 0;
uint32_t gFreeFill = 0;

namespace {
std::recursive_mutex gLocks[MEM_CLASSES];
} // namespace

std::recursive_mutex& lockOf(const MemClass* c) {
    return gLocks[c->flags & MEMTYPE_CLASSMASK];
}

int64_t& freedSinceTrim(const MemClass* c) {
    return gFreedSinceTrim[c->flags & MEMTYPE_CLASSMASK];
}

// Gives back the whole pages of the class's large free blocks: all but the free list's links at
// the start of each (and the next header at its end), which is never read again before it is
// handed out. Not while freed blocks are filled. The class lock is held.
int64_t trimClass(const Region& r) {
    freedSinceTrim(r.c) = 0;
    if (gFillOn == 1) return 0;
    int64_t given = 0;
    uint32_t cur = readLinks(r.head()).next;
    while (cur != kHeadOffset) {
        char* block = r.at(cur);
        const int64_t span = int64_t(readHeader(block).next) - cur;
        if (span >= kDiscardFrom) {
            const uintptr_t from =
                reinterpret_cast<uintptr_t>(block) + MEM_HEADERSIZE + sizeof(FreeLinks);
            const uintptr_t to = reinterpret_cast<uintptr_t>(block) + uintptr_t(span);
            if (port::discardWholePages(from, to)) given += int64_t(to - from);
        }
        cur = readLinks(block).next;
    }
    return given;
}

#if MEM_DETAIL_ASAN
// Names lie in poisoned trailers: scanned without the sanitizer's checks.
__attribute__((no_sanitize_address)) size_t rawNameLength(const char* p, size_t limit) {
    const volatile char* v = p;
    for (size_t i = 0; i < limit; ++i)
        if (v[i] == 0) return i;
    return limit;
}
#else
size_t rawNameLength(const char* p, size_t limit) {
    const void* end = std::memchr(p, 0, limit);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - p) : limit;
}
#endif

// Points the header at `block` back at `prev`.
void setPrevLink(const Region& r, char* block, const char* prev) {
    MemBlockHeader h = readHeader(block);
    h.prev = r.off(prev);
    writeHeader(block, h);
}

// Writes a fresh header at `at` between the blocks `prev` and `next`, and points `next` back
// at it.
void placeHeader(const Region& r, char* at, const char* sig, const char* prev, char* next) {
    MemBlockHeader h{};
    setSig(h, sig);
    h.prev = r.off(prev);
    h.next = r.off(next);
    writeHeader(at, h);
    setPrevLink(r, next, at);
}

int64_t trailerLength(const Region& r, const char* header, const MemBlockHeader& h) {
    int64_t length = r.c->extraBytes;
    if (h.memtype & MEMTYPE_NAMED) {
        const char* name = header + MEM_HEADERSIZE + h.size + r.c->extraBytes;
        const char* limit = h.next ? r.at(h.next) : r.end();
        if (name < limit) length += static_cast<int64_t>(rawNameLength(name, limit - name)) + 1;
    }
    return length;
}

int64_t keptRoom(const Region& r, const char* header, const MemBlockHeader& h) {
    return std::max<int64_t>(h.size + trailerLength(r, header, h), MEM_MINBLOCK);
}

void removeFree(const Region& r, char* block) {
    FreeLinks l = readLinks(block);
    char* next = r.at(l.next);
    char* prev = r.at(l.prev);
    FreeLinks nl = readLinks(next);
    nl.prev = l.prev;
    writeLinks(next, nl);
    FreeLinks pl = readLinks(prev);
    pl.next = l.next;
    writeLinks(prev, pl);
    MemBlockHeader h = readHeader(block);
    setSig(h, MEMSIGNATUREOB);
    h.memtype &= ~MEMTYPE_FREE;
    writeHeader(block, h);
}

// Marks the block free: signature, flag and span to its next header.
static void markFree(const Region& r, char* block) {
    MemBlockHeader h = readHeader(block);
    setSig(h, MEMSIGNATUREFB);
    h.memtype |= MEMTYPE_FREE;
    h.size = static_cast<int32_t>(h.next - r.off(block));
    writeHeader(block, h);
}

// Links a marked block in between two neighbours of the address-ordered list (either may be
// the head).
static void linkFree(const Region& r, char* block, uint32_t after, uint32_t before) {
    const uint32_t me = r.off(block);
    writeLinks(block, FreeLinks{before, after});
    FreeLinks al = readLinks(r.at(after));
    al.next = me;
    writeLinks(r.at(after), al);
    FreeLinks bl = readLinks(r.at(before));
    bl.prev = me;
    writeLinks(r.at(before), bl);
}

void insertFree(const Region& r, char* block) {
    markFree(r, block);
    char* head = r.head();
    const FreeLinks hl = readLinks(head);
    const uint32_t me = r.off(block);
    // Walk from the nearer end of the address-ordered list.
    uint32_t after;  // the free block (or head) that will precede this one
    uint32_t before; // the one that will follow
    if (hl.next == kHeadOffset) {
        after = before = kHeadOffset;
    } else if (me > hl.next / 2 + hl.prev / 2) {
        uint32_t cur = hl.prev;
        while (cur != kHeadOffset && cur > me)
            cur = readLinks(r.at(cur)).prev;
        after = cur;
        before = readLinks(r.at(cur)).next;
    } else {
        uint32_t cur = hl.next;
        while (cur != kHeadOffset && cur < me)
            cur = readLinks(r.at(cur)).next;
        before = cur;
        after = readLinks(r.at(cur)).prev;
    }
    linkFree(r, block, after, before);
}

void insertFreeBetween(const Region& r, char* block, uint32_t after, uint32_t before) {
    markFree(r, block);
    linkFree(r, block, after, before);
}

MemClass* classOfHeader(const char* header) {
    MemClass* best = nullptr;
    const int limit = gClassLimit.load(std::memory_order_acquire);
    for (int i = 0; i < limit; ++i) {
        MemClass* c = classAt(i);
        if (!c) continue;
        Region r(c);
        if (!r.contains(header, MEM_HEADERSIZE)) continue;
        if (!best || c->regionSize < best->regionSize) best = c;
    }
    return best;
}

bool isAllocatedBlock(const Region& r, const char* header, const MemBlockHeader& h) {
    if (!isSig(h, MEMSIGNATUREMB)) return false;
    if ((h.memtype & MEMTYPE_CLASSMASK) != (r.c->flags & MEMTYPE_CLASSMASK)) return false;
    if (h.memtype & (MEMTYPE_FREE | MEMTYPE_SENTINEL)) return false;
    const uint32_t me = r.off(header);
    if (me <= r.c->lowSentinel || me >= r.c->highSentinel) return false;
    if (h.prev >= me || h.next <= me || h.next > r.c->highSentinel) return false;
    if (h.size < 0 || h.size > static_cast<int64_t>(h.next - me)) return false;
    if (readHeader(r.at(h.prev)).next != me) return false;
    if (readHeader(r.at(h.next)).prev != me) return false;
    return r.off(header) + MEM_HEADERSIZE + keptRoom(r, header, h) <= h.next;
}

void fillPattern(void* p, size_t n, uint32_t value) {
    unsigned char* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        const unsigned shift = 8u * (reinterpret_cast<uintptr_t>(b + i) & 3u);
        b[i] = static_cast<unsigned char>(value >> shift);
    }
}

void freeBlock(const Region& r, char* header, MemBlockHeader h) {
    char* data = header + MEM_HEADERSIZE;
    setSig(h, MEMSIGNATUREOB);
    writeHeader(header, h);
    if (gFillOn == 1) fillPattern(data, static_cast<size_t>(h.size), gFreeFill);

    // The merged block takes the list place of the free neighbours it swallows; only a block
    // with no free neighbour looks its place up.
    bool placed = false;
    uint32_t after = 0, before = 0;
    char* block = header;
    MemBlockHeader prev = readHeader(r.at(h.prev));
    if (isFreeBlock(prev)) {
        char* p = r.at(h.prev);
        const FreeLinks pl = readLinks(p);
        removeFree(r, p);
        placed = true;
        after = pl.prev;
        before = pl.next;
        prev = readHeader(p);
        prev.next = h.next;
        writeHeader(p, prev);
        setPrevLink(r, r.at(h.next), p);
        block = p;
        h = prev;
    }
    MemBlockHeader next = readHeader(r.at(h.next));
    if (isFreeBlock(next)) {
        const FreeLinks nl = readLinks(r.at(h.next));
        removeFree(r, r.at(h.next));
        if (!placed) after = nl.prev;
        placed = true;
        before = nl.next;
        h.next = next.next;
        writeHeader(block, h);
        setPrevLink(r, r.at(next.next), block);
    }

    // Give back slack that alignment left behind the allocated block in front.
    char* front = r.at(h.prev);
    MemBlockHeader fh = readHeader(front);
    if (r.off(front) != r.c->lowSentinel && isSig(fh, MEMSIGNATUREMB)) {
        uintptr_t target = roundUp(reinterpret_cast<uintptr_t>(front) + MEM_HEADERSIZE +
                                       static_cast<uintptr_t>(keptRoom(r, front, fh)),
                                   static_cast<uintptr_t>(r.c->alignment));
        char* moved = reinterpret_cast<char*>(target);
        if (moved < block) {
            fh.next = r.off(moved);
            writeHeader(front, fh);
            setPrevLink(r, r.at(h.next), moved);
            writeHeader(moved, h);
            block = moved;
        }
    }
    if (placed)
        insertFreeBetween(r, block, after, before);
    else
        insertFree(r, block);
}

} // namespace mem_detail

namespace mem_block_detail {
using namespace mem_detail;

struct Found {
    MemClass* c = nullptr;
    char* header = nullptr;
    MemBlockHeader h{};
};

// The class a data address would belong to; null when it lies in none.
MemClass* classOfData(const void* data) {
    if (!data) return nullptr;
    const char* header = static_cast<const char*>(data) - MEM_HEADERSIZE;
    return classOfHeader(header);
}

// With the class lock held: is the data address an allocated block of the class?
bool findBlock(MemClass* c, const void* data, Found& out) {
    Region r(c);
    char* header = const_cast<char*>(static_cast<const char*>(data)) - MEM_HEADERSIZE;
    if (!r.contains(header, MEM_HEADERSIZE)) return false;
    MemBlockHeader h = readHeader(header);
    if (!isAllocatedBlock(r, header, h)) return false;
    out.c = c;
    out.header = header;
    out.h = h;
    return true;
}

int spanOf(const Region& r, const char* header, const MemBlockHeader& h) {
    return static_cast<int>(h.next - r.off(header));
}

// Searches the free list for a block of at least total bytes; null when none fits.
char* searchFree(const Region& r, int64_t total, MemType memtype) {
    const bool high = memtype & MEMTYPE_HIGH;
    const bool largest = memtype & MEMTYPE_LARGEST;
    const FreeLinks hl = readLinks(r.head());
    uint32_t cur = high ? hl.prev : hl.next;
    char* best = nullptr;
    int64_t bestSpan = -1;
    while (cur != kHeadOffset) {
        char* block = r.at(cur);
        const MemBlockHeader h = readHeader(block);
        const int64_t span = h.next - cur;
        if (largest) {
            if (span - MEM_HEADERSIZE > bestSpan) {
                bestSpan = span - MEM_HEADERSIZE;
                best = block;
            }
        } else if (span >= total) {
            return block;
        }
        const FreeLinks l = readLinks(block);
        cur = high ? l.prev : l.next;
    }
    return (largest && bestSpan >= total) ? best : nullptr;
}

// Takes a block out of the free block (from its low or high end); returns the new header.
char* carve(const Region& r, char* block, int64_t need, int64_t total, uintptr_t m, int headerBytes,
            bool high) {
    const MemBlockHeader fh = readHeader(block);
    const int64_t span = fh.next - r.off(block);
    // A rest split off takes the block's place in the address-ordered list.
    const FreeLinks place = readLinks(block);
    removeFree(r, block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t hb = static_cast<uintptr_t>(headerBytes);
    uintptr_t data;
    if (!high)
        data = roundDown(at + MEM_HEADERSIZE + m + hb, m + 1) - hb;
    else
        data = roundDown(at + static_cast<uintptr_t>(span - need) + hb, m + 1) - hb;
    char* nh = reinterpret_cast<char*>(data) - MEM_HEADERSIZE;
    const bool split = span - total > (r.c->alignment - 1) + kSplitSlack;

    MemBlockHeader h{};
    setSig(h, MEMSIGNATUREOB);
    char* next = r.at(fh.next);
    if (!high) {
        char* after = next;
        if (split) {
            char* rest = reinterpret_cast<char*>(roundUp(data + static_cast<uintptr_t>(need),
                                                         static_cast<uintptr_t>(r.c->alignment)));
            placeHeader(r, rest, MEMSIGNATUREFB, nh, next);
            after = rest;
        }
        h.prev = fh.prev;
        h.next = r.off(after);
        setPrevLink(r, after, nh);
        writeHeader(nh, h);
        if (split) insertFreeBetween(r, after, place.prev, place.next);
    } else {
        if (split) {
            MemBlockHeader rh = fh;
            setSig(rh, MEMSIGNATUREFB);
            rh.size = 0;
            rh.memtype = 0;
            rh.next = r.off(nh);
            writeHeader(block, rh);
            h.prev = r.off(block);
        } else {
            h.prev = fh.prev;
        }
        h.next = fh.next;
        setPrevLink(r, next, nh);
        writeHeader(nh, h);
        if (split) insertFreeBetween(r, block, place.prev, place.next);
    }
    if (!(high && split)) {
        // The block in front now ends at the new header (skipped bytes join its room).
        char* front = r.at(h.prev);
        MemBlockHeader pf = readHeader(front);
        pf.next = r.off(nh);
        writeHeader(front, pf);
    }
    return nh;
}

} // namespace mem_block_detail

void* MEM_allocblock(const char* name, int size, int alignment, int headerBytes, MemType memtype,
                     bool report) {
    using namespace mem_detail;
    using namespace mem_block_detail;
    if (size < 0) return nullptr;
    if (alignment != 0 && !isPowerOfTwo(alignment)) {
        if (report) SYS_error("MEM_alloc - ALIGNMENT NOT POWER OF 2\n");
        return nullptr;
    }
    if (headerBytes < 0) {
        if (report) SYS_error("MEM_alloc - NEGATIVE HEADER SIZE\n");
        return nullptr;
    }
    if (headerBytes > size) {
        if (report) SYS_error("MEM_alloc - HEADER SIZE TOO LARGE\n");
        return nullptr;
    }
    if (!classAt(0)) {
        if (report) SYS_error("MEM_alloc - MEMORY MANAGER NOT INITIALIZED\nrequested: %d\n", size);
        return nullptr;
    }
    if (memtype == 0) memtype = MEM_defaultmemtype;
    const int number = static_cast<int>(memtype & MEMTYPE_CLASSMASK);
    MemClass* c = classAt(number);
    if (!c) SYS_error("MEM_allocaligna - MEMORY CLASS %d IS NOT CREATED.\n", number);

    MemHookInfo info{name, nullptr, 0, alignment, headerBytes, memtype, nullptr, size};
    if (gBeforeAlloc) gBeforeAlloc(&info);

    Region r(c);
    const bool keepName = name && (c->flags & MEMTYPE_NAMED);
    const size_t nameLength = keepName ? std::strlen(name) : 0;
    // The user word needs the second word of the trailer.
    uint16_t stored = static_cast<uint16_t>(memtype & 0x0FFF);
    if (c->extraBytes < 8) stored &= static_cast<uint16_t>(~MEMTYPE_USER);
    stored |= static_cast<uint16_t>(c->flags & MEMTYPE_ENDMARK);
    if (keepName) stored |= MEMTYPE_NAMED;

    const int64_t trailer = c->extraBytes + (keepName ? static_cast<int64_t>(nameLength) + 1 : 0);
    const int64_t need = std::max<int64_t>(size + trailer, MEM_MINBLOCK);
    char* header = nullptr;
    int span = 0;
    for (;;) {
        ClassLock lock(c);
        int a = alignment;
        if (!a) a = (memtype & MEMTYPE_ALTALIGN) ? c->altAlignment : c->alignment;
        const uintptr_t m = static_cast<uintptr_t>(a) - 1;
        const int64_t total = need + static_cast<int64_t>(m) + MEM_HEADERSIZE;
        char* block = searchFree(r, total, memtype);
        if (block) {
            header = carve(r, block, need, total, m, headerBytes, memtype & MEMTYPE_HIGH);
            MemBlockHeader h = readHeader(header);
            setSig(h, MEMSIGNATUREMB);
            h.memtype = stored;
            h.size = size;
            writeHeader(header, h);
            char* data = header + MEM_HEADERSIZE;
            char* tail = data + size;
            // Extra bytes: "BEND" first when the class writes end markers, the rest cleared.
            static const char kZeros[64] = {};
            for (int i = 0; i < c->extraBytes; i += int(sizeof kZeros))
                rawCopy(tail + i, kZeros,
                        static_cast<size_t>(std::min<int>(c->extraBytes - i, sizeof kZeros)));
            if (c->flags & MEMTYPE_ENDMARK) rawCopy(tail, "BEND", 4);
            unpoison(data, static_cast<size_t>(size));
            if (keepName) {
                // The name is read through MEM_getname; the extra bytes stay poisoned.
                unpoison(tail + c->extraBytes, nameLength + 1);
                rawCopy(tail + c->extraBytes, name, nameLength + 1);
            }
            span = spanOf(r, header, h);
            // What is taken again is most likely what was freed last, still resident.
            int64_t& freed = freedSinceTrim(c);
            freed = std::max<int64_t>(0, freed - (span - MEM_HEADERSIZE));
            break;
        }
        if (!MEM_outofmemory) break;
        const int again = MEM_outofmemory(name, size, memtype);
        lock.release();
        if (again != 1) break;
    }

    void* data = header ? header + MEM_HEADERSIZE : nullptr;
    if (data && gFillOn == 1) fillPattern(data, static_cast<size_t>(size), gAllocFill);
    if (gAfterAlloc) {
        info.header = reinterpret_cast<MemBlockHeader*>(header);
        info.span = span;
        info.data = data;
        gAfterAlloc(&info);
    }
    return data;
}

void* MEM_alloc(const char* name, int size, MemType memtype) {
    return MEM_allocblock(name, size, 0, 0, memtype, true);
}

void* MEM_allocquiet(const char* name, int size, MemType memtype) {
    return MEM_allocblock(name, size, 0, 0, memtype, false);
}

void* MEM_allocalign(const char* name, int size, int alignment, int headerBytes, MemType memtype) {
    return MEM_allocblock(name, size, alignment, headerBytes, memtype, true);
}

void* MEM_allocalignquiet(const char* name, int size, int alignment, int headerBytes,
                          MemType memtype) {
    return MEM_allocblock(name, size, alignment, headerBytes, memtype, false);
}

void* MEM_allocanon(int size) {
    return MEM_allocblock(nullptr, size, 0, 0, MEM_defaultmemtype, true);
}

void* MEM_allocanonquiet(int size) {
    return MEM_allocblock(nullptr, size, 0, 0, MEM_defaultmemtype, false);
}

bool MEM_free(void* data) {
    using namespace mem_detail;
    using namespace mem_block_detail;
    if (!data) return true;
    MemClass* c = classOfData(data);
    if (!c) return false;
    ClassLock lock(c);
    Found f;
    // Checked before the hooks see it: a second free or a stray address changes nothing.
    if (!findBlock(c, data, f)) return false;
    Region r(c);
    MemHookInfo info{nullptr,
                     reinterpret_cast<MemBlockHeader*>(f.header),
                     spanOf(r, f.header, f.h),
                     0,
                     0,
                     f.h.memtype,
                     data,
                     f.h.size};
    if (f.h.memtype & MEMTYPE_NAMED)
        info.name = static_cast<const char*>(data) + f.h.size + c->extraBytes;
    if (gBeforeFree) {
        gBeforeFree(&info);
        f.h = readHeader(f.header); // the hook may have changed the block's bytes, not its frame
    }
    char* roomEnd = r.at(f.h.next);
    freeBlock(r, f.header, f.h);
    if (gAfterFree) gAfterFree(&info);
    poison(data, static_cast<size_t>(roomEnd - static_cast<char*>(data)));
    int64_t& freed = freedSinceTrim(c);
    freed += roomEnd - static_cast<char*>(data);
    if (freed > kTrimAbove) trimClass(r);
    return true;
}

int64_t MEM_trim(int classNumber) {
    using namespace mem_detail;
    MemClass* c = classAt(classNumber);
    if (!c) return 0;
    ClassLock lock(c);
    return trimClass(Region(c));
}

int64_t MEM_trimall() {
    int64_t given = 0;
    for (int i = 0; i < mem_detail::gClassLimit.load(std::memory_order_acquire); ++i)
        given += MEM_trim(i);
    return given;
}

int MEM_checkpointer(const void* data) {
    const intptr_t v = reinterpret_cast<intptr_t>(data);
    if (v > -2048 && v < 2048) SYS_error("MEM_size - NULL POINTER\n");
    return 1;
}

namespace mem_block_detail {
// Runs f(found) under the class lock when data is an allocated block; otherwise returns fallback.
template <typename T, typename F> T withBlock(const void* data, T fallback, F f) {
    MemClass* c = classOfData(data);
    if (!c) return fallback;
    ClassLock lock(c);
    Found found;
    if (!findBlock(c, data, found)) return fallback;
    return f(found);
}
} // namespace mem_block_detail

void* MEM_resize(void* data, int newSize) {
    using namespace mem_detail;
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    if (newSize < -1) return nullptr;
    return withBlock<void*>(data, nullptr, [&](Found& f) -> void* {
        Region r(f.c);
        char* header = f.header;
        MemBlockHeader h = f.h;
        char* d = header + MEM_HEADERSIZE;
        const int64_t trailer = trailerLength(r, header, h);
        char* next = r.at(h.next);
        MemBlockHeader nh = readHeader(next);
        if (isFreeBlock(nh)) {
            removeFree(r, next);
            h.next = nh.next;
            next = r.at(h.next);
            setPrevLink(r, next, header);
        }
        const int64_t room = next - header - MEM_HEADERSIZE;
        int64_t target = newSize == -1 ? room - trailer : newSize;
        if (target + trailer > room) target = room - trailer;
        rawCopy(d + target, d + h.size, static_cast<size_t>(trailer));
        poison(d + target, static_cast<size_t>(next - (d + target)));
        unpoison(d, static_cast<size_t>(target));
        if (h.memtype & MEMTYPE_NAMED)
            unpoison(d + target + r.c->extraBytes, static_cast<size_t>(trailer - r.c->extraBytes));
        h.size = static_cast<int32_t>(target);
        const uintptr_t kept = static_cast<uintptr_t>(std::max<int64_t>(target + trailer, 8));
        char* rest = reinterpret_cast<char*>(
            roundUp(reinterpret_cast<uintptr_t>(d) + kept, static_cast<uintptr_t>(r.c->alignment)));
        if (next - rest >= kResizeSplit) {
            placeHeader(r, rest, MEMSIGNATUREOB, header, next);
            h.next = r.off(rest);
            writeHeader(header, h);
            insertFree(r, rest);
        } else {
            writeHeader(header, h);
        }
        return d;
    });
}

int MEM_size(const void* data) {
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    const int size = withBlock<int>(data, -1, [](Found& f) { return static_cast<int>(f.h.size); });
    if (size < 0) {
        SYS_assertfailed("mem\\cmn\\memstd", 83, "mb->signature == MEMSIGNATUREMB");
        return 0;
    }
    return size;
}

MemType MEM_getmemtype(const void* data) {
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    return withBlock<MemType>(data, 0, [](Found& f) { return MemType{f.h.memtype}; });
}

const char* MEM_getname(const void* data) {
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    return withBlock<const char*>(data, nullptr, [&](Found& f) -> const char* {
        if (!(f.h.memtype & MEMTYPE_NAMED)) return nullptr;
        return static_cast<const char*>(data) + f.h.size + f.c->extraBytes;
    });
}

uint32_t MEM_getuser(const void* data) {
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    return withBlock<uint32_t>(data, 0, [&](Found& f) -> uint32_t {
        if (!(f.h.memtype & MEMTYPE_USER)) return 0;
        uint32_t word;
        rawCopy(&word, static_cast<const char*>(data) + f.h.size + 4, sizeof word);
        return word;
    });
}

void MEM_setuser(void* data, uint32_t word) {
    using namespace mem_block_detail;
    MEM_checkpointer(data);
    withBlock<int>(data, 0, [&](Found& f) {
        if (f.h.memtype & MEMTYPE_USER)
            rawCopy(static_cast<char*>(data) + f.h.size + 4, &word, sizeof word);
        return 0;
    });
}

void MEM_setfill(int on, uint32_t allocFill, uint32_t freeFill) {
    mem_detail::gFillOn = on;
    mem_detail::gAllocFill = allocFill;
    mem_detail::gFreeFill = freeFill;
}

void MEM_sethooks(MemHookFunction beforeAlloc, MemHookFunction afterAlloc,
                  MemHookFunction beforeFree, MemHookFunction afterFree) {
    mem_detail::gBeforeAlloc = beforeAlloc;
    mem_detail::gAfterAlloc = afterAlloc;
    mem_detail::gBeforeFree = beforeFree;
    mem_detail::gAfterFree = afterFree;
}
