#include "players/trap/trap_state.h"

#include "players/ball/contact_start.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/path_move_group_instance.h"
#include "anim/instances/trap_instance.h"
#include "anim/instances/transition_clip.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/interception.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "players/contact/aerial_contact.h"
#include "players/contact/contact_choice.h"
#include "players/ball/contact_start.h"
#include "players/ball/kick_request.h"
#include "players/contact/contact_requests.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/team_ai.h"
#include "players/tackle/jostle.h"
#include "players/trap/ball_control_calls.h"
#include "players/trap/trap_challenge.h"
#include "players/trap/trap_choice.h"
#include "system/game_random.h"

namespace trap_state_detail {

struct Name {
    const char* name;
    const char* partner;
};

// In the order the choice indexes them: per speed class and kind, three sides each with the
// normal record first, then the further groups.
constexpr Name kNames[AI::TRAP_RECORDS] = {
    {"9SP_FOOT_TRAP_RLEG_BI_CHASE", "9SP_FOOT_TRAP_LLEG_BI_CHASE"},
    {"9SP_FT_FOOT_TRAP_BI_CHASE", nullptr},
    {"9SP_FOOT_TRAP_RLEG_BIL", "9SP_FOOT_TRAP_LLEG_BIL"},
    {"9SP_FT_FOOT_TRAP_BIL", nullptr},
    {"9SP_FOOT_TRAP_RLEG_BIR", "9SP_FOOT_TRAP_LLEG_BIR"},
    {"9SP_FT_FOOT_TRAP_BIR", nullptr},
    {"7SP_FOOT_TRAP_RLEG_BI_CHASE", "7SP_FOOT_TRAP_LLEG_BI_CHASE"},
    {"7SP_FT_FOOT_TRAP_BI_CHASE", nullptr},
    {"7SP_FOOT_TRAP_RLEG_BIL", "7SP_FOOT_TRAP_LLEG_BIL"},
    {"7SP_FT_FOOT_TRAP_BIL", nullptr},
    {"7SP_FOOT_TRAP_RLEG_BIR", "7SP_FOOT_TRAP_LLEG_BIR"},
    {"7SP_FT_FOOT_TRAP_BIR", nullptr},
    {"3SP_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FOOT_TRAP_LLEG_BI_CHASE"},
    {"3SP_FT_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FT_FOOT_TRAP_LLEG_BI_CHASE"},
    {"3SP_FOOT_TRAP_RLEG_BIL", "3SP_FOOT_TRAP_LLEG_BIL"},
    {"3SP_FT_FOOT_TRAP_RLEG_BIL", "3SP_FT_FOOT_TRAP_LLEG_BIL"},
    {"3SP_FOOT_TRAP_RLEG_BIR", "3SP_FOOT_TRAP_LLEG_BIR"},
    {"3SP_FT_FOOT_TRAP_RLEG_BIR", "3SP_FT_FOOT_TRAP_LLEG_BIR"},
    {"9SP_CLOSE_TRAP_BI_CHASE", nullptr},
    {"9SP_FT_CLOSE_TRAP_BI_CHASE", nullptr},
    {"9SP_CLOSE_TRAP_BIL", nullptr},
    {"9SP_FT_CLOSE_TRAP_BIL", nullptr},
    {"9SP_CLOSE_TRAP_BIR", nullptr},
    {"9SP_FT_CLOSE_TRAP_BIR", nullptr},
    {"7SP_CLOSE_TRAP_BI_CHASE", nullptr},
    {"7SP_FT_CLOSE_TRAP_BI_CHASE", nullptr},
    {"7SP_CLOSE_TRAP_BIL", nullptr},
    {"7SP_FT_CLOSE_TRAP_BIL", nullptr},
    {"7SP_CLOSE_TRAP_BIR", nullptr},
    {"7SP_FT_CLOSE_TRAP_BIR", nullptr},
    {"3SP_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_CLOSE_TRAP_LLEG_BI_CHASE"},
    {"3SP_FT_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_FT_CLOSE_TRAP_LLEG_BI_CHASE"},
    {"3SP_CLOSE_TRAP_BIL", nullptr},
    {"3SP_FT_CLOSE_TRAP_BIL", nullptr},
    {"3SP_CLOSE_TRAP_BIR", nullptr},
    {"3SP_FT_CLOSE_TRAP_BIR", nullptr},
    {"9SP_FOOT_TRAPG_BI_CHASE", nullptr},
    {"9SP_FT_FOOT_TRAPG_BI_CHASE", nullptr},
    {"9SP_FOOT_TRAPG_BIL", nullptr},
    {"9SP_FT_FOOT_TRAPG_BIL", nullptr},
    {"9SP_FOOT_TRAPG_BIR", nullptr},
    {"9SP_FT_FOOT_TRAPG_BIR", nullptr},
    {"7SP_FOOT_TRAPG_BI_CHASE", nullptr},
    {"7SP_FT_FOOT_TRAPG_BI_CHASE", nullptr},
    {"7SP_FOOT_TRAPG_BIL", nullptr},
    {"7SP_FT_FOOT_TRAPG_BIL", nullptr},
    {"7SP_FOOT_TRAPG_BIR", nullptr},
    {"7SP_FT_FOOT_TRAPG_BIR", nullptr},
    {"3SP_FOOT_TRAPG_BI_CHASE", nullptr},
    {"3SP_FT_FOOT_TRAPG_BI_CHASE", nullptr},
    {"3SP_FOOT_TRAPG_BIL", nullptr},
    {"3SP_FT_FOOT_TRAPG_BIL", nullptr},
    {"3SP_FOOT_TRAPG_BIR", nullptr},
    {"3SP_FT_FOOT_TRAPG_BIR", nullptr},
    {"9SP_FOOT_TRAPG_BIBL", nullptr},
    {"9SP_FOOT_TRAPG_BIBR", nullptr},
    {"7SP_FOOT_TRAPG_BIBL", nullptr},
    {"7SP_FOOT_TRAPG_BIBR", nullptr},
    {"9SP_SLIDING_FOOT_TRAPG_BI_CHASE", nullptr},
    {"9SP_SLIDING_FOOT_TRAPG_BIL", nullptr},
    {"9SP_SLIDING_FOOT_TRAPG_BIR", nullptr},
    {"0SP_FOOT_TRAPG", nullptr},
    {"0SP_FT_FOOT_TRAPG", nullptr},
    {"0SP_CLOSE_TRAP", nullptr},
    {"0SP_FT_CLOSE_TRAP", nullptr},
    {"0SP_DEAD_TRAP", nullptr},
    {"SSL_FOOT_TRAPG", nullptr},
    {"SSL_CLOSE_FOOT_TRAPG", nullptr},
    {"SSR_FOOT_TRAPG", nullptr},
    {"SSR_CLOSE_FOOT_TRAPG", nullptr},
    {"SSL_CHEST_TRAP_CP", nullptr},
    {"SSL_FOOT_TRAP_CP", nullptr},
    {"SSL_FOOT_TRAP_TIGHT_CP", nullptr},
    {"SSR_CHEST_TRAP_CP", nullptr},
    {"SSR_FOOT_TRAP_CP", nullptr},
    {"SSR_FOOT_TRAP_TIGHT_CP", nullptr},
    {"BP_TRAP_CP", nullptr},
    {"S_TRAP_TIGHT_CP", nullptr},
    {"S_FT_TRAP_TIGHT_CP", nullptr},
    {"S_FOOT_TRAP_0_CLOSE", nullptr},
    {"0SP_STAR_FT_FOOT_135_180_CP", nullptr},
    {"0SP_STAR_FT1_FOOT_90_135_CP", nullptr},
    {"0SP_STAR_FT2_FOOT_45_135_CP", nullptr},
    {"7SP_STAR_FT_FOOT_135_180_CP", nullptr},
    {"7SP_STAR_FT1_FOOT_45L_180L_CP", nullptr},
    {"7SP_STAR_FT1_FOOT_45R_180R_CP", nullptr},
    {"7SP_OVERHEAD_LFOOT_TRAP_CP", nullptr},
    {"7SP_OVERHEAD_RFOOT_TRAP_CP", nullptr},
    {"9SP_OVERHEAD_LFOOT_TRAP_CP", nullptr},
    {"9SP_OVERHEAD_RFOOT_TRAP_CP", nullptr},
    {"7SP_FAKE_SHOT_TRAPG", nullptr},
};

// The tight and high traps meet balls from the ground up.
constexpr const char* kFromGround[] = {"S_TRAP_TIGHT_CP", "S_FT_TRAP_TIGHT_CP",
                                       "S_FOOT_TRAP_0_CLOSE"};

Animation::ContactRecord g_records[AI::TRAP_RECORDS] = {};

constexpr int kBlocks = 64;
AI::TrapBlock g_blocks[kBlocks] = {};

constexpr float kLookAhead = 8.0f;
constexpr int kStandTicks = 3;
constexpr float kTrapBlend = 4.0f;
constexpr int kUserBase = 1000;

int tickNow() {
    return AI::MATCH_state().tick;
}

float absf(float v) {
    return v < 0.0f ? -v : v;
}

Vector3 along(const Vector3& p, float distance, float heading) {
    return Vector3{p.x + distance * MATH_sin(heading), p.y, p.z + distance * MATH_cos(heading)};
}

float travelOf(const AI::MatchPlayer* player) {
    const AI::PlayerBody& b = player->body;
    if (b.velocity.x == 0.0f && b.velocity.z == 0.0f) return b.facing;
    return MATH_atan2(b.velocity.x, b.velocity.z);
}

// The controller's user value names the player: side, then roster index.
int32_t userOf(const AI::MatchPlayer* player) {
    return kUserBase + player->side * 64 + player->rosterIndex;
}
AI::MatchPlayer* playerOfUser(int32_t user) {
    const int v = user - kUserBase;
    if (v < 0 || v >= 128) return nullptr;
    return AI::PEOPLE_playerAt(v / 64, v % 64);
}

void touched(Animation::TrapInstance* instance, AI::MatchPlayer* player) {
    AI::TrapBlock* b = AI::TRAP_block(player);
    if (b && b->instance == instance) b->instancePlayedBall = 1;
    if (!b || (player->state != 27 && player->state != 28)) return;
    b->ballSerial = AI::BALL_get().flightSerial;
    ++b->touchCount;
    AI::TRAP_shareTouch(player, true);
    AI::BALL_setOwner(player, false);
}

// The controller moves on from the trap animation: the state learns it at its next tick.
Animation::SequenceInstanceRef trapEnded(Animation::Controller*,
                                         const Animation::SequenceInstanceRef&,
                                         Animation::ChooseArgs*, int32_t user) {
    AI::MatchPlayer* player = playerOfUser(user);
    if (AI::TrapBlock* b = player ? AI::TRAP_block(player) : nullptr) b->trapEnded = 1;
    return Animation::SequenceInstanceRef();
}

// The live trier of the ladder.
struct LiveTrap {
    AI::MatchPlayer* player;
};
bool liveName(void* c, const char* name) {
    return AI::TRAP_tryRecord(static_cast<LiveTrap*>(c)->player, AI::TRAP_record(name), false);
}
bool liveRequest(void* c) {
    return AI::PLAYER_tryKickRequest(static_cast<LiveTrap*>(c)->player);
}
bool liveAerial(void* c) {
    return AI::CONTACT_tryAerialLadder(static_cast<LiveTrap*>(c)->player);
}
bool liveRequestWith(void* c, const char*) {
    return liveRequest(c);
}

// The running approaches.
constexpr float kCloseApproachSpeed = 3.5f; // the most a walk to the standing trap may need
constexpr float kGroundBall = 8.0f;
constexpr float kInterceptSpeedLimit = 4.0f; // the speed change a run may make
constexpr float kApproachBlend = 8.0f;
// Waiting and running sub-states.
constexpr int kLateSettle = 20; // ticks before the touch when the feet are set
constexpr float kSettledSpeed = 1.0f;
// A ball slower than this along the ground lies still; one whose expected arrival has passed is
// approached as if it came in this many ticks, when that walk can reach it.
constexpr float kRestBallSpeed = 0.5f;
constexpr int kRestApproachTicks = 30;
constexpr float kTurnedAway = 100.0f / 360.0f; // dribble wish against the run
constexpr int kContactLead = 5;                // an earlier contact that takes a claim
// A standing receiver's turn toward the ball before his run.
constexpr float kTurnFarOff = 0.3194f; // 115 degrees
constexpr float kTurnFar = 240.0f;
constexpr float kTurnNearOff = 0.125f;
constexpr float kTurnNear = 96.0f;
constexpr float kTurnTolerance = 1.0f / 16.0f;
constexpr float kTurnTrigger = 1.0f / 9.0f;
constexpr float kTurnEndSpeed = 5.0f;
constexpr float kTurnStartSpeedTolerance = 2.0f;
constexpr float kTurnEndSpeedTolerance = 4.0f;
// A receiver's run to meet the ball: the pace that makes its expected arrival, and the pace and
// playable height of the run that cuts it off otherwise.
constexpr float kReachSpeed = 9.0f;
constexpr float kInterceptSpeed = 7.0f;
constexpr float kInterceptHeight = 48.0f;
// A first touch that got away: he stumbles this many ticks after its contact.
constexpr int kStumbleDelay = 15;
// A receiver running within this turn of where he cuts the ball off runs this far on through it.
constexpr float kRunThroughTurn = 0.125f;
constexpr float kRunThrough = 320.0f;

// The player wants to go onto the ball (kept current by ball control's dribble steering).
bool ballAhead(AI::MatchPlayer* player) {
    return AI::BALLCONTROL_block(player)->ballAhead != 0;
}

// The ball lies still on the ground no farther from the player than a walk of that many ticks to
// meet it covers.
bool liesStillWithin(const AI::MatchPlayer* player, int ticks) {
    const AI::BallState& ball = AI::BALL_get();
    const float speed2 = ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z;
    if (speed2 >= kRestBallSpeed * kRestBallSpeed || ball.position.y > kGroundBall) return false;
    return AI::GEOM_groundDistance(ball.position, player->body.position) <=
           kCloseApproachSpeed * float(ticks);
}

// The facing of a player who waits for the ball to come to him where it arrives: toward where it
// comes from while it rolls, else toward where it lies.
float facingTheBall(const Vector3& from, const Vector3& arrival) {
    const AI::BallState& ball = AI::BALL_get();
    const float speed2 = ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z;
    if (speed2 < kRestBallSpeed * kRestBallSpeed) return AI::GEOM_headingTo(from, arrival);
    return MATH_atan2(-ball.velocity.x, -ball.velocity.z);
}

// The point where the player's root must be when the record meets the ball there.
Vector3 contactPointOf(const Animation::ContactRecord* record, const Vector3& ball, float ref) {
    const Animation::SequenceTag* tag = record ? record->contactTag : nullptr;
    return along(ball, -Animation::ContactTagDistance(tag),
                 GEOM_wrapTurns(ref + Animation::ContactTagDirection(tag)));
}

int contactFrameOf(const Animation::ContactRecord* record) {
    return record && record->contactTag ? record->contactTag->Frame() : 0;
}

// Plays a planned path from where the player is to a point, ending with that facing and speed;
// its length in ticks (0 when no path fits). Arrival below 0: as fast as the path allows.
float runPath(AI::MatchPlayer* player, const Vector3& to, float endFacing, float endSpeed,
              float arrival) {
    Animation::PlayerController* c = AI::PLAYER_animController(player);
    if (!c || !c->PhaseMoveGroup()) return 0.0f;
    Animation::SequenceInstanceRef handle =
        Animation::MakeInstance<Animation::PathMoveGroupInstance>(c->PhaseMoveGroup());
    if (!handle) return 0.0f;
    auto* path = static_cast<Animation::PathMoveGroupInstance*>(handle.Get());
    const AI::PlayerBody& body = player->body;
    const float distance = AI::GEOM_groundDistance(body.position, to);
    const float direction = AI::GEOM_headingTo(body.position, to);
    const Animation::PathEnd start{body.facing, travelOf(player), c->GetPhase(), body.speed};
    const Animation::PathEnd end{endFacing, endSpeed > 0.0f ? endFacing : direction, 0.0f,
                                 endSpeed};
    // A run that cannot keep the time asked goes as fast as its path allows.
    if (!path->Plan(start, end, distance, direction, arrival) &&
        (arrival < 0.0f || !path->Plan(start, end, distance, direction, -1.0f)))
        return 0.0f;
    path->Place(body.position, body.facing);
    c->Play(handle, body.facing, kApproachBlend);
    return path->GetTotalTime();
}

// The ticks left of an animation a receiver lets play out before waiting for the ball: a clip
// (or a contact child) of his own, not one of the trap stands nor a clip of the stand column.
constexpr uint16_t kStandColumn = 15;
int playOutTicks(AI::MatchPlayer* player) {
    const Animation::PlayerController* c = AI::PLAYER_animController(player);
    const Animation::SequenceInstanceRef cur = c ? c->Current() : Animation::SequenceInstanceRef();
    if (!cur ||
        (cur->Kind() != Animation::KIND_CLIP && cur->Kind() != Animation::KIND_CONTACT_CHILD))
        return 0;
    const Animation::Sequence* s = cur->GetSequence();
    if (!s || s->Column() == kStandColumn) return 0;
    static constexpr const char* kStands[] = {"SHIELD_TRAP_STAND", "SHIELD_TRAP_STAND_2",
                                              "TRAP_STAND"};
    for (const char* stand : kStands)
        if (std::strcmp(s->Name(), stand) == 0) return 0;
    const float left = cur->TimeLeft();
    return left > 0.0f && left < 1000.0f ? int(left) : 0;
}

// A plain clip plays past the time his own animation was given (see playOutTicks): one that loops.
bool playsLoopedClip(AI::MatchPlayer* player) {
    return AI::PLAYER_isPlayingClip(player) && playOutTicks(player) > 0;
}

// His trap animation has left the controller before it played the ball and without its end
// callback: something else was played over it, so its end and its touch never come.
bool trapCutShort(AI::MatchPlayer* player, const AI::TrapBlock* b) {
    if (!b->trapContactStarted || !b->instance || b->instancePlayedBall || b->trapEnded)
        return false;
    const Animation::PlayerController* c = AI::PLAYER_animController(player);
    return c && c->Current().Get() != b->instance;
}

} // namespace trap_state_detail

