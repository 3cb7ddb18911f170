/*
 * Splits the match picture into views and draws the scene once for each. OVERLAY_render drives it:
 * it moves the selected layout on in time, then takes each view's rectangle and pass set from that
 * layout and its viewpoint from the camera its group names. The layouts, cameras and groups live
 * in one heap object made by OVERLAY_create; without it, or with the pass disabled, the scene is
 * drawn once with the world camera's lens. What a view changes in the world flags is put back
 * after that view, and the projection, view matrix and pass mask after the last.
 */
#include "scene/overlay/overlay_layers.h"

#include "platform/error.h"
#include "platform/timer.h"
#include "scene/core/debug_camera.h"
#include "scene/overlay/pip_manager_cam.h"
#include "scene/overlay/view_camera.h"
#include "scene/sgr/sgr.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/system/screen_rect.h"
#include "scene/system/sgsm_system.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace overlay_layers_detail {

constexpr float kOvRadiansToDegrees = 57.2957795f;
// In a 480-unit layout the 4:3 picture starts at 51.3 and ends 63.14 above the bottom. Truncated,
// that is 51 to 416, numbers PanelLayer writes out by hand, so a change here needs one there too.
constexpr float kOvTopLine = 0.106875f * 480.0f;
constexpr float kOvBottomMargin = 0.13154167f * 480.0f;
// Index into gWVWorld.player. The manager's camera uses the same number for its bones; if the two
// differ, the window follows one person and draws another.
constexpr int kOvManagerRecord = 25;
constexpr float kOvPi = 3.14159265358979f;

// ---- Pass sets ---------------------------------------------------------------------------------

// A scene without one of the passes a set is bounded by draws nothing of that set (rather than
// every pass from the first): said once per name.
int ovFindPass(SGSMScene* scene, const char* name) {
    const int index = SGSM_findNode(scene, name);
    if (index < 0) {
        // Names are compared by address and the pointer is kept, so callers must pass string
        // literals. Once eight names are stored, another missing one goes unreported, but the
        // negative index is still returned.
        static const char* reported[8] = {};
        for (const char*& r : reported) {
            if (r == name) break;
            if (!r) {
                r = name;
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "OVERLAY - the scene has no pass \"%s\": its views leave it out.\n",
                              name);
                break;
            }
        }
    }
    return index;
}

// The range includes last. A failed search may be passed straight in: a negative first, or a last
// below first, enables nothing.
void ovEnableRange(SGSMScene* scene, int first, int last) {
    if (first >= 0 && last >= first) SGSM_enableNodeRange(scene, first, last, 1);
}

void ovDisablePass(SGSMScene* scene, const char* name) {
    const int index = ovFindPass(scene, name);
    if (index >= 0) SGSM_enableNode(scene, index, 0);
}

void ovMainPasses(SGSMScene* scene) {
    // The mask is emptied before the searches, so a scene without one of the two passes ends with
    // nothing enabled rather than with the passes of the view before.
    SGSM_setPassMask(scene, 0);
    const int first = ovFindPass(scene, "MPre0"), last = ovFindPass(scene, "MOverRend0");
    if (last >= 0) ovEnableRange(scene, first, last);
}

void ovWindowPasses(SGSMScene* scene) {
    SGSM_setPassMask(scene, 0);
    const int first = ovFindPass(scene, "MPre0"), over = ovFindPass(scene, "MOverRend0");
    // Ends two nodes short of MOverRend0: with that pass at index 20 the last one enabled is 18.
    // The two passes below are switched off afterwards because the range may just have switched
    // them on.
    if (over >= 0) ovEnableRange(scene, first, over - 2);
    ovDisablePass(scene, "MRend4");
    ovDisablePass(scene, "MRend6");
}

void ovBannerPasses(SGSMScene* scene) {
    SGSM_setPassMask(scene, 0);
    const int index = ovFindPass(scene, "TRend0");
    if (index >= 0) SGSM_enableNode(scene, index, 1);
}

// ---- Rectangles --------------------------------------------------------------------------------

struct OverlayRect4 {
    float x, y, w, h;
};

// No clamp here: k of 0 gives a and 1 gives b, and WindowLayer keeps its blend within those
// limits.
OverlayRect4 ovLerp(const OverlayRect4& a, const OverlayRect4& b, float k) {
    return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.w + (b.w - a.w) * k,
            a.h + (b.h - a.h) * k};
}

