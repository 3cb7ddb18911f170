// Pass selection shared by human control and the CPU decisions: which team-mate receives a smart
// pass (to feet) or a through pass (into space ahead of him), how a candidate target point is
// rated (who gets there first, who can cut the ball's path, how valuable the spot is), when a pass
// is deliberately poor, the short history of recent passes, and the two searches that lead a
// chosen receiver with the ball. Headings are turns in [-0.5, 0.5), distances planar pitch units,
// times ticks.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// One team-mate's scores for a pass, indexed by his roster place.
struct PassCriteriaRow {
    float angle;
    float open;
    float free;
    float block;
    float distance;
    bool excluded;
};

// Weights of the five scores, in the order angle, distance, open, free, block.
struct PassScoreWeights {
    float angle;
    float distance;
    float open;
    float free;
    float block;
};

// The smart-pass and through-pass weights read from their settings keys.
PassScoreWeights PASS_smartWeights();
PassScoreWeights PASS_throughWeights();

MatchPlayer* PASS_findSmartReceiver(const MatchPlayer* passer, float stickDirection,
                                    const PassScoreWeights& weights);
MatchPlayer* PASS_findThroughReceiver(const MatchPlayer* passer, float stickDirection,
                                      const PassScoreWeights& weights);
void PASS_buildSmartCriteria(const MatchPlayer* passer, float stickDirection,
                             PassCriteriaRow rows[11]);
void PASS_buildThroughCriteria(const MatchPlayer* passer, float stickDirection,
                               PassCriteriaRow rows[11]);
MatchPlayer* PASS_chooseReceiver(const MatchPlayer* passer, const PassCriteriaRow rows[11],
                                 const PassScoreWeights& weights);
bool PASS_isAimingIntoGoalArea(const MatchPlayer* passer, const Vector3& position,
                               float stickDirection);
bool FIELD_dirPointsAtTargetGoalArea(const MatchPlayer* player, float direction);
bool FIELD_dirPointsAtOwnGoalArea(const MatchPlayer* player, float direction);
// Direction a lies on the shorter arc from b to c (ends included).
bool GEOM_isAngleBetween(float a, float b, float c);
// Whole ticks left in the player's current animation; 0 when none or outside [0, 1000).
int PLAYER_getAnimTicksLeft(const MatchPlayer* player);

// ---- Target evaluation ----

enum PassTargetKind : int32_t {
    PASSTARGET_BACKWARD = 1,
    PASSTARGET_DIAGONAL = 2,
    PASSTARGET_FORWARD = 3,
    PASSTARGET_THROUGH = 4,
};

struct PassTargetCandidate {
    Vector3 target;
    int32_t kind;
    bool usable;
    float open;
    float intercept;
    float contest;
    float position;
    float receiverTime;
};

// The ring of the last 32 passes struck.
struct PassHistoryEntry {
    int32_t rosterIndex;
    int32_t side;
    int32_t tick;
    int32_t kind; // 0: empty
    bool oneTouch;
};
struct PassHistory {
    int32_t head;
    PassHistoryEntry entries[32];

    // Cleared when the match AI starts.
    static void reset();
    static void add(const MatchPlayer* kicker, int kind);
    static int countOneTouchRun(int side, int windowTicks);
    static const PassHistory& get();
};

void PASS_evaluateTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                         const Vector3& ballStart, PassTargetCandidate* candidate, bool throughMode,
                         bool poor, const bool relevant[11], const Vector3 predicted[11],
                         float threat[11]);
float PASS_scoreTarget(const PassTargetCandidate& candidate, int kind, bool poor);
float PASS_estimateFlightTime(const MatchPlayer* passer, const Vector3& ballStart,
                              const Vector3& target, int kind, bool poor);
float PASS_estimateSlowFlightTime(const MatchPlayer* passer, const Vector3& ballStart,
                                  const Vector3& target, int kind, bool poor);
float PASS_estimateRunTime(const MatchPlayer* player, float distance, float heading, float topSpeed,
                           float delayTicks);
float PASS_estimateOpponentTime(const MatchPlayer* player, const Vector3& point, float topSpeed,
                                int mode, const Vector3& fromPosition, int availableTicks);
// With d = b - a: 0 when d < -below, 1 when d > above, else 1 - (above - d) / (below + above).
float PASS_rampScore(float a, float b, float below, float above);
void PASS_markLaneOpponents(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            bool relevant[11]);
void PASS_predictOpponents(int side, Vector3 out[11], float ticks, bool withStop);
bool PASS_isPoorPass(const MatchPlayer* passer, const MatchPlayer* receiver);
bool PASS_rollCpuPoorPass(const MatchPlayer* passer);

// ---- Lead targets ----

// Always writes the outputs; returns whether the pass is poor.
bool PASS_leadSmartTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                          Vector3* outTarget, int* outTicks, bool useCpuRoll, bool* outPoor);
// False (nothing written) when no target is found.
bool PASS_leadThroughTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                            Vector3* outTarget, int* outTicks, bool* outPoor);

// Small shared measures of the pass code.
// What an opponent ahead of a target costs its open score: 0.5 inside the near box (x0, z0), else
// 0.1 inside the far box (x1, z1), else nothing. ex and ez are his distances from the target.
float PASS_openPenalty(float ex, float ez, float x0, float z0, float x1, float z1);
float PASS_topSpeed(const MatchPlayer* player);
// The next planned ball contact's position (the ball's predicted position then), else the ball.
Vector3 PASS_ballReference();
float PASS_bearing(const Vector3& from, const Vector3& to);
float PASS_planarDistance(const Vector3& a, const Vector3& b);
// The ground point that far from `from` along the heading (y kept).
Vector3 PASS_pointAt(const Vector3& from, float distance, float heading);

} // namespace AI
