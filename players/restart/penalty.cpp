/*
 * Plays out one penalty, in the match or in a shoot-out, as two state handlers that share a single
 * record. The taker's handler places ball and player, waits for the goalkeeper, then settles the
 * aim and the outcome before the run-up begins. From there everything is staged to fit that
 * outcome: the run-up clip, the kick's target, the dive and whether the ball is pushed away. The
 * record must therefore be reset first, then given aim and result, and only after that may the
 * goalkeeper be put into his state. He adds his guess and waits for the struck flag and the
 * contact tick before he acts on the ball.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anim/bank/sequence.h"
#include "gamedb/team_sheet.h"
#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/team_orders.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "platform/maths.h"
#include "players/state_words.h"

namespace penalty_detail {

using AI::MatchPlayer;

// The record shared by the taker and the goalkeeper of one penalty.
struct PenaltyRecord {
    int keeperContact; // 0 none, 1 the dive reaches the ball
    int aim;           // 0-4
    int guess;         // 0-4
    int result;        // 0 clean save, 1 block, 2 goal, 3 off target
    // Known as soon as the run-up starts: the tick then plus the clip's contact frame. The kick
    // leaves on it and the goalkeeper times his save from it.
    int contactTick;
    Vector3 target;
    int foot;  // the taker's preferred-foot byte
    int block; // shoot-out run-up block (0-15), -1 in the match
    // Set when the ball has been kicked. Until then the goalkeeper may change his guess, and
    // contactTick may still hold its reset value of 0, so this flag is tested first.
    bool struck;
};
// One record for the whole process, so only one penalty can be under way at a time.
PenaltyRecord g_record;

constexpr const char* kPlaceClip = "PK_SOFT_LF_L";
// Indexed by foot flag + 2 * side flag + 4 when the result is a clean save. The mirror table below
// uses the same index, so the two must be changed together.
constexpr const char* kMatchRunUps[8] = {"PK_HARD_LF_L", "PK_HARD_LF_R", "PK_HARD_LF_R",
                                         "PK_HARD_LF_L", "PK_SOFT_LF_L", "PK_SOFT_LF_R",
                                         "PK_SOFT_LF_R", "PK_SOFT_LF_L"};
constexpr bool kMatchMirror[8] = {false, true, false, true, false, true, false, true};
// The goalkeeper's dive by the taker's aim (row) and his guess (column), for results 0-3.
constexpr const char* kDives[5][5][4] = {
    {{"PK_AA_BLOCK_1", "PK_AA_BLOCK", "PK_AA_MISS", "PK_AA_MISS"},
     {"PK_AA_BLOCK_2", "PK_AB_MISS", "PK_AB_MISS", "PK_AB_MISS"},
     {"PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS"},
     {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"},
     {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}},
    {{"PK_BB_BLOCK_1", "PK_BA_MISS", "PK_BA_MISS", "PK_BA_MISS"},
     {"PK_BB_BLOCK_2", "PK_BB_BLOCK", "PK_BB_MISS", "PK_BB_MISS"},
     {"PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS"},
     {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"},
     {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}},
    {{"PK_VL_MISS", "PK_VL_MISS", "PK_VL_MISS", "PK_VL_MISS"},
     {"PK_VL_MISS", "PK_VL_MISS", "PK_VL_MISS", "PK_VL_MISS"},
     {"PK_CC_BLOCK", "PK_CC_BLOCK_1", "PK_CC_BLOCK_2", "PK_CC_MISS"},
     {"PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS"},
     {"PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS"}},
    {{"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"},
     {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"},
     {"PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS"},
     {"PK_DD_BLOCK_1", "PK_DD_BLOCK", "PK_DD_MISS", "PK_DD_MISS"},
     {"PK_DD_BLOCK_2", "PK_DE_MISS", "PK_DE_MISS", "PK_DE_MISS"}},
    {{"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"},
     {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"},
     {"PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS"},
     {"PK_EE_BLOCK_2", "PK_ED_MISS", "PK_ED_MISS", "PK_ED_MISS"},
     {"PK_EE_BLOCK_1", "PK_EE_BLOCK", "PK_EE_MISS", "PK_EE_MISS"}},
};

constexpr int kEventRestartTaken = 50;
constexpr int kEventShootOutTaken = 51;
constexpr int kEventKick = 86;
constexpr int kEventSave = 87;
constexpr int kEventSaveDone = 88;
constexpr int kEventReady = 91;
constexpr int kEventStruck = 92;
constexpr int kEventPlaced = 175;
constexpr int kKickKind = 4;
constexpr float kRunUpBlend = 8.0f;
// Used both as the length of the kick's flight and in the goalkeeper's wait for the ball, so a
// change here keeps the two in step.
constexpr int kFlightTicks = 24;

// Taker's working words.
enum Word { kDeadline = 0, kPlaceX, kPlaceZ };

// Angles are in whole turns. The result lies from -0.5 up to but not including 0.5: 0.65 gives
// -0.35, and 0.5 gives -0.5.
float wrap(float a) {
    return a - std::floor(a + 0.5f);
}
using StateWords::asFloat;
using StateWords::asWord;

// A player is sent as side * 11 + roster index, so index 3 of side 1 is 14; no player is sent as
// -1.
void post(int id, const MatchPlayer* p) {
    int32_t payload = p ? p->side * 11 + p->rosterIndex : -1;
    MatchEventBus::Fire(id, &payload, sizeof payload);
}

// Open play is accepted as well, so a change to it after the kick does not cut off a goalkeeper
// who is still waiting for the ball to arrive.
bool penaltyPhase(int phase) {
    return phase == AI::PHASE_PENALTY || phase == AI::PHASE_SHOOT_OUT || phase == 7 ||
           phase == AI::PHASE_IN_PLAY;
}

// The goal the taker shoots at: the one at the spot's end. In a shoot-out both sides take their
// kicks at one goal, whichever end each attacks in play.
Vector3 spotGoal() {
    const int end = AI::MATCH_state().restartPoint[2] > 0.0f ? 1 : 0;
    return AI::FIELD_get().goalCentres[end];
}

// Where the kick goes: the aim zone across the goal (0-1 one side, 2 the middle, 3-4 the other),
// wide of the post when it is off target.
Vector3 aimPoint(int aim, int result) {
    static constexpr float kAcross[5] = {-0.85f, -0.5f, 0.0f, 0.5f, 0.85f};
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3 goal = spotGoal();
    // Turns the offset round with the goal, so that a given aim zone lies on the same hand for a
    // taker facing either end.
    const float toRight = goal.z > 0.0f ? -1.0f : 1.0f;
    // The 24 taken off the half width keeps the outermost zones inside the posts. With a half
    // width of 200, aim 4 gives 0.85 * 176 = 149.6 from the centre.
    float x = kAcross[std::clamp(aim, 0, 4)] * (f.goalHalfWidth - 24.0f);
    // Only the side of the aim survives here, and the middle zone counts with zones 3 and 4. With
    // a half width of 200 the ball goes 272 from the centre.
    if (result == 3) x = (aim < 2 ? -1.0f : 1.0f) * (f.goalHalfWidth + 72.0f);
    return Vector3{goal.x + toRight * x, 40.0f, goal.z};
}

// The taker's preferred-foot byte (0 when the team sheet does not say).
int preferredFoot(const MatchPlayer* taker) {
    const TeamSheetPlayer* entry = AI::PLAYER_getSheetEntry(taker);
    return entry ? entry->leftFooted : 0;
}

// Can be null when that side has no goalkeeper, so each caller checks or passes it on to code that
// does.
MatchPlayer* opposingKeeper(const MatchPlayer* taker) {
    return AI::MATCH_team(1 - taker->side).goalkeeper;
}

} // namespace penalty_detail

namespace AI {

namespace pnd = penalty_detail;

void PENALTY_resetRecord() {
    pnd::g_record = pnd::PenaltyRecord{};
    // Zero is a real run-up block, so "no block" needs its own value.
    pnd::g_record.block = -1;
}

namespace {
// Where a computer taker's draw turns from a save to a block and from a block to a goal.
constexpr float kSaveBelow = 0.15f;
constexpr float kBlockBelow = 0.25f;
} // namespace

// Draws the outcome in two steps: first whether the kick misses the goal, then whether it is
// saved, blocked or scored. A kick off target uses up one random number, any other uses two.
int PENALTY_chooseResult(const MatchPlayer* taker, const MatchPlayer* keeper) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // A PK_RESULT setting replaces the draw altogether and is returned as it stands.
    if (db.Exists("PK_RESULT")) return db.GetInt("PK_RESULT");
    // Without a goalkeeper a middling reflex value stands in, so the sum still works.
    const float r = keeper ? PLAYER_getAttributeScale(keeper, ATTR_REFLEXES) : 0.5f;
    const float p = PLAYER_getAttributeScale(taker, ATTR_SHOT_POWER);
    const float a = PLAYER_getAttributeScale(taker, ATTR_SHOT_ACCURACY);
    const float b = a + p - r;
    // Accuracy 0.5 puts the limit at 93.5, so a draw of 94 or more goes off target.
    if (a * 10.0f + 88.5f < float(GAMERAND_range(0, 100))) return 3;
    // x runs from 0 to about 1 and grows with the taker's quality over the keeper's. Cut at 0.5
    // and 0.95 it made nearly every computer penalty a save or a block, so that a shoot-out
    // between two computer sides never ended; cut low, about three in four go in, more for a
    // better taker, as in real football.
    const float x = float(GAMERAND_range(0, 84)) * 0.01f + 0.08f * b;
    // With all three scales at 0.5, b is 0.5 and adds 0.04: a draw of 10 gives 0.14, a save; 20
    // gives 0.24, a block; 30 gives 0.34, a goal.
    return x < kSaveBelow ? 0 : (x < kBlockBelow ? 1 : 2);
}

// Turns the stick into an aim zone, for the taker's shot and for the goalkeeper's guess alike. No
// controller, or a stick less than half pushed, means the middle.
int PENALTY_readStickAim(const MatchPlayer* player) {
    const ControllerRecord* rec = player ? player->controller : nullptr;
    if (!rec || rec->magnitude < 0.5f) return 2;
    // Measured from a quarter turn, with a dead band of 0.05 around that direction and its
    // opposite, both read as the middle. Direction 0.35 gives 0.1, zone 0; 0.6 gives 0.35, zone 1;
    // 0.9 wraps to -0.35, zone 4.
    const float d = pnd::wrap(rec->direction - 0.25f);
    if (std::fabs(d) > 0.45f || std::fabs(d) < 0.05f) return 2;
    if (d > 0.25f) return 1;
    if (d > 0.0f) return 0;
    if (d < -0.25f) return 4;
    return 3;
}

bool PENALTY_isDecisive(const MatchPlayer* taker) {
    const MatchState& ms = MATCH_state();
    if (!taker) return false;
    // Both bits must be set; one alone is not enough.
    if (taker->state == 12) return (ms.holdFlags & 0x6) == 0x6;
    // Every period after the first counts as late from its start; the first only once more than
    // two thirds of it has gone.
    const bool late = ms.period > 0 || ms.periodSeconds * 3 > ms.periodLength * 2;
    // The goals the taker's side is behind by. Level or one behind counts, so the kick would give
    // the lead or the equaliser; a side already ahead or two down does not qualify.
    const int diff = ms.goals[1 - taker->side] - ms.goals[taker->side];
    return late && (diff == 0 || diff == 1);
}

// Builds the clip name from the bits of the index: bit 4 picks HARD or SOFT, bit 5 MISS or GOAL,
// bits 2-3 the number at the end and bits 0-1 side and mirroring. Index 21 gives
// PK_SOFT_LF_R_SMALL_MISS_2, mirrored.
const char* PENALTY_shootOutName(int index, bool* mirror) {
    // Each index owns its buffer, so a returned name stays valid after later calls, and a repeated
    // call writes the same text again.
    static char names[64][40];
    index &= 63;
    const bool hard = (index & 16) == 0;
    const bool goal = (index & 32) != 0;
    const int inBlock = index & 15;
    // Each block of four: L, R mirrored, R, L mirrored.
    static constexpr bool kRight[4] = {false, true, true, false};
    static constexpr bool kMirror[4] = {false, true, false, true};
    const int slot = inBlock & 3;
    char* name = names[index];
    std::snprintf(name, sizeof names[0], "PK_%s_LF_%s_SMALL_%s_%d", hard ? "HARD" : "SOFT",
                  kRight[slot] ? "R" : "L", goal ? "GOAL" : "MISS", (inBlock >> 2) + 1);
    if (mirror) *mirror = kMirror[slot];
    return name;
}

const Animation::ClipSequence* PENALTY_shootOutRunUp(int block, bool* mirror, int* variant) {
    // A block is four consecutive entries. Each is tried once, from a random one on: a block
    // the bank has none of gives no clip instead of drawing for ever.
    const int first = static_cast<int>(GAMERAND_range(0, 3));
    for (int k = 0; k < 4; ++k) {
        // Wraps within the block: starting from 2, the order is 2, 3, 0, 1.
        const int v = (first + k) & 3;
        bool m = false;
        const char* name = PENALTY_shootOutName(block * 4 + v, &m);
        if (const Animation::ClipSequence* clip = SEQUENCE_findClip(name)) {
            if (mirror) *mirror = m;
            if (variant) *variant = v;
            return clip;
        }
    }
    return nullptr;
}

// Picks the dive from aim, guess and result, and can be called again while an earlier dive is
// playing.
void PENALTY_playKeeperDive(MatchPlayer* keeper) {
    pnd::PenaltyRecord& r = pnd::g_record;
    const char* name =
        pnd::kDives[std::clamp(r.aim, 0, 4)][std::clamp(r.guess, 0, 4)][std::clamp(r.result, 0, 3)];
    // Depends on the result alone and is set before the clip is looked up, so a missing clip or
    // controller changes what is seen but not whether the ball is reached.
    r.keeperContact = (r.result == 0 || r.result == 1) ? 1 : 0;
    const Animation::ClipSequence* clip = SEQUENCE_findClip(name);
    Animation::PlayerController* c = PLAYER_animController(keeper);
    if (!clip || !c) return;
    // A dive that replaces another starts as far in as the goalkeeper has been in his state, so
    // changing his guess gains him no time. The start is held to at least one frame before the
    // clip's end.
    const float elapsed = float(MATCH_state().tick - keeper->stateStartTick);
    c->PlayClip(clip, PLAYER_getAngleToBall(keeper), 1.0f,
                std::min(elapsed, std::max(0.0f, clip->Duration() - 1.0f)), 5.0f, false);
}

int STATE_penaltyTaker(MatchPlayer* p) {
    MatchState& ms = MATCH_state();
    pnd::PenaltyRecord& r = pnd::g_record;
    int32_t* w = p->stateData;
    if (!pnd::penaltyPhase(ms.phase) || MATCH_substitutionsPending())
        return PLAYER_setState(p, 3, true, 0, 0);
    const bool shootOut = p->state == 12;
    const Vector3 spot{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    const Vector3 goal = pnd::spotGoal();
    switch (p->subState) {
    case 0: {
        // Clears the last penalty's struck flag and contact tick, which would otherwise let the
        // goalkeeper act before this kick.
        PENALTY_resetRecord();
        ms.restartTaker = p;
        p->repositioning = 1;
        BALL_placeAt(spot, false);
        BALL_setOwner(p, false);
        r.foot = pnd::preferredFoot(p);
        const Animation::ClipSequence* place = SEQUENCE_findClip(pnd::kPlaceClip);
        // Used when the clip is not found: he then stands 120 behind the ball.
        Vector3 summary{0.0f, 0.0f, -120.0f};
        if (place) place->GetSummaryPosition(&summary);
        const float back = std::sqrt(summary.x * summary.x + summary.z * summary.z);
        // Points from the goal through the spot, so stepping along it puts him behind the ball,
        // and half a turn more faces him at goal. With the goal at z 5000, the spot at 4400 and a
        // step of 120, he stands at 4280.
        const float fromSpot = MATH_atan2(spot.x - goal.x, spot.z - goal.z);
        const Vector3 at{spot.x + back * MATH_sin(fromSpot), 0.0f,
                         spot.z + back * MATH_cos(fromSpot)};
        // The working words are integers, so the place is stored through asWord and has to be read
        // back with asFloat.
        w[pnd::kPlaceX] = pnd::asWord(at.x);
        w[pnd::kPlaceZ] = pnd::asWord(at.z);
        p->body.position = at;
        PLAYER_setMoveTarget(p, at);
        if (Animation::PlayerController* c = PLAYER_animController(p)) {
            c->SetPosition(at);
            c->SetFacing(pnd::wrap(fromSpot + 0.5f));
        }
        p->body.facing = pnd::wrap(fromSpot + 0.5f);
        pnd::post(pnd::kEventPlaced, p);
        p->subState = 1;
        p->stateTicks = 0;
        return 0;
    }
    case 1: {
        const float wanted = PLAYER_getAngleToPoint(p, spot);
        p->body.facePoint = spot;
        p->body.facePointActive = 1;
        const Vector3 at{pnd::asFloat(w[pnd::kPlaceX]), 0.0f, pnd::asFloat(w[pnd::kPlaceZ])};
        // He must face the ball to within 15 degrees and stand within 16 of his place; there is no
        // time limit on this step.
        if (GEOM_absAngleDiff(p->body.facing - wanted) <= 1.0f / 24.0f &&
            GEOM_groundDistance(p->body.position, at) <= 16.0f) {
            p->subState = 2;
            p->stateTicks = 0;
        }
        return 0;
    }
    case 2:
    case 3: {
        p->body.facePoint = spot;
        p->body.facePointActive = 1;
        if (GEOM_groundDistance(p->body.position, p->body.moveTarget) < 48.0f) p->repositioning = 0;
        if (p->stateTicks < 50) return 0;
        // One deadline, 1500 ticks away, covers both the wait for the goalkeeper and a human
        // taker's time to aim.
        w[pnd::kDeadline] = ms.tick + 500 + 1000;
        pnd::post(pnd::kEventReady, p);
        p->subState = 4;
        p->stateTicks = 0;
        return 0;
    }
    case 4: {
        const MatchPlayer* keeper = pnd::opposingKeeper(p);
        // The goalkeeper walking to his line is waited for, but not past the taker's deadline.
        if (keeper && keeper->repositioning && ms.tick < w[pnd::kDeadline]) return 0;
        p->subState = 5;
        p->stateTicks = 0;
        return 0;
    }
    case 5:
        // A human taker's stick is read once, on the tick the deadline is reached; a computer
        // taker goes after 50 ticks with a random zone.
        if (p->controller ? ms.tick < w[pnd::kDeadline] : p->stateTicks < 50) return 0;
        r.aim = p->controller ? PENALTY_readStickAim(p) : static_cast<int>(GAMERAND_range(0, 4));
        r.result = PENALTY_chooseResult(p, pnd::opposingKeeper(p));
        p->subState = 7;
        p->stateTicks = 0;
        [[fallthrough]];
    case 7: {
        // Aim and result are already in the record here, as the dive is chosen from both.
        if (MatchPlayer* keeper = pnd::opposingKeeper(p)) PLAYER_setState(keeper, 25, true, 0, 0);
        const int foot = r.foot == 0 ? 1 : 0;
        // A shot down the middle has no side of its own, so it takes the foot's.
        const int sideFlag = r.aim <= 1 ? 0 : (r.aim >= 3 ? 1 : foot);
        const Animation::ClipSequence* clip = nullptr;
        bool mirror = false;
        if (shootOut) {
            r.block = foot + 2 * sideFlag + 4 * (r.result == 0 ? 1 : 0) +
                      8 * (r.keeperContact == 3 ? 1 : 0);
            clip = PENALTY_shootOutRunUp(r.block, &mirror, nullptr);
        }
        // Also catches a shoot-out whose block has no clip in the bank. Foot byte 0, aim 4 and a
        // goal give 1 + 2 = 3, a mirrored PK_HARD_LF_L; a save gives 7.
        if (!clip) {
            const int entry = foot + 2 * sideFlag + 4 * (r.result == 0 ? 1 : 0);
            clip = SEQUENCE_findClip(pnd::kMatchRunUps[entry]);
            mirror = pnd::kMatchMirror[entry];
        }
        r.target = pnd::aimPoint(r.aim, r.result);
        const Animation::SequenceTag* tag = nullptr;
        // Without a clip or a contact tag this is 0, and the ball is struck on this same tick.
        const int contact = clip && clip->GetContactFrameTag(&tag) && tag ? tag->Frame() : 0;
        if (Animation::PlayerController* c = PLAYER_animController(p); c && clip)
            c->PlayClip(clip, PLAYER_getAngleToPoint(p, spot), 1.0f, 0.0f, pnd::kRunUpBlend,
                        mirror);
        r.contactTick = ms.tick + contact;
        p->subState = 8;
        p->stateTicks = 0;
        if (ms.tick < r.contactTick) return 0;
        [[fallthrough]];
    }
    case 8: {
        if (ms.tick < r.contactTick) return 0;
        BALL_releaseOwner(p, false, false);
        KickToTarget kick{p, r.target, pnd::kFlightTicks, 0.0f, pnd::kKickKind, false, true};
        BALL_kickToTarget(kick);
        r.struck = true;
        struct {
            // Read after the kick, so it reflects the new flight: speed 30 is sent as 60, and 50
            // or more as 100.
            int32_t player, kind, power;
        } payload{p->side * 11 + p->rosterIndex, pnd::kKickKind,
                  std::clamp(static_cast<int>(2.0f * BALL_getSpeed()), 0, 100)};
        MatchEventBus::Fire(pnd::kEventKick, &payload, sizeof payload);
        MatchEventBus::Fire(shootOut ? pnd::kEventShootOutTaken : pnd::kEventRestartTaken);
        pnd::post(pnd::kEventStruck, p);
        // No case handles 9, so the next run falls to the default and returns him to state 3.
        p->subState = 9;
        p->stateTicks = 0;
        return 0;
    }
    default:
        return PLAYER_setState(p, 3, true, 0, 0);
    }
}

int STATE_penaltyKeeper(MatchPlayer* k) {
    MatchState& ms = MATCH_state();
    pnd::PenaltyRecord& r = pnd::g_record;
    if (!pnd::penaltyPhase(ms.phase)) return PLAYER_setState(k, 3, true, 0, 0);
    switch (k->subState) {
    case 0:
        r.guess = GOALIE_penaltyGuess(k);
        k->subState = 1;
        [[fallthrough]];
    case 1:
        PENALTY_playKeeperDive(k);
        k->subState = 2;
        k->stateTicks = 0;
        return 0;
    case 2:
        // Until the ball is struck a human goalkeeper may change his mind, but the stick is looked
        // at only every tenth tick and a new dive starts only when the zone differs.
        if (k->controller && !r.struck && (k->stateTicks % 10) == 0) {
            const int guess = PENALTY_readStickAim(k);
            if (guess != r.guess) {
                r.guess = guess;
                PENALTY_playKeeperDive(k);
            }
        }
        // He acts two ticks before the flight ends: with contact at tick 1000, from 1022 on.
        if (!r.struck || ms.tick < r.contactTick + pnd::kFlightTicks - 2) return 0;
        k->subState = 3;
        [[fallthrough]];
    case 3: {
        if (r.keeperContact == 1) {
            // The dive reaches the ball: it is pushed out wide of the post he dived to.
            const AI::PitchGeometry& f = FIELD_get();
            const Vector3& at = BALL_get().position;
            // The side comes from where the ball is, with the exact centre counted as positive x.
            const float out = at.x >= 0.0f ? 1.0f : -1.0f;
            // The ball goes 240 beyond the post and 480 back towards the middle of the pitch: from
            // z 5000 to 4520.
            const Vector3 away{out * (f.goalHalfWidth + 240.0f), 0.0f,
                               at.z - (at.z > 0.0f ? 480.0f : -480.0f)};
            BALL_setOwner(k, false);
            BALL_releaseOwner(k, false, false);
            KickToTarget kick{k, away, 30, 0.0f, 0, false, true};
            BALL_kickToTarget(kick);
            struct {
                int32_t keeper, kind, touch;
            } payload{k->side * 11 + k->rosterIndex, r.result != 0 ? 2 : 0, 8192};
            MatchEventBus::Fire(pnd::kEventSave, &payload, sizeof payload);
            MatchEventBus::Fire(pnd::kEventSaveDone, &payload, sizeof payload);
        }
        return PLAYER_setState(k, 3, true, 0, 0);
    }
    default:
        return PLAYER_setState(k, 3, true, 0, 0);
    }
}

} // namespace AI
