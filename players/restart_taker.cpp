/*
 * Takes a restart kick from the walk to the ball until the kick clip ends. SETPIECE_startTaker
 * fills the taker's SetPlayTaker record and runs SETPIECE_stateTaker once; that function then
 * steps through its sub-states, counting ticks in the record. During the aiming stage a person
 * steers the heading or the computer picks a team-mate. SETPIECE_kickLong and SETPIECE_kickShort
 * turn heading and power into a target and set the fixed flag, which locks the choice and lets the
 * state move on. The ball is kicked at the clip's contact frame.
 */
#include "players/restart_taker.h"
#include "platform/maths.h"

#include <cmath>

#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "anim/bank/sequence.h"
#include "gamedb/team_sheet.h"
#include "match/controller_record.h"
#include "match/setplay/set_play.h"
#include "players/ball/kick_request.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/set_play_states.h"
#include "players/team_orders.h"
#include "system/game_random.h"

namespace restart_taker_detail {

using namespace AI;

// Within 16 of his stand point he counts as having arrived and stops walking.
constexpr float kNear = 16.0f;
constexpr float kWalk = 1.5f;
// The aim may swing this far either side of the base heading.
constexpr float kAimWindow = 1.0f / 12.0f;

float wrap(float t) {
    t -= std::floor(t + 0.5f);
    return t;
}

Vector3 restartPoint() {
    const float* r = MATCH_state().restartPoint;
    return Vector3{r[0], r[1], r[2]};
}

// The heading is in turns, with the sine along x and the cosine along z. The height of the
// starting point is dropped, so the result lies on the ground.
Vector3 along(const Vector3& from, float heading, float distance) {
    return Vector3{from.x + MATH_sin(heading) * distance, 0.0f,
                   from.z + MATH_cos(heading) * distance};
}

float distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The end a team defends (its side value).
int sideValue(int side) {
    return END_defendedBy(MATCH_team(side).direction);
}

// The team-mate whose move target lies nearest a point, the taker left out.
MatchPlayer* nearestTo(const MatchPlayer* taker, const Vector3& point) {
    const TeamRecord& team = MATCH_team(taker->side);
    MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        if (!q || q == taker) continue;
        // Measured to where the team-mate is going, not where he stands, since the kick functions
        // then aim at that same move target.
        const float d = distance(q->body.moveTarget, point);
        if (!best || d < bestD) {
            best = q;
            bestD = d;
        }
    }
    return best;
}

// The kick clip by what is chosen: the stance until then, a pass, a long ball by its power.
void chooseClip(SetPlayTaker& t) {
    // The kick clips are reached only once fixed is set, so this has to be called again after the
    // kick is chosen. Power 0.2 then gives the medium clip and 0.5 the long one.
    const char* name = !t.fixed          ? "SP_KICKOFF_DEFFK_STAND"
                       : t.kind == 2     ? "SP_KICKOFF_DEFFK_ISF_PASS"
                       : t.power < 0.33f ? "SP_KICKOFF_DEFFK_ISF_MED"
                                         : "SP_KICKOFF_DEFFK_ISF_LONG";
    t.clip = SEQUENCE_findClip(name);
}

// He walks to where his clip's contact meets the ball with the kick leaving along the aim (the
// ball itself without a clip), facing the ball.
void placeForKick(MatchPlayer* p, SetPlayTaker& t) {
    // The stand point is read from the record straight after this call, and it depends on the clip
    // and the aim, so a change of either needs a new call.
    SETPIECE_placeForClip(t, restartPoint(), t.aimHeading, 0.0f);
    const Vector3 stand{t.stand[0], 0.0f, t.stand[2]};
    PLAYER_setMoveTarget(p, stand);
    p->body.moveTargetActive = 1;
    p->body.desiredSpeed = distance(p->body.position, stand) <= kNear ? 0.0f : kWalk;
    p->body.facing = PLAYER_getAngleToBall(p);
}

