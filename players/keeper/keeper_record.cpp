/*
 * Holds one record per side in a static pair and reads and writes it through small functions that
 * take a player of that side. The save plan, the hold on the ball and the steering controller live
 * there, while the shot reach is one number shared by both sides. KEEPER_resetRecords wipes all of
 * it, the controller pointer included, so a controller has to be set again afterwards. The
 * remaining functions work on match, ball and pitch state: they place the keeper, rate a shot
 * line, hand over control and test the planned ball contact.
 */
#include "players/keeper/keeper_record.h"

#include <cmath>
#include <cstring>

#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart_taker.h"
#include "system/settings_database.h"
#include "players/keeper/keeper_ai.h"

namespace keeper_record_detail {

AI::KeeperRecord g_records[2];
// The match-wide keeper block; only its last word (the reach of the last planned shot save) is
// in use.
float g_block[7];
constexpr int kShotReach = 6;

// Headings are fractions of a full turn, so 20 / 360 gives 0.0555556 and 5 / 360 gives 0.0138889.
constexpr float kWideOfKeeper = 0.0555556f;     // 20 degrees
constexpr float kStraightAtKeeper = 0.0138889f; // 5 degrees
constexpr int kAggression = 2;

// A null player or any side value other than 1 gives 0, so the result can index g_records without
// a further check.
int sideOf(const AI::MatchPlayer* player) {
    return player && player->side == 1 ? 1 : 0;
}

} // namespace keeper_record_detail

namespace AI {

namespace krd = keeper_record_detail;

void KEEPER_resetRecords() {
    for (KeeperRecord& r : krd::g_records)
        r = KeeperRecord{};
    for (float& w : krd::g_block)
        w = 0.0f;
}

KeeperRecord& KEEPER_record(const MatchPlayer* player) {
    return krd::g_records[krd::sideOf(player)];
}

bool GOALIE_isHoldingBall(const MatchPlayer* player) {
    return KEEPER_record(player).holding != 0;
}
void GOALIE_setAlert(const MatchPlayer* player, bool value) {
    KEEPER_record(player).alert = value ? 1 : 0;
}
// Returns the controller stored by KEEPER_setController, null after a reset, and not the
// KeeperRecord itself.
ControllerRecord* KEEPER_getRecord(const MatchPlayer* player) {
    return KEEPER_record(player).controller;
}
void KEEPER_setController(const MatchPlayer* player, ControllerRecord* controller) {
    KEEPER_record(player).controller = controller;
}
void KEEPER_setPlanActive(const MatchPlayer* player, bool value) {
    KEEPER_record(player).planActive = value;
}
void KEEPER_setSaveCommitted(const MatchPlayer* player, bool value) {
    KEEPER_record(player).saveCommitted = value;
}
int KEEPER_getContactTick(const MatchPlayer* player) {
    return KEEPER_record(player).contactTick;
}
uint32_t KEEPER_getSaveKind(const MatchPlayer* player) {
    return KEEPER_record(player).saveKind;
}
void KEEPER_setPlanKickSerial(const MatchPlayer* player, int serial) {
    KEEPER_record(player).planKickSerial = serial;
}
void KEEPER_setHolding(const MatchPlayer* player, bool value) {
    KEEPER_record(player).holding = value;
}
bool KEEPER_getHolding(const MatchPlayer* player) {
    return KEEPER_record(player).holding != 0;
}
uint32_t KEEPER_getPenaltyDive(const MatchPlayer* player) {
    return KEEPER_record(player).penaltyDive;
}
void KEEPER_setShotSerial(const MatchPlayer* player, int serial) {
    KEEPER_record(player).shotSerial = serial;
}
bool KEEPER_getJustDistributed(const MatchPlayer* player) {
    return KEEPER_record(player).justDistributed != 0;
}
void KEEPER_setBallAtFeet(const MatchPlayer* player, bool value) {
    KEEPER_record(player).ballAtFeet = value ? 1 : 0;
}
void KEEPER_clearSaveTickCount(const MatchPlayer* player) {
    KEEPER_record(player).saveTickCount = 0;
}
void KEEPER_incSaveTickCount(const MatchPlayer* player) {
    ++KEEPER_record(player).saveTickCount;
}

// A new class starts with 0 repeats, so it takes nine reports in a row to reach the 8 that
// KEEPER_getMoveClass asks for: the first sets 0 and the next eight count up.
void KEEPER_reportMoveClass(const MatchPlayer* player, int moveClass) {
    KeeperRecord& r = KEEPER_record(player);
    if (moveClass == r.moveClass) {
        ++r.moveClassRepeats;
    } else {
        r.moveClass = moveClass;
        r.moveClassRepeats = 0;
    }
}

int KEEPER_getMoveClass(const MatchPlayer* player) {
    const int phase = MATCH_state().phase;
    if (phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT) return 1;
    const KeeperRecord& r = KEEPER_record(player);
    return r.moveClassRepeats >= 8 ? r.moveClass : 1;
}

// Stores a minus b, so a at x = 5 and b at x = 2 give +3 in x. KEEPER_clearSaveCorrection zeroes
// this vector but leaves the tick count as it was.
void KEEPER_setSaveCorrection(const MatchPlayer* player, const Vector3& a, const Vector3& b,
                              int ticks) {
    KeeperRecord& r = KEEPER_record(player);
    r.saveCorrection = Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
    r.saveCorrectionTicks = ticks;
}
void KEEPER_clearSaveCorrection(const MatchPlayer* player) {
    KEEPER_record(player).saveCorrection = Vector3{};
}

void KEEPER_clearShotReach() {
    krd::g_block[krd::kShotReach] = 0.0f;
}
void KEEPER_setShotReach(float value) {
    krd::g_block[krd::kShotReach] = value;
}
void KEEPER_addShotReach(float value) {
    krd::g_block[krd::kShotReach] += value;
}
float KEEPER_getShotReach() {
    return krd::g_block[krd::kShotReach];
}

bool GOALIE_isFlamboyant(const MatchPlayer* player) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const int side = krd::sideOf(player);
    // Exists is asked first so that a setting of 0 counts as an answer: it makes the keeper not
    // flamboyant, whatever his aggression.
    if (side == 0 && db.Exists("HOME_GOALIE_FLAMBOYANT"))
        return db.GetInt("HOME_GOALIE_FLAMBOYANT") != 0;
    if (side == 1 && db.Exists("AWAY_GOALIE_FLAMBOYANT"))
        return db.GetInt("AWAY_GOALIE_FLAMBOYANT") != 0;
    return PLAYER_getAttribute(player, krd::kAggression, false) >=
           db.GetInt("FLAMBOYANT_AGGRESSION_THRESHOLD");
}

