#include "scene/people/fe_viewer_scene.h"

#include "platform/error.h"
#include "platform/maths.h"
#include "scene/people/face_textures.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/people/fe_viewer_anim.h"
#include "scene/people/player_numbers.h"
#include "scene/people/player_render.h"
#include "scene/render_system.h"
#include "scene/sgr/sgr.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/light_man.h"
#include "scene/system/sgsm_system.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"
#include "system/asynch_loader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace fe_viewer_scene_detail {

constexpr const char* kViewerScene = "data/FEscene.cs";
constexpr const char* kFaceArchive = "data/portraFE.big";
constexpr int kViewerRequests = 502;
constexpr int kViewerViewport = 1;

struct FaceArchive {
    bool made = false, requested = false;
    std::vector<uint8_t> bytes;
};
FaceArchive gFeFaces;
PortraTexFE gFeFaceManager;

struct ViewerScene {
    SGSMScene* scene = nullptr;
    bool ownPool = false;
    PlayerRenderHooks savedHooks{};
    std::vector<uint8_t> image;
    bool imageDone = false;
};
ViewerScene gFeScene;

void copyInto(std::vector<uint8_t>& out, void* data, int size) {
    out.clear();
    if (data && size > 0)
        out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    if (data) SGSM_getFileSource()->release(data);
}

void onFaceArchive(void* data, int size, int, void*) {
    copyInto(gFeFaces.bytes, data, size);
    if (gFeFaces.bytes.empty())
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "FEPLAYER - %s could not be read: the viewer's faces are the models' own.\n",
                      kFaceArchive);
}

void onViewerScene(void* data, int size, int, void*) {
    copyInto(gFeScene.image, data, size);
    gFeScene.imageDone = true;
}

bool viewerFrontEnd() {
    return true;
}

// The viewed person (either record) takes the viewer controller's pose.
bool viewerPose(int, float* matrices, int bones) {
    return FEVIEWERANIM_copyBones(matrices, bones);
}

void (*gFePumpLoads)() = nullptr;

// The loader's request pools for the whole of a load of the viewer's files, opened when none
// are: every request (the render methods, the faces, the scene and its models) needs them, not
// only the wait at the end. The pools the game opens at start-up are released by the first
// screen that waits for the common data (the team sheet, a tournament, the story), so the viewer
// cannot count on finding them open.
class ViewerRequestPools {
  public:
    ViewerRequestPools() {
        using System::AsynchLoader;
        if (gFePumpLoads || !SGSM_fileSourceIsLoader()) return;
        if (AsynchLoader::GetState() == AsynchLoader::STATE_READY) return;
        own_ = AsynchLoader::CreateRequestPools(kViewerRequests);
        if (!own_)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "FEPLAYER - no request pools for the viewer's files.\n");
    }
    ~ViewerRequestPools() {
        if (own_) System::AsynchLoader::ReleaseRequestPools();
    }
    ViewerRequestPools(const ViewerRequestPools&) = delete;
    ViewerRequestPools& operator=(const ViewerRequestPools&) = delete;

  private:
    bool own_ = false;
};

// Completes every file request in flight, with pools of the viewer's own when none are open.
void loadEverything() {
    FEPLAYER_updatePreloader();
    if (gFePumpLoads) {
        gFePumpLoads();
        return;
    }
    using System::AsynchLoader;
    const bool ownPools = AsynchLoader::GetState() != AsynchLoader::STATE_READY;
    if (ownPools && !AsynchLoader::CreateRequestPools(kViewerRequests)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - no request pools for the viewer's files.\n");
        return;
    }
    AsynchLoader::LoadAll(&FEPLAYER_updatePreloader, 1);
    if (ownPools) AsynchLoader::ReleaseRequestPools();
}

// The viewed person on, the other off; both stand at the origin.
void setUpRecords(int kind) {
    WVPlayer& player = gWVWorld.player[0];
    WVPlayer& manager = gWVWorld.player[1];
    player.nSlot = 0;
    manager.nSlot = 3;
    FEPLAYER_initViewerRecord(&player);
    FEPLAYER_initViewerRecord(&manager);
    const int viewed = kind == FEVIEWER_PLAYER ? 0 : 1;
    for (int i = 0; i < 2; ++i) {
        gWVWorld.player[i].bOnField = i == viewed;
        gWVWorld.player[i].bDrawn = i == viewed;
    }
}

} // namespace fe_viewer_scene_detail

