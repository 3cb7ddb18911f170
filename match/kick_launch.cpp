#include "match/kick_launch.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/ball_goal.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace kick_launch_detail {

AI::KickHooks gHooks{};

float octagonal(const Vector3& v) {
    const float ax = std::fabs(v.x), az = std::fabs(v.z);
    return ax > az ? ax + az / 2.0f : az + ax / 2.0f;
}

float groundLength(float x, float z) {
    return std::sqrt(x * x + z * z);
}

// The ball dead where it is, ready for a new flight.
void placeHere(bool keepHolder) {
    AI::BALL_placeAt(AI::BALL_get().position, keepHolder);
}

void recordKicker(AI::MatchPlayer* player, int touchKind, int launchedByPlayer) {
    AI::BallState& b = AI::BALL_get();
    b.flags &= ~AI::BALLF_HELD;
    if (player) AI::BALL_recordKicker(player, touchKind);
    b.launchedByPlayer = launchedByPlayer;
}

// A new flight kicked by the player (none for a bounce): his own kick never strikes his body.
void launch(AI::MatchPlayer* kicker, const Vector3& v, float spin, float backspin, int ticks,
            float facing) {
    AI::BALL_kick(&AI::BALL_get().path, v, spin, backspin, ticks, facing);
    AI::BALL_get().flightKicker = kicker;
}

// Ground-plane turn of (x, z) so that its heading grows by `turns`.
void turnAboutVertical(float* x, float* z, float turns) {
    const float c = MATH_cos(turns), s = MATH_sin(turns);
    const float nx = *x * c + *z * s;
    const float nz = *z * c - *x * s;
    *x = nx;
    *z = nz;
}

// Whether the flight reaches its arrival tick without a collision first.
bool noContactBefore(int ticks) {
    const AI::BallPath& path = AI::BALL_get().path;
    return path.firstEventStep < 0 || path.firstEventStep > ticks;
}

// The horizontal velocity stretched so that the prediction would cover the planned distance.
bool stretchTo(const Vector3& start, const Vector3& predicted, const Vector3& target, Vector3* v) {
    const float want = groundLength(target.x - start.x, target.z - start.z);
    const float got = groundLength(predicted.x - start.x, predicted.z - start.z);
    if (!(got > 0.0f)) return false;
    const float s = want / got;
    v->x *= s;
    v->z *= s;
    return true;
}

} // namespace kick_launch_detail

