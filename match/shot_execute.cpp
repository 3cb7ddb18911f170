// Shot preparation and execution: the request is filled when the power bar starts, refreshed just
// before the contact frame and turned into a launch there (standard with a physics override,
// assisted, or the human drive), after which the keeper is aligned with it, its path predicted
// and the shot counted.
#include <algorithm>
#include <cmath>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/ball_goal.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "match/match_hooks.h"
#include "match/controller_record.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace shot_execute_detail {

float degrees(float d) {
    return d / 360.0f;
}

// The shooter's preferred foot from his team-sheet entry.
bool leftFooted(const AI::MatchPlayer* p) {
    const TeamSheetPlayer* slot = AI::PLAYER_getSheetEntry(p);
    return slot && slot->leftFooted != 0;
}

int playerId(const AI::MatchPlayer* p) {
    const TeamSheetPlayer* slot = AI::PLAYER_getSheetEntry(p);
    return slot ? slot->playerId : 0;
}

AI::MatchPlayer* opposingKeeper(const AI::MatchPlayer* p) {
    return AI::MATCH_team(p->side == 1 ? 0 : 1).goalkeeper;
}

bool humanShooter(const AI::MatchPlayer* p) {
    return p->controller != nullptr;
}

// A high volley: 0x08 without 0x04 while the ball is above 16 units.
bool highVolley(uint32_t flags) {
    return (flags & AI::SHOTF_VOLLEY) && !(flags & AI::SHOTF_0x04) &&
           AI::BALL_get().position.y > 16.0f;
}

// Distance from the shooter to the centre of the goal line he aims at.
float distanceToGoal(const AI::ShotRequest& s) {
    const float line = AI::SHOT_goalLineFor(s.aimHeading);
    const float dz = s.origin.z - line;
    return std::sqrt(s.origin.x * s.origin.x + dz * dz);
}

// Assistance, pressure and duration (preparation steps 2 and 3).
void assistanceAndPressure(AI::ShotRequest& s) {
    AI::MatchPlayer* p = s.shooter;
    const AI::ShotHooks& h = AI::SHOT_hooks();
    if (p->controller && AI::CONTROL_isLogicalButtonHeld(p->controller, 10)) {
        s.assisted = 1;
        s.stickMagnitude = p->controller->magnitude;
    } else {
        s.assisted = h.aiAssisted && h.aiAssisted(p) ? 1 : 0;
        s.stickMagnitude = 1.0f;
    }
    s.pressureBand = 2;
    s.pressure = h.pressure ? h.pressure(p, &s.pressureBand) : 0.0f;
    const bool composed =
        AI::PLAYER_getAttributeClass(p, AI::ATTR_COMPOSURE) == AI::ATTRCLASS_EXCELLENT;
    s.duration = 22 + int((composed ? s.pressure * 0.6f : s.pressure) * 20.0f);
}

// Aim, facing error, distance and power window (preparation steps 4 and 5).
void aimAndWindow(AI::ShotRequest& s, uint32_t flags) {
    AI::MatchPlayer* p = s.shooter;
    s.aimHeading = humanShooter(p) ? AI::SHOT_aimCorrection(s, s.heading) : s.heading;
    s.aimX = AI::SHOT_goalLinePoint(s.aimHeading, s.origin.x, s.origin.z);
    s.facingError = std::fabs(GEOM_wrapTurns(s.aimHeading - p->body.facing));
    s.distance = distanceToGoal(s);
    float d = s.distance;
    if (s.assisted) {
        const AI::MatchPlayer* keeper = opposingKeeper(p);
        if (keeper) {
            const float k = AI::GEOM_groundDistance(s.origin, keeper->body.position);
            if (k < d) d = k;
        }
    }
    AI::SHOT_computePowerWindow(d, s.accuracy, highVolley(flags), &s.windowLow, &s.windowHigh);
}

// A launch along a heading at an elevation (turns).
Vector3 alongHeading(float speed, float heading, float elevation) {
    const float ce = MATH_cos(elevation);
    return Vector3{speed * MATH_sin(heading) * ce, speed * MATH_sin(elevation),
                   speed * MATH_cos(heading) * ce};
}

// The aim point on the goal line at a height.
Vector3 aimPoint(const AI::ShotRequest& s, float height) {
    return Vector3{s.aimX, height, AI::SHOT_goalLineFor(s.aimHeading)};
}

