/*
 * Supplies the UI runtime with its resources: small memory blocks, screen archives, fonts, texts
 * and sounds. installUserFunctions puts these functions into the host layer's table, keeping the
 * defaults that some of them call on. An opened screen is looked for in the preloaded archives,
 * the loading-screen cache and on disk, and is then delivered at once or passed to the
 * asynchronous loader. Nearly all state sits in one global record, which owns the preloaded and
 * cached blocks. The small-object pool must be ready before the functions are installed, and must
 * outlast the runtime that uses it.
 */
#include "frontend/host/gui_host_resources.h"

#include "frontend/gui_region_callbacks.h"
#include "frontend/native_table.h"
#include "frontend/natives/preloaded_screen.h"
#include "gamedb/language_services.h"
#include "net/comm.h"
#include "platform/async_file.h"
#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/input_hooks.h"
#include "system/settings_database.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_host.h"
#include "port/os/file_lookup.h"

#if defined(PITCHSIDE_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// AddressSanitizer sees the pool as one allocation. Poisoning the blocks nobody holds lets it
// report a use of a block that was given back or never handed out.
#define GH_POISON(p, n) __asan_poison_memory_region((p), (n))
#define GH_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
// Without the sanitizer the arguments are still evaluated, and nothing else happens.
#define GH_POISON(p, n) ((void)(p), (void)(n))
#define GH_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- The small-object pool ----

// Class k holds blocks of 4 x (k + 1) bytes.
const uint16_t GuiSmallObjAllocator::kInMatchCounts[kClasses] = {
    300, 50, 4100, 4700, 1300, 820, 300, 1370, 300, 75, 15,  600, 1000, 30, 10,  200,
    10,  10, 5,    10,   5,    8,   5,   8,    0,   5,  800, 5,   5,    5,  140, 70,
    0,   0,  0,    0,    0,    0,   0,   0,    0,   5,  0,   0,   0,    0,  0,   0,
    0,   0,  0,    0,    0,    0,   0,   0,    0,   0,  0,   0,   0,    0,  0,   150};
const uint16_t GuiSmallObjAllocator::kFrontEndCounts[kClasses] = {
    1500, 200, 20000, 10000, 4000, 3000, 1250, 6500, 1700, 200, 200,  2600, 4000, 200, 50,  2000,
    200,  100, 100,   100,   10,   10,   10,   20,   20,   10,  3700, 10,   10,   10,  400, 200,
    0,    0,   0,     1,     0,    0,    0,    0,    1,    0,   0,    0,    1,    0,   0,   2,
    0,    0,   0,     1,     0,    0,    0,    1,    0,    0,   0,    0,    0,    0,   0,   282};

namespace {
const char kGhSmallObjName[] = "GUI::smallobj";

size_t GhClassBytes(int klass) {
    return size_t(klass + 1) * 4;
}
// The class a size is served from (sizes of 1 to 256 bytes). The runtime's records hold 64-bit
// pointers, so every block is 8-byte aligned: a size is rounded up to a multiple of 8, and the
// classes of an odd multiple of 4 bytes lend their blocks to the class above.
int GhClassForSize(size_t size) {
    // A size of 20 becomes 24 and so class 5, whose blocks are 4 x 6 bytes. A size of 0 is served
    // as 8 bytes, from class 1. The result is an odd class number, matching the classes that own
    // blocks.
    const size_t rounded = size == 0 ? 8 : (size + 7) & ~size_t(7);
    return int(rounded / 4) - 1;
}
// Even classes hold 4, 12, 20 bytes and so on, and get no blocks. For the front end class 1 has
// its own 200 plus the 1500 of class 0, which makes 1700 blocks of 8 bytes. Class 0 returns early,
// so klass - 1 stays in range.
int GhBlocksOf(const uint16_t counts[GuiSmallObjAllocator::kClasses], int klass) {
    if (GhClassBytes(klass) % 8 != 0) return 0;
    return counts[klass] + counts[klass - 1];
}
} // namespace

// Starts by shutting down, so a second call drops the pool of the first with every block in it.
// When the memory cannot be had, the pool stays empty and false is returned.
bool GuiSmallObjAllocator::Init(const uint16_t counts[kClasses]) {
    Shutdown();
    size_t total = 0;
    for (int k = 0; k < kClasses; ++k)
        total += GhClassBytes(k) * size_t(GhBlocksOf(counts, k));
    pool_ = static_cast<uint8_t*>(MEM_allocquiet(kGhSmallObjName, int(total), 0));
    if (!pool_) return false;
    poolSize_ = total;
    GH_POISON(pool_, poolSize_);
    // The classes lie one after another in the pool, so end_ never falls from one class to the
    // next. ClassOf depends on that. A class without blocks starts and ends at the same offset.
    size_t at = 0;
    for (int k = 0; k < kClasses; ++k) {
        head_[k] = 0;
        fresh_[k] = uint32_t(at);
        at += GhClassBytes(k) * size_t(GhBlocksOf(counts, k));
        end_[k] = uint32_t(at);
    }
    return true;
}

