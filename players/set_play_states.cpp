#include "players/set_play_states.h"
#include "platform/maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/controller_record.h"
#include "match/difficulty.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/interception.h"
#include "match/hud_feed.h"
#include "match/kick_launch.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "match/shot.h"
#include "gamedb/team_sheet.h"
#include "players/ball/ball_control.h"
#include "players/ball/next_contact.h"
#include "players/generic/turning.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/tackle/block.h"
#include "players/team_orders.h"
#include "players/trap/trap_state.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace set_play_states_detail {

using namespace AI;

constexpr int kBlocks = 22;
SetPlayRunner g_runners[kBlocks];
SetPlayWall g_walls[kBlocks];
SetPlayTaker g_takers[kBlocks];

// A player is within reach of a target inside this distance.
constexpr float kNear = 16.0f;
constexpr float kWalkSpeed = 1.5f;
// A set-play taker still short of his stand point after this many ticks takes the kick from where
// he is (the kick clip spreads the rest of the way over its run-up): one who cannot get there
// would otherwise hold the restart for ever.
constexpr int kStandWaitLimit = 300;
// Wall: break-up delay once the ball is in play, the sidestep balance bound, the lag of the
// other wall players behind the initiator of an action.
constexpr int kWallBreakDelay = 10;
// A wall player runs to his place in the wall before he takes his stance there: the wall stands
// where the play puts it, not where its players happened to be. He counts as arrived this close
// to it; one who has not got there after the longest run takes his stance where he is.
constexpr float kWallArrived = 24.0f;
constexpr float kWallRunSpeed = 5.0f;
constexpr int kWallRunTicks = 400;
constexpr int kWallBalanceLimit = 5;
// Runners: final-run speeds, before the kick, in the first ticks of the flight and after.
constexpr float kRunBeforeKick = 2.0f;
constexpr float kRunEarlyFlight = 5.0f;
constexpr float kRunLate = 7.0f;
constexpr int kEarlyFlightTicks = 20;
// The quick estimate of a runner's time to his run end uses this speed.
constexpr float kTimingSpeed = 7.0f;
// A goal-line guard goes for a ball meeting the goal within this distance across of him.
constexpr float kGuardReach = 48.0f;
// A matched pair jostles when this close and standing (slower than 1), and stops once apart by
// more than the break distance or when either stops pushing (slower than 2). A defender pushes
// harder than an attacker.
constexpr float kJostleReach = 32.0f;
constexpr float kJostleBreak = 35.2f;
constexpr float kJostleStill = 1.0f;
constexpr float kJostlePush = 2.0f;
constexpr float kJostleDefender = 7.5f;
constexpr float kJostleAttacker = 2.5f;
constexpr float kJostleBlend = 8.0f;
constexpr float kMarkingBlend = 4.0f;
constexpr float kPhaseBlend = 10.0f;

// Free-kick flight sets: curl, second factor, spin, fourth value, flight reference, low and high
// speed factors.
constexpr float kFlightSets[5][7] = {
    {0.008037f, 0.005812f, -0.39f, 0.06f, 35.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 40.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 40.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.39f, 0.05f, 44.0f, 0.5f, 1.4f},
    {0.008037f, 0.005812f, -0.30f, 0.05f, 50.0f, 0.5f, 1.4f},
};
constexpr int kFlightSetOfZone[13] = {1, 3, 3, 4, 1, 1, 3, 0, 0, 2, 2, 3, 3};

int blockIndex(const MatchPlayer* p) {
    return PLAYER_pitchSlot(p);
}

// Blend into the set-play clips, and the turn the takers of state 41 and 43 put between the line
// of the kick and their run-up (toward the kicking foot's side).
constexpr float kClipBlend = 6.0f;
constexpr float kRunUpTurn = 1.0f / 15.0f;

float wrapTurn(float t) {
    return t - std::floor(t + 0.5f);
}

void setSub(MatchPlayer* p, int sub, int32_t* subTicks) {
    p->subState = sub;
    *subTicks = 0;
}

float groundDistance(const Vector3& a, const float b[3]) {
    const float dx = a.x - b[0], dz = a.z - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

Vector3 vec(const float v[3]) {
    return Vector3{v[0], v[1], v[2]};
}

void copy3(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void moveTo(MatchPlayer* p, const float point[3], float speed) {
    PLAYER_setMoveTarget(p, vec(point));
    p->body.moveTargetActive = 1;
    p->body.desiredSpeed = speed;
}

void faceBall(MatchPlayer* p) {
    p->body.facing = PLAYER_getAngleToBall(p);
}

// Either team still walking to its restart places.
bool teamsRepositioning() {
    if (MATCH_restartPreparing()) return true;
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        for (int i = 0; i < team.count; ++i)
            if (team.players[i] && team.players[i]->repositioning) return true;
    }
    return false;
}

int ticksNow() {
    return MATCH_state().tick;
}

bool isFreeKickPhase() {
    return MATCH_state().phase == PHASE_FREE_KICK;
}

// Ticks the set play's ball has flown, -1 when it is not the ball in flight.
int setPlayFlightTicks() {
    return SETPLAY_isBallFromSetPlay() ? BALL_get().ticksSinceLaunch : -1;
}

int attackedGoalEnd() {
    return MATCH_state().restartPoint[2] >= 0.0f ? 1 : 0;
}

// The kick clip of the set-play takers by the kick chosen; state 41's power shot from far out
// (beyond 1440 of the goal's centre, at least 0.45 power) is struck with the laces.
void chooseKickClip(const MatchPlayer* p, SetPlayTaker& t) {
    const char* name = "SP_FREE_KICK_ISF_SHORT";
    if (p->state == 43 && !t.fixed) {
        name = "SP_FREE_KICK_ISF_POWER";
    } else if (t.kind == 1) {
        name = "SP_FREE_KICK_ISF_FINESSE";
    } else if (t.kind == 4) {
        const float* r = MATCH_state().restartPoint;
        const float gz = FIELD_goalLineZ(r[2] >= 0.0f ? 1 : 0);
        const bool far = MATH_sqrt(r[0] * r[0] + (r[2] - gz) * (r[2] - gz)) > 1440.0f;
        name = p->state == 41 && far && t.power >= 0.45f ? "SP_FREE_KICK_LACES_POWER"
                                                         : "SP_FREE_KICK_ISF_POWER";
    }
    t.clip = SEQUENCE_findClip(name);
}

bool mirroredTaker(const MatchPlayer* p) {
    const TeamSheetPlayer* sheet = PLAYER_getSheetEntry(p);
    return sheet && sheet->leftFooted;
}

float runUpTurn(const SetPlayTaker& t) {
    return t.mirrored ? kRunUpTurn : -kRunUpTurn;
}

// State 41 strikes from the ball toward the attacked goal's centre; state 43 along the base
// heading. He walks to the stand point the clip gives.
void placeSetPlayKick(MatchPlayer* p, SetPlayTaker& t) {
    const Vector3 ball = p->state == 41 ? SETPIECE_strikePoint(p) : vec(MATCH_state().restartPoint);
    const Vector3 goal{0.0f, 0.0f, FIELD_goalLineZ(attackedGoalEnd())};
    const float heading = p->state == 41 ? GEOM_headingTo(ball, goal) : t.baseHeading;
    SETPIECE_placeForClip(t, ball, heading, runUpTurn(t));
}

// The takers' waiting loop, played once they stand at their place before the kick is chosen.
constexpr const char* kStandLoop = "SP_FREE_KICK_STAND_LOOP";

// Whether he stands in that loop now.
bool inStandLoop(const MatchPlayer* p) {
    const Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* loop = SEQUENCE_findClip(kStandLoop);
    return c && loop && c->GetCurrentSequence() == loop;
}

void walkToStand(MatchPlayer* p, const SetPlayTaker& t) {
    const float d = groundDistance(p->body.position, t.stand);
    moveTo(p, t.stand, d <= kNear ? 0.0f : kWalkSpeed);
    if (d <= kNear) return;
    // A taker who reached his start point before the kick was chosen waits in the stand loop, a
    // clip that carries him nowhere and that no target steers: he walks to the stand point the
    // kick gives him in the phase move group (the loop takes over again once he is there).
    if (inStandLoop(p)) PLAYER_switchMoveGroup(p, PLAYER_moveGroups().phase, kClipBlend);
}

void copyFlightSet(SetPlayTaker& t) {
    const SetPlay* play = SETPLAY_state().play;
    if (!play || play->zone < 0 || play->zone > 12) return;
    std::memcpy(t.flightSet, kFlightSets[kFlightSetOfZone[play->zone]], sizeof(t.flightSet));
}

// Fills the taker's block from his set-play row: the row, its start point (he stands there until
// the kick), the ball to him, and the restart named his.
void beginTaker(MatchPlayer* p, SetPlayTaker& t) {
    std::memset(&t, 0, sizeof(t));
    t.row = SETPLAY_getPlayerRow(p);
    if (const SetPlayRow* row = SETPLAY_getRowOf(p)) {
        t.start[0] = row->x;
        t.start[1] = row->y;
        t.start[2] = row->z;
    } else {
        copy3(t.start, p->body.position);
    }
    std::memcpy(t.stand, t.start, sizeof(t.stand));
    t.power = 0.5f;
    t.flightTicks = 60;
    t.markerOffset = 0;
    SETPLAY_state().restartFlags |= SETPLAY_RF_TAKER_WALKING;
    MATCH_state().restartTaker = p;
    BALL_setOwner(p, false);
    moveTo(p, t.start, 0.0f);
    faceBall(p);
}

// The direct free kick's aim block in the HUD feed record, in the order the display reads it:
// phase, human aiming, side flag, aim point, power, accuracy, 10, reference, power ceiling,
// factor, angle, amount, distance from the ball to the aim point.
void writeAimBlock(const MatchPlayer* p, const SetPlayTaker& t, int phase, float angle,
                   float amount) {
    HudFeedRecord* feed = HUD_getFeed();
    if (!feed) return;
    const Vector3 ball = BALL_get().position;
    const float dx = t.target[0] - ball.x, dy = t.target[1] - ball.y, dz = t.target[2] - ball.z;
    const float accuracy = 1.0f - 2.0f * std::fabs(t.power - 0.5f);
    const float values[12] = {t.target[0],
                              t.target[1],
                              t.target[2],
                              t.power,
                              accuracy,
                              10.0f,
                              (PLAYER_getAttributeScale(p, ATTR_SHOT_ACCURACY) + 1.0f) * 6.5f,
                              PLAYER_getAttributeScale(p, ATTR_SHOT_POWER) * 30.0f + 70.0f,
                              1.0f,
                              angle,
                              amount,
                              std::sqrt(dx * dx + dy * dy + dz * dz)};
    feed->words[0] = phase;
    feed->words[1] = p->controller != nullptr;
    feed->words[2] = p->side != 0;
    for (int i = 0; i < 12; ++i)
        std::memcpy(&feed->words[3 + i], &values[i], 4);
}

// A human aims the direct free kick with the stick: the aim point climbs and slides along the goal
// line, held inside the goal frame.
void steerAim(const MatchPlayer* p, SetPlayTaker& t) {
    const ControllerRecord* c = p->controller;
    if (!c || c->magnitude <= 0.0f || t.fixed) return;
    const PitchGeometry& f = FIELD_get();
    const float theta = c->direction;
    const float m = 5.0f * c->magnitude;
    const float side = MATCH_state().restartPoint[2] > 0.0f ? -1.0f : 1.0f;
    t.target[1] += MATH_sin(theta) * m;
    t.target[0] += MATH_cos(theta) * m * side;
    const float hw = f.goalHalfWidth;
    t.target[0] = t.target[0] < -hw ? -hw : t.target[0] > hw ? hw : t.target[0];
    t.target[1] = t.target[1] < 0.0f               ? 0.0f
                  : t.target[1] > f.crossbarHeight ? f.crossbarHeight
                                                   : t.target[1];
}

// A human turns the worked play's aim with the stick, 1/720 turn a tick, held within the angle
// between the stick and the goal at a corner, else within 1/12 turn of the base heading.
void steerCrossAim(const MatchPlayer* p, SetPlayTaker& t) {
    const ControllerRecord* c = p->controller;
    if (!c || c->magnitude <= 0.0f || t.fixed) return;
    const float gap = wrapTurn(c->direction - t.aimHeading);
    if (std::fabs(gap) > 1.0f / 120.0f)
        t.aimHeading = wrapTurn(t.aimHeading + (gap > 0.0f ? 1.0f : -1.0f) / 720.0f);
    float window = 1.0f / 12.0f;
    if (MATCH_state().phase == PHASE_CORNER)
        window = std::fabs(wrapTurn(c->direction - t.baseHeading));
    const float off = wrapTurn(t.aimHeading - t.baseHeading);
    if (off > window) t.aimHeading = wrapTurn(t.baseHeading + window);
    if (off < -window) t.aimHeading = wrapTurn(t.baseHeading - window);
}

void fixShot(MatchPlayer* taker, float power, int kind) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    if (!t || t->fixed || taker->state != 41) return;
    t->kind = kind;
    t->power = power;
    const float ceiling = PLAYER_getAttributeScale(taker, ATTR_SHOT_POWER) * 30.0f + 70.0f;
    t->overHit = power * 100.0f >= ceiling;
    t->fixed = 1;
}