// The answer for a view number a layout does not have, and for a query while no layouts exist.
OverlayRect ovDefaultRect() {
    return OverlayRect{0, 0, 64, 64, 0, 0, 0};
}

// The main view: a widescreen picture fills the screen; a 4:3 one is the broadcast's band between
// the strip for the clock and score above it and the margin below it.
OverlayRect ovMainRect() {
    if (SGR_isWidescreen()) return OverlayRect{0, 0, 640, 480, 0, 0, 0};
    // The height works out as -51 - int(63.14 - 480) = -51 + 416 = 365.
    const int top = int(kOvTopLine);
    return OverlayRect{0, top, 640, -top - int(kOvBottomMargin - 480.0f), 0, 0, 0};
}

// Turns 640x480 layout units into pixels, truncating: on a 1280x960 screen x 56 becomes 112. With
// positionOnly the width and height stay as they are, which the views drawn with the banner pass
// use. The border is not scaled.
void ovScaleToScreen(OverlayRect* r, bool positionOnly) {
    const float sx = SGR_getScreenWidth() / 640.0f, sy = SGR_getScreenHeight() / 480.0f;
    r->x = int(float(r->x) * sx);
    r->y = int(float(r->y) * sy);
    if (positionOnly) return;
    r->width = int(float(r->width) * sx);
    r->height = int(float(r->height) * sy);
}

// ---- Layouts -----------------------------------------------------------------------------------

class OverlayLayer {
  public:
    virtual ~OverlayLayer() = default;
    virtual void Update(float seconds) = 0;
    virtual void HideNow() = 0;
    virtual void ShowNow() = 0;
    virtual void FadeIn() = 0;
    virtual void FadeOut() = 0;
    virtual bool IsVisible() const = 0;
    virtual void GetViewport(OverlayRect* out, int view) const = 0;
    virtual void Render(int view, SGSMScene* scene) = 0;
    virtual int ViewCount() const = 0;
    // Layouts that do not override these two ignore the call. PanelLayer is one, so its size and
    // speed stay as constructed.
    virtual void SetRect(float, float, float, float) {}
    virtual void SetSpeeds(float, float) {}
};

enum class WindowKind { Plain, PictureInPicture, Banner };

// A main view plus one window that travels between a hidden and a shown rectangle. blend_ is the
// place on that way, 0 hidden and 1 shown, and target_ says which end it heads for; Update derives
// current_ from them.
class WindowLayer : public OverlayLayer {
  public:
    WindowLayer(WindowKind kind, OverlayRect4 base, int transition, int orientation, float in,
                float out)
        : kind_(kind), base_(base), transition_(transition), orientation_(orientation),
          speedIn_(in), speedOut_(out) {
        // Has to come after the member initialisers, whose base, transition and orientation it
        // reads, and before current_ takes the hidden_ it produces.
        computeRects();
        current_ = hidden_;
    }
    // A layer whose shown and hidden rectangles are given and stay as they are (type 0).
    WindowLayer(OverlayRect4 shown, OverlayRect4 hidden, float speed)
        : kind_(WindowKind::Plain), base_(shown), shown_(shown), hidden_(hidden), current_(hidden),
          transition_(0), speedIn_(speed), speedOut_(speed) {}

