// Type descriptions and the type registry of the graphics-library core.
//
// Record layouts are declared in a small text language ("A, 4 { i32 n; f32 v[n]; Foo* p; }") and
// registered by name; linked objects (gfx/core/ebo.h) are walked by these types. The registry
// also keeps the symbol table and the list of linked objects.
#pragma once
#include "gfx/core/core_memory.h"
#include "gfx/core/core_string.h"

#include <cstdint>

namespace QvglCore {

enum TypeKind : int32_t {
    kKindRecord = 0,
    kKindPtr = 1,
    kKindString = 2,
    kKindAssetName = 3,
    kKindPad = 4,
    kKindI8 = 5,
    kKindI16 = 6,
    kKindI32 = 7,
    kKindI64 = 8,
    kKindI128 = 9,
    kKindF32 = 10,
    kKindF64 = 11,
};

using TypeCallback = void (*)(void* instance);

struct QvglType;
struct QvglTypeRegistry;

// A run of built-in values at a fixed offset inside an instance of a record of fixed size.
struct QvglFlatRun {
    const QvglType* type;
    uint32_t offset;
    uint32_t count;
};

struct QvglMember {
    QvglType* type;
    int32_t fixedCount;
    String countPath; // empty for a fixed count
    String name;
};

struct QvglType {
    QvglTypeRegistry* registry;
    int32_t kind;
    uint8_t plain;       // instances need no fix-up
    uint8_t noCallbacks; // neither this type nor a member type has a callback
    int32_t size;        // 0 when it varies
    int32_t alignment;
    TypeCallback construct;
    TypeCallback destruct;
    String name;
    QvglType* next;
    QvglType* previous;
    VectorAlloc<QvglMember> members;
    // For records of fixed size, made on first use: the runs of values that need fixing, and
    // the runs of every value, so that walks over many instances need not recurse.
    VectorAlloc<QvglFlatRun> fixRuns;
    VectorAlloc<QvglFlatRun> allRuns;
    uint8_t flatState; // 0 not made, 1 made, 2 could not be made

    // 1; -240 on a built-in kind; -251 no type of that name; -239 a first member aligned more
    // strictly than this type; -98 when the member list cannot grow.
    int AddMember(const char* typeName, const char* memberName, int32_t fixedCount);
    int AddCountedMember(const char* typeName, const char* memberName, const char* countPath);
};

// One symbol of the symbol table: words of the name, the type, the address (0 while only
// imported) and the first import waiting for it.
struct QvglSymbol {
    String name;
    AssetName type;
    uint32_t address;
    uint32_t firstImport;
};
static_assert(sizeof(QvglSymbol) == 16, "symbols are 16 bytes");

struct QvglTypeRegistry {
    uint32_t linkedObjects; // word of the newest linked object
    QvglType* types;        // newest first
    VectorAlloc<QvglSymbol> buckets[32];

    // Empty lists, then the built-in types; 1 (or the failure of a built-in description).
    int Init();
    // 1 when the whole text was read; 0 on a syntax error or when a type record cannot be taken;
    // a member's failure (-239, -240, -251, -98).
    int ParseTypes(const char* text, int32_t length);
    int ParseTypesText(const char* text);
    QvglType* FindType(const char* name) const;
    QvglType* FindType(String name) const;
    // 1, or -251 when no type has the name.
    int SetTypeCallbacks(const char* name, TypeCallback construct, TypeCallback destruct);
    // Unlinks every linked object, empties the symbol table, frees every type; 1.
    int Clear();

    // Linking of ".ebo" objects (gfx/core/ebo.cpp).
    int LinkObject(void* object);
    int UnlinkObject(void* object);
    // 1 and the address (null while only imported); -252 when there is no such symbol.
    int FindSymbol(String name, AssetName type, void** address) const;
    // Finds or makes the symbol, sets its address (which must lie in the cage: -246 otherwise)
    // and patches every waiting import; 1 (-98 when the symbol table cannot grow).
    int DefineSymbol(String name, AssetName type, void* address);

    // Symbol table internals shared with the linker.
    QvglSymbol* Symbol(String name, AssetName type, int32_t* bucket, int32_t* index) const;
    QvglSymbol* MakeSymbol(String name, AssetName type);
    void RemoveSymbol(String name, AssetName type);
};

// Walks runs of instances by type, every access bounded by [low, high). Subclasses act on runs
// of built-in values and on record instances; the walker computes extents and follows count
// paths.
class TypeWalker {
  public:
    TypeWalker(char* low, char* high) : low_(low), high_(high) {}
    virtual ~TypeWalker() = default;

    // Walks `count` instances of `type` from `at`. The bytes covered go to *size. False when any
    // part would leave the bounds or the types nest too deeply.
    bool Walk(const QvglType* type, char* at, uint32_t count, uint64_t* size);
    // The count found at `path` inside the record instance at `at` (0 when the path names no
    // counting member); false when it lies outside the bounds.
    bool CountAt(const QvglType* type, char* at, const char* path, uint32_t* count);

  protected:
    // A run of `count` built-in values (kinds 1-11) at `at`, inside the bounds.
    virtual void Values(const QvglType*, char*, uint32_t) {}
    // One record instance, before its members (construct and destruct passes).
    virtual void Record(const QvglType*, char*) {}
    // Which parts the pass visits.
    bool walkPlain_ = false;      // plain record types member by member (else skipped by size)
    bool onlyCallbacks_ = false;  // construct and destruct: types with callbacks only
    bool reversedCounts_ = false; // counts are read byte-reversed (a swap still to come)
    bool failed_ = false;         // set by a subclass to stop with an error

  private:
    bool Run(const QvglType* type, char* at, uint32_t count, uint64_t* size, int depth);
    bool Inside(const char* at, uint64_t bytes) const {
        return at >= low_ && at <= high_ && bytes <= uint64_t(high_ - at);
    }
    char* low_;
    char* high_;
};

} // namespace QvglCore
