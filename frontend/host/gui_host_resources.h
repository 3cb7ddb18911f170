// The UI host's resources and the callbacks it gives the UI runtime: the archives that hold the
// screen movies and their preloaded copies, the loading-screen cache, the opening of a screen
// (with the "notfound" screen when one is missing), the pool of the runtime's small objects, the
// font slots, and the text callback that turns "$<id>" into a localized text.
#pragma once
#include <cstddef>
#include <cstdint>

class VexMovieEntry;
struct VexTextLayoutRequest;
struct VexFontTable;
struct VexRasterRequest;
struct VexRasterResult;

// The runtime's allocations of up to 256 bytes come from one pool cut into classes of 8, 16, ...
// 256 bytes (the counts of the 4, 12, 20, ... byte classes join the class above, so that every
// block is 8-byte aligned for the pointers the runtime keeps in them); larger ones, and those of a
// class that has run out, come from the memory classes. A free block holds the pool offset of
// the next free block of its class (plus one; 0 ends the list) in its first 4 bytes.
class GuiSmallObjAllocator {
  public:
    static constexpr int kClasses = 64;
    static constexpr size_t kLargest = 256;
    // The block counts of each class (class k holds blocks of 4 x (k + 1) bytes) for the in-match
    // UI and the front end.
    static const uint16_t kInMatchCounts[kClasses];
    static const uint16_t kFrontEndCounts[kClasses];

    // Makes the pool for the counts given; false when it cannot be had.
    bool Init(const uint16_t counts[kClasses]);
    void Shutdown();
    void* Allocate(size_t size);
    void Free(void* block);
    void FreeSized(void* block, size_t size);

    bool InPool(const void* block) const;
    size_t PoolSize() const { return poolSize_; }
    // The class (0 for 4 bytes) whose range holds a pool block, -1 outside the pool.
    int ClassOf(const void* block) const;
    // Blocks on a class's free list.
    int FreeCount(int klass) const;

  private:
    void Push(int klass, void* block);
    uint8_t* pool_ = nullptr;
    size_t poolSize_ = 0;
    uint32_t head_[kClasses] = {}; // blocks given back, the last first (offset + 1; 0: none)
    uint32_t end_[kClasses] = {};
    // Each class's blocks never handed out, from this offset to its end: the pool's pages are
    // touched as its blocks are first taken, not all at once by a list threaded through them.
    uint32_t fresh_[kClasses] = {};
};

namespace GUI {
// ---- Archives ----
// Sets the movie memory types, mounts "data/gui/gui.big", reads "data/gui/preload2.big" whole
// (unless "GUI/DISABLE_PRELOAD") and starts the host layer's frame timer.
void mountArchives();
// Unmounts the extra archives (program shut-down).
void unmountArchives();
void mountExtraArchives(bool inMatch);
void unmountExtraArchives();
int extraArchivesMounted();
void setMovieLoadMemType(int memType);
void setMovieBufferMemType(int memType);
int getMovieLoadMemType();
int getMovieBufferMemType();
// Reads "data/gui/fe_pre.big" whole unless it is loaded, missing or preloading is off; frees it.
void loadFeCache();
void freeFeCache();
bool feCacheLoaded();
bool preloadLoaded();
// The loading-screen cache: an archive block (from the file system's allocator) held under a
// movie name; the next opening of exactly that name takes it and owns it.
void setLoadingScreenCache(void* block, size_t size, const char* name);
bool loadingScreenCached();
// Starts the asynchronous read of the screen's archive (FE_DIR + name + ".big") into the cache
// when the cache is empty and the archive exists with a size above 0; false when no read was
// started (a second call while the first read or its block is held starts none).
bool startLoadingScreenRead(const char* name);
// Waits for the cache's read when one is under way and keeps its block (unpacked when packed).
void finishLoadingScreenRead();
// Empties the cache: a read not yet complete is cancelled, the block freed, the name cleared.
void trashLoadingScreen();
bool loadingScreenReadPending();
// The name the cache holds ("" when empty).
const char* loadingScreenCacheName();

// ---- Opening screens (the runtime's OpenMovie and CloseMovie slots) ----
void openMovie(const char* name, VexMovieEntry* movie);
void closeMovie(void* record);
// Once per update while "LAGGY_ASYNC_LOAD" is 1: counts the delayed opens down and starts those
// whose time has come.
void tickDelayedOpens();
int delayedOpens();
// How the last screen was opened (tests and the flow's loading-screen wait).
struct OpenReport {
    bool synchronous = false;
    bool fromPreload = false;
    bool fromCache = false;
    bool fellBack = false; // the screen was missing: "notfound" was opened in its place
    char path[300] = {};   // the archive path opened
};
const OpenReport& lastOpen();

// ---- The small-object pool ----
bool initSmallObjAllocator(bool inMatch);
void shutdownSmallObjAllocator();
GuiSmallObjAllocator* smallObjAllocator();

// ---- Fonts ----
constexpr int kFontSlots = 16;
// The first empty slot takes the font file; its number, or -1 when every slot is used.
int registerFontFile(void* block, size_t size);
// Empties the slot; the block it held (the caller frees it).
void* unregisterFontFile(int slot);
int fontSlotsUsed();
// A run that draws nothing (headless, no offscreen frames) registers no font: the host then
// starts without one and says nothing of it.
void setFontsLeftOut(bool leftOut);
bool fontsLeftOut();
// The used slots as the host layer takes them, each named after its slot ("HelveticaRounded LT
// Std Bd", "Helvetica LT Std Cond Blk", "Score", then none).
void fontTable(VexFontTable* table);
const char* fontSlotName(int slot);
// Text drawn with the UI fonts for the match's own text drawing: laid out and rasterised as a
// text field is, its alignment 1 (right) or 2 (centred) kept and any other value left-aligned.
bool drawGlyphs(const VexRasterRequest& request, VexRasterResult* result);

// ---- Callbacks ----
// Installs the host layer's defaults, then the game's own slots, into the host layer's table.
void installUserFunctions();
// The CreateTextRendering slot: "$<id>" becomes the localized text of that id; an empty text
// has no rendering.
void* onLongText(VexTextLayoutRequest* layout);
// The PlaySound slot: a screen's own sound at the menus' effect volume, "OPTIONS/MENUSFXVOLUME"
// (held to 0..127; 127 when the setting is absent).
void onPlaySound(void* sound, const char* name);
int menuSoundVolume();
// The RenderCustomControl slot: every hook registered under the control's type is called with
// the control's rectangle on the screen (the host's transform already holds the stage's place
// and scale); the number of hooks called.
int onRenderCustomControl(const char* type, const char* target, const float* rect,
                          const char* properties);
// Replaces the saved default text renderer that onLongText calls (tests).
void setDefaultTextRendering(void* (*render)(VexTextLayoutRequest*));
// Back to program start (tests): caches freed, slots emptied, nothing mounted.
void resetResources();
} // namespace GUI

// The natives of the front-end cache.
void GuiLoadFECache();
void GuiFreeFECache();
