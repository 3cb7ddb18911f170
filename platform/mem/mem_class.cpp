/*
 * Sets up, checks, reports on and tears down memory classes, each a region of raw memory holding a
 * low sentinel with the class record, a chain of blocks linked by offsets, and a high sentinel.
 * MEMCLASS_create lays this out and publishes the record in a shared table; the other entry points
 * look the record up there, view it through a Region and, where they walk blocks, hold the class
 * lock. Free blocks also sit on an address-ordered list whose head is inside the record, so
 * validation can compare chain and list. Class 0 must exist before the default heap is used, and
 * MEM_shutdown takes all classes down again.
 */
#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/mem/mem.h"
#include "platform/mem/mem_internal.h"

#include <cstdio>
#include <cstdlib>

namespace mem_detail {

// Judges one block by its signature. A sentinel needs just its flag, a free block needs both list
// neighbours to point back at it, and an allocated block needs intact chain links plus its end
// mark. The caller makes sure the header itself lies in the region.
bool checkBlock(const Region& r, const char* header, const MemBlockHeader& h) {
    const uint32_t me = r.off(header);
    if (isSig(h, MEMSIGNATURESB)) return (h.memtype & MEMTYPE_SENTINEL) != 0;
    if (isSig(h, MEMSIGNATUREFB)) {
        if (!(h.memtype & MEMTYPE_FREE)) return false;
        const FreeLinks l = readLinks(header);
        // A damaged link can hold any offset, so the neighbour's header and links must fit in the
        // region before either is read.
        const size_t linked = MEM_HEADERSIZE + sizeof(FreeLinks);
        if (!r.contains(r.at(l.next), linked) || !r.contains(r.at(l.prev), linked)) return false;
        const MemBlockHeader nh = readHeader(r.at(l.next));
        const MemBlockHeader ph = readHeader(r.at(l.prev));
        // The list head carries the sentinel signature, so it passes as a neighbour. A lone free
        // block has the head on both sides.
        const bool nextOk = isSig(nh, MEMSIGNATUREFB) || isSig(nh, MEMSIGNATURESB);
        const bool prevOk = isSig(ph, MEMSIGNATUREFB) || isSig(ph, MEMSIGNATURESB);
        return nextOk && prevOk && readLinks(r.at(l.next)).prev == me &&
               readLinks(r.at(l.prev)).next == me;
    }
    if (!isAllocatedBlock(r, header, h)) return false;
    if (h.memtype & MEMTYPE_ENDMARK) {
        char mark[4];
        // The mark sits directly behind the data, at header + 16 + size. It is copied out with
        // rawCopy because trailers stay poisoned under the address sanitizer.
        rawCopy(mark, header + MEM_HEADERSIZE + h.size, sizeof mark);
        if (std::memcmp(mark, "BEND", 4) != 0) return false;
    }
    return true;
}

} // namespace mem_detail

