/*
 * Draws the 2D markers and 3D aids that sit over the match, driven by the rows of the indicator
 * feed. The init builds sprite sheets, looks up their frames and makes the arrow's draw array in
 * gIndState, so it has to run before a render can show anything. A render first rebuilds gIndView
 * from the scene's camera, then the objective marks, then walks the feed and hands each known key
 * to its drawer. The drawers turn world positions into screen places through IND_project and clear
 * the pending mark of a player whose task needs no marker of its own. Marks still pending after
 * the walk get an objective marker. A second, separate render draws a line on the pitch itself.
 */
#include "scene/hud/indicators.h"

#include "match/hud_feed.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "platform/timer.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud.h"
#include "scene/hud/hud_hooks.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/rm2d.h"
#include "scene/system/texture_pages.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>

namespace indicators {

// Bound for row.slot and for the walks over gWVWorld.player; it equals the 2 x 11 entries of
// State::marks.
constexpr int kPeople = 22;
constexpr float kGoalWidth = 402.816f;
constexpr float kGoalHeight = 136.96f;

// One player's objective for the current frame. taskPending means a task marker is still owed;
// drawers that take over or suppress it clear taskPending and set markerDrawn.
struct ObjectiveMark {
    uint8_t objective, markerDrawn, taskPending;
};

// The frames point into sheets.main and are valid just as long as that sheet, so replacing or
// freeing it calls for a new lookup.
struct State {
    IndicatorSheets sheets{};
    RM2DFrame *wbal = nullptr, *nbal = nullptr, *user = nullptr, *oscr = nullptr, *task = nullptr;
    RM2DFrame *circ = nullptr, *dig[3] = {nullptr, nullptr, nullptr}, *targ = nullptr;
    float arrowCoords[6 * 4] = {};
    uint32_t arrowColours[6] = {};
    SGSMDrawArray* arrow = nullptr;
    ObjectiveMark marks[2][11] = {};
    SGRObject* onFieldNode = nullptr;
} gIndState;

IndicatorView gIndView{};
// False holds back the controlled players' markers, and with them the objective markers, which are
// drawn after at least one such row.
bool gMarkersAllowed = true;

// Null without a main sheet; the drawers test their frames and skip what is absent.
RM2DFrame* frameOf(const char* tag) {
    return gIndState.sheets.main ? RM2D_findFrame(gIndState.sheets.main, SGSM_fourCC(tag))
                                 : nullptr;
}

uint32_t hookTicks() {
    const HudHooks& h = HUD_hooks();
    return h.timerTicks ? h.timerTicks() : TIMER_getcount();
}
// A reported rate of 0 is read as 100 ticks a second, which keeps the pulse at a usable length.
uint32_t hookRate() {
    const HudHooks& h = HUD_hooks();
    const uint32_t rate = h.timerRate ? h.timerRate() : TIMER_getrate();
    return rate ? rate : 100;
}

bool firstPersonOwn(const WVPlayer& p) {
    const HudHooks& h = HUD_hooks();
    return h.firstPersonOwnPlayer && h.firstPersonOwnPlayer(p.iTeam, p.nSlot);
}

// Null for anybody outside teams 0 and 1 or slots 0 to 10, so callers have to test the result
// before using it.
ObjectiveMark* markOf(const WVPlayer& p) {
    if (p.iTeam < 0 || p.iTeam > 1 || p.nSlot < 0 || p.nSlot > 10) return nullptr;
    return &gIndState.marks[p.iTeam][p.nSlot];
}

// row.slot indexes the whole list of 22 people, unlike WVPlayer::nSlot, which counts within a
// team.
const WVPlayer* personOf(const AI::HudIndicator& row) {
    if (row.slot >= kPeople) return nullptr;
    return &gWVWorld.player[row.slot];
}

// Starts the marks afresh for the frame. Has to run before the feed walk, because the drawers
// consume taskPending as they go.
void rebuildObjectives() {
    for (auto& team : gIndState.marks)
        for (ObjectiveMark& m : team)
            m.objective = m.markerDrawn = 0;
    const HudHooks& h = HUD_hooks();
    if (SettingsDatabase::Instance().GetIntDefault("CURRENT_GAME_MODE", 0) == 2 &&
        h.storyObjectivePlayers) {
        int ids[16];
        // The hook's count is clamped to the array's 16 entries, so a larger or negative answer
        // cannot carry the loop outside ids.
        const int n = std::clamp(h.storyObjectivePlayers(ids, 16), 0, 16);
        for (int i = 0; i < n; ++i) {
            // An id of 0 is an empty entry; without the skip it would match the first person whose
            // nPlayerId is 0.
            if (ids[i] == 0) continue;
            for (int person = 0; person < kPeople; ++person) {
                const WVPlayer& p = gWVWorld.player[person];
                if (p.nPlayerId != ids[i]) continue;
                if (ObjectiveMark* m = markOf(p)) m->objective = 1;
                break;
            }
        }
    }
    // Runs in every game mode, since this is also what drops a taskPending left over from the
    // frame before.
    for (auto& team : gIndState.marks)
        for (ObjectiveMark& m : team)
            m.taskPending = m.objective && !m.markerDrawn;
}

// Turns about the current origin, so the caller translates to the marker first. The frame's left
// edge lies on that origin and its height is centred, which makes the arrow reach outwards from
// the marker.
void blinkingArrow(float angle) {
    if (!gIndState.oscr) return;
    RM2D_pushMatrix();
    RM2D_rotate(angle);
    RM2D_pushColour();
    RM2D_multiplyColour(IND_arrowAlpha() << 24 | 0xFFFFFFu);
    RM2D_drawFrameNatural(gIndState.oscr, 0, -float(gIndState.oscr->height) / 2, 0xFFFFFFFFu);
    RM2D_popColour();
    RM2D_popMatrix();
}

// Room kept free inside the visible rectangle for the blinking arrow: its full width, or 0 when
// the frame is absent.
float margin() {
    return gIndState.oscr ? float(gIndState.oscr->width) : 0.0f;
}

// Draws a controlled player's marker and settles what happens to that player's objective. The
// place comes from IND_markerPosition; the colour follows the controller number held in values[0].
void playerMarker(const AI::HudIndicator& row) {
    const WVPlayer* p = personOf(row);
    if (!p) return;
    ObjectiveMark* mark = markOf(*p);
    if (firstPersonOwn(*p)) {
        // The player seen in first person gets no marker, so the task is marked as handled too;
        // otherwise the pass after the feed walk would still draw it.
        if (mark && mark->taskPending) {
            mark->markerDrawn = 1;
            mark->taskPending = 0;
        }
        return;
    }
    RM2DFrame* base = row.key == AI::HUDKEY_CONTROLLED_ON_BALL ? gIndState.wbal : gIndState.nbal;
    const IndicatorMarkerPlace place = IND_markerPosition(*p, margin());
    const uint32_t tint =
        MATCHSETUP_getRadarColour(MATCHSETUP_getControllerColourIndex(HUD_rowInt(row.values[0].f)));
    RM2D_pushMatrix();
    RM2D_translate(place.x, place.y);
    // On screen the marker moves up 11 pixels and the task stays pending, leaving room for the
    // objective marker drawn later at the same place. Off screen the task is consumed, so two
    // markers do not pile up at the edge.
    if (mark && mark->taskPending) {
        if (place.onScreen) {
            RM2D_translate(0, -11);
        } else {
            mark->markerDrawn = 1;
            mark->taskPending = 0;
        }
    }
    // The arrow goes first, so that the base frame drawn next covers its inner end.
    if (!place.onScreen) blinkingArrow(place.angle);
    if (base)
        RM2D_drawFrameNatural(base, -float(base->width) / 2, -float(base->height) / 2, 0xFFFFFFFFu);
    // The tinted frame lies over the base and is placed by the base's size, one pixel higher, so
    // the two frames have to match in size to line up.
    if (gIndState.user && base)
        RM2D_drawFrameNatural(gIndState.user, -float(base->width) / 2, -float(base->height) / 2 - 1,
                              tint);
    RM2D_popMatrix();
    // Where it went on the screen, for those checking the drawing ("PRINT_CHANNEL=graphics"):
    // said again when it has moved a few pixels.
    static int lastX = -1000, lastY = -1000;
    // Wide places are stretched by 4/3 to cancel the 0.75 scale of the render; the same 0.75
    // brings them back to viewport pixels, for example 800 to 600.
    const int x = int(gIndView.vpX + place.x * (gIndView.wide ? 0.75f : 1.0f));
    const int y = int(gIndView.vpY + place.y);
    if (place.onScreen && (std::abs(x - lastX) > 2 || std::abs(y - lastY) > 2)) {
        lastX = x;
        lastY = y;
        PRINT_channel(
            PRINT_CHANNEL_GRAPHICS, "IND - marker of person %d drawn at %d,%d (%dx%d, tint %08X)\n",
            int(row.slot), x, y, base ? base->width : 0, base ? base->height : 0, unsigned(tint));
    }
}

// Serves the marks still pending after the feed walk. On screen the frame stands upright; off
// screen it turns towards the player and blinks with the arrows' alpha.
void objectiveMarker(const WVPlayer& p) {
    if (!gIndState.task) return;
    const IndicatorMarkerPlace place = IND_markerPosition(p, margin());
    RM2D_pushMatrix();
    RM2D_pushColour();
    RM2D_translate(place.x, place.y);
    if (!place.onScreen) {
        // The angle is in turns and a player straight below the centre has 0.25, so taking 0.25
        // off leaves the frame unrotated at the bottom edge.
        RM2D_rotate(place.angle - 0.25f);
        RM2D_multiplyColour(IND_arrowAlpha() << 24 | 0xFFFFFFu);
    }
    RM2D_drawFrameNatural(gIndState.task, -float(gIndState.task->width) / 2, -5, 0xFFAAAAAAu);
    RM2D_popColour();
    RM2D_popMatrix();
}

// Draws a circle with a number on it: values[0] from 0 to 2 picks the frames dig1 to dig3, and
// another value leaves the circle without a number.
void sniperReceiver(const AI::HudIndicator& row) {
    const WVPlayer* p = personOf(row);
    if (!p) return;
    const IndicatorMarkerPlace place = IND_markerPosition(*p, margin());
    // The receiver's marker stands in for the objective marker, which would otherwise be drawn
    // over it after the walk.
    if (ObjectiveMark* mark = markOf(*p)) {
        mark->markerDrawn = 1;
        mark->taskPending = 0;
    }
    RM2D_pushMatrix();
    RM2D_pushColour();
    RM2D_translate(place.x, place.y);
    if (!place.onScreen) blinkingArrow(place.angle);
    // Halves the alpha of the circle and the digit. The arrow is drawn before this and keeps its
    // own strength.
    if (HUD_rowInt(row.values[1].f) == 0) RM2D_multiplyColour(0x80FFFFFFu);
    if (gIndState.circ)
        RM2D_drawFrameNatural(gIndState.circ, -float(gIndState.circ->width) / 2,
                              -float(gIndState.circ->height) / 2, 0xFFFFFFFFu);
    const int n = HUD_rowInt(row.values[0].f);
    if (n >= 0 && n < 3 && gIndState.dig[n])
        RM2D_drawFrameNatural(gIndState.dig[n], -float(gIndState.dig[n]->width) / 2,
                              -float(gIndState.dig[n]->height) / 2, 0xFFFFFFFFu);
    RM2D_popColour();
    RM2D_popMatrix();
}

// Projects a world-space rectangle about the aim point and fits the targ frame round its screen
// bounds. The box grows with the projection but does not get smaller than the frame itself.
void aimingBox() {
    RM2DFrame* targ = gIndState.targ;
    const AI::HudFeedRecord* feed = AI::HUD_getFeed();
    if (!targ || !feed) return;
    float aim[3];
    for (int i = 0; i < 3; ++i) {
        // The feed keeps the three coordinates as raw words; HudValue reads the same bits as a
        // float, where a plain conversion would give a wrong number.
        AI::HudValue v;
        v.i = feed->words[3 + i];
        aim[i] = v.f;
    }
    float cx = 0, cy = 0;
    bool front = false;
    IND_project(aim, true, &cx, &cy, &front);
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    // Bit 0 of corner picks the side in x and bit 1 the height, so corner 3 is aim + (67.1, 34.2,
    // 0).
    for (int corner = 0; corner < 4; ++corner) {
        const float p[3] = {aim[0] + (corner & 1 ? 1.0f : -1.0f) * kGoalWidth / 6.0f,
                            aim[1] + (corner & 2 ? 1.0f : -1.0f) * kGoalHeight / 4.0f, aim[2]};
        float x = 0, y = 0;
        IND_project(p, true, &x, &y, &front);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int w = targ->width, h = targ->height;
    const int n = std::max(w, int(maxX - minX)), m = std::max(h, int(maxY - minY));
    RM2D_pushMatrix();
    RM2D_translate(cx, cy);
    // Integer halves keep the offset from the centre in whole pixels: a box 101 wide moves left by
    // 50.
    RM2D_translate(float(-(n / 2)), float(-(m / 2)));
    if (n == w && m == h) {
        RM2D_drawFrameNatural(targ, 0, 0, 0xFFFFFFFFu);
    } else {
        // The frame stretched at its quarter lines: corners keep their size.
        const float fw = float(w), extraW = float(n - w);
        // Repeated u values stretch a single texture column over the added width. With w 64 and n
        // 100 the columns fall at 0, 16, 34, 66, 84 and 100: the gaps 16 to 34 and 66 to 84 take
        // the 36 extra pixels.
        const float xs[6] = {
            0, fw / 4, fw / 4 + extraW / 2, 3 * fw / 4 + extraW / 2, 3 * fw / 4 + extraW, float(n)};
        const float us[6] = {0, 0.25f, 0.25f, 0.75f, 0.75f, 1};
        // An odd remainder goes to the lower part: 7 extra rows split into 3 and 4, so the sum
        // still matches m.
        const int extraTop = (m - h) / 2, extraBottom = m - h - extraTop;
        float y = 0;
        // One strip of six columns with two vertices each, four floats a vertex: 48 floats. It
        // moves y on, so the order of the calls below is the order from top to bottom.
        auto band = [&](float height, float v0, float v1) {
            float pairs[48];
            for (int i = 0; i < 6; ++i) {
                const float top[4] = {xs[i], y, us[i], v0};
                const float bottom[4] = {xs[i], y + height, us[i], v1};
                std::copy(top, top + 4, pairs + 8 * i);
                std::copy(bottom, bottom + 4, pairs + 8 * i + 4);
            }
            RM2D_drawStrip(pairs, 12, targ, 0xFFFFFFFFu);
            y += height;
        };
        // Fills the added height with the single texture row v; a height of 0 draws nothing.
        auto extraBand = [&](float height, float v) {
            if (height <= 0) return;
            const float pairs[16] = {0,        y, 0, v, 0,        y + height, 0, v,
                                     float(n), y, 1, v, float(n), y + height, 1, v};
            RM2D_drawStrip(pairs, 4, targ, 0xFFFFFFFFu);
            y += height;
        };
        // The five heights add up to m. With h 32 and m 50 they are 8, 9, 16, 9 and 8.
        band(float(h) / 4, 0, 0.25f);
        extraBand(float(extraTop), 0.25f);
        band(float(h) / 2, 0.25f, 0.75f);
        extraBand(float(extraBottom), 0.75f);
        band(float(h) / 4, 0.75f, 1);
    }
    RM2D_popMatrix();
}

// Draws in world space, unlike the other feed drawers. values[0] is a turn about the y axis as a
// fraction of a full circle, so 0.25 becomes 90 degrees; values 1 to 3 are the position.
void kickArrow(const AI::HudIndicator& row) {
    if (!gIndState.arrow) return;
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.Rotate(row.values[0].f * 360.0f, 0, 1, 0);
    m.Translate(row.values[1].f, row.values[2].f, row.values[3].f);
    // Leaves 2D mode just for this draw; the caller's loop goes on with 2D markers and needs the
    // mode back on afterwards.
    SGR_set2DMode(0);
    SGRDA_setMatrix(gIndState.arrow, m);
    SGRDA_draw(gIndState.arrow, 2);
    SGR_set2DMode(1);
}

// Six vertices make two flat triangles at y 0: a shaft from the origin widening to 50 at z 400,
// and a head 100 wide there with its tip at z 470.
void buildArrow() {
    const float v[6][3] = {{0, 0, 0},     {-25, 0, 400}, {25, 0, 400},
                           {-50, 0, 400}, {0, 0, 470},   {50, 0, 400}};
    for (int i = 0; i < 6; ++i) {
        gIndState.arrowCoords[4 * i] = v[i][0];
        gIndState.arrowCoords[4 * i + 1] = v[i][1];
        gIndState.arrowCoords[4 * i + 2] = v[i][2];
        gIndState.arrowCoords[4 * i + 3] = 1.0f;
        gIndState.arrowColours[i] = 0xAABB2222u;
    }
    gIndState.arrow = SGSM_createGouraudDrawArray(gIndState.arrowCoords, gIndState.arrowColours);
    if (gIndState.arrow) SGRDA_setPrimType(gIndState.arrow, 2);
}

void lookUpFrames() {
    gIndState.wbal = frameOf("wbal");
    gIndState.nbal = frameOf("nbal");
    gIndState.user = frameOf("user");
    gIndState.oscr = frameOf("oscr");
    gIndState.task = frameOf("task");
    gIndState.circ = frameOf("circ");
    gIndState.dig[0] = frameOf("dig1");
    gIndState.dig[1] = frameOf("dig2");
    gIndState.dig[2] = frameOf("dig3");
    gIndState.targ = frameOf("targ");
}

RM2DSpriteSheet* sheetOfPage(TextureGroup* set, const char* id) {
    TexturePage* page = set ? SGSM_findPageById(set, SGSM_fourCC(id)) : nullptr;
    return page ? RM2D_createSpriteSheetFromPage("Effects::IndicatorTextures", page) : nullptr;
}

bool hudHidden() {
    const HudHooks& h = HUD_hooks();
    return gWVWorld.hud.bReplayPlaying || !gWVWorld.hud.bPopups ||
           (h.inMatchMenuOpen && h.inMatchMenuOpen());
}

} // namespace indicators

using namespace indicators;

// The sheet belongs to the caller, which has to free it with RM2D_freeSpriteSheet, as the purges
// do.
RM2DSpriteSheet* IND_createTeamLogoSheet(int side, bool small, const char* tag) {
    const HudHooks& h = HUD_hooks();
    ShapeRecord* logo = h.teamLogo ? h.teamLogo(side, small ? 1 : 0) : nullptr;
    return logo ? RM2D_createSpriteSheet(tag, logo) : nullptr;
}

// The sheets go in before lookUpFrames, which searches gIndState.sheets.main. Sheets already
// installed are not freed here, so a purge belongs between two inits.
void RMINDICATOR_initWithSheets(const IndicatorSheets& sheets) {
    gIndState.sheets = sheets;
    lookUpFrames();
    for (auto& team : gIndState.marks)
        for (ObjectiveMark& m : team)
            m = ObjectiveMark{};
    buildArrow();
}

// A null node still gives the crests and logos, which come through the hook and not from the
// node's texture set.
void RMINDICATOR_init(SGRObject* node, void*) {
    TextureGroup* set = node ? SGR_getTextureSet(node, 0) : nullptr;
    IndicatorSheets sheets{};
    sheets.main = sheetOfPage(set, "indc");
    sheets.competition = sheetOfPage(set, "chmp");
    sheets.homeCrest = IND_createTeamLogoSheet(0, true, "Effects::IndicatorTextures");
    sheets.homeLogo = IND_createTeamLogoSheet(0, false, "Effects::IndicatorTextures");
    sheets.awayCrest = IND_createTeamLogoSheet(1, true, "Effects::IndicatorTextures");
    sheets.awayLogo = IND_createTeamLogoSheet(1, false, "Effects::IndicatorTextures");
    RMINDICATOR_initWithSheets(sheets);
}

void RMINDICATOR_purge(SGRObject*, void*) {
    // The arrow's draw array goes with the scene's draw arrays, destroyed before this purge.
    for (RM2DSpriteSheet* s :
         {gIndState.sheets.main, gIndState.sheets.competition, gIndState.sheets.homeCrest,
          gIndState.sheets.homeLogo, gIndState.sheets.awayCrest, gIndState.sheets.awayLogo})
        RM2D_freeSpriteSheet(s);
    // The on-field node has an init and purge of its own, so it survives the reset that drops the
    // frame pointers into the freed sheets.
    SGRObject* onField = gIndState.onFieldNode;
    gIndState = State{};
    gIndState.onFieldNode = onField;
}

RM2DSpriteSheet* RMINDICATOR_getMainSheet() {
    return gIndState.sheets.main;
}
RM2DSpriteSheet* RMINDICATOR_getCompetitionSheet() {
    return gIndState.sheets.competition;
}
RM2DSpriteSheet* RMINDICATOR_getHomeCrestSheet() {
    return gIndState.sheets.homeCrest;
}
RM2DSpriteSheet* RMINDICATOR_getHomeLogoSheet() {
    return gIndState.sheets.homeLogo;
}
RM2DSpriteSheet* RMINDICATOR_getAwayCrestSheet() {
    return gIndState.sheets.awayCrest;
}
RM2DSpriteSheet* RMINDICATOR_getAwayLogoSheet() {
    return gIndState.sheets.awayLogo;
}

void IND_setMarkersAllowed(bool allowed) {
    gMarkersAllowed = allowed;
}

IndicatorView& IND_view() {
    return gIndView;
}

// The cap is reached at a pulse of about 0.753, so the arrow fades in over three quarters of the
// cycle, holds, then drops to 0.
uint32_t IND_arrowAlpha() {
    return uint32_t(std::min(192.0f, gIndView.pulse * 255.0f));
}

void IND_buildView() {
    float x = 0, y = 0, w = 0, h = 0;
    SGR_getViewportRect(0, &x, &y, &w, &h);
    const float* safe = RM_getSafeFrame();
    gIndView.vpX = x;
    gIndView.vpY = y;
    gIndView.vpWidth = w;
    gIndView.vpHeight = h;
    // Intersects the viewport with the safe frame and makes the result relative to the viewport. A
    // 640 x 480 viewport at 0,0 with the safe frame 32, 24, 576, 432 gives left 32, top 24, right
    // 608 and bottom 456.
    const float cx = std::max(x, safe[0]), cy = std::max(y, safe[1]);
    const float cw = w - (cx - x), chh = h - (cy - y);
    gIndView.left = cx - x;
    gIndView.top = cy - y;
    gIndView.right = gIndView.left + std::min(cw, safe[0] + safe[2] - cx);
    gIndView.bottom = gIndView.top + std::min(chh, safe[1] + safe[3] - cy);
    gIndView.wide = SGR_isWidescreen() != 0;
    if (gIndView.wide) {
        gIndView.left *= 4.0f / 3.0f;
        gIndView.right *= 4.0f / 3.0f;
    }
    SGR_getViewMatrix(&gIndView.view);
    SGR_getProjectionMatrix(&gIndView.projection);
    // Ticks in half a second, at least 1 so that the remainder is defined. At rate 100 the cycle
    // is 50 ticks, and tick 75 gives a pulse of 0.5.
    const uint32_t half = std::max(1u, hookRate() / 2);
    gIndView.pulse = float(hookTicks() % half) / float(half);
}

// Takes a world point through the view and projection as a row vector, then to viewport pixels
// with y growing downwards. Needs a current gIndView. applyWide suits results drawn directly under
// the 0.75 scale.
void IND_project(const float p[3], bool applyWide, float* sx, float* sy, bool* inFront) {
    const Matrix44& V = gIndView.view;
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = p[0] * V.m[0][c] + p[1] * V.m[1][c] + p[2] * V.m[2][c] + V.m[3][c];
    *inFront = true;
    if (v[2] > 0) {
        // Behind the camera: mirrored, so the clamp puts it on the near edge's side.
        v[0] = -v[0];
        v[1] = -v[1];
        *inFront = false;
    }
    const Matrix44& P = gIndView.projection;
    float c4[4];
    for (int c = 0; c < 4; ++c)
        c4[c] = v[0] * P.m[0][c] + v[1] * P.m[1][c] + v[2] * P.m[2][c] + v[3] * P.m[3][c];
    // A w of exactly 0 is replaced by a tiny value to keep the divisions finite; the place then
    // lands far outside and gets clamped by IND_markerPosition.
    const float w = c4[3] != 0.0f ? c4[3] : 1e-6f;
    *sx = (c4[0] / w + 1.0f) * gIndView.vpWidth * 0.5f;
    *sy = (1.0f - c4[1] / w) * gIndView.vpHeight * 0.5f;
    if (applyWide && gIndView.wide) *sx *= 4.0f / 3.0f;
}

// Finds where a marker goes for a point above the person, its height following fVerticalScale.
// Inside the visible rectangle less the margin it stays there; otherwise it slides to the edge and
// carries the angle for the arrow.
IndicatorMarkerPlace IND_markerPosition(const WVPlayer& person, float m) {
    const float point[3] = {person.position.x, person.position.y + 96.8f * person.fVerticalScale,
                            person.position.z};
    float sx = 0, sy = 0;
    bool front = true;
    // Asks for x without the wide stretch, because the stretch is applied to the finished place at
    // the end and would otherwise count twice.
    IND_project(point, false, &sx, &sy, &front);
    // A person behind the camera is put on the bottom line, which fails the test below, so such a
    // marker goes to the edge even if its x lies inside.
    const float my = front ? sy - 16.0f : gIndView.bottom;
    IndicatorMarkerPlace out{};
    if (gIndView.left + m <= sx && sx < gIndView.right - m && gIndView.top + m <= my &&
        my < gIndView.bottom - m) {
        out = {sx, my, 0.0f, true};
    } else {
        const float hw = (gIndView.right - gIndView.left) / 2 - m,
                    hh = (gIndView.bottom - gIndView.top) / 2 - m;
        // Offsets from the viewport's centre. Each clamp scales both by the same factor, which
        // keeps the direction: with hw 300, t -600 and u 100 become -300 and 50.
        float t = sx - gIndView.vpWidth / 2, u = my - gIndView.vpHeight / 2;
        if (t < -hw) {
            u *= -hw / t;
            t = -hw;
        }
        if (t > hw) {
            u *= hw / t;
            t = hw;
        }
        // The vertical clamps come second and can just shrink t further, so the horizontal limit
        // still holds after them.
        if (u < -hh) {
            t *= -hh / u;
            u = -hh;
        }
        if (u > hh) {
            t *= hh / u;
            u = hh;
        }
        out = {gIndView.vpWidth / 2 + t, gIndView.vpHeight / 2 + u, MATH_atan2(u, t), false};
    }
    // Cut to whole viewport pixels before the stretch: 300.7 becomes 300, then 400 when wide, and
    // the render's 0.75 scale brings it back to 300.
    out.x = std::trunc(out.x);
    out.y = std::trunc(out.y);
    if (gIndView.wide) out.x *= 4.0f / 3.0f;
    return out;
}

void RMINDICATOR_render(SGRObject*, void*) {
    if (hudHidden()) return;
    IND_buildView();
    rebuildObjectives();
    SGR_set2DMode(1);
    // Squeezes x so that sprites keep their proportions on a wide screen; the places drawn under
    // it were stretched by 4/3 to match.
    if (gIndView.wide) {
        RM2D_pushMatrix();
        RM2D_scale(0.75f, 1.0f);
    }
    bool anyMarker = false;
    const HudHooks& h = HUD_hooks();
    // Both renders walk the same feed, so each rewinds before it starts reading.
    AI::HUDFEED_rewindIndicators();
    while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator()) {
        switch (row->key) {
        case AI::HUDKEY_CONTROLLED:
        case AI::HUDKEY_CONTROLLED_ON_BALL:
            if (!gMarkersAllowed) break;
            anyMarker = true;
            playerMarker(*row);
            break;
        case 27:
            sniperReceiver(*row);
            break;
        case 38: {
            const AI::HudFeedRecord* feed = AI::HUD_getFeed();
            if (HUD_isRestartSideLocal() && !(h.sequenceOnScreen && h.sequenceOnScreen()) && feed &&
                feed->words[1] != 0)
                aimingBox();
            break;
        }
        case 43:
            if (HUD_isRestartSideLocal()) kickArrow(*row);
            break;
        default:
            break;
        }
    }
    // Comes after the walk, when the drawers have taken the tasks they cover. Without a controlled
    // player's row in the feed no objective marker is drawn.
    if (anyMarker)
        for (int person = 0; person < kPeople; ++person) {
            const WVPlayer& p = gWVWorld.player[person];
            const ObjectiveMark* mark = markOf(p);
            if (mark && mark->taskPending) objectiveMarker(p);
        }
    // Queued sprites go out while 2D mode is still on; the mode is switched off last.
    RM2D_flush();
    if (gIndView.wide) RM2D_popMatrix();
    SGR_set2DMode(0);
}

void RMINDICATORONFIELD_init(SGRObject* node, void*) {
    gIndState.onFieldNode = node;
}

void RMINDICATORONFIELD_purge(SGRObject*, void*) {
    gIndState.onFieldNode = nullptr;
}

// Draws a band across the whole field width for a presentation row: ten quads of a tenth each,
// from -w/2 to w/2, 16 deep and centred on the z in values[0].
void RMINDICATORONFIELD_render(SGRObject*, void*) {
    if (!gWVWorld.hud.bOnFieldIndicators) return;
    AI::HUDFEED_rewindIndicators();
    while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator()) {
        if (row->key != AI::HUDKEY_PRESENTATION) continue;
        const float z = row->values[0].f, w = gWVWorld.pitch.fFieldWidth;
        RMDRAWONFIELD_begin();
        float x = -w / 2;
        for (int i = 0; i < 10; ++i, x += w / 10)
            RMDRAWONFIELD_drawQuad(nullptr, x, z - 8, w / 10, 16, 0x66FFC104u);
        RMDRAWONFIELD_end();
    }
}