// Blocks from the pool must be given back before this. Afterwards InPool no longer knows them, and
// Free would hand them to MEM_free.
void GuiSmallObjAllocator::Shutdown() {
    if (pool_) {
        // The whole pool is made accessible again before it goes back to the memory system, which
        // may use those bytes for something else.
        GH_UNPOISON(pool_, poolSize_);
        MEM_free(pool_);
    }
    pool_ = nullptr;
    poolSize_ = 0;
    std::memset(head_, 0, sizeof head_);
    std::memset(end_, 0, sizeof end_);
    std::memset(fresh_, 0, sizeof fresh_);
}

bool GuiSmallObjAllocator::InPool(const void* block) const {
    const auto* p = static_cast<const uint8_t*>(block);
    return pool_ && p >= pool_ && p < pool_ + poolSize_;
}

// Finds the class from the address alone, or -1 outside the pool. With the front end's counts
// class 1 ends at 13600: offset 13592 belongs to class 1, while 13600 belongs to class 3, because
// the empty class 2 also ends at 13600.
int GuiSmallObjAllocator::ClassOf(const void* block) const {
    if (!InPool(block)) return -1;
    const uint32_t offset = uint32_t(static_cast<const uint8_t*>(block) - pool_);
    // From the top: the lowest class whose range ends above the offset.
    int klass = -1;
    for (int k = kClasses - 1; k >= 0; --k)
        if (offset < end_[k]) klass = k;
    return klass;
}

// Free blocks form a list per class, last in first out, with the link kept in the first 4 bytes of
// each block. Links are pool offsets plus 1, so the block at offset 24 is stored as 25 and 0 can
// mean the end of the list.
void GuiSmallObjAllocator::Push(int klass, void* block) {
    GH_UNPOISON(block, 4);
    std::memcpy(block, &head_[klass], 4);
    GH_POISON(block, GhClassBytes(klass));
    head_[klass] = uint32_t(static_cast<uint8_t*>(block) - pool_) + 1;
}

// Tries the class's free list, then its untouched blocks, then the general heap. Sizes above
// kLargest go straight to the heap. Heap blocks lie outside the pool, which is how Free and
// FreeSized tell them apart later.
void* GuiSmallObjAllocator::Allocate(size_t size) {
    if (size > kLargest) return MEM_allocquiet(kGhSmallObjName, int(size), 0);
    const int klass = GhClassForSize(size);
    const uint32_t head = head_[klass];
    if (head == 0) {
        // Blocks given back are taken again first, then the class's blocks in address order.
        if (fresh_[klass] >= end_[klass])
            return MEM_allocquiet(kGhSmallObjName, int(GhClassBytes(klass)), 0);
        uint8_t* block = pool_ + fresh_[klass];
        fresh_[klass] += uint32_t(GhClassBytes(klass));
        GH_UNPOISON(block, GhClassBytes(klass));
        return block;
    }
    // The link must be read after the block is unpoisoned, or the sanitizer would stop here. The
    // memory is not cleared: the first 4 bytes still hold the old link when the caller gets it.
    uint8_t* block = pool_ + (head - 1);
    GH_UNPOISON(block, GhClassBytes(klass));
    std::memcpy(&head_[klass], block, 4);
    return block;
}

void GuiSmallObjAllocator::Free(void* block) {
    if (!block) return;
    const int klass = ClassOf(block);
    if (klass < 0) {
        MEM_free(block);
        return;
    }
    Push(klass, block);
}

// Takes the class from the size given, not from the address, so the size must round to the same
// class as at allocation. A block taken for 20 bytes may be given back as 24, but 25 would put it
// on the list of the 32-byte class.
void GuiSmallObjAllocator::FreeSized(void* block, size_t size) {
    if (!block) return;
    // A pool-sized block can still come from the heap, when its class had run out, so the address
    // is checked as well as the size.
    if (!InPool(block) || size > kLargest) {
        MEM_free(block);
        return;
    }
    Push(GhClassForSize(size), block);
}

// Adds the blocks not yet handed out to those on the free list. Heap blocks given out after the
// class ran dry are not counted, and a class number out of range gives 0.
int GuiSmallObjAllocator::FreeCount(int klass) const {
    if (klass < 0 || klass >= kClasses) return 0;
    int n = int((end_[klass] - fresh_[klass]) / GhClassBytes(klass));
    // The limit of 1 << 20 ends the walk even if the links form a ring. Each link is unpoisoned
    // just long enough to be read.
    for (uint32_t at = head_[klass]; at != 0 && n < 1 << 20; ++n) {
        uint8_t* block = pool_ + (at - 1);
        GH_UNPOISON(block, 4);
        uint32_t next = 0;
        std::memcpy(&next, block, 4);
        GH_POISON(block, 4);
        at = next;
    }
    return n;
}

// ---- Archives, the caches and screen opening ----

