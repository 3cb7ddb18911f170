/*
 * Runs one full-screen transition at a time, chosen by row from a table and timed by a clock
 * rather than by the number of draws. RMTransitions_StartSide stops the running one, gives the
 * next its logo and hold flag, notes the start tick and fires the event. RMTransitions_Draw turns
 * the ticks since then into a frame and draws it, holds the last one or ends. The transition
 * objects are shared globals, and gTransitions records which is current. RMTransitions_init and
 * RMTransitions_load come before the first start, since load decides between ball and star ball.
 */
#include "scene/transitions/transitions.h"

#include "match/event_bus.h"
#include "platform/maths.h"
#include "platform/timer.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/texture_pages.h"
#include "scene/transitions/screen_grab.h"
#include "scene/transitions/star_ball.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>

namespace transitions_detail {

constexpr int kTrEventTransition = 154;
constexpr float kTrPi = 3.14159265358979f;

// Each row is kind, logo choice, then the event value for side 0 and side 1. Row 7, {6, 1, {4,
// 5}}, flies the ball with the side's own logo and announces 4 or 5. The fades announce 6 for both
// sides, and row 0 has kind 0 and starts nothing.
const TransitionRow kTrRows[kTransitionRows] = {
    {0, 0, {6, 6}}, {2, 0, {6, 6}}, {1, 0, {6, 6}}, {6, 1, {0, 0}}, {5, 0, {6, 6}}, {6, 1, {0, 0}},
    {5, 0, {6, 6}}, {6, 1, {4, 5}}, {6, 1, {4, 5}}, {6, 1, {4, 5}}, {6, 1, {4, 5}}, {6, 1, {1, 1}},
    {3, 0, {6, 6}}, {6, 1, {4, 5}}, {4, 0, {6, 6}}, {6, 2, {4, 4}}, {6, 3, {5, 5}},
};

// The pages are borrowed from the scene node's texture groups: purging only forgets the pointers
// and frees nothing.
struct TransitionLogoSet {
    TexturePage* logo = nullptr;
    TexturePage* small = nullptr;
};

// Reset runs when the match scene loads, Setup at each start, Draw with a frame from 0 to length -
// 1, and End when the transition stops for whatever reason. Objects are reused, so Setup must
// overwrite what the previous run left behind.
class RMTransition {
  public:
    explicit RMTransition(int32_t length) : length(length) {}
    virtual ~RMTransition() = default;
    virtual void Reset() {}
    virtual void Setup(TexturePage* page, int holdLast) {
        logo = page;
        hold = holdLast;
    }
    virtual void Draw(int frame) = 0;
    virtual void End() {}
    virtual void Clear() {}

    // In frames of a sixtieth of a second, whatever the display rate: 15 is a quarter of a second,
    // 45 three quarters.
    int32_t length;
    TexturePage* logo = nullptr;
    int hold = 0;
};

// Packs an opaque grey. The level must be within 0 to 255, since a larger one would spill into the
// next channel; trLevelOf guarantees that.
uint32_t trGrey(int level) {
    return 0xFF000000u | uint32_t(level) << 16 | uint32_t(level) << 8 | uint32_t(level);
}

int trLevelOf(float k) {
    return std::clamp(int(k * 255.0f), 0, 255);
}

// Kinds 1-5: fades of black, white or the frozen frame.
class FadeTransition final : public RMTransition {
  public:
    explicit FadeTransition(int kind) : RMTransition(kind == 5 ? 45 : 15), kind_(kind) {}
    void Draw(int frame) override {
        // Divides by length - 1 so that the last frame reaches exactly 1; a one-frame transition
        // goes straight to 1 instead of dividing by zero.
        const float t = length > 1 ? float(frame) / float(length - 1) : 1.0f;
        const int level = trLevelOf(1.0f - t);
        switch (kind_) {
        case 1:
            // Alpha stays full while the grey falls from 255 to 0, so this one darkens. Kind 2
            // does the reverse: the colour stays black and the alpha falls.
            SGSM_drawScreenQuad(trGrey(level), true, false);
            break;
        case 2:
            SGSM_drawScreenQuad(uint32_t(level) << 24, false, true);
            break;
        case 3:
            // The opaque quad must come first: the second one lays white over it with alpha rising
            // from 0 to 255.
            SGSM_drawScreenQuad(0xFFFFFFFFu, true, false);
            SGSM_drawScreenQuad(uint32_t(trLevelOf(t)) << 24 | 0x00FFFFFFu, false, true);
            break;
        case 4:
            SGSM_drawScreenQuad(uint32_t(level) << 24 | 0x00FFFFFFu, false, true);
            break;
        default:
            // Without a grab there is no picture to fade from; the frames still run.
            if (SGSM_hasScreenGrab())
                SGSM_drawScreenQuad(uint32_t(level) << 24 | 0x00FFFFFFu, true, true);
            break;
        }
    }

