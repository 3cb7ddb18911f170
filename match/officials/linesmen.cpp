/*
 * Runs the two linesmen as a small state machine driven by match events. LINESMEN_onEvent turns an
 * event into a state per linesman; LINESMEN_tick then plays the gesture that state calls for,
 * once, and LINESMAN_move turns the state into a speed, facing and target for the body hooks,
 * which do the actual walking. Linesman 0 works the -x touchline and the +z half, linesman 1 the
 * +x touchline and the -z half, and the mirrored signs below follow from that. The entries in
 * g_entries are shared by the event and tick paths, so an event shows its effect at the next step,
 * except for a restart, which moves the figures at once.
 */
#include "match/officials/linesmen.h"

#include <cmath>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "match/pitch.h"
#include "platform/maths.h"

namespace linesmen_detail {

AI::LinesmanEntry g_entries[2];

// Where hidden linesmen wait, far off the pitch.
constexpr Vector3 kAway = {10000.0f, 0.0f, 10000.0f};
constexpr float kLineOffset = 48.0f; // outside the touchline
constexpr float kFixedDepth = 864.0f;
constexpr float kCornerDepth = 168.0f;
constexpr float kThrowInOffset = 192.0f;
constexpr float kFreeKickClear = 720.0f;
constexpr float kFreeKickNear = 960.0f;
constexpr float kJog = 4.0f;
constexpr float kRun = 6.5f;
constexpr float kMaxSpeedCap = 7.0f;
constexpr int32_t kWaveTicks = 120;
constexpr float kSignalRate = 1.0f;
constexpr float kSignalBlend = 8.0f;

int figureOf(int k) {
    return AI::FIGURE_LINESMAN_0 + k;
}

const AI::OfficialBodyHooks& body() {
    return AI::OFFICIALS_body();
}

float lineX(int k) {
    const float x = AI::FIELD_get().halfWidth + kLineOffset;
    return k == 1 ? x : -x;
}

// Facing the pitch from his touchline.
float pitchFacing(int k) {
    // Headings are fractions of a turn: 0 looks along +z, 0.25 along +x, 0.5 along -z. Linesman 1
    // stands at +x, so -0.25 turns him towards -x and the pitch.
    return k == 1 ? -0.25f : 0.25f;
}

// Strict on both sides, so with the ball at exactly x = 0 neither linesman counts as near.
bool sameSide(int k, float ballX) {
    return k == 1 ? ballX > 0.0f : ballX < 0.0f;
}

bool setPiecePhase(int phase) {
    return phase == AI::PHASE_THROW_IN || phase == AI::PHASE_CORNER ||
           phase == AI::PHASE_FREE_KICK || phase == AI::PHASE_PENALTY;
}

// The end of the side opposing the ball's owner (or, without one, its previous owner); -1 when
// the ball has had none.
int endOpposingOwner() {
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* p = ball.owner ? ball.owner : ball.previousOwner;
    if (!p) return -1;
    return AI::OFFICIALS_endOf(p->side == 1 ? 0 : 1);
}

// Gates the tick only: events still change the states while a script holds the match.
bool active() {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.linesmenEnabled != 0 && (ms.holdFlags & AI::HOLD_SCRIPT) == 0;
}

void offsidePlace(int k, bool lineAllowed, Vector3* out) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    // The fallback depth is 864 in from the goal line of his half, used when the line is not
    // wanted or the defending team has no last defender.
    float z = k == 1 ? -(g.halfLength - kFixedDepth) : g.halfLength - kFixedDepth;
    const AI::TeamRecord& team = AI::MATCH_team(AI::LINESMAN_defendingSide(k));
    if (lineAllowed && team.lastDefender) z = team.offsideLineZ;
    *out = {lineX(k), 0.0f, z};
}

void wave(AI::LinesmanEntry& e) {
    const int32_t tick = AI::MATCH_state().tick;
    // Limits the count to one per 120 ticks: counted at tick 500, the next comes no earlier than
    // 620.
    if (tick < e.nextWaveTick) return;
    ++e.waveCount;
    e.nextWaveTick = tick + kWaveTicks;
}