namespace AI {

namespace trsd = trap_state_detail;

void TRAP_initMatch() {
    LoadTrapAnimations();
    CONTACT_loadRequestTable(Animation::MainBank());
    TRAP_resetAll();
    static constexpr Animation::TrapHooks hooks = {
        .controlsTouch = &BALLCONTROL_isValid,
        .postPreKickEvents = &PLAYER_postPreKickEvents,
        .setNextContact =
            [](MatchPlayer* p, int ticks, const Vector3& point) {
                BALL_setNextContact(p, trsd::tickNow() + ticks, point);
            },
        .placeTouch = &TRAP_placeTouch,
        .noticeTurn = &TACKLE_noticeDribbleTurn,
        .noticeTouch =
            [](int ticks, const Vector3& target) {
                TACKLE_noticeDribbleTouch(ticks, target, 0.0f);
            },
    };
    Animation::ANIM_setTrapHooks(&hooks);
}

void LoadTrapAnimations() {
    Animation::SequenceBank* bank = Animation::MainBank();
    for (int i = 0; i < TRAP_RECORDS; ++i)
        Animation::BuildContactRecordByName(bank, trsd::kNames[i].name, &trsd::g_records[i],
                                            trsd::kNames[i].partner);
    for (const char* n : trsd::kFromGround)
        if (Animation::ContactRecord* r = const_cast<Animation::ContactRecord*>(TRAP_record(n)))
            r->minBallHeight = 0.0f;
}

const Animation::ContactRecord* TRAP_record(const char* name) {
    if (!name) return nullptr;
    // The trap choice asks for its records by name a few dozen times a trap, down a table of
    // over a hundred: the names are searched in sorted order (the first of equal names, as the
    // table's order would find it).
    static const std::array<int, TRAP_RECORDS> sorted = [] {
        std::array<int, TRAP_RECORDS> order{};
        for (int i = 0; i < TRAP_RECORDS; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [](int a, int b) {
            return std::strcmp(trsd::kNames[a].name, trsd::kNames[b].name) < 0;
        });
        return order;
    }();
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), name, [](int i, const char* n) {
        return std::strcmp(trsd::kNames[i].name, n) < 0;
    });
    if (at == sorted.end() || std::strcmp(trsd::kNames[*at].name, name) != 0) return nullptr;
    return &trsd::g_records[*at];
}

