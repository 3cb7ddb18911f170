/*
 * Moves a controller from one player to a better placed team-mate, either automatically or on
 * request. CONTROL_autoSwitch scores the current man and each uncontrolled outfield team-mate with
 * CONTROL_switchScore, takes the lowest score, applies the timing and margin rules, and then hands
 * the controller over. Each successful transfer stamps the shared state. Later calls use those
 * stamps to space switches out, to vary repeated requests and to answer CONTROL_isSwitchRecent.
 * CONTROL_resetSwitching must run before a match so that old stamps do not count.
 */
#include "teamai/position/auto_switch.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/controller_record.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/player_services.h"
#include "system/game_maths.h"
#include "teamai/reach/reach.h"
#include "teamai/human_control_services.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace auto_switch_detail {

// The last switch tick and held direction are shared by all controllers; the two arrays are per
// controller slot. A lastSwitchTick of 0 means no recent switch.
struct State {
    int32_t lastSwitchTick;
    float heldDirection;
    int32_t switchTick[AI::CONTROL_SLOTS];
    int32_t switchCycle[AI::CONTROL_SLOTS];
};
State g_state;

// The slot is the record's offset from the first controller record; null or a record outside the
// slots gives -1, which callers must test before indexing.
int slotOf(const AI::ControllerRecord* record) {
    const AI::ControllerRecord* base = AI::CONTROL_get(0);
    if (!record || !base) return -1;
    const long i = record - base;
    return i >= 0 && i < AI::CONTROL_SLOTS ? int(i) : -1;
}

bool justSwitchedTo(const AI::MatchPlayer* p) {
    return AI::MATCH_state().tick - p->controlTime < 20;
}

} // namespace auto_switch_detail