namespace gui_host_resources_detail {

const char kGuiArchive[] = "data/gui/gui.big";
const char kPreloadArchive[] = "data/gui/preload2.big";
const char kFePreloadArchive[] = "data/gui/fe_pre.big";
const char* const kExtraArchives[1] = {"data/gui/assets.big"};

// Has no destructor, and a copy shares the block: the holder must pass it to freeWhole once.
struct WholeFile {
    void* block = nullptr;
    size_t size = 0;
};

// An open held back by "LAGGY_ASYNC_LOAD". The countdown is in calls of tickDelayedOpens, not in
// milliseconds.
struct DelayedOpen {
    bool active = false;
    char name[256] = {};
    VexMovieEntry* movie = nullptr; // holds the count the open took
    int countdown = 0;
};

struct FontSlot {
    void* block = nullptr;
    size_t size = 0;
};

// resetResources replaces this whole record at once, so anything it owns has to be released before
// that assignment.
struct ResourceState {
    int guiArchive = 0;
    WholeFile preload;
    WholeFile fePreload;
    int extraHandles[1] = {};
    int extraMounted = 0;
    int loadMemType = 0x500;
    int bufferMemType = 0x400;
    // The loading-screen cache: the block, the movie name and the read that fills the block
    // (0 when none is under way).
    void* cacheBlock = nullptr;
    size_t cacheSize = 0;
    // Set as soon as the read starts, before there is a block. It is cleared when the block goes
    // to a movie, is thrown away, or the read brings nothing.
    char cacheName[256] = {};
    AsyncRequest cacheRead = 0;
    DelayedOpen delayed[32];
    GuiSmallObjAllocator allocator;
    bool allocatorReady = false;
    FontSlot fonts[GUI::kFontSlots];
    bool fontsLeftOut = false;
    GUI::OpenReport last;
    // The runtime's defaults the game's slots call on.
    void (*asyncOpen)(const char*, VexMovieEntry*) = nullptr;
    void (*defaultClose)(void*) = nullptr;
    void* (*defaultText)(VexTextLayoutRequest*) = nullptr;
};
ResourceState gRes;

SettingsDatabase& ghSettings() {
    return SettingsDatabase::Instance();
}

// Gives an empty WholeFile when the file system is not up, the file does not exist or it cannot be
// read. Callers just test the block.
WholeFile readWhole(const char* path) {
    WholeFile file;
    if (!FILESYS_initialised() || !DATAFILE_exists(path)) return file;
    char resolved[1024];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    int size = 0;
    void* block = FILE_loadsizequiet(resolved, &size, 0);
    if (block && size > 0) {
        file.block = block;
        file.size = size_t(size);
    } else if (block) {
        FILESYS_free(block);
    }
    return file;
}

void freeWhole(WholeFile& file) {
    if (file.block) FILESYS_free(file.block);
    // Clearing the record makes a second call harmless.
    file = WholeFile();
}

// The member of a preloaded archive named by the path (without regard to case or separator).
bool findPreloaded(const WholeFile& file, const char* path, const uint8_t** data, size_t* size) {
    // On success the data belongs to the preloaded archive, so the caller must not free it;
    // openMovie delivers it as not owned for that reason.
    if (!file.block) return false;
    BigArchive archive;
    if (archive.Open(file.block, file.size) != BIGARCHIVE_OK) return false;
    // The path is tried as given and then with backslashes, so data/gui/main.big also finds a
    // member stored as data\gui\main.big.
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    BigArchiveEntry entry{};
    if (!archive.Find(path, &entry) && !archive.Find(backslashed.c_str(), &entry)) return false;
    *data = archive.Data(entry);
    *size = entry.size;
    return *data != nullptr;
}

// Returns a pointer into the name given, not a copy: "shared/popup" yields its last part, "popup".
// The name must live as long as the result is used.
const char* baseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Screen names are appended directly, so the setting must end with a separator. It is read on
// every call, so a change applies from the next open.
const char* feDir() {
    return ghSettings().GetStringDefault("FE_DIR", "data/gui/");
}

// These empty functions fill slots of the runtime's table where the game wants nothing done, in
// place of the defaults.
void noTrace(const char*, ...) {}
void noCommand(unsigned) {}
void noSlot() {}
void noAttach(const char*, const char*) {}

// The table takes plain function pointers, so these three forward to the allocator in the global
// record.
void* ghAllocate(size_t size) {
    return gRes.allocator.Allocate(size);
}
void ghFree(void* block) {
    gRes.allocator.Free(block);
}
void ghFreeSized(void* block, size_t size) {
    gRes.allocator.FreeSized(block, size);
}
// With "GUI/TRACE_NATIVES" 1 each call a screen makes is printed with its reply, for people
// writing screens (and the tests that drive a screen from outside the program).
char* ghCallNative(const char* request) {
    // The call runs first, since the trace line prints its reply. The reply is passed on
    // unchanged.
    char* reply = GUI::onCallNative(request);
    if (ghSettings().GetIntDefault("GUI/TRACE_NATIVES", 0) == 1)
        PRINT_printf("GUI - native call %s -> \"%s\"\n", request ? request : "",
                     reply ? reply : "");
    return reply;
}
// Script commands ("FSCommand:") are printed the same way.
void ghExternalCommand(const char* command, const char* arguments) {
    if (ghSettings().GetIntDefault("GUI/TRACE_NATIVES", 0) == 1)
        PRINT_printf("GUI - script command %s \"%s\"\n", command ? command : "",
                     arguments ? arguments : "");
    GUI::onExternalCommand(command, arguments);
}
char* ghLoadVariables(const char* request) {
    char* reply = GUI::onLoadVariables(request);
    if (ghSettings().GetIntDefault("GUI/TRACE_NATIVES", 0) == 1)
        PRINT_printf("GUI - variables %s -> \"%s\"\n", request ? request : "", reply ? reply : "");
    return reply;
}
// The three sound slots used when "AUDIO" is 0: no sound is ever found, and releasing or playing
// one does nothing.
void* ghNoSound(void*, int) {
    return nullptr;
}
void ghNoRelease(void*) {}
void ghNoPlay(void*, const char*) {}
void ghRenderCustomControl(const char* type, const char* target, const float* rect,
                           const char* properties) {
    GUI::onRenderCustomControl(type, target, rect, properties);
}

} // namespace gui_host_resources_detail