namespace AI {

void KICK_setHooks(const KickHooks* hooks) {
    kick_launch_detail::gHooks = hooks ? *hooks : KickHooks{};
}

float KICK_facingOf(const MatchPlayer* player) {
    if (!player || !std::isfinite(player->body.facing)) return BALL_NO_FACING;
    return player->body.facing;
}

float BALL_setAutoBackspin(float vy, float planarSpeed) {
    if (!(6.0f * vy > planarSpeed) || planarSpeed <= 0.0f) return 0.0f;
    SettingsDatabase& s = SettingsDatabase::Instance();
    float back = s.GetFloat("AUTO_BACKSPIN_MULTIPLIER") * vy / planarSpeed;
    const float limit = s.GetFloat("AUTO_BACKSPIN_LIMITER");
    if (back > limit) back = limit;
    return back < 0.0f ? 0.0f : back;
}

int BALL_kickWithVelocity(MatchPlayer* player, const Vector3& velocity, float spin, float,
                          int touchValue, uint32_t flags) {
    using namespace kick_launch_detail;
    if (!player) return KICK_NO_PLAYER;
    placeHere(false);
    BallState& b = BALL_get();
    if (flags & KICKF_KEEP_BOUNCE_POINT)
        b.flags |= BALLF_KEEP_BOUNCE_POINT;
    else
        b.flags &= ~BALLF_KEEP_BOUNCE_POINT;
    recordKicker(player, int(flags), touchValue);
    const float backspin = BALL_setAutoBackspin(velocity.y, octagonal(velocity));
    launch(player, velocity, spin, backspin, 25, KICK_facingOf(player));
    return KICK_LAUNCHED;
}

int BALL_rollToPoint(MatchPlayer* player, float vy, const Vector3& target, int ticks,
                     int touchKind) {
    using namespace kick_launch_detail;
    if (!player) return KICK_NO_PLAYER;
    if (ticks <= 0) return KICK_BAD_TICKS;
    placeHere(false);
    recordKicker(player, touchKind, 0);
    BallState& b = BALL_get();
    const Vector3 start = b.position;
    Vector3 v{(target.x - start.x) / float(ticks), vy, (target.z - start.z) / float(ticks)};
    const float facing = KICK_facingOf(player);
    launch(player, v, 0.0f, 0.0f, ticks, facing);
    if (noContactBefore(ticks)) {
        Vector3 predicted;
        BALL_getPredictedPos(ticks, true, &predicted);
        if (stretchTo(start, predicted, target, &v)) launch(player, v, 0.0f, 0.0f, ticks, facing);
    }
    return KICK_LAUNCHED;
}

int BALL_kickToLanding(MatchPlayer* player, const Vector3& target, int ticks, int touchKind) {
    using namespace kick_launch_detail;
    BallState& b = BALL_get();
    const float spin = b.spin;
    Vector3 v;
    BALL_solveGroundPass(b.position, target, float(ticks), 2.0f * b.tuning.maxVelocityXZ, &v);
    placeHere(false);
    recordKicker(player, touchKind, 0);
    launch(player, v, spin, 0.0f, 25, KICK_facingOf(player));
    b.firstBouncePoint = Vector3{target.x, 0.0f, target.z};
    b.firstBounceTick = ticks;
    return KICK_LAUNCHED;
}

int BALL_kickToTarget(const KickToTarget& kick) {
    using namespace kick_launch_detail;
    if (!kick.player) return KICK_NO_PLAYER;
    // The in-air solver (also the fallback of the bounce solver) takes 0..479 ticks only.
    if (kick.ticks < 0 || kick.ticks >= BALLPATH_SIZE) return KICK_REFUSED;
    BallState& b = BALL_get();
    placeHere(false);
    const Vector3 start = b.position;
    const float spin = kick.afterOneBounce ? 0.0f : kick.spin;
    Vector3 v;
    const bool bounced =
        kick.afterOneBounce && BALL_solveBounceToHeight(start, kick.target, kick.ticks, &v);
    if (!bounced) BALL_solveForTicks(start, kick.target, spin, kick.ticks, &v);
    recordKicker(kick.player, kick.touchKind, 0);
    const float backspin =
        kick.afterOneBounce ? 0.0f : BALL_setAutoBackspin(v.y, groundLength(v.x, v.z));
    const float facing = KICK_facingOf(kick.player);
    launch(kick.player, v, spin, backspin, kick.ticks, facing);
    if (!kick.correct || !noContactBefore(kick.ticks)) return KICK_LAUNCHED;
    Vector3 predicted;
    BALL_getPredictedPos(kick.ticks, true, &predicted);
    if (groundLength(predicted.x - kick.target.x, predicted.z - kick.target.z) <= 1.6f)
        return KICK_LAUNCHED;
    // Turn the horizontal velocity from the prediction's direction onto the target's and stretch
    // it by the distances, then fly once more.
    const float turn = MATH_atan2(kick.target.x - start.x, kick.target.z - start.z) -
                       MATH_atan2(predicted.x - start.x, predicted.z - start.z);
    if (!stretchTo(start, predicted, kick.target, &v)) return KICK_LAUNCHED;
    turnAboutVertical(&v.x, &v.z, turn);
    if (bounced && b.reAim.active && b.reAim.flightSerial == b.flightSerial)
        b.reAim.flightSerial = b.flightSerial + 1;
    launch(kick.player, v, spin, backspin, 30, facing);
    return KICK_LAUNCHED;
}

int BALL_launchToPoint(MatchPlayer* player, const Vector3& target, int ticks, float spin,
                       int touchKind) {
    using namespace kick_launch_detail;
    if (!player) return KICK_NO_PLAYER;
    BallState& b = BALL_get();
    const Vector3 start = b.position;
    Vector3 v;
    if (BALL_solveLaunchVelocity(start, target, ticks, spin, &v) & BALLSOLVE_REFUSED)
        return KICK_REFUSED;
    placeHere(false);
    recordKicker(player, touchKind, 0);
    const bool suppress = touchKind == KICK_TOUCH_SUPPRESS;
    const bool wasSuppressed = BALL_isCollisionSuppressed();
    if (suppress) BALL_setCollisionSuppression();
    const float facing = KICK_facingOf(player);
    launch(player, v, spin, 0.2f, 25, facing);
    b.firstBouncePoint = Vector3{target.x, 0.0f, target.z};
    b.firstBounceTick = ticks;
    Vector3 predicted;
    BALL_getPredictedPos(ticks, true, &predicted);
    if (suppress && !wasSuppressed) BALL_clearCollisionSuppression();
    if (!noContactBefore(ticks)) return KICK_LAUNCHED;
    const float miss = groundLength(predicted.x - target.x, predicted.z - target.z);
    if ((suppress || miss > 8.0f) && stretchTo(start, predicted, target, &v)) {
        launch(player, v, spin, 0.2f, 30, facing);
        b.firstBouncePoint = Vector3{target.x, 0.0f, target.z};
        b.firstBounceTick = ticks;
    }
    return KICK_LAUNCHED;
}

void BALL_makeSurface(BallSurface* surface, const Vector3& normal, float restitution,
                      const Vector3* velocity) {
    *surface = BallSurface{};
    surface->normal = normal;
    surface->direction = Vector3{1.0f, 0.0f, 0.0f};
    if (velocity) {
        const float len = std::sqrt(velocity->x * velocity->x + velocity->y * velocity->y +
                                    velocity->z * velocity->z);
        if (len > 0.0f) {
            surface->direction = {velocity->x / len, velocity->y / len, velocity->z / len};
            surface->speed = len;
        }
    }
    const bool beach = BALL_unlocks().beachBall != 0;
    surface->restitution = beach ? 1.0f : restitution;
    surface->friction = beach ? 1.0f : 0.8f;
}

bool BALL_deflectOffSurface(const BallSurface& surface, float turn, float scale, bool mirror,
                            bool aim, float aimHeading, float secondTurn, Vector3* velocity,
                            float* spinOut) {
    using namespace kick_launch_detail;
    const BallState& b = BALL_get();
    SettingsDatabase& s = SettingsDatabase::Instance();
    // 1. The surface placed: mirrored, turned about the vertical, the normal turned back.
    Vector3 dir = surface.direction, n = surface.normal;
    if (mirror) {
        dir.x = -dir.x;
        n.x = -n.x;
    }
    turnAboutVertical(&dir.x, &dir.z, turn);
    turnAboutVertical(&n.x, &n.z, turn - secondTurn);
    // 2. Its velocity, and the contact point moved by the incoming spin.
    const float e = surface.restitution, f = surface.friction;
    const Vector3 sv{scale * surface.speed * dir.x, scale * surface.speed * dir.y,
                     scale * surface.speed * dir.z};
    const float push = s.GetFloat("SPIN_EFFECT_MULTIPLIER") * f * b.spin * 10.0f;
    const Vector3 t{5.85f * n.z, 0.0f, -5.85f * n.x};
    // 3. Relative velocity; a ball moving away does not touch.
    const Vector3 u{b.velocity.x - sv.x - push * t.x, b.velocity.y - sv.y - push * t.y,
                    b.velocity.z - sv.z - push * t.z};
    const float un = u.x * n.x + u.y * n.y + u.z * n.z;
    if (un > 0.0f) return false;
    // 4. Reflect the normal part, take friction off the tangential part.
    const Vector3 tan{u.x - un * n.x, u.y - un * n.y, u.z - un * n.z};
    Vector3 v{b.velocity.x - (1.0f + e) * un * n.x - (1.0f - f) * tan.x,
              b.velocity.y - (1.0f + e) * un * n.y - (1.0f - f) * tan.y,
              b.velocity.z - (1.0f + e) * un * n.z - (1.0f - f) * tan.z};
    // 5. An aimed contact sends the ball along the aim heading.
    if (aim || surface.hasAim) {
        const float h = aim ? aimHeading : surface.aimHeading;
        const float planar = groundLength(v.x, v.z);
        v.x = planar * MATH_sin(h);
        v.z = planar * MATH_cos(h);
    }
    // 6. Spin made by the sliding contact.
    const float c = -5.85f * (n.z * tan.x - n.x * tan.z);
    float spin = b.spin - s.GetFloat("SPIN_CREATION_MULTIPLIER") * c * (1.0f - f) * 0.0015f;
    spin = spin < -0.04f ? -0.04f : (spin > 0.04f ? 0.04f : spin);
    *velocity = v;
    *spinOut = spin;
    return true;
}

bool BALL_kickAtTarget(MatchPlayer* player, const BallSurface& surface, float turn, float scale,
                       bool mirror, bool aim, float aimHeading) {
    using namespace kick_launch_detail;
    Vector3 v;
    float spin;
    if (!BALL_deflectOffSurface(surface, turn, scale, mirror, aim, aimHeading, 0.0f, &v, &spin)) {
        if (gHooks.keepersMissedDeflection) gHooks.keepersMissedDeflection();
        return false;
    }
    recordKicker(player, 0, 1);
    launch(player, v, spin, 0.0f, 25, player ? KICK_facingOf(player) : 0.0f);
    return true;
}

bool BALL_deflectFromBody(MatchPlayer* player, const Vector3& normal, float restitution,
                          const Vector3& surfaceVelocity) {
    BallSurface s;
    BALL_makeSurface(&s, normal, restitution, &surfaceVelocity);
    return BALL_kickAtTarget(player, s, 0.0f, 1.0f, false, false, 0.0f);
}

bool BALL_wouldDeflect(const Vector3& normal, const Vector3& surfaceVelocity) {
    BallSurface s;
    BALL_makeSurface(&s, normal, 0.8f, &surfaceVelocity);
    s.restitution = 0.8f;
    s.friction = 0.8f;
    Vector3 v;
    float spin;
    if (!BALL_deflectOffSurface(s, 0.0f, 1.0f, false, false, 0.0f, 0.0f, &v, &spin)) return false;
    BALL_get().spin = spin;
    return true;
}

bool BALL_previewDeflection(const BallSurface& surface, Vector3* velocity, float* spin, float turn,
                            float scale, bool mirror, bool aim, float aimHeading,
                            float secondTurn) {
    return BALL_deflectOffSurface(surface, turn, scale, mirror, aim, aimHeading, secondTurn,
                                  velocity, spin);
}

int BALL_bounceOffPlayer(MatchPlayer* player, const BallSurface& surface, float turn, float scale) {
    using namespace kick_launch_detail;
    if (!player) return KICK_NO_PLAYER;
    const BallState& b = BALL_get();
    Vector3 dir = surface.direction, n = surface.normal;
    turnAboutVertical(&dir.x, &dir.z, turn);
    turnAboutVertical(&n.x, &n.z, turn);
    const Vector3 S{scale * surface.speed * dir.x, scale * surface.speed * dir.y,
                    scale * surface.speed * dir.z};
    const Vector3 u{b.velocity.x - S.x, b.velocity.y - S.y, b.velocity.z - S.z};
    float E = u.x * n.x + u.y * n.y + u.z * n.z;
    if (E > 0.0f) E = 0.0f;
    const float e = surface.restitution, f = surface.friction;
    const Vector3 v{S.x, b.velocity.y - (1.0f + e) * E * n.y - (1.0f - f) * (u.y - E * n.y), S.z};
    if (gHooks.blockContacts) gHooks.blockContacts(player, 5);
    recordKicker(player, 0, BALL_get().launchedByPlayer);
    launch(player, v, 0.0f, 0.0f, 25, KICK_facingOf(player));
    return KICK_LAUNCHED;
}

} // namespace AI