namespace mem_class_detail {
using namespace mem_detail;

std::mutex gTableLock; // creation and destruction of classes

// Walk bound: no chain or list can hold more blocks than this.
size_t walkLimit(const Region& r) {
    // Each block takes at least a header, so a longer walk must be going round in a loop. A region
    // of 10240 bytes with 16-byte headers gives 642.
    return r.c->regionSize / MEM_HEADERSIZE + 2;
}

// Writes the trailer of a sentinel: the extra bytes (with "BEND") and the name when kept.
void writeSentinelTrailer(char* tail, const char* limit, int extra, bool endMarker, bool keepNames,
                          const char* format, const char* name) {
    for (int i = 0; i < extra; ++i)
        tail[i] = 0;
    // Needs extra to be at least 4, which MEMCLASS_create enforces when the end marker is on.
    if (endMarker) std::memcpy(tail, "BEND", 4);
    if (!keepNames) return;
    char text[64];
    const long room = limit - (tail + extra);
    if (room <= 0) return;
    std::snprintf(text, sizeof text, format, name);
    // Cuts the name so that its NUL still fits before limit. Behind the high sentinel the room is
    // 48 - 16 = 32 bytes, so at most 31 characters are kept.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(room) - 1);
    std::memcpy(tail + extra, text, n);
    tail[extra + n] = 0;
}

// Walks the chain from low to high sentinel counting free blocks, then walks the free list both
// ways and expects the same count. The first mismatch ends the check with false.
bool validateClass(MemClass* c) {
    Region r(c);
    ClassLock lock(c);
    const size_t limit = walkLimit(r);
    uint32_t cur = c->lowSentinel;
    uint32_t prevOff = 0;
    bool prevFree = false;
    size_t freeBlocks = 0;
    for (size_t steps = 0;; ++steps) {
        if (steps > limit || !r.contains(r.at(cur), MEM_HEADERSIZE)) return false;
        const MemBlockHeader h = readHeader(r.at(cur));
        if (!checkBlock(r, r.at(cur), h)) return false;
        // The low sentinel has no predecessor; every later block must name the one just visited.
        if (cur != c->lowSentinel && h.prev != prevOff) return false;
        if (cur == c->highSentinel) break;
        // Offsets must rise, which rules out loops, and a sentinel between the two ends is damage.
        if (h.next <= cur || (cur != c->lowSentinel && isSig(h, MEMSIGNATURESB))) return false;
        const bool isFree = isSig(h, MEMSIGNATUREFB);
        // Freeing merges adjacent free blocks, so two in a row mean the chain or a signature is
        // wrong.
        if (isFree && prevFree) return false;
        if (isFree) {
            ++freeBlocks;
            // A free block's size is its whole span with the header, unlike an allocated block's,
            // which counts data bytes.
            if (h.size != static_cast<int32_t>(h.next - cur)) return false;
        }
        prevFree = isFree;
        prevOff = cur;
        cur = h.next;
    }
    // The free list, forwards and backwards, must come back to its head over the same blocks.
    for (int direction = 0; direction < 2; ++direction) {
        const FreeLinks hl = readLinks(r.head());
        uint32_t at = direction ? hl.prev : hl.next;
        size_t count = 0;
        // Starts at the extreme that lets the first block pass the order test in either direction.
        uint32_t last = direction ? UINT32_MAX : 0;
        while (at != kHeadOffset) {
            // More entries than the chain had free blocks means a loop or a stray link.
            if (++count > freeBlocks || !r.contains(r.at(at), MEM_HEADERSIZE + sizeof(FreeLinks)))
                return false;
            if (!isFreeBlock(readHeader(r.at(at)))) return false;
            if (direction ? at >= last : at <= last) return false; // address order
            last = at;
            const FreeLinks l = readLinks(r.at(at));
            at = direction ? l.prev : l.next;
        }
        // Too few entries means that a free block in the chain is missing from the list.
        if (count != freeBlocks) return false;
    }
    return true;
}

// Works bit by bit, low bit first, from the start value in crc, so a result can be passed back in
// to continue over more data. Bytes are read through rawByte because free space may be poisoned.
uint16_t crc16(const char* data, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= rawByte(data + i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

MemClass* classOfMemtype(MemType memtype) {
    // Only a type of exactly 0 means the default. A type with flags but class number 0 still
    // selects class 0.
    if (memtype == 0) memtype = MEM_defaultmemtype;
    return classAt(static_cast<int>(memtype & MEMTYPE_CLASSMASK));
}

// Calls f(header, span) for each free block of the class under its lock.
template <typename F> void forEachFree(MemClass* c, F f) {
    Region r(c);
    ClassLock lock(c);
    const size_t limit = walkLimit(r);
    uint32_t at = readLinks(r.head()).next;
    for (size_t n = 0; at != kHeadOffset && n < limit; ++n) {
        // A link out of the region ends the walk quietly, so the caller's result covers just the
        // blocks before it.
        if (!r.contains(r.at(at), MEM_HEADERSIZE + sizeof(FreeLinks))) return;
        const MemBlockHeader h = readHeader(r.at(at));
        // The next link is read after f returns, so f must leave the block's links intact. The
        // span includes the header.
        f(r.at(at), static_cast<int64_t>(h.next) - at);
        at = readLinks(r.at(at)).next;
    }
}

// Prints a line for each block in address order, sentinels included. A block that fails checkBlock
// is marked BAD and the walk goes on as long as the offsets still rise.
void dumpClass(MemClass* c) {
    static const char kDashes[] = "----------------------------------------------------------------"
                                  "----------------------";
    static_assert(sizeof kDashes == 87, "86 dashes");
    Region r(c);
    ClassLock lock(c);
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "Name                                Address        Size      "
                  "Actual Type  CRC Sentinel\n");
    PRINT_channel(PRINT_CHANNEL_ALERT, "%s\n", kDashes);
    const size_t limit = walkLimit(r);
    int64_t totalFree = 0;
    uint32_t cur = c->lowSentinel;
    for (size_t n = 0; n < limit && r.contains(r.at(cur), MEM_HEADERSIZE); ++n) {
        char* header = r.at(cur);
        const MemBlockHeader h = readHeader(header);
        const bool high = cur == c->highSentinel;
        // The high sentinel's next is 0, so its span is taken up to the region's end.
        const int64_t span = high ? r.end() - header : static_cast<int64_t>(h.next) - cur;
        const bool isFree = isSig(h, MEMSIGNATUREFB);
        const bool sentinel = isSig(h, MEMSIGNATURESB);
        char name[64] = "";
        if (isFree) {
            std::snprintf(name, sizeof name, "   SPACE ");
        } else if (h.memtype & MEMTYPE_NAMED) {
            // The same sum finds sentinel names: the low sentinel's size is that of the class
            // record and the high one's is 0, matching where MEMCLASS_create wrote them.
            const char* at = header + MEM_HEADERSIZE + h.size + c->extraBytes;
            if (r.contains(at, 1)) {
                const size_t room = std::min<size_t>(sizeof name - 1, r.end() - at);
                const size_t length = rawNameLength(at, room);
                rawCopy(name, at, length);
                name[length] = 0;
            }
        }
        uint16_t crc = 0;
        // Skips 16 bytes of header and 8 of list links, so relinking a neighbour leaves the CRC
        // unchanged; a span of 100 covers 76 bytes. For allocated blocks the data is summed only
        // if it fits in the span, and anything else shows 0.
        if (isFree && span > 24)
            crc = crc16(header + 24, static_cast<size_t>(span - 24), 0xFBEA);
        else if (!isFree && !sentinel && h.size > 0 && span >= MEM_HEADERSIZE + h.size)
            crc = crc16(header + MEM_HEADERSIZE, static_cast<size_t>(h.size), 0xFBEA);
        char user[16] = "";
        if (!isFree && !sentinel && (h.memtype & MEMTYPE_USER)) {
            uint32_t word = 0;
            // The user word follows the first four extra bytes, which are the end marker's place.
            rawCopy(&word, header + MEM_HEADERSIZE + h.size + 4, sizeof word);
            std::snprintf(user, sizeof user, "%08x", static_cast<unsigned>(word));
        }
        const bool ok = checkBlock(r, header, h);
        PRINT_channel(
            PRINT_CHANNEL_ALERT, "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s\n", name,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(header) + MEM_HEADERSIZE),
            static_cast<unsigned long>(isFree ? span : h.size), static_cast<unsigned long>(span),
            static_cast<unsigned>(h.memtype), static_cast<unsigned>(crc), ok ? "ok" : "BAD", user);
        // Counts whole spans, so this total is larger than MEM_totalfree by one header per free
        // block.
        if (isFree) totalFree += span;
        if (high || h.next <= cur) break;
        cur = h.next;
    }
    PRINT_channel(PRINT_CHANNEL_ALERT, "\nTOTAL FREE MEMORY: %ld ($%08lx)\n",
                  static_cast<long>(totalFree), static_cast<unsigned long>(totalFree));
    PRINT_channel(PRINT_CHANNEL_ALERT, "%s\n", kDashes);
}

} // namespace mem_class_detail

