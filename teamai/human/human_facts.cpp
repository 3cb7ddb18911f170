/*
 * Reads the ball and match services to answer questions about the current kick, and keeps human
 * control's own values in one global Facts object. Actions leave through a separate global table
 * of function pointers. HUMAN_resetPlayerData replaces the whole Facts object, recorded pass and
 * keeper links included, but leaves the outlet table as it is.
 */
#include "teamai/human/human_facts.h"

#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setpiece_requests.h"
#include "players/kick_requests.h"
#include "players/player_services.h"
#include "system/game_maths.h"
#include "teamai/team_records.h"

namespace human_facts_detail {

struct Facts {
    int32_t passSerial = -1;
    int passKind = 0;
    AI::MatchPlayer* expected = nullptr;
    AI::HumanPlayerData players[2][AI::TEAM_MAX_PLAYERS] = {};
    AI::HumanPlayerData spare = {};
    AI::ControllerRecord* keeperLink[2] = {};
};
Facts g_facts;

constexpr AI::HumanOutlets kDefaults = {
    .requestPass = &AI::PLAYER_requestPass,
    .requestPassEx = [](AI::MatchPlayer* player, const Vector3& target, AI::MatchPlayer* receiver,
                        int arrival, int kind) {
        AI::PLAYER_requestPassEx(player, target, receiver, arrival, kind);
    },
    .requestKick = &AI::PLAYER_requestKick,
    .requestShot = &AI::PLAYER_requestShot,
    .requestFakeShot = &AI::PLAYER_requestFakeShot,
    .requestTouch = &AI::PLAYER_requestTouch,
    .startChallenge = &AI::PLAYER_startChallenge,
    .restartKick = &AI::SETPIECE_restartKick,
    .restartPass = &AI::SETPIECE_restartPass,
    .throwIn = &AI::SETPIECE_throwIn,
    .throwInLong = &AI::SETPIECE_throwInLong,
    .throwInShort = &AI::SETPIECE_throwInShort,
    .freeKickShot = &AI::SETPIECE_freeKickShot,
    .freeKickPass = &AI::SETPIECE_freeKickPass,
    .freeKickLofted = &AI::SETPIECE_freeKickLofted,
};
AI::HumanOutlets g_outlets = kDefaults;

} // namespace human_facts_detail

namespace AI {

namespace hfd = human_facts_detail;

MatchPlayer* HUMAN_kickReceiver() {
    const BallState& ball = BALL_get();
    const MatchPlayer* kicker = ball.lastKicker;
    // The side becomes the team index below, so a kicker on neither side has no receiver.
    if (!kicker || (kicker->side != 0 && kicker->side != 1)) return nullptr;
    return MATCH_team(kicker->side).receiver;
}
int HUMAN_flightAge() {
    return BALL_get().ticksSinceLaunch;
}
int32_t HUMAN_kickSerial() {
    return BALL_get().flightSerial;
}
void HUMAN_recordPass(int32_t serial, int kind) {
    hfd::g_facts.passSerial = serial;
    hfd::g_facts.passKind = kind;
}
int32_t HUMAN_passSerial() {
    return hfd::g_facts.passSerial;
}
int HUMAN_passKind() {
    return hfd::g_facts.passKind;
}
MatchPlayer* HUMAN_expectedReceiver() {
    return hfd::g_facts.expected;
}
void HUMAN_setExpectedReceiver(MatchPlayer* player) {
    hfd::g_facts.expected = player;
}
Vector3 HUMAN_landingPoint() {
    BallPathEntry bounce;
    if (BALLPATH_getFirstBounce(&bounce)) return Vector3{bounce.x, 0.0f, bounce.z};
    const Vector3& p = BALL_get().position;
    return Vector3{p.x, 0.0f, p.z};
}
bool HUMAN_nextContact(Vector3* out) {
    MatchPlayer* player = nullptr;
    int tick = 0;
    if (!PLAYER_getPlannedContact(&player, &tick) || !player) return false;
    Vector3 p;
    // The prediction takes ticks from now, so a contact planned for tick 1250 at match tick 1200
    // asks 50 ahead. On failure out stays untouched.
    if (BALL_getPredictedPos(tick - MATCH_state().tick, false, &p) == 0) return false;
    *out = p;
    return true;
}
float HUMAN_attackedGoalZ(const MatchPlayer* player) {
    return TEAM_attackSign(TEAM_of(player)) * FIELD_get().halfLength;
}
bool HUMAN_isInAttackingHalf(const MatchPlayer* player) {
    // The sign folds both ends together: z -300 with sign -1 gives 300, inside. The halfway line
    // itself counts as attacking.
    return player->body.position.z * TEAM_attackSign(TEAM_of(player)) >= 0.0f;
}
Vector3 HUMAN_pointAlong(const Vector3& from, float distance, float heading) {
    Vector3 out;
    GEOM_pointAtHeading(&from, distance, heading, &out);
    out.y = 0.0f;
    return out;
}
bool HUMAN_isHighLooseBall() {
    return !BALL_get().owner && BALL_getMaxHeight() > 64.0f;
}

// Finds the player by searching both team records. A null or unlisted player gets the shared
// spare, zeroed again on each such call, so values written there do not last and its
// lastButton9Tick is 0, not -1000.
HumanPlayerData& HUMAN_playerData(const MatchPlayer* player) {
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
            if (player && TEAM_record(side, i) == player) return hfd::g_facts.players[side][i];
    hfd::g_facts.spare = HumanPlayerData{};
    return hfd::g_facts.spare;
}
ControllerRecord*& HUMAN_keeperLink(int side) {
    return hfd::g_facts.keeperLink[side == 1 ? 1 : 0];
}
void HUMAN_resetPlayerData() {
    hfd::g_facts = hfd::Facts{};
    // Zero would look like a press at tick 0; with -1000 the gap at kick-off is already 1000
    // ticks.
    for (auto& side : hfd::g_facts.players)
        for (HumanPlayerData& d : side)
            d.lastButton9Tick = -1000;
}

const HumanOutlets& HUMAN_outlets() {
    return hfd::g_outlets;
}
void HUMAN_setOutlets(const HumanOutlets* outlets) {
    // The table is copied, so the caller's struct need not outlive this call.
    hfd::g_outlets = outlets ? *outlets : hfd::kDefaults;
}

} // namespace AI
