/*
 * Runs a throw-in as a state machine: STATE_throwInTaker moves a thrower through sub-states 0 to
 * 7, from standing him on the line to waiting for the thrown ball to come in. Its working data
 * lives in the thrower's stateData words, so the designated receiver, lead flag and throw tick
 * outlast a single call. A throw is settled in sub-state 3, either by a person's request left
 * through THROWIN_request or the throw-in record, or by the computer's random choice. The target
 * is then planned afresh from the receiver's current movement until the ball leaves the hands. A
 * throw that stays off the pitch goes back to sub-state 4 with the same receiver.
 */
#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setpiece_requests.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/team_orders.h"
#include "system/game_random.h"
#include "platform/maths.h"
#include "players/state_words.h"

namespace throw_in_detail {

using AI::MatchPlayer;

constexpr const char* kHoldClip = "THROW_IN_HOLD_C";
constexpr const char* kThrowClip = "KI_THROW_IN";
constexpr int kEventTaken = 50;
constexpr int kEventShootOutTaken = 51;
constexpr int kEventThrow = 97;
constexpr int kEventThrown = 98;
constexpr int kEventSetUp = 99;
constexpr int kReleaseTag = 12;
constexpr int kTouchThrow = 0x100;
constexpr float kShortest = 240.0f;
constexpr float kLongest = 1440.0f;
constexpr float kInside = 128.0f;
// Ticks after the release that a throw which has not come onto the pitch is waited for before
// it is taken again, and the retakes allowed before the ball is put on the pitch at the line (a
// throw that something on the line keeps blocking must not hold the match for ever).
constexpr int kLostThrowTicks = 150;
constexpr int kRetakes = 2;
constexpr float kOffLine = 48.0f;
// Ticks a side without humans waits in sub-state 2. A third of it, 30 ticks, is the pause before a
// lost throw is retaken.
constexpr int kCpuWait = 90;
constexpr int kReceiverWait = 251;

// Working words of state 10.
enum Word {
    // Stored plus one so that a zeroed word means nobody: roster place 4 is kept as 5, and
    // rosterPlayer takes the one off again.
    kPreferred = 0, // roster place of the preferred receiver + 1
    kDeadline,      // tick by which a human must have thrown
    kThrowTick,
    kReleaseTick,
    kLead,
    kAim,      // the smoothed aim (float bits)
    kDesignee, // roster place of the designated receiver + 1
    kRequest,  // a person's throw: 0 none, else the throw kind + 1
};
// The byte of the state block that counts the retakes of a throw that never reached the pitch.
constexpr int kRetakeByte = 0;

// Set by holdBall and cleared at the release, so it names the thrower while the ball is in his
// hands. THROWIN_throwerMark hands it out by reference, so callers can change it too.
MatchPlayer* g_throwerMark = nullptr;

using StateWords::asFloat;
using StateWords::asWord;

float wrap(float a) {
    return a - std::floor(a + 0.5f);
}

// One number for both teams: side 1, roster place 3 gives 14, and no player gives -1. It stays
// unique only while roster places are below 11.
int32_t handleOf(const MatchPlayer* p) {
    return p ? p->side * 11 + p->rosterIndex : -1;
}

void post(int id, const MatchPlayer* p) {
    int32_t payload = handleOf(p);
    MatchEventBus::Fire(id, &payload, sizeof payload);
}

MatchPlayer* rosterPlayer(int side, int32_t word) {
    return word > 0 ? AI::PLAYERS_teamPlayer(side, word - 1) : nullptr;
}

// The owner is set again only when the owner or the held flag is wrong, so this can run every tick
// of the hold without disturbing a ball already in his hands.
void holdBall(MatchPlayer* p) {
    const AI::BallState& ball = AI::BALL_get();
    if (ball.owner != p || (ball.flags & AI::BALLF_HELD) == 0) AI::BALL_setOwner(p, true);
    g_throwerMark = p;
}

void keepHoldPose(MatchPlayer* p, float facing) {
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    const Animation::ClipSequence* hold = AI::SEQUENCE_findClip(kHoldClip);
    // Leaving early when the hold clip is already current keeps the per-tick call from starting it
    // again from the beginning.
    if (!c || !hold || c->GetCurrentSequence() == hold) return;
    c->PlayClip(hold, facing, 1.0f, 0.0f, 0.0f, false);
}

void face(MatchPlayer* p, const Vector3& point) {
    p->body.facePoint = point;
    p->body.facePointActive = 1;
}

// How near a team-mate stands to the thrower: |dx| + |dz| - half the smaller.
float nearness(const MatchPlayer* thrower, const MatchPlayer* p) {
    // An estimate of the distance without a square root. For gaps of 300 and 400 it gives 700 -
    // 150 = 550, where the true distance is 500.
    const float dx = std::fabs(p->body.position.x - thrower->body.position.x);
    const float dz = std::fabs(p->body.position.z - thrower->body.position.z);
    return dx + dz - 0.5f * std::min(dx, dz);
}

// Keeps p as the best so far when he is nearer the thrower (the first one seen wins a tie).
void keepNearer(const MatchPlayer* thrower, MatchPlayer* p, MatchPlayer** best, float* bestD) {
    const float d = nearness(thrower, p);
    if (!*best || d < *bestD) {
        *best = p;
        *bestD = d;
    }
}

// The candidate nearest the thrower, else his usual choice.
MatchPlayer* shortReceiver(const MatchPlayer* thrower, const AI::ThrowInRecord& r) {
    MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (MatchPlayer* c : r.candidates)
        if (c && c != thrower) keepNearer(thrower, c, &best, &bestD);
    return best ? best : AI::THROWIN_chooseReceiver(thrower);
}

// A person's choice, by the thrower's own button or by a candidate's: the receiver of the throw
// (null when the thrower chooses as he would unasked), whether to lead him; false while nothing
// is asked.
bool personsThrow(const MatchPlayer* p, MatchPlayer** receiver, bool* lead) {
    // A choice in the record wins over the thrower's own request word, provided the record belongs
    // to this thrower.
    const AI::ThrowInRecord* r = AI::SETPIECE_getThrowIn();
    if (r && r->taker == p && r->chosen) {
        *receiver = r->chosen;
        *lead = r->kind == 1;
        return true;
    }
    // The word holds the kind plus one. Kind 0, stored as 1, goes to the nearest candidate without
    // a lead; other kinds leave the receiver null, so the caller keeps its own choice, and ask for
    // a lead.
    const int32_t asked = p->stateData[kRequest];
    if (asked == 0) return false;
    *receiver = asked == 1 && r ? shortReceiver(p, *r) : nullptr;
    *lead = asked != 1;
    return true;
}

// The throw point just off the touchline at the restart's place.
Vector3 throwPoint() {
    const AI::MatchState& ms = AI::MATCH_state();
    // A restart point with x exactly 0 counts as the positive side. STATE_throwInTaker uses the
    // same test for the facing, and the two must agree or he would stand on one line and face away
    // from the pitch.
    const float xSide = ms.restartPoint[0] >= 0.0f ? 1.0f : -1.0f;
    return Vector3{xSide * (AI::FIELD_get().halfWidth + kOffLine), ms.restartPoint[1],
                   ms.restartPoint[2]};
}

// Body, move target and animation controller all get the same point, and the target speed goes to
// zero, so he has no older target left to walk to.
void placeThrower(MatchPlayer* p) {
    const Vector3 at = throwPoint();
    p->body.position = at;
    AI::PLAYER_setMoveTarget(p, at);
    if (Animation::PlayerController* c = AI::PLAYER_animController(p)) c->SetPosition(at);
    p->body.targetSpeed = 0.0f;
}

// A throw that never came onto the pitch is taken again from the line: he has the ball back in
// his hands and throws once more. After the last retake the ball is put down just inside the
// line instead, so that the restart always ends with the ball on the pitch. True when the throw
// is retaken.
bool retakeLostThrow(MatchPlayer* p) {
    uint8_t& retakes = p->stateBlock[kRetakeByte];
    // With two retakes allowed, the third lost throw ends here. The false result lets sub-state 7
    // carry on and report the throw as taken.
    if (retakes >= kRetakes) {
        AI::BALL_releaseOwner(p, false, false);
        AI::BALL_setHeld(false);
        Vector3 in = throwPoint();
        in.y = 0.0f;
        AI::FIELD_clampToPitch(&in);
        AI::BALL_placeAt(in, false);
        return false;
    }
    ++retakes;
    placeThrower(p);
    holdBall(p);
    // The wait is 30 ticks from now, because sub-state 4 compares this word with the match tick
    // and the old value has already passed.
    p->stateData[kThrowTick] = AI::MATCH_state().tick + kCpuWait / 3;
    // Going back to 4 rather than 3 skips the choice, so the designated receiver and the lead flag
    // of the first attempt still hold.
    p->subState = 4;
    p->stateTicks = 0;
    return true;
}

// Places the receivers (sub-states 1-4): a computer receiver keeps his target on the pitch, a
// computer marker goes 144 goal-side of his receiver unless he already covers him.
void positionPairs(MatchPlayer* thrower) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float attack = AI::PLAYERS_attackSign(thrower->side);
    // A point in the middle of the pitch, 144 short of the goal line the throwing side attacks.
    // Markers are judged and placed by their distance to it.
    const Vector3 G{0.0f, 0.0f, attack * (f.halfLength - 144.0f)};
    for (int i = 0; i < 3; ++i) {
        MatchPlayer* r = AI::THROWIN_getReceiver(i);
        MatchPlayer* m = AI::THROWIN_getMarker(i);
        if (!r) continue;
        // A receiver with a controller is left alone, since resetting his target here would fight
        // the person moving him. The same goes for the marker below.
        if (!r->controller) {
            Vector3 t = r->body.moveTarget;
            AI::FIELD_clampToPitch(&t);
            AI::PLAYER_setMoveTarget(r, t);
        }
        if (!m || m->controller) continue;
        const Vector3& R = r->body.position;
        const bool attackingHalf = R.z * attack > 0.0f;
        // Markers must stay tighter in the half the throwing side attacks, 96 instead of 240.
        const float cover = attackingHalf ? 96.0f : 240.0f;
        // He covers when his move target is close enough to the receiver and at least 96 nearer G
        // than the receiver is, and he himself stands on the pitch. The target is tested rather
        // than his position, so a marker already on his way is not sent again.
        const bool covers = AI::GEOM_groundDistance(m->body.moveTarget, R) < cover &&
                            AI::GEOM_groundDistance(R, G) >=
                                AI::GEOM_groundDistance(m->body.moveTarget, G) + 96.0f &&
                            AI::FIELD_isOnPitch(m->body.position);
        if (!covers) {
            if (m->state != 3) AI::PLAYER_setState(m, 3, true, 0, 0);
            Vector3 t = r->body.moveTarget;
            const float d = std::round(AI::GEOM_groundDistance(t, G));
            // The distance is rounded to a whole number, so a target practically on G gives 0 and
            // skips the division. Otherwise he goes 144 along the line: with the receiver's target
            // 720 from G, the marker's ends 576 from it.
            if (d > 0.0f) {
                t.x += (G.x - t.x) / d * 144.0f;
                t.z += (G.z - t.z) / d * 144.0f;
            }
            AI::FIELD_clampToPitch(&t);
            AI::PLAYER_setMoveTarget(m, t);
            AI::PLAYER_setTargetSpeed(m, 9.0f);
        }
        // A marker running faster than 4.5 looks where he is going; a slower one looks at the
        // thrower's move target, which placeThrower set to the throw point.
        const Vector3& look = m->body.speed > 4.5f ? m->body.moveTarget : thrower->body.moveTarget;
        face(m, look);
    }
}

} // namespace throw_in_detail

