#include "pres/pres_hooks.h"

#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"
#include "audio/sound_events.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/highlight_marker.h"
#include "pres/control_listener.h"
#include "pres/director/director.h"
#include "pres/replay.h"
#include "pres/replay_director.h"
#include "pres/replay_manager.h"
#include "scene/core/match_render.h"
#include "scene/overlay/overlay_layers.h"
#include "scene/world/world_update.h"

#include <cstring>
#include "system/input_hooks.h"

namespace pres_hooks_detail {

bool liveCamera(WUCameraPose* out) {
    const CameraView* v = CAMERA_getView();
    if (!v) return false;
    for (int i = 0; i < 3; ++i)
        out->eye[i] = v->eye[i];
    out->heading = v->heading;
    out->pitch = v->pitch;
    out->roll = v->roll;
    out->lens = v->lens;
    out->nearPlane = v->nearPlane;
    out->farPlane = v->farPlane;
    return true;
}

bool replayView(WUReplayView* out) {
    const PRES::ReplayView* v = REPLAY_getView();
    if (!v) return false;
    std::memcpy(out->players, v->players, sizeof out->players);
    std::memcpy(out->linesmen, v->linesmen, sizeof out->linesmen);
    std::memcpy(out->referee, v->referee, sizeof out->referee);
    std::memcpy(out->manager, v->manager, sizeof out->manager);
    std::memcpy(out->ball, v->ball, sizeof out->ball);
    std::memcpy(out->ballOrientation, v->ballOrientation, sizeof out->ballOrientation);
    std::memcpy(out->camera, v->camera, sizeof out->camera);
    return true;
}

// Sounds are placed from where the current camera's eye stands.
bool listener(float* x, float* z) {
    const CameraView* v = CAMERA_getView();
    if (!v) return false;
    *x = v->eye[0];
    *z = v->eye[2];
    return true;
}

// A side's entries of the highlight marker for the commentary's goal words, newest first.
int listHighlights(int side, AiAudioHighlight* out, int capacity) {
    const PRES::HighlightMarker& marker = PRES::MARKER_get();
    int n = 0;
    for (const PRES::MarkerEntry* e = marker.Newest(); e && n < capacity; e = marker.Previous(e))
        if (e->side == side) out[n++] = {e->kinds, e->tick, e->mainId};
    return n;
}

// The replay camera reads the ball of the replay's view (and which side owns it), and where the
// replay director looks.
bool replayBall(float out[3], int* ownerSide) {
    const PRES::ReplayView* v = REPLAY_getView();
    if (!v) return false;
    std::memcpy(out, v->ball, sizeof v->ball);
    if (ownerSide) *ownerSide = v->ballOwned ? v->ownerSide : -1;
    return true;
}
bool directorLookAt(float out[3]) {
    return PRES::DIRECTOR_get().LookAt(out);
}
int directorDirection() {
    return PRES::DIRECTOR_get().Direction();
}
int directorLookAtMode() {
    return PRES::DIRECTOR_get().LookMode();
}

// A replay script's camera shot: the goal-end shot on the named path, following the director's
// look-at point; a duration above one tick blends into it over that many ticks.
void directorCameraShot(const char* pathName, int duration) {
    int mode = 0;
    if (duration > 1) {
        CAMERA_setParam(1, duration / 6);
        CAMERA_setParam(2, 0);
        mode = 2;
    }
    CAMERA_applyCustomShot(mode, 20, 0, 0, 4, 320, 0, 13, pathName, nullptr, 2, 0, 0);
}

} // namespace pres_hooks_detail

void PRES_installHooks() {
    // The world record takes the camera and the replay from here each frame.
    static const WorldUpdateHooks world = {.playMode = nullptr,
                                           .sequenceOwnsScreen = nullptr,
                                           .cameraLastEvent = nullptr,
                                           .loopSixtieths = nullptr,
                                           .liveCamera = &pres_hooks_detail::liveCamera,
                                           .replayView = &pres_hooks_detail::replayView,
                                           .replayPlaying = &REPLAY_isPlaying,
                                           .userInterruptAllowed = &PRES_canInterrupt};
    MATCHSETUP_setWorldUpdateHooks(&world);
    // The match frame shows the grabbed picture when the director asks for a still, and draws its
    // views through the overlay layouts; the other frame hooks keep what others installed.
    RMMatchHooks frame = RM_getMatchHooks();
    frame.presentationStillFrame = [] { return PRES_isModeTwo() ? 1 : 0; };
    frame.presentationResume = &PRES_setModeOne;
    frame.overlayRender = &OVERLAY_render;
    RM_setMatchHooks(&frame);
    INPUTSYS_hooks().viewHeading = &CAMERA_getViewHeading;
    // What game audio reads of the presentation: the match intensity and the highlight count.
    EXCITE_setIntensitySource(&PRES::Choreo::GetAverageIntensity);
    AiAUDIO_setHighlightCounter(&REPLAY_countHighlights);
    AiAUDIO_setHighlightLister(&pres_hooks_detail::listHighlights);
    STORY_setSetPieceSource(&HIGHLIGHT_getSetPieceInfo);
    // Sounds are heard from the camera, and the players' calls are silent while a replay plays.
    AUDIO_setListenerHook(&pres_hooks_detail::listener);
    AUDIO_setReplayHook(&REPLAY_isPlaying);
    // The camera's cuts mark the frame being recorded, so that neither the live picture nor a
    // replay blends across a cut; a replay's camera follows the replay and its director.
    CameraHooks& camera = CAMERA_hooks();
    camera.markCut = &REPLAY_markCut;
    camera.replayBall = &pres_hooks_detail::replayBall;
    camera.directorLookAt = &pres_hooks_detail::directorLookAt;
    camera.directorDirection = &pres_hooks_detail::directorDirection;
    camera.directorLookAtMode = &pres_hooks_detail::directorLookAtMode;
    static const PRES::ReplayDirectorHooks director = {.cameraShot =
                                                           &pres_hooks_detail::directorCameraShot,
                                                       .transition = nullptr,
                                                       .stopManagerReaction = nullptr};
    PRES::DIRECTOR_setHooks(&director);
}