using gui_host_resources_detail::gRes;

namespace GUI {

// Can be called again: an archive already mounted or preloaded is left alone, and one that failed
// is tried once more. The memory types are set back to their defaults each time.
void mountArchives() {
    using namespace gui_host_resources_detail;
    setMovieLoadMemType(0x500);
    setMovieBufferMemType(0x400);
    if (!gRes.guiArchive && FILESYS_initialised() && DATAFILE_exists(kGuiArchive))
        gRes.guiArchive = DATAFILE_mountArchive(kGuiArchive, 0);
    if (!gRes.preload.block && ghSettings().GetIntDefault("GUI/DISABLE_PRELOAD", 0) == 0)
        gRes.preload = readWhole(kPreloadArchive);
    StartTimer();
}

// Releases just the extra archives. The main archive and the preloaded one stay until
// resetResources.
void unmountArchives() {
    unmountExtraArchives();
}

void mountExtraArchives(bool inMatch) {
    using namespace gui_host_resources_detail;
    // A match does without the extra archives. If an earlier call mounted none, the count is still
    // 0 and the mounting is tried again.
    if (gRes.extraMounted || inMatch || !FILESYS_initialised()) return;
    int count = 0;
    for (int i = 0; i < 1; ++i) {
        gRes.extraHandles[i] =
            DATAFILE_exists(kExtraArchives[i]) ? DATAFILE_mountArchive(kExtraArchives[i], 0) : 0;
        if (gRes.extraHandles[i]) ++count;
    }
    gRes.extraMounted = count;
}

void unmountExtraArchives() {
    for (int& handle : gRes.extraHandles) {
        if (handle) DATAFILE_unmountArchive(handle);
        handle = 0;
    }
    gRes.extraMounted = 0;
}

int extraArchivesMounted() {
    return gRes.extraMounted;
}

// The host layer takes both types in one call, so each setter sends the other's current value
// along.
void setMovieLoadMemType(int memType) {
    gRes.loadMemType = memType;
    VexHostLayer_setMemTypes(gRes.loadMemType, gRes.bufferMemType);
}
void setMovieBufferMemType(int memType) {
    gRes.bufferMemType = memType;
    VexHostLayer_setMemTypes(gRes.loadMemType, gRes.bufferMemType);
}
int getMovieLoadMemType() {
    return gRes.loadMemType;
}
int getMovieBufferMemType() {
    return gRes.bufferMemType;
}

// Reads the front end's archive into memory once, unless preloading is turned off. GUI::shutdown
// frees it, so it has to be loaded again after that.
void loadFeCache() {
    using namespace gui_host_resources_detail;
    if (gRes.fePreload.block || ghSettings().GetIntDefault("GUI/DISABLE_PRELOAD", 0) != 0) return;
    gRes.fePreload = readWhole(kFePreloadArchive);
}
void freeFeCache() {
    gui_host_resources_detail::freeWhole(gRes.fePreload);
}
bool feCacheLoaded() {
    return gRes.fePreload.block != nullptr;
}
bool preloadLoaded() {
    return gRes.preload.block != nullptr;
}

// Starts reading one screen ahead of its opening. The cache holds a single screen, so the call is
// refused while a name, a block or a read is held; trashLoadingScreen makes room. False means that
// nothing was started.
bool startLoadingScreenRead(const char* name) {
    using namespace gui_host_resources_detail;
    if (gRes.cacheName[0] || gRes.cacheBlock || gRes.cacheRead || !name || !*name) return false;
    if (!FILESYS_initialised() || !ASYNCFILE_initialised()) return false;
    char path[300];
    std::snprintf(path, sizeof path, "%s%s.big", feDir(), name);
    if (!DATAFILE_exists(path) || DATAFILE_size(path) <= 0) return false;
    char resolved[1024];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    const AsyncRequest read = ASYNCFILE_load(resolved, gRes.loadMemType);
    if (!read) return false;
    // Recorded only once the read has really begun, so a refused call leaves the cache free.
    gRes.cacheRead = read;
    std::snprintf(gRes.cacheName, sizeof gRes.cacheName, "%s", name);
    return true;
}

void finishLoadingScreenRead() {
    using namespace gui_host_resources_detail;
    if (!gRes.cacheRead) return;
    const AsyncRequest read = gRes.cacheRead;
    // Forgotten before the result is taken, so that trashLoadingScreen cannot release or cancel
    // the same read again.
    gRes.cacheRead = 0;
    // The file layer shut down under the read (and cancelled it): nothing is left to take.
    if (!ASYNCFILE_initialised()) {
        if (!gRes.cacheBlock) gRes.cacheName[0] = 0;
        return;
    }
    // Waits for the read when it is still under way, and unpacks a packed archive.
    GUI_onPreloadedScreenLoaded(read);
    size_t size = 0;
    void* block = GUI_takePreloadedScreen(&size);
    if (block) {
        // A block put in by setLoadingScreenCache while the read ran is replaced by the one just
        // read.
        if (gRes.cacheBlock) FILESYS_free(gRes.cacheBlock);
        gRes.cacheBlock = block;
        gRes.cacheSize = size;
    } else if (!gRes.cacheBlock) {
        // With neither a new nor an old block the name would stand for nothing, and would keep
        // startLoadingScreenRead from starting another read.
        gRes.cacheName[0] = 0;
    }
}

// Empties the cache whatever its state. A finished read has a block that must be collected and
// freed; one still running is cancelled instead. Once the name is cleared, a new read can start.
void trashLoadingScreen() {
    using namespace gui_host_resources_detail;
    if (gRes.cacheRead && ASYNCFILE_initialised()) {
        if (ASYNCFILE_isdone(gRes.cacheRead) == 1) {
            void* loaded = nullptr;
            int size = 0;
            ASYNCFILE_release(gRes.cacheRead, &loaded, &size);
            if (loaded) FILESYS_free(loaded);
        } else {
            ASYNCFILE_cancel(gRes.cacheRead);
        }
    }
    gRes.cacheRead = 0;
    if (gRes.cacheBlock) FILESYS_free(gRes.cacheBlock);
    gRes.cacheBlock = nullptr;
    gRes.cacheSize = 0;
    gRes.cacheName[0] = 0;
}

bool loadingScreenReadPending() {
    return gui_host_resources_detail::gRes.cacheRead != 0;
}

const char* loadingScreenCacheName() {
    return gui_host_resources_detail::gRes.cacheName;
}

// Takes over the block, which must be one that FILESYS_free can release, and frees the one held
// before. A read under way is left running.
void setLoadingScreenCache(void* block, size_t size, const char* name) {
    if (gRes.cacheBlock) FILESYS_free(gRes.cacheBlock);
    gRes.cacheBlock = block;
    gRes.cacheSize = size;
    std::snprintf(gRes.cacheName, sizeof gRes.cacheName, "%s", name ? name : "");
}
bool loadingScreenCached() {
    return gRes.cacheBlock != nullptr;
}

const OpenReport& lastOpen() {
    return gRes.last;
}

// Sources are tried in order: the two preloaded archives, the loading-screen cache, which wins
// over them, and then the disk. When none has the screen, notfound.big takes its place. Data in
// memory is delivered before the function returns; a disk file may instead go to the asynchronous
// loader.
void openMovie(const char* rawName, VexMovieEntry* movie) {
    using namespace gui_host_resources_detail;
    std::string name = port::shownPath(rawName);
    OpenReport report;
    std::snprintf(report.path, sizeof report.path, "%s%s.big", feDir(), name.c_str());
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Says whether the host layer gets the block for itself: true for a cached block, false for
    // one inside a preloaded archive, which other opens may still need.
    bool owned = false;
    if (findPreloaded(gRes.preload, report.path, &data, &size) ||
        findPreloaded(gRes.fePreload, report.path, &data, &size))
        report.fromPreload = true;
    // A read of this very screen still under way is finished first, so that its block is used.
    if (gRes.cacheRead && name == gRes.cacheName) finishLoadingScreenRead();
    if (gRes.cacheBlock && name == gRes.cacheName) {
        // The cache is used once: the block goes to the movie.
        data = static_cast<const uint8_t*>(gRes.cacheBlock);
        size = gRes.cacheSize;
        owned = true;
        report.fromPreload = false;
        report.fromCache = true;
        // Cleared without freeing, because the movie owns the block now. Left in place, it would
        // be freed again by the next trashLoadingScreen.
        gRes.cacheBlock = nullptr;
        gRes.cacheSize = 0;
        gRes.cacheName[0] = 0;
    }
    if (!data && !(FILESYS_initialised() && DATAFILE_exists(report.path))) {
        // Said once per opening, by name, so that a missing screen is never a silent blank.
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - Cannot find %s: showing %snotfound.big\n",
                      report.path, feDir());
        std::snprintf(report.path, sizeof report.path, "%snotfound.big", feDir());
        // The name changes along with the path, as the delayed and asynchronous opens below go by
        // name.
        name = "notfound";
        report.fellBack = true;
    }
    // "DISABLE_ASYNC" counts by being there at all, so even a value of 0 makes opens synchronous.
    // Network games do not use the asynchronous loader here.
    report.synchronous = data || ghSettings().Exists("DISABLE_ASYNC") || COMM_isNetworkGame();
    gRes.last = report;
    if (report.synchronous) {
        // Points into the local name, so it is valid just until this function returns.
        const char* member = baseName(name.c_str());
        if (!data) {
            char resolved[1024];
            DATAFILE_resolveName(resolved, report.path, sizeof resolved);
            int loaded = 0;
            void* block = FILESYS_initialised()
                              ? FILE_loadsizequiet(resolved, &loaded, gRes.bufferMemType)
                              : nullptr;
            // A screen that cannot be read is said by name as it is delivered.
            VexHostLayer_deliver(movie, block, loaded > 0 ? size_t(loaded) : 0, member, true);
            return;
        }
        VexHostLayer_deliver(movie, const_cast<uint8_t*>(data), size, member, owned);
        return;
    }
    if (ghSettings().GetIntDefault("LAGGY_ASYNC_LOAD", 0) != 0) {
        for (DelayedOpen& slot : gRes.delayed) {
            if (slot.active) continue;
            slot.active = true;
            std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
            slot.movie = movie;
            // A random number of 100 gives 35 + 20 = 55 ticks of waiting.
            slot.countdown = 35 + int(RAND_next() % 80);
            return;
        }
        // Every slot is waiting: the open is answered as failed rather than lost, so the
        // runtime can ask again.
        VexMovieRegistry::OnLoaded(movie, nullptr, 0, nullptr, 0, nullptr, nullptr);
        return;
    }
    // The loader is the runtime's own OpenMovie, kept by installUserFunctions; until that has run
    // there is none to call.
    if (gRes.asyncOpen) gRes.asyncOpen(name.c_str(), movie);
}