// Without a sheet or with an odd side the style is 0. Style 2 rules out the short pass, and style
// 1 takes a good enough one without a random draw.
int cpuStyle(int side) {
    const TeamSheet* sheet = TEAMSHEET_get();
    return sheet && (side == 0 || side == 1) ? sheet->teams[side].tactics[1] : 0;
}

// The distance measure of the candidate bands: |dx| + |dz| less half the smaller of them.
float bandDistance(const Vector3& from, const Vector3& to) {
    const float dx = std::fabs(to.x - from.x), dz = std::fabs(to.z - from.z);
    return dx + dz - 0.5f * std::fmin(dx, dz);
}

bool withinAim(const Vector3& from, const MatchPlayer* q, const SetPlayTaker& t) {
    // Wrapping the difference keeps the test right where headings jump from 0.5 to -0.5: 0.48 and
    // -0.49 differ by 0.97, which wraps to -0.03 and is inside the window.
    return std::fabs(wrap(AI::GEOM_headingTo(from, q->body.position) - t.baseHeading)) <=
           kAimWindow;
}

// Away from his own goal line, and short of the opponents' box, the computer looks for a
// team-mate with an open lane for a short pass; true when he passes to him.
bool chooseShortPass(MatchPlayer* p, SetPlayTaker& t, int style) {
    const Vector3 from = restartPoint();
    const float hl = FIELD_get().halfLength;
    const float fromOwnLine = std::fabs(from.z - FIELD_goalLineZ(sideValue(p->side)));
    if (fromOwnLine < 864.0f || fromOwnLine > hl - 480.0f || style == 2) return false;
    const TeamRecord& team = MATCH_team(p->side);
    MatchPlayer* best = nullptr;
    float bestScore = 0.0f;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        if (!q || q == p || q->role == 0 || !withinAim(from, q, t)) continue;
        const float d = bandDistance(from, q->body.position);
        // The band matches the reach of SETPIECE_kickShort, 144 to 144 + 1920, so that the power
        // worked out below fits its scale.
        if (d < 144.0f || d > 2064.0f) continue;
        const float score = PLAYERS_passLaneScore(p, from, q->body.position, d * 0.05f);
        if (!best || score > bestScore) {
            best = q;
            bestScore = score;
        }
    }
    if (!best || bestScore <= 0.25f) return false;
    // The better the lane, the likelier the pass: a score of 0.4 passes on a draw below 80. A
    // refusal here sends chooseKick on to the long ball.
    if (style != 1 &&
        static_cast<int>(GAMERAND_range(0, 100)) >= static_cast<int>(bestScore * 200.0f))
        return false;
    t.aimHeading = AI::GEOM_headingTo(from, best->body.position);
    t.kind = 2;
    // The inverse of the reach in SETPIECE_kickShort: a team-mate 1104 away gives (1104 - 144) /
    // 1920 = 0.5.
    t.power = (distance(from, best->body.position) - 144.0f) / 1920.0f;
    return true;
}

