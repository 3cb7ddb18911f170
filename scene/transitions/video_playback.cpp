/*
 * Opens, places, plays and closes full-screen movies. SGSM_openVideo gives the caller a player,
 * SGSM_playVideo runs it in a blocking loop until the frames run out or the abort callback answers
 * non-zero, and SGSM_closeVideo frees it. Movie frames are on loan from the player: each goes back
 * once, through the texture's Update or through ReleaseFrame. The fit switch and the after-frame
 * hook are globals read during playback, so they are set beforehand.
 */
#include "scene/transitions/video_playback.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/stage_textures.h"
#include "gfx/device/texture_stage_block.h"
#include "gfx/render/pcode_runner.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "scene/sgr/sgr.h"
#include "scene/system/screen_rect.h"
#include "sound/movie/frame_texture.h"
#include "sound/movie/movie_player.h"
#include "system/settings_database.h"

#include <cstdio>

namespace video_playback_detail {

constexpr int kVpStreamBufferBytes = 5242880;
constexpr int kVpFrameTexture32 = 1;
int32_t gVideoFit = 0;
void (*gVideoAfterFrame)() = nullptr;

// Longer names are cut to fit the tag, and an alignment of zero or less becomes 16.
void* vpVideoAllocate(const char* name, int bytes, int, int alignment, int memType) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "GUI::VIDEO %s", name ? name : "");
    return MEM_allocalignquiet(tag, bytes, alignment > 0 ? alignment : 16, 0, MemType(memType));
}

void vpVideoFree(void* block) {
    MEM_free(block);
}

void vpBlankFrame() {
    if (!SGR_isInitialised()) return;
    SGR_beginFrame(1);
    SGR_endFrame();
}

} // namespace video_playback_detail

using namespace video_playback_detail;

void SGSM_initVideoHooks() {
    AVMemoryHooks& hooks = AV_memoryHooks();
    // The two hooks belong together: what the first takes from the MEM heap must go back through
    // MEM_free.
    hooks.allocate = &vpVideoAllocate;
    hooks.free = &vpVideoFree;
}

void SGSM_setVideoFit(int on) {
    gVideoFit = on ? 1 : 0;
}

void SGSM_setVideoFrameHook(void (*afterFrame)()) {
    gVideoAfterFrame = afterFrame;
}

int SGSM_getVideoFit() {
    return gVideoFit;
}

// The caller owns the player and gives it back through SGSM_closeVideo. A null path, a failed
// allocation and a failed open all return null.
AV::MoviePlayer* SGSM_openVideo(const char* path, int withSound) {
    if (!path) return nullptr;
    AV::MoviePlayer* player = AV_new<AV::MoviePlayer>();
    if (!player) return nullptr;
    if (!player->Open(path, 0, kVpStreamBufferBytes, AV::MoviePlayer::kStreamFile, !withSound)) {
        // Printed before the delete, because the error text is asked of the player.
        PRINT_channel(PRINT_CHANNEL_ALERT, "VIDEO - %s cannot be opened: %s\n", path,
                      player->Error());
        AV_delete(player);
        return nullptr;
    }
    return player;
}

void SGSM_closeVideo(AV::MoviePlayer* player) {
    if (!player) return;
    player->Close();
    AV_delete(player);
}

VideoPlacement SGSM_videoPlacement(int fitMode, bool widescreen, int frameWidth, int frameHeight,
                                   float screenWidth, float screenHeight) {
    // The width a 4:3 picture takes up on a 16:9 screen, as a share of the whole: 4/3 divided by
    // 16/9 is 0.75.
    const float s = widescreen ? 0.75f : 1.0f;
    float sx = 1.0f, sy = 1.0f;
    switch (fitMode) {
    case 0:
        if (s < 1.0f)
            sx = s;
        else
            sy = 1.0f / s;
        break;
    case 1:
        sx = s;
        break;
    case 2:
        // The height grows to 4/3 of the screen: on 480 lines the picture is 640 tall and starts
        // at -80, losing 80 lines at each end.
        sy = 1.0f / s;
        break;
    case 3:
        // Halfway between filling the screen and each of the other two fits: 0.875 of the width
        // and about 1.167 of the height, so 560 by 560 at 40, -40 on a 640 by 480 screen.
        sx = (s - 1.0f) / 2.0f + 1.0f;
        sy = (1.0f / s - 1.0f) / 2.0f + 1.0f;
        break;
    default:
        break;
    }
    VideoPlacement p;
    p.x = screenWidth * (1.0f - sx) / 2.0f;
    p.y = screenHeight * (1.0f - sy) / 2.0f;
    // A 320-wide frame at 0.75 of a 640-wide screen is scaled by 1.5, to 480 pixels. A frame
    // without a size keeps scale 1 rather than dividing by zero.
    p.scaleX = frameWidth > 0 ? sx * 640.0f / float(frameWidth) * screenWidth / 640.0f : 1.0f;
    p.scaleY = frameHeight > 0 ? sy * 480.0f / float(frameHeight) * screenHeight / 480.0f : 1.0f;
    return p;
}

