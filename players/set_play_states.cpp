/*
 * Holds the set-play record of each pitch player and the steps that turn it into a kick, a run or
 * a place in the wall. A record is found by the player's pitch slot. For a taker, beginTaker
 * clears it, the choosing and steering steps fill in target, kind, power and heading, and the
 * placing step works out where he stands so that his clip meets the ball. strike or strikeShot
 * then launches the ball from those values, and finishKick announces it. Angles are in whole
 * turns, and heading 0 points along positive z.
 */
#include "players/set_play_states.h"
#include "players/set_play_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace set_play_states_detail {

// Indexed by pitch slot, side * 11 plus the place in the team's list, so a record belongs to the
// slot and not to the man. kBlocks must cover slots 0 to 21.
SetPlayRunner g_runners[kBlocks];

SetPlayWall g_walls[kBlocks];

SetPlayTaker g_takers[kBlocks];

// Gives -1 for a player who is not among the first eleven of either side. Test for that before
// using the result as an index.
int blockIndex(const MatchPlayer* p) {
    return PLAYER_pitchSlot(p);
}

// Brings an angle in turns into the range -0.5 up to but not including 0.5. 0.75 gives 0.75 -
// floor(1.25) = -0.25, and 0.5 itself gives -0.5. Differences of headings must pass through here
// before they are compared, or a small gap across the wrap looks like nearly a full turn.
float wrapTurn(float t) {
    return t - std::floor(t + 0.5f);
}

// Changes the step and restarts its clock together, so the tick count measures time in the current
// step. The clock is passed in because it lives in the player's set-play record and not in the
// player.
void setSub(MatchPlayer* p, int sub, int32_t* subTicks) {
    p->subState = sub;
    *subTicks = 0;
}

// Height is left out, so a point at another y still counts as reached when x and z match.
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

// A speed of 0 still sets an active target. Callers use that to pin a man to a point without
// asking him to walk.
void moveTo(MatchPlayer* p, const float point[3], float speed) {
    PLAYER_setMoveTarget(p, vec(point));
    p->body.moveTargetActive = 1;
    p->body.desiredSpeed = speed;
}

void faceBall(MatchPlayer* p) {
    p->body.facing = PLAYER_getAngleToBall(p);
}

// True while the restart is being prepared or while a man of either team is still being moved.
// Empty places in the team list are skipped.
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

// Returns -1 when the ball does not come from a set play, which keeps that case apart from tick 0
// of a real flight.
int setPlayFlightTicks() {
    return SETPLAY_isBallFromSetPlay() ? BALL_get().ticksSinceLaunch : -1;
}

// The end is taken from the half the ball lies in, and a restart exactly on z = 0 counts as end 1.
int attackedGoalEnd() {
    return MATCH_state().restartPoint[2] >= 0.0f ? 1 : 0;
}