namespace kick_launch_align_detail {

AI::KeeperAlignHooks gAlign{};

// The goalkeeper of the goal the ball travels towards: of the two keepers, the one further along
// the ball's z velocity; null when the ball does not move along the pitch.
AI::MatchPlayer* keeperAhead(float vz) {
    if (vz == 0.0f) return nullptr;
    AI::MatchPlayer* a = AI::MATCH_team(0).goalkeeper;
    AI::MatchPlayer* b = AI::MATCH_team(1).goalkeeper;
    if (!a || !b) return a ? a : b;
    const float sa = a->body.position.z * vz, sb = b->body.position.z * vz;
    return sa >= sb ? a : b;
}

// The keeper stands near the ball's line to the entry: projected at a fraction in (0, 1.5) of it
// and within 59.2 units of it (ground plane).
bool nearLine(const Vector3& from, const Vector3& to, const Vector3& keeper) {
    const float lx = to.x - from.x, lz = to.z - from.z;
    const float len2 = lx * lx + lz * lz;
    if (!(len2 > 0.0f)) return false;
    const float t = ((keeper.x - from.x) * lx + (keeper.z - from.z) * lz) / len2;
    if (!(t > 0.0f && t < 1.5f)) return false;
    const float px = from.x + t * lx - keeper.x, pz = from.z + t * lz - keeper.z;
    return px * px + pz * pz <= 59.2f * 59.2f;
}

} // namespace kick_launch_align_detail