  private:
    int kind_;
};

TransitionBallDrawer gTrBallDrawer = nullptr;

bool trStoryStarBall() {
    const int type = SettingsDatabase::Instance().GetInt("STORY/STORY_GAME_TYPE");
    return type == 1 || type == 2;
}

Matrix44 trIdentity() {
    Matrix44 m;
    MATRIX_identity(&m);
    return m;
}

// Kind 6: a ball (or the star ball in story games) flies across the screen, and behind it a
// tinted frozen frame is wiped away along a slanted edge and a soft-edged disc around it.
class FlyingBallTransition final : public RMTransition {
  public:
    FlyingBallTransition() : RMTransition(70) {}
    // Settles on ball or star ball until the next load, so a story setting changed in between does
    // not affect a wipe already under way. The view matrix depends on that choice, as does the
    // path in Draw.
    void Reset() override {
        star_ = trStoryStarBall();
        view_ = trIdentity();
        view_.Translate(0.0f, 0.0f, star_ ? -12.0f : -15.0f);
        if (star_) {
            StarBall_showAll();
            StarBall_setOffsetAll(StarBall_restOffset());
            StarBall_setParamAll(2.0f);
            StarBall_setColourAll(0.0f, 0.0f, 1.0f, 0.0f);
        }
    }
    // The star ball's state is global and may have been changed since Reset, so what the wipe
    // needs is written again at every start. The logo page becomes the stars' reflection.
    void Setup(TexturePage* page, int holdLast) override {
        RMTransition::Setup(page, holdLast);
        if (star_) {
            StarBall_setReflectionAll(page);
            StarBall_setAlphaAll(1.0f);
            StarBall_setParamAll(1.4f);
        }
    }
    void Draw(int frame) override {
        const float t = length > 1 ? float(frame) / float(length - 1) : 1.0f;
        // Both paths run from lower left to upper right and pass through the origin at t = 0.5.
        const Vector3 from = star_ ? Vector3{-15, -9, 0} : Vector3{-20, -11, 0};
        const Vector3 to = star_ ? Vector3{15, 9, 0} : Vector3{20, 11, 0};
        const Vector3 at = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                            from.z + (to.z - from.z) * t};
        Vector3 angles = {10.0f * t - 5.0f, 90.0f * t - 9.0f, 30.0f};
        if (!star_ && gWVWorld.ball.nWhichBall == 58) angles = {0.0f, -80.0f - 10.0f * t, -80.0f};
        // The translation comes first, so the rotations turn the ball about its own centre and
        // leave its position on the path unchanged.
        Matrix44 object = trIdentity();
        object.TranslateVec(at);
        object.Rotate(angles.x, 1, 0, 0);
        object.Rotate(angles.y, 0, 1, 0);
        object.Rotate(angles.z, 0, 0, 1);

