// Loaded graphics assets and the references they hold to other assets.
#pragma once
#include <cstdint>

namespace QvglCore {

// One reference of an asset's reference table (20 bytes): the asset it holds (a 32-bit handle,
// 0 for none) and the data address inside it (an offset, 0 when empty).
struct AssetRef {
    uint32_t asset;
    uint32_t data;
    uint32_t reserved[3];
};
static_assert(sizeof(AssetRef) == 20, "asset references are 20 bytes");

// A loaded asset: a 24-byte header whose count word (bytes 8-11) gives the number of references
// that follow it.
struct AssetData {
    uint32_t type;
    uint32_t refCount;
    uint32_t count;
    uint32_t reserved[3];

    AssetRef* refs() { return reinterpret_cast<AssetRef*>(this + 1); }
    static uint32_t GetSize(const AssetData* asset);
    // Empties every reference; returns the last count read (0 without references).
    static uint32_t ReleaseRefs(AssetData* asset);
};
static_assert(sizeof(AssetData) == 24, "the asset header is 24 bytes");

namespace AssetRefOps {
// Detaches the reference from the asset it held, then points it at asset (0: none). Writes 1 to
// *result and returns it.
int Set(AssetRef* ref, int* result, uint32_t asset);
} // namespace AssetRefOps

} // namespace QvglCore
