/*
 * Builds owner tags for memory blocks, sorts block names into log categories, and keeps linked
 * lists whose links come from a free-list pool or from memory. AllocTagged composes a tag and
 * hands it to AllocNamed, which picks the allocator. Lists take and give back links through two
 * helpers that must agree on where a link came from. The rest is a record search and small maths
 * routines.
 */
#include "system/alloc_tagged.h"

#include "platform/mem/mem.h"
#include "system/game_allocator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace alloc_tagged_detail {

struct CategoryPattern {
    const char* pattern;
    const char* category;
};

// Searched in order; the first pattern found anywhere in the name decides.
constexpr CategoryPattern kCategories[] = {
    {"FONTSHAPE", "GUI"},
    {"SYSTEM::FILE::ASYNCFILEBUF", "GUI"},
    {"Vex-AsyncFileBuff", "GUI"},
    {"RCMP::", "GUI"},
    {"MAD_FRAME::", "GUI"},
    {"AV::", "GUI"},
    {"VD::", "GUI"},
    {"SYSTEM::FILE::data/gui", "GUI"},
    {"PartPos", "SGSM::QVGL"},
    {"PartCol", "SGSM::QVGL"},
    {"PartUV", "SGSM::QVGL"},
    {"PartUV2", "SGSM::QVGL"},
    {"qvglirmapsphere.o", "SGSM::QVGL"},
    {"RAM HIGH", "--"},
    {"RAM LOW", "--"},
};

// An absent pool and a used-up one both give null here, so a list whose pool runs dry goes on with
// links from memory.
System::ListLink* takeLink(System::List& list) {
    if (void* pooled = FREELIST_alloc(list.pool)) return static_cast<System::ListLink*>(pooled);
    void* block =
        list.allocator
            ? list.allocator->Alloc("List::Link", int(sizeof(System::ListLink)))
            : MEM_alloc("System::List::Link", int(sizeof(System::ListLink)), MEMTYPE_HIGH);
    return static_cast<System::ListLink*>(block);
}

// A link taken from memory goes back to memory; one from the pool (not a block of its own) goes
// back to the pool.
void giveLink(System::List& list, System::ListLink* link) {
    // The link's address alone tells where it came from, so the list must keep the same pool and
    // allocator while links are out. A pool of 64 bytes claims offsets 0 to 63 from its block.
    const FreeList* pool = list.pool;
    const char* at = reinterpret_cast<const char*>(link);
    const char* block = pool ? static_cast<const char*>(pool->block) : nullptr;
    if (block && at >= block && at < block + pool->byteCount)
        FREELIST_free(list.pool, link);
    else if (list.allocator)
        list.allocator->Free(link);
    else
        MEM_free(link);
}

} // namespace alloc_tagged_detail

