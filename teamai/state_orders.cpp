#include "teamai/state_orders.h"

#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/player_services.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"
#include "teamai/team_shape.h"

namespace state_orders_detail {

// Logical button numbers of the controls the states read.
constexpr int kButtonPressure = 10;
constexpr int kButtonSprint = 11;
// A called run is resumed only with this little of the fall or action left.
constexpr int kResumeCountdown = 49;

} // namespace state_orders_detail

namespace AI {

namespace sod = state_orders_detail;

bool TEAM_getChaseOrder(MatchPlayer*, Vector3*, float*) {
    return false;
}

bool TEAM_tryStartTackle(MatchPlayer*) {
    return false;
}

bool TEAM_isMeetingBallOwner(const MatchPlayer*) {
    return false;
}

bool CONTROL_wantsChallenge(const MatchPlayer*) {
    return false;
}

bool CONTROL_wantsKickOff(const MatchPlayer*) {
    return false;
}

bool CONTROL_isAutoPositioned(const MatchPlayer*) {
    return false;
}

bool CONTROL_isButton10Down(const MatchPlayer* player) {
    return player && CONTROL_isLogicalButtonHeld(player->controller, sod::kButtonPressure);
}

bool CONTROL_isButton11Down(const MatchPlayer* player) {
    return player && CONTROL_isLogicalButtonHeld(player->controller, sod::kButtonSprint);
}

void CONTROL_giveToPlayer(int n, MatchPlayer* player) {
    if (!player) return;
    ControllerRecord* record = CONTROL_getTeamController(n, player->side);
    if (!record || record->player == player || !record->player) return;
    CONTROL_transfer(record->player, player, true, 0, -1);
}

MatchPlayer* PASS_findSmartReceiver(MatchPlayer*, float, const float*, int) {
    return nullptr;
}

bool CONTROL_switchInPlay(MatchPlayer*, bool) {
    return false;
}

void POWERBAR_setMode(int, int) {}

MatchPlayer* THROWIN_getReceiver(int index) {
    return SHAPE_getThrowInReceiver(index);
}

MatchPlayer* THROWIN_getMarker(int index) {
    return SHAPE_getThrowInMarker(index);
}

void PLAYER_resumeCalledRun(MatchPlayer* player) {
    if (!player) return;
    player->pendingRun = 0;
    if (player->controller || player->injured || player->stateTimer > sod::kResumeCountdown ||
        player->state == 7 || MATCH_state().phase != PHASE_IN_PLAY)
        return;
    PLAYER_setState(player, 2, false, 0, 0);
}

} // namespace AI