// The result depends on when it is called: in state 43 an unfixed kick gets the power clip, while
// after fixing the kind decides. Kinds other than 1 and 4 keep the short clip set at the top.
void chooseKickClip(const MatchPlayer* p, SetPlayTaker& t) {
    const char* name = "SP_FREE_KICK_ISF_SHORT";
    if (p->state == 43 && !t.fixed) {
        name = "SP_FREE_KICK_ISF_POWER";
    } else if (t.kind == 1) {
        name = "SP_FREE_KICK_ISF_FINESSE";
    } else if (t.kind == 4) {
        const float* r = MATCH_state().restartPoint;
        const float gz = FIELD_goalLineZ(r[2] >= 0.0f ? 1 : 0);
        // Distance to the middle of the goal line. A ball 900 to the side and 1200 out is 1500
        // away and counts as far, but the laces clip also needs state 41 and a power of at least
        // 0.45.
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

// In state 41 the run-up is laid out towards the middle of the goal and not towards t.target, so
// steering the shot does not shift the taker's stand. Other states use baseHeading, which has to
// be set first because beginTaker zeroes it. The clip and the mirrored flag must be settled too.
void placeSetPlayKick(MatchPlayer* p, SetPlayTaker& t) {
    const Vector3 ball = p->state == 41 ? SETPIECE_strikePoint(p) : vec(MATCH_state().restartPoint);
    const Vector3 goal{0.0f, 0.0f, FIELD_goalLineZ(attackedGoalEnd())};
    const float heading = p->state == 41 ? GEOM_headingTo(ball, goal) : t.baseHeading;
    SETPIECE_placeForClip(t, ball, heading, runUpTurn(t));
}

bool inStandLoop(const MatchPlayer* p) {
    const Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* loop = SEQUENCE_findClip(kStandLoop);
    return c && loop && c->GetCurrentSequence() == loop;
}

// The target is renewed on each call. Within kNear the wanted speed drops to 0 and the move group
// is left alone.
void walkToStand(MatchPlayer* p, const SetPlayTaker& t) {
    const float d = groundDistance(p->body.position, t.stand);
    moveTo(p, t.stand, d <= kNear ? 0.0f : kWalkSpeed);
    if (d <= kNear) return;
    // A taker who reached his start point before the kick was chosen waits in the stand loop, a
    // clip that carries him nowhere and that no target steers: he walks to the stand point the
    // kick gives him in the phase move group (the loop takes over again once he is there).
    if (inStandLoop(p)) PLAYER_switchMoveGroup(p, PLAYER_moveGroups().phase, kClipBlend);
}

// Without a play, or with a zone outside 0 to 12, the record keeps its old values. After
// beginTaker those are zeros, which strikeShot replaces with a pace of 40 and flat factors of 1.
void copyFlightSet(SetPlayTaker& t) {
    const SetPlay* play = SETPLAY_state().play;
    if (!play || play->zone < 0 || play->zone > 12) return;
    std::memcpy(t.flightSet, kFlightSets[kFlightSetOfZone[play->zone]], sizeof(t.flightSet));
}

// Has to come before the other taker steps, since the memset wipes clip, mirrored flag, headings,
// target and receiver. The start point comes from the player's row in the play or, if he has none,
// from where he stands now.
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
    // 0.5 is the middle of the power scale, where strikeShot neither lifts nor drops the ball.
    // With 60 ticks, a kick that never gets a solved flight time still has a usable one.
    t.power = 0.5f;
    t.flightTicks = 60;
    t.markerOffset = 0;
    // The flag stays up until finishKick clears it after the ball has been struck.
    SETPLAY_state().restartFlags |= SETPLAY_RF_TAKER_WALKING;
    MATCH_state().restartTaker = p;
    BALL_setOwner(p, false);
    moveTo(p, t.start, 0.0f);
    faceBall(p);
}

// Fills three integer words and then twelve floats in words 3 to 14. The order of the values is
// the layout the reader of the feed depends on, so new values must not be slipped in between.
void writeAimBlock(const MatchPlayer* p, const SetPlayTaker& t, int phase, float angle,
                   float amount) {
    HudFeedRecord* feed = HUD_getFeed();
    if (!feed) return;
    const Vector3 ball = BALL_get().position;
    const float dx = t.target[0] - ball.x, dy = t.target[1] - ball.y, dz = t.target[2] - ball.z;
    // Peaks at 1 for power 0.5 and falls evenly to both sides: 0.75 gives 0.5, and 0 or 1 gives 0.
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
    // The floats are copied bit for bit, because assigning them to the integer words would round
    // them.
    for (int i = 0; i < 12; ++i)
        std::memcpy(&feed->words[3 + i], &values[i], 4);
}

// Moves the aim point across the goal mouth by 5 units a call at magnitude 1. It does nothing
// without a controller, with the stick at rest, or once the kick is fixed.
void steerAim(const MatchPlayer* p, SetPlayTaker& t) {
    const ControllerRecord* c = p->controller;
    if (!c || c->magnitude <= 0.0f || t.fixed) return;
    const PitchGeometry& f = FIELD_get();
    const float theta = c->direction;
    const float m = 5.0f * c->magnitude;
    // Sideways movement is reversed when the restart lies in the positive z half, while up and
    // down keep their sense at both ends.
    const float side = MATCH_state().restartPoint[2] > 0.0f ? -1.0f : 1.0f;
    t.target[1] += MATH_sin(theta) * m;
    t.target[0] += MATH_cos(theta) * m * side;
    const float hw = f.goalHalfWidth;
    // Keeps the aim between the posts and from the ground to the bar. The deliberate misses are
    // added elsewhere, in chooseDirectAim and strikeShot.
    t.target[0] = t.target[0] < -hw ? -hw : t.target[0] > hw ? hw : t.target[0];
    t.target[1] = t.target[1] < 0.0f               ? 0.0f
                  : t.target[1] > f.crossbarHeight ? f.crossbarHeight
                                                   : t.target[1];
}

// Turns the cross heading towards the stick by 1/720 of a turn, half a degree, per call. A gap of
// 1/120 of a turn, three degrees, or less leaves it still, which stops it from jittering around
// the stick's direction.
void steerCrossAim(const MatchPlayer* p, SetPlayTaker& t) {
    const ControllerRecord* c = p->controller;
    if (!c || c->magnitude <= 0.0f || t.fixed) return;
    const float gap = wrapTurn(c->direction - t.aimHeading);
    if (std::fabs(gap) > 1.0f / 120.0f)
        t.aimHeading = wrapTurn(t.aimHeading + (gap > 0.0f ? 1.0f : -1.0f) / 720.0f);
    // Normally the aim may stray 1/12 of a turn, 30 degrees, to either side of baseHeading. At a
    // corner the window is as wide as the stick's own distance from baseHeading, so the aim can
    // follow it all the way round.
    float window = 1.0f / 12.0f;
    if (MATCH_state().phase == PHASE_CORNER)
        window = std::fabs(wrapTurn(c->direction - t.baseHeading));
    const float off = wrapTurn(t.aimHeading - t.baseHeading);
    if (off > window) t.aimHeading = wrapTurn(t.baseHeading + window);
    if (off < -window) t.aimHeading = wrapTurn(t.baseHeading - window);
}

// The first call wins: once fixed is set, later calls return early and steerAim stops moving the
// target.
void fixShot(MatchPlayer* taker, float power, int kind) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    if (!t || t->fixed || taker->state != 41) return;
    t->kind = kind;
    t->power = power;
    // A stronger shooter can load more power before the shot counts as over-hit. A scale of 0.5
    // gives a ceiling of 85, so power 0.84 is still fine and 0.9 sets overHit.
    const float ceiling = PLAYER_getAttributeScale(taker, ATTR_SHOT_POWER) * 30.0f + 70.0f;
    t->overHit = power * 100.0f >= ceiling;
    t->fixed = 1;
}