void playSignal(int k) {
    AI::LinesmanEntry& e = g_entries[k];
    const int f = figureOf(k);
    const char* name = nullptr;
    float facing = pitchFacing(k);
    switch (e.state) {
    case AI::LINESMAN_THROW_IN: {
        const AI::MatchPlayer* prev = AI::BALL_get().previousOwner;
        const bool endOne = prev && AI::OFFICIALS_endOf(prev->side) == 1;
        // The arm goes towards the end of the side that last had the ball, which is the end the
        // throwing side attacks. The two linesmen face each other, so the same end lies on
        // opposite hands and the test is inverted for linesman 1. Without a previous owner the end
        // counts as 0.
        const bool pointLeft = k == 0 ? endOne : !endOne;
        name = pointLeft ? "LN_POINT_LT" : "LN_SWITCH_HAND_POINT_RT";
        break;
    }
    case AI::LINESMAN_FLAG_RAISED:
    case AI::LINESMAN_FOUL:
        name = "LN_FLAG_UP_FROM_LT";
        break;
    case AI::LINESMAN_GOAL_KICK: {
        name = "LN_FLAG_POINT_DOWN";
        const float hl = AI::FIELD_get().halfLength;
        const Vector3 goal = {0.0f, 0.0f, k == 1 ? -hl : hl};
        facing = AI::GEOM_headingTo(body().position(f), goal);
        break;
    }
    case AI::LINESMAN_CORNER:
        name = "LN_FLAG_POINT_DOWN";
        facing = k == 1 ? 0.5f : 0.0f;
        break;
    default:
        // Leaves signalPlayed unset, so a state without a gesture does not use up the signal and
        // the next state with one can still play it.
        return;
    }
    body().playClip(f, name, facing, kSignalRate, kSignalBlend);
    e.signalPlayed = 1;
}

} // namespace linesmen_detail

