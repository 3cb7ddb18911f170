/*
 * Turns a player's sheet ratings and present condition into the numbers the match plays with, and
 * adds small helpers for movement, geometry and the ball. A rating is adjusted for tiredness,
 * injury and side, then sorted into one of four classes, and the class picks a setting such as the
 * sprint speed. Stamina events change stamina and fitness and copy fitness to the statistics row,
 * from which it can be reloaded. Maximum speed and recovery rate are stored results, so they stay
 * as they were until their refresh functions run again. The rating edges need the team sheets
 * filled first.
 */
#include "match/match_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace match_player_detail {

// Null for a player without a valid side or row, so callers must test the result before reading or
// writing fitness.
AI::MatchStatsPlayerRow* statsRow(const AI::MatchPlayer* player) {
    if (!player || player->side < 0 || player->side > 1 || player->index < 0 ||
        player->index >= AI::STATS_ROWS)
        return nullptr;
    return &AI::STATS_get().sides[player->side].rows[player->index];
}

// Wear of fitness while a player is not fresh; midfielders of roles 3 and 7 tire less.
void wear(AI::MatchPlayer* p, float periodSeconds) {
    // The early return also keeps a zero period out of the division below. With 100 seconds,
    // stamina 0.5 and fitness 1, one call takes 0.05 / 100 * 0.5 = 0.00025.
    if (p->stamina >= 1.0f || periodSeconds <= 0.0f) return;
    float factor = 0.05f / periodSeconds;
    if (p->role == 3 || p->role == 7) factor *= 0.66f;
    p->fitness -= p->fitness * factor * (1.0f - p->stamina);
}

// Each side's edge over its ratings from the gap between the sides (points; set at match set-up).
int g_gapEdge[2] = {0, 0};

} // namespace match_player_detail

namespace AI {

// Returns a pointer into the sheet itself, not a copy. The index used is the sheet slot, not the
// roster index.
const TeamSheetPlayer* PLAYER_getSheetEntry(const MatchPlayer* player) {
    if (!player || player->side < 0 || player->side > 1 || player->index < 0 ||
        player->index >= TEAMSHEET_SLOTS)
        return nullptr;
    return &TEAMSHEET_get()->teams[player->side].players[player->index];
}

// The class scale runs from 0 to 1, so the rate lies between 0.0005 for a poor class and 0.001 for
// an excellent one.
float PLAYER_getRecoveryRate(const MatchPlayer* player) {
    return (PLAYER_getAttributeScale(player, ATTR_STAMINA) + 1.0f) * 0.0005f;
}

double PLAYER_startersRating(const TeamSheetTeam& team) {
    int sum = 0, count = 0;
    for (int i = 0; i < TEAMSHEET_STARTERS; ++i) {
        const TeamSheetPlayer& p = team.players[i];
        // Empty slots add to neither sum nor count, so a short line-up does not drag the mean
        // down.
        if (p.playerId == 0) continue;
        for (uint8_t a : p.attributes)
            sum += a;
        count += TEAMSHEET_ATTRIBUTES;
    }
    return count ? double(sum) / count : 0.0;
}

void PLAYER_setRatingGapEdges() {
    using match_player_detail::g_gapEdge;
    // Cleared first, so that a missing sheet leaves no edge from an earlier match.
    g_gapEdge[0] = g_gapEdge[1] = 0;
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet) return;
    // The better side plays above its ratings and the weaker below them, each by half of
    // "RATING_GAP_EDGE" per cent of the gap between their starters' mean ratings: a few points of
    // rating count for more in one match than the players' own numbers make of them, as a real
    // favourite's edge does.
    const double share = SettingsDatabase::Instance().GetInt("RATING_GAP_EDGE") / 100.0;
    const double gap =
        PLAYER_startersRating(sheet->teams[0]) - PLAYER_startersRating(sheet->teams[1]);
    // With a setting of 50 and means of 80 and 74, this is 0.5 * 6 / 2 = 1.5, rounded to 2: side 0
    // gains 2 points and side 1 loses 2. Halves round away from zero, so swapping the teams gives
    // the mirrored result.
    const int edge = int(std::lround(share * gap / 2.0));
    g_gapEdge[0] = edge;
    g_gapEdge[1] = -edge;
}