// participant->sequence is stored one higher than the bank index, leaving 0 to mean that none is
// chosen. When the default touch clip is used its index is written back, so the next call skips
// the search.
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

// Looks on the second kicker's own side for the man in state 41, and gives null if there is none.
const MatchPlayer* directTakerOf(const MatchPlayer* second) {
    const TeamRecord& team = MATCH_team(second->side);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 41) return team.players[i];
    return nullptr;
}

// Works only from sub-state 1, so a repeated call cannot restart the touch.
void startSecondKickerTouch(MatchPlayer* second, int takerContactFrame) {
    SetPlayTaker* t = SETPLAY_takerOf(second);
    if (!second || !t || second->subState != 1) return;
    // Delays the second man so that his marker falls on the taker's contact frame: contact at 30
    // with a marker at 12 means waiting 18 ticks. If his lead-in is longer than the time left, he
    // starts at once.
    t->delay = takerContactFrame - t->markerOffset;
    if (t->delay < 0) t->delay = 0;
    setSub(second, 2, &t->subTicks);
}

// Both strikes call this after the launch, so the serial it stores is read once the kick has been
// made. It then fires the kick events and takes down the flag that beginTaker raised.
void finishKick(MatchPlayer* p, SetPlayTaker& t) {
    const int serial = BALL_get().flightSerial;
    SETPLAY_setBallSerial(serial);
    const int32_t payload[3] = {blockIndex(p), t.kind, 50};
    MatchEventBus::Fire(86, payload, int(sizeof payload));
    MatchEventBus::Fire(MATCH_state().phase == PHASE_FREE_KICK ? 102 : 104);
    SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
}