// The computer's kick: a short pass to an open team-mate, else a long ball to the team-mate within
// the aim window and the distance band who is most open and stands best toward the opponents'
// goal.
void chooseKick(MatchPlayer* p, SetPlayTaker& t) {
    const int style = cpuStyle(p->side);
    if (chooseShortPass(p, t, style)) return;
    const bool goalKick = MATCH_state().phase == PHASE_GOAL_KICK;
    // b is where the distance band starts and a how wide it is, so here team-mates from 960 to
    // 3360 away are considered.
    float a = 2400.0f, b = 960.0f;
    if (goalKick) {
        a = static_cast<float>(GAMERAND_range(100, 150)) * 32.0f;
        // Draws of 100 and 50 give a = 3200 and b = 1440 + 50 * 1760 / 100 = 2320, a band from
        // 2320 to 5520.
        b = 1440.0f + static_cast<float>(GAMERAND_range(50, 100)) * (a - 1440.0f) / 100.0f;
    }
    const PitchGeometry& f = FIELD_get();
    const float hl = f.halfLength;
    const Vector3 goal{0.0f, 0.0f, FIELD_goalLineZ(sideValue(1 - p->side))};
    const Vector3 from = restartPoint();
    const TeamRecord& team = MATCH_team(p->side);
    MatchPlayer* best = nullptr;
    // Starts below zero so that a man with an openness of 0 can still be picked when there is
    // nobody better.
    float bestScore = -1.0f;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        if (!q || q == p || q->role == 0 || !withinAim(from, q, t)) continue;
        const float d = bandDistance(from, q->body.position);
        if (d < b || d > b + a) continue;
        // Grows as the team-mate nears the opponents' goal: 1 at half a pitch length or more, 2 at
        // half that distance. Raised to the third or fourth power it weighs 8 or 16 there, so
        // style 2 leans less on position. The lower limit of 1 prevents a division by zero.
        const float w = hl / std::fmin(hl, std::fmax(1.0f, distance(q->body.position, goal)));
        const float w3 = w * w * w;
        const float score = PLAYERS_openness(q) * (style == 2 ? w3 : w3 * w);
        if (score > bestScore) {
            best = q;
            bestScore = score;
        }
    }
    t.kind = 1;
    if (best) {
        t.aimHeading = AI::GEOM_headingTo(from, best->body.position);
        t.power = (distance(from, best->body.position) - b) / a;
    } else {
        t.aimHeading = p->body.facing;
        t.power = 0.5f;
    }
    // Replaces the power worked out above, so on a goal kick the search decides the heading alone.
    // SETPIECE_kickLong then looks for a receiver near 1440 + 0.8 * 3200 = 4000 along it.
    if (goalKick) t.power = 0.8f;
}

// A human turns the aim toward the stick, 1/720 turn a tick, within 1/12 turn of the base
// heading.
void steerAim(const MatchPlayer* p, SetPlayTaker& t) {
    const ControllerRecord* c = p->controller;
    if (!c || c->magnitude <= 0.0f || t.fixed) return;
    const float step = 1.0f / 720.0f;
    // Wrapped so that he turns the shorter way. From the base heading to the edge of the window
    // takes 60 ticks.
    float turn = wrap(c->direction - t.aimHeading);
    turn = turn < -step ? -step : turn > step ? step : turn;
    float off = wrap(t.aimHeading + turn - t.baseHeading);
    off = off < -kAimWindow ? -kAimWindow : off > kAimWindow ? kAimWindow : off;
    t.aimHeading = wrap(t.baseHeading + off);
}

} // namespace restart_taker_detail

namespace AI {

namespace rtd = restart_taker_detail;

// Turns a power into a target, a receiver and a flight time, and locks them. Once a kick is fixed
// further calls change nothing, so the first one wins.
void SETPIECE_kickLong(MatchPlayer* taker, float power) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    if (!t || t->fixed) return;
    const Vector3 from = rtd::restartPoint();
    const float own = rtd::sideValue(taker->side) == 1 ? 1.0f : -1.0f;
    const float sixth = FIELD_get().length / 6.0f;
    // True for a goal kick, or when the taker is at least a sixth of the pitch length beyond the
    // middle at the end own points to, the outer third there. Such kicks start at 1440 and reach
    // further.
    const bool deep =
        MATCH_state().phase == PHASE_GOAL_KICK || own * taker->body.position.z >= sixth;
    const float scale = deep ? 3200.0f : 2400.0f;
    const float lift = deep ? 480.0f : 288.0f;
    const float start = deep ? 1440.0f : 960.0f;
    // Power 0.5 aims 3040 away from deep and 2160 otherwise, before the target moves to the
    // nearest team-mate's.
    Vector3 target = rtd::along(from, t->aimHeading, start + scale * power);
    if (MatchPlayer* r = rtd::nearestTo(taker, target)) {
        t->receiver = r;
        target = r->body.moveTarget;
    }
    t->target[0] = target.x;
    t->target[1] = 0.0f;
    t->target[2] = target.z;
    // Worked out again from the real target, because moving it to a team-mate changes the length;
    // the flight time and the choice of clip use this value, not the one passed in.
    t->power = (rtd::distance(from, target) - start) / scale;
    t->kind = 1;
    const int ticks = BALL_solveFlightTime(from, 0.0f, t->power * lift + 128.0f);
    // Sixty ticks stand in when the solver finds no flight time.
    t->flightTicks = ticks > 0 ? ticks : 60;
    // Set last, when target, power and flight time are complete: sub-state 1 moves on as soon as
    // it sees this flag.
    t->fixed = 1;
}