// The second kicker's tap: the sequence his participant record holds (the play files carry none,
// so it is filled with the tap clip), and how far the tap rolls the ball toward goal.
constexpr const char* kSecondTouchClip = "SP_FREE_KICK_SECOND_TOUCH";
constexpr const char* kSecondTouchKey = "SETPLAY_SECOND_TOUCH_DISTANCE";
constexpr float kSecondTouchDefault = 30.0f;

const Animation::Sequence* secondKickerClip(SetPlayParticipant* participant) {
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!bank) return nullptr;
    if (participant && participant->sequence > 0 &&
        static_cast<int32_t>(participant->sequence) <= bank->Count())
        return bank->Get(participant->sequence - 1);
    const Animation::Sequence* tap = bank->FindByName(kSecondTouchClip);
    if (!tap || !participant) return tap;
    for (int32_t i = 0; i < bank->Count(); ++i)
        if (bank->Get(static_cast<uint32_t>(i)) == tap) {
            participant->sequence = static_cast<uint32_t>(i) + 1;
            break;
        }
    return tap;
}

float secondTouchDistance() {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    return db.Exists(kSecondTouchKey) ? db.GetFloat(kSecondTouchKey) : kSecondTouchDefault;
}

// The direct free-kick taker of his side who will start him, or null.
const MatchPlayer* directTakerOf(const MatchPlayer* second) {
    const TeamRecord& team = MATCH_team(second->side);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 41) return team.players[i];
    return nullptr;
}

// The taker starts his second kicker's clip so that its marker's offset ends at the taker's
// contact frame.
void startSecondKickerTouch(MatchPlayer* second, int takerContactFrame) {
    SetPlayTaker* t = SETPLAY_takerOf(second);
    if (!second || !t || second->subState != 1) return;
    t->delay = takerContactFrame - t->markerOffset;
    if (t->delay < 0) t->delay = 0;
    setSub(second, 2, &t->subTicks);
}

void finishKick(MatchPlayer* p, SetPlayTaker& t) {
    const int serial = BALL_get().flightSerial;
    SETPLAY_setBallSerial(serial);
    const int32_t payload[3] = {blockIndex(p), t.kind, 50};
    MatchEventBus::Fire(86, payload, int(sizeof payload));
    MatchEventBus::Fire(MATCH_state().phase == PHASE_FREE_KICK ? 102 : 104);
    SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
}

// Where a player will be after some ticks: a runner heads for his run end at 7 units a tick,
// everyone else stays.
Vector3 predictedAt(const MatchPlayer* q, float ticks) {
    const SetPlayRunner* r = q->state == 45 ? SETPLAY_runnerOf(q) : nullptr;
    if (!r) return q->body.position;
    const float d = groundDistance(q->body.position, r->runEnd);
    const float step = ticks * kRunLate;
    if (d <= step || d <= 0.0f) return vec(r->runEnd);
    const float f = step / d;
    return Vector3{q->body.position.x + (r->runEnd[0] - q->body.position.x) * f, 0.0f,
                   q->body.position.z + (r->runEnd[2] - q->body.position.z) * f};
}

// A cross is aimed at the runners: where it falls through head height, the target leans toward
// the nearest attacker or defender there by the taker's crossing.
void adjustCrossTarget(const MatchPlayer* taker, SetPlayTaker& t, float apex) {
    const Vector3 from = vec(MATCH_state().restartPoint);
    const Vector3 target = vec(t.target);
    const int headTick = BALL_solveFlightTime(from, 96.0f, apex);
    if (headTick <= 0 || t.flightTicks <= 0) return;
    const float dx = target.x - from.x, dz = target.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len <= 0.0f) return;
    const float along =
        len * static_cast<float>(headTick) / static_cast<float>(t.flightTicks) + 48.0f;
    const Vector3 aim{from.x + dx / len * along, 0.0f, from.z + dz / len * along};
    const MatchPlayer* nearest[2] = {nullptr, nullptr}; // attacker, defender
    float best[2] = {0.0f, 0.0f};
    Vector3 at[2] = {};
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        const int k = side == taker->side ? 0 : 1;
        for (int i = 0; i < team.count; ++i) {
            const MatchPlayer* q = team.players[i];
            if (!q || q == taker) continue;
            const Vector3 pos = predictedAt(q, static_cast<float>(headTick));
            const float d =
                MATH_sqrt((pos.x - aim.x) * (pos.x - aim.x) + (pos.z - aim.z) * (pos.z - aim.z));
            if (!nearest[k] || d < best[k]) {
                nearest[k] = q;
                best[k] = d;
                at[k] = pos;
            }
        }
    }
    const int crossing = PLAYER_getAttributeClass(taker, ATTR_CROSSING);
    int toward = -1;
    float reach = 0.0f;
    if (crossing == ATTRCLASS_POOR) {
        toward = 1;
        reach = 144.0f;
    } else if (crossing == ATTRCLASS_GOOD) {
        toward = 0;
        reach = 144.0f;
    } else if (crossing == ATTRCLASS_EXCELLENT) {
        toward = 0;
        reach =
            PLAYER_getAttributeClass(taker, ATTR_PASSING) == ATTRCLASS_EXCELLENT ? 288.0f : 192.0f;
    }
    if (toward < 0 || !nearest[toward]) return;
    const float mx = at[toward].x - t.target[0], mz = at[toward].z - t.target[2];
    const float m = std::sqrt(mx * mx + mz * mz);
    if (m <= 0.0f) return;
    const float f = std::fmin(reach, m) / m;
    t.target[0] += mx * f;
    t.target[2] += mz * f;
}

void strike(MatchPlayer* p, SetPlayTaker& t) {
    MatchEventBus::Fire(50);
    BALL_releaseOwner(p, false, true);
    const Vector3 target = vec(t.target);
    if (t.kind == 2) {
        BALL_kickToLanding(p, target, t.flightTicks, 2);
    } else {
        KickToTarget kick{};
        kick.player = p;
        kick.target = target;
        kick.ticks = t.flightTicks;
        kick.spin = t.curl;
        kick.touchKind = t.kind;
        BALL_kickToTarget(kick);
    }
    if (t.receiver) BALL_markPass(p);
    SETPIECE_receiverTraps(t.receiver, target, t.flightTicks);
    finishKick(p, t);
}

// Computer aim of the direct free kick: the far side of the goal from the keeper, high unless a
// tenth of the time; a miss chance by his shooting, and the power from the team's difficulty.
void chooseDirectAim(MatchPlayer* p, SetPlayTaker& t) {
    const PitchGeometry& f = FIELD_get();
    const int end = attackedGoalEnd();
    const MatchPlayer* keeper = MATCH_team(1 - p->side).goalkeeper;
    const float keeperX = keeper ? keeper->body.position.x : 0.0f;
    float x = 0.47f * f.goalWidth * (keeperX > 0.0f ? -1.0f : 1.0f);
    float y = GAMERAND_range(0, 100) > 9 ? 0.94f * f.crossbarHeight : 0.0f;
    const int power = PLAYER_getAttribute(p, ATTR_SHOT_POWER, false);
    const int accuracy = PLAYER_getAttribute(p, ATTR_SHOT_ACCURACY, false);
    int c = (100 - power / 2 - accuracy / 2) / 3;
    c = c < -30 ? 10 : c < 41 ? c + 40 : 80;
    if (static_cast<int>(GAMERAND_range(0, 100)) < c) {
        const float sign = x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
        x = sign * (f.goalHalfWidth + 16.0f * static_cast<float>(GAMERAND_range(0, 5)));
        if (GAMERAND_range(0, 2) != 0)
            y = f.crossbarHeight + 16.0f * static_cast<float>(GAMERAND_range(0, 5));
    } else {
        int lo = accuracy - 30, hi = accuracy / 5 + 80;
        if (hi < lo) hi = lo;
        int e = static_cast<int>(GAMERAND_range(static_cast<uint32_t>(lo < 0 ? 0 : lo),
                                                static_cast<uint32_t>(hi < 0 ? 0 : hi)));
        e = e < 5 ? 5 : e > 100 ? 100 : e;
        const float scale = 0.8f + 0.002f * static_cast<float>(e);
        x *= scale;
        y *= scale;
    }
    t.target[0] = x;
    t.target[1] = y;
    t.target[2] = FIELD_goalLineZ(end);
    t.kind = 4;
    const float difficulty = DIFFICULTY_getSetPlayAccuracy(p->side);
    const float cf = difficulty * 0.5f + static_cast<float>((power + accuracy) / 2) * 0.005f;
    const float r = static_cast<float>(GAMERAND_next() & 0xffff) / 65535.0f;
    float value = r * (0.75f - 0.6f * cf) + (0.4f * cf + 0.5f);
    value = value < 0.75f ? 0.75f : value > 1.25f ? 1.25f : value;
    t.power = value * 0.5f;
}

