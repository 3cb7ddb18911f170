// The registry of loaded objects (the asset registry) and the core's start and stop.
//
// Every registered range is recorded; a registered ".ebo" object is linked while registered.
// Address watches name an address inside some range and hear when the range goes away; they are
// found through 4096 page lists (page = (address >> 12) & 0xFFF).
#pragma once
#include "gfx/core/core_memory.h"

#include <cstdint>

namespace QvglCore {

struct QvglTypeRegistry;

// Starts the core: the registry and the type registry with its built-in types. 1; -98 when
// either cannot be allocated; otherwise the type registry's failure. A second call gives 1.
int Init();
// Unlinks every object, empties the symbol table, frees the types and both registries; 1.
int Shutdown();

using WatchUnloadCallback = void (*)(void* owner, void* start, uint32_t size);
using WatchMoveCallback = void (*)(void* owner, void* newAddress);

// Embedded in its owner (16 bytes of cage words); the owner must lie within 32 KiB of it. An
// owner that goes away stops its watch first (SetTarget(nullptr)).
struct AddressWatch {
    uint32_t previous; // previous watch, or the page entry
    uint32_t next;
    uint32_t target; // 0 = not watching
    int16_t ownerOffset;
    uint16_t callbackPair;

    // Watches `address` (linking the watch into its page list) or, for null, stops watching.
    void SetTarget(void* address);
    // Sets the target and owner and registers the callback pair (up to 16 pairs); false when the
    // owner is too far away or the pair table is full.
    bool Init(void* target, void* owner, WatchUnloadCallback unload, WatchMoveCallback move);
    void* Target() const { return Ptr32<char>::fromWord(target); }
    void* Owner() const;
};
static_assert(sizeof(AddressWatch) == 16, "address watches are 16 bytes");

struct RegistryEntry {
    uint32_t start; // word
    uint32_t size;
    uint32_t linked;
};

using ReleaseCallback = void (*)(void* address, uint32_t size, void* user);

struct QvglObjectRegistry {
    VectorAlloc<RegistryEntry> objects;
    QvglTypeRegistry* typeRegistry;
    uint32_t pages[4096]; // heads of the watch lists, words

    // Registers and links a loaded ".ebo" object (in a cage block aligned to 128 bytes). 1;
    // -151 when the address is registered already; otherwise linking's failure (the object is
    // then not registered).
    int RegisterObject(void* object);
    // Unloads the range that starts at `address`: watches into it hear of it, a linked object is
    // unlinked, the entry goes, then callback(address, size, user) frees or reuses the memory.
    // 1; -143 for null; -148 when no range starts there.
    int Unregister(void* address, ReleaseCallback callback, void* user);
    bool IsRegistered(const void* address) const;
};

QvglObjectRegistry* GetObjectRegistry();
QvglTypeRegistry* GetTypeRegistry();

} // namespace QvglCore