namespace AI {

namespace lmd = linesmen_detail;

int LINESMAN_defendingSide(int k) {
    // Linesman 1 watches the -z half: the side whose goal is the -z end (end 0) defends it.
    const int end = k == 1 ? 0 : 1;
    // Ends belong to sides through OFFICIALS_endOf, so the answer has to be looked up anew rather
    // than kept, as the sides change ends. If side 0 holds end 1, linesman 1 (end 0) gets side 1.
    return OFFICIALS_endOf(0) == end ? 0 : 1;
}

void LINESMEN_init() {
    (void)LINESMEN_create();
}

void LINESMEN_free() {
    LINESMEN_destroy();
}

bool LINESMEN_create() {
    for (int k = 0; k < 2; ++k) {
        lmd::g_entries[k] = LinesmanEntry{};
        // Stops at the first figure that cannot be made; if figure 0 fails, entry 1 is not cleared
        // either.
        if (!lmd::body().create(lmd::figureOf(k))) return false;
    }
    return true;
}

void LINESMEN_destroy() {
    for (int k = 0; k < 2; ++k)
        lmd::body().destroy(lmd::figureOf(k));
}

void LINESMEN_reset() {
    for (int k = 0; k < 2; ++k) {
        lmd::g_entries[k] = LinesmanEntry{};
        lmd::body().resetLocomotion(lmd::figureOf(k));
    }
}

void LINESMEN_hide() {
    for (int k = 0; k < 2; ++k)
        lmd::body().place(lmd::figureOf(k), lmd::kAway);
    LINESMEN_reset();
}

void LINESMEN_startPeriod() {
    LINESMEN_reset();
    for (int k = 0; k < 2; ++k)
        lmd::body().place(lmd::figureOf(k), lmd::kAway);
}

void LINESMEN_subscribeEvents() {
    // Each id here except 0 has its own case in LINESMEN_onEvent. Id 0 takes the default there, as
    // would any id added here without a case: both linesmen go back to following play.
    MatchEventBus::Subscribe(62, 68, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(64, 68, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(63, 0, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(0, 0, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(2, 68, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(1, 0, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(9, 0, &LINESMEN_onEvent);
    MatchEventBus::Subscribe(58, 0, &LINESMEN_onEvent);
}

void LINESMEN_onEvent(int id, const void*) {
    const float ballX = BALL_get().position.x;
    for (int k = 0; k < 2; ++k) {
        LinesmanEntry& e = lmd::g_entries[k];
        const bool same = lmd::sameSide(k, ballX);
        switch (id) {
        case 1:
            // The far linesman keeps whatever state he had.
            if (same) {
                e.state = LINESMAN_FOUL;
                e.signalPlayed = 0;
            }
            break;
        case 2:
            // Linesman k watches end 1 - k, so an end different from k means the ball's owner
            // attacks his half and the flag is his to raise. For example, end 0 raises the flag of
            // linesman 1 and leaves linesman 0 following.
            e.state = lmd::endOpposingOwner() != k ? LINESMAN_FLAG_RAISED : LINESMAN_FOLLOWING;
            break;
        case 9: {
            e.state = LINESMAN_RESTART_PLACE;
            e.signalPlayed = 0;
            Vector3 place;
            // The place depends on the match phase and restart point, so both must be set before
            // this event is sent.
            LINESMAN_restartPlace(k, &place);
            lmd::body().place(lmd::figureOf(k), place);
            break;
        }
        case 58:
            e.state = lmd::endOpposingOwner() == k ? LINESMAN_FOLLOWING : LINESMAN_OFFSIDE_NOTED;
            break;
        case 62:
            // signalPlayed is not cleared for this event or the next two, so the gesture plays
            // only if none has been played since it was last cleared.
            e.state = same ? LINESMAN_THROW_IN : LINESMAN_FOLLOWING;
            break;
        case 63:
            e.state = same ? LINESMAN_CORNER : LINESMAN_FOLLOWING;
            break;
        case 64:
            e.state = same ? LINESMAN_GOAL_KICK : LINESMAN_FOLLOWING;
            break;
        default:
            e.state = LINESMAN_FOLLOWING;
            e.signalPlayed = 0;
            break;
        }
    }
}

void LINESMAN_offsideLinePlace(int k, Vector3* out) {
    lmd::offsidePlace(k, true, out);
}

void LINESMAN_restartPlace(int k, Vector3* out) {
    const MatchState& ms = MATCH_state();
    const PitchGeometry& g = FIELD_get();
    const float rz = ms.restartPoint[2];
    // Fills in x, y and a default z first; the phases below change z alone, and a phase without a
    // case keeps the offside line.
    LINESMAN_offsideLinePlace(k, out);
    switch (ms.phase) {
    case PHASE_FREE_KICK:
        // Within 960 of the kick along z he moves 720 from his own place, towards -z for a kick at
        // z >= 0 and towards +z otherwise. With the line at 2000 and the kick at 2300 he stands at
        // 1280.
        if (std::fabs(out->z - rz) < lmd::kFreeKickNear)
            out->z += rz >= 0.0f ? -lmd::kFreeKickClear : lmd::kFreeKickClear;
        break;
    case PHASE_PENALTY:
        // Only the linesman whose half holds the kick goes to the goal line; the other stays with
        // the offside line.
        if (k == 1 && rz < 0.0f) out->z = -g.halfLength;
        if (k == 0 && rz > 0.0f) out->z = g.halfLength;
        break;
    case PHASE_CORNER:
        if (k == 1 && rz < 0.0f) out->z = -(g.halfLength - lmd::kCornerDepth);
        if (k == 0 && rz > 0.0f) out->z = g.halfLength - lmd::kCornerDepth;
        break;
    case PHASE_THROW_IN: {
        float z;
        if (k == 1) {
            // He stands 192 nearer his goal line than the throw. If that passes the goal line he
            // takes the other side of it, 192 nearer halfway, and he is held to his own half: a
            // throw at z = 500 gives 308, cut to 0. The branch for linesman 0 mirrors this.
            z = rz - lmd::kThrowInOffset;
            if (z < -g.halfLength) z += 2.0f * lmd::kThrowInOffset;
            if (z > 0.0f) z = 0.0f;
        } else {
            z = rz + lmd::kThrowInOffset;
            if (z > g.halfLength) z -= 2.0f * lmd::kThrowInOffset;
            if (z < 0.0f) z = 0.0f;
        }
        out->z = z;
        break;
    }
    default:
        break;
    }
}

void LINESMAN_move(int k) {
    LinesmanEntry& e = lmd::g_entries[k];
    const int f = lmd::figureOf(k);
    const MatchState& ms = MATCH_state();
    const Vector3 me = lmd::body().position(f);
    const Vector3& ball = BALL_get().position;
    const float max = lmd::body().maxSpeed(f);
    lmd::body().setSpeed(f, max < lmd::kMaxSpeedCap ? max : lmd::kMaxSpeedCap);
    float facing = AI::GEOM_headingTo(me, ball);
    // Starting from his own position means a state that sets no target, such as a raised flag,
    // keeps him standing where he is, facing the ball.
    Vector3 t = me;
    switch (e.state) {
    case LINESMAN_RESTART_PLACE:
        if (lmd::setPiecePhase(ms.phase)) {
            LINESMAN_restartPlace(k, &t);
        } else {
            // Outside set pieces the defenders' line is ignored and he takes the fixed depth.
            lmd::offsidePlace(k, false, &t);
            lmd::body().setSpeed(f, lmd::kJog);
        }
        facing = lmd::pitchFacing(k);
        lmd::wave(e);
        break;
    case LINESMAN_THROW_IN:
    case LINESMAN_CORNER:
        lmd::body().setSpeed(f, lmd::kJog);
        LINESMAN_restartPlace(k, &t);
        break;
    case LINESMAN_FLAG_RAISED:
    case LINESMAN_FOUL:
        break;
    case LINESMAN_GOAL_KICK:
    case LINESMAN_FOLLOWING: {
        if (e.state == LINESMAN_GOAL_KICK) lmd::body().setSpeed(f, lmd::kRun);
        LINESMAN_offsideLinePlace(k, &t);
        const float gap = std::fabs(t.z - me.z);
        const float travel = lmd::body().travel(f);
        // Later settings override earlier ones, so the order matters. A gap of 300 gives a jog at
        // 4.0; a gap of 800 gives a run at 6.5, looking where he runs.
        if (gap > 288.0f) lmd::body().setSpeed(f, lmd::kJog);
        if (gap > 768.0f) {
            lmd::body().setSpeed(f, lmd::kRun);
            facing = travel;
        }
        const float speed = lmd::body().speed(f);
        // While he moves slowly and the ball is over 960 away along z, he looks straight along the
        // touchline towards the ball's end rather than at the ball.
        if (speed > 0.25f && speed < 4.0f && std::fabs(ball.z - me.z) > 960.0f)
            facing = ball.z > me.z ? 0.0f : 0.5f;
        if (ms.possessingSide >= 0 &&
            OFFICIALS_endOf(ms.possessingSide) != LINESMAN_defendingSide(k) && gap > 384.0f) {
            lmd::body().setSpeed(f, lmd::kRun);
            facing = travel;
        }
        break;
    }
    default:
        lmd::body().setSpeed(f, lmd::kJog);
        if (lmd::setPiecePhase(ms.phase))
            LINESMAN_restartPlace(k, &t);
        else
            LINESMAN_offsideLinePlace(k, &t);
        facing = lmd::pitchFacing(k);
        lmd::wave(e);
        break;
    }
    lmd::body().setFacingTarget(f, facing);
    lmd::body().setTarget(f, t);
}

void LINESMEN_tick() {
    if (!lmd::active()) return;
    for (int k = 0; k < 2; ++k) {
        LinesmanEntry& e = lmd::g_entries[k];
        if (e.state == LINESMAN_OFFSIDE_NOTED) {
            // Back to following play next step, without a signal or a move in this one.
            e.state = LINESMAN_FOLLOWING;
        } else {
            if (!e.signalPlayed) lmd::playSignal(k);
            LINESMAN_move(k);
        }
        // Runs in the skipped step too, so the body keeps moving on its earlier target and speed.
        lmd::body().updateLocomotion(lmd::figureOf(k));
    }
}

void LINESMEN_placeForRestart() {
    for (int k = 0; k < 2; ++k) {
        const int f = lmd::figureOf(k);
        lmd::body().playPhaseMoveGroup(f);
        LINESMAN_move(k);
        // LINESMAN_move must come first: it sets the target that he is then put on directly
        // instead of walking there.
        lmd::body().place(f, lmd::body().target(f));
    }
}

const LinesmanEntry& LINESMEN_entry(int k) {
    // Any index other than 1 reads entry 0, so the access stays within the array.
    return lmd::g_entries[k == 1 ? 1 : 0];
}

} // namespace AI