// The direct free kick's shot: the power kept within the taker's tolerance band, the aim raised,
// lowered or pushed wide by how far the power strays, and the flight speed from the zone's flight
// reference scaled by the power.
void strikeShot(MatchPlayer* p, SetPlayTaker& t) {
    const PitchGeometry& f = FIELD_get();
    const float tol = SETPIECE_powerTolerance(p);
    float power = t.power;
    if (power > 0.5f + tol)
        power -= 0.02f;
    else if (power < 0.5f - tol)
        power += 0.02f;
    else
        power = 0.5f + (static_cast<float>(GAMERAND_next() & 0xffff) / 65535.0f - 0.5f) * 0.1f;
    const bool overHit = t.overHit || power > 0.86f;
    float h = 2.0f * power;
    Vector3 aim = vec(t.target);
    if (overHit) {
        aim.y = 96.0f;
        h = 1.5f;
    } else if (power < 0.5f - tol) {
        aim.y -= (1.0f - h) * 160.0f / 3.0f;
    } else if (power > 0.5f + tol) {
        aim.y += (h - 1.0f) * 160.0f / 2.0f;
    } else {
        const int mean = (PLAYER_getAttribute(p, ATTR_SHOT_POWER, false) +
                          PLAYER_getAttribute(p, ATTR_SHOT_ACCURACY, false)) /
                         2;
        const bool good = mean >= 90;
        const uint32_t chance = good ? 25u : 40u;
        float d = 0.0f;
        if (GAMERAND_range(0, 99) < chance)
            d = static_cast<float>(GAMERAND_range(0, 99)) * 0.01f * (good ? 48.0f : 96.0f);
        aim.x += aim.x < 0.0f ? -d : d;
    }
    if (aim.y < 0.0f) aim.y = 0.0f;
    h = h < 0.0f ? 0.0f : h > 2.0f ? 2.0f : h;
    const float low = t.flightSet[5] > 0.0f ? t.flightSet[5] : 1.0f;
    const float high = t.flightSet[6] > 0.0f ? t.flightSet[6] : 1.0f;
    const float factor = h <= 1.0f ? low + (1.0f - low) * h : 1.0f + (high - 1.0f) * (h - 1.0f);
    const float reference =
        (t.flightSet[4] > 0.0f ? t.flightSet[4] : 40.0f) * (t.kind == 4 ? 1.05f : 0.95f);
    const Vector3 from = BALL_get().position;
    const float distance =
        MATH_sqrt((aim.x - from.x) * (aim.x - from.x) + (aim.z - from.z) * (aim.z - from.z));
    // The set's pace, kept in the speed range the kick code gives any shot from that far out: a
    // free kick flown at the set's reference alone (up to 58 a tick) beat every keeper. The taker
    // is unpressed, so a strong shooter keeps his long-range boost.
    float lo = 0.0f, hi = 0.0f;
    SHOT_speedRange(distance, t.kind == 1, 0.0f, PLAYER_getAttributeClass(p, ATTR_SHOT_POWER), &lo,
                    &hi);
    const float speed = std::clamp(reference * factor, lo, hi);
    int ticks = static_cast<int>(distance / speed);
    if (ticks < 1) ticks = 1;
    // Curl: a finesse shot by the set's fourth value (the other way for a mirrored taker); a power
    // shot only from wide on the other side of an aim well off centre, by half of it.
    float curl = 0.0f;
    if (t.kind == 1) {
        curl = t.mirrored ? -t.flightSet[3] : t.flightSet[3];
    } else if (std::fabs(p->body.position.x) >= 1056.0f &&
               std::fabs(aim.x) > f.goalHalfWidth / 3.0f && p->body.position.x * aim.x < 0.0f) {
        curl = 0.5f * t.flightSet[3] * (aim.x < 0.0f ? -1.0f : 1.0f);
    }
    t.power = power;
    t.target[0] = aim.x;
    t.target[1] = aim.y;
    t.target[2] = aim.z;
    t.flightTicks = ticks;
    MatchEventBus::Fire(50);
    BALL_releaseOwner(p, false, true);
    KickToTarget kick{};
    kick.player = p;
    kick.target = aim;
    kick.ticks = ticks;
    kick.spin = curl;
    kick.touchKind = t.kind;
    BALL_kickToTarget(kick);
    // The keeper facing a direct free kick decides at once whether he stops it and plans his dive,
    // as for a shot in open play; without it he never planned a save against one.
    BALL_alignShotWithKeeper(p, curl, t.kind, 0, 0);
    finishKick(p, t);
}

// A finesse cross curls by this much (the other way for a left-footed taker); a driven one flies
// straight.
constexpr float kCrossCurl = 0.06f;
// A driven corner is aimed at least 2 degrees into the pitch off the goal line, so that it never
// runs along the line and out: the limiting heading at the +z end and at the -z end (negated for
// the corners at -x).
constexpr float kDrivenCornerLimitPosZ = 0.25555557f;
constexpr float kDrivenCornerLimitNegZ = 0.24444444f;

float clampCornerAim(float aim, const Vector3& corner) {
    const bool right = corner.x >= 0.0f, far = corner.z >= 0.0f;
    const float limit =
        (far ? kDrivenCornerLimitPosZ : kDrivenCornerLimitNegZ) * (right ? -1.0f : 1.0f);
    const bool below = right == far;
    const float off = wrapTurn(aim - limit);
    return (below ? off > 0.0f : off < 0.0f) ? limit : aim;
}

// A set play's pass goes to the smart-pass receiver among this many candidates, scored with the
// smart-pass weights (each 1 when the settings lack it).
constexpr int kSmartCandidates = 5;
// A pass to feet reaches at most this far (a longer one is cut by the second figure), at this
// many units a tick; with nobody to find, the ball is rolled this far at this launch speed.
constexpr float kShortPassReach = 432.0f;
constexpr float kShortPassCut = 192.0f;
constexpr float kShortPassPace = 13.0f;
constexpr float kRollDistance = 960.0f;
constexpr float kRollSpeed = 20.0f;

// Ticks a pass to a man's feet takes from the restart to a point, at the set play's short-pass
// pace (a long one cut short).
int feetPassTicks(const Vector3& target) {
    float dist = groundDistance(target, MATCH_state().restartPoint);
    if (dist > kShortPassReach) dist -= kShortPassCut;
    return static_cast<int>(dist / kShortPassPace);
}

// The attacker the play names as its ball's receiver (his run end carries the receiver tag), still
// on his run and not steered by a human; with several, the one whose lane from the ball to his
// run end is most open (the first of equal ones). His run end goes to *runEnd. Null when the play
// names nobody who can take it.
MatchPlayer* playReceiver(const MatchPlayer* taker, Vector3* runEnd) {
    const SetPlay* play = SETPLAY_state().play;
    if (!play) return nullptr;
    const Vector3 from = vec(MATCH_state().restartPoint);
    const TeamRecord& team = MATCH_team(taker->side);
    MatchPlayer* best = nullptr;
    float bestScore = 0.0f;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        if (!q || q == taker || q->state != 45 || q->controller) continue;
        const SetPlayRow* row = SETPLAY_getRowOf(q);
        const SetPlayRunner* r = SETPLAY_runnerOf(q);
        if (!row || !row->participant || !r || row->participant->waypointCount < 1) continue;
        const SetPlayWaypoint* last =
            play->waypoint(row->participant, row->participant->waypointCount - 1);
        if (!last || (last->tag & SETPLAY_TAG_RECEIVER) == 0) continue;
        const Vector3 end{r->runEnd[0], 0.0f, r->runEnd[2]};
        const float score =
            PLAYERS_passLaneScore(taker, from, end, static_cast<float>(feetPassTicks(end)));
        if (!best || score > bestScore) {
            best = q;
            bestScore = score;
            *runEnd = end;
        }
    }
    return best;
}

// Computer choice of the worked-play taker: a pass, a curled cross or a driven one toward the
// area in front of goal.
void chooseWorkedKick(MatchPlayer* p, SetPlayTaker& t) {
    // A play drawn up for one man's run is played as drawn: the ball goes to him.
    Vector3 runEnd{};
    if (playReceiver(p, &runEnd)) {
        SETPIECE_fixSetPlayPass(p);
        return;
    }
    const PitchGeometry& f = FIELD_get();
    const int r = static_cast<int>(GAMERAND_next() % 3);
    const int end = attackedGoalEnd();
    const float spotZ = f.penaltySpots[end].z;
    const Vector3 from = vec(MATCH_state().restartPoint);
    if (r == 2) {
        SETPIECE_fixSetPlayPass(p);
        return;
    }
    const float c = f.goalAreaHalfWidth + 96.0f;
    const float d = 1.05f * spotZ;
    const float u = static_cast<float>(GAMERAND_next() & 0xffff) / 65535.0f;
    const float v = static_cast<float>(GAMERAND_next() & 0xffff) / 65535.0f;
    const float px = -c + 2.0f * c * u;
    const float pz = d - 144.0f * v * (d >= 0.0f ? 1.0f : -1.0f);
    const float dx = px - from.x, dz = pz - from.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    float power = (dist - 480.0f) / (r == 0 ? 1920.0f : 2400.0f);
    power = power < 0.2f ? 0.2f : power > 1.0f ? 1.0f : power;
    t.aimHeading = MATH_atan2(dx, dz);
    if (r == 0) {
        SETPIECE_fixFinesseCross(p, power);
        return;
    }
    if (MATCH_state().phase == PHASE_CORNER) t.aimHeading = clampCornerAim(t.aimHeading, from);
    SETPIECE_fixDrivenCross(p, power);
}

