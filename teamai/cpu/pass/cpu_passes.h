// The CPU ball carrier's passes to feet (rated per team-mate from his passing lane, how much he is
// marked and how far the pass moves the ball forward), the cut-back from the byline, and the long
// ball to a forward (including a defending side's kill-time long ball); and how a chosen long ball
// and pass to feet become kick requests.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuOption;

struct CpuPassCandidate {
    int32_t open;
    float markerDistance;
    float touchlineDistance;
    MatchPlayer* mate;
    MatchPlayer* marker;
    float targetX;
    float targetZ;
    float reachTime;
    float length;
    float laneHalfAngle;
};

int CPU_evaluateGroundPass(MatchPlayer* player, CpuOption* out, int room, float minLength,
                           float maxLength, MatchPlayer* challenger);
void CPU_buildPassCandidates(const MatchPlayer* player, CpuPassCandidate* candidates, int count);
int CPU_scorePassCandidate(const CpuPassCandidate& c, const MatchPlayer* player,
                           const MatchPlayer* challenger, bool keepAwayMarking, float minLength,
                           float maxLength, const MatchPlayer* controller);
float CPU_passAngleFactor(float angle, const MatchPlayer* player, const MatchPlayer* opponent);
float CPU_finishingFactor(float x, float z, const MatchPlayer* mate);
int CPU_evaluateCutBack(MatchPlayer* player, CpuOption* out, int room);
int CPU_evaluateLongBall(MatchPlayer* player, CpuOption* out, int room);
int CPU_rateLongBallTarget(const MatchPlayer* carrier, const MatchPlayer* mate);
bool CPU_isInCentralHalf(const MatchPlayer* player);
bool CPU_isCentralNearGoal(const MatchPlayer* player);
void CPU_playLongBall(MatchPlayer* player, MatchPlayer* forward, int reason);
void CPU_lobTo(MatchPlayer* player, MatchPlayer* receiver, float x, float z);
// The team-mate a pass along the heading really reaches (the given one when none is found);
// target and arrival are rewritten when one is.
MatchPlayer* CPU_recheckPassReceiver(MatchPlayer* player, MatchPlayer* receiver, float heading,
                                     Vector3* target, int* arrival);

} // namespace AI