void closeMovie(void* record) {
    if (gRes.defaultClose) gRes.defaultClose(record);
}

// Called once per UI update while "LAGGY_ASYNC_LOAD" is 1. A countdown of 55 is lowered by 55
// calls, and the 56th makes the open.
void tickDelayedOpens() {
    for (auto& slot : gRes.delayed) {
        if (!slot.active) continue;
        if (slot.countdown > 0) {
            --slot.countdown;
            continue;
        }
        // The slot is released before the movie is passed on, so the same open is not answered a
        // second time by a later tick or by resetResources.
        slot.active = false;
        VexMovieEntry* movie = slot.movie;
        slot.movie = nullptr;
        if (gRes.asyncOpen)
            gRes.asyncOpen(slot.name, movie);
        else
            VexMovieRegistry::OnLoaded(movie, nullptr, 0, nullptr, 0, nullptr, nullptr);
    }
}

int delayedOpens() {
    int n = 0;
    for (const auto& slot : gRes.delayed)
        n += slot.active ? 1 : 0;
    return n;
}

// Has to succeed before installUserFunctions, which puts the pool's functions in the table only
// when the pool is ready. A match gets the smaller set of counts.
bool initSmallObjAllocator(bool inMatch) {
    gRes.allocatorReady = gRes.allocator.Init(inMatch ? GuiSmallObjAllocator::kInMatchCounts
                                                      : GuiSmallObjAllocator::kFrontEndCounts);
    return gRes.allocatorReady;
}