// Returns the span of the single free block it creates, or 0 when refused. All refusals come
// before the first write, so a refused region is left untouched.
int MEMCLASS_create(int classNumber, const char* name, void* base, size_t size, int alignment,
                    int altAlignment, int extraBytes, bool endMarker, bool keepNames,
                    bool threadSafe) {
    using namespace mem_detail;
    using namespace mem_class_detail;
    if (classNumber < 0 || classNumber >= MEM_CLASSES || !base) return 0;
    if (!isPowerOfTwo(alignment) || !isPowerOfTwo(altAlignment)) return 0;
    if (extraBytes < 0 || extraBytes > 0xFFFF || (endMarker && extraBytes < 4)) return 0;
    // The class record sits at the region's start and holds a pointer.
    const uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(base), alignof(MemClass));
    const uintptr_t skipped = start - reinterpret_cast<uintptr_t>(base);
    // Testing skipped first keeps the subtraction from wrapping. The upper bound lets spans fit
    // the signed 32-bit size field.
    if (size < skipped || size - skipped > static_cast<size_t>(kHeadSpan)) return 0;
    size -= skipped;
    char* b = reinterpret_cast<char*>(start);
    // It is the data that gets aligned, with the header just in front. With an aligned base, no
    // extra bytes and altAlignment 128, 156 rounds up to 256 and the header lands at 240. In a
    // region of 10240 the high header is at 10192, giving a span of 9952.
    const uintptr_t freeData = roundUp(start + kLowDataRoom + static_cast<uintptr_t>(extraBytes),
                                       static_cast<uintptr_t>(altAlignment));
    char* freeHeader = reinterpret_cast<char*>(freeData) - MEM_HEADERSIZE;
    // Checked before the subtraction below, which would otherwise point in front of the region.
    if (size < static_cast<size_t>(kHighRoom + extraBytes)) return 0;
    char* highHeader = b + size - kHighRoom - extraBytes;
    // The free block needs room for its header and list links. A region of 200 puts the high
    // header at 152, below the free header at 240, and is refused.
    if (highHeader < freeHeader + MEM_HEADERSIZE + static_cast<long>(sizeof(FreeLinks))) return 0;

    // Held from the check of the slot until it is filled, so two threads cannot both take the same
    // number.
    std::lock_guard<std::mutex> tableLock(gTableLock);
    if (classAt(classNumber)) return 0;

    const uint32_t flags = static_cast<uint32_t>(classNumber) |
                           (keepNames ? uint32_t{MEMTYPE_NAMED} : 0u) |
                           (endMarker ? uint32_t{MEMTYPE_ENDMARK} : 0u);
    // The record is written with ordinary stores, which the sanitizer checks, so the region must
    // be addressable until it is poisoned again below.
    unpoison(b, size);
    MemClass* c = reinterpret_cast<MemClass*>(b + MEM_HEADERSIZE);
    std::memset(static_cast<void*>(c), 0, MEM_CLASSRECORDSIZE);
    // A name that fills the field is stored without a NUL, so readers must bound it by the field's
    // size.
    std::strncpy(c->name, name ? name : "", sizeof c->name);
    c->lowSentinel = 0;
    c->highSentinel = static_cast<uint32_t>(highHeader - b);
    // The list head poses as a sentinel block so that link checks can treat it like any other
    // neighbour.
    setSig(c->freeHead, MEMSIGNATURESB);
    c->freeHead.memtype = static_cast<uint16_t>(flags | MEMTYPE_SENTINEL);
    c->freeHead.size = kHeadSpan;
    c->alignment = alignment;
    c->altAlignment = altAlignment;
    c->extraBytes = extraBytes;
    c->flags = flags;
    c->threadSafe = threadSafe ? 1 : 0;
    c->regionSize = static_cast<uint32_t>(size);
    c->ownedRegion = nullptr;
    freedSinceTrim(c) = 0;
    Region r(c);
    const uint32_t freeOff = r.off(freeHeader);
    // These are the head's own next and prev links, as readLinks(r.head()) sees them.
    c->firstFree = freeOff;
    c->lastFree = freeOff;

    MemBlockHeader low{};
    setSig(low, MEMSIGNATURESB);
    low.memtype = static_cast<uint16_t>(flags | MEMTYPE_SENTINEL);
    // Counting the record as the low sentinel's data puts its trailer where any block's trailer
    // would be.
    low.size = MEM_CLASSRECORDSIZE;
    low.next = freeOff;
    writeHeader(b, low);
    const char* fullName = name ? name : "";
    writeSentinelTrailer(b + MEM_HEADERSIZE + MEM_CLASSRECORDSIZE, freeHeader, extraBytes,
                         endMarker, keepNames, "%s LOW", fullName);

    MemBlockHeader fh{};
    setSig(fh, MEMSIGNATUREFB);
    fh.memtype = static_cast<uint16_t>(classNumber | MEMTYPE_FREE);
    fh.size = static_cast<int32_t>(highHeader - freeHeader);
    fh.next = r.off(highHeader);
    fh.prev = 0;
    writeHeader(freeHeader, fh);
    writeLinks(freeHeader, FreeLinks{kHeadOffset, kHeadOffset});

    MemBlockHeader hh{};
    setSig(hh, MEMSIGNATURESB);
    hh.memtype = static_cast<uint16_t>(flags | MEMTYPE_SENTINEL | MEMTYPE_HIGH);
    hh.size = 0;
    hh.next = 0;
    hh.prev = freeOff;
    writeHeader(highHeader, hh);
    writeSentinelTrailer(highHeader + MEM_HEADERSIZE, b + size, extraBytes, endMarker, keepNames,
                         "%s HIGH", fullName);

    // Everything but the class record is the manager's until handed out.
    poison(b, MEM_HEADERSIZE);
    poison(b + MEM_HEADERSIZE + MEM_CLASSRECORDSIZE, size - MEM_HEADERSIZE - MEM_CLASSRECORDSIZE);
    // Published last and with release order, so a thread that gets the pointer from classAt also
    // sees the finished record and sentinels.
    gClasses[classNumber].store(c, std::memory_order_release);
    // Rises only and stays up when a class is destroyed; creating class 5 first makes it 6.
    if (gClassLimit.load(std::memory_order_relaxed) <= classNumber)
        gClassLimit.store(classNumber + 1, std::memory_order_release);
    return static_cast<int>(highHeader - freeHeader);
}

