#include "teamai/state_orders.h"

#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/player_services.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace state_orders_detail {

AI::MatchPlayer* g_receivers[3];
AI::MatchPlayer* g_markers[3];

// Logical button numbers of the controls the states read.
constexpr int kButtonPressure = 10;
constexpr int kButtonSprint = 11;
// A called run is resumed only with this little of the fall or action left.
constexpr int kResumeCountdown = 49;

bool taken(AI::MatchPlayer* const* list, int n, const AI::MatchPlayer* p) {
    for (int i = 0; i < n; ++i)
        if (list[i] == p) return true;
    return false;
}

float distanceSquared(const AI::MatchPlayer* a, const AI::MatchPlayer* b) {
    const float dx = a->body.position.x - b->body.position.x;
    const float dz = a->body.position.z - b->body.position.z;
    return dx * dx + dz * dz;
}

// The on-pitch player of the side nearest `to` who is not `to` himself, not a goalkeeper and not
// in the list yet.
AI::MatchPlayer* nearest(int side, const AI::MatchPlayer* to, AI::MatchPlayer* const* list, int n) {
    AI::MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; AI::MatchPlayer* p = AI::TEAM_playerAt(side, i); ++i) {
        if (p == to || p->role == 0 || taken(list, n, p)) continue;
        const float d = distanceSquared(p, to);
        if (!best || d < bestD) {
            best = p;
            bestD = d;
        }
    }
    return best;
}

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

void THROWIN_nameReceivers(MatchPlayer* thrower) {
    for (int i = 0; i < 3; ++i)
        sod::g_receivers[i] = sod::g_markers[i] = nullptr;
    if (!thrower) return;
    for (int i = 0; i < 3; ++i)
        sod::g_receivers[i] = sod::nearest(thrower->side, thrower, sod::g_receivers, i);
    for (int i = 0; i < 3; ++i)
        if (sod::g_receivers[i])
            sod::g_markers[i] =
                sod::nearest(1 - thrower->side, sod::g_receivers[i], sod::g_markers, i);
}

MatchPlayer* THROWIN_getReceiver(int index) {
    return index >= 0 && index < 3 ? sod::g_receivers[index] : nullptr;
}

MatchPlayer* THROWIN_getMarker(int index) {
    return index >= 0 && index < 3 ? sod::g_markers[index] : nullptr;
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