int PLAYER_getAttribute(const MatchPlayer* player, int attributeId, bool raw) {
    const TeamSheetPlayer* entry = PLAYER_getSheetEntry(player);
    if (!entry || attributeId < 0 || attributeId >= ATTR_COUNT) return 0;
    int value = entry->getAttribute(attributeId);
    if (raw) return value;
    // Tiredness lowers just these two skills, in steps: stamina 0.4 costs 25 points and 0.2 costs
    // 50. The injury loss below is added on top.
    if (attributeId == ATTR_ACCELERATION || attributeId == ATTR_BALL_CONTROL) {
        if (player->stamina < 0.25f)
            value -= 50;
        else if (player->stamina < 0.5f)
            value -= 25;
    }
    if (player->injured && attributeId != 3 && attributeId != 22) value -= 50;
    // The home side's edge: on their own ground, before their own crowd, its players play each
    // skill a few points above their ratings ("HOME_ADVANTAGE", points; 0 at a neutral ground).
    // Asked for every player many times a step.
    static CachedIntSetting homeEdge("HOME_ADVANTAGE");
    if (player->side == 0) value += homeEdge.Get();
    if (player->side == 0 || player->side == 1)
        value += match_player_detail::g_gapEdge[player->side];
    // Clamped once, after all adjustments, so losses and edges add up in full: a rating of 85 less
    // 50 for tiredness and 50 for injury is -15 before the edges, and ends at 0 unless they lift
    // it above that.
    return value < 0 ? 0 : (value > 100 ? 100 : value);
}

// The thresholds are tested from the highest down, and a value equal to one belongs to the better
// class.
int PLAYER_classOfValue(int value) {
    // Asked for every player many times a step.
    static CachedIntSetting excellent("ATTRIBUTE_EX"), good("ATTRIBUTE_GOOD"),
        average("ATTRIBUTE_AVG");
    if (value >= excellent.Get()) return ATTRCLASS_EXCELLENT;
    if (value >= good.Get()) return ATTRCLASS_GOOD;
    if (value >= average.Get()) return ATTRCLASS_AVERAGE;
    return ATTRCLASS_POOR;
}

int PLAYER_getAttributeClass(const MatchPlayer* player, int attributeId) {
    return PLAYER_classOfValue(PLAYER_getAttribute(player, attributeId, false));
}

float PLAYER_getAttributeFraction(const MatchPlayer* player, int attributeId) {
    return float(PLAYER_getAttribute(player, attributeId, false)) * 0.01f;
}

// Gives the class in thirds (0, 0.33, 0.67, 1), so it moves in steps where the fraction above
// follows each rating point.
float PLAYER_getAttributeScale(const MatchPlayer* player, int attributeId) {
    return float(PLAYER_getAttributeClass(player, attributeId)) * 0.33333334f;
}

float PLAYER_getClassSetting(const char* stem, int attributeClass) {
    static const char* const kSuffix[4] = {"POOR", "AVG", "GOOD", "EX"};
    if (!stem || attributeClass < 0 || attributeClass > 3) return 0.0f;
    // Trapping asks for its rates for every receiver on the step: each stem's four keys are
    // formatted once and read through kept values (a few stems are ever asked for; past the
    // table's size a stem is looked up by name as before).
    struct ClassSetting {
        char stem[48] = {};
        char keys[4][64] = {};
        std::optional<CachedFloatSetting> values[4];
    };
    static ClassSetting kept[8];
    for (ClassSetting& c : kept) {
        // Slots fill in order and an empty name marks the first free one, so reaching it means
        // that the stem is not kept yet and can take this slot.
        if (c.stem[0] == 0) {
            // A stem cut to fit would never match in the comparison below, so one of 48 characters
            // or more goes to the lookup by name.
            if (std::strlen(stem) >= sizeof c.stem) break;
            std::snprintf(c.stem, sizeof c.stem, "%s", stem);
            for (int k = 0; k < 4; ++k) {
                std::snprintf(c.keys[k], sizeof c.keys[k], "%s_%s", stem, kSuffix[k]);
                c.values[k].emplace(c.keys[k]);
            }
        }
        if (std::strcmp(c.stem, stem) == 0) return c.values[attributeClass]->Get();
    }
    char key[128];
    std::snprintf(key, sizeof(key), "%s_%s", stem, kSuffix[attributeClass]);
    return SettingsDatabase::Instance().GetFloat(key);
}

// Grows evenly from 0 at stamina 0.75 to 1.0 at stamina 0; at 0.45 it is 0.3 * 1.3333 = 0.4.
float PLAYER_getFatigueSpeedPenalty(const MatchPlayer* player) {
    return player->stamina < 0.75f ? (0.75f - player->stamina) * 1.3333334f : 0.0f;
}

float PLAYER_getSprintSpeed(const MatchPlayer* player) {
    // An injured player gets this fixed speed, with neither his class nor his tiredness counted.
    if (player->injured) return 7.5f;
    // Asked for by interception and turning for many players a step: the four keys are bound
    // once, not formatted and looked up on every call.
    static CachedFloatSetting sprint[4] = {
        CachedFloatSetting("SPRINT_SPEED_POOR"), CachedFloatSetting("SPRINT_SPEED_AVG"),
        CachedFloatSetting("SPRINT_SPEED_GOOD"), CachedFloatSetting("SPRINT_SPEED_EX")};
    const int attributeClass = PLAYER_getAttributeClass(player, ATTR_PACE);
    const float speed =
        attributeClass >= 0 && attributeClass <= 3 ? sprint[attributeClass].Get() : 0.0f;
    return speed - PLAYER_getFatigueSpeedPenalty(player);
}