    void Update(float seconds) override {
        // Speeds are fractions of the whole way per second: at 4.0 a frame of 1/60 s moves 0.067,
        // and the window arrives after a quarter second. The clamp stops a long frame from
        // overshooting.
        const float step = seconds * (target_ ? speedIn_ : speedOut_);
        blend_ = std::clamp(target_ ? blend_ + step : blend_ - step, 0.0f, 1.0f);
        current_ = ovLerp(hidden_, shown_, blend_);
    }
    void HideNow() override {
        computeRects();
        current_ = hidden_;
        blend_ = 0.0f;
        target_ = 0;
    }
    void ShowNow() override {
        computeRects();
        current_ = shown_;
        blend_ = 1.0f;
        target_ = 1;
    }
    // A fade only turns the target round and leaves blend_ alone, so one reversed half way carries
    // on from where the window is.
    void FadeIn() override {
        computeRects();
        target_ = 1;
    }
    void FadeOut() override {
        computeRects();
        target_ = 0;
    }
    // Stays true through a fade-out until blend_ is back at 0.
    bool IsVisible() const override { return blend_ > 0.0f; }
    int ViewCount() const override { return 2; }
    void GetViewport(OverlayRect* out, int view) const override {
        *out = view == 0 ? ovMainRect() : view == 1 ? windowRect() : ovDefaultRect();
        // The banner window is only moved to its scaled position and keeps its layout size; with
        // no border, OVERLAY_render draws no frame behind it.
        const bool banner = kind_ == WindowKind::Banner && view == 1;
        if (banner) out->border = 0;
        ovScaleToScreen(out, banner);
    }
    void Render(int view, SGSMScene* scene) override {
        if (view == 0) {
            ovMainPasses(scene);
            // The manager is left out of the main picture while the window is up. The flag is
            // restored by OVERLAY_render once this view is drawn.
            if (kind_ == WindowKind::PictureInPicture && IsVisible())
                gWVWorld.player[kOvManagerRecord].bOnField = 0;
            return;
        }
        if (kind_ == WindowKind::Banner) {
            ovBannerPasses(scene);
            return;
        }
        ovWindowPasses(scene);
        if (kind_ == WindowKind::PictureInPicture && IsVisible()) {
            for (WVPlayer& p : gWVWorld.player)
                p.bOnField = 0;
            // Must follow the loop that clears everyone, so that the window shows this one person,
            // without the ball.
            gWVWorld.player[kOvManagerRecord].bOnField = 1;
            gWVWorld.ball.bRender = 0;
        }
    }
    void SetRect(float x, float y, float w, float h) override {
        // All four become equal, so the window stops moving. With transitions 1 to 5 the next
        // show, hide or fade derives shown_ and hidden_ again from the new base_; with transition
        // 0 they stay equal.
        base_ = shown_ = hidden_ = current_ = OverlayRect4{x, y, w, h};
    }
    void SetSpeeds(float in, float out) override {
        speedIn_ = in;
        speedOut_ = out;
    }
    OverlayRect windowRect() const {
        OverlayRect r{
            int(current_.x), int(current_.y) - 2, int(current_.w), int(current_.h), 2, 0, 0};
        // Hidden needs both the outward target and a place within 2 units of the hidden rectangle
        // in position and size. A window just starting to fade in is therefore not hidden, and
        // OVERLAY_render leaves it out by its size test while it is too small.
        r.hidden = target_ == 0 && std::fabs(current_.x - hidden_.x) < 2.0f &&
                   std::fabs(current_.y - hidden_.y) < 2.0f &&
                   std::fabs(current_.w - hidden_.w) < 2.0f &&
                   std::fabs(current_.h - hidden_.h) < 2.0f;
        return r;
    }

  private:
    void computeRects() {
        // Transition 0 stops here and keeps the rectangles it was given.
        if (transition_ < 1 || transition_ > 5) return;
        const float x = base_.x, y = base_.y;
        // Orientation 2 swaps the sides of the base: the picture-in-picture's 100 by 160 becomes a
        // window 160 wide and 100 high.
        const float e = orientation_ == 2 ? base_.h : base_.w;
        const float b = orientation_ == 2 ? base_.w : base_.h;
        shown_ = {x, y, e, b};
        // For x 56 and width 160, transition 1 hides the window at x -160, just off the screen,
        // and transition 3 at x 136 with no size.
        switch (transition_) {
        case 1:
            hidden_ = {-e, y, e, b}; // slides in from the left edge
            break;
        case 2:
            hidden_ = {x, 0, e, b}; // drops from the top
            break;
        case 3:
            hidden_ = {x + e / 2, y + b / 2, 0, 0}; // grows from its centre
            break;
        case 4:
            hidden_ = {x, y + b / 2, e, 0}; // opens from its middle line
            break;
        default:
            hidden_ = {x, y, 0, 0}; // grows from its top-left corner
            break;
        }
    }

    WindowKind kind_;
    OverlayRect4 base_{}, shown_{}, hidden_{}, current_{};
    int transition_ = 0, orientation_ = 0;
    float speedIn_ = 4.0f, speedOut_ = 4.0f;
    float blend_ = 0.0f;
    uint8_t target_ = 0;
};