struct Launch {
    Vector3 velocity;
    float spin, backspin;
    int touchKind;
    bool overrideSet;
};

float baseSetting(const char* key) {
    return SettingsDatabase::Instance().GetFloat(key);
}

// Drag in the ground plane and gravity scaled from the settings values for this flight.
void applyOverride(float airScale, float gravityScale) {
    AI::BALL_setPhysicsOverride(baseSetting("BALL_AIR_RESISTANCE_Y"),
                                baseSetting("BALL_AIR_RESISTANCE_XZ") * airScale,
                                baseSetting("BALL_GRAVITY") * gravityScale);
}

void dropOverride() {
    AI::BALL_clearPhysicsOverride();
    AI::BALL_restorePhysics();
}

bool solvedAtSpeed(const Vector3& to, float spin, float speed, Vector3* v) {
    const AI::BallState& b = AI::BALL_get();
    return !(AI::BALL_solveAtSpeed(b.position, to, spin, speed, b.tuning.maxVelocityY, v) &
             AI::BALLSOLVE_REFUSED);
}

// The standard launch: the physics override (unless excluded) and an elevation or a target
// height on the goal line by the bar's place against the window.
bool standardLaunch(const AI::ShotRequest& s, uint32_t flags, float bar, float speed, float curl,
                    bool allowOverride, Launch* out) {
    const int r = int(GAMERAND_range(0, 100));
    if (allowOverride) {
        if (s.chip)
            applyOverride(0.5f, 0.9f - float(r) * 0.003f);
        else if (highVolley(flags))
            applyOverride(0.6f, 0.8f);
        else
            applyOverride(0.4f, 0.8f - float(r) * 0.003f);
        out->overrideSet = true;
    }
    float elevation = 0.0f, height = 0.0f;
    const bool useHeight = AI::SHOT_standardElevation(s, bar, &elevation, &height);
    out->spin = curl;
    out->backspin = 0.0f;
    out->touchKind = int(flags);
    if (!useHeight) {
        out->velocity = alongHeading(speed, s.aimHeading, elevation);
        return true;
    }
    return solvedAtSpeed(aimPoint(s, height), curl, speed, &out->velocity);
}

// The assisted launch: no override; a low drive, a lob over the goalkeeper, or a rising shot.
bool assistedLaunch(const AI::ShotRequest& s, uint32_t flags, float bar, float curl, Launch* out) {
    const AI::BallState& b = AI::BALL_get();
    out->spin = curl;
    out->backspin = 0.2f;
    out->touchKind = int(flags);
    if (bar < s.windowLow) {
        const float e =
            (s.windowLow > 0.0f ? bar / s.windowLow : 0.0f) * 0.027777778f + 0.041666668f;
        out->velocity = alongHeading(21.0f, s.aimHeading, e);
        return true;
    }
    if (bar < s.windowHigh) {
        // Over the goalkeeper: beyond him by a share of his distance to his goal line.
        const AI::MatchPlayer* keeper = opposingKeeper(s.shooter);
        const float line = AI::SHOT_goalLineFor(s.aimHeading);
        Vector3 target = aimPoint(s, 0.0f);
        float lobHeight = 128.0f;
        if (keeper) {
            const Vector3& k = keeper->body.position;
            const float toKeeper = AI::GEOM_groundDistance(s.origin, k);
            lobHeight = std::clamp(0.6f * toKeeper, 64.0f, 192.0f);
            const float d = s.distance < 1280.0f ? s.distance : 1280.0f;
            const float beyond = (2.0f - d / 1024.0f) * std::fabs(line - k.z);
            const float dx = k.x - s.origin.x, dz = k.z - s.origin.z;
            const float len = std::sqrt(dx * dx + dz * dz);
            if (len > 0.0f)
                target = Vector3{k.x + dx / len * beyond, 0.0f, k.z + dz / len * beyond};
        }
        return !(AI::BALL_solveLob(b.position, target, curl, lobHeight, false, 25.0f,
                                   b.tuning.maxVelocityY, &out->velocity) &
                 AI::BALLSOLVE_REFUSED);
    }
    if (s.distance <= 1280.0f) {
        const float room = 1.0f - s.windowHigh;
        const float near = 1.0f - s.distance / 1280.0f;
        const float height =
            (room > 0.0f ? (bar - s.windowHigh) / room : 0.0f) * 80.0f + 192.0f - near * 80.0f;
        return solvedAtSpeed(aimPoint(s, height), curl, 26.0f - near * 8.0f, &out->velocity);
    }
    const float e = 0.083333336f + float(GAMERAND_range(0, 5)) * 0.0027777778f;
    out->velocity = alongHeading(27.0f, s.aimHeading, e);
    return true;
}

