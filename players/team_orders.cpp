/*
 * Most of these free functions hand a player state's question to whichever team AI object is
 * installed, and with none installed the neutral object's default answers come back. Button and
 * stick queries read the player's controller directly, and the team views near the end read match,
 * ball and pitch state, so neither depends on the installed object. A few queries have fixed
 * answers. The one piece of shared state here is the pointer to the installed object, which must
 * stay alive until it is replaced.
 */
#include "players/team_orders.h"

#include "players/player_services.h"
#include "players/team_ai.h"

#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"

namespace team_orders_detail {

// The answers while team AI has installed none.
AI::PlayerTeamAi g_neutral;
// Never null: the setter swaps a null argument for the neutral object, which is why the forwarding
// functions call through it without a test.
AI::PlayerTeamAi* g_teamAi = &g_neutral;

// Logical button numbers of the controls the states read.
constexpr int kButtonPressure = 10;
constexpr int kButtonSprint = 11;
// A called run is resumed only with this little of the fall or action left.
constexpr int kResumeCountdown = 49;
constexpr int kStateRunTo = 2;
constexpr int kStateFallen = 7;

// A null player or one without a controller counts as not holding the button, so computer players
// can be asked too.
bool held(const AI::MatchPlayer* player, int button) {
    return player && player->controller &&
           AI::CONTROL_isLogicalButtonHeld(player->controller, button);
}

} // namespace team_orders_detail

namespace AI {

namespace tod = team_orders_detail;

void PLAYERS_setTeamAi(PlayerTeamAi* teamAi) {
    tod::g_teamAi = teamAi ? teamAi : &tod::g_neutral;
}
PlayerTeamAi& PLAYERS_teamAi() {
    return *tod::g_teamAi;
}

// The point and speed are left unwritten, so a caller may read them only after a true answer.
bool TEAM_getChaseOrder(MatchPlayer*, Vector3*, float*) {
    return false;
}
bool TEAM_tryStartTackle(MatchPlayer* player) {
    return tod::g_teamAi->tryStartTackle(player);
}
bool TEAM_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly) {
    return tod::g_teamAi->mayChallengeNow(player, opponent, cpuOnly);
}
bool TEAM_isMeetingBallOwner(const MatchPlayer*) {
    return false;
}
bool CONTROL_wantsChallenge(const MatchPlayer* player) {
    return tod::g_teamAi->wantsChallenge(player);
}
bool CONTROL_wantsKickOff(const MatchPlayer* player) {
    return tod::g_teamAi->wantsKickOff(player);
}
bool CONTROL_isAutoPositioned(const MatchPlayer*) {
    return false;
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
    tod::g_teamAi->giveToPlayer(n, player);
}
bool PLAYERS_pullControlTo(MatchPlayer* player, MatchPlayer* excluded) {
    return tod::g_teamAi->pullControlTo(player, excluded);
}
float PLAYERS_passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            float ticks) {
    return tod::g_teamAi->passLaneScore(passer, from, to, ticks);
}
float PLAYERS_openness(const MatchPlayer* player) {
    return tod::g_teamAi->openness(player);
}
void POWERBAR_setMode(int side, int mode) {
    tod::g_teamAi->powerBarMode(side, mode);
}
MatchPlayer* THROWIN_getReceiver(int index) {
    return tod::g_teamAi->throwInReceiver(index);
}
MatchPlayer* THROWIN_getMarker(int index) {
    return tod::g_teamAi->throwInMarker(index);
}
// The pending mark is cleared before the tests, so a call that finds him unfit to run also drops
// the request. A timer of 49 still lets the run start, while 50 does not.
void PLAYER_resumeCalledRun(MatchPlayer* player) {
    if (!player) return;
    player->pendingRun = 0;
    if (player->controller || player->injured || player->stateTimer > tod::kResumeCountdown ||
        player->state == tod::kStateFallen || MATCH_state().phase != PHASE_IN_PLAY)
        return;
    PLAYER_setState(player, tod::kStateRunTo, false, 0, 0);
}
MatchPlayer* PLAYERS_smartReceiver(MatchPlayer* passer, float direction, const float weights[5],
                                   int candidates) {
    return tod::g_teamAi->smartReceiver(passer, direction, weights, candidates);
}
bool CONTROL_switchInPlay(MatchPlayer* player, bool flag) {
    return tod::g_teamAi->switchInPlay(player, flag);
}
bool PLAYERS_startRunTo(MatchPlayer* player, const Vector3& point) {
    return tod::g_teamAi->startRunTo(player, point);
}
bool PLAYERS_hasDefensiveTask(const MatchPlayer* player) {
    return tod::g_teamAi->hasDefensiveTask(player);
}
// The local z is returned only on a true answer, so anything written to it alongside a false one
// is discarded.
float PLAYERS_offsideLine(int side) {
    float z = 0.0f;
    if (tod::g_teamAi->offsideLine(side, &z)) return z;
    return 0.0f;
}
// The result of the query is ignored because the output starts as his own position, which stands
// if nothing is written. The player must not be null.
Vector3 PLAYER_formationTarget(const MatchPlayer* player) {
    Vector3 out = player->body.position;
    tod::g_teamAi->formationTarget(player, &out);
    return out;
}

// The side is tested before the team is fetched. Even with a count of 14, only indexes 0 to 10 can
// give a player.
MatchPlayer* PLAYERS_teamPlayer(int side, int index) {
    if (side != 0 && side != 1) return nullptr;
    TeamRecord& team = MATCH_team(side);
    return index >= 0 && index < team.count && index < 11 ? team.players[index] : nullptr;
}
float PLAYERS_attackSign(int side) {
    return END_forwardSign(MATCH_team(side).direction);
}
// The own goal lies opposite the attack: a sign of +1 and a half length of 1000 give -1000. The
// side is not range-checked here.
float PLAYERS_ownGoalZ(int side) {
    return -PLAYERS_attackSign(side) * FIELD_get().halfLength;
}
// Players with role 0 and the excepted one are passed over, and null comes back if nobody remains.
// On equal distances the lower index wins, as only a strictly smaller distance replaces the best.
MatchPlayer* PLAYERS_nearestToBall(int side, const MatchPlayer* except) {
    const Vector3& ball = BALL_get().position;
    MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    // The null that ends the loop comes from an index past the team's end, an invalid side or an
    // empty slot, so players after an empty slot are not considered.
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