const char* TRAP_recordName(int i) {
    return i >= 0 && i < TRAP_RECORDS ? trsd::kNames[i].name : nullptr;
}

void TRAP_resetAll() {
    for (TrapBlock& b : trsd::g_blocks)
        b = TrapBlock{};
}

TrapBlock* TRAP_block(const MatchPlayer* player) {
    if (!player) return nullptr;
    TrapBlock* free = nullptr;
    for (TrapBlock& b : trsd::g_blocks) {
        if (b.player == player) return &b;
        if (!b.player && !free) free = &b;
    }
    if (free) {
        *free = TrapBlock{};
        free->player = player;
        free->input.Clear();
    }
    return free;
}

int32_t TRAP_blockSerial(const MatchPlayer* player) {
    const TrapBlock* b = TRAP_block(player);
    return b ? b->ballSerial : -1;
}

void TRAP_enter(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    if (player->state != 28) {
        // From ball control the block survives the change.
        const TrapBlock kept = *b;
        PLAYER_setState(player, 28, false, 0, 0);
        if (kept.player == player && (player->previousState == 27)) *b = kept;
        b->outOfReachTicks = 0;
    }
    b->startTick = trsd::tickNow();
    b->nextEventTick = 0;
    BallState& ball = BALL_get();
    if (!ball.lastToucher) ball.lastToucher = player;
}