// The human drive (flag 0x04 for a team with a human controller): lighter drag, the speed taken
// from the incoming ball, the elevation from the bar.
void humanDrive(const AI::ShotRequest& s, float bar, float speed, bool allowOverride, Launch* out) {
    const AI::BallState& b = AI::BALL_get();
    if (allowOverride) {
        applyOverride(0.3f, 1.0f);
        out->overrideSet = true;
    }
    float v = (speed + 1.0f) * std::clamp(1.1f - 0.045f * s.contactValue, -0.3f, 0.66f);
    v = std::clamp(v, 16.0f, 27.0f);
    float e;
    if (bar < s.windowLow)
        e = (s.windowLow > 0.0f ? bar / s.windowLow : 0.0f) * 0.083333336f - 0.083333336f;
    else if (bar < s.windowHigh)
        e = (bar - s.windowLow) / (s.windowHigh - s.windowLow) * 0.027777778f;
    else {
        const float room = 1.0f - s.windowHigh;
        e = (room > 0.0f ? (bar - s.windowHigh) / room : 0.0f) * 0.027777778f + 0.041666668f;
    }
    out->velocity = alongHeading(v, s.aimHeading, e);
    out->spin = b.spin != 0.0f ? b.spin * 0.25f : 0.04f;
    out->backspin = b.backspin * 0.25f;
    out->touchKind = 8;
}

} // namespace shot_execute_detail

