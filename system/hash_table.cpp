/*
 * Builds a string-keyed, chained hash table inside a single block of memory, and matches text
 * against wildcard patterns. Nodes come off a free list threaded through the pool; lookup,
 * insertion and iteration reach them through the slot heads and next links. A block must pass
 * through Init, which Create calls itself, before anything else uses it. A zero nodeOffset marks a
 * table that Destroy has wiped, and the other calls then find nothing and store nothing. The
 * wildcard functions share no state with the table.
 */
#include "system/hash_table.h"

#include "platform/error.h"

#include <cstdlib>
#include <cstring>

namespace System {
namespace hash_table_detail {

constexpr size_t kHeaderBytes = sizeof(HASHTABLE);
// With 64-bit pointers this is 24 + 4 = 28 bytes, so a table of 4 slots takes 24 + 4 * 28 = 136
// bytes.
constexpr size_t kSlotBytes = sizeof(HASHTABLE::Node) + sizeof(uint32_t);
// Keeps every byte offset of the block inside 32 bits.
constexpr int kMaxSlots = 1 << 26;

// Doubles from 1 until n is reached: 5 gives 8, 8 stays 8, and zero or a negative n gives 1. The
// result stops at kMaxSlots even when n is larger.
int roundUpPow2(int n) {
    int slots = 1;
    while (slots < n && slots < kMaxSlots)
        slots <<= 1;
    return slots;
}

// The node holding exactly this key (hash and text), or null.
HASHTABLE::Node* findNode(const HASHTABLE* table, const char* key, uint32_t hash) {
    HASHTABLE::Node* nodes = const_cast<HASHTABLE*>(table)->Nodes();
    // The mask keeps the low bits of the hash: with 8 slots, hash 29 lands in slot 29 & 7 = 5.
    uint32_t index = table->Slots()[hash & uint32_t(table->slotMask)];
    while (index != 0) {
        HASHTABLE::Node* node = &nodes[index - 1];
        if (node->hash == hash && node->key && std::strcmp(node->key, key) == 0) return node;
        index = node->next;
    }
    return nullptr;
}

} // namespace hash_table_detail

size_t HASHTABLE::SizeFor(int n, int* outSlots) {
    int slots = hash_table_detail::roundUpPow2(n);
    if (outSlots) *outSlots = slots;
    return hash_table_detail::kHeaderBytes + hash_table_detail::kSlotBytes * size_t(slots);
}

HASHTABLE* HASHTABLE::Init(void* memory, size_t size, int slots) {
    // slots & (slots - 1) is zero for a power of two (8 & 7 = 0) and not otherwise (6 & 5 = 4).
    // The slot masking in findNode and Insert depends on it.
    if (!memory || slots < 1 || slots > hash_table_detail::kMaxSlots || (slots & (slots - 1)))
        return nullptr;
    if (reinterpret_cast<uintptr_t>(memory) % alignof(Node) != 0) return nullptr;
    size_t need = hash_table_detail::kHeaderBytes + hash_table_detail::kSlotBytes * size_t(slots);
    if (size < need) return nullptr;

    std::memset(memory, 0, need);
    HASHTABLE* table = static_cast<HASHTABLE*>(memory);
    table->slotMask = slots - 1;
    table->seed = kSeed;
    table->owned = 0;
    table->nodeOffset = uint32_t(hash_table_detail::kHeaderBytes);
    table->slotOffset = uint32_t(hash_table_detail::kHeaderBytes + sizeof(Node) * size_t(slots));
    Node* nodes = table->Nodes();
    // Threads the pool into the free list, each link in index + 1 form: for 4 slots the links read
    // 2, 3, 4, 0.
    for (int i = 0; i < slots; ++i)
        nodes[i].next = (i + 1 < slots) ? uint32_t(i + 2) : 0;
    table->freeList = 1;
    return table;
}

HASHTABLE* HASHTABLE::Create(int n, int memType) {
    (void)memType; // the memory classes take this over; until then the block comes from malloc
    int slots = 0;
    size_t size = SizeFor(n, &slots);
    void* block = std::malloc(size);
    if (!block) SYS_fatal("System::HASHTABLE::Create - OUT OF MEMORY (%zu BYTES).\n", size);
    HASHTABLE* table = Init(block, size, slots);
    // Init leaves this at 0 for caller memory; the 1 is what makes Destroy free the block.
    table->owned = 1;
    return table;
}

void HASHTABLE::Destroy(HASHTABLE* table) {
    if (!table) return;
    if (table->owned) {
        std::free(table);
        return;
    }
    // Caller memory is only wiped, not freed. The cleared nodeOffset turns later calls away, and
    // the cleared freeList makes IsFull true.
    std::memset(table, 0, sizeof(HASHTABLE));
}

void* HASHTABLE::Find(const HASHTABLE* table, const char* key) {
    if (!table || !key || table->nodeOffset == 0) return nullptr;
    Node* node = hash_table_detail::findNode(table, key, Hash(key, table->seed));
    // Null means a missing key, but also an entry stored with a null value.
    return node ? node->value : nullptr;
}

int HASHTABLE::Insert(HASHTABLE* table, const char* key, void* value) {
    if (!table || !key || table->nodeOffset == 0) return INSERT_FULL;
    uint32_t hash = Hash(key, table->seed);
    // Looking up before testing the free list lets an existing key be updated even when the pool
    // is used up.
    if (Node* node = hash_table_detail::findNode(table, key, hash)) {
        node->value = value;
        return INSERT_REPLACED;
    }
    if (table->freeList == 0) return INSERT_FULL;
    uint32_t index = table->freeList;
    Node* node = &table->Nodes()[index - 1];
    table->freeList = node->next;
    uint32_t& head = table->Slots()[hash & uint32_t(table->slotMask)];
    node->hash = hash;
    node->key = key;
    node->value = value;
    // The old head must be saved before head, a reference into the slot array, is overwritten, or
    // the rest of the chain would be lost.
    node->next = head;
    head = index;
    return INSERT_ADDED;
}

bool HASHTABLE::IsFull(const HASHTABLE* table) {
    return !table || table->freeList == 0;
}

uint32_t HASHTABLE::Hash(const char* text, uint32_t seed) {
    uint32_t h = seed;
    // Unsigned bytes make characters above 127 hash alike whether or not plain char is signed.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;; ++p) {
        h = h * 33u + *p;
        if (*p == 0) break;
    }
    return h;
}