// GUI::shutdown calls this after stopping the runtime and the host layer, so that they can still
// give their blocks back to the pool.
void shutdownSmallObjAllocator() {
    gRes.allocator.Shutdown();
    gRes.allocatorReady = false;
}

GuiSmallObjAllocator* smallObjAllocator() {
    return gRes.allocatorReady ? &gRes.allocator : nullptr;
}

// Uses the first free slot. On -1, for an empty file or full slots, the block was not taken and
// stays with the caller.
int registerFontFile(void* block, size_t size) {
    if (!block || size == 0) return -1;
    for (int slot = 0; slot < kFontSlots; ++slot) {
        if (gRes.fonts[slot].block) continue;
        gRes.fonts[slot] = {block, size};
        return slot;
    }
    return -1;
}

// Hands the block back without freeing it, so releasing it is up to the caller. An empty slot or
// one out of range gives null.
void* unregisterFontFile(int slot) {
    if (slot < 0 || slot >= kFontSlots) return nullptr;
    void* block = gRes.fonts[slot].block;
    gRes.fonts[slot] = {};
    return block;
}

void setFontsLeftOut(bool leftOut) {
    gRes.fontsLeftOut = leftOut;
}

bool fontsLeftOut() {
    return gRes.fontsLeftOut;
}

int fontSlotsUsed() {
    int n = 0;
    for (const auto& slot : gRes.fonts)
        n += slot.block ? 1 : 0;
    return n;
}