int KEEPER_rateShotLine(const MatchPlayer* player) {
    const MatchPlayer* keeper = MATCH_team(krd::sideOf(player) ^ 1).goalkeeper;
    if (!keeper) return 1;
    const BallState& ball = BALL_get();
    Vector3 ahead = ball.position;
    BALL_getPredictedPos(10, true, &ahead);
    // Both headings start at the ball, one towards where it will be in 10 ticks and one towards
    // the keeper. A difference of 0.03 turn, or 10.8 degrees, lies between the two limits and
    // rates 1.
    const float a = AI::GEOM_headingTo(ball.position, ahead);
    const float b = AI::GEOM_headingTo(ball.position, keeper->body.position);
    const float d = GEOM_absAngleDiff(a - b);
    if (d > krd::kWideOfKeeper) return 2;
    if (d < krd::kStraightAtKeeper) return 0;
    return 1;
}

void GOALIE_takeRestart(MatchPlayer* keeper) {
    if (!keeper) return;
    BALL_setOwner(keeper, true);
    SETPIECE_startTaker(keeper);
}

void GOALIE_handOffControl(MatchPlayer* keeper) {
    if (!keeper || !keeper->controller) return;
    const MatchState& ms = MATCH_state();
    const Vector3 restart{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    MatchPlayer* mate = KEEPER_nearestOf(keeper->side, restart, keeper);
    if (mate && mate != keeper) CONTROL_transfer(keeper, mate, true, 0, -1);
}

// The own goal lies opposite to the attacking direction: a team whose forward sign is +1 defends
// the line at negative z, so the result is -1.
float KEEPER_ownGoalSign(const MatchPlayer* player) {
    return -END_forwardSign(MATCH_team(krd::sideOf(player)).direction);
}

int KEEPER_ownEnd(const MatchPlayer* player) {
    return KEEPER_ownGoalSign(player) > 0.0f ? 1 : 0;
}

bool KEEPER_isInOwnPenaltyArea(const MatchPlayer* player, const Vector3& point) {
    return FIELD_isInPenaltyAreaOf(KEEPER_ownEnd(player), point);
}

void PLAYER_afterStateTick(MatchPlayer* player) {
    if (!player) return;
    // The keeper takes his place by his own positioning: nobody waits on him walking to it.
    player->repositioning = 0;
    switch (player->state) {
    case 0:
    case 12:
    case 26:
    case 40:
        player->keeperSetWanted = 0;
        break;
    // These two states leave the flag as it stands, so a player who passes from state 12 to 13
    // keeps 0, and one who comes from a state under default keeps 1.
    case 13:
    case 21:
        break;
    default:
        player->keeperSetWanted = 1;
        break;
    }
}

// Body, move target and animation controller are all given the same spot so that they agree.
// Without an animation controller only the first two are set, and without a move group the pose is
// left alone.
void GOALIE_resetForPhase(MatchPlayer* keeper) {
    if (!keeper) return;
    const float hl = FIELD_get().halfLength;
    const Vector3 spot{0.0f, 0.0f, hl * KEEPER_ownGoalSign(keeper)};
    keeper->body.position = spot;
    PLAYER_setMoveTarget(keeper, spot);
    // The facing follows the sign of the restart point's z and not the keeper's end; a z of
    // exactly 0 gives the half turn.
    const float facing = MATCH_state().restartPoint[2] < 0.0f ? 0.0f : 0.5f;
    keeper->body.facing = facing;
    Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!c) return;
    c->SetPosition(spot);
    c->SetFacing(facing);
    const Animation::MoveGroupSequence* group = PLAYER_moveGroups().keeperNoBall;
    if (!group) return;
    Animation::SequenceInstanceRef next =
        Animation::MakeInstance<Animation::MoveGroupInstance>(group, 0.0f, 0.0f, 0.0f);
    if (next) c->Play(next, facing, 0.5f);
}

