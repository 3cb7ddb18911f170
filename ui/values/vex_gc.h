// The garbage collector of the UI runtime: every collectable value sits on one intrusive list
// (two hidden words before its record); a collection marks from rooted values and registered
// root providers and deletes every unmarked value.
#pragma once
#include "ui/values/vex_value.h"

// Base of the values that answer true to IsCollectable: they are allocated with the collector's
// two hidden words in front and linked on the list while they exist.
class VexCollectableValue : public VexValue {
  public:
    bool IsCollectable() override { return true; }
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

  protected:
    explicit VexCollectableValue(uint32_t kind) : VexValue(kind) {}
    VexCollectableValue(uint32_t kind, CihOnlyTag tag) : VexValue(kind, tag) {}
};

namespace VexGCList {
// The hidden words of a collectable value.
struct Links {
    VexValue* newer;
    VexValue* older;
};
void Link(void* record);
void Unlink(void* record);
// Room for the hidden words and a record of the given size, the record linked; null on failure.
void* Allocate(size_t size);
// Unlinks and frees a record made by Allocate.
void Free(void* record, size_t size);
VexValue* Newest();
VexValue* Older(VexValue* value);
int Count();
} // namespace VexGCList

namespace VexGCRoots {
using CountFunction = int (*)(void* context);
using ItemFunction = VexValue* (*)(void* context, int index);
constexpr int kMaxProviders = 16;
void Clear();
// False when the table is full.
bool Add(void* context, CountFunction count, ItemFunction item);
// Takes out every entry of the context (a provider that goes away before the runtime).
void Remove(void* context);
int Count();
} // namespace VexGCRoots

// One full collection; with shuttingDown nothing is marked and every collectable value goes.
// Returns the number of values deleted.
int VexCollectGarbage(bool shuttingDown);
void VEX_requestGarbageCollection();
bool VEX_isGarbageCollectionRequested();
void VEX_clearGarbageCollectionRequest();