const char* fontSlotName(int slot) {
    static const char* const kNames[3] = {"HelveticaRounded LT Std Bd", "Helvetica LT Std Cond Blk",
                                          "Score"};
    return slot >= 0 && slot < 3 ? kNames[slot] : nullptr;
}

void fontTable(VexFontTable* table) {
    *table = VexFontTable();
    // Registered fonts are packed to the front of the table, and the alias follows the place there
    // rather than the slot: with slot 0 empty, the font of slot 1 comes first and gets the first
    // name.
    for (int slot = 0; slot < kFontSlots; ++slot) {
        if (!gRes.fonts[slot].block) continue;
        table->data[table->count] = gRes.fonts[slot].block;
        table->size[table->count] = gRes.fonts[slot].size;
        table->alias[table->count] = fontSlotName(table->count);
        ++table->count;
    }
}

bool drawGlyphs(const VexRasterRequest& request, VexRasterResult* result) {
    // The request is read-only, so an alignment other than 1 or 2 is turned into 0 in a copy.
    VexRasterRequest kind = request;
    if (kind.alignment != 1 && kind.alignment != 2) kind.alignment = 0;
    return RasteriseText(kind, result);
}

int onRenderCustomControl(const char* type, const char*, const float* rect, const char*) {
    // A control with no shape of its own has no area: its hooks still run.
    const float none[4] = {0, 0, 0, 0};
    const float* r = rect ? rect : none;
    return renderCustomControl(type, r[0], r[1], r[2], r[3]);
}

// The defaults are filled in first, then saved, then overwritten by the game's functions.
// openMovie, closeMovie and onLongText depend on the saved ones.
void installUserFunctions() {
    using namespace gui_host_resources_detail;
    VexUserFunctions* table = VexHostLayer_table();
    VexHostLayer_fillDefaults(table);
    // The defaults are kept once: a second installation finds the game's own slots in place.
    if (!gRes.asyncOpen) gRes.asyncOpen = table->OpenMovie;
    if (!gRes.defaultClose) gRes.defaultClose = table->FreeMovieBuffer;
    if (!gRes.defaultText) gRes.defaultText = table->CreateTextRendering;
    // Without a pool the default memory functions stay in the table.
    if (gRes.allocatorReady) {
        table->Allocate = ghAllocate;
        table->Free = ghFree;
        table->FreeSized = ghFreeSized;
    }
    table->FrameCommandHook = noCommand;
    table->Trace = noTrace;
    table->MovieAttached = noAttach;
    table->SpareSlot3 = noSlot;
    table->OpenMovie = openMovie;
    table->FreeMovieBuffer = closeMovie;
    table->ExternalCommand = ghExternalCommand;
    // Goes directly to the command handler, so these calls do not show up in the native trace.
    table->ExternAssign = GUI::onExternalCommand;
    table->LoadVariables = ghLoadVariables;
    table->NativeCall = ghCallNative;
    table->CreateTextRendering = onLongText;
    table->PlaySound = onPlaySound;
    table->RenderCustomControl = ghRenderCustomControl;
    // Comes last because it replaces the PlaySound slot set above.
    if (ghSettings().GetIntDefault("AUDIO", 1) == 0) {
        table->GetSound = ghNoSound;
        table->ReleaseSound = ghNoRelease;
        table->PlaySound = ghNoPlay;
    }
}

// A setting of 200 plays at 127 and one of -5 at 0. It is read for each sound, so a change is
// heard from the next one on.
int menuSoundVolume() {
    const int volume =
        gui_host_resources_detail::ghSettings().GetIntDefault("OPTIONS/MENUSFXVOLUME", 127);
    return volume < 0 ? 0 : volume > 127 ? 127 : volume;
}

void onPlaySound(void* sound, const char*) {
    VexHostLayer_playSound(sound, menuSoundVolume());
}