MatchPlayer* KEEPER_getNextContactPlayer() {
    MatchPlayer* player = nullptr;
    int tick = 0;
    return PLAYER_getPlannedContact(&player, &tick) ? player : nullptr;
}

// The tick is on the match clock, not counted from now; 0 stands for no planned contact.
int KEEPER_getNextContactTick() {
    MatchPlayer* player = nullptr;
    int tick = 0;
    return PLAYER_getPlannedContact(&player, &tick) ? tick : 0;
}

Vector3 KEEPER_getNextContactPoint() {
    MatchPlayer* player = nullptr;
    int tick = 0;
    Vector3 at = BALL_get().position;
    if (PLAYER_getPlannedContact(&player, &tick)) {
        // The prediction takes ticks from now, so the match-clock tick is converted: at tick 500 a
        // contact at 512 looks 12 ahead. A contact due now or already past keeps the ball's
        // present position.
        const int ahead = tick - MATCH_state().tick;
        if (ahead > 0) BALL_getPredictedPos(ahead, true, &at);
    }
    return at;
}

bool KEEPER_isNextContactNear() {
    MatchPlayer* player = nullptr;
    int tick = 0;
    if (!PLAYER_getPlannedContact(&player, &tick) || !player) return false;
    const Vector3 at = KEEPER_getNextContactPoint();
    if (std::fabs(at.z) > FIELD_get().halfLength + 160.0f) return false;
    const BallState& ball = BALL_get();
    Vector3 out;
    int ahead = 0;
    uint32_t flags = 0;
    // The out event is compared as ticks from now. With the ball out in 20 ticks, a contact 35
    // ahead still counts and one 36 ahead does not. When there is no out event, the goal-line test
    // alone decides.
    if (BALL_getPathEvent(ball.path.events[BPE_OUT], &out, &ahead, &flags) &&
        tick - MATCH_state().tick > ahead + 15)
        return false;
    return true;
}

} // namespace AI