void TRAP_startStand(MatchPlayer* player, int ticksToArrival) {
    if (!player) return;
    for (int i = 0; i < PEOPLE_playersOnPitch(player->side); ++i) {
        MatchPlayer* mate = PEOPLE_playerAt(player->side, i);
        if (mate && mate != player && mate->state == 28) BALLCONTROL_leave(mate, 0);
    }
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    const bool already = player->state == 28;
    TRAP_enter(player);
    // Waiting for the ball, he has no contact under way: one kept from a trap that ended without
    // its touch would spare him the check that the ball is still his, and he would stay his
    // side's receiver of a ball kicked elsewhere, so that nobody else was sent for it.
    b->trapContactStarted = 0;
    if (!already) {
        b->trapEnded = 0;
        b->waitingRecord = nullptr;
        b->instance = nullptr;
        b->touchCount = 0;
    }
    player->subState = TRAP_SUB_RECEIVING;
    b->ballSerial = BALL_get().flightSerial;
    TRAP_shareTouch(player, false);
    b->arrivalTick = trsd::tickNow() + ticksToArrival;
    b->turnEndTick = 0;
    // An animation of his own (a skill move, a contact) plays out before he looks for a trap.
    b->nextEventTick = trsd::tickNow() + trsd::playOutTicks(player);
    b->dribbleDirection = player->body.facing;
}

void TRAP_setWantedDirection(MatchPlayer* player, float direction) {
    TrapBlock* b = TRAP_block(player);
    if (!b || player->state != 28 || b->touchLocked) return;
    const int now = trsd::tickNow();
    if (player->controller && b->directionalTouch && now - b->wantedTick <= 3 &&
        trsd::absf(GEOM_wrapTurns(direction - b->wantedDirection)) > 0.25f)
        return;
    b->wantedDirection = direction;
    b->directionalTouch = 1;
    b->wantedTick = now;
}

float TRAP_getWantedDirection(const MatchPlayer* player) {
    const TrapBlock* b = TRAP_block(player);
    return b ? b->wantedDirection : 0.0f;
}

bool TRAP_isContactStarted(const MatchPlayer* player) {
    const TrapBlock* b = TRAP_block(player);
    return player && player->state == 28 && b && b->trapContactStarted;
}

int TRAP_solveRunTime(float speed, float speedLimit, float distance) {
    // Accelerate at 0.4 a tick for half the time and slow down for the other half; the first
    // whole time that covers the distance without changing speed by more than the limit.
    for (int t = 1; t <= 9; ++t) {
        const float half = float(t) * 0.5f;
        const float change = 0.4f * half;
        if (change > speedLimit) break;
        const float covered = speed * float(t) + 0.4f * half * half;
        if (covered >= distance) return t;
    }
    return 8;
}

bool TRAP_turnsBeforeRunning(float facing, float headingToTarget, float distance) {
    const float off = trsd::absf(GEOM_wrapTurns(headingToTarget - facing));
    return (off > trsd::kTurnFarOff && distance > trsd::kTurnFar) ||
           (off > trsd::kTurnNearOff && distance > trsd::kTurnNear);
}

float TRAP_interceptStopDistance(int runTicks) {
    if (runTicks > 8) return 100.0f;
    float a = (float(runTicks) - 3.0f) / 4.0f;
    a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
    return 45.0f + 15.0f * a;
}

