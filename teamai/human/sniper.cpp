/*
 * Runs an aiming mode in which a ball holder has up to three candidate receivers, one of them
 * current. Starting it picks the candidates, cycling moves to the next filled slot, and repeated
 * updates turn the right stick into a run that PASS_getSteeredRun hands out. The pass and the lob
 * aim at the current receiver, lead him if he is running forward, and place a kick request. All of
 * this shares the single g_mode record, so there is one mode for both sides and a new start
 * overwrites the previous one.
 */
#include "teamai/human/sniper.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/kick_requests.h"
#include "players/player_services.h"
#include "system/game_maths.h"
#include "system/settings_database.h"
#include "teamai/human/controller.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/kick_targets.h"
#include "teamai/human/pass_choice.h"
#include "teamai/human/power_bar.h"
#include "teamai/pass/regions.h"
#include "teamai/reach/reach.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace sniper_detail {

// A current of -1 means that no receiver is selected, and a steerTick of -1 that no run has been
// steered; the functions below test for both.
AI::SniperModeState g_mode{false, {}, -1, nullptr, -1, 0, -1, {}, 0.0f, false};
AI::MatchPlayer* g_target = nullptr;

int32_t now() {
    return AI::MATCH_state().tick;
}
float planar(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}
Vector3 along(const Vector3& from, float distance, float heading) {
    return AI::HUMAN_pointAlong(from, distance, heading);
}
// The target put on the line from the origin through it at a distance within [lo, hi].
void clampOnLine(const Vector3& origin, Vector3* target, float lo, float hi) {
    const float d = planar(origin, *target);
    const float h = AI::GEOM_headingTo(origin, *target);
    // Only the distance in the pitch plane is clamped; the target keeps its own height.
    const float y = target->y;
    *target = along(origin, std::clamp(d, lo, hi), h);
    target->y = y;
}
void fireDuration(int id, const char* key, int fallback) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    const int32_t payload[2] = {0, s.Exists(key) ? s.GetInt(key) : fallback};
    MatchEventBus::Fire(id, payload);
}

} // namespace sniper_detail