void fixCross(MatchPlayer* p, float power, int kind) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t || t->fixed) return;
    const Vector3 from = vec(MATCH_state().restartPoint);
    t->curl = kind == 1 ? (t->mirrored ? -kCrossCurl : kCrossCurl) : 0.0f;
    const float reach = kind == 1 ? 480.0f + 2400.0f * power : 480.0f + 2880.0f * power;
    const float height = kind == 1 ? power * 256.0f + 128.0f : power * 192.0f + 80.0f;
    const float a = t->aimHeading;
    t->target[0] = from.x + MATH_sin(a) * reach;
    t->target[1] = 0.0f;
    t->target[2] = from.z + MATH_cos(a) * reach;
    t->kind = kind;
    t->power = power;
    const int ticks = BALL_solveFlightTime(from, 0.0f, height);
    t->flightTicks = ticks > 0 ? ticks : 60;
    t->fixed = 1;
}

// A goal-line guard throws himself in the way of a ball whose flight meets the goal (between the
// posts or on the frame) within reach of where he stands; true when his block started.
bool guardBlocks(MatchPlayer* p, const SetPlayRunner& r) {
    if (!r.guard) return false;
    const BallState& ball = BALL_get();
    constexpr int kinds[2] = {BPE_GOAL, BPE_FRAME};
    for (const int kind : kinds) {
        Vector3 at{};
        if (BALL_getPathEvent(ball.path.events[kind], &at, nullptr, nullptr) &&
            std::fabs(at.x - p->body.position.x) <= kGuardReach)
            return TACKLE_tryBlock(p, true, true, true);
    }
    return false;
}

// The wall's clips: the stance from a random point of it, mirrored at random; an action clip
// (null name: none) answers its length.
void playWallBase(MatchPlayer* p, bool fromStart) {
    Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* base = SEQUENCE_findClip("SP_WALL_BASE");
    if (!c || !base) return;
    const float length = SEQUENCE_getDuration(base);
    const float start =
        fromStart || length < 1.0f ? 0.0f : static_cast<float>(GAMERAND_next() % uint32_t(length));
    c->PlayClip(base, PLAYER_getAngleToBall(p), 1.0f, start, kClipBlend, GAMERAND_next() % 2 != 0);
}

float playWallAction(MatchPlayer* p, const char* name, bool mirror) {
    Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* clip = SEQUENCE_findClip(name);
    if (!c || !clip) return 0.0f;
    c->PlayClip(clip, p->body.facing, 1.0f, 0.0f, kClipBlend, mirror);
    return SEQUENCE_getDuration(clip);
}

constexpr const char* kWallSteps[5] = {"SP_WALL_LEFT", "SP_WALL_LEFT_B", "SP_WALL_LEFT_1",
                                       "SP_WALL_LEFT_2", "SP_WALL_LEFT_3"};

// The receiver of the set play's ball is chosen once a tick, by the first runner to step while
// the ball flies.
void chooseReceiverOnce() {
    SetPlayState& s = SETPLAY_state();
    const int stamp = ticksNow() + 1;
    if (s.receiverTick == stamp || !SETPLAY_isBallFromSetPlay()) return;
    s.receiverTick = stamp;
    SETPLAY_chooseReceiver();
}

const SetPlayWaypoint* runnerWaypoint(const MatchPlayer* p, int index) {
    const SetPlayRow* row = SETPLAY_getRowOf(p);
    const SetPlay* play = SETPLAY_state().play;
    if (!row || !play || index < 0 || index >= row->participant->waypointCount) return nullptr;
    return play->waypoint(row->participant, index);
}

// The runners' move groups: a defender marks his opponent in the corner marking group, a matched
// pair standing together jostles on the spot, and the phase group takes over again after either.
bool playsSteeredGroup(const MatchPlayer* p) {
    const Animation::PlayerController* c = PLAYER_animController(p);
    if (!c) return false;
    const Animation::SequenceInstanceRef& current = c->Current();
    return current && current->Kind() == Animation::KIND_STEERED_MOVE_GROUP;
}

void backToPhaseGroup(MatchPlayer* p, float blend) {
    PLAYER_switchMoveGroup(p, PLAYER_moveGroups().phase, blend);
}

// The jostle shuffles on the spot toward the opponent at the given pace; true when it plays.
bool startJostle(MatchPlayer* p, const MatchPlayer* opp, float pace) {
    Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::MoveGroupSequence* group = PLAYER_moveGroups().jostleStand;
    if (!c || !group) return false;
    const float toward = GEOM_headingTo(p->body.position, opp->body.position);
    Animation::SequenceInstanceRef handle =
        Animation::MakeInstance<Animation::SteeredMoveGroupInstance>(
            group, int32_t(PLAYER_pitchSlot(p)), toward, pace);
    if (!handle) return false;
    c->Play(handle, toward, kJostleBlend);
    return true;
}

// How fast a runner moves: a jostling runner at the pace of his shuffle (his body stands where
// the shuffle holds it), anyone else at his body's speed.
float movingPace(const MatchPlayer* q) {
    const SetPlayRunner* r = q->state == 45 ? SETPLAY_runnerOf(q) : nullptr;
    if (r && q->subState == 3 && r->jostlePace > 0.0f) return r->jostlePace;
    return std::fabs(q->body.speed);
}

float apart(const MatchPlayer* a, const MatchPlayer* b) {
    return GEOM_groundDistance(a->body.position, b->body.position);
}

void smartPassWeights(float out[5]) {
    static constexpr const char* kKeys[5] = {
        "SMARTPASS_ANGLE_SCORE_WEIGHT", "SMARTPASS_DIST_SCORE_WEIGHT",
        "SMARTPASS_OPEN_SCORE_WEIGHT", "SMARTPASS_FREE_SCORE_WEIGHT",
        "SMARTPASS_BLOCK_SCORE_WEIGHT"};
    const SettingsDatabase& db = SettingsDatabase::Instance();
    for (int i = 0; i < 5; ++i)
        out[i] = db.Exists(kKeys[i]) ? db.GetFloat(kKeys[i]) : 1.0f;
}

// The direction a set play's pass looks along: the stick while a human holds it, else toward the
// aim (the aim point of a direct free kick, the aim heading of a worked play).
float passDirection(const MatchPlayer* p, const SetPlayTaker& t) {
    if (p->controller && p->controller->magnitude > 0.0f) return p->controller->direction;
    if (p->state == 41) {
        const Vector3 from = vec(MATCH_state().restartPoint);
        return GEOM_headingTo(from, vec(t.target));
    }
    return t.aimHeading;
}

// The wall's average sidestep, measured once a match when its first wall forms.
void measureWallStep() {
    SetPlayState& s = SETPLAY_state();
    if (s.wallStepKnown) return;
    const Animation::ClipSequence* clips[5];
    for (int i = 0; i < 5; ++i)
        clips[i] = SEQUENCE_findClip(kWallSteps[i]);
    SETPLAY_averageSidestep(clips, &s.wallStepDistance, &s.wallStepTurn);
    s.wallStepKnown = 1;
}

// After a sidestep the wall player is set where his steps so far should have taken him from his
// row's start: the balance in average steps, across his facing; he stays there.
void settleWallStep(MatchPlayer* p, const SetPlayWall& w) {
    const SetPlayState& s = SETPLAY_state();
    const float heading = p->body.facing - s.wallStepTurn;
    const float along = static_cast<float>(w.balance) * s.wallStepDistance;
    const float at[3] = {w.start[0] + MATH_sin(heading) * along, 0.0f,
                         w.start[2] + MATH_cos(heading) * along};
    p->body.position = vec(at);
    moveTo(p, at, 0.0f);
}

} // namespace set_play_states_detail