namespace AI {

float SHOT_launchSpeed(const ShotRequest& s, uint32_t flags, float bar) {
    const float pf = SHOT_powerFactor(s, flags, s.chip != 0, bar, BALL_get().position.y);
    float mn, mx;
    SHOT_speedRange(s.distance, s.finesse != 0, s.pressure,
                    s.shooter ? PLAYER_getAttributeClass(s.shooter, ATTR_SHOT_POWER) : 0, &mn, &mx);
    const float base = bar < s.windowLow ? mn + bar / s.windowLow * (mx - mn) : mx;
    return base * pf;
}

bool SHOT_standardElevation(const ShotRequest& s, float bar, float* elevation, float* height) {
    using namespace shot_execute_detail;
    const BallState& b = BALL_get();
    const PitchGeometry& f = FIELD_get();
    const float line = SHOT_goalLineFor(s.aimHeading);
    const float toGoal =
        std::sqrt(b.position.x * b.position.x + (b.position.z - line) * (b.position.z - line));
    *elevation = 0.0f;
    *height = 0.0f;
    if (bar < s.windowLow || toGoal < 224.0f) {
        if (s.distance > 960.0f) *elevation = degrees(float(GAMERAND_range(3, 6)));
        return false;
    }
    if (bar >= s.windowHigh) {
        if (s.distance > 1840.0f) {
            *elevation = degrees(float(GAMERAND_range(10, 16)));
            return false;
        }
        const float r2 = float(GAMERAND_range(50, 100));
        const float room = 1.0f - s.windowHigh;
        const float m = s.finesse ? 96.0f : 192.0f;
        *height = f.crossbarHeight * 1.05f + (room > 0.0f ? (bar - s.windowHigh) * m / room : 0.0f);
        if (bar > 0.95f) *height += r2 * 0.64f;
        if (s.distance < 448.0f || s.chip) *height = r2 * 0.32f + 160.0f;
        return true;
    }
    const float width = s.windowHigh - s.windowLow;
    const float t = width > 0.0f ? (bar - s.windowLow) / width : 0.0f;
    if (s.distance > 1840.0f) {
        *elevation = degrees(t * 8.0f);
        return false;
    }
    *height = t * f.crossbarHeight * 0.98f;
    return true;
}

float SHOT_aimCorrection(const ShotRequest& s, float stickHeading) {
    using namespace shot_execute_detail;
    const PitchGeometry& f = FIELD_get();
    float h = GEOM_wrapTurns(stickHeading);
    // Exactly along the goal line: lean towards the goal of the shooter's half.
    if (std::fabs(h) == 0.25f) {
        const float sign = h > 0.0f ? 1.0f : -1.0f;
        h = sign * (s.origin.z < 0.0f ? 0.25277779f : 0.24722223f);
    }
    const float line = SHOT_goalLineFor(h);
    const float limit = f.goalHalfWidth + 864.0f;
    float x = std::clamp(SHOT_goalLinePoint(h, s.origin.x, s.origin.z), -limit, limit);
    const float ax = std::fabs(x);
    if (ax > f.goalHalfWidth) {
        // Wide of the post: pulled in towards the goal mouth by the spread, never past the post.
        const float spread = SHOT_aimSpread(s.accuracyClass, s.distance, s.finesse != 0);
        const float pulled = ax - spread < f.goalHalfWidth ? f.goalHalfWidth : ax - spread;
        x = x < 0.0f ? -pulled : pulled;
    }
    const float hl = f.halfLength;
    const float z = std::clamp(s.origin.z, -hl + 16.0f, hl - 16.0f);
    return MATH_atan2(x - s.origin.x, line - z);
}

bool SHOT_chipDecision(const ShotRequest& s, bool volley, float d, float aimX) {
    using namespace shot_execute_detail;
    const BallState& b = BALL_get();
    const PitchGeometry& f = FIELD_get();
    if (b.position.y > 64.0f) return false;
    if (volley && d > 960.0f) return false;
    if (d < 672.0f) return true;
    float chance = 30.0f;
    const MatchPlayer* keeper = s.shooter ? opposingKeeper(s.shooter) : nullptr;
    if (keeper && keeper->state == 21 &&
        GEOM_groundDistance(keeper->body.position, b.position) < 560.0f)
        chance = 50.0f;
    if (s.finesse) chance = 70.0f;
    const float ax = std::fabs(aimX);
    if (ax > f.goalHalfWidth && ax <= f.goalHalfWidth + 96.0f) chance += 10.0f;
    if (d >= 1344.0f) {
        const float toLine = std::fabs(SHOT_goalLineFor(s.aimHeading) - s.origin.z);
        if (!(toLine < 1120.0f && d < 1664.0f)) return false;
    }
    return float(GAMERAND_range(0, 100)) < chance;
}

float SHOT_curl(const ShotRequest& s, float speed, uint32_t flags, bool human) {
    const BallState& b = BALL_get();
    const Vector3 aim{s.aimX, 0.0f, SHOT_goalLineFor(s.aimHeading)};
    if (GEOM_groundDistance(b.position, aim) < 576.0f || speed < 24.0f) return 0.0f;
    float k = 0.0f;
    if (flags & SHOTF_CURL_LEFT)
        k = 0.045318604f;
    else if (flags & SHOTF_CURL_RIGHT)
        k = -0.045318604f;
    if (k == 0.0f) return 0.0f;
    const bool outside = (flags & SHOTF_0x80) || !(flags & SHOTF_0x10);
    if (outside) k *= 0.66f;
    if (human) {
        const float byClass = s.accuracyClass == ATTRCLASS_EXCELLENT
                                  ? 1.25f
                                  : (s.accuracyClass == ATTRCLASS_GOOD ? 1.1f : 0.95f);
        k *= ((1.0f - s.stickMagnitude) * 0.3f + 1.2f) * byClass;
    } else {
        k *= 0.6f;
    }
    // The inside of a left foot bends the ball the positive way, of a right foot the negative
    // way; the outside of the foot the other way round.
    float natural = s.shooter && shot_execute_detail::leftFooted(s.shooter) ? 1.0f : -1.0f;
    if (outside) natural = -natural;
    return (k > 0.0f) == (natural > 0.0f) ? k : 0.0f;
}

void SHOT_chooseFootAndCurl(ShotRequest* s, uint32_t flags) {
    using namespace shot_execute_detail;
    if (!s->shooter) return;
    const MatchPlayer* p = s->shooter;
    const uint8_t preferred = leftFooted(p) ? 1 : 0;
    const float turn = GEOM_wrapTurns(s->aimHeading - p->body.facing);
    const uint8_t turnSide = turn > 0.0f ? 1 : 0;
    const float a = std::fabs(turn);
    if (a <= 0.008333334f)
        s->footSide = preferred;
    else if (a <= 0.027777778f)
        s->footSide = turnSide != preferred ? turnSide : preferred;
    else
        s->footSide = turnSide;
    s->curlSide = 0;
    if (flags & (SHOTF_CURL_LEFT | SHOTF_CURL_RIGHT)) s->curlSide = turn >= 0.0f ? 1 : 2;
    if (s->volley) {
        // A volley is struck with the foot on the side the ball comes in from.
        const BallState& b = BALL_get();
        const float travel = MATH_atan2(b.velocity.x, b.velocity.z);
        if (std::fabs(GEOM_wrapTurns(travel - p->body.facing)) < 0.25f) {
            const float toBall = PLAYER_getAngleToBall(p);
            s->footSide = GEOM_wrapTurns(toBall - p->body.facing) > 0.0f ? 1 : 0;
        }
    }
}

bool SHOT_isFinesseShooter(const MatchPlayer* shooter) {
    return PLAYER_getAttribute(shooter, ATTR_SHOT_ACCURACY, false) > 94 &&
           PLAYER_getAttribute(shooter, ATTR_COMPOSURE, false) > 94;
}

void SHOT_prepare(MatchPlayer* p, float heading, float contactValue, bool volley) {
    using namespace shot_execute_detail;
    SHOT_reset();
    if (!p) return;
    ShotRequest& s = SHOT_get();
    const BallState& b = BALL_get();
    // 1. Shooter and his shooting attributes.
    s.shooter = p;
    s.heading = GEOM_wrapTurns(heading);
    s.contactValue = contactValue;
    s.origin = p->body.position;
    s.volley = volley ? 1 : 0;
    s.power = float(PLAYER_getAttribute(p, ATTR_SHOT_POWER, false)) * 0.01f;
    const bool high = volley && b.position.y > 112.0f;
    if (high) {
        s.accuracy = float(PLAYER_getAttribute(p, ATTR_HEADING, false)) * 0.01f * 0.7f;
        const int c = PLAYER_getAttributeClass(p, ATTR_HEADING) - 1;
        s.accuracyClass = c < 0 ? 0 : c;
    } else {
        s.accuracy = float(PLAYER_getAttribute(p, ATTR_SHOT_ACCURACY, false)) * 0.01f;
        s.accuracyClass = PLAYER_getAttributeClass(p, ATTR_SHOT_ACCURACY);
    }
    s.finesse = !high && SHOT_isFinesseShooter(p) ? 1 : 0;
    // 2-3.
    assistanceAndPressure(s);
    // 4-5.
    aimAndWindow(s, 0);
    // 6.
    s.chip = !s.assisted && SHOT_chipDecision(s, volley, s.distance, s.aimX) ? 1 : 0;
    // 7.
    if (volley)
        s.spin = GEOM_wrapTurns(MATH_atan2(b.velocity.x, b.velocity.z) - 0.5f - s.aimHeading);
    // 8.
    SHOT_chooseFootAndCurl(&s, 0);
}

void SHOT_refresh(uint32_t flags, float barLevel, float heading) {
    using namespace shot_execute_detail;
    ShotRequest& s = SHOT_get();
    MatchPlayer* p = s.shooter;
    if (!p) return;
    s.origin = p->body.position;
    s.heading = GEOM_wrapTurns(heading);
    s.barLevel = barLevel;
    assistanceAndPressure(s);
    aimAndWindow(s, flags);
    // The kick-angle penalty; a hard contact may throw the shooter off balance.
    int roll = 0;
    if (s.contactValue > 8.0f) roll = int(GAMERAND_range(0, 100));
    s.bodyAngle = SHOT_bodyAngle(s.aimHeading - p->body.facing, s.contactValue, roll,
                                 PLAYER_getAttribute(p, ATTR_BALANCE, false));
}

bool KICK_execute(ShotRequest* s, float heading, uint32_t flags, float bar, float stickHeading,
                  int* result) {
    using namespace shot_execute_detail;
    if (result) *result = KICK_NO_PLAYER;
    // 1. Nothing to execute without a shooter.
    if (!s || !s->shooter) return false;
    MatchPlayer* p = s->shooter;
    stickHeading = GEOM_wrapTurns(stickHeading);
    if (p->controller && CONTROL_isStickDeflected(p->controller)) heading = stickHeading;
    // 2. (The request is the match's one request.)
    if (s != &SHOT_get()) SHOT_get() = *s;
    SHOT_refresh(flags, bar, heading);
    ShotRequest& r = SHOT_get();
    const bool noOverride =
        r.assisted || ((flags & SHOTF_VOLLEY) && r.chip) || (bar < r.windowLow && r.chip);
    // 3. Miss roll, speed.
    SHOT_missRoll(&r, flags, BALL_get().position.y);
    const float speed = SHOT_launchSpeed(r, flags, bar);
    // 4.
    const float curl = SHOT_curl(r, speed, flags, humanShooter(p));
    // 5. The launch variant.
    Launch launch{};
    bool solved = true;
    if (PEOPLE_humanControllers(p->side) > 0 && (flags & SHOTF_0x04))
        humanDrive(r, bar, speed, !noOverride, &launch);
    else if (r.assisted)
        solved = assistedLaunch(r, flags, bar, curl, &launch);
    else
        solved = standardLaunch(r, flags, bar, speed, curl, !noOverride, &launch);
    if (!solved) {
        // No flight reaches the aim: the ball stays as it was and the caller is told.
        if (launch.overrideSet) dropOverride();
        r.shooter = nullptr;
        if (s != &r) *s = r;
        if (result) *result = KICK_REFUSED;
        return false;
    }
    // 6. Launch, align with the goalkeeper, predict and count the shot.
    BallState& b = BALL_get();
    BALL_placeAt(b.position, false);
    b.flags &= ~BALLF_HELD;
    BALL_recordKicker(p, launch.touchKind);
    b.launchedByPlayer = 1;
    BALL_kick(&b.path, launch.velocity, launch.spin, launch.backspin, 25, KICK_facingOf(p));
    b.flightKicker = p;
    // Whether the shot is on target is read from its own flight, before the keeper's save is
    // lined up: a shot he stops was on target all the same.
    Vector3 ahead;
    BALL_getPredictedPos(90, true, &ahead);
    const bool onGoal = BALLPATH_isGoalPredicted();
    BALL_alignShotWithKeeper(p, launch.spin, launch.touchKind, 0, 0);
    r.kickSerial = b.flightSerial;
    BALL_getPredictedPos(90, true, &ahead);
    const float origin[3] = {r.origin.x, r.origin.y, r.origin.z};
    STATS_recordShotTaken(p->side, playerId(p), onGoal, origin);
    if (launch.overrideSet) BALL_clearPhysicsOverride();
    r.shooter = nullptr;
    if (s != &r) *s = r;
    if (result) *result = KICK_LAUNCHED;
    return launch.overrideSet;
}

uint32_t SHOT_chooseStyle(float bar, bool volley) {
    using namespace shot_execute_detail;
    ShotRequest& s = SHOT_get();
    if (!s.shooter) return 0;
    const uint32_t flags = (volley ? SHOTF_VOLLEY : 0u) | SHOTF_0x10;
    SHOT_chooseFootAndCurl(&s, flags);
    uint32_t bits = 160;
    if (!s.curlSide) bits += 128;
    if (s.footSide == 1) bits -= SHOTSTYLE_LEFT_FOOT;
    if (s.chip) bits |= SHOTSTYLE_CHIP;
    if (s.assisted) bits |= SHOTSTYLE_ASSISTED;
    const float speed = SHOT_launchSpeed(s, flags, bar);
    // Far enough out: beyond the penalty-area line. Slow: the shooter barely moving.
    const float areaLine = FIELD_get().halfLength - 864.0f;
    const bool outside = std::fabs(s.origin.z) < areaLine;
    const bool slow = s.shooter->body.speed < 4.0f;
    if ((speed > 28.0f && s.distance > 544.0f && slow) || (speed > 31.0f && outside))
        bits |= SHOTSTYLE_POWER;
    const MatchPlayer* keeper = opposingKeeper(s.shooter);
    const bool rushing = keeper && SHOT_hooks().keeperRushing && SHOT_hooks().keeperRushing(keeper);
    if (speed < 22.0f || s.distance < 288.0f || (s.chip && (s.distance < 672.0f || rushing)))
        bits |= SHOTSTYLE_SOFT;
    return bits;
}

void SHOT_testLaunch(ShotRequest* s) {
    if (!s) return;
    BallState& b = BALL_get();
    const float h = s->aimHeading;
    const Vector3 v{30.0f * MATH_sin(h), 15.0f, 30.0f * MATH_cos(h)};
    BALL_kick(&b.path, v, 0.0f, 0.0f, 25, BALL_NO_FACING);
    Vector3 ahead;
    BALL_getPredictedPos(180, true, &ahead);
    ++s->testLaunches;
}

} // namespace AI