// Layout 3: the one view shrinks into an inset as the inner window fades in.
class ShrinkingMainView final : public OverlayLayer {
  public:
    // The roles are reversed here: hidden is the large picture and shown the inset, so fading in
    // narrows the view from 640 to 120 units.
    ShrinkingMainView()
        : inner_(OverlayRect4{427.0f, kOvTopLine + 10.0f, 120.0f, 80.0f},
                 OverlayRect4{0.0f, kOvTopLine, 640.0f, 353.72f}, 8.0f) {}
    void Update(float seconds) override { inner_.Update(seconds); }
    void HideNow() override { inner_.HideNow(); }
    void ShowNow() override { inner_.ShowNow(); }
    void FadeIn() override { inner_.FadeIn(); }
    void FadeOut() override { inner_.FadeOut(); }
    bool IsVisible() const override { return inner_.IsVisible(); }
    int ViewCount() const override { return 1; }
    void GetViewport(OverlayRect* out, int) const override {
        *out = inner_.windowRect();
        // In its large form the inner window reports itself hidden. That is cleared because this
        // is the layout's only view, and skipping it would leave no match picture.
        out->border = 0;
        out->flags = 0;
        out->hidden = 0;
        ovScaleToScreen(out, false);
    }
    void Render(int, SGSMScene* scene) override { ovWindowPasses(scene); }
    void SetRect(float x, float y, float w, float h) override { inner_.SetRect(x, y, w, h); }
    void SetSpeeds(float in, float out) override { inner_.SetSpeeds(in, out); }

  private:
    WindowLayer inner_;
};

// A panel that slides in from the left while the main view gives way to the right, with an
// optional strip above the panel as a third view. value_ is the slide in layout units, from 0 to
// size_, and places the panel and the main view together.
class PanelLayer final : public OverlayLayer {
  public:
    PanelLayer(float size, float border, float value, bool threeViews)
        : size_(size), border_(border), value_(value), threeViews_(threeViews) {}
    void Update(float seconds) override {
        value_ = std::min(value_, size_);
        const float step = size_ * 4.0f * seconds; // a full slide takes a quarter second
        if (value_ > 0.0f && !showing_)
            value_ = std::max(0.0f, value_ - step);
        else if (value_ < size_ && showing_)
            value_ = std::min(size_, value_ + step);
    }
    void HideNow() override {
        showing_ = false;
        value_ = 0.0f;
    }
    void ShowNow() override {
        showing_ = true;
        value_ = size_;
    }
    void FadeIn() override { showing_ = true; }
    void FadeOut() override { showing_ = false; }
    bool IsVisible() const override { return value_ > 0.0f; }
    int ViewCount() const override { return threeViews_ ? 3 : 2; }
    void GetViewport(OverlayRect* out, int view) const override {
        // With size 256 and border 1.5, a full slide gives 255 - 255 = 0 and no slide gives 0 -
        // 255 = -255, just off the screen. The main view then starts at 256 or at 0, one unit
        // clear of the panel.
        const int panelX = int(value_ - border_ / 2) - int(size_ - border_ / 2);
        const int panelW = int(size_ - border_ / 2);
        const uint8_t hidden = !showing_ && std::fabs(value_) < 2.0f;
        bool positionOnly = false;
        if (view == 0) {
            const int x = int(value_ + border_ / 2);
            *out = OverlayRect{x, 51, 640 - x, 365, 0, 0, 0};
        } else if (view == 1 && !threeViews_) {
            *out = OverlayRect{panelX, 51, panelW, 365, 0, 0, hidden};
        } else if (view == 1) {
            // Here y1 is int(0.75 + 64.75) + 51 = 116, so the panel runs 300 units down to 416.
            // The strip takes 64 units from 51 and ends one unit above it.
            const int y1 = int(kStripBorder / 2 + kOvStrip) + 51;
            *out = OverlayRect{panelX, y1, panelW, 416 - y1, 0, 0, hidden};
        } else if (view == 2 && threeViews_) {
            *out = OverlayRect{panelX, 51, panelW, int(kOvStrip - kStripBorder / 2), 0, 0, hidden};
            positionOnly = true;
        } else {
            *out = ovDefaultRect();
        }
        ovScaleToScreen(out, positionOnly);
    }
    void Render(int view, SGSMScene* scene) override {
        if (view == 0)
            ovMainPasses(scene);
        else if (view == 1)
            ovWindowPasses(scene);
        else
            ovBannerPasses(scene);
    }