namespace AI {

namespace sps = set_play_states_detail;

int PLAYER_pitchSlot(const MatchPlayer* p) {
    if (!p || (p->side != 0 && p->side != 1)) return -1;
    const TeamRecord& team = MATCH_team(p->side);
    for (int i = 0; i < team.count && i < 11; ++i)
        if (team.players[i] == p) return p->side * 11 + i;
    return -1;
}

SetPlayRunner* SETPLAY_runnerOf(const MatchPlayer* player) {
    const int i = sps::blockIndex(player);
    return i < 0 ? nullptr : &sps::g_runners[i];
}

SetPlayWall* SETPLAY_wallOf(const MatchPlayer* player) {
    const int i = sps::blockIndex(player);
    return i < 0 ? nullptr : &sps::g_walls[i];
}

SetPlayTaker* SETPLAY_takerOf(const MatchPlayer* player) {
    const int i = sps::blockIndex(player);
    return i < 0 ? nullptr : &sps::g_takers[i];
}

float SETPIECE_powerTolerance(const MatchPlayer* player) {
    if (!player) return 0.0f;
    if (player->injured) return 0.02f;
    int mean = (PLAYER_getAttribute(player, ATTR_SHOT_POWER, false) +
                PLAYER_getAttribute(player, ATTR_SHOT_ACCURACY, false)) /
               2;
    if (mean < 50) mean = 50;
    return static_cast<float>(mean) * 0.001f;
}

bool SETPIECE_isTakerAiming(const MatchPlayer* player) {
    return player && player->state == 43 && player->subState == 1;
}

int SETPLAY_advanceController(int side) {
    if (side != 0 && side != 1) return 0;
    return ++SETPLAY_state().nextController[side];
}

void SETPLAY_giveControl(MatchPlayer* player, int n) {
    if (player && !player->controller && MATCH_team(player->side).humanCount > 0)
        PLAYERS_giveControl(n, player);
}

// ---- The takers' kick clips ----

void SETPIECE_placeForClip(SetPlayTaker& t, const Vector3& ball, float kickHeading, float turn) {
    const Animation::SequenceTag* contact = nullptr;
    if (!t.clip || !t.clip->GetContactFrameTag(&contact) || !contact) {
        t.facing = sps::wrapTurn(kickHeading + turn);
        t.stand[0] = ball.x;
        t.stand[1] = 0.0f;
        t.stand[2] = ball.z;
        t.contactFrame = 0;
        return;
    }
    const Animation::SequenceTag* kick = t.clip->FindTag(21);
    const float sign = t.mirrored ? -1.0f : 1.0f;
    const float a = sign * Animation::ContactTagDirection(contact);
    const float d = sign * (kick ? kick->F32(4) : 0.0f);
    t.facing = sps::wrapTurn(kickHeading + turn - d);
    const float back = sps::wrapTurn(a + t.facing + 0.5f);
    const float reach = Animation::ContactTagDistance(contact);
    t.stand[0] = ball.x + MATH_sin(back) * reach;
    t.stand[1] = 0.0f;
    t.stand[2] = ball.z + MATH_cos(back) * reach;
    t.contactFrame = contact->Frame();
}

void SETPIECE_keepStanding(MatchPlayer* p, const SetPlayTaker& t) {
    Animation::PlayerController* c = PLAYER_animController(p);
    if (!c) return;
    if (p->state == 40) {
        // The restart taker walks and stands in the free-kick move group.
        const Animation::MoveGroupSequence* group = PLAYER_moveGroups().freeKick;
        if (group && PLAYER_currentMoveGroup(p) != group) PLAYER_switchMoveGroup(p, group);
        return;
    }
    // The set-play takers stand in their loop once at their place. The loop never ends by
    // itself: when his place moves on (to the stand for his kick) he walks again, else he would
    // stand in it for ever and the kick never come.
    const Animation::ClipSequence* loop = SEQUENCE_findClip(sps::kStandLoop);
    if (!loop) return;
    const bool standing = sps::inStandLoop(p);
    const bool there = PLAYER_getDistanceToMoveTarget(p) <= sps::kNear;
    if (standing && !there)
        PLAYER_switchMoveGroup(p, PLAYER_moveGroups().walk);
    else if (!standing && there)
        c->PlayClip(loop, t.facing, 1.0f, 0.0f, sps::kClipBlend, t.mirrored != 0);
}

void SETPIECE_playKickClip(MatchPlayer* p, const SetPlayTaker& t) {
    Animation::PlayerController* c = PLAYER_animController(p);
    if (!c || !t.clip || t.clip->TypeCode() != 1) return;
    c->PlayClip(static_cast<const Animation::ClipSequence*>(t.clip), t.facing, 1.0f, 0.0f,
                sps::kClipBlend, t.mirrored != 0);
    if (t.contactFrame > 0)
        c->SetMoveOverTime(t.stand[0] - p->body.position.x, t.stand[2] - p->body.position.z,
                           static_cast<float>(t.contactFrame), false);
}

bool SETPIECE_kickClipOver(const SetPlayTaker& t) {
    const float length = SEQUENCE_getDuration(t.clip);
    return static_cast<float>(t.subTicks) >= length - static_cast<float>(t.contactFrame);
}

void SETPIECE_receiverTraps(MatchPlayer* receiver, const Vector3& target, int ticks) {
    if (!receiver) return;
    TRAP_startStand(receiver, ticks);
    BALL_setNextContact(NextContactRecord{receiver, sps::ticksNow() + ticks, target});
}

// ---- State 41: the direct free-kick taker ----

void SETPIECE_startDirectFreeKick(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 41, false, 0, 0);
    sps::beginTaker(player, *t);
    t->kind = 4;
    t->target[0] = 0.0f;
    t->target[1] = 48.0f;
    t->target[2] = FIELD_goalLineZ(sps::attackedGoalEnd());
    t->mirrored = sps::mirroredTaker(player) ? 1 : 0;
    SETPLAY_giveControl(player, SETPLAY_advanceController(player->side));
    sps::writeAimBlock(player, *t, 0, 0.0f, 0.0f);
    sps::chooseKickClip(player, *t);
    sps::placeSetPlayKick(player, *t);
    MatchEventBus::Fire(94);
    SETPIECE_stateDirectFreeKick(player);
}

int SETPIECE_stateDirectFreeKick(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 5) SETPLAY_giveControl(p, 0);
    if (p->subState < 4) SETPIECE_keepStanding(p, *t);
    switch (p->subState) {
    case 0:
        if (t->subTicks == 1) {
            sps::moveTo(p, t->start, 0.0f);
            sps::copyFlightSet(*t);
        }
        if (sps::teamsRepositioning()) break;
        BALL_setOwner(p, false);
        MATCH_state().holdFlags |= HOLD_RESTART_READY;
        sps::setSub(p, 1, &t->subTicks);
        break;
    case 1: {
        const bool human = p->controller != nullptr;
        const int limit = MATCH_state().onlineMatch ? 750 : 2000;
        if (human) {
            if (t->subTicks == 1) HUDFEED_addIndicator(p, 38, 1000000);
            if (t->subTicks <= 180) HUDFEED_addIndicator(p, 36, 1);
            if (t->subTicks > limit) t->fixed = 1;
            sps::steerAim(p, *t);
            sps::writeAimBlock(p, *t, t->fixed ? 4 : 1, 0.0f, 0.0f);
        } else {
            if (t->subTicks == 1) SETPLAY_timeRuns(t->contactFrame + 60, t->target);
            if (t->subTicks == 70) {
                sps::chooseDirectAim(p, *t);
                sps::writeAimBlock(p, *t, 0, t->mirrored ? -90.0f : 90.0f,
                                   t->target[1] > 0.0f ? 10.0f : 50.0f);
            }
            if (t->subTicks > 100) t->fixed = 1;
        }
        if (t->fixed) {
            if (human) {
                SETPLAY_timeRuns(t->contactFrame + 60, t->target);
                sps::writeAimBlock(p, *t, 4, 0.0f, 0.0f);
            }
            sps::chooseKickClip(p, *t);
            sps::placeSetPlayKick(p, *t);
            sps::walkToStand(p, *t);
            sps::setSub(p, 2, &t->subTicks);
        }
        break;
    }
    case 2:
        sps::faceBall(p);
        MatchEventBus::Fire(100);
        sps::setSub(p, 3, &t->subTicks);
        break;
    case 3:
        sps::faceBall(p);
        sps::walkToStand(p, *t);
        if (PLAYER_getDistanceToMoveTarget(p) <= sps::kNear || t->subTicks > sps::kStandWaitLimit) {
            SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
            sps::startSecondKickerTouch(SETPIECE_findSecondKicker(p), t->contactFrame);
            sps::setSub(p, 4, &t->subTicks);
        }
        break;
    case 4:
        MatchEventBus::Fire(176);
        HUDFEED_removeIndicator(p, 38);
        SETPIECE_playKickClip(p, *t);
        BALL_setNextContact(
            NextContactRecord{p, sps::ticksNow() + t->contactFrame, SETPIECE_strikePoint(p)});
        sps::setSub(p, 5, &t->subTicks);
        break;
    case 5:
        if (t->subTicks == 45) MatchEventBus::Fire(177);
        if (t->subTicks >= t->contactFrame) {
            if (t->kind == 2)
                sps::strike(p, *t);
            else
                sps::strikeShot(p, *t);
            sps::setSub(p, 6, &t->subTicks);
        }
        break;
    case 6:
        // He follows the kick through to the clip's end, then plays on.
        if (SETPIECE_kickClipOver(*t)) {
            HUDFEED_removeIndicator(p, 38);
            PLAYER_setState(p, 3, false, 0, 0);
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- State 42: the second kicker ----

bool ANIM_findBallContactMarker(const Animation::Sequence* sequence,
                                const Animation::SequenceTag** out) {
    const Animation::SequenceTag* tag = sequence ? sequence->FindTag(28) : nullptr;
    if (out) *out = tag;
    return tag != nullptr;
}

void SETPIECE_startSecondKicker(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 42, false, 0, 0);
    std::memset(t, 0, sizeof(*t));
    t->row = SETPLAY_getPlayerRow(player);
    const SetPlayRow* row = SETPLAY_getRowOf(player);
    if (row) {
        t->start[0] = row->x;
        t->start[1] = row->y;
        t->start[2] = row->z;
    } else {
        sps::copy3(t->start, player->body.position);
    }
    t->clip = sps::secondKickerClip(row ? row->participant : nullptr);
    const Animation::SequenceTag* marker = nullptr;
    const Vector3 ball = sps::vec(MATCH_state().restartPoint);
    sps::copy3(t->target, ball);
    if (ANIM_findBallContactMarker(t->clip, &marker)) {
        t->hasMarker = 1;
        t->markerFrame = marker->Frame();
        t->markerOffset = marker->I32(8);
    }
    // He taps the ball from the spot toward the opponents' penalty spot and stands where his
    // clip's contact meets it on that line; the tap ends at the touch point, where the taker
    // strikes.
    const Vector3 spot = FIELD_get().penaltySpots[sps::attackedGoalEnd()];
    const float heading = GEOM_headingTo(ball, spot);
    SETPIECE_placeForClip(*t, ball, heading, 0.0f);
    if (t->hasMarker) {
        const float reach = sps::secondTouchDistance();
        t->target[0] = ball.x + MATH_sin(heading) * reach;
        t->target[2] = ball.z + MATH_cos(heading) * reach;
    }
    SETPIECE_stateSecondKicker(player);
}

int SETPIECE_stateSecondKicker(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 3) {
        sps::walkToStand(p, *t);
        p->body.facing = t->facing;
    }
    switch (p->subState) {
    case 0:
        if (!sps::teamsRepositioning()) sps::setSub(p, 1, &t->subTicks);
        break;
    case 1:
        // He waits for the direct free-kick taker to start him. With no such taker on his side
        // (a worked play, or the taker taken off the kick), or the ball in play without him,
        // nobody ever will: he plays on rather than stand out of the game.
        if (MATCH_state().phase == PHASE_IN_PLAY || !sps::directTakerOf(p))
            PLAYER_setState(p, 3, false, 0, 0);
        break;
    case 2:
        if (t->subTicks >= t->delay) sps::setSub(p, 3, &t->subTicks);
        break;
    case 3:
        SETPIECE_playKickClip(p, *t);
        sps::setSub(p, t->hasMarker ? 4 : 5, &t->subTicks);
        break;
    case 4:
        if (t->subTicks >= t->markerFrame) {
            // The tap rolls the ball to the touch point by the taker's contact.
            const int ticks = t->markerOffset - t->markerFrame;
            BALL_kickToLanding(p, sps::vec(t->target), ticks < 1 ? 1 : ticks, 2);
            const int32_t payload[3] = {sps::blockIndex(p), 2, 50};
            MatchEventBus::Fire(86, payload, int(sizeof payload));
            sps::setSub(p, 5, &t->subTicks);
        }
        break;
    default:
        // The rest of his clip after the touch, then he plays on.
        if (static_cast<float>(t->subTicks) >=
            SEQUENCE_getDuration(t->clip) - static_cast<float>(t->markerFrame))
            PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

MatchPlayer* SETPIECE_findSecondKicker(const MatchPlayer* taker) {
    if (!taker || (taker->side != 0 && taker->side != 1)) return nullptr;
    const TeamRecord& team = MATCH_team(taker->side);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 42) return team.players[i];
    return nullptr;
}

Vector3 SETPIECE_strikePoint(const MatchPlayer* taker) {
    const MatchPlayer* second = SETPIECE_findSecondKicker(taker);
    const SetPlayTaker* t = second ? SETPLAY_takerOf(second) : nullptr;
    if (t && t->hasMarker) return sps::vec(t->target);
    return sps::vec(MATCH_state().restartPoint);
}

// ---- State 43: the worked-play taker ----

void SETPIECE_startSetPlayTaker(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 43, false, 0, 0);
    sps::beginTaker(player, *t);
    const PitchGeometry& f = FIELD_get();
    const Vector3 spot = f.penaltySpots[sps::attackedGoalEnd()];
    sps::copy3(t->target, spot);
    const Vector3 from = sps::vec(MATCH_state().restartPoint);
    t->baseHeading = t->aimHeading = MATH_atan2(spot.x - from.x, spot.z - from.z);
    t->mirrored = sps::mirroredTaker(player) ? 1 : 0;
    SETPLAY_advanceController(0);
    SETPLAY_advanceController(1);
    sps::chooseKickClip(player, *t);
    sps::placeSetPlayKick(player, *t);
    player->body.facing = t->facing;
    MatchEventBus::Fire(94);
    SETPIECE_stateSetPlayTaker(player);
}