// Returns the number of movie frames taken up, not of loop passes. The player stays open and
// remains the caller's.
int SGSM_playVideo(AV::MoviePlayer* player, int (*abort)(), int fitMode, uint32_t background) {
    if (!player) return 0;
    // Without a renderer the loop still runs, counts frames and hands them back, but draws
    // nothing.
    const bool display = SGR_isInitialised() != 0;
    const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
    const bool was2D = SGR_settings().projectionMode == 1;
    if (display) {
        SGR_set2DMode(0);
        SGR_set2DMode(1);
    }
    AV::Frame* next = player->Start(1, 0);
    player->SetVolume(1);
    player->SetVolume(0);
    AV::FrameTexture* texture = nullptr;
    VideoPlacement place{0.0f, 0.0f, 1.0f, 1.0f};
    if (next && display) {
        const char* error = nullptr;
        texture = AV::FrameTexture::Create(player->frameSource(), next, QVGL::Device::Get(),
                                           int(width), int(height), kVpFrameTexture32, &error);
        if (!texture)
            PRINT_channel(PRINT_CHANNEL_ALERT, "VIDEO - the movie cannot be shown: %s\n",
                          error ? error : "no texture");
        if (texture && gVideoFit) {
            const bool widescreen = SettingsDatabase::Instance().GetInt("OPTIONS/WIDESCREEN") != 0;
            place = SGSM_videoPlacement(fitMode, widescreen, next->shape.width, next->shape.height,
                                        width, height);
            texture->SetPosition(place.x, place.y, 0.0f);
            texture->SetScale(place.scaleX, place.scaleY);
        }
    }
    // The volume has been at 0 while the texture was built and comes up just before the loop.
    player->SetVolume(4096);
    // With the fit off the background is always filled. With it on, only a positive offset leaves
    // bars: mode 2 on widescreen sits at 0, -80 and needs none.
    const bool bars = !gVideoFit || place.x > 0.0f || place.y > 0.0f;
    bool playing = next != nullptr;
    int shown = 0;
    while (playing) {
        if (display) {
            SGR_beginFrame(1);
            if (bars) {
                SCREENRECT_begin();
                SCREENRECT_fill(0, 0, int(width), int(height), background, nullptr, nullptr);
                SCREENRECT_end();
            }
            SGR_set2DMode(1);
        }
        if (next) ++shown;
        if (next && texture) {
            // The pointer is cleared once the frame is handed back, so it cannot be released
            // twice. Passes without a new frame draw the texture again.
            texture->Update(next); // hands the frame back to its codec
            next = nullptr;
        } else if (next) {
            player->ReleaseFrame(next);
            next = nullptr;
        } else if (texture) {
            texture->Draw();
        }
        if (display) SGR_endFrame();
        if (gVideoAfterFrame) gVideoAfterFrame();
        // Asked after the frame has ended, so an abort never leaves a display frame open and at
        // least one pass runs.
        if (abort && abort()) break;
        if (player->IsNextFrameDue()) {
            // No frame when one is due means the movie is over.
            next = player->GetFrame(player->position());
            playing = next != nullptr;
        }
    }
    if (next) player->ReleaseFrame(next);
    if (display) {
        // The frame texture set the device's states itself, the display's own among them (no
        // depth test, no culling, no blending): those go back to the display's, and what the
        // library remembers of the others is forgotten, so that its next draws set them.
        if (QVGL::PCDisplay* screen = SGR_getDisplay()) {
            screen->RestoreStates();
        } else {
            QVGL::StageTextures::ResetAll();
            QVGL::GeoPrimState::ResetCache();
            QVGL::Device::ResetStateCache();
            QVGL::ResetTextureStageStates();
            QVGL::Runner::ResetCaches();
        }
        SGR_set2DMode(was2D ? 1 : 0);
    }
    vpBlankFrame();
    vpBlankFrame();
    // The texture goes last, after the device states are put back and two further frames have
    // passed.
    if (texture) AV_delete(texture);
    return shown;
}