  private:
    static constexpr float kOvStrip = 64.75f, kStripBorder = 1.5f;
    float size_, border_, value_;
    bool showing_ = true;
    bool threeViews_;
};

// ---- Cameras -----------------------------------------------------------------------------------

class MatchViewCamera final : public OverlayViewCamera {
  public:
    // Reads the world camera afresh on each call, so the view follows the match camera. The lens
    // is in radians, fov_ in degrees.
    void Apply(float) override {
        const WVCamera& c = gWVWorld.general.camera;
        CAMERA_buildWorldViewMatrix(&view_, c);
        nearPlane_ = c.fNearUsed;
        farPlane_ = c.fFarUsed;
        fov_ = c.lens * kOvRadiansToDegrees;
    }
};

// Looks out from (0, 500, 0) and turns slowly: what a view shows before anyone picks a camera.
class TurningCamera final : public OverlayViewCamera {
  public:
    TurningCamera() {
        fov_ = 30.0f;
        Build();
    }
    void Apply(float) override {
        // A fixed turn per call, not per second: the pace follows the frame rate, and the turn
        // pauses while the view is hidden.
        heading_ += 0.05f;
        Build();
    }
    int GetFlags() const override { return kOverlayNoMRend7; }

  private:
    void Build() { CAMERA_buildViewMatrix(&view_, -pitch_, -heading_, -roll_, 0.0f, 500.0f, 0.0f); }
    float pitch_ = 0.0f, heading_ = 0.0f, roll_ = 0.0f;
};

class FixedCamera final : public OverlayViewCamera {
  public:
    FixedCamera() {
        nearPlane_ = 0.0f;
        farPlane_ = 2000.0f;
        fov_ = 90.0f;
    }
    void Apply(float) override {}
};

// Follows one channel of the sequenceCamera hook. Apply is defined further down because it reads
// the hook table.
class ScriptedCamera final : public OverlayViewCamera {
  public:
    explicit ScriptedCamera(int channel) : channel_(channel) {
        nearPlane_ = 25.0f;
        farPlane_ = 45000.0f;
    }
    void Apply(float) override;

  private:
    int channel_;
};

// ---- Module ------------------------------------------------------------------------------------

struct OverlayViewGroup {
    int32_t mode;
};

// layouts points at members of the same object, so an OverlaySystem must not be copied or moved.
// Entries 1, 2 and 6 are one panel and share its slide.
struct OverlaySystem {
    MatchViewCamera matchView;
    TurningCamera turning;
    ScriptedCamera second{1}, main{0};
    FixedCamera fixed;
    WindowLayer pip{WindowKind::PictureInPicture,
                    OverlayRect4{56.0f, kOvTopLine, 100.0f, 160.0f},
                    5,
                    2,
                    4.0f,
                    4.0f};
    PanelLayer panel{256.0f, 1.5f, 256.0f, false};
    ShrinkingMainView shrinking;
    WindowLayer banner{
        WindowKind::Banner, OverlayRect4{56.0f, kOvTopLine, 100.0f, 160.0f}, 2, 1, 5.0f, 5.0f};
    PanelLayer threeViews{290.35f, 1.5f, 256.0f, true};
    OverlayLayer* layouts[kOverlayLayouts] = {&pip,    &panel,      &panel, &shrinking,
                                              &banner, &threeViews, &panel};
    // At first view 0 uses the match camera, view 1 the turning one and view 2 the manager's.
    OverlayViewGroup groups[kOverlayGroups] = {{0}, {2}, {1}};
};

void ovDrawPassesDefault(SGSMScene* scene) {
    SGSM_drawPasses(scene);
}
uint32_t ovTimerCount() {
    return TIMER_getcount();
}
uint32_t ovTimerRate() {
    return TIMER_getrate();
}
const OverlayHooks kOvDefaultHooks = {&ovDrawPassesDefault, nullptr,     nullptr, nullptr, nullptr,
                                      &ovTimerCount,        &ovTimerRate};

OverlaySystem* gOverlay = nullptr;
OverlayHooks gOverlayHooks = kOvDefaultHooks;
int gOvSelected = 0;
int32_t gOvEnabled = 0;
int gOvCurrentView = 0;
uint32_t gOvLastRenderTicks = 0;
// False until the first multi-view frame after OVERLAY_create, when there is no earlier tick count
// to measure from.
bool gOvRendered = false;