// Takes the class out of the table and wipes its record, but does not free the region, which stays
// with its owner. Blocks still allocated are simply forgotten. Returns 0 if there is no such
// class.
int MEMCLASS_destroy(int classNumber) {
    using namespace mem_detail;
    std::lock_guard<std::mutex> tableLock(mem_class_detail::gTableLock);
    MemClass* c = classAt(classNumber);
    if (!c) return 0;
    // Unpublished before the wipe, so later lookups get null rather than a cleared record.
    gClasses[classNumber].store(nullptr, std::memory_order_release);
    Region r(c);
    // Must come before the memset, which clears regionSize. The owner gets the region back fully
    // addressable.
    unpoison(r.base, c->regionSize);
    std::memset(static_cast<void*>(c), 0, MEM_CLASSRECORDSIZE);
    return 1;
}

// Gives MEM_CLASSES when no number is left, which MEMCLASS_create refuses. Nothing is reserved:
// another thread may take the number first, and creation then returns 0.
int MEMCLASS_getfree() {
    for (int n = 2; n < MEM_CLASSES; ++n)
        if (!mem_detail::classAt(n)) return n;
    return MEM_CLASSES;
}

MemClass* MEMCLASS_get(int classNumber) {
    return mem_detail::classAt(classNumber);
}