void SETPIECE_fixPowerShot(MatchPlayer* taker, float power) {
    sps::fixShot(taker, power, 4);
}

void SETPIECE_fixFinesseShot(MatchPlayer* taker, float power) {
    sps::fixShot(taker, power, 1);
}

void SETPIECE_fixPass(MatchPlayer* taker) {
    if (!taker || taker->state != 41) return;
    SETPIECE_fixSetPlayPass(taker);
}

void SETPIECE_fixFinesseCross(MatchPlayer* taker, float power) {
    sps::fixCross(taker, power, 1);
}

void SETPIECE_fixDrivenCross(MatchPlayer* taker, float power) {
    sps::fixCross(taker, power, 4);
}

void SETPIECE_fixSetPlayPass(MatchPlayer* taker) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    if (!t || t->fixed) return;
    const Vector3 from = sps::vec(MATCH_state().restartPoint);
    float weights[5];
    sps::smartPassWeights(weights);
    const float aim = sps::passDirection(taker, *t);
    // Without the stick the pass goes to the man the play names, where his run ends: from the
    // flag he is beyond the reach and outside the cone of the search toward the penalty spot.
    const bool steered = taker->controller && taker->controller->magnitude > 0.0f;
    Vector3 runEnd{};
    MatchPlayer* named = steered ? nullptr : sps::playReceiver(taker, &runEnd);
    MatchPlayer* receiver =
        named ? named : PLAYERS_smartReceiver(taker, aim, weights, sps::kSmartCandidates);
    if (receiver == taker || (receiver && receiver->side != taker->side)) receiver = nullptr;
    Vector3 target{};
    int ticks = 0;
    const SetPlay* play = SETPLAY_state().play;
    const auto lead = BALLCONTROL_hooks().leadSmartTarget;
    bool poor = false;
    if (named) {
        // His final run is timed to the ball's arrival there.
        target = runEnd;
        ticks = sps::feetPassTicks(target);
    } else if (receiver && play && play->kind != 0 && lead &&
               lead(taker, receiver, &target, &ticks, &poor)) {
        // A worked free kick leads the receiver into his run.
    } else if (receiver) {
        // At a corner the ball goes to his feet, a long way cut short.
        target = receiver->body.position;
        ticks = sps::feetPassTicks(target);
    } else {
        // Nobody to find: the ball is rolled along the aim.
        target = Vector3{from.x + MATH_sin(aim) * sps::kRollDistance, 0.0f,
                         from.z + MATH_cos(aim) * sps::kRollDistance};
        ticks = BALL_rollTableLookup(sps::kRollDistance, sps::kRollSpeed);
    }
    t->receiver = receiver;
    sps::copy3(t->target, target);
    t->target[1] = 0.0f;
    t->kind = 2;
    t->flightTicks = ticks < 1 ? 1 : ticks;
    t->fixed = 1;
}

int SETPIECE_stateSetPlayTaker(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 3) SETPLAY_giveControl(p, SETPLAY_state().nextController[p->side]);
    if (p->subState < 2) SETPIECE_keepStanding(p, *t);
    switch (p->subState) {
    case 0:
        if (sps::teamsRepositioning()) break;
        MatchEventBus::Fire(sps::isFreeKickPhase() ? 101 : 103);
        MATCH_state().holdFlags |= HOLD_RESTART_READY;
        sps::setSub(p, 1, &t->subTicks);
        break;
    case 1: {
        sps::faceBall(p);
        sps::walkToStand(p, *t);
        const int limit = MATCH_state().onlineMatch ? 500 : 750;
        if (p->controller) {
            if (t->subTicks <= 180) HUDFEED_addIndicator(p, 36, 1);
            sps::steerCrossAim(p, *t);
            HUDFEED_addIndicator(p, 43, 1, t->aimHeading);
            if (t->subTicks > limit) SETPIECE_fixFinesseCross(p, 0.5f);
        } else if (t->subTicks > 150) {
            sps::chooseWorkedKick(p, *t);
        }
        if (t->fixed) {
            sps::chooseKickClip(p, *t);
            sps::placeSetPlayKick(p, *t);
            sps::walkToStand(p, *t);
            MatchEventBus::Fire(100);
            sps::setSub(p, 2, &t->subTicks);
        }
        break;
    }
    case 2:
        sps::faceBall(p);
        if (t->subTicks >= 30 && (PLAYER_getDistanceToMoveTarget(p) <= sps::kNear ||
                                  t->subTicks > sps::kStandWaitLimit)) {
            SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
            sps::setSub(p, 3, &t->subTicks);
        }
        break;
    case 3:
        if (sps::isFreeKickPhase()) MatchEventBus::Fire(176);
        SETPIECE_playKickClip(p, *t);
        BALL_setNextContact(NextContactRecord{p, sps::ticksNow() + t->contactFrame,
                                              sps::vec(MATCH_state().restartPoint)});
        SETPLAY_timeRuns(t->contactFrame + t->flightTicks, t->target);
        sps::setSub(p, 4, &t->subTicks);
        break;
    case 4:
        if (t->subTicks >= t->contactFrame) {
            if (t->kind != 2)
                sps::adjustCrossTarget(
                    p, *t, t->kind == 1 ? t->power * 256.0f + 128.0f : t->power * 192.0f + 80.0f);
            sps::strike(p, *t);
            sps::setSub(p, 5, &t->subTicks);
        }
        break;
    default:
        // He follows the kick through to the clip's end, then plays on.
        if (SETPIECE_kickClipOver(*t)) PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

// ---- State 44: the wall ----

void SETPLAY_startWall(MatchPlayer* player) {
    SetPlayWall* w = SETPLAY_wallOf(player);
    if (!w) return;
    PLAYER_setState(player, 44, false, 0, 0);
    std::memset(w, 0, sizeof(*w));
    w->row = SETPLAY_getPlayerRow(player);
    if (const SetPlayRow* row = SETPLAY_getRowOf(player)) {
        w->start[0] = row->x;
        w->start[1] = row->y;
        w->start[2] = row->z;
    } else {
        sps::copy3(w->start, player->body.position);
    }
    w->ballHeading = PLAYER_getAngleToBall(player);
    sps::moveTo(player, w->start, sps::kWalkSpeed);
    sps::faceBall(player);
    sps::measureWallStep();
    SETPLAY_stateWall(player);
}

bool SETPLAY_isHumanInWall() {
    const int defender = 1 - SETPLAY_state().attackingSide;
    const TeamRecord& team = MATCH_team(defender);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 44 && team.players[i]->controller)
            return true;
    return false;
}

bool SETPLAY_isWallCentre(const MatchPlayer* player) {
    const SetPlayState& s = SETPLAY_state();
    if (!player || player->state != 44 || !(s.restartFlags & SETPLAY_RF_WALL)) return false;
    const TeamRecord& team = MATCH_team(player->side);
    const MatchPlayer* best = nullptr;
    float bestD = 960.0f;
    for (int i = 0; i < team.count; ++i) {
        const MatchPlayer* q = team.players[i];
        if (!q || q->state != 44) continue;
        const float d = sps::groundDistance(q->body.position, s.wallMid);
        if (d <= bestD) {
            best = q;
            bestD = d;
        }
    }
    return best == player;
}

void SETPLAY_averageSidestep(const Animation::ClipSequence* const clips[5], float* distance,
                             float* turn) {
    float sumDistance = 0.0f, sumTurn = 0.0f;
    for (int i = 0; i < 5; ++i) {
        if (!clips[i]) continue;
        float d = 0.0f, t = 0.0f;
        clips[i]->GetMoveBetween(0.0f, clips[i]->GetDuration(), 0.0f, false, &d, &t);
        sumDistance += d;
        sumTurn += sps::wrapTurn(t);
    }
    *distance = sumDistance * 0.2f;
    *turn = sumTurn * 0.2f;
}

void SETPLAY_triggerWall(MatchPlayer* player, int action) {
    if (!player) return;
    const TeamRecord& team = MATCH_team(player->side);
    for (int i = 0; i < team.count; ++i) {
        const SetPlayWall* w = SETPLAY_wallOf(team.players[i]);
        if (team.players[i] && team.players[i]->state == 44 && w && w->action != WALL_NONE) return;
    }
    const int now = sps::ticksNow();
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        SetPlayWall* w = SETPLAY_wallOf(q);
        if (!q || q->state != 44 || !w) continue;
        w->action = action;
        w->actionTick = now;
        if (q != player)
            w->actionTick += static_cast<int>(action == WALL_JUMP ? GAMERAND_range(0, 5)
                                                                  : GAMERAND_range(0, 24));
    }
}