namespace AI {

namespace tid = throw_in_detail;

MatchPlayer*& THROWIN_throwerMark() {
    return tid::g_throwerMark;
}

// The nearest team-mate with a controller comes first; failing that, the preferred receiver drawn
// in sub-state 0, which may be null. Because the answer follows the controllers, it can change
// from tick to tick until sub-state 3 fixes the designee.
MatchPlayer* THROWIN_chooseReceiver(const MatchPlayer* thrower) {
    if (!thrower) return nullptr;
    MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; MatchPlayer* p = PLAYERS_teamPlayer(thrower->side, i); ++i)
        if (p != thrower && p->controller) tid::keepNearer(thrower, p, &best, &bestD);
    if (best) return best;
    return tid::rosterPlayer(thrower->side, thrower->stateData[tid::kPreferred]);
}

// The value given to the solver grows with distance: 480 gives 96. When the solver finds no time,
// the flight is taken at 12 units a tick, so 480 takes 40 ticks, and the result is never below 1.
int THROWIN_flightTicks(float distance) {
    const int t = BALL_solveFlightTime(Vector3{0.0f, 0.0f, 0.0f}, 0.0f, 0.1f * distance + 48.0f);
    return t > 0 ? t : std::max(1, static_cast<int>(distance / 12.0f));
}