// Guesses where a man will be after the given ticks. A state 45 player moves in a straight line to
// his run end at kRunLate a tick and stops there, while others are taken to stay where they are.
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

// Bends a cross towards a team-mate or an opponent according to the taker's crossing skill. It
// needs t.target and t.flightTicks already set, and changes only x and z of the target.
void adjustCrossTarget(const MatchPlayer* taker, SetPlayTaker& t, float apex) {
    const Vector3 from = vec(MATCH_state().restartPoint);
    const Vector3 target = vec(t.target);
    const int headTick = BALL_solveFlightTime(from, 96.0f, apex);
    if (headTick <= 0 || t.flightTicks <= 0) return;
    const float dx = target.x - from.x, dz = target.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len <= 0.0f) return;
    // Estimates where the ball passes head height, 96: the share of the flight flown by then, plus
    // 48 further on. With length 1200, head tick 50 and 60 flight ticks this is 1000 + 48 = 1048
    // from the ball.
    const float along =
        len * static_cast<float>(headTick) / static_cast<float>(t.flightTicks) + 48.0f;
    const Vector3 aim{from.x + dx / len * along, 0.0f, from.z + dz / len * along};
    const MatchPlayer* nearest[2] = {nullptr, nullptr}; // attacker, defender
    float best[2] = {0.0f, 0.0f};
    Vector3 at[2] = {};
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        // Index 0 is the taker's own side and 1 the opponents, whichever side number he has.
        // toward below uses the same indices.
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
    // Poor crossers are pulled towards the nearest defender, good and excellent ones towards the
    // nearest attacker. Other classes leave toward at -1 and the target unchanged.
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
    // The shift is capped at the distance to the man, so the target can land on him but not go
    // past him.
    const float f = std::fmin(reach, m) / m;
    t.target[0] += mx * f;
    t.target[2] += mz * f;
}

// Launches crosses and passes from the values in the record. Kind 2 goes by its landing point and
// takes no spin, and other kinds are kicked to the target with t.curl. The owner is released
// before the kick, and finishKick comes last because it reads the ball's new state.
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
    // Without a receiver the kick is not marked as a pass, and receiverTraps returns at once for
    // null.
    if (t.receiver) BALL_markPass(p);
    SETPIECE_receiverTraps(t.receiver, target, t.flightTicks);
    finishKick(p, t);
}

