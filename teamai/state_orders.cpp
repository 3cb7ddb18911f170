// The team AI's orders and human control as the player states ask for them (players/team_ai.h),
// and the installing of all its answers.
#include "teamai/team_ai_for_players.h"

#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/player_services.h"
#include "match/ball.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/ball_control_services.h"
#include "teamai/formation_index.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/tackle_controls.h"
#include "teamai/human/user_actions.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/position/auto_switch.h"
#include "teamai/position/run_helpers.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"
#include "teamai/team_shape.h"

namespace state_orders_detail {

using AI::MatchPlayer;

// The free angle beside a restart pass's lane that counts as fully open (the CPU pass search's).
constexpr float kLaneAngle = 1.0f / 18.0f;

// The caller's weights when it gives them, else the settings' smart-pass weights.
MatchPlayer* smartReceiver(MatchPlayer* passer, float direction, const float* weights, int) {
    const AI::PassScoreWeights w =
        weights ? AI::PassScoreWeights{weights[0], weights[1], weights[2], weights[3], weights[4]}
                : AI::PASS_smartWeights();
    return AI::PASS_findSmartReceiver(passer, direction, w);
}

// The team AI's tackle for a computer player in play: the defence's tactical foul on a counter
// (it picks its own defender; the asking player's step ends when one was started), else his own
// tackle on the carrier within reach.
bool tryStartTackle(MatchPlayer* player) {
    return AI::CPU_tryTacticalFoul() || AI::CPU_tryTackle(player);
}

bool offsideLine(int side, float* z) {
    return AI::TEAM_getOffsideLine(side, z) != 0;
}

bool formationTarget(const MatchPlayer* player, Vector3* out) {
    const Vector3* shape = AI::FORMATION_shapePositions(player->side);
    if (!shape) return false;
    const int slot =
        player->formationSlot >= 0 && player->formationSlot <= 10 ? player->formationSlot : 0;
    *out = shape[slot];
    return true;
}

// A restart taker's pass: the lane is judged from the taker's own survey of the opponents, with
// the CPU pass search's free angle.
float passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                    float ticks) {
    AI::CPU_surveySituation(passer);
    return AI::PASS_scoreLaneOpenness(from, to, ticks, passer, kLaneAngle, false);
}

// Open to a long ball: no opponent close by on the side the ball comes from.
float openness(const MatchPlayer* player) {
    return AI::PASS_laneOpenness(
        player, AI::GEOM_headingTo(player->body.position, AI::BALL_get().position));
}

// Control moved off a player in play to the team-mate best placed for the ball. The players ask
// for it as a person would (flag false), and such a switch reads no strength.
bool switchInPlay(MatchPlayer* player, bool automatic) {
    return AI::CONTROL_autoSwitch(player, automatic, 0.0f);
}

} // namespace state_orders_detail

namespace AI {

namespace sod = state_orders_detail;

bool TeamAiForPlayers::tryStartTackle(MatchPlayer* player) {
    return sod::tryStartTackle(player);
}
bool TeamAiForPlayers::mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly) {
    return CPU_mayChallengeNow(player, opponent, cpuOnly);
}
bool TeamAiForPlayers::wantsChallenge(const MatchPlayer* player) {
    return HUMAN_wantsChallenge(player);
}
bool TeamAiForPlayers::wantsKickOff(const MatchPlayer* player) {
    return HUMAN_wantsKickOff(player);
}
void TeamAiForPlayers::giveToPlayer(int n, MatchPlayer* player) {
    CONTROL_giveToPlayer(n, player);
}
void TeamAiForPlayers::powerBarMode(int side, int mode) {
    POWERBAR_setKind(side, mode);
}
MatchPlayer* TeamAiForPlayers::throwInReceiver(int index) {
    return SHAPE_getThrowInReceiver(index);
}
MatchPlayer* TeamAiForPlayers::throwInMarker(int index) {
    return SHAPE_getThrowInMarker(index);
}
MatchPlayer* TeamAiForPlayers::smartReceiver(MatchPlayer* passer, float direction,
                                             const float* weights, int candidates) {
    return sod::smartReceiver(passer, direction, weights, candidates);
}
bool TeamAiForPlayers::switchInPlay(MatchPlayer* player, bool automatic) {
    return sod::switchInPlay(player, automatic);
}
bool TeamAiForPlayers::startRunTo(MatchPlayer* player, const Vector3& point) {
    return PLAYER_startRunTo(player, point);
}
bool TeamAiForPlayers::hasDefensiveTask(const MatchPlayer* player) {
    return PLAYER_hasDefensiveTask(player);
}
bool TeamAiForPlayers::offsideLine(int attackingSide, float* z) {
    return sod::offsideLine(attackingSide, z);
}
bool TeamAiForPlayers::formationTarget(const MatchPlayer* player, Vector3* out) {
    return sod::formationTarget(player, out);
}
bool TeamAiForPlayers::pullControlTo(MatchPlayer* player, MatchPlayer* excluded) {
    return CONTROL_pullToPlayer(player, excluded);
}
float TeamAiForPlayers::passLaneScore(const MatchPlayer* passer, const Vector3& from,
                                      const Vector3& to, float ticks) {
    return sod::passLaneScore(passer, from, to, ticks);
}
float TeamAiForPlayers::openness(const MatchPlayer* player) {
    return sod::openness(player);
}

void TEAMAI_installPlayerTeamAi() {
    static TeamAiForPlayers teamAi;
    PLAYERS_setTeamAi(&teamAi);
    PASS_forgetLastRun();
}

} // namespace AI