using namespace fe_viewer_scene_detail;

PortraTexFE* PortraTexFE::Inst() {
    return gFeFaces.made ? &gFeFaceManager : nullptr;
}

bool PortraTexFE::RequestAllFiles() {
    if (gFeFaces.requested) return true;
    const SGSMFileSource* source = SGSM_getFileSource();
    if (!source || !source->request ||
        !source->request("SGSM::SHAPE::FE PORTRA TEXTURE POOL", kFaceArchive, 0, &onFaceArchive,
                         nullptr)) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - %s cannot be requested.\n", kFaceArchive);
        return false;
    }
    gFeFaces.requested = true;
    return true;
}

bool PortraTexFE::HasArchive() const {
    return !gFeFaces.bytes.empty();
}

bool PortraTexFE::UpdateSGRObj(SGRObject* model, WVPlayer* record) {
    if (!model || !record || !record->bPortraFace || gFeFaces.bytes.empty()) return false;
    const int index = int(record - gWVWorld.player);
    if (index < 0 || index >= kWVPersonCount) return false;
    if (!PORTRATEX_composeFromArchive(index, *record, gFeFaces.bytes.data(), gFeFaces.bytes.size()))
        return false;
    return PORTRATEX_apply(model, *record, index);
}

bool PORTRATEXFE_create() {
    PORTRATEXFE_destroy();
    gFeFaces.made = true;
    return true;
}

void PORTRATEXFE_destroy() {
    gFeFaces = FaceArchive{};
}

bool FEVIEWER_loadScene(int kind) {
    if (gFeScene.scene) return true;
    const ViewerRequestPools pools;
    // The viewer's people are posed by the viewer and always in full.
    gFeScene.savedHooks = RMPLAYER_hooks();
    PlayerRenderHooks hooks{};
    hooks.frontEnd = &viewerFrontEnd;
    hooks.poseCharacter = &viewerPose;
    RMPLAYER_setHooks(&hooks);
    if (!SGSM_getTexturePool()) {
        if (!SGSM_createTexturePool(1)) {
            PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - no texture pool for the viewer.\n");
            FEVIEWER_unloadScene();
            return false;
        }
        gFeScene.ownPool = true;
    }
    setUpRecords(kind);
    // The person is lit as the front end's own lighting kind (in no stadium), not by what a
    // match left or by the light manager's coloured start values.
    gWVWorld.stadium.nWhichStadium = -1111;
    gWVWorld.general.nLightingType = 6;
    RM::LIGHTMAN_instance().Init();
    PORTRATEXFE_create();
    PortraTexFE::Inst()->RequestAllFiles();
    RMPLAYER_clearModelList();
    if (kind == FEVIEWER_PLAYER) NUMBERS_prepareLayoutFor(0);
    gFeScene.imageDone = false;
    // Before any match the methods the models are drawn with are not linked yet: they come with
    // the scene's file, ahead of its models.
    RM_requestRenderMethods();
    const SGSMFileSource* source = SGSM_getFileSource();
    const bool asked = source && source->request &&
                       source->request("SGSM::sys", kViewerScene, 0, &onViewerScene, nullptr);
    if (asked) loadEverything();
    if (gFeScene.image.empty()) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - the viewer scene %s could not be read.\n",
                      kViewerScene);
        FEVIEWER_unloadScene();
        return false;
    }
    if (!SCENEBIND_build()) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - the scene binding table cannot be built.\n");
        FEVIEWER_unloadScene();
        return false;
    }
    // The viewer keeps morph targets so that face edits re-apply them.
    SGSM_setMorphMode(0);
    gFeScene.scene =
        SGSM_asynchLoadScene(gFeScene.image.data(), gFeScene.image.size(), &SCENEBIND_resolve,
                             &SCENEBIND_resolveFunction, &SCENEBIND_resolveCallback);
    std::vector<uint8_t>().swap(gFeScene.image);
    if (!gFeScene.scene) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "FEPLAYER - the viewer scene %s is refused: %s\n",
                      kViewerScene, SGSM_lastSceneError());
        SCENEBIND_destroy();
        FEVIEWER_unloadScene();
        return false;
    }
    loadEverything();
    SGSM_asynchLoadSceneAllLoaded(gFeScene.scene);
    SCENEBIND_destroy();
    if (kind == FEVIEWER_PLAYER) {
        WVPlayer& player = gWVWorld.player[0];
        RMPLAYER_setPlayerJerseyTexturesToBlank(&player, 0);
        gFeFaceManager.UpdateSGRObj(RMPLAYER_getModel(0), &player);
        RMPLAYER_updatePlayerNameTexture(&player, 0, -1);
    } else {
        gFeFaceManager.UpdateSGRObj(RMPLAYER_getModel(1), &gWVWorld.player[1]);
    }
    return true;
}