// Picks target and power for a direct shot without stick input. The shot goes to the side away
// from the keeper and is then either pushed off target or pulled in towards the middle.
void chooseDirectAim(MatchPlayer* p, SetPlayTaker& t) {
    const PitchGeometry& f = FIELD_get();
    const int end = attackedGoalEnd();
    const MatchPlayer* keeper = MATCH_team(1 - p->side).goalkeeper;
    const float keeperX = keeper ? keeper->body.position.x : 0.0f;
    // 0.47 of the goal width from the centre lies just inside the post at 0.5. A keeper on the
    // centre line, or no keeper, sends the shot to positive x.
    float x = 0.47f * f.goalWidth * (keeperX > 0.0f ? -1.0f : 1.0f);
    float y = GAMERAND_range(0, 100) > 9 ? 0.94f * f.crossbarHeight : 0.0f;
    const int power = PLAYER_getAttribute(p, ATTR_SHOT_POWER, false);
    const int accuracy = PLAYER_getAttribute(p, ATTR_SHOT_ACCURACY, false);
    // Works out the chance of a miss in percent. Power and accuracy of 80 give (100 - 40 - 40) / 3
    // = 6 and so 46, while 40 and 40 give 20 and so 60.
    int c = (100 - power / 2 - accuracy / 2) / 3;
    c = c < -30 ? 10 : c < 41 ? c + 40 : 80;
    if (static_cast<int>(GAMERAND_range(0, 100)) < c) {
        const float sign = x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
        // A miss goes from 0 to 5 steps of 16 outside the post, and in part of the cases over the
        // bar as well.
        x = sign * (f.goalHalfWidth + 16.0f * static_cast<float>(GAMERAND_range(0, 5)));
        if (GAMERAND_range(0, 2) != 0)
            y = f.crossbarHeight + 16.0f * static_cast<float>(GAMERAND_range(0, 5));
    } else {
        int lo = accuracy - 30, hi = accuracy / 5 + 80;
        if (hi < lo) hi = lo;
        int e = static_cast<int>(GAMERAND_range(static_cast<uint32_t>(lo < 0 ? 0 : lo),
                                                static_cast<uint32_t>(hi < 0 ? 0 : hi)));
        e = e < 5 ? 5 : e > 100 ? 100 : e;
        // A higher e keeps the shot nearer the corner: 5 scales it to 0.81 and 100 to 1.0. Both x
        // and y shrink, so a poorer shot is lower and more central.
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
    // A higher cf narrows the spread and moves it towards 1. At cf 1 the value lies from 0.9 to
    // 1.05, which halves to a power of 0.45 to 0.525. At cf 0 it runs from 0.5 to 1.25 before the
    // floor of 0.75.
    float value = r * (0.75f - 0.6f * cf) + (0.4f * cf + 0.5f);
    value = value < 0.75f ? 0.75f : value > 1.25f ? 1.25f : value;
    t.power = value * 0.5f;
}

// Turns power into height, pace and curl, then shoots. The flight time is derived here from
// distance and speed, so a flightTicks value set earlier is overwritten.
void strikeShot(MatchPlayer* p, SetPlayTaker& t) {
    const PitchGeometry& f = FIELD_get();
    const float tol = SETPIECE_powerTolerance(p);
    float power = t.power;
    // The nudge of 0.02 towards the middle happens before the tests below, so it widens the good
    // band. With tolerance 0.08 a power of 0.59 becomes 0.57 and counts as well struck. Inside the
    // band the power is redrawn between 0.45 and 0.55.
    if (power > 0.5f + tol)
        power -= 0.02f;
    else if (power < 0.5f - tol)
        power += 0.02f;
    else
        power = 0.5f + (static_cast<float>(GAMERAND_next() & 0xffff) / 65535.0f - 0.5f) * 0.1f;
    const bool overHit = t.overHit || power > 0.86f;
    float h = 2.0f * power;
    Vector3 aim = vec(t.target);
    // An over-hit shot ignores the chosen height and is sent at a fixed 96 with a raised pace.
    if (overHit) {
        aim.y = 96.0f;
        h = 1.5f;
    } else if (power < 0.5f - tol) {
        // A weak shot drops below the aim. An adjusted power of 0.4 gives h 0.8 and lowers it by
        // 0.2 * 160 / 3, about 10.7. A strong one rises faster: 0.7 gives h 1.4 and lifts it by
        // 32.
        aim.y -= (1.0f - h) * 160.0f / 3.0f;
    } else if (power > 0.5f + tol) {
        aim.y += (h - 1.0f) * 160.0f / 2.0f;
    } else {
        const int mean = (PLAYER_getAttribute(p, ATTR_SHOT_POWER, false) +
                          PLAYER_getAttribute(p, ATTR_SHOT_ACCURACY, false)) /
                         2;
        // Even a well-struck shot may drift outwards, away from the centre. An average of 90 or
        // more has the smaller chance and at most half the drift.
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
    // Two straight lines that meet at 1 when h is 1. With low 0.8 and high 1.2, h 0.5 gives 0.9
    // and h 1.5 gives 1.1.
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
    // Rounds down, so 1250 at 40 a tick gives 31 ticks. The floor of 1 keeps a ball very close to
    // the target from getting a flight of no length.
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
    // Stores the shot as it is really struck, so the record matches the ball and not the earlier
    // aim.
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

// Holds a driven corner on one side of a limiting heading. The limit's sign and the allowed side
// both depend on which corner it is: where right equals far, headings above the limit are cut back
// to it, and at the other two corners those below it.
float clampCornerAim(float aim, const Vector3& corner) {
    const bool right = corner.x >= 0.0f, far = corner.z >= 0.0f;
    const float limit =
        (far ? kDrivenCornerLimitPosZ : kDrivenCornerLimitNegZ) * (right ? -1.0f : 1.0f);
    const bool below = right == far;
    const float off = wrapTurn(aim - limit);
    return (below ? off > 0.0f : off < 0.0f) ? limit : aim;
}

// Long passes have kShortPassCut taken off before the division, so they get fewer ticks than their
// full length would give. The fraction is dropped.
int feetPassTicks(const Vector3& target) {
    float dist = groundDistance(target, MATCH_state().restartPoint);
    if (dist > kShortPassReach) dist -= kShortPassCut;
    return static_cast<int>(dist / kShortPassPace);
}

// Finds the team-mate the play is drawn up for: in state 45, not held by a controller, and with
// the receiver tag on his last waypoint. The best pass lane wins and the first man keeps a tie.
// runEnd is written only when someone qualifies.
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

void chooseWorkedKick(MatchPlayer* p, SetPlayTaker& t) {
    // A play drawn up for one man's run is played as drawn: the ball goes to him.
    Vector3 runEnd{};
    if (playReceiver(p, &runEnd)) {
        SETPIECE_fixSetPlayPass(p);
        return;
    }
    const PitchGeometry& f = FIELD_get();
    // With no marked runner the three choices are drawn about equally: 0 is a finesse cross, 1 a
    // driven cross and 2 a pass.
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
    // Picks a depth between 1.05 times the penalty spot's z and 144 nearer the halfway line. The
    // sign test makes the step go inwards at both ends: a spot at z 1000 gives 906 to 1050.
    const float pz = d - 144.0f * v * (d >= 0.0f ? 1.0f : -1.0f);
    const float dx = px - from.x, dz = pz - from.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    // Longer crosses need more power, held between 0.2 and 1. At a distance of 1440 a finesse
    // cross gets 960 / 1920 = 0.5 and a driven one 960 / 2400 = 0.4.
    float power = (dist - 480.0f) / (r == 0 ? 1920.0f : 2400.0f);
    power = power < 0.2f ? 0.2f : power > 1.0f ? 1.0f : power;
    // The heading is left in the record, since fixCross reads it from there. x comes first in the
    // call because heading 0 points along z.
    t.aimHeading = MATH_atan2(dx, dz);
    if (r == 0) {
        SETPIECE_fixFinesseCross(p, power);
        return;
    }
    if (MATCH_state().phase == PHASE_CORNER) t.aimHeading = clampCornerAim(t.aimHeading, from);
    SETPIECE_fixDrivenCross(p, power);
}

// Turns power and the steered heading into a landing point on the ground, then fixes the kick so
// that steering stops. Only an unfixed record is changed.
void fixCross(MatchPlayer* p, float power, int kind) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t || t->fixed) return;
    const Vector3 from = vec(MATCH_state().restartPoint);
    t->curl = kind == 1 ? (t->mirrored ? -kCrossCurl : kCrossCurl) : 0.0f;
    // Power 0.5 sends kind 1 to 1680 at a height of 256, and other kinds further and flatter, to
    // 1920 at 176.
    const float reach = kind == 1 ? 480.0f + 2400.0f * power : 480.0f + 2880.0f * power;
    const float height = kind == 1 ? power * 256.0f + 128.0f : power * 192.0f + 80.0f;
    const float a = t->aimHeading;
    t->target[0] = from.x + MATH_sin(a) * reach;
    t->target[1] = 0.0f;
    t->target[2] = from.z + MATH_cos(a) * reach;
    t->kind = kind;
    t->power = power;
    const int ticks = BALL_solveFlightTime(from, 0.0f, height);
    // The solver's result is used only when positive. Otherwise the flight falls back to the 60
    // ticks beginTaker also uses.
    t->flightTicks = ticks > 0 ? ticks : 60;
    t->fixed = 1;
}

// Tries a block for a runner with the guard flag when the ball's path reaches the goal or the
// frame within kGuardReach of him sideways. The goal event is looked at first, and the first one
// in reach settles the answer, even if the block fails.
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

void playWallBase(MatchPlayer* p, bool fromStart) {
    Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* base = SEQUENCE_findClip("SP_WALL_BASE");
    if (!c || !base) return;
    const float length = SEQUENCE_getDuration(base);
    // A random start frame and mirroring keep the men in the wall from moving in step. A clip
    // shorter than 1 starts at 0, since its length would become 0 in the remainder.
    const float start =
        fromStart || length < 1.0f ? 0.0f : static_cast<float>(GAMERAND_next() % uint32_t(length));
    c->PlayClip(base, PLAYER_getAngleToBall(p), 1.0f, start, kClipBlend, GAMERAND_next() % 2 != 0);
}

// Returns the clip's length so the caller can time the action, or 0 when nothing was played.
float playWallAction(MatchPlayer* p, const char* name, bool mirror) {
    Animation::PlayerController* c = PLAYER_animController(p);
    const Animation::ClipSequence* clip = SEQUENCE_findClip(name);
    if (!c || !clip) return 0.0f;
    c->PlayClip(clip, p->body.facing, 1.0f, 0.0f, kClipBlend, mirror);
    return SEQUENCE_getDuration(clip);
}

void chooseReceiverOnce() {
    SetPlayState& s = SETPLAY_state();
    // The stamp is the tick plus one, so a zeroed receiverTick cannot be mistaken for a choice
    // already made on tick 0. Several players may call this in one tick and the choice is made
    // once.
    const int stamp = ticksNow() + 1;
    if (s.receiverTick == stamp || !SETPLAY_isBallFromSetPlay()) return;
    s.receiverTick = stamp;
    SETPLAY_chooseReceiver();
}

// Gives null for an index past either end, so a caller can step through the waypoints until none
// is left.
const SetPlayWaypoint* runnerWaypoint(const MatchPlayer* p, int index) {
    const SetPlayRow* row = SETPLAY_getRowOf(p);
    const SetPlay* play = SETPLAY_state().play;
    if (!row || !play || index < 0 || index >= row->participant->waypointCount) return nullptr;
    return play->waypoint(row->participant, index);
}

bool playsSteeredGroup(const MatchPlayer* p) {
    const Animation::PlayerController* c = PLAYER_animController(p);
    if (!c) return false;
    const Animation::SequenceInstanceRef& current = c->Current();
    return current && current->Kind() == Animation::KIND_STEERED_MOVE_GROUP;
}

void backToPhaseGroup(MatchPlayer* p, float blend) {
    PLAYER_switchMoveGroup(p, PLAYER_moveGroups().phase, blend);
}

// Starts the jostle facing the opponent, with the same heading given to the instance and to the
// controller. Returns false, leaving the current animation as it is, when the controller, the
// group or the new instance is not there.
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

// In sub-state 3 a runner's pace is taken from his record when one is stored there. Other players
// give the size of their body speed, whichever way it points.
float movingPace(const MatchPlayer* q) {
    const SetPlayRunner* r = q->state == 45 ? SETPLAY_runnerOf(q) : nullptr;
    if (r && q->subState == 3 && r->jostlePace > 0.0f) return r->jostlePace;
    return std::fabs(q->body.speed);
}

float apart(const MatchPlayer* a, const MatchPlayer* b) {
    return GEOM_groundDistance(a->body.position, b->body.position);
}

// The order of the keys fixes the meaning of each place in out, and a missing setting counts as 1.
void smartPassWeights(float out[5]) {
    static constexpr const char* kKeys[5] = {
        "SMARTPASS_ANGLE_SCORE_WEIGHT", "SMARTPASS_DIST_SCORE_WEIGHT",
        "SMARTPASS_OPEN_SCORE_WEIGHT", "SMARTPASS_FREE_SCORE_WEIGHT",
        "SMARTPASS_BLOCK_SCORE_WEIGHT"};
    const SettingsDatabase& db = SettingsDatabase::Instance();
    for (int i = 0; i < 5; ++i)
        out[i] = db.Exists(kKeys[i]) ? db.GetFloat(kKeys[i]) : 1.0f;
}

// The stick comes first. Without it a state 41 taker passes along the line to his shot target, and
// others along the cross heading.
float passDirection(const MatchPlayer* p, const SetPlayTaker& t) {
    if (p->controller && p->controller->magnitude > 0.0f) return p->controller->direction;
    if (p->state == 41) {
        const Vector3 from = vec(MATCH_state().restartPoint);
        return GEOM_headingTo(from, vec(t.target));
    }
    return t.aimHeading;
}

// Averages the five side-step clips once and keeps the result. It must have run before
// settleWallStep, which reads both values.
void measureWallStep() {
    SetPlayState& s = SETPLAY_state();
    if (s.wallStepKnown) return;
    const Animation::ClipSequence* clips[5];
    for (int i = 0; i < 5; ++i)
        clips[i] = SEQUENCE_findClip(kWallSteps[i]);
    SETPLAY_averageSidestep(clips, &s.wallStepDistance, &s.wallStepTurn);
    s.wallStepKnown = 1;
}

// Places the man from his start point and net count of steps, not from where the animation left
// him, so small errors do not add up. A balance of 2 with a step of 30 puts him 60 from his start,
// and a negative balance goes the other way.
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

namespace sps = set_play_states_detail;

// Side 0 has slots 0 to 10 and side 1 has 11 to 21, so place 3 on side 1 is slot 14. Null, another
// side number, or a place beyond the first eleven gives -1.
int PLAYER_pitchSlot(const MatchPlayer* p) {
    if (!p || (p->side != 0 && p->side != 1)) return -1;
    const TeamRecord& team = MATCH_team(p->side);
    for (int i = 0; i < team.count && i < 11; ++i)
        if (team.players[i] == p) return p->side * 11 + i;
    return -1;
}

// Points into a static array, so the caller must not free it. It is null for a player without a
// slot. The wall and taker lookups work the same way.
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
    // Half the width of the good power band around 0.5. An average of 80 gives 0.08, averages
    // below 50 count as 50, and an injured man gets 0.02 whatever his skill.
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
    // Counts up first and returns the new number, so a counter at 0 yields 1. A side other than 0
    // or 1 gives 0 and changes no counter.
    return ++SETPLAY_state().nextController[side];
}