        float fov = 0, nearPlane = 0, farPlane = 0;
        // The caller's projection is saved here and put back at the end. The wipe's own must be
        // set before drawWipe, which uses it to find where the ball appears on screen.
        SGR_getProjection(&fov, &nearPlane, &farPlane);
        SGR_setProjection(60.0f, 1.0f, 100.0f);
        int red = 130, green = 150;
        // The tint starts white and reaches 130, 150, 255 at t = 0.4, where it joins the constant
        // colour without a jump. At t = 0.2, k is 0.5, giving a red of 192 and a green of 202.
        if (t < 0.4f) {
            const float k = 2.5f * t;
            red = int(255.0f - 125.0f * k);
            green = int(255.0f - 105.0f * k);
        }
        const uint32_t tint = 0xFF0000FFu | uint32_t(red) << 16 | uint32_t(green) << 8;
        // Drawn before the ball and without depth writes, so the ball appears in front of it.
        drawWipe(at, tint);
        if (star_) {
            StarBall_setViewMatrix(view_);
            StarBall_setModelMatrix(object);
            StarBall_setReflectionFrame(object);
            StarBall_draw();
        } else if (gTrBallDrawer) {
            gTrBallDrawer(object, view_);
        }
        SGR_setProjection(fov, nearPlane, farPlane);
    }

  private:
    void drawWipe(const Vector3& at, uint32_t tint) {
        const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
        Matrix44 projection;
        SGR_getProjectionMatrix(&projection);
        Vector4 clip;
        Vector3 eye;
        MATRIX_transformPoint(&at, &view_, &eye);
        MATRIX_transform4(&eye, &projection, &clip);
        // A zero w would divide by zero; the centre then falls in the middle of the screen.
        const float px = clip.w != 0.0f ? clip.x / clip.w : 0.0f;
        const float py = clip.w != 0.0f ? clip.y / clip.w : 0.0f;
        // Clip coordinates from -1 to 1 become pixels, with y turned over because pixel rows count
        // downwards.
        const float cx = w / 2 + w / 2 * px, cy = h / 2 - h / 2 * py;
        SGR_set2DMode(1);
        SGSM_setZWrite(0);
        SGSM_setDepthTest(0);
        SGSM_setBlendMode(3);
        SGSM_setTextureToScreenGrab();
        // Texture coordinates are the pixel's share of the screen, so the grab lines up with the
        // picture it was taken from wherever the wipe's edge runs.
        const auto vertex = [&](float x, float y, uint32_t colour) {
            SGSM_setColour(colour);
            SGSM_setUV(w > 0 ? x / w : 0.0f, h > 0 ? y / h : 0.0f);
            SGSM_vertexXYZW(x, y, 0.0f, 1.0f);
        };
        // While the ball's centre is still left of the screen or below it, the frozen frame covers
        // everything.
        if (cx < 0.0f || cy >= h) {
            SGSM_begin(3);
            vertex(0, 0, tint), vertex(w, 0, tint), vertex(0, h, tint), vertex(w, h, tint);
            SGSM_end();
        } else {
            // The edge passes through the ball's centre and moves 0.6 pixels right for each pixel
            // down. With the ball at 320, 240 on a 640 by 480 screen it runs from x = 176 at the
            // top to 464 at the bottom, and the frozen frame remains to its right.
            const float top = cx - 0.6f * cy, bottom = cx + 0.6f * (h - cy);
            // The bottom end always lies right of the top end, so once the top has left the screen
            // the whole strip has.
            if (top < w) {
                SGSM_begin(3);
                vertex(top, 0, tint), vertex(w, 0, tint), vertex(bottom, h, tint);
                vertex(w, h, tint);
                SGSM_end();
            }
            constexpr int kTrSegments = 36;
            const auto point = [&](int i, float r, float* x, float* y) {
                const float a = 2.0f * kTrPi * float(i) / float(kTrSegments);
                *x = cx + r * std::cos(a);
                *y = cy + r * std::sin(a);
            };
            SGSM_begin(2);
            // One triangle from the centre for every 10 degrees, keeping a disc of frozen frame
            // around the ball on the side already wiped.
            for (int i = 0; i < kTrSegments; ++i) {
                float x0, y0, x1, y1;
                point(i, 250.0f, &x0, &y0);
                point(i + 1, 250.0f, &x1, &y1);
                vertex(cx, cy, tint), vertex(x0, y0, tint), vertex(x1, y1, tint);
            }
            SGSM_end();
            SGSM_setBlendMode(0);
            SGSM_begin(3);
            // Runs one step past the last segment to repeat the first pair and close the ring.
            // Alpha goes from full at radius 250 to zero at 300.
            for (int i = 0; i <= kTrSegments; ++i) {
                float x, y;
                point(i, 250.0f, &x, &y);
                vertex(x, y, tint);
                point(i, 300.0f, &x, &y);
                vertex(x, y, tint & 0x00FFFFFFu);
            }
            SGSM_end();
        }
        // Depth testing and writing must be back on before Draw goes on to the ball itself.
        SGSM_setZWrite(1);
        SGSM_setDepthTest(1);
        SGR_set2DMode(0);
    }

