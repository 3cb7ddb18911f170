/*
 * Wraps geometry, region, option and attribute calls in short helpers for the CPU evaluators.
 * Several of them supply a fallback for a null player or a missing record.
 */
#include "teamai/cpu/cpu_common.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/pass/regions.h"
#include "teamai/team_records.h"

namespace AI::cpu {

int maxValue() {
    return CPU_option(OPT_MAX_OPTION_VALUE);
}

const CpuTuning& tuning() {
    // The zeroed record is static so that the returned reference stays valid after the call.
    static const CpuTuning none{};
    const CpuTuning* t = CPU_currentTuning();
    return t ? *t : none;
}

int opponentSide(const MatchPlayer* p) {
    // A null player counts as side 0 here and in sideOf, so the two never name the same side.
    return p && p->side == 1 ? 0 : 1;
}

int sideOf(const MatchPlayer* p) {
    return p && p->side == 1 ? 1 : 0;
}

int now() {
    return MATCH_state().tick;
}

int ticksSincePossession() {
    return now() - BALL_get().possessionTick;
}

float heading(const Vector3& from, const Vector3& to) {
    return PASS_bearing(from, to);
}

float distance(const Vector3& a, const Vector3& b) {
    return PASS_planarDistance(a, b);
}

float octagonal(const Vector3& a, const Vector3& b) {
    return GEOM_approxLength2D(a.x - b.x, a.z - b.z);
}

Vector3 moved(const Vector3& from, float d, float h) {
    return PASS_pointAt(from, d, h);
}

float angleOff(float a, float b) {
    return std::fabs(GEOM_wrapTurns(a - b));
}

bool inOwnHalf(const MatchPlayer* p, const Vector3& point) {
    // Opposite signs mean his own half; a point exactly on the halfway line gives 0 and is not in
    // it.
    return CPU_attackedGoalZ(p) * point.z < 0.0f;
}

MatchPlayer* controller(const MatchPlayer* p) {
    return SPACE_findControllingOpponent(p);
}

float controllerSurveyDistance(const MatchPlayer* p) {
    const MatchPlayer* o = controller(p);
    // The index is checked before it reaches the survey table, and 1e9 makes a missing opponent
    // fail closeness tests.
    if (!o || o->rosterIndex < 0 || o->rosterIndex >= TEAM_MAX_PLAYERS) return 1e9f;
    return CPU_survey().opponentsNow[o->rosterIndex].distance;
}

CpuOption blankOption(int kind) {
    CpuOption o;
    // Fields an evaluator leaves unset read as zero or null.
    std::memset(&o, 0, sizeof o);
    o.kind = kind;
    return o;
}

int attr(const MatchPlayer* p, int id) {
    return p ? PLAYER_getAttribute(p, id, false) : 0;
}

int attrClass(const MatchPlayer* p, int id) {
    return p ? PLAYER_getAttributeClass(p, id) : 0;
}

} // namespace AI::cpu