void ScriptedCamera::Apply(float) {
    float values[7];
    // The present planes go in with the call, so a hook that leaves clip alone keeps them, cut to
    // whole numbers. Without a hook or a track the camera holds its last view.
    int clip[2] = {int(nearPlane_), int(farPlane_)};
    if (!gOverlayHooks.sequenceCamera || !gOverlayHooks.sequenceCamera(channel_, values, clip))
        return;
    view_ = OVERLAY_lookAt(Vector3{values[0], values[1], values[2]},
                           Vector3{values[3], values[4], values[5]}, Vector3{0, 1, 0});
    fov_ = values[6] * kOvRadiansToDegrees;
    nearPlane_ = float(clip[0]);
    farPlane_ = float(clip[1]);
}

OverlayLayer* ovSelected() {
    return gOverlay ? gOverlay->layouts[gOvSelected] : nullptr;
}

OverlayViewCamera* ovCameraAt(int index) {
    if (!gOverlay) return nullptr;
    switch (index) {
    case 0:
        return &gOverlay->matchView;
    case 1:
        // The manager's camera is owned elsewhere and may be absent, so it is asked for on each
        // use and the fixed camera stands in.
        if (PipManagerCam* pip = PIPCAM_get()) return pip;
        return &gOverlay->fixed;
    case 3:
        return &gOverlay->second;
    case 4:
        return &gOverlay->main;
    case 5:
        return &gOverlay->fixed;
    default:
        return &gOverlay->turning; // 2 and 6
    }
}

// Fits an angle meant for a 4:3 picture to the view's shape by scaling its tangent. A 160x100 view
// gives 0.75 * 1.6 = 1.2, so 6 degrees become about 7.2; a 640x480 view changes nothing.
float ovAdjustedFov(float fov, OverlayRect* r) {
    if (r->height <= 0) return fov;
    const float half = fov * 0.5f * kOvPi / 180.0f;
    float adjusted = 2.0f * std::atan(std::tan(half) * 0.75f * float(r->width) / float(r->height)) *
                     (180.0f / kOvPi);
    // A view that begins left of the screen is cropped in place: x -64 and width 320 become 0 and
    // 256, and the angle is multiplied by 0.8. The viewport must therefore be set from r after
    // this call.
    if (r->x < 0) {
        const int oldWidth = r->width;
        r->width = r->x + r->width;
        r->x = 0;
        if (oldWidth > 0) adjusted *= float(r->width) / float(oldWidth);
    }
    return adjusted;
}

void ovDrawScene(SGSMScene* scene) {
    if (gOverlayHooks.drawPasses) gOverlayHooks.drawPasses(scene);
}

void ovDrawOnce(SGSMScene* scene, float nearPlane, float farPlane) {
    gOvCurrentView = 0;
    SGR_setProjection(gWVWorld.general.camera.lens * kOvRadiansToDegrees, nearPlane, farPlane);
    if (gOverlayHooks.effectsTimeStep) gOverlayHooks.effectsTimeStep();
    ovDrawScene(scene);
}

// Fills a slightly larger rectangle before the view is drawn over it, which leaves the border
// showing at the left and top and one pixel at the right and bottom.
void ovDrawBorder(const OverlayRect& r) {
    SGR_selectViewport(0);
    SGR_set2DMode(0);
    SGR_set2DMode(1);
    SCREENRECT_begin();
    SCREENRECT_fill(r.x - r.border, r.y - r.border, r.width + r.border + 1, r.height + r.border + 1,
                    0xFF000000u, nullptr, nullptr);
    SCREENRECT_end();
}

void ovSetCulling(bool reduced) {
    if (gOverlayHooks.setCullAutomatic) gOverlayHooks.setCullAutomatic(reduced ? 0 : 1);
    // Groups are only chosen by hand in reduced mode, which shows 5, 8 and 9. OVERLAY_render hands
    // control back to automatic culling after such a view.
    if (!reduced || !gOverlayHooks.setCullGroupVisible) return;
    for (int group = 0; group < 32; ++group)
        gOverlayHooks.setCullGroupVisible(group, group == 5 || group == 8 || group == 9);
}

} // namespace overlay_layers_detail