// Walks the chain and hands each allocated block to MEM_free. The class lock is recursive, so it
// can be taken again inside. A refused free stops the walk with false, leaving earlier blocks
// freed.
bool MEMCLASS_freeall(int classNumber) {
    using namespace mem_detail;
    MemClass* c = classAt(classNumber);
    if (!c) return false;
    Region r(c);
    ClassLock lock(c);
    // Allocated headers never move, so the next allocated block survives each free.
    auto nextAllocated = [&](uint32_t from) -> char* {
        uint32_t at = readHeader(r.at(from)).next;
        while (at && at != c->highSentinel) {
            const MemBlockHeader h = readHeader(r.at(at));
            if (isSig(h, MEMSIGNATUREMB)) return r.at(at);
            if (h.next <= at) return nullptr;
            at = h.next;
        }
        return nullptr;
    };
    for (char* block = nextAllocated(c->lowSentinel); block;) {
        // Looked up before the free, since merging may swallow this block's header and its next
        // link.
        char* following = nextAllocated(r.off(block));
        if (!MEM_free(block + MEM_HEADERSIZE)) return false;
        block = following;
    }
    return true;
}

// A class that does not exist counts as invalid here, whereas MEM_validateall skips it.
bool MEM_validate(int classNumber) {
    MemClass* c = mem_detail::classAt(classNumber);
    return c && mem_class_detail::validateClass(c);
}

bool MEM_validateall() {
    for (int n = 0; n < MEM_CLASSES; ++n) {
        MemClass* c = mem_detail::classAt(n);
        if (c && !mem_class_detail::validateClass(c)) return false;
    }
    return true;
}

