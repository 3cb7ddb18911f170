/*
 * Moves the match ball, held in one static BallState, along a flight path that is simulated ahead
 * of time into a ring buffer. BALL_update is the step's entry point: unless the ball is held, it
 * has the path extended, and BALL_advance then walks it tick by tick, turning the flags of each
 * entry into state changes and bus events before the rotation is updated. BALL_placeAt puts the
 * ball down and starts a new path with zero velocity, and BALL_reset builds on it. BALL_init has
 * to come first, as it clears the record, loads the tuning and empties the path.
 */
#include "match/ball.h"

#include <cmath>
#include <cstring>

#include "match/ball_flight.h"
#include "match/ball_goal.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/settings_database.h"

namespace ball_detail {

AI::BallState gBall{};
// Either pointer may be null, so handle and teamOf test theirs before calling and answer -1
// instead.
AI::BallWorldHooks gHooks{};
float gGroundBlendRate = 0.0f;

// How far beyond the lines a ball may be placed (a throw-in taker or a player fetching the ball
// stands there): ten yards.
constexpr float kPlaceMargin = 480.0f;
constexpr float kPlaceMaxHeight = 2000.0f;

// Event payloads: a record written at byte offsets.
struct Payload {
    // As large as any payload the bus copies, whatever size a subscriber registered.
    unsigned char bytes[MatchEventBus::kMaxPayloadBytes] = {};
    // Copying with memcpy lets a value sit at any byte offset without alignment or aliasing
    // trouble. A vector takes 12 bytes, so putV at 24 fills bytes 24 to 35.
    void putF(int at, float v) { std::memcpy(bytes + at, &v, 4); }
    void putI(int at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
    void putV(int at, const Vector3& v) {
        putF(at, v.x);
        putF(at + 4, v.y);
        putF(at + 8, v.z);
    }
};

int32_t handle(const AI::MatchPlayer* player) {
    if (!player) return -1;
    return gHooks.playerHandle ? gHooks.playerHandle(player) : -1;
}

// -1 stands for no player as well as for no hook, and equals neither side 0 nor side 1.
int teamOf(const AI::MatchPlayer* player) {
    return player && gHooks.teamOf ? gHooks.teamOf(player) : -1;
}

bool shootOutRunning() {
    return AI::MATCH_state().periodKind == 4;
}

// An event step that lies in the simulated part of the path ahead of the ball.
bool stepAhead(const AI::BallState& ball, int step) {
    return step >= ball.ticksSinceLaunch && step < ball.path.step;
}

// A ball wholly beyond a touchline or beyond a goal line outside the goal mouth. Its path flags a
// ball that crosses a line; this also catches one that never crossed (it was put into play from
// outside), which is no more in play than one that did.
bool whollyOutside(const AI::BallState& b) {
    // The radius is added because a ball that still overhangs the line is in play: with a radius
    // of 6.75 the centre must be more than 6.75 past the touchline.
    const AI::PitchGeometry& g = AI::FIELD_get();
    const Vector3& p = b.position;
    if (std::fabs(p.x) > g.halfWidth + b.radius) return true;
    return std::fabs(p.z) > g.halfLength + b.radius && std::fabs(p.x) > g.goalHalfWidth + b.radius;
}

// A practice attempt that is over starts again: the corner practice once the ball drops at or
// beyond a penalty-area line (still in play, and not about to leave it), the set-piece practice
// once it is back towards halfway or the other side has it (or touched it last). An attempt runs
// at least 150 ticks first.
void practiceCheckAtBounce(const AI::BallState& b) {
    const AI::MatchState& m = AI::MATCH_state();
    const int mode = m.practiceMode;
    // Modes 3 and 4 get the corner test, 5 to 16 the set-piece test further down.
    if (mode < 3 || mode > 16 || m.tick - m.phaseChangeTick < 150) return;
    const AI::PitchGeometry& g = AI::FIELD_get();
    if (mode <= 4) {
        if (std::fabs(b.position.z) >= g.penaltyAreaLine && !(b.flags & AI::BALLF_OUT) &&
            !AI::BALLPATH_isOutPredicted())
            AI::RULES_startPracticeRestart(true);
        return;
    }
    // The practising side is team 1 when it has a human player, otherwise team 0.
    const int practising = AI::MATCH_team(1).humanCount > 0 ? 1 : 0;
    const int owner = teamOf(b.owner);
    const int toucher = teamOf(b.lastToucher);
    // With a halfLength of 3000 the first test holds once the ball is within 1000 of halfway. The
    // last toucher counts only while the ball is free or owned by the practising side.
    const bool over = std::fabs(b.position.z) < g.halfLength / 3.0f ||
                      (b.owner && owner != practising) ||
                      ((!b.owner || owner == practising) && b.lastToucher && toucher != practising);
    if (over) AI::RULES_restartPracticeSetPlay(true);
}

bool finite(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace ball_detail

namespace AI {

BallState& BALL_get() {
    return ball_detail::gBall;
}

void BALL_stampTrapRollAway(MatchPlayer* trapper) {
    // The stamp holds for the current flight only: once flightSerial changes, BALL_isTrapRollAway
    // turns false without anyone clearing it.
    ball_detail::gBall.trapRollSerial = ball_detail::gBall.flightSerial;
    ball_detail::gBall.trapRollPlayer = trapper;
}

bool BALL_isTrapRollAway() {
    const BallState& b = ball_detail::gBall;
    // The player test is needed because after BALL_init both serials are 0 and would match with no
    // trap made.
    return b.trapRollPlayer && b.trapRollSerial == b.flightSerial;
}

void BALL_setWorldHooks(const BallWorldHooks* hooks) {
    // The struct is copied, so the caller's need not outlive the call; null goes back to no hooks.
    ball_detail::gHooks = hooks ? *hooks : BallWorldHooks{};
}

const BallWorldHooks& BALL_hooks() {
    return ball_detail::gHooks;
}

void BALL_checkTuning() {
    // What the flight recursion can run with: gravity pulls down, drag and rolling take a part of
    // the speed each step without reversing it, a bounce gives back less than it took. The
    // defaults are the shipped ball's (data/ini/ball.ini).
    struct Range {
        const char* key;
        float low, high, fallback;
    };
    static const Range kRanges[] = {
        {"BALL_GRAVITY", -2.0f, -0.001f, -0.206f},
        {"BALL_AIR_RESISTANCE_XZ", 0.0f, 0.5f, 0.006f},
        {"BALL_AIR_RESISTANCE_Y", 0.0f, 0.5f, 0.002f},
        {"MAX_BALL_VELOCITY_XZ", 1.0f, 200.0f, 36.0f},
        {"MAX_BALL_VELOCITY_Y", 1.0f, 200.0f, 25.0f},
        {"BALL_ROLLING_COEFF", 0.5f, 0.9999f, 0.997f},
        {"BALL_BOUNCE_COEFF_XZ", 0.0f, 1.0f, 0.75f},
        {"BALL_BOUNCE_DAMPING", 0.0f, 100.0f, 1.46f},
        {"BALL_NL_BOUNCE_DAMPING_SPEED", 0.0f, 100.0f, 2.1f},
        {"BALL_L_BOUNCE_DAMPING", 0.0f, 0.99f, 0.35f},
        {"RAIN_BALL_ROLLING_COEFF", 0.5f, 0.9999f, 0.9972f},
        {"RAIN_BALL_BOUNCE_COEFF_XZ", 0.0f, 1.0f, 0.85f},
        {"RAIN_BALL_BOUNCE_DAMPING", 0.0f, 100.0f, 1.6f},
        {"RAIN_BALL_NL_BOUNCE_DAMPING_SPEED", 0.0f, 100.0f, 1.95f},
        {"RAIN_BALL_L_BOUNCE_DAMPING", 0.0f, 0.99f, 0.3f},
    };
    SettingsDatabase& s = SettingsDatabase::Instance();
    for (const Range& r : kRanges) {
        const int type = s.GetType(r.key);
        if (type == SETTINGS_TYPE_NONE) continue; // an absent key is the caller's choice
        const bool number = type == SETTINGS_TYPE_INT || type == SETTINGS_TYPE_FLOAT;
        const float value = number ? s.GetFloat(r.key) : 0.0f;
        // Both bounds are allowed values. A BALL_GRAVITY of 0.5, for instance, lies above -0.001
        // and is replaced by -0.206.
        if (number && value >= r.low && value <= r.high) continue; // NaN fails both tests
        if (number)
            PRINT_printf("BALL - \"%s\" %g is outside %g..%g, which the ball's flight can run "
                         "with: %g is kept.\n",
                         r.key, double(value), double(r.low), double(r.high), double(r.fallback));
        else
            PRINT_printf("BALL - \"%s\" \"%.30s\" is not a number: %g is kept.\n", r.key,
                         s.GetString(r.key) ? s.GetString(r.key) : "", double(r.fallback));
        // The fallback is written back to the database, so whoever reads the key later gets it
        // too. BALL_init therefore runs this check before BALL_loadTuning.
        s.SetFloat(r.key, r.fallback);
    }
}

void BALL_loadTuning(BallState* ball, int weather) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    // Rain has its own set of five bounce and rolling keys; drag and gravity are read from the
    // same keys in any weather.
    const bool rain = weather == 1;
    BallTuning& t = ball->tuning;
    t.bounceCoeffXZ = s.GetFloat(rain ? "RAIN_BALL_BOUNCE_COEFF_XZ" : "BALL_BOUNCE_COEFF_XZ");
    t.rollingCoeff = s.GetFloat(rain ? "RAIN_BALL_ROLLING_COEFF" : "BALL_ROLLING_COEFF");
    t.bounceDamping = s.GetFloat(rain ? "RAIN_BALL_BOUNCE_DAMPING" : "BALL_BOUNCE_DAMPING");
    t.nlBounceDampingSpeed =
        s.GetFloat(rain ? "RAIN_BALL_NL_BOUNCE_DAMPING_SPEED" : "BALL_NL_BOUNCE_DAMPING_SPEED");
    t.lBounceDamping = s.GetFloat(rain ? "RAIN_BALL_L_BOUNCE_DAMPING" : "BALL_L_BOUNCE_DAMPING");
    // The zeroes replace whichever weather's damping was just read, so this has to follow the
    // reads.
    if (BALL_unlocks().beachBall) {
        t.bounceDamping = 0.0f;
        t.nlBounceDampingSpeed = 0.0f;
        t.lBounceDamping = 0.0f;
    }
    // The drag and gravity keys are bound: a later write to the key reaches the record at once.
    t.airResistanceXZ = s.GetFloat("BALL_AIR_RESISTANCE_XZ");
    t.airResistanceY = s.GetFloat("BALL_AIR_RESISTANCE_Y");
    t.gravity = s.GetFloat("BALL_GRAVITY");
    // The bound addresses lie inside *ball, so the record passed in must stay where it is for as
    // long as the bindings exist.
    s.BindFloat("BALL_AIR_RESISTANCE_XZ", &t.airResistanceXZ);
    s.BindFloat("BALL_AIR_RESISTANCE_Y", &t.airResistanceY);
    s.BindFloat("BALL_GRAVITY", &t.gravity);
    // The last argument is the share of speed lost in rolling: a coefficient of 0.997 gives 0.003.
    // The constants come from the values as they are now, so code that sets drag or gravity in the
    // record afterwards has to compute them again, as BALL_init does for the beach ball.
    BALL_computeFlightConstants(t.airResistanceY, t.gravity, 1.0f - t.rollingCoeff);
}

void BALL_init() {
    using namespace ball_detail;
    SettingsDatabase& s = SettingsDatabase::Instance();
    BallState& b = gBall;
    // Also nulls the player pointers in the record. Fields for which 0 is a real value, such as
    // possessionTeam and the bounce ticks, are set to -1 further down.
    std::memset(&b, 0, sizeof(b));
    BALL_clearCarry();
    BALL_resetPhysicsOverride();
    BALL_clearCollisionSuppression();
    // The unlocks are read before the radius and the tuning because both depend on beachBall.
    BALL_unlocks().beachBall = s.GetInt("AI_UNLOCK/BEACH_BALL") != 0;
    BALL_unlocks().invisibleWalls = s.GetInt("AI_UNLOCK/INVISIBLE_WALLS") != 0;
    b.radius = BALL_unlocks().beachBall ? 20.25f : 6.75f;
    b.invRadius = 1.0f / b.radius;
    b.possessionTeam = -1;
    BALL_checkTuning();
    BALL_loadTuning(&b, s.GetInt("OPTIONS/WEATHER"));
    b.tuning.maxVelocityXZ = s.GetFloat("MAX_BALL_VELOCITY_XZ");
    b.tuning.maxVelocityY = s.GetFloat("MAX_BALL_VELOCITY_Y");
    // This has to come after BALL_loadTuning, which fills these three fields from the settings and
    // would overwrite them.
    if (BALL_unlocks().beachBall) {
        b.tuning.airResistanceXZ = 0.01f;
        b.tuning.airResistanceY = 0.001f;
        b.tuning.gravity = -0.1f;
        BALL_computeFlightConstants(b.tuning.airResistanceY, b.tuning.gravity,
                                    1.0f - b.tuning.rollingCoeff);
    }
    BALL_loadGroundTuning();
    gGroundBlendRate = s.GetFloat("BALL_ROTATION_BLENDRATE_WITH_GROUND");
    QUAT_identity(&b.shownOrientation);
    QUAT_identity(&b.rotationPerTick);
    // 0 would be a valid tick, so -1 marks that there is none; BALL_advance tests firstBounceTick
    // >= 0 before using it.
    b.firstBounceTick = -1;
    b.descentTick = -1;
    BALLPATH_clear(&b.path);
    b.path.atRest = 1;
    // The launch solvers read the ball tables of this weather from here on.
    BALL_loadTables();
}

void BALL_shutdown() {
    using namespace ball_detail;
    // The tuning bindings stay: the record is static and lives as long as the process.
    BALL_clearCarry();
    BALL_resetPhysicsOverride();
    BALL_clearCollisionSuppression();
    BALL_clearCollisionGeometry();
    // Drops the function pointers, so handle and teamOf answer -1 until hooks are set again.
    gHooks = BallWorldHooks{};
}

float BALL_getRadius() {
    return ball_detail::gBall.radius;
}

// Counts the vertical part too, unlike planarSpeed. Velocity is the move made in one tick, so the
// result is distance per tick.
float BALL_getSpeed() {
    const Vector3& v = ball_detail::gBall.velocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float BALL_headingToPoint(const Vector3& point) {
    const Vector3& p = ball_detail::gBall.position;
    const float dx = point.x - p.x, dz = point.z - p.z;
    // A point straight above or below the ball has no heading, so 0 is returned. Otherwise the
    // arguments have the same order as for b.heading in BALL_update, which makes the two angles
    // comparable.
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    return MATH_atan2(dx, dz);
}

void BALL_advance(int n) {
    using namespace ball_detail;
    BallState& b = gBall;
    BallPath& path = b.path;
    MatchState& match = MATCH_state();
    for (int i = 0; i < n; ++i) {
        // The walk never takes an entry that was not simulated.
        if (path.ahead == 0) BALL_simulate(&b, &path, 1);
        // Saved before the entry overwrites them, because the net and goal-frame events report the
        // ball as it was before the contact.
        const float startSpeed = b.planarSpeed;
        const Vector3 startPos = b.position;
        const Vector3 startVel = b.velocity;
        // ticksSinceLaunch is only raised after the loop, so i is added here: with 40 ticks gone
        // and n = 2 the steps are 40 and 41. The apex and bounce lists are compared with this
        // number.
        const int entryStep = b.ticksSinceLaunch + i;

        // 1. Take the entry.
        const BallPathEntry& e = path.ring[path.readIndex];
        b.previousPosition = b.position;
        b.position = {e.x, e.y, e.z};
        // Taken from the two positions, so it is the distance really covered this tick, including
        // any change the path made at a contact.
        b.velocity = {b.position.x - b.previousPosition.x, b.position.y - b.previousPosition.y,
                      b.position.z - b.previousPosition.z};
        b.planarSpeed = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
        b.stepFlags = e.flags;
        const uint32_t f = e.flags;

        // 2. Out of play, unless the referee misses it; a ball that touched a line and came back
        // may be called out by mistake.
        const bool calledOut = REF_badCallBallOut(f);
        const bool missed = REF_missBallOut(f);
        // A mistaken out call wins over a miss. A miss hides both the path's flags and the
        // position test, which itself applies only in open play.
        const bool out =
            calledOut ||
            (!missed &&
             ((f & BPF_OUT) || (f & (BPF_NET_ROOF_OUT | BPF_NET_SIDE_OUT_A | BPF_NET_SIDE_OUT_B)) ||
              (match.phase == PHASE_IN_PLAY && whollyOutside(b))));
        if (out) {
            // In other phases an out ball changes nothing here, and BALLF_OUT keeps the value it
            // had.
            if (match.phase == PHASE_IN_PLAY || match.phase == PHASE_FREE_KICK ||
                shootOutRunning()) {
                b.flags &= ~BALLF_HELD;
                b.flags |= BALLF_OUT;
                // After a mistaken call the restart point is the spot before this tick's move,
                // otherwise the spot where the ball is now.
                b.restartPoint = calledOut ? b.previousPosition : b.position;
                // Pushes the point one unit further from halfway, by the sign of the ball's z:
                // 2500 becomes 2501 and -2500 becomes -2501.
                b.restartPoint.z += b.position.z > 0.0f ? 1.0f : -1.0f;
                if (path.events[BPE_GOAL] >= 0) b.flags |= BALLF_GOAL;
                Payload pl;
                pl.putI(0, handle(b.previousOwner));
                pl.putV(24, b.position);
                MatchEventBus::Fire(61, pl.bytes);
            }
        } else {
            b.flags &= ~BALLF_OUT;
        }

        // 3. Net.
        if (f & BPF_NET_ANY) {
            // The lowest set bit from bit 16 upwards gives the kind: 0x10000 is 1, 0x40000 is 3.
            // Every flag in BPF_NET_ANY must lie in that range, or the loop has no bit to stop at.
            int kind = 1;
            while (!(f & (0x10000u << (kind - 1))))
                ++kind;
            b.netContactKind = kind;
            // Only the first tick of a contact fires the events; netState then stays above 0 until
            // a tick without net flags sets it back.
            if (b.netState == 0) {
                Payload p69;
                p69.putV(0, startVel);
                p69.putV(12, startPos);
                p69.putI(24, kind);
                MatchEventBus::Fire(69, p69.bytes);
                Payload p70;
                p70.putF(0, startSpeed);
                p70.putV(4, startPos);
                MatchEventBus::Fire(70, p70.bytes);
            }
            b.holder = nullptr;
            if (b.owner) BALL_releaseOwner(b.owner, false, true);
            b.netState = (f & BPF_IN_NET) ? 2 : 1;
        } else {
            b.netState = 0;
            b.netContactKind = 0;
        }

        // 4, 5. Goal frame.
        if (f & (BPF_POST | BPF_CROSSBAR)) {
            // When the path still has a goal ahead, the touch kinds are left alone, so a shot that
            // goes in off the frame keeps its own.
            if (!stepAhead(b, path.events[BPE_GOAL]) && !shootOutRunning()) {
                b.previousTouchKind = b.touchKind;
                b.comingTouchKind = 64;
            }
            Payload pl;
            pl.putF(0, startSpeed);
            pl.putV(4, startPos);
            const int side = b.possessionTeam;
            pl.putI(16, side);
            // possessionTeam may be -1, which must not be used as an index.
            pl.putI(20, side == 0 || side == 1 ? match.sideDirection[side] : 0);
            // A hit in the angle can carry both flags, and then both events are fired.
            if (f & BPF_POST) MatchEventBus::Fire(65, pl.bytes);
            if (f & BPF_CROSSBAR) MatchEventBus::Fire(66, pl.bytes);
        }

        // 6. Invisible wall.
        if (f & BPF_INVISIBLE_WALL) {
            b.holder = nullptr;
            b.flags |= BALLF_WALL;
            MatchEventBus::Fire(67, nullptr);
        }

        // 7. Apex: the list's first entry is the one reached (a list entry is only dropped once
        // the ball has actually reached it).
        if ((f & BPF_APEX) && path.apexCount > 0 && path.apexes[0] <= entryStep) {
            std::memmove(path.apexes, path.apexes + 1, (path.apexCount - 1) * sizeof(int16_t));
            path.apexCount--;
            if (path.apexCount > 0) {
                // readIndex still points at the current entry, so off counts slots from it: at
                // step 40 an apex at step 55 is 15 slots on. Requiring off < ahead keeps the
                // lookup within simulated entries.
                const int off = path.apexes[0] - entryStep;
                if (off > 0 && off < path.ahead)
                    b.apexHeight = path.ring[(path.readIndex + off) % BALLPATH_SIZE].y;
            }
        }

        // 8. Bounce.
        if (f & BPF_BOUNCE) {
            Payload p71;
            p71.putV(0, b.velocity);
            p71.putV(12, b.position);
            MatchEventBus::Fire(71, p71.bytes);
            Payload p68;
            p68.putF(36, b.planarSpeed);
            p68.putV(40, b.position);
            // Tells subscribers whether the ball was owned when it bounced; the bytes before
            // offset 36 stay zero.
            p68.bytes[52] = b.owner ? 1 : 0;
            MatchEventBus::Fire(68, p68.bytes);
            practiceCheckAtBounce(b);
            // A weak first landing carries the bounce flag without being listed; only drop a
            // listed bounce that the ball has reached.
            if (path.bounceCount > 0 && path.bounces[0] <= entryStep) {
                std::memmove(path.bounces, path.bounces + 1,
                             (path.bounceCount - 1) * sizeof(int16_t));
                path.bounceCount--;
                // BALLF_KEEP_BOUNCE_POINT freezes firstBouncePoint. Without it the point moves on
                // to the next listed bounce, with y set to 0 for the ground.
                if (!(b.flags & BALLF_KEEP_BOUNCE_POINT) && path.bounceCount > 0) {
                    const int off = path.bounces[0] - entryStep;
                    if (off > 0 && off < path.ahead) {
                        const BallPathEntry& nb = path.ring[(path.readIndex + off) % BALLPATH_SIZE];
                        b.firstBouncePoint = {nb.x, 0.0f, nb.z};
                    }
                }
            }
            // Counts weak landings that were not listed as well, so it can run ahead of the number
            // of entries dropped from the list.
            b.bounceCount++;
        }

        // 9. On the ground.
        if (f & BPF_ON_GROUND) b.apexHeight = 0.0f;

        // 10. Move on.
        path.readIndex = path.readIndex + 1 == BALLPATH_SIZE ? 0 : path.readIndex + 1;
        // ahead and freeSlots always change by opposite amounts here. Taking the last entry puts
        // the ring back to its empty state, and the next turn of the loop simulates one more.
        if (path.ahead > 1) {
            path.ahead--;
            path.freeSlots++;
        } else {
            path.writeIndex = -1;
            path.readIndex = 0;
            path.ahead = 0;
            path.freeSlots = BALLPATH_SIZE;
        }
    }
    b.ticksSinceLaunch += n;
    // Once the first bounce is behind it, the ball's own position stands in as the bounce point.
    if (b.firstBounceTick >= 0 && b.ticksSinceLaunch > b.firstBounceTick)
        b.firstBouncePoint = b.position;
    BALL_updateRotation();
}

void BALL_update() {
    using namespace ball_detail;
    BallState& b = gBall;
    // A held ball does not walk its path, so neither its position nor its rotation is changed
    // here.
    if (BALL_isHeldThisStep()) {
        b.holder = BALL_carrier();
        return;
    }
    BALL_setCarrier(nullptr);
    int n = MATCH_state().stepTicks;
    if (n < 1) n = 1;
    // Asks for 15 simulated steps per tick, 30 for a two-tick step, so predictions have entries
    // well beyond the n that are about to be used.
    BALL_simulate(&b, &b.path, 15 * n);
    BALL_advance(n);
    b.heading = MATH_atan2(b.velocity.x, b.velocity.z);
}

int BALL_placeAt(const Vector3& point, bool keepHolder) {
    using namespace ball_detail;
    // NaN has to be refused here, because it fails every comparison below and would pass through
    // the clamping unchanged.
    if (!finite(point)) return BALL_PLACE_REJECTED;
    const PitchGeometry& g = FIELD_get();
    Vector3 p = point;
    int result = BALL_PLACED;
    const float hw = g.halfWidth + kPlaceMargin, hl = g.halfLength + kPlaceMargin;
    if (p.x < -hw || p.x > hw || p.z < -hl || p.z > hl || p.y < 0.0f || p.y > kPlaceMaxHeight) {
        // With a halfWidth of 1600 the limit is 2080, so an x of 2300 becomes 2080 and the caller
        // gets BALL_PLACED_CLAMPED.
        p.x = p.x < -hw ? -hw : (p.x > hw ? hw : p.x);
        p.z = p.z < -hl ? -hl : (p.z > hl ? hl : p.z);
        p.y = p.y < 0.0f ? 0.0f : (p.y > kPlaceMaxHeight ? kPlaceMaxHeight : p.y);
        result = BALL_PLACED_CLAMPED;
    }
    BallState& b = gBall;
    // BALLF_OWN_GOAL is not among these; BALL_reset clears it itself.
    b.flags &= ~(BALLF_GOAL | BALLF_WALL | BALLF_KEEP_BOUNCE_POINT);
    b.flags |= BALLF_PLACED;
    b.spin = 0.0f;
    b.backspin = 0.0f;
    b.firstBounceOffset = {};
    b.spare = {};
    b.velocity = {};
    b.planarSpeed = 0.0f;
    b.lastKicker = nullptr;
    b.flightKicker = nullptr;
    b.netState = 0;
    b.netContactKind = 0;
    b.position = p;
    b.placedPosition = p;
    b.firstBouncePoint = p;
    b.descentPoint = p;
    if (!keepHolder) b.holder = nullptr;
    // The kick comes last, with b.position already set, since no position is passed to it.
    BALL_kick(&b.path, Vector3{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0, BALL_NO_FACING);
    return result;
}

void BALL_reset() {
    using namespace ball_detail;
    BallState& b = gBall;
    b.possessionTeam = -1;
    std::memset(b.passBookkeeping, 0, sizeof(b.passBookkeeping));
    b.passer = nullptr;
    b.owner = nullptr;
    b.previousOwner = nullptr;
    b.ownerBeforeThat = nullptr;
    b.calledOutArmed = b.missActive = 0;
    b.calledOutTick = b.missTick = 0;
    // The ball stays where it is, except in a shoot-out, where it goes to the penalty spot at the
    // positive z end: halfLength 3000 and a spot distance of 500 give z = 2500.
    Vector3 at = b.position;
    if (shootOutRunning()) {
        const PitchGeometry& g = FIELD_get();
        at = {0.0f, 0.0f, g.halfLength - g.penaltySpotDistance};
    }
    BALL_placeAt(at, false);
    // Read back from b.position rather than from at, because placing may have clamped the point.
    b.previousPosition = b.position;
    b.restartPoint = b.position;
    b.flags &= ~BALLF_OWN_GOAL;
    b.lastKickerOfTeam[0] = b.lastKickerOfTeam[1] = nullptr;
    b.spin = 0.0f;
    QUAT_identity(&b.shownOrientation);
    QUAT_identity(&b.rotationPerTick);
    BALL_clearCollisionSuppression();
}

// Chooses the turn per tick from the state of the last tick walked, then adds it to the shown
// orientation. In free flight, away from ground, frame and net, the turn is kept as it is unless
// it has almost died out.
void BALL_updateRotation() {
    using namespace ball_detail;
    BallState& b = gBall;
    if (b.flags & BALLF_HELD) {
        QUAT_identity(&b.rotationPerTick);
        return;
    }
    // This default axis serves a ball with no horizontal motion, for which the division below
    // would be 0 / 0.
    Vector3 axis{1.0f, 0.0f, 0.0f};
    if (b.velocity.x != 0.0f || b.velocity.z != 0.0f) {
        // (0, 1, 0) x normalise(vx, 0, vz) = (vz, 0, -vx) / |v|.
        const float len = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
        // For vx = 3 and vz = 4 the length is 5 and the axis (0.8, 0, -0.6), at right angles to
        // the motion.
        axis = {b.velocity.z / len, 0.0f, -b.velocity.x / len};
    }
    if (b.stepFlags & BPF_HOP_START) {
        const float maxUp = BALL_groundTuning().bumpyMaxUp;
        Quaternion sq;
        // sq is the turn applied twice, so blending towards it speeds the spin up as the ball
        // hops. With velocity.y = 1 and maxUp = 1.99 the weight is 1 / 2 * 0.5 = 0.25; the 0.01
        // avoids dividing by zero.
        QUAT_multiply(&b.rotationPerTick, &b.rotationPerTick, &sq);
        QUAT_nlerp(b.velocity.y / (maxUp + 0.01f) * 0.5f, &b.rotationPerTick, &sq,
                   &b.rotationPerTick);
    }
    if (b.planarSpeed == 0.0f) {
        QUAT_identity(&b.rotationPerTick);
    } else if (b.position.y < 2.0f) {
        // Distance over radius is the rolling angle in radians, halved here. Angles above 2 are
        // halved again until they fit, so 5 becomes 2.5 and then 1.25; dividing by two pi below
        // turns radians into turns.
        float angle = b.planarSpeed * b.invRadius * 0.5f;
        while (angle > 2.0f)
            angle *= 0.5f;
        Quaternion target;
        QUAT_fromAxisAngle(&axis, -angle / 6.2831855f, &target);
        // Blending by the configured rate lets a landing ball take up rolling gradually instead of
        // snapping to it.
        QUAT_nlerp(gGroundBlendRate, &b.rotationPerTick, &target, &b.rotationPerTick);
    } else if (b.stepFlags & (BPF_POST | BPF_CROSSBAR)) {
        Vector3 ahead{};
        BALL_getPredictedPos(1, false, &ahead);
        // Compares the direction of the next predicted move with the one just made, to find the
        // axis about which the frame turned the ball.
        Vector3 d = {ahead.x - b.position.x, ahead.y - b.position.y, ahead.z - b.position.z};
        Vector3 dn, vn, a;
        VECTOR_normalize(&d, &dn);
        VECTOR_normalize(&b.velocity, &vn);
        VECTOR_cross(&dn, &vn, &a);
        // Between unit vectors this length is the sine of the angle, so a deflection below about
        // 5.7 degrees, or one almost straight back, leaves the spin alone and avoids normalising a
        // near-zero axis.
        if (VECTOR_length(&a) > 0.1f) {
            Vector3 an;
            VECTOR_normalize(&a, &an);
            QUAT_fromAxisAngle(&an, -0.05f, &b.rotationPerTick);
        }
    } else if (b.stepFlags & BPF_IN_NET) {
        // Unlike on the ground the angle is not halved first, and the blend weight is a fixed 0.2.
        float angle = b.planarSpeed * b.invRadius;
        while (angle > 2.0f)
            angle *= 0.5f;
        Quaternion target;
        QUAT_fromAxisAngle(&axis, -angle / 6.2831855f, &target);
        QUAT_nlerp(0.2f, &b.rotationPerTick, &target, &b.rotationPerTick);
    } else if (b.rotationPerTick.w > 0.9994f) {
        // w is the cosine of half the turn, so above 0.9994 the ball turns less than about 4
        // degrees per tick; a tiny extra turn keeps it from looking frozen in the air.
        Quaternion extra, out;
        QUAT_fromAxisAngle(&axis, 0.0003f, &extra);
        QUAT_multiply(&b.rotationPerTick, &extra, &out);
        QUAT_normalize(&out, &b.rotationPerTick);
    }
    Quaternion shown;
    QUAT_multiply(&b.shownOrientation, &b.rotationPerTick, &shown);
    // Normalising after each product keeps rounding errors from building up and distorting the
    // orientation.
    QUAT_normalize(&shown, &b.shownOrientation);
}

} // namespace AI
