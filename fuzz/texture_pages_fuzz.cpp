// Texture pages: a scene's shape file read from disk and handed to the page builder as the scene
// runner hands it (its bytes and their count), with the first byte choosing the conversions the
// renderer may ask for (DXT to plain pixels, 8888 to 4444, half-size pages); then every page made
// into a device texture, its regions looked up, and everything released.
#include "fuzz/support.h"
#include "scene/sgr/sgr.h"
#include "scene/system/sgsm_system.h"
#include "scene/system/texture_pages.h"
#include "system/data_paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_support::startScene();
    static const bool pool = SGSM_createTexturePoolOfSize(1 << 20);
    if (!pool) return 0;
    const uint8_t choice = data[0];
    for (int dxt : {1, 3, 5})
        SGSM_setDxtConversion(dxt, choice >> (dxt / 2) & 1);
    SGSM_setConvert8888(choice >> 3 & 1);
    SGSM_setHalfSizeTextures(choice >> 4 & 1);
    fuzz_support::writeScratch("data/pages.fsh", data + 1, size - 1);
    size_t bytes = 0;
    void* file = DATAFILE_loadWithSize("fuzz", "data/pages.fsh", 0, &bytes, false);
    const TexturePageFile files[1] = {{file, file ? bytes : 0, "data/pages.fsh"}};
    if (TextureGroup* group = SGSM_createTexturePages("fz", 0, 1, files)) {
        for (uint32_t i = 0; i < group->pageCount; ++i) {
            TexturePage* page = SGSM_getGroupPage(group, int(i));
            SGSM_getPageTexture(page);
            int x, y, w, h;
            SGSM_findShapeRegion(page, SGSM_fourCC("abcd"), &x, &y, &w, &h);
        }
        // A second group from the same file shares the pages; a swap rebuilds them.
        if (TextureGroup* again = SGSM_createTexturePages("fy", 0, 1, files))
            SGSM_swapTexturePages(again, 1, files, nullptr);
    }
    SGSM_freeAllTexturePages();
    if (file) DATAFILE_free(file);
    return 0;
}
