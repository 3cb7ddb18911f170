// The front-end viewer's own scene: "data/FEscene.cs" loaded and bound with every file in before
// the viewer shows (the person records 0 and 1 set up first), the composed faces of the
// front end's archive of face pieces, and the scene drawn into the viewer's rectangle each frame.
#pragma once

struct SGRObject;
struct WVPlayer;
struct SGSMScene;

// The front end's face manager: the archive of every face piece read whole, and faces composed
// from it at once.
class PortraTexFE {
  public:
    // The manager, or null when the viewer has not made it.
    static PortraTexFE* Inst();
    // Reads "data/portraFE.big" (through the scene's file source, completing with the loader's
    // next pump); false when it cannot be asked for.
    bool RequestAllFiles();
    bool HasArchive() const;
    // Composes the record's face from the archive and shows it in the model's 'face' texture;
    // false (the model keeps its own face) when the record wears no composed face, the archive is
    // not in or holds no base face for it.
    bool UpdateSGRObj(SGRObject* model, WVPlayer* record);
};
bool PORTRATEXFE_create();
void PORTRATEXFE_destroy();

// The viewer's scene hooks (installed as the viewer's default): load the scene for the viewer
// kind, compose a face, unload, and draw the scene into the viewer's rectangle.
bool FEVIEWER_loadScene(int kind);
void FEVIEWER_applyFace(WVPlayer* record, int index);
void FEVIEWER_unloadScene();
struct FEViewerRect;
void FEVIEWER_drawScene(const FEViewerRect& viewport, float fovDegrees);
void FEVIEWER_reloadTextures(int kind);
SGSMScene* FEVIEWER_scene();
// What completes the viewer's file requests (null: the asynchronous loader, with request pools of
// the viewer's own when none are open).
void FEVIEWER_setPumpLoads(void (*pump)());