int SETPLAY_stateWall(MatchPlayer* p) {
    SetPlayWall* w = SETPLAY_wallOf(p);
    if (!w) return 0;
    ++w->subTicks;
    const int now = sps::ticksNow();
    // A human defending a direct free kick takes the middle of the wall.
    const SetPlayState& sp = SETPLAY_state();
    if (sp.play && sp.play->kind == 1 && !SETPLAY_isHumanInWall() && SETPLAY_isWallCentre(p))
        SETPLAY_giveControl(p, sp.nextController[p->side]);
    if (!sps::isFreeKickPhase()) {
        if (w->breakTick == 0) w->breakTick = now + sps::kWallBreakDelay;
        if (now >= w->breakTick && p->subState < 3) sps::setSub(p, 3, &w->subTicks);
    }
    switch (p->subState) {
    case 0:
        sps::faceBall(p);
        if (!w->placed) {
            if (sps::groundDistance(p->body.position, w->start) > sps::kWallArrived &&
                w->subTicks < sps::kWallRunTicks) {
                // The free kick waits for the wall.
                p->repositioning = 1;
                sps::moveTo(p, w->start, sps::kWallRunSpeed);
                p->body.targetSpeed = sps::kWallRunSpeed;
                break;
            }
            p->repositioning = 0;
            p->body.targetSpeed = 0.0f;
            w->placed = 1;
            sps::playWallBase(p, false);
        }
        if (sps::teamsRepositioning()) break;
        sps::copy3(w->ball, BALL_get().position);
        sps::setSub(p, 1, &w->subTicks);
        break;
    case 1: {
        sps::faceBall(p);
        // A human steps the wall sideways with the stick held well across his facing.
        if (w->action == WALL_NONE && p->controller && p->controller->magnitude > 0.5f) {
            const float rel = sps::wrapTurn(p->controller->direction - p->body.facing);
            if (std::fabs(rel) >= 0.125f && std::fabs(rel) <= 0.375f)
                SETPLAY_triggerWall(p, rel > 0.0f ? WALL_STEP_LEFT : WALL_STEP_RIGHT);
        }
        if (w->action == WALL_NONE) {
            // A computer wall jumps in time with the planned kick.
            const SetPlayState& s = SETPLAY_state();
            const bool human = MATCH_team(p->side).humanCount > 0;
            MatchPlayer* kicker = nullptr;
            int tick = 0;
            if (((s.play && s.play->kind == 2 && !SETPLAY_isHumanInWall()) || !human) &&
                MATCH_playerStateHooks().plannedContact(&kicker, &tick)) {
                const BallState& ball = BALL_get();
                const float dx = p->body.position.x - ball.position.x;
                const float dz = p->body.position.z - ball.position.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                if (d * 0.025f + static_cast<float>(tick - now) < 24.0f)
                    SETPLAY_triggerWall(p, WALL_JUMP);
            }
        }
        if (w->action != WALL_NONE && now >= w->actionTick) {
            bool acted = true;
            if (w->action == WALL_STEP_LEFT) {
                if (w->balance >= -(sps::kWallBalanceLimit - 1))
                    --w->balance;
                else
                    acted = false;
            } else if (w->action == WALL_STEP_RIGHT) {
                if (w->balance <= sps::kWallBalanceLimit - 1)
                    ++w->balance;
                else
                    acted = false;
            }
            if (acted) {
                const bool mirror = GAMERAND_next() % 2 != 0;
                if (w->action == WALL_JUMP)
                    w->actionLength = sps::playWallAction(p, "SP_WALL_JUMP", mirror);
                else
                    w->actionLength = sps::playWallAction(p, sps::kWallSteps[GAMERAND_next() % 5],
                                                          w->action == WALL_STEP_RIGHT);
                sps::setSub(p, 2, &w->subTicks);
            } else {
                w->action = WALL_NONE;
            }
        }
        break;
    }
    case 2:
        // The action plays to its end (at once without its clip); the stance takes over again.
        if (static_cast<float>(w->subTicks) < w->actionLength) break;
        if (w->actionLength > 0.0f && (w->action == WALL_STEP_LEFT || w->action == WALL_STEP_RIGHT))
            sps::settleWallStep(p, *w);
        w->action = WALL_NONE;
        if (w->actionLength > 0.0f) sps::playWallBase(p, true);
        sps::setSub(p, 1, &w->subTicks);
        break;
    case 3:
    case 4:
    default:
        PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

void SETPLAY_exitWall(MatchPlayer* player) {
    if (!player) return;
    // The wall's stance and actions are clips that never end by themselves: leaving the wall,
    // whatever for, he walks again, else he would stand (or jump) in it for ever.
    if (PLAYER_isPlayingClip(player)) PLAYER_switchMoveGroup(player, PLAYER_moveGroups().walk);
}

// ---- State 45: the set-play runner ----

void SETPLAY_startRun(MatchPlayer* player, bool goalLineGuard) {
    SetPlayRunner* r = SETPLAY_runnerOf(player);
    if (!r) return;
    PLAYER_setState(player, 45, false, 0, 0);
    std::memset(r, 0, sizeof(*r));
    const SetPlayState& s = SETPLAY_state();
    r->row = SETPLAY_getPlayerRow(player);
    const SetPlayRow* row = SETPLAY_getRowOf(player);
    if (row) {
        r->start[0] = row->x;
        r->start[1] = row->y;
        r->start[2] = row->z;
        r->waypointCount = row->participant->waypointCount;
        r->holdIndex = row->participant->holdIndex;
        if (r->holdIndex < 0) r->holdIndex = r->waypointCount - 2;
        const SetPlayWaypoint* last = s.play->waypoint(row->participant, r->waypointCount - 1);
        r->runEnd[0] = last->x;
        r->runEnd[1] = 0.0f;
        r->runEnd[2] = last->z;
    } else {
        sps::copy3(r->start, player->body.position);
        sps::copy3(r->runEnd, player->body.position);
        r->runEnd[1] = 0.0f;
        r->holdIndex = -1;
    }
    r->ballHeading = PLAYER_getAngleToBall(player);
    r->opponent = SETPLAY_getMatchedOpponent(player);
    r->serial = -1;
    r->randomValue = static_cast<int32_t>(GAMERAND_next() % 5);
    r->defending = player->side != s.attackingSide;
    r->index = 0;
    r->guard = goalLineGuard;
    if (r->opponent) {
        const SetPlayRunner* other = SETPLAY_runnerOf(r->opponent);
        // A matched pair starts together: the second of them takes the first one's delay.
        if (r->opponent->state == 45 && other)
            r->startDelay = other->startDelay;
        else
            r->startDelay = static_cast<int32_t>(GAMERAND_next() % 200);
        r->jostleSpeed = GAMERAND_next() % 2 ? 3.0f : 1.5f;
        // A defender marks his man in the corner marking group.
        if (r->defending)
            PLAYER_switchMoveGroup(player, PLAYER_moveGroups().cornerMarking, sps::kMarkingBlend);
    }
    if (goalLineGuard) {
        r->startDelay = 0;
        r->randomFlag = 0;
    } else {
        r->randomFlag = static_cast<int32_t>(GAMERAND_next() % 2);
    }
    std::memcpy(r->target, r->start, sizeof(r->target));
    sps::moveTo(player, r->start, 0.0f);
    sps::faceBall(player);
    SETPLAY_stateRun(player);
}

void SETPLAY_timeRuns(int ticksToContact, const float aimPoint[3]) {
    (void)aimPoint;
    const int now = sps::ticksNow();
    MatchPlayer* contactPlayer = nullptr;
    int contactTick = 0;
    const bool planned = MATCH_playerStateHooks().plannedContact(&contactPlayer, &contactTick);
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            SetPlayRunner* r = SETPLAY_runnerOf(p);
            if (!p || p->state != 45 || !r) continue;
            if (planned) {
                r->finalRunTick = contactTick - static_cast<int>(GAMERAND_range(10, 59));
            } else {
                const float d = sps::groundDistance(p->body.position, r->runEnd);
                const float estimate = PLAYER_timeToCover(p->body.speed, d, sps::kTimingSpeed);
                r->finalRunTick = now + ticksToContact - static_cast<int>(estimate);
            }
            // 0 stands for "no final run set".
            if (r->finalRunTick == 0) r->finalRunTick = 1;
        }
    }
}

bool SETPLAY_runnerStaysInPlay(const MatchPlayer* player) {
    const SetPlayRunner* r = SETPLAY_runnerOf(player);
    if (!r) return false;
    const BallState& ball = BALL_get();
    const int now = sps::ticksNow();
    if (ball.owner && (ball.flags & BALLF_HELD)) return false;
    if (r->arrivalTick != 0 && now - r->arrivalTick > 120) return false;
    // A man the team wants defending is needed in play, whether or not he reached his run's end:
    // a goal-line guard who never gets there would otherwise stand by a ball lying near his goal.
    if (PLAYERS_hasDefensiveTask(player)) return false;
    // A set play whose ball never came (the kick was played some other way) holds its runners
    // until the ball is in play: staying on, a goal-line guard stood at his post through open
    // play for as long as it lasted.
    if (r->serial == -1) return MATCH_state().phase != PHASE_IN_PLAY || SETPLAY_isBallFromSetPlay();
    const int flown = sps::setPlayFlightTicks();
    if (flown >= 0 && flown <= 29) return true;
    // The relevant team: his own when defending, the opponents' when attacking.
    const int team = r->defending ? player->side : 1 - player->side;
    if (ball.owner && ball.owner->side == team) return false;
    const float hl = FIELD_get().halfLength;
    const int end = END_defendedBy(MATCH_team(team).direction);
    return end == 1 ? ball.position.z > hl - 864.0f : ball.position.z < -(hl - 864.0f);
}