// Call this again after a change of stamina, injury or ratings: the target speed is capped by the
// value stored here.
void PLAYER_refreshMaxSpeed(MatchPlayer* player) {
    player->body.maxSpeed = PLAYER_getSprintSpeed(player);
    player->body.tuning[0] = Vector3{0.1f, 0.05f, -0.05f};
    player->body.tuning[1] = Vector3{0.1f, 0.05f, -0.05f};
}

void PLAYER_reloadFitness(MatchPlayer* player) {
    // Without a statistics row the fitness stays as it is, but the recovery rate is still worked
    // out anew.
    if (const MatchStatsPlayerRow* row = match_player_detail::statsRow(player))
        player->fitness = row->fitness;
    player->recovery = PLAYER_getRecoveryRate(player);
}

void PLAYER_applyStaminaEvent(MatchPlayer* p, int kind) {
    using namespace match_player_detail;
    const float L = float(MATCH_periodTable().rows[0].seconds);
    // A reference, so the wear calls below already see the stamina this event has lowered.
    float& s = p->stamina;
    switch (kind) {
    case STAMINA_RECOVER:
        s += p->fitness * p->recovery * 0.6f;
        break;
    case STAMINA_RUN:
        // Losses are shares of what is left, so they shrink as he tires: a hard contact takes 0.8
        // to 0.68, and the next takes that to 0.578.
        s -= 0.0015f * s;
        wear(p, L);
        break;
    case STAMINA_SPRINT:
        s -= 0.002f * s;
        wear(p, L);
        break;
    case STAMINA_HARD_CONTACT:
        s -= 0.15f * s;
        wear(p, L);
        break;
    case STAMINA_CONTACT:
        s -= 0.003f * s;
        wear(p, L);
        break;
    case STAMINA_HALF_TIME:
        // The second figure is for a break while the period is still 1 or less; later breaks give
        // half as much. The clamp below stops the gain at 1.
        s += MATCH_state().period > 1 ? 0.175f : 0.35f;
        break;
    case STAMINA_EXHAUSTED:
        s = 0.0f;
        p->fitness = 0.1f;
        wear(p, L);
        break;
    case STAMINA_INJURY:
        s -= 0.5f * s;
        p->fitness -= 0.1f;
        wear(p, L);
        break;
    case STAMINA_SECOND:
        // As many of these events as the period has seconds cost 0.04 of fitness in total.
        if (L > 0.0f) p->fitness -= 0.04f / L;
        break;
    default:
        // An unknown kind leaves before the clamps and the write to the statistics row.
        return;
    }
    p->fitness = std::clamp(p->fitness, 0.1f, 1.0f);
    s = std::clamp(s, 0.0f, 1.0f);
    if (MatchStatsPlayerRow* row = statsRow(p)) row->fitness = p->fitness;
}

void TEAM_applyStaminaEvent(int side, int kind) {
    const int n = PEOPLE_playersOnPitch(side);
    for (int i = 0; i < n; ++i)
        if (MatchPlayer* p = PEOPLE_playerAt(side, i)) PLAYER_applyStaminaEvent(p, kind);
}

void PLAYER_setMoveTarget(MatchPlayer* player, const Vector3& point) {
    player->body.moveTarget = point;
    player->body.moveTargetActive = 1;
}

void PLAYER_setFarSideTarget(MatchPlayer* player) {
    // Keeps the target 864 units short of the goal line, whichever end is chosen.
    const float z = FIELD_get().halfLength - 864.0f;
    // Towards the end his side attacks.
    const int end = END_attackedBy(MATCH_team(player->side).direction);
    PLAYER_setMoveTarget(player, Vector3{14000.0f, 0.0f, end == END_NEG_Z ? -z : z});
}

void PLAYER_setTargetSpeed(MatchPlayer* player, float speed) {
    // Only the upper end is limited; a negative speed passes through unchanged.
    player->body.targetSpeed = speed > player->body.maxSpeed ? player->body.maxSpeed : speed;
}

// Predicts distance and speed after time t when speed moves from the present value to v at 0.4 per
// time unit; true means v is not reached yet. From speed 2 towards 6 the change takes 10: at t = 5
// he has covered 15 and runs at 4 (true), at t = 12 he has covered 40 + 12 = 52 at speed 6
// (false).
bool PLAYER_predictRun(const MatchPlayer* player, float t, float v, float* distance, float* speed) {
    const float u = player->body.speed;
    const float a = v >= u ? 0.4f : -0.4f;
    const float f = (v - u) / a;
    if (t < f) {
        *distance = t * (u + a * t / 2.0f);
        *speed = u + a * t;
        return true;
    }
    *distance = f * (u + a * f / 2.0f) + v * (t - f);
    *speed = v;
    return false;
}

