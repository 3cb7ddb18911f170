#include "teamai/ball_control_services.h"

#include <cstdint>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "teamai/team_ai_for_players.h"
#include "players/player_services.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/keeper/save_decision.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/intercept/loose_ball.h"
#include "teamai/pass/first_touch.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/position/run_helpers.h"
#include "teamai/team_records.h"

namespace ball_control_services_detail {

// A receiver covers about this much ground a tick on his way to a pass, after a short start.
constexpr float kReceiverPace = 7.0f;
constexpr float kReceiverStart = 96.0f;
// A ball this close to the goal he attacks is a chance at goal.
constexpr float kShotRange = 864.0f;

float attackedLine(int side) {
    const float half = AI::FIELD_get().halfLength;
    return AI::MATCH_team(side).direction == AI::END_POS_Z ? -half : half;
}

bool attackingHalf(const AI::MatchPlayer* p) {
    return p->body.position.z * attackedLine(p->side) > 0.0f;
}

// The carrier and tick the hub last ran for: the gate's decision and the dribble steering's
// carrier decision come in the same tick, and the hub's cycle advances once a tick.
struct LastRun {
    const AI::MatchPlayer* player;
    int32_t tick;
};
LastRun g_lastRun = {nullptr, -1};

void runHub(AI::MatchPlayer* p, bool attacking, int touchCount, AI::MatchPlayer* challenger) {
    const int32_t tick = AI::MATCH_state().tick;
    if (g_lastRun.player == p && g_lastRun.tick == tick) return;
    g_lastRun = LastRun{p, tick};
    AI::CpuBallDecision(p, attacking ? 1 : 0, touchCount, challenger);
}

// Team AI's carrier decision: the hub runs, the advised direction is the heading it has published
// for this carrier (a heading published for another carrier, perhaps of the other side, is no
// advice to him) and the decision holds while a kick request stands.
bool carrierDecision(AI::MatchPlayer* p, bool attacking, int touchCount,
                     AI::MatchPlayer* contestOpponent, float* advised) {
    runHub(p, attacking, touchCount, contestOpponent);
    if (advised) AI::CPU_advisedHeading(p, advised);
    return AI::PLAYER_hasKickRequest(p);
}

bool setPlayRunning(int* side) {
    if (!AI::SETPLAY_isRunning()) return false;
    if (side) *side = AI::SETPLAY_state().attackingSide;
    return true;
}

// A smart pass waiting for its contact follows the stick by the angle and distance of the
// team-mates above all; how open they are only settles near-ties.
AI::MatchPlayer* smartReceiver(const AI::MatchPlayer* passer, float stickDirection) {
    static constexpr AI::PassScoreWeights kRefreshWeights = {1.0f, 1.0f, 0.1f, 0.1f, 0.1f};
    return AI::PASS_findSmartReceiver(passer, stickDirection, kRefreshWeights);
}

// First-touch placement for a trap that takes the ball along: the touch is made now, where he
// meets the ball.
bool placeFirstTouch(const AI::MatchPlayer* player, float wanted, float trapDirection,
                     const Vector3& meetPoint, float startSpeed, float* direction, float* distance,
                     float* ticks) {
    const AI::FirstTouchChoice c = AI::TOUCH_chooseFirstTouch(player, wanted, trapDirection, 0.0f,
                                                              meetPoint, startSpeed, false);
    *direction = c.direction;
    *distance = c.distance;
    *ticks = c.ticks;
    return true;
}

// The smart pass's lead always has a target; its poor-pass roll was made with the request.
bool leadSmart(const AI::MatchPlayer* passer, const AI::MatchPlayer* receiver, Vector3* target,
               int* ticks, bool* poor) {
    AI::PASS_leadSmartTarget(passer, receiver, target, ticks, false, poor);
    return true;
}

} // namespace ball_control_services_detail

