/*
 * Repaints the crowd's texture pages in the two teams' shirt colours and switches off the stands
 * that are behind the camera. RMCROWD_init stores the scene node in a state shared by the whole
 * file, RMCROWD_preRender does the work on each call, and RMCROWD_purge empties the state. A
 * record of what each page was last painted with keeps unchanged pages from being painted and
 * reloaded again.
 */
#include "scene/stadium/crowd.h"

#include "gfx/core/core_memory.h"
#include "gfx/model/model.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "scene/people/kit_colours.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cstring>

namespace crowd_detail {

constexpr int kPainted = 16;

// What each frame was last painted with, so that it is painted again only when a kit changes or
// a scene load made the frame anew.
struct Painted {
    const TexturePage* page;
    // Kept beside the page because a page can be given a new, unpainted shape while its own
    // address stays the same.
    const ShapeRecord* shape;
    uint32_t home, away;
};

struct State {
    SGRObject* node = nullptr;
    Painted painted[kPainted] = {};
    int count = 0;
};
State gCrowd;

// Scales each colour byte by k/255, where k runs from 115 at shade 0 to 255 at shade 15. At shade
// 8, k is 115 + 74 = 189, so a byte of 200 becomes 148. The top byte of the result is 0, which
// leaves room for the caller's alpha.
uint32_t shaded(uint32_t rgb, int shade) {
    // A shirt's darkest fold keeps 45% of its colour.
    const uint32_t k = 115 + uint32_t(shade) * 140 / 15;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((rgb >> shift & 255) * k / 255) << shift;
    return out;
}

// The first entry for the page decides, as remember() keeps no more than one per page.
bool paintedAlready(const TexturePage* page, uint32_t home, uint32_t away) {
    for (int i = 0; i < gCrowd.count; ++i) {
        const Painted& p = gCrowd.painted[i];
        if (p.page == page) return p.shape == page->shape && p.home == home && p.away == away;
    }
    return false;
}

// Overwrites the page's entry if it has one. When the table is full a new page goes unrecorded and
// is painted again next time, which the kept marks allow.
void remember(const TexturePage* page, uint32_t home, uint32_t away) {
    for (int i = 0; i < gCrowd.count; ++i)
        if (gCrowd.painted[i].page == page) {
            gCrowd.painted[i] = {page, page->shape, home, away};
            return;
        }
    if (gCrowd.count < kPainted) gCrowd.painted[gCrowd.count++] = {page, page->shape, home, away};
}

// The frame's texture takes its texels again. Every model showing the frame shares the texture
// kept with the frame's shape, so one reload serves them all.
void reload(ShapeRecord* shape) {
    // A temporary handle, made without a shape, that is released and freed again once the texels
    // are passed on.
    QVGL::TAR* tar = QVGL::TAR::CreateFromShape(nullptr);
    if (!tar) return;
    tar->SetShape(shape);
    tar->Refresh();
    tar->Release();
    QVGL::Free(tar, sizeof(QVGL::TAR));
}

// Leaves out the parts of the stands in `hidden` (bits as CROWD_standsBehindCamera gives them).
void showStands(int hidden) {
    // The order must match the bits of CROWD_standsBehindCamera: index 0 is bit 0, and so on.
    static const char kSides[4] = {'E', 'W', 'N', 'S'};
    SGRObject* node = gCrowd.node;
    for (int m = 0; m < node->partCount; ++m) {
        SGRPart* part = node->parts[m];
        const QVGL::Model* model = part ? part->model : nullptr;
        const Ptr32<const char>* names = model ? model->partNames.get() : nullptr;
        for (uint32_t p = 0; names && p < model->partCount; ++p) {
            const char* name = names[p].get();
            const size_t n = name ? std::strlen(name) : 0;
            // The length is tested first because n - 2 would wrap round for a shorter name.
            if (n < 2 || name[n - 2] != '_') continue;
            // Sets the part either way, so a stand comes back once the camera has moved in front
            // of it again.
            for (int side = 0; side < 4; ++side)
                if (name[n - 1] == kSides[side])
                    SGR_setPartEnabled(part, name, !(hidden >> side & 1));
        }
    }
}

} // namespace crowd_detail

// Other pixel formats are left alone and give 0, since the marks live in an 8-bit alpha.
int CROWD_paintShirts(ShapeRecord* shape, uint32_t homeShirt, uint32_t awayShirt) {
    if (!shape || (SHAPE_type(shape) & 0x7F) != SHAPE_8888) return 0;
    int painted = 0;
    const int w = SHAPE_width(shape), h = SHAPE_height(shape);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t texel = SHAPE_getPixel(shape, x, y, 0);
            const uint32_t alpha = texel >> 24, mark = alpha & 0xF0;
            if (mark != kCrowdHomeShirtAlpha && mark != kCrowdAwayShirtAlpha) continue;
            const uint32_t rgb = mark == kCrowdHomeShirtAlpha ? homeShirt : awayShirt;
            // The old alpha is written back and the new colour comes from the kit, not from the
            // old texel, so repeated painting never darkens a shirt further.
            SHAPE_setPixel(shape, x, y, 0,
                           alpha << 24 | crowd_detail::shaded(rgb, int(alpha & 15)));
            ++painted;
        }
    SGSM_buildMipChain(shape);
    return painted;
}

int CROWD_standsBehindCamera(float eyeX, float eyeZ, float fieldWidth, float fieldLength) {
    constexpr float kBeyond = 2.0f * 48.0f / 0.9144f; // 2 m in pitch units
    const float x = fieldWidth / 2 + kBeyond, z = fieldLength / 2 + kBeyond;
    // From beyond a corner two bits are set: past both +x and +z gives 1 | 4 = 5.
    return (eyeX > x ? 1 : 0) | (eyeX < -x ? 2 : 0) | (eyeZ > z ? 4 : 0) | (eyeZ < -z ? 8 : 0);
}

// Clears the paint record as well, so that pages of a new scene cannot match entries left from an
// earlier one.
void RMCROWD_init(SGRObject* node, void*) {
    crowd_detail::gCrowd = crowd_detail::State{};
    crowd_detail::gCrowd.node = node;
}

void RMCROWD_preRender(SGRObject*, void*) {
    using namespace crowd_detail;
    if (!gCrowd.node) return;
    TextureGroup* group = SGR_getTextureSet(gCrowd.node, 0);
    showStands(CROWD_standsBehindCamera(gWVWorld.general.camera.x, gWVWorld.general.camera.z,
                                        gWVWorld.pitch.fFieldWidth, gWVWorld.pitch.fFieldLength));
    // Without the top byte, two values of the same colour compare equal in the paint record.
    const uint32_t home = PEOPLE_worldKitColours(WV_KIT_HOME).shirt & 0xFFFFFFu;
    const uint32_t away = PEOPLE_worldKitColours(WV_KIT_AWAY).shirt & 0xFFFFFFu;
    for (uint32_t i = 0; group && i < group->pageCount && i < uint32_t(kGroupPages); ++i) {
        TexturePage* page = group->pages[i];
        if (!page || !page->shape || paintedAlready(page, home, away)) continue;
        // The texels must be final before reload() passes them on, and the page is recorded last,
        // with the colours it now shows.
        CROWD_paintShirts(page->shape, home, away);
        reload(page->shape);
        remember(page, home, away);
    }
}

void RMCROWD_purge(SGRObject*, void*) {
    crowd_detail::gCrowd = crowd_detail::State{};
}