using namespace overlay_layers_detail;

// A repeated call keeps the object with its group cameras, and resets the selection, the enable
// flag and the clock.
void OVERLAY_create() {
    if (!gOverlay) {
        gOverlay = new (std::nothrow) OverlaySystem;
        if (!gOverlay) {
            // Without its layouts the pass stays off and the frame draws the main view alone.
            PRINT_channel(PRINT_CHANNEL_ALERT, "OVERLAY - no memory for the overlay layouts.\n");
            gOvEnabled = 0;
            return;
        }
    }
    PIPCAM_create();
    gOvEnabled = 1;
    gOvSelected = 0;
    gOvCurrentView = 0;
    gOvRendered = false;
    gOverlay->layouts[0]->HideNow();
}

void OVERLAY_destroy() {
    delete gOverlay;
    gOverlay = nullptr;
    PIPCAM_destroy();
    gOvEnabled = 0;
    gOvSelected = 0;
    gOvCurrentView = 0;
}

bool OVERLAY_exists() {
    return gOverlay != nullptr;
}

void OVERLAY_setEnabled(int on) {
    gOvEnabled = on && gOverlay ? 1 : 0;
}

int OVERLAY_isEnabled() {
    return gOvEnabled;
}

// An index out of range is ignored. Only the selected layout is updated by frames, so one left in
// the middle of a fade stops there until it is selected again.
void OVERLAY_select(int index) {
    if (index >= 0 && index < kOverlayLayouts) gOvSelected = index;
}

int OVERLAY_getSelected() {
    return gOvSelected;
}

// Refusing modes outside the camera table lets OVERLAY_render use a stored mode unchecked.
void OVERLAY_setGroupMode(int group, int mode) {
    if (gOverlay && group >= 0 && group < kOverlayGroups && mode >= 0 && mode < kOverlayCameras)
        gOverlay->groups[group].mode = mode;
}

int OVERLAY_getGroupMode(int group) {
    return gOverlay && group >= 0 && group < kOverlayGroups ? gOverlay->groups[group].mode : -1;
}

void OVERLAY_hideNow() {
    if (OverlayLayer* l = ovSelected()) l->HideNow();
}
void OVERLAY_showNow() {
    if (OverlayLayer* l = ovSelected()) l->ShowNow();
}
void OVERLAY_fadeIn() {
    if (OverlayLayer* l = ovSelected()) l->FadeIn();
}
void OVERLAY_fadeOut() {
    if (OverlayLayer* l = ovSelected()) l->FadeOut();
}
int OVERLAY_isVisible() {
    OverlayLayer* l = ovSelected();
    return l && l->IsVisible() ? 1 : 0;
}

void OVERLAY_getViewport(OverlayRect* out, int view) {
    if (!out) return;
    if (OverlayLayer* l = ovSelected())
        l->GetViewport(out, view);
    else
        *out = ovDefaultRect();
}

int OVERLAY_getViewCount() {
    OverlayLayer* l = ovSelected();
    return l ? l->ViewCount() : 0;
}

// Tells code that runs from the drawPasses hook which view is being drawn; after the frame it is 0
// again.
int OVERLAY_getCurrentView() {
    return gOvCurrentView;
}

void OVERLAY_setRect(float x, float y, float width, float height) {
    if (OverlayLayer* l = ovSelected()) l->SetRect(x, y, width, height);
}

void OVERLAY_setSpeeds(float in, float out) {
    if (OverlayLayer* l = ovSelected()) l->SetSpeeds(in, out);
}

// OVERLAY_render also updates the layout, so a call in the same frame adds to that step.
void OVERLAY_update(float seconds) {
    if (OverlayLayer* l = ovSelected()) l->Update(seconds);
}

OverlayViewCamera* OVERLAY_getCamera(int index) {
    return index >= 0 && index < kOverlayCameras ? ovCameraAt(index) : nullptr;
}

// The table is copied, so the caller's struct need not outlive the call; null brings back the
// defaults.
void OVERLAY_setHooks(const OverlayHooks* hooks) {
    gOverlayHooks = hooks ? *hooks : kOvDefaultHooks;
}

const OverlayHooks& OVERLAY_getHooks() {
    return gOverlayHooks;
}

