/*
 * Brings up, on demand, what a fuzz target needs: memory and files, settings and data paths, a
 * headless scene renderer, or sound. The steps build on each other: startScene calls startData,
 * which calls startCore, and static flags keep each set-up to one run. Inputs travel through the
 * disk: writeScratch puts the bytes in a per-process folder that is also the data root, and the
 * scene callbacks read them back through the DATAFILE calls. A step that cannot start aborts the
 * process, except startSound, which returns false.
 */
#include "fuzz/support.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/stage_textures.h"
#include "gfx/render/render_layer.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/recording_device.h"
#include "port/window/window.h"
#include "scene/sgr/sgr.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/system/sgsm_system.h"
#include "sound/snd/snd.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

#if defined(PITCHSIDE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace fuzz_support {

void startCore() {
    static bool started = false;
    if (started) return;
    started = true;
    // A failure aborts, so the flag set above never stands for a half-started core.
    if (MEM_initmalloc(64 << 20) <= 0 || FILESYS_start(8, 0, 64) != 1) {
        std::fprintf(stderr, "fuzz: cannot start the memory classes and file system\n");
        std::abort();
    }
}

const std::string& scratchFolder() {
    static std::string folder;
    if (folder.empty()) {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array.
        char name[] = "/tmp/pitchside_fuzz_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        folder = name;
        // The handler can still call scratchFolder at exit: the string was constructed before the
        // registration, so it is destroyed after the handler has run.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
    }
    return folder;
}

namespace {

std::string scratchPath(const char* name) {
    std::string path = scratchFolder() + "/" + name;
    // With either separator the result is the same: "data\pages.fsh" and "data/pages.fsh" both end
    // in "/data/pages.fsh".
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// The scene's file source over the scratch folder: each request is read whole from disk by the
// game's own file read and completed at once.
int sceneRequest(const char*, const char* name, int, SGSMLoadDone done, void* user) {
    size_t size = 0;
    void* data = DATAFILE_loadWithSize("fuzz", name, 0, &size, false);
    // A failed load completes with null and 0 bytes while the return value stays 1, so the outcome
    // shows only in what done receives.
    done(data, data ? int(size) : 0, 1, user);
    return 1;
}
int sceneRequestInto(const char* name, void* buffer, int size, SGSMLoadDone done, void* user) {
    const int got = DATAFILE_loadInto(name, buffer, size);
    // A count above the buffer's size is a failure too: with size 100 and got 120, done receives
    // null and 0.
    if (got <= 0 || got > size)
        done(nullptr, 0, 1, user);
    else
        done(buffer, got, 1, user);
    return 1;
}
int sceneExists(const char* name) {
    return DATAFILE_exists(name) ? 1 : 0;
}
int sceneFileSize(const char* name) {
    return DATAFILE_size(name);
}
void sceneRelease(void* data) {
    DATAFILE_free(data);
}

} // namespace

void removeScratch(const char* name) {
    std::error_code ignored;
    std::filesystem::remove(scratchPath(name), ignored);
}

void startData() {
    static bool started = false;
    if (started) return;
    started = true;
    startCore();
    if (!SettingsDatabase::Instance().IsInitialised() && !SettingsDatabase::Instance().Init()) {
        std::fprintf(stderr, "fuzz: the settings do not start\n");
        std::abort();
    }
    SettingsDatabase::Instance().SetString("DATA_ROOT", scratchFolder().c_str());
    DATAPATH_init();
}

void startScene() {
    static bool started = false;
    if (!started) {
        started = true;
        // Runs before the leak check is switched off, so what it allocates is still checked.
        startData();
#if defined(PITCHSIDE_ASAN)
        // What the renderer makes once for the process is held by records in the pointer cage,
        // which the leak check does not read: it would take them for leaks while a run goes on.
        // They are released at exit.
        __lsan_disable();
#endif
        port::gpu::SetBackend(port::gpu::Backend::Recording);
        QVGL::InstallRenderLayer();
        port::window::init(true);
        port::window::Window* window =
            port::window::create("fuzz", 640, 480, 0, &port::window::defaultProc);
        SGR_resetSettings();
        SGSM_createSystem();
        SGSM_setWindow(window);
        SGSM_setWindowed(1);
        if (!SGR_init()) {
            std::fprintf(stderr, "fuzz: the scene renderer does not start\n");
            std::abort();
        }
        static const SGSMFileSource source = {sceneRequest, sceneRequestInto, sceneExists,
                                              sceneFileSize, sceneRelease};
        SGSM_setFileSource(&source);
#if defined(PITCHSIDE_ASAN)
        __lsan_enable();
#endif
        static port::window::Window* made = window;
        // Taken down at exit, so that what the renderer holds is not reported as a leak.
        std::atexit([] {
            // Exit handlers run in reverse order, so the scene comes down before the scratch
            // folder, registered during startData at the latest, is deleted.
            SGR_shutdown();
            SGSM_destroySystem();
            port::window::destroy(made);
            port::window::shutdown();
        });
    }
    // Runs on the first call too, so the calls recorded during set-up are dropped.
    port::gpu::recording::GetLog().clear();
}

std::string writeScratch(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchPath(name);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // Opening with "wb" empties an earlier file of that name, so nothing of a longer input
    // remains. Size 0 skips the write and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::string textOf(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

bool startSound() {
    static std::vector<uint8_t> heap(0x40000);
    // The result of the one attempt is kept: after a failure, later calls return false without
    // trying again.
    static const bool started = [] {
        if (SND_init(heap.data(), uint32_t(heap.size()), 0x80501) != 0) return false;
        // Registered after the heap is made, so it runs before the heap goes.
        std::atexit([] { SND_shutdown(); });
        return true;
    }();
    return started;
}

} // namespace fuzz_support