void SETPLAY_giveControl(MatchPlayer* player, int n) {
    // Leaves a player who already has a controller alone, and does nothing for a team without
    // human players.
    if (player && !player->controller && MATCH_team(player->side).humanCount > 0)
        PLAYERS_giveControl(n, player);
}

// ---- The takers' kick clips ----

void SETPIECE_placeForClip(SetPlayTaker& t, const Vector3& ball, float kickHeading, float turn) {
    const Animation::SequenceTag* contact = nullptr;
    // Without a contact tag there is no offset to work from, so he stands on the ball itself. A
    // contactFrame of 0 also tells playKickClip not to slide him.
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
    // Turns him so that the clip's own kick direction, once added to his facing, comes out at
    // kickHeading plus turn. A mirrored clip swaps the sign of both angles read from it.
    t.facing = sps::wrapTurn(kickHeading + turn - d);
    // The tag gives the direction from his body to the ball, and half a turn more points from the
    // ball back to him. With facing and tag angle 0 he stands the tag's distance behind the ball
    // along z.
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
    // Measured to the current move target, so moveTo must already have set this tick's place.
    // Nothing is replayed while he stands where he should.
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
    // Spreads the remaining gap to the stand point over the frames before contact, so he is in
    // place when the foot meets the ball.
    if (t.contactFrame > 0)
        c->SetMoveOverTime(t.stand[0] - p->body.position.x, t.stand[2] - p->body.position.z,
                           static_cast<float>(t.contactFrame), false);
}

// Compares the ticks with the part of the clip after contact, so subTicks must have been restarted
// at the contact. A clip of 60 with contact at 25 is over after 35 ticks.
bool SETPIECE_kickClipOver(const SetPlayTaker& t) {
    const float length = SEQUENCE_getDuration(t.clip);
    return static_cast<float>(t.subTicks) >= length - static_cast<float>(t.contactFrame);
}

void SETPIECE_receiverTraps(MatchPlayer* receiver, const Vector3& target, int ticks) {
    if (!receiver) return;
    TRAP_startStand(receiver, ticks);
    // The trap and the contact record share one tick count, so the receiver is ready on the tick
    // the ball is due at the target.
    BALL_setNextContact(NextContactRecord{receiver, sps::ticksNow() + ticks, target});
}

} // namespace AI
