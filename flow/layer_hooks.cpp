#include "audio/crowd/crowd_excitement.h"
#include "flow/layer_hooks.h"

#include "net/comm.h"

#include "anim/anim_services.h"
#include "anim/control/player_controller.h"
#include "career/career_hooks.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/match_control.h"
#include "frontend/frontend_hooks.h"
#include "gamedb/game_mode_hooks.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/rules/body_contact.h"
#include "match/rules/player_collision.h"
#include "net/net_hooks.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/pres_hooks.h"
#include "pres/replay.h"
#include "system/controller_mapping.h"
#include "system/input_hooks.h"
#include "teamai/team_services.h"

#include <cstring>

namespace layer_hooks_detail {
void fullTime() {
    BE_setExitCode(BE_EXIT_COMPLETED);
}
int playMode() {
    return int(BE_getPlayMode());
}
// The bones of a player's body for the ball and tackle contacts: his controller's pose of this
// step and of the previous one.
bool bodyBones(const AI::MatchPlayer* player, const Matrix44** current, const Matrix44** previous) {
    Animation::PlayerController* controller = AI::PLAYER_animController(player);
    if (!controller) return false;
    *current = controller->GetBoneMatrices();
    *previous = controller->GetPreviousBoneMatrices();
    return *current != nullptr;
}
// A player moved by a collision: his controller goes with him.
void placeBody(AI::MatchPlayer* player, const Vector3& position) {
    if (Animation::PlayerController* controller = AI::PLAYER_animController(player))
        controller->SetPosition(position);
    player->body.position = position;
}
// The free camera holds the simulation while it flies.
// The replay frame keeps the step's camera view: live play is drawn from the frames, so without
// it every frame would be seen from a zero camera.
bool cameraView(float out[12]) {
    const CameraView* view = CAMERA_getView();
    if (!view) return false;
    static_assert(sizeof(CameraView) == 12 * sizeof(float), "the frame's camera is twelve floats");
    std::memcpy(out, view, sizeof *view);
    return true;
}

void cameraPause(bool on) {
    if (on)
        BE_pause();
    else
        BE_unpause();
}
} // namespace layer_hooks_detail

void FLOW_installHooks() {
    static constexpr AI::MatchFlowHooks match = {.fullTime = &layer_hooks_detail::fullTime};
    AI::MATCH_setFlowHooks(&match);
    AI::BODY_setBoneSource(&layer_hooks_detail::bodyBones);
    AI::BODY_setPlacer(&layer_hooks_detail::placeBody);
    GAMEDB_modeHooks().homeAwaySecondLegDue = &HOMEAWAY_isSecondLegDue;
    INPUTSYS_hooks().frontEndActive = &FE_isActive;
    MAP_setPlayModeQuery(&layer_hooks_detail::playMode);
    CAMERA_hooks().pause = &layer_hooks_detail::cameraPause;
    // What the replay reads of the layers above it; the camera, nets and scene add theirs here.
    static constexpr ReplayWorldHooks replay = {.cameraView = &layer_hooks_detail::cameraView,
                                                .subStepFraction = &BE_getStepFraction,
                                                .networkGame = &COMM_isNetworkGame};
    REPLAY_setWorldHooks(&replay);
}

void FLOW_installLayerHooks() {
    AI::MATCH_installHooks();
    AI::ANIM_installHooks();
    AI::PLAYERS_installHooks();
    AI::TEAMAI_installHooks();
    FRONTEND_installHooks();
    CAREER_installHooks();
    NET_installHooks();
    PRES_installHooks();
    EXCITE_installHooks();
    FLOW_installHooks();
}