void HASHTABLE::IterInit(Iterator* iterator, HASHTABLE* table) {
    iterator->table = table;
    IterBegin(iterator);
}

// Null here says only that slot 0 has no entry; IterNext goes on to the later slots.
HASHTABLE::Node* HASHTABLE::IterBegin(Iterator* iterator) {
    HASHTABLE* table = iterator->table;
    iterator->slot = 0;
    iterator->node = (table && table->nodeOffset) ? table->Slots()[0] : 0;
    return iterator->node ? &table->Nodes()[iterator->node - 1] : nullptr;
}

void* HASHTABLE::IterNext(Iterator* iterator, const char** outKey) {
    HASHTABLE* table = iterator->table;
    if (!table || table->nodeOffset == 0) {
        if (outKey) *outKey = nullptr;
        return nullptr;
    }
    while (iterator->node == 0) {
        if (iterator->slot >= table->slotMask) {
            // Parked past the last slot, the iterator keeps reporting the end on further calls.
            iterator->slot = table->slotMask + 1;
            if (outKey) *outKey = nullptr;
            return nullptr;
        }
        ++iterator->slot;
        iterator->node = table->Slots()[iterator->slot];
    }
    Node* node = &table->Nodes()[iterator->node - 1];
    iterator->node = node->next;
    if (outKey) *outKey = node->key;
    return node->value;
}

int WildcardMatch(const char* pattern, const char* text) {
    const char* wild = pattern;
    const char* str = text;
    while (*str && *wild != '*') {
        if (*wild != *str && *wild != '?') return 0;
        ++wild;
        ++str;
    }
    const char* mark = nullptr; // pattern position behind the last '*'
    const char* retry = nullptr;
    while (*str) {
        if (*wild == '*') {
            if (!*++wild) return 1;
            mark = wild;
            retry = str + 1;
        } else if (*wild == *str || *wild == '?') {
            ++wild;
            ++str;
        } else {
            // A mismatch lets the last star swallow one more character. For *ab on aab, the first
            // try fails at the second a, then matching restarts there and succeeds. mark is set by
            // now, because this loop starts on a star.
            wild = mark;
            str = retry++;
        }
    }
    while (*wild == '*')
        ++wild;
    return *wild == 0;
}

int WildcardMatchCopy(const char* pattern, const char* text) {
    char patternCopy[512];
    char textCopy[512];
    std::strncpy(patternCopy, pattern, sizeof patternCopy - 1);
    patternCopy[sizeof patternCopy - 1] = 0;
    std::strncpy(textCopy, text, sizeof textCopy - 1);
    textCopy[sizeof textCopy - 1] = 0;
    return WildcardMatch(patternCopy, textCopy);
}

} // namespace System
