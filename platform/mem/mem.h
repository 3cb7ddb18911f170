// Memory classes: fixed regions carved into named blocks, each behind a 16-byte header.
// Class 0 ("RAM") is the default class; other classes are pools made inside blocks of class 0.
#pragma once
#include <cstddef>
#include <cstdint>

// A memtype word: class number in the low six bits plus the request flags below. A memtype of
// 0 stands for the default memtype (MEM_defaultmemtype). Only the low 16 bits reach a block.
using MemType = uint32_t;

enum : uint32_t {
    MEMTYPE_CLASSMASK = 0x3F,
    MEMTYPE_HIGH = 0x100,     // take the block from the high end of the class
    MEMTYPE_LARGEST = 0x200,  // take the largest free block instead of the first that fits
    MEMTYPE_ALTALIGN = 0x400, // use the class's alternate alignment when none is given
    MEMTYPE_USER = 0x800,     // the trailer carries a user word (classes with 8 extra bytes)
    MEMTYPE_NAMED = 0x1000,   // set by the manager: the name is kept in the trailer
    MEMTYPE_ENDMARK = 0x2000, // set by the manager: the trailer begins with "BEND"
    MEMTYPE_FREE = 0x4000,    // manager state: the block is in the free list
    MEMTYPE_SENTINEL = 0x8000 // manager state: sentinel block
};

enum : int {
    MEM_CLASSES = 64,
    MEM_HEADERSIZE = 16,
    MEM_CLASSRECORDSIZE = 92, // room of the class record held by the low sentinel
    MEM_MINBLOCK = 8,
};

// The signatures of the first two header bytes.
#define MEMSIGNATUREMB "MB" // allocated
#define MEMSIGNATUREFB "FB" // free, in the free list
#define MEMSIGNATURESB "SB" // sentinel
#define MEMSIGNATUREOB "OB" // out of the free list, or being freed

// In front of every block's data. The neighbours are byte offsets from the start of the class
// region, which keeps the header at 16 bytes with 64-bit addresses. A free block keeps two
// more offsets in the first 8 bytes of its data: the next free block (higher address) and the
// previous one.
struct MemBlockHeader {
    char signature[2];
    uint16_t memtype;
    int32_t size; // allocated: the size asked for; free: the span to the next header
    uint32_t next;
    uint32_t prev;
};
static_assert(sizeof(MemBlockHeader) == 16, "block header must stay 16 bytes");

// One created class, kept in its own region as the data of the low sentinel.
struct MemClass {
    char name[8]; // the start of the class name, not necessarily terminated
    uint32_t lowSentinel;
    uint32_t highSentinel;
    MemBlockHeader freeHead; // "SB", span 0x7FFFFFFF; its links follow as first/last free
    uint32_t firstFree;
    uint32_t lastFree;
    int32_t alignment;
    int32_t altAlignment;
    int32_t extraBytes;
    uint32_t flags; // class number | MEMTYPE_NAMED | MEMTYPE_ENDMARK
    uint8_t threadSafe;
    uint8_t reserved[3];
    uint32_t regionSize;
    void* ownedRegion; // heap block released at teardown, null when the region came from elsewhere
};
static_assert(sizeof(MemClass) <= MEM_CLASSRECORDSIZE, "class record must fit its sentinel");

// Handed to the hooks. Fields not yet known are 0.
struct MemHookInfo {
    const char* name;
    MemBlockHeader* header;
    int span; // bytes from the header to the next header
    int alignment;
    int headerBytes;
    MemType memtype;
    void* data;
    int size;
};

using MemHookFunction = void (*)(MemHookInfo* info);
// May free memory; returning 1 asks for another attempt, anything else gives up (null).
using MemOutOfMemoryFunction = int (*)(const char* name, int size, MemType memtype);

extern MemType MEM_defaultmemtype;
extern MemOutOfMemoryFunction MEM_outofmemory;

// The data address p returned satisfies: p + headerBytes is a multiple of the alignment
// (0 = the class's). The reporting flag reports argument errors through SYS_error; out of
// memory is never reported and returns null.
void* MEM_allocblock(const char* name, int size, int alignment, int headerBytes, MemType memtype,
                     bool report);
void* MEM_alloc(const char* name, int size, MemType memtype);
void* MEM_allocquiet(const char* name, int size, MemType memtype);
void* MEM_allocalign(const char* name, int size, int alignment, int headerBytes, MemType memtype);
void* MEM_allocalignquiet(const char* name, int size, int alignment, int headerBytes,
                          MemType memtype);
void* MEM_allocanon(int size);
void* MEM_allocanonquiet(int size);

// True for null and for a freed block; false (nothing changed) when the address is not an
// allocated block of a created class, a second free among them.
bool MEM_free(void* data);
// Gives the whole pages of the class's large free blocks back to the system (a block handed out
// there later reads as zeros until written); returns the bytes given back. A class does it by
// itself once several megabytes have been freed and not taken again; the game asks at the end
// of a match or a level, not on each free of a block that the next load takes again.
int64_t MEM_trim(int classNumber);
// MEM_trim of every class.
int64_t MEM_trimall();
// Grows or shrinks the block in place (-1: as large as its room allows); the block never moves.
// Returns the address; null when it is not an allocated block.
void* MEM_resize(void* data, int newSize);

// Reports "MEM_size - NULL POINTER" for addresses within 2047 of null; returns 1 otherwise.
int MEM_checkpointer(const void* data);
// The size asked for at allocation; asserts that the address is an allocated block (0 if not).
int MEM_size(const void* data);
MemType MEM_getmemtype(const void* data);
const char* MEM_getname(const void* data);
uint32_t MEM_getuser(const void* data);
void MEM_setuser(void* data, uint32_t word);

// Span (header included) of the largest free block of the memtype's class, 0 when none.
int MEM_largestfree(MemType memtype);
// Sum over the class's free blocks of their span less the header.
int MEM_totalfree(MemType memtype);

bool MEM_validate(int classNumber);
bool MEM_validateall();
void MEM_dump(MemType memtype);
void MEM_dumpdefault();

// While on is 1, new blocks are filled with allocFill and freed ones with freeFill (the byte at
// an address gets the value's byte of the same position in its 32-bit word).
void MEM_setfill(int on, uint32_t allocFill, uint32_t freeFill);
void MEM_sethooks(MemHookFunction beforeAlloc, MemHookFunction afterAlloc,
                  MemHookFunction beforeFree, MemHookFunction afterFree);

// Returns the span of the initial free block, 0 when the number is outside 0..63 or in use, or
// when the arguments cannot make a class (alignments not powers of two, negative extra bytes,
// an end marker with fewer than 4 extra bytes, a region too small or over 2 GB).
int MEMCLASS_create(int classNumber, const char* name, void* base, size_t size, int alignment,
                    int altAlignment, int extraBytes, bool endMarker, bool keepNames,
                    bool threadSafe);
int MEMCLASS_destroy(int classNumber);
int MEMCLASS_getfree();
MemClass* MEMCLASS_get(int classNumber);
bool MEMCLASS_freeall(int classNumber);

int MEM_initadr(void* base, size_t size);
int MEM_initmalloc(size_t size);
int MEM_init();

// The exit teardown: destroys every class from 63 down and releases the owned regions.
void MEM_shutdown();
// For tests: the teardown, then the manager globals (hooks, fill, default memtype, callback)
// back to their start values.
void MEM_reset();
