/*
 * Works out where the referee should be and passes his body a target, a speed and a facing through
 * the installed table. In play, REFEREE_update asks REFEREE_choosePosition for a new target at
 * each step; at a restart, REFEREE_placeForRestart sets one target and the later updates walk him
 * to it. One record carries the last focus, target and distances from call to call, so a call made
 * for a restart also shapes the next one in play. Its mode decides whether he follows the ball at
 * all.
 */
#include "match/officials/referee_figure.h"

#include <cmath>

#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/game_maths.h"

namespace referee_figure_detail {

AI::RefereeFigureRecord g_record;

constexpr int kFigure = AI::FIGURE_REFEREE;
// Players closer than this to his target push it away.
constexpr float kAvoidRadius = 192.0f;
// His place before a kick-off, on the diagonal of the centre circle.
constexpr float kKickOffOffset = 480.0f * 5.0f / 7.0f;
// Beside the penalty spot at a penalty or shoot-out kick.
constexpr float kPenaltySideX = 384.0f;
constexpr float kPenaltySideZ = 144.0f;
// Close to, and far from, the focus of play.
constexpr float kClose = 480.0f;
constexpr float kFar = 720.0f;
constexpr float kMaxSpeedCap = 7.0f;
constexpr float kHurrySpeed = 9.0f;

// Fetched anew at each use, so a table installed later takes effect without further set-up here.
const AI::OfficialBodyHooks& body() {
    return AI::OFFICIALS_body();
}

float sign(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

bool shown() {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.refereeEnabled != 0;
}

bool scriptHold() {
    return (AI::MATCH_state().holdFlags & AI::HOLD_SCRIPT) != 0;
}

// The pitch's own first touchline point when it has one, otherwise a point 720 beyond the +x
// touchline.
Vector3 touchlinePoint() {
    const AI::PitchGeometry& g = AI::FIELD_get();
    if (g.touchlineFlag != 0.0f) return g.touchlinePoints[0];
    return {g.halfWidth + 720.0f, 0.0f, -80.0f};
}

// Both offsets are about 342.9, which puts him about 485 from the centre. He stands in the half
// opposite the restart side's own: its goal at +z gives z -342.9. His x is positive either way.
Vector3 kickOffPlace() {
    const int side = AI::MATCH_state().restartSide;
    const float z = AI::OFFICIALS_endOf(side) == 1 ? -kKickOffOffset : kKickOffOffset;
    return {kKickOffOffset, 0.0f, z};
}

// The offset is mirrored by end and leads away from the halfway line: a point at x 0, z 1000 gives
// x 384, z 1144, and one at z -1000 gives x -384, z -1144.
Vector3 besidePenaltySpot() {
    const float* r = AI::MATCH_state().restartPoint;
    const float s = r[2] >= 0.0f ? 1.0f : -1.0f;
    return {r[0] + s * kPenaltySideX, r[1], r[2] + s * kPenaltySideZ};
}

// The usual pace: 7 even when the body could go faster. Callers that want another speed must set
// it after this call.
void capSpeed() {
    const float max = body().maxSpeed(kFigure);
    body().setSpeed(kFigure, max < kMaxSpeedCap ? max : kMaxSpeedCap);
}

float approxDistance(const Vector3& a, const Vector3& b) {
    float d[3];
    GEOM_groundDeltaApprox(&a, &b, d);
    return d[0];
}

// The result lies on the diagonal x = z / 2 and ignores the focus's own x. A focus at z 1000 with
// k 1.25 gives z 1250, x 625; with k 0.8 it gives z 800, x 400.
Vector3 scaledFocus(const Vector3& f, float k) {
    return {0.5f * k * f.z, 0.0f, k * f.z};
}

// The taker's free-kick placements.
Vector3 freeKickPlace() {
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::PitchGeometry& g = AI::FIELD_get();
    const Vector3 r = {ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    const AI::MatchPlayer* taker = ms.restartTaker;
    if (AI::SETPLAY_isLoaded()) return {0.5f * r.x, 0.5f * r.y, 0.5f * r.z};
    Vector3 t;
    // True inside the diamond where |x| + |z| is at most halfLength, so a kick near a corner of
    // the pitch takes the other branches.
    if (std::fabs(r.x) <= g.halfLength - std::fabs(r.z)) {
        if (taker) {
            t.z = AI::MATCH_team(taker->side).offsideLineZ;
            t.x = t.z * 0.5f;
            t.y = 0.0f;
        } else {
            t = {r.x - sign(r.x) * 576.0f, r.y, r.z - sign(r.z) * 288.0f};
        }
    } else if (!taker) {
        t = {r.x - sign(r.x) * 288.0f, r.y, r.z - sign(r.z) * 576.0f};
    } else {
        // Halfway from the kick to the goal line it is nearer to, with x drawn from the room left
        // to the touchline plus half of z.
        t.z = r.z + (g.halfLength - std::fabs(r.z)) * 0.5f * sign(r.z);
        t.x = (g.halfWidth - std::fabs(r.x)) * 0.75f * sign(r.x) + t.z * 0.5f;
        t.y = 0.0f;
        // The body must be moved first, because REFEREE_choosePosition measures from where it
        // stands. The call then overwrites t.
        body().place(kFigure, t);
        AI::REFEREE_choosePosition(r, &t);
    }
    if (taker) {
        const float ownGoal = AI::FIELD_goalLineZ(AI::OFFICIALS_endOf(taker->side));
        // halfLength less penaltyAreaLine is the depth of the penalty area. A kick closer than
        // that to the taker's own goal line overrides the place found above and sends him near the
        // centre spot.
        if (std::fabs(ownGoal - r.z) < g.halfLength - g.penaltyAreaLine)
            t = {g.centreSpot.x - 160.0f, g.centreSpot.y, g.centreSpot.z};
    }
    return t;
}

} // namespace referee_figure_detail

namespace AI {

namespace rfd = referee_figure_detail;

bool REFEREE_create() {
    rfd::g_record = RefereeFigureRecord{};
    return rfd::body().create(rfd::kFigure);
}

void REFEREE_destroy() {
    rfd::body().destroy(rfd::kFigure);
}

void REFEREE_resetFigure() {
    // The mode outlives the clearing, so a reset during a shoot-out does not set him following the
    // ball again.
    const int32_t mode = rfd::g_record.mode;
    rfd::g_record = RefereeFigureRecord{};
    rfd::g_record.mode = mode;
    rfd::body().resetLocomotion(rfd::kFigure);
}

void REFEREE_startPeriodFigure(int periodKind) {
    REFEREE_resetFigure();
    rfd::capSpeed();
    Vector3 target;
    if (periodKind == 4) {
        target = rfd::besidePenaltySpot();
        // Any mode but 0 keeps REFEREE_update from replacing this place with one chosen from the
        // ball.
        rfd::g_record.mode = 2;
    } else {
        target = rfd::kickOffPlace();
        rfd::g_record.mode = 0;
        if (MATCH_state().period == 0) target = rfd::touchlinePoint();
    }
    // A referee who is not shown waits by the touchline, unless a script has hold of the match.
    if (!rfd::shown() && !rfd::scriptHold()) target = rfd::touchlinePoint();
    rfd::body().setTarget(rfd::kFigure, target);
    REFEREE_putAtTarget();
}

void REFEREE_putAtTarget() {
    rfd::body().playPhaseMoveGroup(rfd::kFigure);
    // The place is read back from the body, so the target must be set before this is called.
    rfd::body().place(rfd::kFigure, rfd::body().target(rfd::kFigure));
}

void REFEREE_placeForRestart(int kind) {
    const MatchState& ms = MATCH_state();
    const PitchGeometry& g = FIELD_get();
    const Vector3 spot = {ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    // The default pace comes first so that the cases below can replace it with a faster or slower
    // one.
    rfd::capSpeed();
    Vector3 t;
    switch (kind) {
    case 0:
        t = rfd::kickOffPlace();
        break;
    case 1:
    case 2:
        rfd::body().setSpeed(rfd::kFigure, rfd::kHurrySpeed);
        REFEREE_choosePosition(spot, &t);
        break;
    case 3:
        rfd::body().setSpeed(rfd::kFigure, rfd::kHurrySpeed);
        if (!ms.restartTaker) {
            t = {g.centreSpot.x - 160.0f, g.centreSpot.y, g.centreSpot.z};
        } else {
            // Aims at 0.6 of the way to the taker's own goal line: with halfLength 2500 and that
            // goal at +z, z is 1500 and x 750.
            const float end = OFFICIALS_endOf(ms.restartTaker->side) == 1 ? 1.0f : -1.0f;
            t.z = 0.6f * g.halfLength * end;
            t.x = t.z * 0.5f;
            t.y = 0.0f;
        }
        break;
    case 4:
    case 6:
        t = rfd::besidePenaltySpot();
        break;
    case 5:
        rfd::body().setSpeed(rfd::kFigure, rfd::kHurrySpeed);
        t = rfd::freeKickPlace();
        break;
    case 8:
        t = rfd::body().position(rfd::kFigure);
        break;
    case 9:
        REFEREE_choosePosition(BALL_get().position, &t);
        break;
    case 13:
        rfd::body().setSpeed(rfd::kFigure, 6.0f);
        t = rfd::kickOffPlace();
        break;
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
        rfd::body().setSpeed(rfd::kFigure, 3.0f);
        t = rfd::touchlinePoint();
        break;
    default:
        // He keeps his old target, but the pace set above already applies.
        return; // no new target
    }
    if (!rfd::shown() && !rfd::scriptHold()) t = rfd::touchlinePoint();
    rfd::body().setTarget(rfd::kFigure, t);
}

bool REFEREE_avoidPlayers(Vector3* target) {
    // Each push is measured from this unmoved copy, so the order of the players does not change
    // the sum.
    const Vector3 t = *target;
    Vector3 push = {0.0f, 0.0f, 0.0f};
    bool near = false;
    const MatchPeopleHooks& people = MATCH_peopleHooks();
    for (int side = 0; side < 2; ++side) {
        const int count = PEOPLE_playersOnPitch(side);
        for (int i = 0; i < count; ++i) {
            MatchPlayer* p = PEOPLE_playerAt(side, i);
            Vector3 at;
            if (!p || !people.positionOf || !people.positionOf(p, &at)) continue;
            const float dx = t.x - at.x;
            const float dz = t.z - at.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d >= rfd::kAvoidRadius) continue;
            near = true;
            // The push makes up the missing distance: a player 92 away adds about 100, leaving 192
            // between them. The 0.01 avoids a division by zero when a player stands exactly on the
            // target; he then adds no push but still counts as near.
            const float k = (rfd::kAvoidRadius - d) / (d + 0.01f);
            push.x += dx * k;
            push.z += dz * k;
        }
    }
    target->x += push.x;
    target->z += push.z;
    return near;
}

// Only depth counts, at both ends and over the full width: a band of 240 either side of the
// penalty area line, and everything from the goal area line outward.
bool REFEREE_isInBoxZone(const Vector3& point) {
    const PitchGeometry& g = FIELD_get();
    const float z = std::fabs(point.z);
    return std::fabs(z - g.penaltyAreaLine) < 240.0f || z >= g.goalAreaLine;
}

void REFEREE_choosePosition(const Vector3& f, Vector3* out) {
    RefereeFigureRecord& r = rfd::g_record;
    const PitchGeometry& g = FIELD_get();
    const Vector3 me = rfd::body().position(rfd::kFigure);
    Vector3 t = rfd::scaledFocus(f, 1.25f);
    const float h = rfd::approxDistance(me, f);
    // When a player is near, the pushed target goes straight to the limits below, and the
    // remembered focus and distances stay as they were.
    if (!REFEREE_avoidPlayers(&t)) {
        const float m = rfd::approxDistance(t, f);
        r.lastDistance = r.currentDistance;
        r.currentDistance = h;
        const float fx = f.x - r.lastFocus.x;
        const float fz = f.z - r.lastFocus.z;
        // Holds the old target until the focus has moved about 4.5 from the last one used, which
        // stops jitter. lastFocus is left alone here, so slow movement adds up: at 2 per call the
        // squares are 4, 16 and 36, and the third call goes on.
        if (fx * fx + fz * fz < 20.0f) {
            *out = r.lastTarget;
            return;
        }
        r.lastFocus = f;
        if (h < rfd::kClose) {
            // The gap is already widening, so the old target is still good.
            if (h > r.lastDistance) {
                t = r.lastTarget;
            } else {
                // The turn from his old target to the focus; its sign tells on which side of his
                // path the focus lies and so to which side of it he should go, a quarter turn from
                // his direction of travel.
                const float d = GEOM_wrapTurns(AI::GEOM_headingTo(me, f) -
                                               AI::GEOM_headingTo(me, r.lastTarget));
                const float speed = rfd::body().speed(rfd::kFigure);
                const float travel = std::fmod(rfd::body().travel(rfd::kFigure), 1.0f);
                bool fresh = true;
                if ((d > 0.0f && d < 0.2f) || speed < 0.5f)
                    GEOM_pointAtHeading(&f, 600.0f, travel - 0.25f, &t);
                else if (d > -0.2f && d < 0.0f)
                    GEOM_pointAtHeading(&f, 600.0f, travel + 0.25f, &t);
                else {
                    t = r.lastTarget;
                    fresh = false;
                }
                if (fresh && REFEREE_isInBoxZone(t)) t = rfd::scaledFocus(f, 0.8f);
            }
        } else if (h > rfd::kFar) {
            // Finds the point 720 from the focus on his own side, then keeps only its z and puts x
            // back on the diagonal.
            GEOM_pointAtHeading(&f, rfd::kFar, AI::GEOM_headingTo(f, me), &t);
            t.x = t.z * 0.5f;
            // In play, REFEREE_update sets the usual pace before each call, so this hurry must be
            // asked for again at each step.
            rfd::body().setSpeed(rfd::kFigure, rfd::kHurrySpeed);
        } else if (m < rfd::kClose) {
            // He is between 480 and 720 away and the planned place would be too close to the
            // focus, so he stays where he is.
            t = me;
        }
    }
    // Out of the depth of the areas close to play; the limits come last so that no rule takes
    // him past them.
    if (REFEREE_isInBoxZone(t) && REFEREE_isInBoxZone(f) && h < rfd::kClose)
        t = rfd::scaledFocus(f, 0.8f);
    const float zLimit = g.halfLength - 864.0f;
    if (t.x > g.halfWidth) t.x = g.halfWidth;
    if (t.x < -g.halfWidth) t.x = -g.halfWidth;
    if (t.z > zLimit) t.z = zLimit;
    if (t.z < -zLimit) t.z = -zLimit;
    t.y = 0.0f;
    // Stored after the limits, so a target reused by a later call is already within them.
    r.lastTarget = t;
    *out = t;
}

void REFEREE_update() {
    const MatchState& ms = MATCH_state();
    if (!rfd::scriptHold() && rfd::shown()) {
        if (rfd::g_record.mode == 0 && ms.phase == PHASE_IN_PLAY) {
            // Must precede REFEREE_choosePosition, which may raise the speed.
            rfd::capSpeed();
            Vector3 t;
            REFEREE_choosePosition(BALL_get().position, &t);
            rfd::body().setTarget(rfd::kFigure, t);
        }
        // The body moves before its position is read, so the facing is taken from where he now
        // stands.
        rfd::body().updateLocomotion(rfd::kFigure);
        const Vector3 me = rfd::body().position(rfd::kFigure);
        const Vector3& ball = BALL_get().position;
        float facing = AI::GEOM_headingTo(me, ball);
        const float speed = rfd::body().speed(rfd::kFigure);
        // At a jog with the ball more than 1440 away along the pitch he looks where he is going;
        // otherwise he watches the ball.
        if (speed > 2.0f && speed < 4.0f && std::fabs(ball.z - me.z) > 1440.0f)
            facing = rfd::body().travel(rfd::kFigure);
        rfd::body().setFacingTarget(rfd::kFigure, facing);
        return;
    }
    // Not shown or held, he still moves to the target last set, but no new target or facing is
    // given.
    rfd::body().updateLocomotion(rfd::kFigure);
}

Vector3 REFEREE_getPosition() {
    return rfd::body().position(rfd::kFigure);
}

int32_t REFEREE_mode() {
    return rfd::g_record.mode;
}

const RefereeFigureRecord& REFEREE_figureRecord() {
    return rfd::g_record;
}

bool PLAYER_isFacingBall(const MatchPlayer* player) {
    if (!player) return false;
    const float heading = AI::GEOM_headingTo(player->body.position, BALL_get().position);
    // Wrapping makes facings of 0.99 and 0.01 turns differ by 0.02 and not 0.98. The limit below
    // equals 30 degrees.
    const float d = GEOM_wrapTurns(player->body.facing - heading);
    return std::fabs(d) < 1.0f / 12.0f;
}

} // namespace AI
