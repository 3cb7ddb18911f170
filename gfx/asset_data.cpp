#include "gfx/asset_data.h"

namespace QvglCore {

uint32_t AssetData::GetSize(const AssetData* asset) {
    return asset ? asset->count : 0;
}

uint32_t AssetData::ReleaseRefs(AssetData* asset) {
    // The count is read again after every entry: releasing a reference may shrink the table.
    uint32_t count = GetSize(asset);
    for (uint32_t i = 0; i < count; ++i, count = GetSize(asset)) {
        int result = 0;
        AssetRefOps::Set(&asset->refs()[i], &result, 0);
    }
    return count;
}

namespace AssetRefOps {
int Set(AssetRef* ref, int* result, uint32_t asset) {
    if (ref) {
        ref->asset = asset;
        ref->data = 0;
    }
    if (result) *result = 1;
    return 1;
}
} // namespace AssetRefOps

} // namespace QvglCore
