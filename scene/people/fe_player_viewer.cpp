#include "scene/people/fe_player_viewer.h"

#include "platform/error.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <cmath>

namespace fe_player_viewer_detail {

constexpr float kFarY = -40.25f, kFarZ = -218.5f, kNearY = -90.0f, kNearZ = -80.0f;
constexpr float kWideScale = 0.7494145f;

struct Viewer {
    bool initialised = false, loaded = false, facePending = false;
    int kind = FEVIEWER_PLAYER;
    int mode = FEVIEWER_FULL_BODY;
    int rotation = -5;
    int dragStartAngle = 0, dragStartX = -1;
    int zoom = 0;
    FEViewerRect rect{};
};
Viewer gViewer;
FEViewerHooks gViewerHooks{};

int wrapDegrees(int a) {
    a %= 360;
    return a < 0 ? a + 360 : a;
}

void applyInput(const FEViewerInput& in, int screenWidth, int screenHeight) {
    for (int c = 0; c < 8; ++c)
        if (in.connected[c]) gViewer.rotation += ((in.axis2[c] - 127) * 10) / 255;
    const int px = in.pointerX * screenWidth / 2047, py = in.pointerY * screenHeight / 2047;
    const FEViewerRect& r = gViewer.rect;
    const bool inside = px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
    if (!in.button) {
        gViewer.dragStartX = -1;
    } else if (gViewer.dragStartX < 0) {
        if (inside) {
            gViewer.dragStartX = px;
            gViewer.dragStartAngle = gViewer.rotation;
        }
    } else if (inside && r.width > 0) {
        gViewer.rotation = gViewer.dragStartAngle + 360 * (px - gViewer.dragStartX) / r.width;
    }
    gViewer.rotation = wrapDegrees(gViewer.rotation);
}

} // namespace fe_player_viewer_detail

using namespace fe_player_viewer_detail;

float FEPLAYER_zoomFactor(int k) {
    const float a = 0.08f * float(k) - 1.0f;
    return a < 0.0f ? 1.0f - std::sqrt(std::fabs(a)) : 1.0f + std::sqrt(a);
}

void FEPLAYER_cameraAt(int k, float* y, float* z) {
    const float t = FEPLAYER_zoomFactor(k);
    if (y) *y = kFarY + (kNearY - kFarY) * 0.5f * t;
    if (z) *z = kFarZ + (kNearZ - kFarZ) * 0.5f * t;
}

FEViewerRect FEPLAYER_viewerRect(int kind, int mode, int w, int h, bool widescreen) {
    const float across = kind == FEVIEWER_PLAYER ? 0.56f
                         : mode == FEVIEWER_FULL_BODY ? 0.53333336f
                                                      : 0.5733334f;
    FEViewerRect r{int(float(w) * across), int(float(h) * 0.13f), int(float(w) * 0.39f),
                   int(float(h) * 0.6f)};
    if (widescreen) {
        r.x = int(float(w / 2) + float(r.x - w / 2) * kWideScale);
        r.width = 2 + int(kWideScale * float(r.width));
    }
    return r;
}

void FEPLAYER_setHooks(const FEViewerHooks* hooks) {
    gViewerHooks = hooks ? *hooks : FEViewerHooks{};
}

bool FEPLAYER_init(int kind) {
    if (gViewer.initialised) return true;
    if (!gViewerHooks.loadScene) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - the 3-D viewer has no scene loader: it is not shown.\n");
        return false;
    }
    const bool pending = gViewer.facePending;
    gViewer = Viewer{};
    gViewer.kind = kind;
    gViewer.facePending = pending;
    gViewer.initialised = true;
    if (!gViewerHooks.loadScene(kind)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - the viewer scene data/FEscene.cs could not be loaded.\n");
        gViewer.initialised = false;
        return false;
    }
    gViewer.loaded = true;
    return true;
}

void FEPLAYER_shutdown() {
    if (gViewer.loaded && gViewerHooks.unloadScene) gViewerHooks.unloadScene();
    gViewer = Viewer{};
}

bool FEPLAYER_isInitialised() {
    return gViewer.initialised;
}

bool FEPLAYER_isLoaded() {
    return gViewer.loaded;
}

void FEPLAYER_setViewMode(int mode) {
    gViewer.mode = mode;
}

void FEPLAYER_updatePlayerFace(WVPlayer* record, int slot) {
    if (gViewer.loaded && gViewerHooks.applyFace) {
        gViewerHooks.applyFace(record, slot);
        return;
    }
    gViewer.facePending = true;
}

bool FEPLAYER_facePending() {
    return gViewer.facePending;
}

void FEPLAYER_frame(int screenWidth, int screenHeight, const FEViewerInput& input) {
    if (!gViewer.loaded) return;
    if (gViewer.facePending && gViewerHooks.applyFace) {
        const int index = gViewer.kind == FEVIEWER_PLAYER ? 0 : 1;
        gViewerHooks.applyFace(&gWVWorld.player[index], index);
        gViewer.facePending = false;
    }
    const bool wide = SettingsDatabase::Instance().GetInt("OPTIONS/WIDESCREEN") != 0;
    gViewer.rect = FEPLAYER_viewerRect(gViewer.kind, gViewer.mode, screenWidth, screenHeight, wide);
    if (!SettingsDatabase::Instance().Exists("GUI/DONOTROTATE") ||
        SettingsDatabase::Instance().GetInt("GUI/DONOTROTATE") == 0)
        applyInput(input, screenWidth, screenHeight);
    // Face mode moves towards the face, full body back out; another mode steps out too and stops
    // at the far end rather than running past the table.
    if (gViewer.mode == FEVIEWER_FACE) {
        if (gViewer.zoom < kFEViewerZoomSteps - 1) ++gViewer.zoom;
    } else if (gViewer.zoom > 0) {
        --gViewer.zoom;
    }
}

int FEPLAYER_rotation() {
    return gViewer.rotation;
}

int FEPLAYER_zoomIndex() {
    return gViewer.zoom;
}