namespace AI {

namespace asd = auto_switch_detail;

void CONTROL_resetSwitching() {
    asd::g_state = asd::State{};
}

int CONTROL_lastSwitchTick() {
    return asd::g_state.lastSwitchTick;
}

int CONTROL_controllerSwitchTick(const MatchPlayer* player) {
    const int slot = player ? asd::slotOf(player->controller) : -1;
    return slot < 0 ? 0 : asd::g_state.switchTick[slot];
}

float CONTROL_getStickDirection(const MatchPlayer* player) {
    const ControllerRecord* c = player ? player->controller : nullptr;
    return (c && c->magnitude > 0.0f) ? c->direction : 0.0f;
}

bool CONTROL_isButton10Held(const MatchPlayer* player) {
    return player && player->controller && CONTROL_isLogicalButtonHeld(player->controller, 10) &&
           !CONTROL_isManagementCombo(player);
}

// True for the first 10 ticks, then up to tick 24 while the stick stays within 0.0611 turn (about
// 22 degrees) of its direction at the switch. Asking can change state: leaving that cone zeroes
// lastSwitchTick, which also ends the shared delay in CONTROL_autoSwitch.
bool CONTROL_isSwitchRecent(const MatchPlayer* player) {
    if (!player || !player->controller || asd::g_state.lastSwitchTick == 0) return false;
    const int since = MATCH_state().tick - asd::g_state.lastSwitchTick;
    if (since < 10) return true;
    if (since >= 25) return false;
    const float off =
        std::fabs(MOVE_reduceTurn(CONTROL_getStickDirection(player) - asd::g_state.heldDirection));
    if (off < 0.0611f) return true;
    asd::g_state.lastSwitchTick = 0; // the stick left the cone: the hold is over
    return false;
}

float CONTROL_switchScore(const MatchPlayer* c, const MatchPlayer* toucher, const MatchPlayer*,
                          int kind, float* angleFactor, float* distance) {
    const BallState& ball = BALL_get();
    const PitchGeometry& field = FIELD_get();
    const MatchPlayer* holder = ball.owner ? ball.owner : toucher;
    Vector3 B = holder ? holder->body.position : ball.position;
    // A holder more than 160 from the ball no longer stands for its position, so distances are
    // taken from the ball itself.
    if (GEOM_groundDistance(B, ball.position) > 160.0f) B = ball.position;
    float v = std::fabs(c->body.position.x - B.x) + std::fabs(c->body.position.z - B.z);
    if (v > 5000.0f) {
        if (angleFactor) *angleFactor = 1.0f;
        if (distance) *distance = 1.0f;
        return 100000.0f;
    }
    // Automatic switches count distance beyond 720 twice: 1000 becomes 1280.
    if (kind == 3 && v > 720.0f) v += v - 720.0f;
    const float D = v / (2.0f * (field.halfWidth + field.halfLength));
    const Vector3 Bp = ball.owner ? ball.position : B;
    const Vector3 goal{0.0f, 0.0f, 0.9f * TEAM_ownGoalZ(TEAM_of(c))};
    // P is 0 when the candidate stands on the line from his own goal to the ball, and grows as he
    // leaves it.
    float P =
        std::fabs(MOVE_reduceTurn(GEOM_headingTo(c->body.position, Bp) - GEOM_headingTo(goal, Bp)));
    if (P > 0.5f) P = 1.0f - P;
    // V is flat up to 1/12 turn, then rises gently, then steeply, without a jump at either limit.
    // For P = 0.25 it is 1/24 * 8 + 5/12 = 0.75.
    float V = 1.0f / 6.0f;
    if (P > 5.0f / 24.0f)
        V = (P - 5.0f / 24.0f) * 8.0f + 5.0f / 12.0f;
    else if (P > 1.0f / 12.0f)
        V = 2.0f * P;
    // Indexed by kind: 0 values the covering angle most, 1 is almost pure distance, so repeated
    // requests can pick different men.
    static constexpr float kWeight[4] = {0.15f, 0.02f, 0.06f, 0.04f};
    const float score = std::clamp(D + kWeight[std::clamp(kind, 0, 3)] * V, 0.0f, 1.0f);
    if (angleFactor) *angleFactor = V;
    if (distance) *distance = D;
    return score;
}

bool CONTROL_autoSwitch(MatchPlayer* current, bool automatic, float strength) {
    const BallState& ball = BALL_get();
    const MatchPlayer* toucher = ball.lastToucher;
    if (!current || !toucher || !current->controller) return false;
    asd::State& st = asd::g_state;
    const int32_t now = MATCH_state().tick;
    const int slot = asd::slotOf(current->controller);
    const float e = GEOM_groundDistance(current->body.position, ball.position);
    const int sinceMine = now - (slot >= 0 ? st.switchTick[slot] : 0);
    const int sinceAny = now - st.lastSwitchTick;
    // 1. - 2.
    int kind = 0;
    if (automatic) {
        if (e < 128.0f) return false;
        const int end = TEAM_attackSign(TEAM_of(toucher)) > 0.0f ? 1 : 0;
        if (e < 192.0f && FIELD_isInPenaltyAreaOf(end, ball.position) &&
            FIELD_isInPenaltyAreaOf(end, current->body.position))
            return false;
        if (sinceMine < 75 || sinceAny < 20) return false;
        kind = 3;
    } else {
        // A request within 119 ticks of this controller's last switch steps the kind 0, 1, 2 and
        // back to 0.
        if (sinceMine >= 1 && sinceMine <= 119 && slot >= 0) kind = (st.switchCycle[slot] + 1) % 3;
        // Another controller's switch blocks this one for 10 ticks, but a quick repeat on the same
        // controller passes because both clocks then agree.
        if (sinceAny < 10 && sinceMine > 10) return false;
    }
    // 3. - 4.
    float v0 = 0.0f, d0 = 0.0f;
    const float s0 = CONTROL_switchScore(current, toucher, current, kind, &v0, &d0);
    const TeamRecord& team = TEAM_of(current);
    MatchPlayer* best = nullptr;
    float sb = 0.0f, vb = 0.0f, db = 0.0f;
    const float fromToucher = GEOM_headingTo(toucher->body.position, ball.position);
    for (int i = 1; i < team.count; ++i) {
        MatchPlayer* u = team.players[i];
        if (!u || u == current || u->controller) continue;
        float vu = 0.0f, du = 0.0f;
        float s = CONTROL_switchScore(u, toucher, current, kind, &vu, &du);
        // A man clearly farther away, at a poor angle and without a real gain in angle is made a
        // last resort rather than excluded, unless he is close to the ball and facing the
        // toucher's side of it.
        if (du > 1.2f * d0 && v0 - vu < 1.0f / 12.0f && vu > 0.5f) {
            const float off = std::fabs(
                MOVE_reduceTurn(GEOM_headingTo(u->body.position, ball.position) - fromToucher));
            const bool cutsIn =
                off > 1.0f / 3.0f && GEOM_groundDistance(u->body.position, ball.position) < 240.0f;
            if (!cutsIn) s *= 100.0f;
        }
        if (!best || s < sb) {
            best = u;
            sb = s;
            vb = vu;
            db = du;
        }
    }
    if (!best) return false;
    // 5. - 6.
    if (automatic) {
        if (current->state == 27 || current->state == 28 || current->state == 38) return false;
        MatchPlayer* contact = nullptr;
        int contactTick = 0;
        if (PLAYER_getPlannedContact(&contact, &contactTick) && contactTick - now > 20 &&
            GEOM_groundDistance(best->body.position, ball.position) > 384.0f)
            return false;
        const int clampedSince = std::clamp(sinceAny, 0, 250);
        // A is the share of the current man's score that the best man may not exceed, so a larger
        // A makes switching easier. With strength 0.6 and 100 ticks since a switch, (100 + 50) *
        // 0.6 / 300 = 0.3.
        const float q = float(clampedSince) + (asd::justSwitchedTo(current) ? 150.0f : 50.0f);
        float A = q * strength / 300.0f;
        if (clampedSince > 100 || best->state == 31) {
            // The margin is relaxed when the best man wins clearly on angle or distance and is at
            // least somewhat better on the other.
            const float Ap = std::min(1.5f * A, 0.9f);
            if ((vb < v0 && db < Ap * d0) || (vb < Ap * v0 && db < d0)) A = Ap;
        }
        // Even at its loosest, the best man must score at least a tenth lower.
        A = std::min(A, 0.9f);
        if (best->state == 31) {
            const float bz = ball.position.z;
            const auto sideOf = [bz](float z) { return z > bz ? 1 : (z < bz ? -1 : 0); };
            if (sideOf(best->body.position.z) == sideOf(current->body.position.z)) A = 0.9f;
        }
        if (s0 * A < sb) return false;
        if (float(sinceAny) < (2.0f - A) * 10.0f) return false;
    } else if (asd::justSwitchedTo(current) && s0 < sb) {
        return false;
    }
    // 7.
    TeamRecord& owning = MATCH_team(current->side);
    if (owning.focus == current) owning.focus = best;
    // Read before the transfer, while the current man still has the controller that supplies the
    // direction.
    st.heldDirection = CONTROL_getStickDirection(current);
    ControllerRecord* moved =
        CONTROL_transfer(current, best, true, automatic ? 1 : 0, automatic ? -1 : kind);
    if (!moved) return false;
    st.lastSwitchTick = now;
    const int newSlot = asd::slotOf(moved);
    if (newSlot >= 0) {
        st.switchTick[newSlot] = now;
        // Automatic switches leave the cycle alone, so the next request continues from the last
        // requested kind.
        if (!automatic) st.switchCycle[newSlot] = kind;
    }
    // Uses the distance measured on entry; a man within 288 of the ball keeps his present state.
    if (e > 288.0f) PLAYER_setState(current, 3, false, 0, 0);
    return true;
}

} // namespace AI