// Keeps the direction but holds the length between 240 and 1440: a target 2000 away is pulled in
// to 1440, one 100 away is pushed out to 240. A changed length gets a new flight time; an
// unchanged one keeps the caller's, capped at 1.25 times the usual. The target is put back on the
// ground, so any height must be added afterwards.
void THROWIN_limitThrow(const Vector3& ball, Vector3* target, int* ticks) {
    const float dx = target->x - ball.x, dz = target->z - ball.z;
    const float D = std::sqrt(dx * dx + dz * dz);
    float d = D;
    if (D < tid::kShortest) {
        d = tid::kShortest;
        *ticks = THROWIN_flightTicks(d);
    } else if (D > tid::kLongest) {
        d = tid::kLongest;
        *ticks = THROWIN_flightTicks(d);
    } else {
        *ticks = std::min(*ticks, static_cast<int>(1.25f * float(THROWIN_flightTicks(D))));
    }
    // Straight in front of him when the target lies on the ball.
    const float ux = D > 0.0f ? dx / D : 0.0f, uz = D > 0.0f ? dz / D : 1.0f;
    *target = Vector3{ball.x + ux * d, 0.0f, ball.z + uz * d};
}

void THROWIN_planThrow(const MatchPlayer* thrower, const MatchPlayer* receiver, Vector3* target,
                       int* ticks) {
    const Vector3& ball = BALL_get().position;
    // With nobody to throw to, the ball goes 480 the way the thrower faces.
    if (!receiver) {
        const float h = thrower ? thrower->body.facing : 0.0f;
        *target = Vector3{ball.x + 480.0f * MATH_sin(h), 0.0f, ball.z + 480.0f * MATH_cos(h)};
        *ticks = THROWIN_flightTicks(480.0f);
        return;
    }
    const float d = GEOM_groundDistance(ball, receiver->body.position);
    const int t = THROWIN_flightTicks(d);
    const float v = std::min(receiver->body.speed, 7.0f);
    // The lead is the receiver's run during the flight, with his speed capped at 7, and at most
    // half the throw. At speed 5 over a flight of 40 ticks he is led by 200, if the throw is at
    // least 400 long.
    const float lead = std::min(v * float(t), d / 2.0f);
    const Vector3 dir = receiver->body.velocity;
    const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    *target = receiver->body.position;
    // A receiver standing still has no direction to be led in, and dividing by his zero speed
    // would spoil the target.
    if (len > 0.0f) {
        target->x += dir.x / len * lead;
        target->z += dir.z / len * lead;
    }
    // Long throws scatter by up to about 5 per cent on either axis: a total of 800 gives a spread
    // of 40. The draws are made on each call, so planning the same throw twice can give two
    // targets.
    if (lead + d > 720.0f) {
        const float spread = 0.05f * (lead + d);
        target->x += float(GAMERAND_range(0, 100)) * 0.01f * spread;
        target->z += float(GAMERAND_range(0, 100)) * 0.01f * spread;
    }
    target->y = 0.0f;
    *ticks = t;
}