void SETPIECE_kickShort(MatchPlayer* taker, float power) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    if (!t || t->fixed) return;
    const Vector3 from = rtd::restartPoint();
    Vector3 target = rtd::along(from, t->aimHeading, 144.0f + 1920.0f * power);
    if (MatchPlayer* r = rtd::nearestTo(taker, target)) {
        t->receiver = r;
        target = r->body.moveTarget;
    }
    t->target[0] = target.x;
    t->target[1] = 0.0f;
    t->target[2] = target.z;
    t->kind = 2;
    t->power = (rtd::distance(from, target) - 144.0f) / 1920.0f;
    // The flight lasts 60 ticks at no power and 90 at full, so 75 at 0.5.
    t->flightTicks = static_cast<int>(t->power * 30.0f + 60.0f);
    t->fixed = 1;
}

void SETPIECE_startTaker(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 40, false, 0, 0);
    *t = SetPlayTaker{};
    // With the record just reset nothing is fixed, so this picks the stance clip. It must come
    // before placeForKick, which works out the stand point from it.
    rtd::chooseClip(*t);
    const PitchGeometry& f = FIELD_get();
    const Vector3 spot = f.penaltySpots[rtd::sideValue(1 - player->side)];
    const Vector3 from = rtd::restartPoint();
    // The base heading points from the restart to the penalty spot at the opponents' end. It stays
    // put while the aim swings around it.
    t->baseHeading = t->aimHeading = AI::GEOM_headingTo(from, spot);
    t->target[0] = spot.x;
    t->target[2] = spot.z;
    t->flightTicks = 60;
    t->power = 0.5f;
    t->row = -1;
    if (const TeamSheetPlayer* sheet = PLAYER_getSheetEntry(player))
        t->mirrored = sheet->leftFooted ? 1 : 0;
    SETPLAY_state().restartFlags |= SETPLAY_RF_TAKER_WALKING;
    MATCH_state().restartTaker = player;
    BALL_setOwner(player, false);
    rtd::placeForKick(player, *t);
    SETPLAY_giveControl(player, SETPLAY_advanceController(player->side));
    MatchEventBus::Fire(94);
    // Run once straight away, so sub-state 0 does not wait for the next tick.
    SETPIECE_stateTaker(player);
}

