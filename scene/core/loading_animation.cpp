/*
 * Loads a file holding one shape per frame and draws the frames in turn at a chosen screen
 * position, with a localized text over them. All functions share one global state: loading fills
 * in the file and its frame count, the show calls decide whether and where the logo appears, and
 * drawing advances the time and the frame. Freeing the file leaves the show settings alone, so
 * showing and loading may come in either order.
 */
#include "scene/core/loading_animation.h"

#include "gamedb/language_services.h"
#include "image/shape.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/screen_rect.h"
#include "system/data_paths.h"

namespace loading_animation_detail {

constexpr const char* kLogoFile = "loadlogo.fsh";
constexpr int kTicksPerFrame = 40;
constexpr int kLoadingTextId = 5102;
constexpr uint32_t kTextColour = 0xFFEFF3F5u;
constexpr uint32_t kHeaderBytes = 16, kDirectoryEntryBytes = 8;

LoadingAnimationState gLoadingLogo = {nullptr, 0, 0, 0, 0, 0, 0, 0, {320, 415}};
uint32_t (*gLoadingLogoClock)() = &TIMER_getcount;

uint32_t loadingLogoRead32(const uint8_t* p) {
    // Built byte by byte, lowest first, so p needs no alignment and the byte order of the machine
    // does not matter.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The shape record of a frame, or null when its directory entry points outside the file.
ShapeRecord* loadingLogoFrameShape(int frame) {
    // Frame 2 has its entry at 16 + 2 * 8 = 32, and its offset is read from byte 36.
    const uint32_t entry = kHeaderBytes + uint32_t(frame) * kDirectoryEntryBytes;
    if (entry + kDirectoryEntryBytes > gLoadingLogo.fileSize) return nullptr;
    const uint32_t offset = loadingLogoRead32(gLoadingLogo.shapeFile + entry + 4);
    // In a file of 1000 bytes the largest offset accepted is 984.
    if (offset < kHeaderBytes || offset + 16 > gLoadingLogo.fileSize) return nullptr;
    // The record lies inside the loaded file, so the pointer dies with LoadingAnimation_free.
    return reinterpret_cast<ShapeRecord*>(gLoadingLogo.shapeFile + offset);
}

} // namespace loading_animation_detail

using namespace loading_animation_detail;

bool LoadingAnimation_load() {
    // Releasing the old file first means that a failed load leaves nothing held.
    LoadingAnimation_free();
    size_t size = 0;
    void* data =
        DATAFILE_loadWithSize("System::LoadingAnimation::ShapeFile", kLogoFile, 256, &size, true);
    if (!data) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "LoadingAnimation - %s cannot be read: the loading screen has no logo.\n",
                      kLogoFile);
        return false;
    }
    // Every frame is drawn from where the directory points: the whole file is checked first.
    char why[160] = "";
    if (!SHAPE_checkFsh(data, size, why, sizeof why)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "LoadingAnimation - %s is not a shape file (%s).\n",
                      kLogoFile, why);
        DATAFILE_free(data);
        return false;
    }
    gLoadingLogo.shapeFile = static_cast<uint8_t*>(data);
    gLoadingLogo.fileSize = uint32_t(size);
    // Dividing the space avoids the overflow that multiplying an unchecked count could cause. A
    // file of 1016 bytes has room for (1016 - 16) / 8 = 125 entries.
    const uint32_t count = loadingLogoRead32(gLoadingLogo.shapeFile + 8);
    // A count the directory cannot hold is no count: such a file is never drawn.
    gLoadingLogo.frameCount =
        count <= (gLoadingLogo.fileSize - kHeaderBytes) / kDirectoryEntryBytes ? int32_t(count) : 0;
    return true;
}

void LoadingAnimation_free() {
    if (gLoadingLogo.shapeFile) DATAFILE_free(gLoadingLogo.shapeFile);
    gLoadingLogo.shapeFile = nullptr;
    gLoadingLogo.fileSize = 0;
    gLoadingLogo.frameCount = 0;
    gLoadingLogo.frame = 0;
}

void LoadingAnimation_show(int on, int x, int y) {
    if (on) {
        gLoadingLogo.alwaysOn = 1;
        gLoadingLogo.position[0] = x;
        gLoadingLogo.position[1] = y;
    } else {
        // A countdown started by LoadingAnimation_showFor is not cancelled here and still keeps
        // the logo visible.
        gLoadingLogo.alwaysOn = 0;
    }
}

void LoadingAnimation_showFor(int ticks, int x, int y) {
    // Taking the time now keeps the first draw from charging earlier ticks to the countdown.
    gLoadingLogo.lastTick = int32_t(gLoadingLogoClock());
    gLoadingLogo.remaining = ticks;
    gLoadingLogo.position[0] = x;
    gLoadingLogo.position[1] = y;
}

uint8_t LoadingAnimation_isShown() {
    return gLoadingLogo.alwaysOn;
}

int LoadingAnimation_draw() {
    if (!gLoadingLogo.shapeFile || gLoadingLogo.frameCount < 1 ||
        gLoadingLogo.frameCount > kLoadingLogoMaxFrames)
        return -1;
    if (!gLoadingLogo.alwaysOn && gLoadingLogo.remaining <= 0) return -1;
    const int32_t now = int32_t(gLoadingLogoClock());
    const int32_t delta = now - gLoadingLogo.lastTick;
    gLoadingLogo.lastTick = now;
    gLoadingLogo.accumulated += delta;
    // The draw that uses up the countdown still shows the logo; the next one stops at the test
    // above.
    if (gLoadingLogo.remaining > 0) gLoadingLogo.remaining -= delta;
    // With draws 16 ticks apart the sum goes 16, 32, 48, so the third draw changes the frame and
    // the surplus 8 is dropped. A long gap also advances by one frame only.
    if (gLoadingLogo.accumulated > kTicksPerFrame) {
        gLoadingLogo.frame = (gLoadingLogo.frame + 1) % gLoadingLogo.frameCount;
        gLoadingLogo.accumulated = 0;
    }
    ShapeRecord* shape = loadingLogoFrameShape(gLoadingLogo.frame);
    if (!shape) return -1;
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);
    const int x = gLoadingLogo.position[0], y = gLoadingLogo.position[1];
    static const float kUv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    SGSM_setDepthTest(0);
    // The y position is where the picture ends: 415 with a height of 100 starts at 315.
    SCREENRECT_fill(x, y - height, width, height, 0xFFFFFFFFu, kUv, shape);
    SGSM_setDepthTest(1);
    LanguageManager* language = LANG_getManager();
    if (language) {
        const SYSTEM::STRING text = language->getText(kLoadingTextId);
        PRES_drawText(float(x + 10), float(y - 23), kTextColour, text.c_str(), 0);
    }
    return gLoadingLogo.frame;
}

const LoadingAnimationState& LoadingAnimation_state() {
    return gLoadingLogo;
}

void LoadingAnimation_setClock(uint32_t (*ticks)()) {
    // Null brings back the core timer, so the pointer can be called without a check.
    gLoadingLogoClock = ticks ? ticks : &TIMER_getcount;
}