void FEVIEWER_applyFace(WVPlayer* record, int index) {
    if (PortraTexFE* faces = PortraTexFE::Inst())
        faces->UpdateSGRObj(RMPLAYER_getModel(index), record);
}

void FEVIEWER_unloadScene() {
    // The composed faces and their pages, the font the shirt's name was written in, the scene's
    // objects (and the textures their models were given), then the scene itself.
    PORTRATEX_destroy();
    LIGHTMAN_releaseCoverage();
    RMPLAYER_setNameFont(nullptr);
    if (gFeScene.scene && SGR_isInitialised()) SGR_purgeObjects();
    if (gFeScene.scene) SGSM_destroyScene(gFeScene.scene);
    gFeScene.scene = nullptr;
    SGSM_setMorphMode(1);
    RMPLAYER_clearModelList();
    PORTRATEXFE_destroy();
    if (gFeScene.ownPool) SGSM_destroyTexturePool();
    gFeScene.ownPool = false;
    RMPLAYER_setHooks(&gFeScene.savedHooks);
    gFeScene.savedHooks = PlayerRenderHooks{};
}

void FEVIEWER_drawScene(const FEViewerRect& vp, float fov) {
    if (!gFeScene.scene || !SGR_isInitialised() || vp.width <= 0 || vp.height <= 0) return;
    const int previous = SGR_getViewportIndex();
    float oldFov = 0.0f, oldNear = 0.0f, oldFar = 0.0f;
    SGR_getProjection(&oldFov, &oldNear, &oldFar);
    Matrix44 oldView;
    SGR_getViewMatrix(&oldView);
    // The renderer's second viewport is the viewer's; the screen's own is the first.
    SGR_setViewportRect(kViewerViewport, float(vp.width), float(vp.height), float(vp.x),
                        float(vp.y));
    SGR_selectViewport(kViewerViewport);
    SGR_clearDepth();
    SGR_setProjection(fov, 15.0f, 1000.0f);
    Matrix44 eye;
    MATRIX_identity(&eye);
    SGR_setViewMatrix(&eye);
    RMPLAYER_beginFrame();
    SGSM_runScene(gFeScene.scene, 1);
    SGSM_drawPasses(gFeScene.scene);
    SGR_setViewMatrix(&oldView);
    SGR_selectViewport(previous);
    if (oldFov > 0.0f) SGR_setProjection(oldFov, oldNear, oldFar);
}

void FEVIEWER_reloadTextures(int kind) {
    if (!gFeScene.scene) return;
    const ViewerRequestPools pools;
    SGSM_updateSceneFiles(gFeScene.scene);
    loadEverything();
    SGSM_bindScene(gFeScene.scene);
    const int index = kind == FEVIEWER_PLAYER ? 0 : 1;
    WVPlayer& record = gWVWorld.player[index];
    if (kind == FEVIEWER_PLAYER) {
        NUMBERS_prepareLayoutFor(0);
        RMPLAYER_updatePlayerNameTexture(&record, 0, -1);
    }
    gFeFaceManager.UpdateSGRObj(RMPLAYER_getModel(index), &record);
}

void FEVIEWER_setPumpLoads(void (*pump)()) {
    gFePumpLoads = pump;
}

SGSMScene* FEVIEWER_scene() {
    return gFeScene.scene;
}