float TRAP_receivingPace(float speed, float distance, int ticksLeft, float topSpeed) {
    const float budget = float(ticksLeft);
    if (budget <= 0.0f || PLAYER_timeToCover(speed, distance, topSpeed) > budget) return topSpeed;
    // The time to cover falls as the pace rises: halve the range down to the slowest that makes it.
    float lo = 0.0f, hi = topSpeed;
    for (int i = 0; i < 24; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (PLAYER_timeToCover(speed, distance, mid) > budget)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

bool TRAP_startRunningTrap(MatchPlayer* player, int ticks) {
    TrapBlock* b = TRAP_block(player);
    if (!b || ticks <= 0) return false;
    Vector3 ball;
    BALL_getPredictedPos(ticks, true, &ball);
    // Both approaches meet a ball that is on the ground when it arrives.
    if (ball.y > trsd::kGroundBall) return false;
    const int now = trsd::tickNow();
    const Vector3& at = player->body.position;
    const float toBall = GEOM_headingTo(at, ball);
    const Animation::ContactRecord* foot = TRAP_record("0SP_FOOT_TRAPG");
    const int frame = trsd::contactFrameOf(foot);
    // The standing trap meets only a ball in front of him: he stands in its path facing the way
    // it comes. Facing where it arrives, seen from where he stood, turned a receiver near that
    // point side-on or his back to it, and his touch carried it on the way it was going.
    const float face = trsd::facingTheBall(at, ball);
    const Vector3 contact = trsd::contactPointOf(foot, ball, face);
    const float walk = GEOM_groundDistance(at, contact);
    if (foot && foot->sequence && walk <= trsd::kCloseApproachSpeed * float(ticks)) {
        // Close approach: walk to where the standing foot trap meets the ball, then stand and
        // wait for it.
        const int settle = ticks - frame > 0 ? ticks - frame : 0;
        float time = 0.0f;
        if (walk >= 1.0f) {
            time = trsd::runPath(player, contact, face, 0.0f, -1.0f);
            if (time <= 0.0f) return false;
        }
        const int run = int(time + 0.999f);
        b->trapKind = TRAP_KIND_FOOT;
        b->standTick = now + (run < settle ? run : settle);
        b->nextEventTick = now + settle;
        b->arrivalTick = now + ticks;
        player->subState = TRAP_SUB_WAIT_STAND;
        BALL_setNextContact(player, now + ticks, ball);
        return true;
    }
    // Running intercept: run to a point short of the ball's arrival, in a time the player's
    // speed change allows, and take it from there with a running trap.
    const float far = GEOM_groundDistance(at, ball);
    const int runTime = TRAP_solveRunTime(player->body.speed, trsd::kInterceptSpeedLimit, far);
    const float stop = TRAP_interceptStopDistance(runTime);
    const int lead = runTime > 8 ? 8 : 5;
    const int runTicks = ticks - lead;
    if (runTicks <= 0) return false;
    const float reach = far > stop ? far - stop : 0.0f;
    const Vector3 runTo = trsd::along(at, reach, toBall);
    const float speed = float(reach) / float(runTicks);
    if (trsd::runPath(player, runTo, toBall, speed < 9.0f ? speed : 9.0f, float(runTicks)) <= 0.0f)
        return false;
    b->trapKind = TRAP_KIND_RUNNING;
    b->arrivalTick = now + ticks;
    b->nextEventTick = now + runTicks;
    player->subState = TRAP_SUB_RUNNING;
    BALL_setNextContact(player, now + ticks, ball);
    return true;
}

bool TRAP_checkLostContact(MatchPlayer* player) {
    if (!player || MATCH_team(player->side).humanCount <= 0) return false;
    const BallState& ball = BALL_get();
    const LastKickRecord& kick = KICKRECORD_get();
    const bool pass = kick.kind == 1 || kick.kind == 2;
    if (pass && kick.serial == ball.flightSerial && player->body.speed > 7.0f) return false;
    const BallControlBlock* own = BALLCONTROL_block(player);
    if (!own->plannedContactTick) return false;
    MatchPlayer* other = nullptr;
    int tick = 0;
    if (!BALL_getNextContact(&other, &tick, nullptr) || !other || other == player) return false;
    if (tick >= own->plannedContactTick - trsd::kContactLead) return false;
    const TrapBlock* b = TRAP_block(player);
    const int left = b ? b->arrivalTick - trsd::tickNow() : 0;
    TRAP_startStand(player, left > 0 ? left : 0);
    return true;
}

bool TRAP_tryRecord(MatchPlayer* player, const Animation::ContactRecord* record,
                    bool variantCheck) {
    TrapBlock* b = TRAP_block(player);
    if (!b || !record || !record->sequence) return false;
    if (b->waitingRecord && b->waitingRecord != record) return false;
    Animation::ContactAttempt a = {};
    a.record = *record;
    ReachResult now, later;
    if (!CONTACT_reachTest(player, a, false, &now, 0)) return false;
    if (CONTACT_reachTest(player, a, false, &later, 1) &&
        trsd::absf(later.turn) < trsd::absf(now.turn) &&
        trsd::absf(later.speedChange) < trsd::absf(now.speedChange) && b->waitingRecord != record) {
        // A tick later fits better: wait for it.
        b->waitingRecord = record;
        return false;
    }
    if (variantCheck && record->kind == Animation::CONTACT_VARIANT_GROUP &&
        !Animation::DefaultContactVariant(record->sequence))
        return false;
    return TRAP_start(player, record);
}

bool TRAP_meetDribbledBall(MatchPlayer* player) {
    if (!player) return false;
    const BallState& ball = BALL_get();
    MatchPlayer* dribbler = ball.owner ? ball.owner : ball.lastToucher;
    if (!dribbler || dribbler == player || dribbler->side == player->side ||
        dribbler->state != 27 || !PLAYER_isDribbling(dribbler))
        return false;
    if (TACKLE_takesDribbledBall(player, dribbler)) return false;
    // The dribbler keeps the ball: the defender goes shoulder to shoulder with him for it, or,
    // with a team-mate already in a duel, closes him down.
    BALL_setLastToucher(dribbler);
    TACKLE_startJostle(player, dribbler);
    if (player->state == 28) TACKLE_startClosingDown(player);
    return true;
}

bool TRAP_start(MatchPlayer* player, const Animation::ContactRecord* record) {
    TrapBlock* b = TRAP_block(player);
    // A first touch on a ball an opponent is dribbling is a challenge on him, not a clean take.
    if (b && record && TRAP_meetDribbledBall(player)) return true;
    Animation::PlayerController* controller = PLAYER_animController(player);
    if (!b || !record || !record->sequence) return false;
    const Animation::Sequence* seq = record->sequence;
    const Animation::SequenceTag* tag = record->contactTag;
    int frame = tag ? tag->Frame() : 0;
    Vector3 ball;
    BALL_getPredictedPos(frame, true, &ball);
    const float ref =
        CONTACT_referenceHeading(*record, player->body.position, trsd::travelOf(player), ball);
    if (record->kind == Animation::CONTACT_VARIANT_GROUP) {
        seq = Animation::DefaultContactVariant(record->sequence);
    } else if (record->kind == Animation::CONTACT_PLAIN_GROUP) {
        // The child that sends the ball the way he wants it, on the foot his stride is on.
        seq = CONTACT_pickGroupChild(record->sequence, GEOM_wrapTurns(b->dribbleDirection - ref),
                                     controller ? controller->GetPhase() : 0.0f, false);
        const Animation::SequenceTag* own = nullptr;
        if (seq && seq->GetContactFrameTag(&own) && own) {
            tag = own;
            frame = tag->Frame();
            BALL_getPredictedPos(frame, true, &ball);
        }
    }
    if (!seq || seq->TypeCode() != 1) return false;
    const auto* clip = static_cast<const Animation::ClipSequence*>(seq);
    const Vector3 contact = trsd::along(ball, -Animation::ContactTagDistance(tag),
                                        GEOM_wrapTurns(ref + Animation::ContactTagDirection(tag)));
    Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::TrapInstance>(
        Animation::SequenceInstanceRef(), clip, &trsd::touched, player, false);
    if (!handle) return false;
    auto* trap = static_cast<Animation::TrapInstance*>(handle.Get());
    trap->PlaceAndStop(player->body.position, ref);
    const int now = trsd::tickNow();
    // A computer receiver takes the ball on along the heading of the dribble that follows.
    float heading = 0.0f;
    b->touchAlong =
        !player->controller && PLAYERS_teamAi().firstTouchDirection(player, &heading) ? 1 : 0;
    if (b->touchAlong) b->dribbleDirection = heading;
    b->nextEventTick = now + frame;
    b->waitingRecord = nullptr;
    b->trapContactStarted = 1;
    b->trapEnded = 0;
    b->instance = trap;
    b->instancePlayedBall = 0;
    BALL_setNextContact(player, now + frame, ball);
    if (controller) {
        const float blend = float(seq->OwnMotionEntry().blendTime);
        controller->Play(handle, ref, blend > 0.0f ? blend : trsd::kTrapBlend, &trsd::trapEnded,
                         trsd::userOf(player));
        CONTACT_moveRootToTouch(player, *record, ref, contact, frame);
    }
    player->subState = TRAP_SUB_INSTANCE;
    // A sharp directional first touch may get away from him, by his ball control.
    const Animation::SequenceTag* turn = nullptr;
    const float direction = clip->GetContactDirectionTag(&turn) ? turn->F32(4) : 0.0f;
    if (TRAP_isSharpFirstTouch(b->directionalTouch != 0,
                               record->kind == Animation::CONTACT_VARIANT_GROUP,
                               GEOM_wrapTurns(direction)) &&
        float(GAMERAND_next()) / 65535.0f <
            PLAYER_getClassSetting("TRAP_FTSTUMBLE_RATE",
                                   PLAYER_getAttributeClass(player, ATTR_BALL_CONTROL))) {
        b->nextEventTick += trsd::kStumbleDelay;
        player->subState = TRAP_SUB_STUMBLE;
    }
    return true;
}

bool TRAP_placeTouch(const MatchPlayer* player, float trapDirection, const Vector3& meetPoint,
                     float startSpeed, Animation::TouchPlacement* out) {
    const TrapBlock* b = TRAP_block(player);
    if (!b || !b->touchAlong) return false;
    return PLAYERS_teamAi().placeFirstTouch(player, b->dribbleDirection, trapDirection, meetPoint,
                                            startSpeed, &out->direction, &out->distance,
                                            &out->ticks);
}

bool TRAP_choose(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return false;
    // Each choice starts afresh: a record kept from the last tick that no longer fits would bar
    // every other record for good, and the receiver would stand by the ball for ever.
    b->waitingRecord = nullptr;
    const BallState& ball = BALL_get();
    Vector3 ahead;
    BALL_getPredictedPos(int(trsd::kLookAhead), true, &ahead);
    TrapSituation s = {};
    const PlayerBody& body = player->body;
    s.speed = body.speed;
    s.ballDistance = GEOM_groundDistance(ahead, body.position);
    s.ballHeight = ahead.y;
    s.ballSpeed = MATH_sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    const float travel = trsd::travelOf(player);
    s.facingClass = CONTACT_facingClass(body.facing, travel);
    CONTACT_incomingSide(ball.heading, s.ballSpeed, travel, s.speed, &s.side, &s.lean);
    s.directionalTouch = b->directionalTouch != 0;
    // How fast he wants to go on with the ball is ball control's steering, kept current while he
    // waits: read from anywhere else it stayed 0, and every slow receiver had only the dead trap,
    // a touch on the ground, for a ball that came down on him from the air.
    s.dribbleSpeed = BALLCONTROL_block(player)->dribbleSpeed;
    s.kickRandom = uint16_t(ball.flightRandom);
    const int controlClass = PLAYER_getAttributeClass(player, ATTR_BALL_CONTROL);
    s.starChance = TRAP_starChance(s.directionalTouch, controlClass, float(s.kickRandom) / 65535.0f,
                                   PLAYER_getClassSetting("TRAP_FTSTAR_RATE", controlClass),
                                   b->winFlag != 0, b->contestOpponent != nullptr);
    const float bearing = GEOM_wrapTurns(PLAYER_getAngleToPoint(player, ahead) - body.facing);
    s.ballInFront = trsd::absf(bearing) <= 0.3056f;
    s.overheadWanted = trsd::absf(GEOM_wrapTurns(ball.heading - body.facing)) <= 0.125f &&
                       ahead.y >= 8.0f && s.ballSpeed >= s.speed;
    s.overheadFromLeft = bearing > 0.0f;
    s.fakeShot = b->fakeShotInTrap != 0;
    trsd::LiveTrap live = {player};
    const TrapTrier t = {trsd::liveName, trsd::liveRequest, trsd::liveAerial, trsd::liveRequestWith,
                         &live};
    return TRAP_chooseLadder(s, t);
}

namespace {

// Where the receiver meets the ball: where it will be at its expected arrival when his run gets
// there in time (ticks is then the arrival), else the first point where his run can cut it off
// (ticks 0). Steering for where a loose ball lies now would leave him trailing a rolling ball,
// slowing to stop at it as it rolls on, for as long as it rolls.
Vector3 meetingPoint(const MatchPlayer* player, const TrapBlock* b, int* ticks) {
    const int r = b->arrivalTick - trsd::tickNow();
    const PlayerBody& body = player->body;
    const InterceptRunner runner{body.position, trsd::travelOf(player), body.facing, body.speed};
    Vector3 point;
    if (r > 0) {
        BALL_getPredictedPos(r, true, &point);
        const float reach =
            PLAYER_estimateReachTimeQuick(runner, GEOM_groundDistance(body.position, point),
                                          GEOM_headingTo(body.position, point), trsd::kReachSpeed);
        if (reach <= float(r)) {
            *ticks = r;
            return point;
        }
    }
    *ticks = 0;
    point = BALL_get().position;
    BALL_intercept(runner, trsd::kInterceptSpeed, trsd::kInterceptHeight, &point, nullptr, nullptr,
                   false);
    return point;
}

// Moves toward where he meets the ball.
void receive(MatchPlayer* player, TrapBlock* b) {
    int r = 0;
    Vector3 target = meetingPoint(player, b, &r);
    target.y = 0.0f;
    const float distance = GEOM_groundDistance(target, player->body.position);
    if (distance < 16.0f) {
        PLAYER_setTargetSpeed(player, 0.0f);
        return;
    }
    const float heading = GEOM_headingTo(player->body.position, target);
    if (player->body.speed > trsd::kSettledSpeed &&
        trsd::absf(GEOM_wrapTurns(trsd::travelOf(player) - heading)) < trsd::kRunThroughTurn) {
        // Already running at it: he runs on through the point at the pace that gets him there in
        // time, and his first touch takes the ball as he reaches it. Sent to the point itself he
        // braked to stop on it, so that he came late and slow to a pass crossing his run, when
        // every running first touch needs him at pace, and trailed a rolling ball he cut off.
        target = trsd::along(player->body.position, distance + trsd::kRunThrough, heading);
    }
    PLAYER_setMoveTarget(player, target);
    const float top = player->body.maxSpeed;
    PLAYER_setTargetSpeed(player,
                          r > 0 ? TRAP_receivingPace(player->body.speed, distance, r, top) : top);
}

// A standing receiver facing well away from where the ball will arrive turns with a transition
// clip first; false when he need not turn or no clip fits.
bool turnToBall(MatchPlayer* player, TrapBlock* b) {
    const int r = b->arrivalTick - trsd::tickNow();
    Vector3 target;
    BALL_getPredictedPos(r > 0 ? r : 0, true, &target);
    const Vector3& at = player->body.position;
    const float heading = GEOM_headingTo(at, target);
    if (!TRAP_turnsBeforeRunning(player->body.facing, heading, GEOM_groundDistance(at, target)))
        return false;
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return false;
    Animation::SequenceInstanceRef clip = Animation::ChooseTransitionClip(
        c, heading, heading, trsd::kTurnEndSpeed, trsd::kTurnTolerance, trsd::kTurnTolerance,
        trsd::kTurnTolerance, trsd::kTurnStartSpeedTolerance, trsd::kTurnEndSpeedTolerance,
        trsd::kTurnTrigger);
    if (!clip) return false;
    const float left = clip->TimeLeft();
    c->Play(clip, player->body.facing, trsd::kTrapBlend);
    b->turnEndTick = trsd::tickNow() + (left > 1.0f ? int(left) : 1);
    return true;
}

// Back to waiting for the ball on the spot, with what is left of its flight.
void standAgain(MatchPlayer* player, const TrapBlock* b) {
    const int left = b->arrivalTick - trsd::tickNow();
    TRAP_startStand(player, left > 0 ? left : 0);
}

// Starts a standing trap by name; without it the player waits on the spot.
void startNamed(MatchPlayer* player, TrapBlock* b, const char* name) {
    if (!TRAP_start(player, TRAP_record(name))) standAgain(player, b);
}

void closeTrap(MatchPlayer* player, TrapBlock* b, int now) {
    if (trsd::ballAhead(player)) return standAgain(player, b);
    if (TRAP_checkLostContact(player)) return;
    trsd::LiveTrap live = {player};
    if (trsd::liveAerial(&live)) return;
    if (now >= b->nextEventTick) startNamed(player, b, "0SP_CLOSE_TRAP");
}

void standingFootTrap(MatchPlayer* player, TrapBlock* b, int now) {
    if (trsd::ballAhead(player)) return standAgain(player, b);
    if (TRAP_checkLostContact(player)) return;
    const int left = b->nextEventTick - now;
    if (left > trsd::kLateSettle) {
        // Still on the move this early: the walk did not settle him, so he waits afresh.
        if (player->body.speed > trsd::kSettledSpeed) standAgain(player, b);
        return;
    }
    // Near the touch a pending request may be met in the air instead.
    if (CONTACT_tryAerialForRequest(player)) return;
    if (now >= b->nextEventTick)
        startNamed(player, b, b->directionalTouch ? "0SP_FT_FOOT_TRAPG" : "0SP_FOOT_TRAPG");
}

void waitToStand(MatchPlayer* player, TrapBlock* b, int now) {
    if (trsd::ballAhead(player)) return standAgain(player, b);
    if (TRAP_checkLostContact(player)) return;
    if (now < b->standTick) return;
    Animation::PlayerController* c = PLAYER_animController(player);
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* stand = bank ? bank->FindByName("TRAP_STAND") : nullptr;
    if (c && stand && stand->TypeCode() == 1)
        c->PlayClip(static_cast<const Animation::ClipSequence*>(stand), player->body.facing, 1.0f,
                    0.0f, trsd::kTrapBlend, false);
    PLAYER_setTargetSpeed(player, 0.0f);
    if (b->trapKind == TRAP_KIND_CLOSE) {
        player->subState = TRAP_SUB_CLOSE;
        closeTrap(player, b, now);
    } else {
        player->subState = TRAP_SUB_STANDING_FOOT;
        standingFootTrap(player, b, now);
    }
}

void runToBall(MatchPlayer* player, TrapBlock* b, int now) {
    if (TRAP_choose(player)) return;
    if (TRAP_checkLostContact(player)) return;
    if (trsd::ballAhead(player) && b->arrivalTick - now > trsd::kLateSettle &&
        trsd::absf(GEOM_wrapTurns(b->dribbleDirection - trsd::travelOf(player))) >
            trsd::kTurnedAway)
        return standAgain(player, b);
    if (now >= b->nextEventTick) standAgain(player, b);
}

} // namespace

int TRAP_tick(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return 0;
    const int now = trsd::tickNow();
    // A ball gathered into someone else's hands is gone, whatever his trap had started.
    if (BALLCONTROL_inOtherHands(player)) {
        BALLCONTROL_leave(player, 1);
        return 0;
    }
    // A ball he owns that his touch has sent out of his reach is his no longer, as a dribbler's:
    // kept as its owner while he stood waiting for it, nobody else went for it. One still coming
    // back to him is his to wait for, but not one that has all but stopped: drifting his way at a
    // walking pace it never reached him, and he owned it from 360 units for a second.
    {
        const BallState& ball = BALL_get();
        const bool gone =
            ball.owner == player && BALLCONTROL_ballGotAway(player, &b->outOfReachTicks);
        const float comingIn = ball.velocity.x * (player->body.position.x - ball.position.x) +
                               ball.velocity.z * (player->body.position.z - ball.position.z);
        const float speed2 = ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z;
        const bool comingBack =
            comingIn > 0.0f && speed2 >= trsd::kRestBallSpeed * trsd::kRestBallSpeed;
        if (gone && !comingBack) {
            BALLCONTROL_leave(player, false);
            return 0;
        }
    }
    // A ball kicked again since his trap began that someone else now owns was taken by that
    // player's touch: it is his to wait for no longer, though he owned it before. Waiting for it
    // again, at the end of a trap that the other's touch had spoilt or as its previous owner, two
    // trappers of opposite sides took it off each other every few steps for the rest of a match.
    if (const MatchPlayer* owner = BALL_get().owner;
        owner && owner != player && !BALLCONTROL_isValid(player)) {
        BALLCONTROL_leave(player, 1);
        return 0;
    }
    // A trap cut short is no contact under way: with the ball kicked again since, he lets it go
    // like any receiver whose ball has gone; else he waits for it afresh.
    const bool cutShort = trsd::trapCutShort(player, b);
    if (cutShort) {
        b->trapContactStarted = 0;
        b->instance = nullptr;
    }
    if (!b->trapContactStarted && !BALLCONTROL_isValid(player)) {
        // A new kick of the ball: the receiver waits for it again only when it is his own loose
        // touch, else he lets it go.
        const BallState& ball = BALL_get();
        if ((ball.owner == player || ball.previousOwner == player) &&
            trsd::absf(ball.velocity.y) < 8.0f) {
            TRAP_startStand(player, trsd::kStandTicks);
        } else {
            BALLCONTROL_leave(player, 1);
        }
        return 0;
    }
    // A ball that is not yet his to keep may be handed to team AI's chaser; when a team-mate is
    // sent in his place he has made way and stops here.
    if (!BALLCONTROL_receiverGate(player)) return 0;
    // A person's steering runs on while he waits: whether he goes onto the ball stays current.
    BALLCONTROL_steerReceiver(player);
    // His first touch has rolled the ball on: an opponent who can clearly get there first may be
    // sent for it.
    if (b->instancePlayedBall && BALLCONTROL_isValid(player))
        PLAYERS_teamAi().startOpponentTrap(player);
    b->input.Push(SKILL_INPUT_SAMPLE, now);
    if (cutShort) {
        standAgain(player, b);
        return 0;
    }
    switch (player->subState) {
    case TRAP_SUB_INSTANCE:
        if (b->trapEnded ||
            (b->instance && b->instancePlayedBall && PLAYER_animController(player) &&
             PLAYER_animController(player)->Current().Get() != b->instance)) {
            b->trapEnded = 0;
            b->instance = nullptr;
            b->instancePlayedBall = 0;
            if (BALLCONTROL_isValid(player)) {
                // He goes on dribbling the ball he has just controlled: ball control's waiting
                // sub-state would leave him standing on it, deaf to his own kick requests.
                if (!PLAYER_startDribble(player, player->body.speed, nullptr))
                    PLAYER_enterBallControl(player);
            } else {
                b->touchLocked = 1;
                b->directionalTouch = 0;
                TRAP_startStand(player, 0);
            }
        }
        break;
    case TRAP_SUB_WAIT_STAND:
        waitToStand(player, b, now);
        break;
    case TRAP_SUB_CLOSE:
        closeTrap(player, b, now);
        break;
    case TRAP_SUB_STANDING_FOOT:
        standingFootTrap(player, b, now);
        break;
    case TRAP_SUB_RUNNING:
        runToBall(player, b, now);
        break;
    case TRAP_SUB_RECEIVING:
        if (now < b->nextEventTick) break;
        // His own animation has had its time: one still playing loops (a clip without a follow-on,
        // such as a won tackle's) and would carry him off for ever, deaf to the steering that takes
        // him to the ball; he goes on in the phase move group.
        if (!b->turnEndTick && !b->waitingRecord && trsd::playsLoopedClip(player))
            PLAYER_switchMoveGroup(player, PLAYER_moveGroups().phase, trsd::kTrapBlend);
        if (TRAP_choose(player)) break;
        if (b->turnEndTick) {
            // Turning toward the ball: the run waits for the turn's end.
            if (now < b->turnEndTick) break;
            b->turnEndTick = 0;
            if (b->arrivalTick > now && TRAP_startRunningTrap(player, b->arrivalTick - now)) break;
        }
        // A player standing for a ball still on its way walks or runs to meet it, first turning
        // to it when he faces well away; while the choice waits a tick for a better fit he stays
        // where he is.
        if (!b->waitingRecord && player->body.speed <= trsd::kSettledSpeed &&
            b->arrivalTick > now &&
            (turnToBall(player, b) || TRAP_startRunningTrap(player, b->arrivalTick - now)))
            break;
        // The ball's time is past and it lies still a walk away where no first touch reaches it
        // from where he stands (behind him, say): he walks to where his standing trap meets it.
        // Stopped beside it he waited there for ever, his side's receiver of a ball nobody else
        // was sent for.
        if (!b->waitingRecord && player->body.speed <= trsd::kSettledSpeed &&
            b->arrivalTick <= now && trsd::liesStillWithin(player, trsd::kRestApproachTicks) &&
            TRAP_startRunningTrap(player, trsd::kRestApproachTicks))
            break;
        receive(player, b);
        break;
    case TRAP_SUB_CHALLENGE:
        if (now >= b->nextEventTick) TRAP_resolveChallenge(player);
        break;
    case TRAP_SUB_STUMBLE:
        if (now >= b->nextEventTick) BALLCONTROL_leave(player, 0);
        break;
    default:
        if (now >= b->nextEventTick) TRAP_startStand(player, 0);
        break;
    }
    return 0;
}

void TRAP_exit(MatchPlayer* player) {
    // What plays goes on to its own follow-on; the block forgets the trap but keeps the rest
    // for ball control.
    if (TrapBlock* b = TRAP_block(player)) {
        b->instance = nullptr;
        b->waitingRecord = nullptr;
        b->trapEnded = 0;
    }
}

} // namespace AI