namespace System {

char* ComposeTag(char* out, size_t outSize, const char* prefix, const char* name) {
    if (!out || outSize == 0) return out;
    if (!name) name = "";
    if (std::strstr(name, "::") || !prefix) prefix = "";
    std::snprintf(out, outSize, "%s%s", prefix, name);
    return out;
}

void* AllocTagged(const char* module, const char* name, int size, uint32_t memtype, int alignment,
                  int headerBytes) {
    // Composed by hand: this runs for every block the loaders make.
    char tag[256];
    size_t length = 0;
    auto append = [&](const char* text) {
        size_t n = std::strlen(text);
        // The length stays at 255 or less, so this subtraction cannot wrap and the terminator has
        // room. After a 250-character module and "::", three characters of the name still fit.
        if (n > sizeof tag - 1 - length) n = sizeof tag - 1 - length;
        std::memcpy(tag + length, text, n);
        length += n;
    };
    if (module && *module) {
        append(module);
        append("::");
    }
    append(name ? name : "");
    tag[length] = '\0';
    return AllocNamed(tag, size, memtype, alignment, headerBytes);
}

void* AllocNamed(const char* tag, int size, uint32_t memtype, int alignment, int headerBytes) {
    // Before the game allocator exists the memory classes serve directly.
    if (Allocator* allocator = GameAllocator())
        return allocator->AllocAligned(tag, size, memtype, alignment, headerBytes);
    if (!MEMCLASS_get(0)) return nullptr;
    return MEM_allocalign(tag, size, alignment, headerBytes, memtype);
}

ListLink* List::InsertAfter(ListLink* after, void* element) {
    ListLink* link = alloc_tagged_detail::takeLink(*this);
    // Nothing has been changed yet, so a failed allocation leaves the list as it was.
    if (!link) return nullptr;
    link->element = element;
    if (after) {
        link->next = after->next;
        after->next = link;
    } else {
        link->next = head;
        head = link;
    }
    ++count;
    return link;
}

// Walks the whole list to find its end, so the cost grows with the length. In an empty list last
// is null, which InsertAfter takes as the head.
ListLink* List::Append(void* element) {
    ListLink* last = head;
    while (last && last->next)
        last = last->next;
    return InsertAfter(last, element);
}

void* List::PopFront() {
    ListLink* link = head;
    if (!link) return nullptr;
    head = link->next;
    --count;
    // Read before the link is given back: the pool's chain pointer overwrites the link's first
    // word, which is the element.
    void* element = link->element;
    alloc_tagged_detail::giveLink(*this, link);
    return element;
}

void List::Clear() {
    while (head)
        PopFront();
}

uint32_t LowerBound(int count, const uint8_t** record, uint32_t key) {
    if (!record || !*record || count <= 0) return 0;
    const uint8_t* base = *record;
    auto keyAt = [base](int i) {
        uint32_t k;
        std::memcpy(&k, base + size_t(i) * 16, sizeof k);
        return k;
    };
    // Records before lo are below key and records from hi on are not. With keys 2, 5, 5, 9 and key
    // 5, hi goes to 2, then 1, then lo becomes 1: the first of the equal records. A stored key of
    // 0 gives the same result as no match, so only *record tells them apart.
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (keyAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *record = base + size_t(lo) * 16;
    return lo < count ? keyAt(lo) : 0;
}

} // namespace System

void* FILESYS_tagallocator(const char* name, size_t size, int memtype) {
    char tag[128];
    System::ComposeTag(tag, sizeof tag, "SYSTEM::FILE::", name);
    return MEM_alloc(tag, int(size), MemType(memtype));
}

const char* MEMLOG_category(const char* blockName) {
    if (!blockName) return "GLOBALNEW";
    for (const auto& entry : alloc_tagged_detail::kCategories)
        if (std::strstr(blockName, entry.pattern)) return entry.category;
    return std::strstr(blockName, "::") ? nullptr : "GLOBALNEW";
}

char* MEMLOG_blockname(const char* blockName, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return buffer;
    if (!blockName) {
        std::snprintf(buffer, bufferSize, "%s", "GLOBALNEW::Unnamed block of memory");
        return buffer;
    }
    // "AV::x" becomes "GUI::AV::x" and "x" becomes "GLOBALNEW::x", while "System::x" has no
    // category and stays as it is.
    const char* category = MEMLOG_category(blockName);
    if (category)
        std::snprintf(buffer, bufferSize, "%s::%s", category, blockName);
    else
        std::snprintf(buffer, bufferSize, "%s", blockName);
    return buffer;
}

void FREELIST_init(FreeList* pool, void* block, int byteCount, int elementSize) {
    if (!pool) return;
    pool->block = block;
    pool->elementSize = elementSize;
    pool->byteCount = block ? byteCount : 0;
    pool->freeHead = nullptr;
    if (!block || elementSize < int(sizeof(void*)) || byteCount < elementSize) return;
    const int count = byteCount / elementSize;
    char* bytes = static_cast<char*>(block);
    // A block of 100 bytes with elements of 32 gives three, at offsets 0, 32 and 64; the last 4
    // bytes stay unused.
    for (int i = 0; i < count; ++i) {
        void* next = i + 1 < count ? bytes + size_t(i + 1) * size_t(elementSize) : nullptr;
        std::memcpy(bytes + size_t(i) * size_t(elementSize), &next, sizeof next);
    }
    pool->freeHead = block;
}

void* FREELIST_alloc(FreeList* pool) {
    if (!pool || !pool->freeHead) return nullptr;
    void* element = pool->freeHead;
    // The element's first word holds the next free one. It is copied out before the caller can
    // write over it.
    std::memcpy(&pool->freeHead, element, sizeof(void*));
    return element;
}

// The element goes to the front, so the next FREELIST_alloc returns it first. Membership is not
// checked here; giveLink tests the address before calling.
void FREELIST_free(FreeList* pool, void* element) {
    if (!pool || !element) return;
    std::memcpy(element, &pool->freeHead, sizeof(void*));
    pool->freeHead = element;
}

uint32_t MATH_isqrt(uint32_t x) {
    // The double square root is within one of the answer for every 32-bit value; step to the
    // exact floor.
    uint64_t r = uint64_t(std::sqrt(double(x)));
    while (r * r > x)
        --r;
    // The squares need 64 bits: for the largest x, r is 65535 and (r + 1) squared is 2^32, which
    // would wrap to 0 in 32 bits and keep the loop going.
    while ((r + 1) * (r + 1) <= x)
        ++r;
    return uint32_t(r);
}

int MATH_clampInt(int value, int low, int high) {
    int v = value < low ? low : value;
    return v > high ? high : v;
}

void MATRIX_multiplyTo(const float* a, const float* b, float* out) {
    // Collected apart from out, since out may be one of the inputs and its elements are still
    // needed for later sums.
    float result[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[i * 4 + k] * b[k * 4 + j];
            result[i * 4 + j] = sum;
        }
    std::memcpy(out, result, sizeof result);
}