int SETPIECE_stateTaker(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    // Counts the ticks in the current sub-state, so each change of sub-state has to set it back to
    // 0.
    ++t->subTicks;
    if (p->subState <= 1) SETPIECE_keepStanding(p, *t);
    switch (p->subState) {
    case 0:
        SETPLAY_giveControl(p, 0);
        p->body.facing = PLAYER_getAngleToBall(p);
        // He waits at the ball until the restart is ready; after that the ready event goes out
        // once, since the sub-state moves on in the same pass.
        if (MATCH_restartPreparing()) break;
        {
            const int32_t payload = p->side * 11 + p->rosterIndex;
            MatchEventBus::Fire(105, &payload, sizeof payload);
        }
        MATCH_state().holdFlags |= HOLD_RESTART_READY;
        p->subState = 1;
        t->subTicks = 0;
        break;
    case 1: {
        p->body.facing = PLAYER_getAngleToBall(p);
        rtd::placeForKick(p, *t);
        if (p->controller) {
            rtd::steerAim(p, *t);
            // A person who does not kick in time has a long ball at half power played for him
            // along his current aim.
            const int limit = MATCH_state().onlineMatch ? 500 : 750;
            if (t->subTicks > limit) SETPIECE_kickLong(p, 0.5f);
        } else {
            // The computer chooses on tick 20 and kicks after tick 60, which leaves it time to
            // walk round to the stand point of its new aim. The test is for equality so that the
            // random choice is made once.
            if (t->subTicks == 20) {
                rtd::chooseKick(p, *t);
                rtd::placeForKick(p, *t);
            }
            if (t->subTicks > 60) {
                if (t->kind == 1)
                    SETPIECE_kickLong(p, t->power);
                else
                    SETPIECE_kickShort(p, t->power);
            }
        }
        if (t->fixed) {
            // The kick is now fixed, so the clip changes from the stance to the kick itself, and
            // the stand point must be worked out again for its contact.
            rtd::chooseClip(*t);
            rtd::placeForKick(p, *t);
            MatchEventBus::Fire(100);
            p->subState = 2;
            t->subTicks = 0;
        }
        break;
    }
    case 2:
        p->body.facing = PLAYER_getAngleToBall(p);
        // He waits at least 30 ticks and until he is within 16 of the stand point. After 300 ticks
        // he kicks from where he is, so that a taker who cannot get there does not hold up the
        // match.
        if (t->subTicks >= 30 &&
            (PLAYER_getDistanceToMoveTarget(p) <= rtd::kNear || t->subTicks > 300)) {
            SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
            p->subState = 3;
            t->subTicks = 0;
        }
        break;
    case 3:
        SETPIECE_playKickClip(p, *t);
        p->subState = 4;
        t->subTicks = 0;
        [[fallthrough]];
    case 4: {
        // The tick count was reset when the clip began, so it runs along with the clip. A contact
        // frame of 0 kicks in the same call.
        if (t->subTicks < t->contactFrame) break;
        const Vector3 from = rtd::restartPoint();
        // A receiver now more than an eighth of a turn off the aim is let go, though the ball
        // still goes to the fixed target.
        if (t->receiver &&
            std::fabs(rtd::wrap(AI::GEOM_headingTo(from, t->receiver->body.position) -
                                t->aimHeading)) > 0.125f)
            t->receiver = nullptr;
        MatchEventBus::Fire(50);
        BALL_releaseOwner(p, false, true);
        Vector3 target{t->target[0], t->target[1], t->target[2]};
        // A short kick cannot leave more than a third of a turn away from the clip's facing. It is
        // played the same distance straight along that facing instead, and no longer has a
        // receiver.
        if (t->kind == 2 &&
            std::fabs(rtd::wrap(AI::GEOM_headingTo(from, target) - t->facing)) > 1.0f / 3.0f) {
            target =
                rtd::along(p->body.position, t->facing, rtd::distance(p->body.position, target));
            t->receiver = nullptr;
        }
        PLAYER_kickNow(p, target, t->flightTicks, t->kind == 2 ? 2 : 1, t->receiver);
        const int32_t payload[3] = {p->side * 11 + p->rosterIndex, t->kind, 50};
        // The array posts with its own size: a handler of the kick event may read a longer record.
        MatchEventBus::Fire(86, payload, int(sizeof payload));
        MatchEventBus::Fire(MATCH_state().phase == PHASE_FREE_KICK ? 102 : 106, payload,
                            int(sizeof payload));
        p->subState = 5;
        t->subTicks = 0;
        [[fallthrough]];
    }
    case 5:
        // He follows his kick through to the clip's end, then plays on.
        if (SETPIECE_kickClipOver(*t)) PLAYER_setState(p, 3, false, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace AI