// The result includes the header and is therefore more than can be requested: a span of 9952
// leaves 9936 bytes before alignment slack and trailer.
int MEM_largestfree(MemType memtype) {
    MemClass* c = mem_class_detail::classOfMemtype(memtype);
    if (!c) return 0;
    int64_t largest = 0;
    mem_class_detail::forEachFree(c, [&](char*, int64_t span) {
        if (span > largest) largest = span;
    });
    return static_cast<int>(largest);
}

int MEM_totalfree(MemType memtype) {
    MemClass* c = mem_class_detail::classOfMemtype(memtype);
    if (!c) return 0;
    int64_t total = 0;
    // Takes one header off each free block, so a single block of 9952 counts as 9936.
    mem_class_detail::forEachFree(c, [&](char*, int64_t span) { total += span - MEM_HEADERSIZE; });
    return static_cast<int>(total);
}

void MEM_dump(MemType memtype) {
    MemClass* c = mem_class_detail::classOfMemtype(memtype);
    if (!c) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "Not initialized\n");
        return;
    }
    mem_class_detail::dumpClass(c);
}

void MEM_dumpdefault() {
    MEM_dump(MEM_defaultmemtype);
}

int MEM_initadr(void* base, size_t size) {
    if (mem_detail::classAt(0))
        SYS_error("MEM_initadr - MB_RAM CLASS IS ALREADY CREATED.  MEM_init CALLED TWICE?\n");
    // The 8 extra bytes hold the end marker and, behind it, the user word. The region stays the
    // caller's, as ownedRegion is left null.
    return MEMCLASS_create(0, "RAM", base, size, 16, 128, 8, true, true, true);
}

int MEM_initmalloc(size_t size) {
    // Registered even if the allocation then fails; with no classes in the table MEM_shutdown has
    // nothing to do.
    SYS_addexit(MEM_shutdown);
    void* region = std::malloc(size);
    if (!region) return 0;
    const int span = MEM_initadr(region, size);
    if (!span) {
        // No class took the region over, so it is released here.
        std::free(region);
        return 0;
    }
    // Hands ownership to the class, so that MEM_shutdown frees the region.
    mem_detail::classAt(0)->ownedRegion = region;
    return span;
}

int MEM_init() {
    // 64 MiB.
    const int size = 0x4000000;
    const int span = MEM_initmalloc(size);
    if (!span) SYS_error("MEM_init - UNABLE TO ALLOCATE %d BYTES OF MEMORY\n", size);
    return span;
}

void MEM_shutdown() {
    using namespace mem_detail;
    {
        // The scope must end before the loop below, because MEMCLASS_destroy locks this same
        // non-recursive mutex.
        std::lock_guard<std::mutex> tableLock(mem_class_detail::gTableLock);
        // Where several slots hold one class, all but the last are cleared, so it is destroyed and
        // freed once. With slots 0 and 3 equal, 0 is cleared and 3 finds no twin and stays.
        for (int i = 0; i < MEM_CLASSES; ++i) {
            MemClass* c = classAt(i);
            for (int j = 0; c && j < MEM_CLASSES; ++j)
                if (j != i && classAt(j) == c) {
                    gClasses[i].store(nullptr);
                    break;
                }
        }
    }
    // Goes from high to low so that pools living in class 0's memory are wiped before that memory
    // is freed.
    for (int n = MEM_CLASSES - 1; n >= 0; --n) {
        MemClass* c = classAt(n);
        if (!c) continue;
        // Read before MEMCLASS_destroy clears the record. For a region supplied by the caller it
        // is null, and free does nothing.
        void* owned = c->ownedRegion;
        MEMCLASS_destroy(n);
        std::free(owned);
    }
}

// Returns the manager to its state before initialisation, including hooks, fill values and the
// out-of-memory callback. The exit entry is removed too, since the next MEM_initmalloc adds it
// again.
void MEM_reset() {
    MEM_shutdown();
    SYS_removeexit(MEM_shutdown);
    MEM_sethooks(nullptr, nullptr, nullptr, nullptr);
    MEM_setfill(0, 0, 0);
    MEM_defaultmemtype = 0;
    MEM_outofmemory = nullptr;
}
