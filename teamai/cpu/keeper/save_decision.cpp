/*
 * Decides whether the goalkeeper stops a struck shot by comparing the ticks he needs with the
 * ticks the ball gives him. KEEPER_decideSave follows the predicted flight to its nearest point to
 * him, turns distance and height into time at rates set by his skill, and leaves the outcome to a
 * chance roll. On the way it records where the shot crosses the line. KEEPER_addShotFlags later
 * joins that record with the shooter's position and clears it, so it has to run after the decision
 * for the same shot.
 */
#include "teamai/cpu/keeper/save_decision.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/difficulty.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_common.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/team_records.h"

namespace save_decision_detail {
int g_record = 0;

int difficultyLevel() {
    return SettingsDatabase::Instance().GetInt("OPTIONS/DIFFICULTY_LEVEL");
}
} // namespace save_decision_detail

namespace AI {

namespace savd = save_decision_detail;

int KEEPER_shotLineRecord() {
    return savd::g_record;
}

void KEEPER_resetShotLine() {
    savd::g_record = 0;
}

// The chance starts at a quarter of his skill and rises by 20 points for each goal his side trails
// beyond two: skill 60 and three goals down gives 15 + 20 = 35 percent. It stays within 10 to 80,
// and difficulty level 0 turns it off.
bool KEEPER_rollMercySave(const MatchPlayer* keeper, float skill) {
    if (savd::difficultyLevel() == 0) return false;
    const MatchStatsBlock& s = STATS_get();
    const int side = cpu::sideOf(keeper);
    const int d = std::max(s.goals[1 - side] - s.goals[side], 2);
    const int c = std::clamp(int(skill) / 4 + 20 * (d - 2), 10, 80);
    return int(GAMERAND_range(0, 100)) < c;
}

// Wide is tested first, so a ball more than 200 units outside the post is not recorded as a frame
// hit.
void KEEPER_recordShotLine(const Vector3& p) {
    if (std::fabs(p.x) > FIELD_get().goalHalfWidth + 200.0f)
        savd::g_record = SHOTLINE_WIDE;
    else if (BALL_isFrameHitAhead())
        savd::g_record = SHOTLINE_FRAME;
    else
        savd::g_record = SHOTLINE_ON_TARGET;
}

bool KEEPER_decideSave(MatchPlayer* keeper, const Vector3& crossing, int* pace, float a, float m,
                       float* reach) {
    // 1-2: skill and the rates it gives.
    float S = SHOT_getSaveRating(keeper) * m;
    if (DIFFICULTY_isGoalAllowanceExceeded()) S += 20.0f;
    if (DIFFICULTY_isGoalAllowanceUnused()) S *= 0.5f;
    // These are units per tick: c for reaching sideways and up, cDown for reaching down, V for top
    // running speed; E is a delay in ticks. S = 60 gives 8.8, 9.9, 10 and 2.5.
    const float c = (S + 50.0f) * 0.08f, cDown = (S + 50.0f) * 0.09f;
    const float V = 0.05f * S + 7.0f;
    float E = 200.0f / (S + 20.0f);
    if (PEOPLE_humanControllers(cpu::sideOf(keeper)) == 0 && savd::difficultyLevel() == 0)
        E += 5.0f;
    // 3.
    if (keeper->state == 21 && KEEPER_rollMercySave(keeper, S)) return true;
    // 4: the ball's nearest approach to him.
    const Vector3 K = keeper->body.position;
    const float L = FIELD_get().length, half = FIELD_get().halfLength;
    // The scan ends once the ball is 160 units past him toward the goal line, or over the line
    // itself.
    const float u = std::fabs(K.z) + 160.0f;
    float best = L * L, lastF = 0.0f;
    Vector3 B = BALL_get().position, Q = BALL_get().position;
    int t = 0;
    for (int i = 1; i < 1200; ++i) {
        if (std::fabs(Q.z) >= u || std::fabs(Q.z) >= half) break;
        BALL_getPredictedPos(i, true, &Q);
        const float dx = Q.x - K.x, dz = Q.z - K.z;
        const float F = dx * dx + Q.y * Q.y + dz * dz;
        lastF = F;
        if (F < best) {
            best = F;
            B = Q;
            t = i;
        }
        if (F > best + u) break;
    }
    // 5-6.
    const float G = std::sqrt((B.x - K.x) * (B.x - K.x) + (B.z - K.z) * (B.z - K.z));
    const float Dn = std::sqrt(best);
    const float ft = float(t);
    // Average running speed if he gains 1 unit per tick each tick up to V. With V = 10, 8 ticks
    // give 4 and 20 ticks give 7.5. The floor of 1 also covers ft = 0 and keeps the later
    // divisions valid.
    const float R = std::max(ft <= V ? ft / 2.0f : V - V * V / (2.0f * ft), 1.0f);
    // 7: what he needs.
    float N = 0.0f;
    if (B.y < 160.0f) {
        // A ball within 32 units and no higher than 112 costs him neither the turn nor the delay
        // E; a half turn costs 4 ticks.
        if (G > 32.0f || B.y > 112.0f) {
            const float toBall = cpu::heading(K, BALL_get().position);
            N = 8.0f * cpu::angleOff(toBall, keeper->body.facing) + E;
        }
        // A ball passing beyond 160 takes his full stretch, and the run to it beyond his reach
        // of 192 on top. Between the two there is no run left to make: counted as a negative
        // run, a ball flashing past 3 m from him at once would leave him time in hand.
        if (Dn > 160.0f)
            N = std::max(Dn - 192.0f, 0.0f) / R + 160.0f / c;
        else if (G > 32.0f)
            N += (G - 32.0f) / c;
        // Height is measured from 56 units, where his hands need no time: at c = 8.8 a ball at 100
        // adds 5 ticks.
        N += B.y > 56.0f ? (B.y - 56.0f) / c : (56.0f - B.y) / cDown;
    } else {
        // Follow the flight until it comes down within reach; a path that stays high for the
        // whole predicted ring is judged at its last step.
        Vector3 C = B;
        for (int k = t + 1; k <= t + KEEPER_DESCENT_SCAN_LIMIT; ++k) {
            if (BALL_getPredictedPos(k, true, &C) == 0) break;
            if (C.y <= 160.0f) break;
        }
        const float g = std::sqrt((C.x - K.x) * (C.x - K.x) + (C.z - K.z) * (C.z - K.z));
        N = (C.y - 112.0f) / c + g / R;
    }
    const float R2 = std::sqrt((B.y - 56.0f) * (B.y - 56.0f) + G * G);
    if (reach) *reach = R2;
    // 8-9.
    if (pace) *pace = t == 0 ? 100 : std::clamp(int(lastF / (ft * ft) * 2.0f / 3.0f), 0, 100);
    KEEPER_recordShotLine(crossing);
    // 10.
    if (a >= 1.0f) return true;
    // 11-12.
    const Vector3& ball = BALL_get().position;
    const float P = std::sqrt((ball.x - K.x) * (ball.x - K.x) + (ball.z - K.z) * (ball.z - K.z));
    // If he needs more time than he has, the long-shot roll decides directly. Otherwise the
    // power-shot roll tells whether he is beaten, hence the negation.
    bool result =
        N > ft ? SHOT_rollLongShot(int(P), R2, t, N) : !SHOT_rollPowerShot(P, R2, S, t, N, a);
    // 13.
    if (P > 720.0f && SHOT_isRepeatedSpot() != 0) result = true;
    return result;
}

int KEEPER_classifyShot(const MatchPlayer* shooter) {
    const float G = CPU_attackedGoalZ(shooter);
    const Vector3& p = shooter->body.position;
    const float b = cpu::distance(p, Vector3{0.0f, 0.0f, G});
    const float h = std::fabs(p.z - G), w = std::fabs(p.x);
    // This test comes first, so a shot from a very tight angle, within about 18 degrees of the
    // goal line, counts as long from 800 units on, even under the 1000 of the close class.
    if (b > 2000.0f || (b > 800.0f && w > 3.0f * h)) return 2;
    if (b < 1000.0f && w < h) return 1;
    if (PASS_laneOpenness(shooter, cpu::heading(p, Vector3{0.0f, 0.0f, G})) > 0.5f) return 3;
    return 0;
}

// Flags are added to those already set. Clearing the record keeps a frame hit or wide shot from
// marking the next kick too.
void KEEPER_addShotFlags(int32_t* flags, const MatchPlayer* shooter) {
    const int cls = KEEPER_classifyShot(shooter);
    if (cls == 1) *flags |= SHOTDESC_CLOSE;
    if (cls == 2) *flags |= SHOTDESC_LONG;
    if (cls == 3) *flags |= SHOTDESC_OPEN;
    if (savd::g_record == SHOTLINE_FRAME) *flags |= SHOTDESC_FRAME;
    if (savd::g_record == SHOTLINE_WIDE) *flags |= SHOTDESC_WIDE;
    savd::g_record = 0;
}

} // namespace AI