namespace AI {

void KICK_setKeeperAlignHooks(const KeeperAlignHooks* hooks) {
    kick_launch_align_detail::gAlign = hooks ? *hooks : KeeperAlignHooks{};
}

void KICK_clearKeeperAlerts() {
    const KeeperAlignHooks& h = kick_launch_align_detail::gAlign;
    if (!h.clearAlert) return;
    for (int side = 0; side < 2; ++side)
        if (MatchPlayer* keeper = MATCH_team(side).goalkeeper) h.clearAlert(keeper);
}

void BALL_alignShotWithKeeper(MatchPlayer* kicker, float spin, int kind, int keeperA, int keeperB) {
    using namespace kick_launch_align_detail;
    const KeeperAlignHooks& h = gAlign;
    BallState& b = BALL_get();
    const PitchGeometry& f = FIELD_get();
    // 1. The keeper facing the shot, able to react.
    MatchPlayer* keeper = keeperAhead(b.velocity.z);
    if (!kicker || !keeper) return;
    const int end = b.velocity.z > 0.0f ? 1 : 0;
    if (MATCH_team(keeper->side).possessionMark) return;
    if (!FIELD_isInPenaltyAreaOf(end, keeper->body.position)) return;
    if (h.inSpecialPlayback && h.inSpecialPlayback(keeper)) return;
    // 2. He forgets what he was about to do.
    if (h.clearTransient) h.clearTransient(keeper);
    const bool cancelled = h.cancelPending && h.cancelPending(keeper, b.flightSerial);
    MatchPlayer* other = MATCH_team(keeper->side == 1 ? 0 : 1).goalkeeper;
    if (other && other != keeper && h.clearAlert) h.clearAlert(other);
    // 3. Where the shot crosses the line.
    Vector3 ahead;
    BALL_getPredictedPos(91, true, &ahead);
    const BallPath& path = b.path;
    Vector3 entry;
    int offset = 0;
    uint32_t flags = 0;
    bool found = false;
    if (BALLPATH_isGoalPredicted() &&
        BALL_getPathEvent(path.events[BPE_GOAL], &entry, &offset, &flags) &&
        !(flags & BPF_OBSTACLE))
        found = true;
    if (!found) found = BALL_getPathEvent(path.events[BPE_OUT], &entry, &offset, &flags);
    if (!found || offset >= 91) return;
    const bool penaltyKind = kind == 4 || kind == 6;
    const int missKind = penaltyKind ? 2 : 1;
    bool overBar = false, wide = false;
    int saveKind = 0;
    if (!nearLine(b.position, entry, keeper->body.position)) {
        const float ax = std::fabs(entry.x);
        if (!(ax <= f.halfWidth - 160.0f && ax <= f.goalHalfWidth + 64.0f &&
              entry.y <= f.crossbarHeight + 19.2f))
            return;
        overBar = entry.y > f.crossbarHeight;
        // A shot in open play that crosses the line outside the post, away from him, is going
        // wide: he dives for it but leaves it, since his save would turn the flight onto his
        // hands and keep in play a ball that was running out for a goal kick.
        wide = !penaltyKind && ax > f.goalHalfWidth;
    }
    // 4. The kind of save. A kick that never went through shot preparation is judged as the
    // kicker's shot all the same: his accuracy, the range and the angle weigh on the keeper.
    if (overBar || wide || cancelled) {
        saveKind = missKind;
    } else if (h.saveChoice) {
        const ShotStandIn standIn(kicker, kicker->body.position, GEOM_headingTo(b.position, entry));
        if (!h.saveChoice(keeper)) saveKind = missKind;
    }
    // 5. His plan.
    if (!h.planSave) return;
    Vector3 point;
    int tick = 0;
    if (!h.planSave(keeper, saveKind, BALL_getMaxHeight(), overBar, keeperA, keeperB, &point,
                    &tick))
        return;
    // 6. The ball sent to meet him.
    if (saveKind != 1) {
        if (point.y < 16.0f && kind == 2) {
            BALL_launchToPoint(kicker, point, tick, spin, KICK_TOUCH_SUPPRESS);
        } else if (BALL_getMaxHeight() < 24.0f && b.position.y <= 8.0f && point.y < 24.0f) {
            point.y = 0.0f;
            BALL_launchToPoint(kicker, point, tick, 0.0f, KICK_TOUCH_SUPPRESS);
        } else {
            // The solver reads the flight tables: for a long flight under an override that is
            // asked for but not flying yet, the first rows are rebuilt for the override and put
            // back after the launch.
            const bool rebuild =
                tick >= 31 && BALL_isPhysicsOverrideRequested() && !BALL_isPhysicsOverrideActive();
            const int rows = tick + 1 < BALLTAB_ROWS ? tick + 1 : BALLTAB_ROWS;
            BallTables& t = BALL_tables();
            uint16_t travel[BALLTAB_ROWS], curve[BALLTAB_ROWS];
            if (rebuild) {
                std::copy_n(t.travel, rows, travel);
                std::copy_n(t.curve, rows, curve);
                BALL_reconcilePhysicsOverride();
                BALL_rebuildFlightRows(rows);
            }
            BALL_kickToTarget({kicker, point, tick, spin, KICK_TOUCH_SUPPRESS, false, true});
            if (rebuild) {
                std::copy_n(travel, rows, t.travel);
                std::copy_n(curve, rows, t.curve);
            }
        }
    }
    // 7.
    if (h.stampPlan) h.stampPlan(keeper, b.flightSerial);
}

} // namespace AI
