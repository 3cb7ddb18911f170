#include "frontend/natives/preloaded_screen.h"

#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/packed_data.h"

namespace preloaded_screen_detail {

// A block of the file system's hook, as loaded or unpacked.
struct Screen {
    void* block = nullptr;
    size_t size = 0;
};
Screen gScreen;

} // namespace preloaded_screen_detail

namespace psd = preloaded_screen_detail;

void GUI_releasePreloadedScreen() {
    if (psd::gScreen.block) FILESYS_free(psd::gScreen.block);
    psd::gScreen = psd::Screen{};
}

const void* GUI_preloadedScreen(size_t* size) {
    if (size) *size = psd::gScreen.size;
    return psd::gScreen.block;
}

void GUI_onPreloadedScreenLoaded(AsyncRequest handle) {
    void* loaded = nullptr;
    int loadedSize = 0;
    if (ASYNCFILE_release(handle, &loaded, &loadedSize) != 1 || !loaded) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the preloaded loading screen did not load\n");
        return;
    }
    GUI_releasePreloadedScreen();
    const size_t size = size_t(loadedSize > 0 ? loadedSize : 0);
    const uint32_t unpacked = PACK_getsizechecked(loaded, size);
    if (unpacked == 0) {
        psd::gScreen = psd::Screen{loaded, size};
        return;
    }
    // A stated size no stream of this length can produce is a damaged header: no block for it.
    // The block goes to the UI host's loading-screen cache and on to the movie that opens it,
    // which free it through the file system's hook: it is taken from the same hook.
    void* block = unpacked <= PACK_maxunpacked(size) && unpacked <= 0x7FFFFFFFu
                      ? FILESYS_allocate("GUI::Preloaded Loading Screen", unpacked, MEMTYPE_HIGH)
                      : nullptr;
    uint32_t written = 0, packedLength = 0;
    const int fault =
        block ? PACK_decodechecked(block, unpacked, loaded, size, &written, &packedLength)
              : PACK_ERROR_DESTINATION;
    FILESYS_free(loaded);
    if (fault != PACK_OK) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the preloaded loading screen is damaged (%s): it is not kept\n",
                      PACK_errortext(fault));
        if (block) FILESYS_free(block);
        return;
    }
    psd::gScreen = psd::Screen{block, written};
}

void* GUI_takePreloadedScreen(size_t* size) {
    void* block = psd::gScreen.block;
    if (size) *size = psd::gScreen.size;
    psd::gScreen = psd::Screen{};
    return block;
}
