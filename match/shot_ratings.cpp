// What the goalkeeper's save decision of team AI reads of the pending shot: the keeper's save
// rating against it, the two rolls that let a long or a powerful shot beat him, and whether the
// ball stands where a goal was scored lately.
#include <algorithm>
#include <cmath>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "system/game_random.h"

namespace shot_ratings_detail {

// The shooter stands outside the cone in front of the goal he aims at.
bool outsideCone(const AI::ShotRequest& s) {
    const float line = AI::SHOT_goalLineFor(s.aimHeading);
    return std::fabs(s.origin.x) > AI::FIELD_get().goalHalfWidth + std::fabs(line - s.origin.z);
}

} // namespace shot_ratings_detail

namespace AI {

float SHOT_getSaveRating(const MatchPlayer* keeper) {
    using namespace shot_ratings_detail;
    if (!keeper) return 1.0f;
    const int side = keeper->side == 1 ? 1 : 0, other = 1 - side;
    const ShotHooks& h = SHOT_hooks();
    // 1.
    const float r = std::clamp(h.strengthRatio ? h.strengthRatio(side) : 1.0f, 0.5f, 2.0f);
    // 2.
    float b;
    if (PEOPLE_humanControllers(side) > 0) {
        b = float(DIFFICULTY_getProfileValue(DIFFKEY_HUMAN_GOALIE_SKILL));
        if (PEOPLE_humanControllers(other) == 0) {
            const MatchStatsBlock& score = STATS_get();
            const float g = std::clamp(float(score.goals[other] - score.goals[side]), 0.0f, 4.0f);
            b *= 0.4f + 0.1f * g * r;
        }
    } else {
        b = float(DIFFICULTY_getProfileValue(DIFFKEY_CPU_GOALIE_SKILL)) * 1.6f + (r - 1.0f) * 20.0f;
    }
    // 3. Quicker reflexes make the better keeper: the term rises with them, by the same 0.003 a
    // point about an average keeper (50), as the shooter's accuracy lowers the rating below.
    // Taken the other way round, every added point of reflexes cost the keeper saves.
    float rating = b * (0.85f + 0.003f * float(PLAYER_getAttribute(keeper, ATTR_REFLEXES, false))) *
                   (1.05f - 0.001f * float(PLAYER_getAttribute(keeper, 3, false)));
    // 4.
    const ShotRequest& s = SHOT_get();
    if (!s.shooter) return rating;
    // 5.
    rating *= 1.2f - 0.003f * float(PLAYER_getAttribute(s.shooter, ATTR_SHOT_ACCURACY, false));
    const int G = STATS_goalListCount();
    const MatchState& ms = MATCH_state();
    const bool practice = ms.practiceMode != 0;
    const bool lofted = s.chip || s.assistedAim;
    enum { C, D, E, F } next = C;
    // a. Few goals so far (or practice) make every shot a little harder to save; practice goes
    // straight to the lofted-shot test.
    if (G < 3 || practice) {
        rating *= 0.9f;
        if (practice) {
            rating *= 0.8f;
            next = D;
        }
    }
    // b.
    if (next == C &&
        (GEOM_groundDistance(BALL_get().position, keeper->body.position) < 800.0f || lofted))
        next = D;
    // c.
    if (next == C) {
        if (G == 0) {
            if (ms.tick <= 50 * ms.periodLength) {
                rating *= 0.8f;
                next = D;
            } else {
                rating *= 0.7f;
                next = E;
            }
        } else if (G < 3) {
            rating *= 0.8f;
            next = D;
        } else {
            next = F;
        }
    }
    if (next == D) {
        if (G < 3) {
            if (lofted) rating *= 0.65f;
            next = E;
        } else {
            next = F;
        }
    }
    if (next == E && outsideCone(s)) rating *= 0.65f;
    // f.
    return std::clamp(rating, 1.0f, 99.0f);
}

bool SHOT_rollLongShot(int, float d, int n, float c) {
    if (n < 1) n = 1;
    const float q = d / float(n);
    if (q > 15.0f) return false;
    if (q < 2.0f && d < 96.0f) return true;
    const float x = float(GAMERAND_range(0, 100));
    const float need = c + 1.0f;
    float e = need > 0.0f ? float(n) / need : 1.0f;
    if (e > 1.0f) e = 1.0f;
    const int G = STATS_goalListCount();
    float chance = float(G * 10 < 50 ? G * 10 : 50) * e * e * e * e;
    if (DIFFICULTY_isGoalAllowanceExceeded()) chance += 10.0f;
    if (DIFFICULTY_isGoalAllowanceUnused()) chance *= 0.25f;
    return x < chance;
}

bool SHOT_rollPowerShot(float a, float d, float c, int n, float e, float f) {
    using namespace shot_ratings_detail;
    if (d < 96.0f || n > 50 || f < 0.6f) return false;
    const float ratio = a > 0.0f ? d / a : 1e9f;
    const float ticks = float(n) + 1.0f;
    float chance = (125.0f - std::clamp(c, 0.0f, 100.0f)) * (f + 0.2f) * ratio * e /
                   (ticks > 0.0f ? ticks : 1.0f);
    chance = std::isnan(chance) ? 2.0f : std::clamp(chance, 2.0f, 25.0f);
    const float x = float(GAMERAND_range(0, 100));
    if (DIFFICULTY_isGoalAllowanceExceeded()) chance *= 0.25f;
    return x < chance;
}

int SHOT_isRepeatedSpot() {
    const MatchState& ms = MATCH_state();
    if (ms.practiceMode != 0) return 0;
    const MatchStatsBlock& block = STATS_get();
    // The goal list holds positions as seen from the side attacking +z; the ball is seen the
    // same way.
    const Vector3& ball = BALL_get().position;
    const bool odd = (ms.period & 1) != 0;
    const float bx = odd ? -ball.x : ball.x, bz = odd ? -ball.z : ball.z;
    int regular = 0, added = 0;
    MATCH_getClock(&regular, &added);
    const int nowMinute = regular / 60;
    const int count = block.goalCount < STATS_GOAL_LIST ? block.goalCount : STATS_GOAL_LIST;
    for (int i = 0; i < count; ++i) {
        const StatsGoalEntry& g = block.goalList[i];
        if (std::fabs(g.position[0] - bx) >= 144.0f || std::fabs(g.position[2] - bz) >= 240.0f)
            continue;
        const long agoTicks = long(nowMinute - g.minute) * 60L * 50L;
        if (agoTicks < long(ms.periodLength) * 50L || GAMERAND_range(0, 100) > 50) return 1;
    }
    return 0;
}

} // namespace AI
