// Allocation under owner tags, pooled lists and a few small numeric helpers.
//
// An owner tag is a block name made of a module, "::" and a name
// ("System::AsynchLoader::instance"); the memory log groups blocks by these tags.
#pragma once
#include <cstddef>
#include <cstdint>

struct FreeList;

namespace System {

class Allocator;

// Formats the tag "module::name" (the name alone when the module is empty or null; at most 255
// characters) and allocates through the game allocator (the memory classes directly before it
// exists). Null when memory ran out or there are no memory classes.
void* AllocTagged(const char* module, const char* name, int size, uint32_t memtype, int alignment,
                  int headerBytes);
// The same with the tag already composed (at most 255 characters).
void* AllocNamed(const char* tag, int size, uint32_t memtype, int alignment, int headerBytes);

// Writes "prefix" + name into out (cut to outSize - 1 characters), or the name unchanged when it
// already holds "::". A null name counts as empty. Returns out.
char* ComposeTag(char* out, size_t outSize, const char* prefix, const char* name);

// A singly linked list of elements it does not own; links come from the list's pool when one is
// set, else from the list's allocator interface, else from the memory classes.
struct ListLink {
    void* element;
    ListLink* next;
};

struct List {
    ListLink* head = nullptr;
    int count = 0;
    FreeList* pool = nullptr;       // where links come from first, or null
    Allocator* allocator = nullptr; // where links come from when the pool is empty, or null

    // Inserts after the link (null: at the head); the new link, or null when none could be had.
    ListLink* InsertAfter(ListLink* after, void* element);
    ListLink* Append(void* element);
    // The first element (null when empty); its link goes back to the pool or is freed.
    void* PopFront();
    void Clear();
};

// Binary search in count 16-byte records sorted by their first word. On return *record points to
// the first record whose key is not below key; the result is that record's key, or 0 when every
// record is below key (then *record points one past the last).
uint32_t LowerBound(int count, const uint8_t** record, uint32_t key);

} // namespace System

// The file system's allocation hook: names without "::" are tagged "SYSTEM::FILE::" + name (the
// whole tag cut to 127 characters).
void* FILESYS_tagallocator(const char* name, size_t size, int memtype);

// The category of a block for the memory log (a static text), or null when the name holds "::"
// and matches no pattern; "GLOBALNEW" for other names.
const char* MEMLOG_category(const char* blockName);
// The display name of a block: category "::" name, or the name alone, or
// "GLOBALNEW::Unnamed block of memory" for a null name; cut to the buffer. Returns buffer.
char* MEMLOG_blockname(const char* blockName, char* buffer, size_t bufferSize);

// Free-list pool: {block, element size, byte count, free head}; free elements are chained through
// their first word.
struct FreeList {
    void* block;
    int elementSize;
    int byteCount;
    void* freeHead;
};
// Threads byteCount / elementSize elements of the block in address order (the last pointing to
// null). Element sizes below a pointer's size make an empty pool.
void FREELIST_init(FreeList* pool, void* block, int byteCount, int elementSize);
void* FREELIST_alloc(FreeList* pool);
void FREELIST_free(FreeList* pool, void* element);

// Floor of the square root, exact for every 32-bit value.
uint32_t MATH_isqrt(uint32_t x);
// max(value, low), then min with high (a low above high yields high).
int MATH_clampInt(int value, int low, int high);
// out = a x b for row-major 4x4 matrices; out may be a or b.
void MATRIX_multiplyTo(const float* a, const float* b, float* out);