    bool star_ = false;
    Matrix44 view_ = trIdentity();
};

struct TransitionState {
    RMTransition* current = nullptr;
    int kind = 0;
    uint32_t startTicks = 0;
    int frame = -1;
    int32_t disabled = 0;
    TransitionLogoSet sets[2]; // A, B
};

FadeTransition gTrFade1(1), gTrFade2(2), gTrFade3(3), gTrFade4(4), gTrFade5(5);
FlyingBallTransition gFlyingBall;
// Indexed by kind - 1. RMTransitions_load also relies on the five fades coming first.
RMTransition* const gTrKinds[6] = {&gTrFade1, &gTrFade2, &gTrFade3,
                                   &gTrFade4, &gTrFade5, &gFlyingBall};
TransitionState gTransitions;

uint32_t trTimerTicks() {
    return TIMER_getcount();
}
uint32_t trTimerRate() {
    return TIMER_getrate();
}
TransitionClock gTrClock = {&trTimerTicks, &trTimerRate};

// Logo choice 1 follows the side, 2 and 3 name a set regardless of it, and anything else gives no
// page. Row 7 for side 1 thus takes set B.
TexturePage* trLogoFor(const TransitionRow& row, int side) {
    const int set = row.logo == 1 ? (side ? 1 : 0) : row.logo == 2 ? 0 : row.logo == 3 ? 1 : -1;
    return set < 0 ? nullptr : gTransitions.sets[set].logo;
}

void trStop() {
    if (gTransitions.current) gTransitions.current->End();
    gTransitions.current = nullptr;
    gTransitions.kind = 0;
    gTransitions.frame = -1;
}

} // namespace transitions_detail

using namespace transitions_detail;

// Clamps instead of refusing: -5 gives row 0 and 99 gives row 16, whereas a start with either does
// nothing.
const TransitionRow& RMTransitions_row(int row) {
    return kTrRows[std::clamp(row, 0, kTransitionRows - 1)];
}

void RMTransitions_Init_Textures(SGRObject* node, void* sideFlag) {
    TransitionLogoSet& set =
        gTransitions.sets[sideFlag && *static_cast<const int32_t*>(sideFlag) ? 0 : 1];
    const int groups = node ? SGR_getTextureSetCount(node) : 0;
    for (int i = 0; i < groups; ++i) {
        TextureGroup* group = SGR_getTextureSet(node, i);
        if (!group) continue;
        // The page id only tells what kind of group this is; the page kept is the group's first.
        // If several groups match, the last one wins.
        if (SGSM_findPageById(group, SGSM_fourCC("logo")))
            set.logo = SGSM_getGroupPage(group, 0);
        else if (SGSM_findPageById(group, SGSM_fourCC("smal")))
            set.small = SGSM_getGroupPage(group, 0);
    }
}

void RMTransitions_Purge_Textures(SGRObject*, void*) {
    gTransitions.sets[0] = gTransitions.sets[1] = TransitionLogoSet{};
}

void RMTransitions_init() {
    SettingsDatabase::Instance().BindInt("DISABLE_TRANSITIONS", &gTransitions.disabled);
    StarBall_init();
    StarBall_setupSymbols();
}