int SETPLAY_stateRun(MatchPlayer* p) {
    SetPlayRunner* r = SETPLAY_runnerOf(p);
    if (!r) return 0;
    ++r->subTicks;
    const int now = sps::ticksNow();
    MatchPlayer* opp = r->opponent;

    // Facing: a human runner is steered by his stick; a defender watches his opponent, a
    // defending goal-line guard looks out of his goal, everyone else watches the ball.
    if (p->controller && p->subState == 1) {
    } else if (r->defending && opp && r->randomFlag == 0 && p->subState == 0) {
        p->body.facing = PLAYER_getAngleToPlayer(p, opp);
    } else if (r->defending && r->guard) {
        p->body.facing = PLAYER_getAngleToPoint(p, Vector3{p->body.position.x, 0.0f, 0.0f});
    } else {
        sps::faceBall(p);
    }
    sps::chooseReceiverOnce();

    // Sub-state changes before the step.
    if (p->controller) {
        if (p->subState != 1) sps::setSub(p, 1, &r->subTicks);
    } else if (r->finalRunTick != 0 && now >= r->finalRunTick && p->subState < 4) {
        sps::setSub(p, 4, &r->subTicks);
    } else if (r->defending && opp && opp->controller && opp->state == 45 && p->subState == 0) {
        sps::setSub(p, 2, &r->subTicks);
    }
    // A defender waiting with his man keeps to the corner marking group.
    if (r->defending && opp && p->subState == 0) {
        const Animation::MoveGroupSequence* group = PLAYER_currentMoveGroup(p);
        const Animation::MoveGroupSequence* marking = PLAYER_moveGroups().cornerMarking;
        if (group && marking && group != marking)
            PLAYER_switchMoveGroup(p, marking, sps::kMarkingBlend);
    }
    if (r->serial == -1 && SETPLAY_getBallSerial() != -1 && SETPLAY_isBallFromSetPlay())
        r->serial = SETPLAY_getBallSerial();
    // The set play's ball in flight: a header at it takes him out of the run.
    if (SETPLAY_isBallFromSetPlay() && !BALL_get().owner && CONTACT_tryHeaderAtSetPlay(p)) return 0;

    switch (p->subState) {
    case 0: {
        PLAYER_setMoveTarget(p, sps::vec(r->target));
        p->body.moveTargetActive = 1;
        const SetPlayWaypoint* wp = sps::runnerWaypoint(p, r->index);
        const float d = sps::groundDistance(p->body.position, r->target);
        if (r->subTicks <= r->startDelay) {
            p->body.desiredSpeed = 0.0f;
        } else if (d <= sps::kNear) {
            ++r->waitCount;
            const int wait = wp ? wp->wait : 0;
            if (r->waitCount >= wait && r->index + 1 < r->waypointCount &&
                r->index < r->holdIndex) {
                ++r->index;
                const SetPlayWaypoint* next = sps::runnerWaypoint(p, r->index);
                if (next) {
                    r->target[0] = next->x;
                    r->target[1] = 0.0f;
                    r->target[2] = next->z;
                    sps::moveTo(p, r->target, next->speed);
                }
            } else {
                sps::moveTo(p, r->target, 0.0f);
            }
        } else {
            p->body.desiredSpeed = wp ? wp->speed : sps::kWalkSpeed;
        }
        // Standing shoulder to shoulder with his man, he jostles him.
        if (opp && sps::apart(p, opp) <= sps::kJostleReach &&
            std::fabs(p->body.speed) < sps::kJostleStill &&
            std::fabs(opp->body.speed) < sps::kJostleStill) {
            const float pace = r->defending ? sps::kJostleDefender : sps::kJostleAttacker;
            r->jostlePace = sps::startJostle(p, opp, pace) ? pace : 0.0f;
            sps::setSub(p, 3, &r->subTicks);
        }
        break;
    }
    case 1:
        if (p->controller) {
            PLAYER_steerWithStick(p, true);
        } else {
            sps::copy3(r->target, p->body.position);
            sps::moveTo(p, r->target, 0.0f);
            r->index = r->holdIndex < 0 ? 0 : r->holdIndex;
            sps::setSub(p, 0, &r->subTicks);
        }
        if (std::fabs(p->body.speed) < 3.0f) sps::faceBall(p);
        break;
    case 2:
    case 5: {
        const bool lost = !opp || (p->subState == 2 && !opp->controller) ||
                          (p->subState == 5 && opp->state != 27 && opp->state != 28);
        if (lost) {
            if (p->subState == 2) {
                sps::setSub(p, 0, &r->subTicks);
            } else {
                r->arrivalTick = now;
                sps::setSub(p, 6, &r->subTicks);
            }
            break;
        }
        static constexpr float kOffset[4] = {160.0f, 128.0f, 112.0f, 96.0f};
        static constexpr float kLead[4] = {20.0f, 30.0f, 40.0f, 50.0f};
        int cls = PLAYER_getAttributeClass(p, ATTR_MARKING);
        cls = cls < 0 ? 0 : cls > 3 ? 3 : cls;
        const float sign = -END_forwardSign(MATCH_team(p->side).direction);
        const float rvx = 0.0f, rvz = 0.0f; // relative velocity: bodies report no velocity
        const float mx = 0.8f * opp->body.position.x + rvx * kLead[cls];
        const float mz = opp->body.position.z + rvz * kLead[cls] + sign * kOffset[cls];
        const float point[3] = {mx, 0.0f, mz};
        if (sps::groundDistance(sps::vec(point), r->target) > 32.0f)
            std::memcpy(r->target, point, 12);
        const float speed = sps::groundDistance(p->body.position, r->target) <= 48.0f
                                ? 0.0f
                                : opp->body.speed + 1.5f;
        sps::moveTo(p, r->target, speed);
        break;
    }
    case 3:
        r->startDelay = 0;
        if (!opp || sps::apart(p, opp) > sps::kJostleBreak ||
            sps::movingPace(p) < sps::kJostlePush || sps::movingPace(opp) < sps::kJostlePush) {
            r->jostlePace = 0.0f;
            sps::backToPhaseGroup(p, sps::kPhaseBlend);
            sps::setSub(p, 0, &r->subTicks);
        }
        break;
    case 4: {
        if (sps::guardBlocks(p, *r)) return 0;
        if (opp && (opp->state == 27 || opp->state == 28)) {
            sps::setSub(p, 5, &r->subTicks);
            break;
        }
        if (sps::playsSteeredGroup(p)) sps::backToPhaseGroup(p, sps::kPhaseBlend);
        const int flown = sps::setPlayFlightTicks();
        const float speed = r->serial == -1 && SETPLAY_getBallSerial() == -1 ? sps::kRunBeforeKick
                            : (flown >= 0 && flown < sps::kEarlyFlightTicks) ? sps::kRunEarlyFlight
                                                                             : sps::kRunLate;
        sps::moveTo(p, r->runEnd, speed);
        if (sps::groundDistance(p->body.position, r->runEnd) <= 32.0f) {
            r->arrivalTick = now;
            sps::setSub(p, 6, &r->subTicks);
        }
        break;
    }
    case 6:
        if (!SETPLAY_runnerStaysInPlay(p)) {
            PLAYER_setState(p, 3, false, 0, 0);
            return 0;
        }
        if (sps::guardBlocks(p, *r)) return 0;
        if (SETPLAY_state().kind == 0 && now >= r->nextLoiterTick) {
            r->nextLoiterTick = now + static_cast<int>(GAMERAND_range(120, 239));
            if (r->guard) {
                r->loiter[0] = p->body.position.x * 0.8f;
                r->loiter[2] = p->body.position.z;
            } else {
                const int direction = MATCH_team(p->side).direction;
                const int end =
                    r->defending ? END_defendedBy(direction) : END_attackedBy(direction);
                const Vector3 spot = FIELD_get().penaltySpots[end];
                const float dx = spot.x - p->body.position.x, dz = spot.z - p->body.position.z;
                const float len = std::sqrt(dx * dx + dz * dz);
                const float step =
                    (2.0f + static_cast<float>(GAMERAND_range(0, 199)) * 0.01f) * 48.0f;
                r->loiter[0] = p->body.position.x + (len > 0.0f ? dx / len * step : 0.0f);
                r->loiter[2] = p->body.position.z + (len > 0.0f ? dz / len * step : 0.0f);
            }
            r->loiter[1] = 0.0f;
            r->loiterSpeed = 1.0f + static_cast<float>(GAMERAND_range(0, 99)) * 0.02f;
            sps::moveTo(p, r->loiter, r->loiterSpeed);
        }
        break;
    default:
        break;
    }
    // Once the set play's ball has been played on (or, when it never came, once play is on), a
    // runner the set play no longer needs goes back to open play.
    if (p->state == 45 && (r->serial == -1 || r->serial != BALL_get().flightSerial) &&
        !SETPLAY_runnerStaysInPlay(p))
        PLAYER_setState(p, 3, false, 0, 0);
    return 0;
}

void SETPLAY_exitRun(MatchPlayer* player) {
    if (!player) return;
    // A jostle does not go on into open play: the phase group takes over with his facing kept.
    if (sps::playsSteeredGroup(player)) sps::backToPhaseGroup(player, 0.0f);
    if (SetPlayRunner* r = SETPLAY_runnerOf(player)) r->jostlePace = 0.0f;
    PLAYER_setMoveTarget(player, player->body.position);
}

void SETPLAY_chooseReceiver() {
    const BallState& ball = BALL_get();
    if (MATCH_state().phase != PHASE_IN_PLAY || ball.owner) return;
    // Where and when the ball next does something of note: it drops through head height, or
    // else first bounces.
    int kind = 0;
    int eventTick = BALL_getEventTick(0);
    if (eventTick <= ball.ticksSinceLaunch) {
        kind = 1;
        eventTick = BALL_getEventTick(1);
    }
    const Vector3* at = BALL_getEventPos(kind);
    if (eventTick <= ball.ticksSinceLaunch || !at) return;
    const Vector3 where = *at;
    const int left = eventTick - ball.ticksSinceLaunch;
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        if (TEAM_getBallReceiver(side)) continue;
        MatchPlayer* winner = nullptr;
        MatchPlayer* fallback = nullptr;
        float winnerGap = 0.0f, fallbackGap = 0.0f;
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            const SetPlayRunner* r = SETPLAY_runnerOf(p);
            if (!p || p->state != 45 || !r || r->guard) continue;
            if (sps::groundDistance(p->body.position, &where.x) / 9.0f > static_cast<float>(left))
                continue;
            InterceptRunner runner{p->body.position, p->body.locomotionHeading, p->body.facing,
                                   p->body.speed};
            float time = INTERCEPT_NONE;
            BALL_intercept(runner, 7.0f, 48.0f, nullptr, nullptr, &time, false);
            if (time >= INTERCEPT_NONE) continue;
            const float gap = time - static_cast<float>(left);
            if (gap > -10.0f && gap < 20.0f) {
                if (!winner || gap < winnerGap) {
                    winner = p;
                    winnerGap = gap;
                }
            } else if (gap < 0.0f && (!fallback || gap < fallbackGap)) {
                fallback = p;
                fallbackGap = gap;
            }
        }
        if (fallback && (!winner || winnerGap - fallbackGap > 20.0f)) winner = fallback;
        if (winner) TRAP_startStand(winner, left);
    }
}

} // namespace AI
