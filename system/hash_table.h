// String-keyed lookup table of fixed footprint, and the wildcard matchers.
//
// One table is one contiguous block: the header, a node pool of as many nodes as slots, and the
// slot array (a power of two of chain heads). Keys are not copied: the caller keeps the text alive
// for the life of the entry. There is no removal and no growth.
//
// Entries are told apart by their 32-bit hash and their key text, so two different keys whose
// hashes are equal stay two entries (they share a slot chain).
#pragma once
#include <cstddef>
#include <cstdint>

namespace System {

struct HASHTABLE {
    // Node indices are stored as index + 1 so that 0 means "none".
    struct Node {
        uint32_t hash;
        uint32_t next;   // next node of the slot chain or of the free list (index + 1)
        const char* key; // the key text as given at insertion
        void* value;
    };

    struct Iterator {
        HASHTABLE* table;
        int32_t slot;  // current slot index
        uint32_t node; // current node (index + 1), 0 when the slot's chain is used up
    };

    enum InsertResult : int {
        INSERT_REPLACED = 0, // the key existed; its value was replaced (its key pointer kept)
        INSERT_ADDED = 1,    // a new entry was made
        INSERT_FULL = 2,     // the node pool is used up; nothing was stored
    };

    static constexpr uint32_t kSeed = 5381;

    // Header, 24 bytes. The node pool and the slot array are located by byte offsets from the
    // header so that the header keeps its size on every build.
    int32_t slotMask;    // slot count - 1
    uint32_t seed;       // initial hash value, always kSeed
    int32_t owned;       // 1 when Create allocated the block
    uint32_t nodeOffset; // byte offset of the node pool
    uint32_t slotOffset; // byte offset of the slot array
    uint32_t freeList;   // first unused node (index + 1), 0 when the pool is used up

    // Bytes needed for a table of n entries (n rounded up to a power of two, at least 1); the slot
    // count is written to outSlots when it is given.
    static size_t SizeFor(int n, int* outSlots);
    // Lays a table of `slots` slots (a power of two) in caller memory (8-byte aligned). Null when
    // the slot count is not a power of two or the memory is too small.
    static HASHTABLE* Init(void* memory, size_t size, int slots);
    // Allocates and initialises a table for n entries; running out of memory is fatal.
    static HASHTABLE* Create(int n, int memType);
    static void Destroy(HASHTABLE* table);

    static void* Find(const HASHTABLE* table, const char* key);
    static int Insert(HASHTABLE* table, const char* key, void* value);
    // True when no node is left for a new key.
    static bool IsFull(const HASHTABLE* table);

    // djb2 over the text and its terminating zero: h = h * 33 + byte.
    static uint32_t Hash(const char* text, uint32_t seed);

    // Iteration visits slots in ascending order and each chain from its head (newest first).
    static void IterInit(Iterator* iterator, HASHTABLE* table);
    static Node* IterBegin(Iterator* iterator);
    // The next entry's value, its key in outKey; null (and outKey null) at the end.
    static void* IterNext(Iterator* iterator, const char** outKey);

    Node* Nodes() { return reinterpret_cast<Node*>(reinterpret_cast<char*>(this) + nodeOffset); }
    const Node* Nodes() const {
        return reinterpret_cast<const Node*>(reinterpret_cast<const char*>(this) + nodeOffset);
    }
    uint32_t* Slots() {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + slotOffset);
    }
    const uint32_t* Slots() const {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + slotOffset);
    }
};

static_assert(sizeof(HASHTABLE) == 24, "the table header keeps its 24 bytes");

// Case-sensitive match of "*" (any run, including none) and "?" (any one character).
int WildcardMatch(const char* pattern, const char* text);
// The same on copies of at most 511 characters of each (longer input is cut there).
int WildcardMatchCopy(const char* pattern, const char* text);

} // namespace System