// The inverse of the prediction above, with the same 0.4 rate: from speed 2 towards 6, distance 15
// takes (sqrt(4 + 12) - 2) / 0.4 = 5, and distance 52 takes 10 + 12 / 6 = 12. A distance he cannot
// reach because he ends at a standstill gives 1e9.
float PLAYER_timeToCover(float u, float s, float v) {
    const float a = v >= u ? 0.4f : -0.4f;
    const float h = (v - u) / a;
    const float l = (u + v) * h / 2.0f;
    if (l > s) {
        const float r = u * u + 2.0f * a * s;
        return ((r > 0.0f ? std::sqrt(r) : 0.0f) - u) / a;
    }
    return v > 0.0f ? h + (s - l) / v : 1e9f;
}

// There is one slot per player, so a new callback replaces one still waiting. The due time is
// stored as an absolute tick.
void PLAYER_scheduleCallback(MatchPlayer* player, void (*callback)(MatchPlayer*), int delay) {
    player->callback = callback;
    player->callbackTick = MATCH_state().tick + delay;
}

// The longer side plus half the shorter, which avoids a square root. It is never below the true
// length and at most about 12 per cent above it: 3 and 4 give 5.5 instead of 5.
float GEOM_approxLength2D(float a, float b) {
    a = std::fabs(a);
    b = std::fabs(b);
    return a > b ? a + b / 2.0f : b + a / 2.0f;
}

float GEOM_absAngleDiff(float angle) {
    return std::fabs(GEOM_wrapTurns(angle));
}

const Vector3& PLAYER_getPosition(const MatchPlayer* player) {
    return player->body.position;
}

float PLAYER_getSpeed(const MatchPlayer* player) {
    return player->body.speed;
}

float PLAYER_getAngleToPoint(const MatchPlayer* player, const Vector3& point) {
    const Vector3& p = player->body.position;
    const float dx = point.x - p.x, dz = point.z - p.z;
    // A point straight above or below him has no direction, so the answer is 0, which a caller
    // cannot tell from a real angle of 0.
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    return MATH_atan2(dx, dz);
}

float PLAYER_getAngleToBall(const MatchPlayer* player) {
    return PLAYER_getAngleToPoint(player, BALL_get().position);
}

float PLAYER_getAngleToPlayer(const MatchPlayer* player, const MatchPlayer* other) {
    return PLAYER_getAngleToPoint(player, other->body.position);
}

float PLAYER_getDistanceToBall(const MatchPlayer* player) {
    return GEOM_groundDistance(player->body.position, BALL_get().position);
}

// Measures to the last stored target without looking at whether it is still active.
float PLAYER_getDistanceToMoveTarget(const MatchPlayer* player) {
    Vector3 d;
    VECTOR_sub(&player->body.moveTarget, &player->body.position, &d);
    return VECTOR_length(&d);
}

bool PLAYER_isClearOfRestart(const MatchPlayer* player) {
    const MatchState& ms = MATCH_state();
    const float minimum = ms.phase == PHASE_THROW_IN ? 192.0f : 480.0f;
    const Vector3& p = player->body.position;
    // The approximate length reads high on diagonals, so offsets of 400 and 160 count as 480 and
    // pass, though the true distance is about 431.
    return GEOM_approxLength2D(p.x - ms.restartPoint[0], p.z - ms.restartPoint[2]) >= minimum;
}

float BALL_getMaxHeight() {
    const BallState& b = BALL_get();
    // The present height wins when the ball is above the stored apex.
    return b.position.y > b.apexHeight ? b.position.y : b.apexHeight;
}

MatchPlayer* BALL_getOwner() {
    return BALL_get().owner;
}

int PLAYER_sideOf(const MatchPlayer* player) {
    return player && (player->side == 0 || player->side == 1) ? player->side : -1;
}
int PLAYER_sheetSlot(const MatchPlayer* player) {
    return player ? player->index : -1;
}
// The roster index is a separate number from the sheet slot above; sheet entries and statistics
// rows are found by the slot, so the two must not be swapped.
int PLAYER_indexOf(const MatchPlayer* player) {
    return player ? player->rosterIndex : -1;
}
bool PLAYER_hasController(const MatchPlayer* player) {
    return player && player->controller != nullptr;
}
bool PLAYER_isGoalkeeper(const MatchPlayer* player) {
    return player && player->role == 0;
}

} // namespace AI
