// Overlay layouts and the multi-view pass: the match picture split into views, each drawn from
// its own camera by re-running the match scene with another viewport, camera and pass mask (the
// manager's picture-in-picture window, panels sliding in from the left, the main view shrinking
// into a corner, the score banner's 2-D pass). A layout says how many views there are and where
// each one is at this moment; three view groups say which camera each view uses.
#pragma once
#include <cstdint>

struct SGSMScene;
class OverlayViewCamera;

// A view's rectangle in screen pixels (a 640x480 layout scaled to the screen).
struct OverlayRect {
    int32_t x, y, width, height;
    int32_t border;
    int32_t flags; // bit 0: no "MRend7" pass; bit 1: reduced stadium culling
    uint8_t hidden;
};

constexpr int kOverlayLayouts = 7;
constexpr int kOverlayGroups = 3;
constexpr int kOverlayCameras = 7;

void OVERLAY_create();
void OVERLAY_destroy();
bool OVERLAY_exists();
void OVERLAY_setEnabled(int on);
int OVERLAY_isEnabled();
void OVERLAY_select(int index);
int OVERLAY_getSelected();
void OVERLAY_setGroupMode(int group, int mode);
int OVERLAY_getGroupMode(int group);
void OVERLAY_hideNow();
void OVERLAY_showNow();
void OVERLAY_fadeIn();
void OVERLAY_fadeOut();
int OVERLAY_isVisible();
void OVERLAY_getViewport(OverlayRect* out, int view);
int OVERLAY_getViewCount();
int OVERLAY_getCurrentView();
// The selected window layout's rectangle (base, shown, hidden and current alike).
void OVERLAY_setRect(float x, float y, float width, float height);
// The selected window layout's fade speeds per second (in and out).
void OVERLAY_setSpeeds(float in, float out);
// Moves the selected layout on by a time step (the render hook does this once a frame).
void OVERLAY_update(float seconds);
// The render hook of the match frame: draws the scene for the main view and each visible view
// of the selected layout, then the scene's overlay passes.
void OVERLAY_render(SGSMScene* scene, float nearPlane, float farPlane);
OverlayViewCamera* OVERLAY_getCamera(int index);

// What the pass reaches outside the scene layer; each may be null (nothing, or the default in
// brackets).
struct OverlayHooks {
    void (*drawPasses)(SGSMScene* scene); // (the scene runner's pass drawing)
    void (*effectsTimeStep)();            // the particle effects' time step, once a frame
    void (*setCullAutomatic)(int on);     // stadium culling
    void (*setCullGroupVisible)(int group, int on);
    // A scripted camera channel (0 main, 1 second) while a sequence is on screen: eye, target,
    // lens (radians) and the near and far clip values; false when it has no track.
    bool (*sequenceCamera)(int channel, float values[7], int clip[2]);
    uint32_t (*ticks)(); // (the core timer's count and rate)
    uint32_t (*rate)();
};
void OVERLAY_setHooks(const OverlayHooks* hooks);
const OverlayHooks& OVERLAY_getHooks();