// Blocked when an opponent stands within 64 of the line from the ball to the target. The receiver
// parameter is unnamed and has no part in the answer.
bool THROWIN_laneIsClear(const MatchPlayer* thrower, const MatchPlayer*, const Vector3& target) {
    if (!thrower) return false;
    const Vector3& a = BALL_get().position;
    const float dx = target.x - a.x, dz = target.z - a.z;
    const float len2 = dx * dx + dz * dz;
    // A target on the ball has no line to block, and the division by len2 below needs a length
    // above zero.
    if (len2 <= 0.0f) return true;
    for (int i = 0; MatchPlayer* o = PLAYERS_teamPlayer(1 - thrower->side, i); ++i) {
        const float ox = o->body.position.x - a.x, oz = o->body.position.z - a.z;
        // Where along the throw the opponent is nearest, clamped to its ends, so a man behind the
        // ball or past the target is measured to that end. Halfway along and 50 to the side, he
        // blocks it.
        const float t = std::clamp((ox * dx + oz * dz) / len2, 0.0f, 1.0f);
        const float ex = ox - t * dx, ez = oz - t * dz;
        if (ex * ex + ez * ez < 64.0f * 64.0f) return false;
    }
    return true;
}

// Sub-states can fall through, so one call may do several steps: on the throw tick, 4, 5 and 6 run
// together. The steps before the switch see the sub-state the call began with.
int STATE_throwInTaker(MatchPlayer* p) {
    MatchState& ms = MATCH_state();
    BallState& ball = BALL_get();
    int32_t* w = p->stateData;
    const TeamRecord& team = MATCH_team(p->side);
    const int phase = ms.phase;
    if ((phase != PHASE_IN_PLAY && phase != PHASE_THROW_IN) || MATCH_substitutionsPending())
        return PLAYER_setState(p, 3, true, 0, 0);
    // A restart already taken by someone else leaves nothing for him to throw.
    if (phase == PHASE_IN_PLAY) return PLAYER_setState(p, 3, true, 0, 0);
    const PitchGeometry& f = FIELD_get();
    const float xSide = ms.restartPoint[0] >= 0.0f ? 1.0f : -1.0f;
    // Headings are in turns with the sine along x, so -0.25 points toward negative x: a thrower on
    // the positive side faces into the pitch.
    const float pitchFacing = xSide > 0.0f ? -0.25f : 0.25f;
    // Once play is set up, the thrower's controller passes to the first receiver without one, or
    // else to the team-mate nearest the ball, so the person can move a receiver while the thrower
    // holds the ball.
    if (p->subState >= 2 && p->controller) {
        MatchPlayer* to = nullptr;
        for (int i = 0; i < 3 && !to; ++i)
            if (MatchPlayer* r = THROWIN_getReceiver(i); r && !r->controller) to = r;
        if (!to) to = PLAYERS_nearestToBall(p->side, p);
        if (to && to != p) CONTROL_transfer(p, to, true, 0, -1);
    }
    // The hold pose and ownership are renewed on each call before the release stage. From
    // sub-state 6 this must stop, or the hold clip would replace the throw clip and take the ball
    // back after the launch.
    if (p->subState < 6) {
        tid::keepHoldPose(p, p->subState < 5 ? pitchFacing : p->body.facing);
        tid::holdBall(p);
    }
    if (p->subState < 5) {
        if (Animation::PlayerController* c = PLAYER_animController(p)) c->SetFacing(pitchFacing);
        p->body.facing = pitchFacing;
        if (const MatchPlayer* r = THROWIN_chooseReceiver(p)) {
            const float bearing = PLAYER_getAngleToPlayer(p, r);
            const float aim = tid::wrap(pitchFacing - bearing);
            // The first tick takes the aim as it is; after that it moves a twentieth of the way
            // each tick, from 0.10 toward 0.20 by way of 0.105.
            const float smoothed =
                p->subState == 0 ? aim : 0.95f * tid::asFloat(w[tid::kAim]) + 0.05f * aim;
            w[tid::kAim] = tid::asWord(smoothed);
        }
    }
    if (p->subState >= 1 && p->subState <= 4) tid::positionPairs(p);
    switch (p->subState) {
    case 0: {
        tid::post(tid::kEventSetUp, p);
        p->repositioning = 1;
        // Receivers and markers are sent to state 3 with their own position as the move target,
        // which stops them where they stand.
        for (int i = 0; i < 3; ++i) {
            if (MatchPlayer* r = THROWIN_getReceiver(i)) {
                PLAYER_setState(r, 3, true, 0, 0);
                PLAYER_setMoveTarget(r, r->body.position);
            }
            if (MatchPlayer* m = THROWIN_getMarker(i)) {
                PLAYER_setState(m, 3, true, 0, 0);
                PLAYER_setMoveTarget(m, m->body.position);
            }
        }
        const bool ownHalf = PLAYERS_attackSign(p->side) * ms.restartPoint[2] < 0.0f;
        const uint32_t r = GAMERAND_next() % 100;
        // In his own half the three receivers are drawn with 50, 35 and 15 in a hundred, elsewhere
        // with 70, 25 and 5. A draw of 60 picks the second in his own half and the first
        // elsewhere.
        const int pick = r < (ownHalf ? 50u : 70u) ? 0 : (r < (ownHalf ? 85u : 95u) ? 1 : 2);
        const MatchPlayer* preferred = THROWIN_getReceiver(pick);
        if (!preferred) preferred = THROWIN_getReceiver(0);
        w[tid::kPreferred] = preferred ? preferred->rosterIndex + 1 : 0;
        w[tid::kDesignee] = 0;
        // Cleared before the throw-in record is opened below, so that a request from an earlier
        // throw is not taken for this one.
        w[tid::kRequest] = 0;
        {
            MatchPlayer* candidates[3] = {THROWIN_getReceiver(0), THROWIN_getReceiver(1),
                                          THROWIN_getReceiver(2)};
            SETPIECE_openThrowIn(p, candidates);
        }
        tid::placeThrower(p);
        POWERBAR_setMode(p->side, 2);
        tid::holdBall(p);
        p->subState = 1;
        p->stateTicks = 0;
        return 0;
    }
    case 1:
        for (int i = 0; i < 3; ++i) {
            if (MatchPlayer* r = THROWIN_getReceiver(i)) PLAYERS_giveControl(i, r);
            if (MatchPlayer* m = THROWIN_getMarker(i)) PLAYERS_giveControl(i, m);
        }
        p->repositioning = 0;
        // Ten seconds of match ticks: the period clock may stand still during the stoppage.
        w[tid::kDeadline] = ms.tick + 10 * 50;
        // A person's side may now choose the throw (its thrower's or a candidate's buttons).
        if (team.humanCount > 0) ms.holdFlags |= HOLD_RESTART_READY;
        p->subState = 2;
        p->stateTicks = 0;
        return 0;
    case 2: {
        // A side without humans also waits out 90 ticks; a side with one goes on as soon as the
        // restart is no longer being prepared.
        if (MATCH_restartPreparing() || (team.humanCount == 0 && p->stateTicks < tid::kCpuWait))
            return 0;
        p->subState = 3;
        p->stateTicks = 0;
        [[fallthrough]];
    }
    case 3: {
        MatchPlayer* receiver = THROWIN_chooseReceiver(p);
        if (team.humanCount > 0) {
            MatchPlayer* chosen = nullptr;
            bool lead = false;
            const bool asked = tid::personsThrow(p, &chosen, &lead);
            // A person's side stays here until somebody asks or the deadline comes; then the throw
            // goes to the receiver chosen above.
            if (!asked && ms.tick < w[tid::kDeadline]) return 0;
            if (asked) {
                if (chosen) receiver = chosen;
                w[tid::kLead] = lead ? 1 : 0;
            }
            w[tid::kThrowTick] = ms.tick;
        } else {
            // A receiver 1440 or more away is beyond the longest throw, which would be cut short
            // of him, so the computer gives him up to 251 ticks to come closer.
            if (receiver &&
                GEOM_groundDistance(receiver->body.position, p->body.position) >= 1440.0f &&
                p->stateTicks < tid::kReceiverWait)
                return 0;
            if (PLAYERS_attackSign(p->side) * ball.position.z > 0.0f)
                w[tid::kLead] = static_cast<int32_t>(GAMERAND_next() & 1);
            w[tid::kThrowTick] = ms.tick;
            if (receiver &&
                (receiver == THROWIN_getReceiver(0) || receiver == THROWIN_getReceiver(1))) {
                const Vector3& R = receiver->body.position;
                const float attack = PLAYERS_attackSign(p->side);
                const Vector3 goal{0.0f, 0.0f, attack * f.halfLength};
                const float toGoal = GEOM_groundDistance(R, goal);
                const float toThrower = GEOM_groundDistance(R, p->body.position);
                Vector3 t = R;
                // Half the time the receiver runs at goal, if more than 1200 from it: from 2000
                // away he gets a target 800 nearer. Otherwise he may come a quarter of the way to
                // the thrower, 150 of a gap of 600. Either move delays the throw so that he is
                // under way when it leaves.
                if ((GAMERAND_next() & 1) == 0) {
                    if (toGoal > 1200.0f) {
                        t.x += (goal.x - R.x) / toGoal * 800.0f;
                        t.z += (goal.z - R.z) / toGoal * 800.0f;
                        w[tid::kThrowTick] = ms.tick + 35 + int(GAMERAND_range(0, 19));
                    }
                } else if (toThrower > 480.0f) {
                    t.x += (p->body.position.x - R.x) / 4.0f;
                    t.z += (p->body.position.z - R.z) / 4.0f;
                    w[tid::kLead] = 0;
                    w[tid::kThrowTick] = ms.tick + 10 + int(GAMERAND_range(0, 19));
                }
                PLAYER_setMoveTarget(receiver, t);
            }
        }
        // Filled once and then kept, so the throw and its retakes go to this man even if the
        // controllers change hands meanwhile.
        if (w[tid::kDesignee] == 0 && receiver) w[tid::kDesignee] = receiver->rosterIndex + 1;
        tid::post(tid::kEventThrow, ball.owner);
        p->subState = 4;
        p->stateTicks = 0;
        return 0;
    }
    case 4:
        if (ms.tick < w[tid::kThrowTick]) return 0;
        p->subState = 5;
        p->stateTicks = 0;
        [[fallthrough]];
    case 5: {
        MatchPlayer* receiver = tid::rosterPlayer(p->side, w[tid::kDesignee]);
        Vector3 target;
        int ticks = 0;
        THROWIN_planThrow(p, receiver, &target, &ticks);
        FIELD_clampToPitchMargin(&target.x, &target.z, tid::kInside);
        const Animation::ClipSequence* clip = SEQUENCE_findClip(tid::kThrowClip);
        const float facing = PLAYER_getAngleToPoint(p, target);
        if (Animation::PlayerController* c = PLAYER_animController(p); c && clip)
            c->PlayClip(clip, facing, 1.0f, 0.0f, 8.0f, false);
        const Animation::SequenceTag* tag = clip ? clip->FindTag(tid::kReleaseTag) : nullptr;
        // The ball leaves on the tagged frame of the throw clip. Without the clip or its tag the
        // release is due at once, in this same call.
        w[tid::kReleaseTick] = ms.tick + (tag ? tag->Frame() : 0);
        p->subState = 6;
        p->stateTicks = 0;
        [[fallthrough]];
    }
    case 6: {
        MatchPlayer* receiver = tid::rosterPlayer(p->side, w[tid::kDesignee]);
        Vector3 target;
        int ticks = 0;
        // Planned again on each tick of the clip, so the ball goes to where the receiver is
        // heading at the release, not where he was when the arm went back.
        THROWIN_planThrow(p, receiver, &target, &ticks);
        FIELD_clampToPitchMargin(&target.x, &target.z, tid::kInside);
        THROWIN_limitThrow(ball.position, &target, &ticks);
        tid::face(p, target);
        // The common hold above ends at sub-state 5, so ownership is renewed here until the
        // release tick.
        if (ms.tick < w[tid::kReleaseTick]) {
            tid::holdBall(p);
            return 0;
        }
        if (tid::g_throwerMark == p) tid::g_throwerMark = nullptr;
        SETPIECE_closeThrowIn();
        // A throw without a lead arrives above the ground by a random height that grows with the
        // receiver's speed: at 4.5 it is anything up to 56. This has to follow THROWIN_limitThrow,
        // which sets the height to zero.
        if (!w[tid::kLead] && receiver)
            target.y =
                receiver->body.speed / 9.0f * 112.0f * float(GAMERAND_next() & 0xFFFF) / 65536.0f;
        // Ownership and the held flag are dropped before the launch, so the ball is free when it
        // is sent off.
        BALL_releaseOwner(p, false, false);
        BALL_setHeld(false);
        BALL_launchToPoint(p, target, std::max(1, ticks), 0.0f, tid::kTouchThrow);
        BALL_setTouchKind(tid::kTouchThrow);
        p->subState = 7;
        p->stateTicks = 0;
        [[fallthrough]];
    }
    case 7: {
        const Vector3& at = ball.position;
        // He threw from 48 outside the touchline, so the ball can still count as off the pitch for
        // some ticks after a good throw. Only after 150 ticks does it count as lost.
        const bool off = std::fabs(at.x) > f.halfWidth || std::fabs(at.z) > f.halfLength;
        const bool lost = off && p->stateTicks >= tid::kLostThrowTicks;
        if (phase == 11 || (off && phase != PHASE_FREE_KICK && !lost)) return 0;
        // A ball outside the pitch is never in play: a lost throw is taken again.
        if (lost && phase != PHASE_FREE_KICK && tid::retakeLostThrow(p)) return 0;
        MatchEventBus::Fire(phase == PHASE_SHOOT_OUT ? tid::kEventShootOutTaken : tid::kEventTaken);
        // The result is kept so that the thrown event can be posted after his change of state and
        // still be followed by the return.
        const int result = PLAYER_setState(p, 3, true, 0, 0);
        tid::post(tid::kEventThrown, p);
        return result;
    }
    default:
        return 0;
    }
}

// Accepted only from a thrower in state 10 up to sub-state 3, before the throw is settled, and the
// first request stands. The kind must not be negative: -1 would be stored as 0, which reads as
// nothing asked.
bool THROWIN_request(MatchPlayer* thrower, int kind, float power) {
    if (!thrower || thrower->state != 10 || thrower->subState > 3) return false;
    int32_t& asked = thrower->stateData[tid::kRequest];
    if (asked != 0) return false;
    asked = kind + 1;
    if (ThrowInRecord* r = SETPIECE_getThrowIn(); r && r->taker == thrower) {
        r->kind = kind;
        r->power = power;
    }
    return true;
}

} // namespace AI