void OVERLAY_render(SGSMScene* scene, float nearPlane, float farPlane) {
    OverlayLayer* layer = ovSelected();
    if (!gOvEnabled || !layer) {
        ovDrawOnce(scene, nearPlane, farPlane);
        return;
    }
    const uint32_t mask = SGSM_getPassMask(scene);
    int32_t onField[kWVPersonCount];
    for (int i = 0; i < kWVPersonCount; ++i)
        onField[i] = gWVWorld.player[i].bOnField;
    const int32_t ballRender = gWVWorld.ball.bRender;
    float fov = 0, projNear = 0, projFar = 0;
    SGR_getProjection(&fov, &projNear, &projFar);
    Matrix44 view;
    SGR_getViewMatrix(&view);
    const uint32_t now = gOverlayHooks.ticks ? gOverlayHooks.ticks() : 0;
    const uint32_t rate = gOverlayHooks.rate ? gOverlayHooks.rate() : 0;
    // Unsigned subtraction survives a wrap of the counter: 0x10 - 0xFFFFFFF0 is 32 ticks. A first
    // frame or a rate of 0 gives no time, so nothing moves.
    const float seconds =
        gOvRendered && rate ? float(now - gOvLastRenderTicks) / float(rate) : 0.0f;
    gOvLastRenderTicks = now;
    gOvRendered = true;
    layer->Update(seconds);
    if (gOverlayHooks.effectsTimeStep) gOverlayHooks.effectsTimeStep();

    for (int i = 0; i < layer->ViewCount(); ++i) {
        // Views after the first share slot 2, which works because each is drawn completely before
        // the next one sets it.
        const int slot = i == 0 ? 1 : 2;
        OverlayViewCamera* camera =
            ovCameraAt(gOverlay->groups[std::min(i, kOverlayGroups - 1)].mode);
        OverlayRect r;
        layer->GetViewport(&r, i);
        // Comes before Apply, so the camera of a hidden view stands still.
        if (r.hidden) continue;
        camera->Apply(seconds);
        const int flags = camera->GetFlags() | r.flags;
        SGR_selectViewport(0);
        const float viewFov = ovAdjustedFov(camera->GetFov(), &r);
        // Tested after ovAdjustedFov because its crop can shrink the width to nothing, as for a
        // panel at x -255 with width 255.
        if (r.width < 2 || r.height < 2 || r.x + r.width <= 2 || float(r.x) >= SGR_getScreenWidth())
            continue;
        if (r.border > 0) ovDrawBorder(r);
        const bool reduced = (flags & kOverlayReducedCulling) != 0;
        ovSetCulling(reduced);
        SGR_setViewportRect(slot, float(r.width), float(r.height), float(r.x), float(r.y));
        SGR_selectViewport(slot);
        SGR_setProjection(viewFov, camera->GetNear(), camera->GetFar());
        Matrix44 cameraView;
        camera->GetViewMatrix(&cameraView);
        SGR_setViewMatrix(&cameraView);
        // Later views lie over the main one, whose depth values would otherwise hide parts of
        // them.
        if (i > 0) SGR_clearDepth();
        layer->Render(i, scene);
        // Has to follow Render, which builds the pass mask anew from empty.
        if (flags & kOverlayNoMRend7) ovDisablePass(scene, "MRend7");
        gOvCurrentView = i;
        ovDrawScene(scene);
        if (SGSM_isFogOn()) {
            SGSM_disableFog();
            SGSM_reapplyFog();
            SGSM_enableFogIfAllowed();
        }
        if (reduced && gOverlayHooks.setCullAutomatic) gOverlayHooks.setCullAutomatic(1);
        for (int p = 0; p < kWVPersonCount; ++p)
            gWVWorld.player[p].bOnField = onField[p];
        gWVWorld.ball.bRender = ballRender;
    }
    gOvCurrentView = 0;

    // The passes from GOverPre0 to the last node run once, over the whole picture, with the
    // projection and view matrix saved before the loop.
    SGR_selectViewport(0);
    SGR_setProjection(fov, projNear, projFar);
    SGR_setViewMatrix(&view);
    SGSM_setPassMask(scene, 0);
    const int first = ovFindPass(scene, "GOverPre0");
    if (first >= 0) {
        ovEnableRange(scene, first, SGSM_getNodeCount(scene) - 1);
        ovDrawScene(scene);
    }
    SGSM_setPassMask(scene, mask);
}