namespace AI {

void PLAYER_cpuOnBallDecision(MatchPlayer* player) {
    namespace bcs = ball_control_services_detail;
    if (!player) return;
    if (player->controller) {
        if (PASS_isSniperModeActive() && PASS_getSniperHolder() == player)
            PASS_updateSniperMode(player);
        return;
    }
    // With a request standing the carrier decision of the dribble steering takes over.
    if (PLAYER_hasKickRequest(player)) return;
    // The gate asks only of an uncontested carrier: there is no challenger to weigh.
    bcs::runHub(player, bcs::attackingHalf(player), PLAYER_getTouchCount(player), nullptr);
}

bool PLAYER_cpuFirstTouchDirection(MatchPlayer* player, float* direction) {
    if (!player || player->controller || MATCH_team(player->side).humanCount > 0) return false;
    CPU_selectTuning(player, player->side);
    CPU_surveySituation(player);
    float heading = 0.0f;
    CPU_getTrapDribbleHeading(player, &heading);
    // He takes the ball along only where the first-touch knock finds room to run into.
    if (!CPU_canTrapKnock(player, heading)) return false;
    *direction = heading;
    return true;
}

bool PLAYER_isBallAhead(MatchPlayer* player, float margin) {
    if (!player) return false;
    const Vector3& ball = BALL_get().position;
    const float dx = ball.x - player->body.position.x, dz = ball.z - player->body.position.z;
    const float h = player->body.facing;
    return dx * MATH_sin(h) + dz * MATH_cos(h) > margin;
}

void PASS_registerKick(MatchPlayer* kicker, MatchPlayer* receiver, int kind) {
    BALL_recordPassKind(kind, receiver);
    if (kicker && kicker->controller) HUMAN_recordPass(BALL_get().flightSerial, kind);
}

MatchPlayer* PASS_findReceiverNear(MatchPlayer* kicker, const Vector3& target, int arrivalTicks) {
    namespace bcs = ball_control_services_detail;
    if (!kicker) return nullptr;
    MatchPlayer* best = nullptr;
    float bestDistance = bcs::kReceiverStart + bcs::kReceiverPace * float(arrivalTicks);
    const TeamRecord& team = MATCH_team(kicker->side);
    for (int i = 0; i < team.count && i < 11; ++i) {
        MatchPlayer* mate = team.players[i];
        if (!mate || mate == kicker || mate->offPitch) continue;
        const float d = AI::GEOM_groundDistance(mate->body.position, target);
        if (d <= bestDistance) {
            bestDistance = d;
            best = mate;
        }
    }
    return best;
}

bool PASS_shotTest(const MatchPlayer* player, const Vector3& point) {
    namespace bcs = ball_control_services_detail;
    if (!player) return false;
    const Vector3 goal{0.0f, 0.0f, bcs::attackedLine(player->side)};
    return AI::GEOM_groundDistance(point, goal) <= bcs::kShotRange;
}

bool CONTROL_isSkillReleased(const MatchPlayer* player) {
    return player && player->controller && !CONTROL_isButton11Down(player);
}

bool PASS_leadCross(const MatchPlayer*, const MatchPlayer*, float, Vector3*, int*, bool*) {
    return false;
}

bool PASS_retargetShot(const MatchPlayer*, float, Vector3*, int*) {
    return false;
}

void PASS_forgetLastRun() {
    namespace bcs = ball_control_services_detail;
    bcs::g_lastRun = bcs::LastRun{nullptr, -1};
}

namespace bcs = ball_control_services_detail;

void TeamAiForPlayers::onBallDecision(MatchPlayer* player) {
    PLAYER_cpuOnBallDecision(player);
}
MatchPlayer* TeamAiForPlayers::receiverCandidate(int side) {
    return CPU_findBallChaser(side);
}
bool TeamAiForPlayers::carrierDecision(MatchPlayer* player, bool attackingHalf, int touchCount,
                                       MatchPlayer* contestOpponent, float* advisedDirection) {
    return bcs::carrierDecision(player, attackingHalf, touchCount, contestOpponent,
                                advisedDirection);
}
bool TeamAiForPlayers::ballAhead(MatchPlayer* player, float margin) {
    return PLAYER_isBallAhead(player, margin);
}
void TeamAiForPlayers::registerKick(MatchPlayer* kicker, MatchPlayer* receiver, int kind) {
    PASS_registerKick(kicker, receiver, kind);
}
MatchPlayer* TeamAiForPlayers::nameReceiver(MatchPlayer* kicker, const Vector3& target,
                                            int arrivalTicks) {
    return PASS_findReceiverNear(kicker, target, arrivalTicks);
}
bool TeamAiForPlayers::setPlayRunning(int* side) {
    return bcs::setPlayRunning(side);
}
bool TeamAiForPlayers::ballFromSetPlay() {
    return SETPLAY_isBallFromSetPlay();
}
bool TeamAiForPlayers::shotTest(const MatchPlayer* player, const Vector3& point) {
    return PASS_shotTest(player, point);
}
void TeamAiForPlayers::addShotFlags(int32_t* flags, const MatchPlayer* shooter) {
    KEEPER_addShotFlags(flags, shooter);
}
bool TeamAiForPlayers::aimedPassActive() {
    return PASS_isSniperModeActive();
}
MatchPlayer* TeamAiForPlayers::findSmartReceiver(const MatchPlayer* passer, float stickDirection) {
    return bcs::smartReceiver(passer, stickDirection);
}
bool TeamAiForPlayers::leadSmartTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                                       Vector3* target, int* arrivalTicks, bool* poor) {
    return bcs::leadSmart(passer, receiver, target, arrivalTicks, poor);
}
bool TeamAiForPlayers::leadThroughTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                                         Vector3* target, int* arrivalTicks, bool* poor) {
    return PASS_leadThroughTarget(passer, receiver, target, arrivalTicks, poor);
}
bool TeamAiForPlayers::leadCross(const MatchPlayer* player, const MatchPlayer* receiver,
                                 float direction, Vector3* target, int* arrivalTicks, bool* flag) {
    return PASS_leadCross(player, receiver, direction, target, arrivalTicks, flag);
}
bool TeamAiForPlayers::retargetShot(const MatchPlayer* player, float direction, Vector3* target,
                                    int* arrivalTicks) {
    return PASS_retargetShot(player, direction, target, arrivalTicks);
}
bool TeamAiForPlayers::skillReleased(const MatchPlayer* player) {
    return CONTROL_isSkillReleased(player);
}
void TeamAiForPlayers::startOpponentTrap(const MatchPlayer* kicker) {
    CPU_startOpponentTrap(kicker);
}
bool TeamAiForPlayers::firstTouchDirection(MatchPlayer* player, float* direction) {
    return PLAYER_cpuFirstTouchDirection(player, direction);
}
bool TeamAiForPlayers::placeFirstTouch(const MatchPlayer* player, float wantedDirection,
                                       float trapDirection, const Vector3& meetPoint,
                                       float startSpeed, float* direction, float* distance,
                                       float* ticks) {
    return bcs::placeFirstTouch(player, wantedDirection, trapDirection, meetPoint, startSpeed,
                                direction, distance, ticks);
}

} // namespace AI