namespace long_text_detail {
// The last text "LONG_TEXT_STRINGS" reported.
std::string gLastLongText;

// The current screen's id as the screens' manager script gives it ("" without one).
std::string currentScreenId() {
    char id[64] = "";
    VEX_callScriptFunction("gSM.getCurrentScreenID", id, sizeof id, nullptr, 0);
    return id;
}

// A text that does not fit its box is appended to "longTextStrings.csv" with the language, how
// far it overflows and the screen it is on, once while it stays the last one reported.
void reportLongText(const char* text, const VexTextLayoutRequest& layout) {
    const float boxWidth = layout.bounds[2] - layout.bounds[0];
    const float boxHeight = layout.bounds[3] - layout.bounds[1];
    // Width is checked first: a text too large both ways is measured by its width alone.
    const bool wide = layout.textWidth > boxWidth;
    if (!wide && !(layout.textHeight > boxHeight)) return;
    // The same text laid out again and again is written once, until another overlong text comes
    // between.
    if (gLastLongText == text) return;
    for (const char* skipped : {"20480", "19712", "19200", "18432"})
        if (std::strcmp(text, skipped) == 0) return;
    const float size = wide ? layout.textWidth : layout.textHeight;
    const float box = wide ? boxWidth : boxHeight;
    const int pixels = int(size - box);
    // The text's size as a share of the box, not the excess: a text 150 wide in a box of 120 gives
    // 125 percent and 30 pixels.
    const int percent = int(size / box * 100.0f);
    // Compared before the last text is replaced. When two overlong texts in a row start with a
    // digit, the second is remembered but not written, so a running number does not add a line for
    // each value. The cast is needed because isdigit is undefined for negative characters.
    const bool bothNumbers = std::isdigit(static_cast<unsigned char>(text[0])) &&
                             std::isdigit(static_cast<unsigned char>(gLastLongText[0]));
    gLastLongText = text;
    if (bothNumbers) return;
    std::string screen = currentScreenId();
    // The text already counts as reported at this point, so it is not written later either while
    // it remains the last one.
    if (screen == "-1") return;
    const size_t slash = screen.find('/');
    // Drops everything up to the first slash, so "menu/options" is written as "options".
    if (slash != std::string::npos) screen.erase(0, slash + 1);
    std::FILE* file = std::fopen("longTextStrings.csv", "ab");
    if (!file) return;
    std::fprintf(file, "%s,%s,%d,%d,%s\n", text, LanguageManager::getLanguage(), percent, pixels,
                 screen.c_str());
    std::fclose(file);
}
} // namespace long_text_detail

// Makes the rendering of one text. A text such as "$123" is replaced by the language manager's
// text 123; a lone "$" is drawn as it stands, and so is the raw text when there is no manager.
// Returns null when there is nothing to draw.
void* onLongText(VexTextLayoutRequest* layout) {
    using namespace gui_host_resources_detail;
    if (!layout) return nullptr;
    const char* text = layout->text ? layout->text : "";
    // Declared out here because text may point into it until the end of the function.
    SYSTEM::STRING localized;
    if (text[0] == '$' && text[1] != 0) {
        LanguageManager* languages = LANG_getManager();
        const int id = std::atoi(text + 1);
        if (languages) {
            localized = languages->getText(id);
            text = localized.c_str();
        }
    }
    const InputSystemHooks& hooks = INPUTSYS_hooks();
    if (ghSettings().GetIntDefault("USE_QVSO_FONT_HACK", 0) == 1 && hooks.frontEndActive &&
        hooks.frontEndActive())
        layout->fontHeight -= 2.0f;
    // Tested after the lookup, so an id whose text is empty also gives no rendering.
    if (text[0] == 0) return nullptr;
    // The request keeps its own text once the rendering is made: the localized one lives here.
    const char* own = layout->text;
    layout->text = text;
    void* rendering = gRes.defaultText ? gRes.defaultText(layout) : nullptr;
    layout->text = own;
    if (ghSettings().GetIntDefault("LONG_TEXT_STRINGS", 0) == 1)
        long_text_detail::reportLongText(text, *layout);
    // Traced with the natives: each text a screen has drawn, as it is laid out to be drawn.
    if (rendering && ghSettings().GetIntDefault("GUI/TRACE_NATIVES", 0) == 1)
        PRINT_printf("GUI - text drawn: %s\n", text);
    return rendering;
}

// A function set before installUserFunctions is kept, since that saves the runtime's default only
// while this one is null.
void setDefaultTextRendering(void* (*render)(VexTextLayoutRequest*)) {
    gRes.defaultText = render;
}

// Releases what the record owns and then starts a new one. Font blocks are not freed here, so
// whoever registered one has to take it back with unregisterFontFile beforehand.
void resetResources() {
    using namespace gui_host_resources_detail;
    unmountExtraArchives();
    if (gRes.guiArchive) DATAFILE_unmountArchive(gRes.guiArchive);
    freeWhole(gRes.preload);
    freeWhole(gRes.fePreload);
    trashLoadingScreen();
    // Each waiting open holds a count on its movie, so it is answered as failed rather than
    // dropped with the record.
    for (auto& slot : gRes.delayed)
        if (slot.active)
            VexMovieRegistry::OnLoaded(slot.movie, nullptr, 0, nullptr, 0, nullptr, nullptr);
    // Must precede the assignment, which would overwrite the pool's pointer and lose the memory.
    gRes.allocator.Shutdown();
    gRes = ResourceState();
    long_text_detail::gLastLongText.clear();
}

} // namespace GUI

void GuiLoadFECache() {
    GUI::loadFeCache();
}
void GuiFreeFECache() {
    GUI::freeFeCache();
}