// The flying ball's 70 frames come from its constructor, so only the fades' lengths are set here.
void RMTransitions_load() {
    const int32_t lengths[5] = {15, 15, 15, 15, 45};
    for (int i = 0; i < 5; ++i)
        gTrKinds[i]->length = lengths[i];
    gFlyingBall.Reset();
}

void RMTransitions_leave() {
    trStop();
    gFlyingBall.Clear();
}

void RMTransitions_StartSide(int row, int side, float value, int hold) {
    // All refusals come before trStop, so a bad or empty row leaves the running transition alone.
    if (gTransitions.disabled || row < 0 || row >= kTransitionRows) return;
    const TransitionRow& r = kTrRows[row];
    if (r.kind < 1 || r.kind > 6) return;
    trStop();
    RMTransition* next = gTrKinds[r.kind - 1];
    gTransitions.current = next;
    gTransitions.kind = r.kind;
    next->Setup(trLogoFor(r, side), hold);
    // Time counts from the start, not from the first draw, so a late first draw skips frames.
    gTransitions.startTicks = gTrClock.ticks ? gTrClock.ticks() : 0;
    // The value goes out as a whole number; one no int holds goes out as 0.
    const int32_t whole = value > -2147483648.0f && value < 2147483648.0f ? int32_t(value) : 0;
    const int32_t payload[2] = {r.eventValue[side ? 1 : 0], whole};
    // Fired last, so a handler that asks for the kind or length already sees the new transition.
    MatchEventBus::Fire(kTrEventTransition, payload, int(sizeof payload));
}

void RMTransitions_Start(int row, int side, int hold) {
    RMTransitions_StartSide(row, side, 0.0f, hold);
}

void RMTransitions_StartValue(int row, float value, int hold) {
    RMTransitions_StartSide(row, 0, value, hold);
}

void RMTransitions_Draw(int depthCleared) {
    RMTransition* t = gTransitions.current;
    if (!t) return;
    if (!depthCleared) SGR_clearDepth();
    const uint32_t now = gTrClock.ticks ? gTrClock.ticks() : 0;
    const uint32_t rate = gTrClock.rate ? gTrClock.rate() : 0;
    // Whole frames at 60 a second, counted exactly (no rounding of 60 / rate).
    const uint64_t elapsed = uint32_t(now - gTransitions.startTicks);
    // The unsigned tick difference survives a wrap of the counter: from 0xFFFFFFF6 to 4 is 14
    // ticks. The product is taken in 64 bits and capped before it is narrowed to int. A rate of 0
    // gives frame 0 for good, so the transition never ends by itself.
    int frame = rate ? int(std::min<uint64_t>(elapsed * 60u / rate, 1u << 30)) : 0;
    if (frame >= t->length) {
        if (!t->hold) {
            // The call that finds the time used up draws nothing; the last frame was the previous
            // one.
            trStop();
            return;
        }
        frame = t->length - 1;
    }
    gTransitions.frame = frame;
    t->Draw(frame);
}

int RMTransitions_getLength() {
    return gTransitions.current ? gTransitions.current->length : -1;
}

// Also -1 between a start and its first draw.
int RMTransitions_getFrame() {
    return gTransitions.frame;
}

int RMTransitions_getKind() {
    return gTransitions.kind;
}

TexturePage* RMTransitions_getLogoA(int small) {
    return small ? gTransitions.sets[0].small : gTransitions.sets[0].logo;
}

TexturePage* RMTransitions_getLogoB(int small) {
    return small ? gTransitions.sets[1].small : gTransitions.sets[1].logo;
}

// The struct is copied, so the caller's need not outlive the call. Change the clock only while
// nothing runs, because the start tick was read from the old one.
void RMTransitions_setClock(const TransitionClock* clock) {
    gTrClock = clock ? *clock : TransitionClock{&trTimerTicks, &trTimerRate};
}

void RMTransitions_setBallDrawer(TransitionBallDrawer drawer) {
    gTrBallDrawer = drawer;
}
