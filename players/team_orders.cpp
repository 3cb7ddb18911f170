#include "players/team_orders.h"

#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"

namespace team_orders_detail {

AI::PlayerTeamServices g_services = {};

// Logical button numbers of the controls the states read.
constexpr int kButtonPressure = 10;
constexpr int kButtonSprint = 11;

bool held(const AI::MatchPlayer* player, int button) {
    return player && player->controller &&
           AI::CONTROL_isLogicalButtonHeld(player->controller, button);
}

} // namespace team_orders_detail

namespace AI {

namespace tod = team_orders_detail;

void PLAYERS_setTeamServices(const PlayerTeamServices* services) {
    tod::g_services = services ? *services : PlayerTeamServices{};
}

bool TEAM_getChaseOrder(MatchPlayer* player, Vector3* point, float* speed) {
    return tod::g_services.chaseOrder && tod::g_services.chaseOrder(player, point, speed);
}
bool TEAM_tryStartTackle(MatchPlayer* player) {
    return tod::g_services.tryStartTackle && tod::g_services.tryStartTackle(player);
}
bool TEAM_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly) {
    return tod::g_services.mayChallengeNow &&
           tod::g_services.mayChallengeNow(player, opponent, cpuOnly);
}
bool TEAM_isMeetingBallOwner(const MatchPlayer* player) {
    return tod::g_services.meetingBallOwner && tod::g_services.meetingBallOwner(player);
}
bool CONTROL_wantsChallenge(const MatchPlayer* player) {
    return tod::g_services.wantsChallenge && tod::g_services.wantsChallenge(player);
}
bool CONTROL_wantsKickOff(const MatchPlayer* player) {
    return tod::g_services.wantsKickOff && tod::g_services.wantsKickOff(player);
}
bool CONTROL_isAutoPositioned(const MatchPlayer* player) {
    return tod::g_services.autoPositioned && tod::g_services.autoPositioned(player);
}
bool PLAYERS_isButton10Down(const MatchPlayer* player) {
    return tod::held(player, tod::kButtonPressure);
}
bool PLAYERS_isButton11Down(const MatchPlayer* player) {
    return tod::held(player, tod::kButtonSprint);
}
bool CONTROL_isStickHeld(const MatchPlayer* player) {
    return player && player->controller && CONTROL_isStickDeflected(player->controller);
}
void PLAYERS_giveControl(int n, MatchPlayer* player) {
    if (tod::g_services.giveToPlayer) tod::g_services.giveToPlayer(n, player);
}
bool PLAYERS_pullControlTo(MatchPlayer* player, MatchPlayer* excluded) {
    return tod::g_services.pullControlTo && tod::g_services.pullControlTo(player, excluded);
}
float PLAYERS_passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            float ticks) {
    return tod::g_services.passLaneScore ? tod::g_services.passLaneScore(passer, from, to, ticks)
                                         : 0.0f;
}
float PLAYERS_openness(const MatchPlayer* player) {
    return tod::g_services.openness ? tod::g_services.openness(player) : 0.0f;
}
void POWERBAR_setMode(int side, int mode) {
    if (tod::g_services.powerBarMode) tod::g_services.powerBarMode(side, mode);
}
MatchPlayer* THROWIN_getReceiver(int index) {
    return tod::g_services.throwInReceiver ? tod::g_services.throwInReceiver(index) : nullptr;
}
MatchPlayer* THROWIN_getMarker(int index) {
    return tod::g_services.throwInMarker ? tod::g_services.throwInMarker(index) : nullptr;
}
void PLAYER_resumeCalledRun(MatchPlayer* player) {
    if (!player) return;
    if (tod::g_services.resumeCalledRun)
        tod::g_services.resumeCalledRun(player);
    else
        player->pendingRun = 0;
}
MatchPlayer* PLAYERS_smartReceiver(MatchPlayer* passer, float direction, const float weights[5],
                                   int candidates) {
    return tod::g_services.smartReceiver
               ? tod::g_services.smartReceiver(passer, direction, weights, candidates)
               : nullptr;
}
bool CONTROL_switchInPlay(MatchPlayer* player, bool flag) {
    return tod::g_services.switchInPlay && tod::g_services.switchInPlay(player, flag);
}
bool PLAYERS_startRunTo(MatchPlayer* player, const Vector3& point) {
    return tod::g_services.startRunTo && tod::g_services.startRunTo(player, point);
}
bool PLAYERS_hasDefensiveTask(const MatchPlayer* player) {
    return tod::g_services.hasDefensiveTask && tod::g_services.hasDefensiveTask(player);
}
float PLAYERS_offsideLine(int side) {
    float z = 0.0f;
    if (tod::g_services.offsideLine && tod::g_services.offsideLine(side, &z)) return z;
    return 0.0f;
}
Vector3 PLAYER_formationTarget(const MatchPlayer* player) {
    Vector3 out = player->body.position;
    if (tod::g_services.formationTarget) tod::g_services.formationTarget(player, &out);
    return out;
}

MatchPlayer* PLAYERS_teamPlayer(int side, int index) {
    if (side != 0 && side != 1) return nullptr;
    TeamRecord& team = MATCH_team(side);
    return index >= 0 && index < team.count && index < 11 ? team.players[index] : nullptr;
}
float PLAYERS_attackSign(int side) {
    return END_forwardSign(MATCH_team(side).direction);
}
float PLAYERS_ownGoalZ(int side) {
    return -PLAYERS_attackSign(side) * FIELD_get().halfLength;
}
MatchPlayer* PLAYERS_nearestToBall(int side, const MatchPlayer* except) {
    const Vector3& ball = BALL_get().position;
    MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; MatchPlayer* p = PLAYERS_teamPlayer(side, i); ++i) {
        if (p == except || p->role == 0) continue;
        const float d = GEOM_groundDistance(p->body.position, ball);
        if (!best || d < bestD) {
            best = p;
            bestD = d;
        }
    }
    return best;
}

} // namespace AI