namespace AI {

namespace snd = sniper_detail;

SniperModeState& PASS_sniperState() {
    return snd::g_mode;
}
void PASS_resetSniper() {
    snd::g_mode = SniperModeState{false, {}, -1, nullptr, -1, 0, -1, {}, 0.0f, false};
    snd::g_target = nullptr;
}

int PASS_pickSniperReceivers(int side, int out[3]) {
    out[0] = out[1] = out[2] = -1;
    const TeamRecord& team = MATCH_team(side);
    const BallState& ball = BALL_get();
    int chosen = 0;
    for (int pass = 0; pass < 3 && chosen < 3; ++pass) {
        for (int i = team.count - 1; i >= 0 && chosen < 3; --i) {
            const MatchPlayer* p = team.players[i];
            if (!p || p == ball.lastToucher) continue;
            if (std::find(out, out + chosen, i) != out + chosen) continue;
            if (pass < 2) {
                const float d = snd::planar(p->body.position, ball.position);
                if (ROLE_line(p->role) != 3 - pass || d <= 240.0f || d >= 2400.0f) continue;
            }
            out[chosen++] = i;
        }
    }
    return chosen;
}

// A null holder leaves the mode as it was. If no candidate is found, the mode is ended, so the end
// event fires without a start event.
void PASS_startSniperMode(MatchPlayer* holder) {
    if (!holder) return;
    SniperModeState& m = snd::g_mode;
    int idx[3];
    PASS_pickSniperReceivers(holder->side, idx);
    m.current = -1;
    for (int k = 0; k < 3; ++k) {
        m.receivers[k] = idx[k] >= 0 ? MATCH_team(holder->side).players[idx[k]] : nullptr;
        if (m.current < 0 && m.receivers[k]) m.current = k;
    }
    if (m.current < 0) {
        PASS_endSniperMode();
        return;
    }
    m.startTick = m.switchTick = snd::now();
    m.steerTick = -1;
    m.runPass = false;
    m.holder = holder;
    m.active = true;
    snd::fireDuration(178, "SNIPER_MODE_START_TIME", 6);
}

// The receivers and the current slot survive the end, so PASS_getSniperReceiver may still return a
// player afterwards. Code that needs a running mode must test the active flag too.
void PASS_endSniperMode() {
    SniperModeState& m = snd::g_mode;
    m.holder = nullptr;
    m.startTick = -1;
    m.active = false;
    m.steerTick = -1;
    snd::fireDuration(179, "SNIPER_MODE_END_TIME", 5);
}

void PASS_cycleSniperReceiver() {
    SniperModeState& m = snd::g_mode;
    // Once a run has been steered the receiver can no longer be changed: asking for the next one
    // ends the mode.
    if (m.steerTick >= 0) {
        PASS_endSniperMode();
        return;
    }
    m.switchTick = snd::now();
    // Step 3 returns to the starting slot, so a sole candidate stays selected. From slot 1 with
    // slot 2 empty, step 2 selects slot 0.
    for (int step = 1; step <= 3; ++step) {
        const int k = (std::max(m.current, 0) + step) % 3;
        if (m.receivers[k]) {
            m.current = k;
            return;
        }
    }
    PASS_endSniperMode();
}

void PASS_updateSniperMode(MatchPlayer* holder) {
    SniperModeState& m = snd::g_mode;
    MatchPlayer* r = PASS_getSniperReceiver();
    if (!r) {
        PASS_endSniperMode();
        return;
    }
    // A receiver who has the ball or a controller of his own is left alone.
    if (BALL_get().owner != r && !r->controller) {
        PLAYER_setState(r, 3, true, 0, 0);
        const ControllerRecord* c = holder ? holder->controller : nullptr;
        float angle = 0.0f;
        int v = 0, h = 0;
        CONTROL_getRightStick(c, &v, &h);
        float a = 0.0f, deflection = 0.0f;
        CONTROL_stickToPolar(v, h, &a, &deflection);
        // The stick is sampled again only 8 or more ticks after the last sample, so the target and
        // speed hold in between.
        if (c && CONTROL_getAimDirection(c, &angle) && snd::now() - m.steerTick > 7) {
            m.steerTick = snd::now();
            Vector3 t = snd::along(r->body.position, 2700.0f, angle);
            FIELD_clampToPitchMargin(&t.x, &t.z, 48.0f);
            t.y = 0.0f;
            m.steerTarget = t;
            // With a top speed of 8, a deflection of 0.5 gives 3 + 5 * 0.5 = 5.5, and anything
            // above 0.8 gives the full 8.
            const float k = deflection > 0.8f ? 1.0f : deflection;
            m.steerSpeed = 3.0f + (r->body.maxSpeed - 3.0f) * k;
        }
    }
    // Every stick sample renews steerTick, so the mode ends 300 ticks after the last one. A mode
    // that was never steered does not expire here.
    if (m.steerTick >= 0 && snd::now() - m.steerTick > 299) {
        PASS_endSniperMode();
        return;
    }
    PASS_showSniperIndicators(holder);
}

bool PASS_isSniperModeActive() {
    return snd::g_mode.active;
}
MatchPlayer* PASS_getSniperHolder() {
    return snd::g_mode.holder;
}
MatchPlayer* PASS_getSniperReceiver() {
    const SniperModeState& m = snd::g_mode;
    return m.current >= 0 && m.current < 3 ? m.receivers[m.current] : nullptr;
}
bool PASS_isSniperCandidate(const MatchPlayer* p) {
    const SniperModeState& m = snd::g_mode;
    return p && (m.receivers[0] == p || m.receivers[1] == p || m.receivers[2] == p);
}
// The outputs are written only when the result is true.
bool PASS_getSteeredRun(const MatchPlayer* p, Vector3* outTarget, float* outSpeed) {
    const SniperModeState& m = snd::g_mode;
    if (!m.active || !p || p != PASS_getSniperReceiver() || m.steerTick < 0) return false;
    *outTarget = m.steerTarget;
    *outSpeed = m.steerSpeed;
    return true;
}
void PASS_showSniperIndicators(MatchPlayer*) {
    const SniperModeState& m = snd::g_mode;
    for (int k = 0; k < 3; ++k) {
        if (!m.receivers[k] || (m.steerTick >= 0 && k != m.current)) continue;
        HUDFEED_addIndicator(m.receivers[k], 27, 2, float(k), k == m.current ? 1.0f : 0.0f);
    }
}

// The ball must lie at least 0.125 of a turn, 45 degrees, off his facing, so a player running
// straight at the ball does not count.
bool PASS_isMakingForwardRun(const MatchPlayer* r) {
    if (!r) return false;
    const float goal = HUMAN_attackedGoalZ(r);
    const float toBall = PLAYER_getAngleToBall(r) - r->body.facing;
    return r->body.desiredSpeed >= 4.5f && GEOM_absAngleDiff(toBall) >= 0.125f &&
           std::fabs(r->body.moveTarget.z - goal) <= std::fabs(r->body.position.z - goal);
}

// Pulls a target outside the receiver's region back along the line to him by repeated halving.
// With a lead of 1600 and the region's edge at 1150, the tried distances are 800, 1600, 1200 and
// 1000, and the result is 1100.
void PASS_limitLeadToRegion(const MatchPlayer* r, Vector3* target, float minDistance) {
    const RegionDiagram* diagram = REGION_getDiagram(REGION_ALL_PLAYERS);
    const int site = REGION_siteIndexOf(r, REGION_ALL_PLAYERS);
    const auto inside = [&](const Vector3& p) {
        return diagram && site >= 0 && site < 255 && SPACE_isInRegion(p, diagram, uint8_t(site));
    };
    if (inside(*target)) return;
    const Vector3& o = r->body.position;
    const Vector3 offset{(target->x - o.x) * 0.5f, 0.0f, (target->z - o.z) * 0.5f};
    Vector3 p{o.x + offset.x, 0.0f, o.z + offset.z};
    float scale = 1.0f;
    for (int i = 0; i < 4; ++i, scale *= 0.5f) {
        const float dir = inside(p) ? 1.0f : -1.0f;
        p.x += dir * offset.x * scale;
        p.z += dir * offset.z * scale;
    }
    // The minimum lead outranks the region, so the point may end outside it. A point exactly on
    // the receiver has no heading, so the original target supplies one.
    if (snd::planar(o, p) < minDistance) {
        const float h =
            snd::planar(o, p) > 0.0f ? GEOM_headingTo(o, p) : GEOM_headingTo(o, *target);
        p = snd::along(o, minDistance, h);
    }
    p.y = target->y;
    *target = p;
}

// A better passer has a wider band around 0.75 in which the time is untouched: an attribute of 80
// gives 0.67 to 0.83. Outside it, a power of 0.3 scales 40 ticks by 0.85 to 34.
float PASS_adjustTimeForPower(const MatchPlayer* passer, float ticks, float power) {
    const float p = float(PLAYER_getAttribute(passer, ATTR_PASSING, false)) / 1000.0f;
    if (power < 0.75f - p || power > 0.75f + p) return ticks * (0.75f + power / 3.0f);
    return ticks;
}

void PASS_setSniperTarget(MatchPlayer* p) {
    snd::g_target = p;
}
MatchPlayer* PASS_getSniperTarget() {
    return snd::g_target;
}

void PASS_playSniperPass(MatchPlayer* passer) {
    MatchPlayer* r = PASS_getSniperReceiver();
    if (!passer || !r) return;
    SettingsDatabase& s = SettingsDatabase::Instance();
    const float maxD = s.GetFloat("MAX_USER_PASS_DIST") * 16.0f;
    const float minD = s.GetFloat("MIN_USER_PASS_DIST") * 16.0f;
    const float maxT = s.GetFloat("MAX_USER_PASS_TIME");
    const float minT = s.GetFloat("MIN_USER_PASS_TIME");
    const Vector3& a = passer->body.position;
    // The maximum setting is a span added to the minimum. With distances 10 and 60 and times 10
    // and 40, the range is 160 to 1120, and a receiver 640 away gets 0.5 * 40 + 10 = 30 ticks, a
    // lead of 270 if he is running.
    const float d = std::clamp(
        GEOM_approxLength2D(r->body.position.x - a.x, r->body.position.z - a.z), minD, minD + maxD);
    float ticks = maxD > 0.0f ? (d - minD) / maxD * maxT + minT : minT;
    const bool run = PASS_isMakingForwardRun(r);
    Vector3 target = r->body.position;
    if (run) {
        const float travel = MATH_atan2(r->body.velocity.x, r->body.velocity.z);
        target = snd::along(r->body.position, ticks * 9.0f, travel);
        PASS_limitLeadToRegion(r, &target, 240.0f);
        PASS_setSniperTarget(r);
    }
    // Power is applied after the lead is set, so it changes the arrival time but not the target.
    ticks = PASS_adjustTimeForPower(passer, ticks, POWERBAR_getLevel(passer->side));
    target.y = 0.0f;
    snd::clampOnLine(a, &target, minD, minD + maxD);
    target.y = 0.0f;
    if (run)
        HUMAN_outlets().requestPass(passer, target, r, int(ticks));
    else
        HUMAN_outlets().requestPassEx(passer, target, r, int(ticks), 1);
    snd::g_mode.runPass = run;
}

void PASS_playSniperLob(MatchPlayer* passer) {
    MatchPlayer* r = PASS_getSniperReceiver();
    if (!passer || !r) return;
    SettingsDatabase& s = SettingsDatabase::Instance();
    const float maxL = float(s.GetInt("MAX_USER_LOB_DIST") * 16);
    const float minL = float(s.GetInt("MIN_USER_LOB_DIST") * 16);
    const Vector3& a = passer->body.position;
    // The upper bound is raised to at least minL because std::clamp requires ordered bounds.
    const float d =
        std::clamp(GEOM_approxLength2D(r->body.position.x - a.x, r->body.position.z - a.z), minL,
                   std::max(minL, maxL));
    const float bearing = GEOM_headingTo(a, r->body.position);
    Vector3 target = snd::along(a, d, bearing);
    bool ok = false;
    const int ticks0 = USERACT_lobTargetNearGoal(
        passer, bearing, maxL > 0.0f ? (d - minL) / maxL : 0.0f, &target, &ok);
    const bool run = PASS_isMakingForwardRun(r);
    const float power = POWERBAR_getLevel(passer->side);
    if (run) {
        // The lead replaces the point found above, but its flight time still sets the length: 40
        // ticks give 360, which the region limit can raise to 480.
        target = snd::along(r->body.position, float(ticks0) * 9.0f,
                            GEOM_headingTo(r->body.position, r->body.moveTarget));
        PASS_limitLeadToRegion(r, &target, 480.0f);
    }
    target.y = 96.0f;
    const float ticks = PASS_adjustTimeForPower(passer, float(ticks0), power);
    snd::clampOnLine(a, &target, minL, std::max(minL, maxL));
    // A shorter lob to a running receiver gets its own flight time here, so the power-adjusted
    // ticks serve only the other branch.
    if (run && snd::planar(a, target) < 1920.0f) {
        const float aim = GEOM_headingTo(a, target);
        int ticks1 = 0;
        bool poor = false;
        int flight;
        if (HUMAN_passChoice().findLobTarget(passer, r, aim, &target, &ticks1, &poor)) {
            flight = ticks1;
        } else {
            // If the search fails, the flight is timed from the ground below the ball to the
            // target's current height.
            const Vector3& b = BALL_get().position;
            flight = BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, target.y, 160.0f);
        }
        HUMAN_outlets().requestKick(KickRequest{passer, target, flight, 0.0f, r, 1, 0});
        PLAYER_setKickRequestFlag(passer, poor ? 1 : 0);
        PASS_setSniperTarget(r);
    } else {
        HUMAN_outlets().requestKick(KickRequest{passer, target, int(ticks), 0.0f, r, 0, 0});
    }
    snd::g_mode.runPass = run;
}

// A target within its kind's limit returns early with both outputs untouched, so the caller must
// have set the ticks beforehand. A kind 1 target 1000 away becomes the point 720 along the same
// line, at the same height, with a newly solved time.
void PASS_limitKickLeg(int kind, Vector3* target, int* outTicks) {
    const Vector3& b = BALL_get().position;
    const float f = snd::planar(b, *target);
    float leg = 0.0f, apex = 0.0f;
    if (kind == 1 && f > 720.0f) {
        leg = 720.0f;
        apex = b.y + 48.0f;
    } else if (kind == 2 && f > 480.0f) {
        leg = 480.0f;
        apex = b.y + 16.0f;
    } else if (kind == 3 && f > 1200.0f) {
        leg = 1200.0f;
        apex = 480.0f;
    } else {
        return;
    }
    Vector3 t = snd::along(b, leg, GEOM_headingTo(b, *target));
    t.y = target->y;
    *outTicks = BALL_solveFlightTime(b, t.y, apex);
    *target = t;
}

} // namespace AI
