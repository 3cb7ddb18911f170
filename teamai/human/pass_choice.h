// What human control asks of the pass choice shared with the CPU decisions: the receiver of a
// smart or through pass along the stick, the lead target that meets him, whether a pass is played
// poorly, the lob to a receiver, the clearance target, opponent pressure and the player-choice
// query from a point along a direction.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Weights of the five receiver scores, in the order angle, distance, open, free, block.
struct PassScoreWeights {
    float angle;
    float distance;
    float open;
    float free;
    float block;
};

MatchPlayer* PASS_findSmartReceiver(const MatchPlayer* passer, float stickDirection,
                                    const PassScoreWeights& weights);
MatchPlayer* PASS_findThroughReceiver(const MatchPlayer* passer, float stickDirection,
                                      const PassScoreWeights& weights);
bool PASS_isPoorPass(const MatchPlayer* passer, const MatchPlayer* receiver);
// Always writes the outputs; returns whether the pass is poor.
bool PASS_leadSmartTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                          Vector3* outTarget, int* outTicks, bool useCpuRoll, bool* outPoor);
// False (nothing written) when no target is found.
bool PASS_leadThroughTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                            Vector3* outTarget, int* outTicks, bool* outPoor);
// Where a lob to a receiver lands; writes every output; false when the lob cannot be timed.
bool PASS_findLobTarget(const MatchPlayer* passer, const MatchPlayer* receiver, float direction,
                        Vector3* outTarget, int* outTicks, bool* outPoor);
// The clearance's target on the ground and the ball's flight ticks.
bool PASS_chooseClearance(const MatchPlayer* player, float stickDirection, Vector3* outTarget,
                          int* outTicks);
// 0.7 x the free angle / angleCap + 0.3 x the nearest opponent's arrival margin at a pass point.
float PASS_scoreLaneOpenness(const Vector3& from, const Vector3& to, float ticks,
                             const MatchPlayer* player, float angleCap, bool allowLate);
float PLAYER_getOpponentPressure(const MatchPlayer* player, int situation, int* band,
                                 MatchPlayer** opponent);
// The team-mate the ball from a point along a direction is most likely meant for; null for none.
MatchPlayer* PLAYER_findReceiverFrom(const MatchPlayer* player, const Vector3& point,
                                     float direction);

} // namespace AI

namespace AI {

// The pass choice human control calls through: the functions above unless a test installs its
// own (null restores them).
struct HumanPassChoice {
    MatchPlayer* (*findSmartReceiver)(const MatchPlayer*, float, const PassScoreWeights&);
    MatchPlayer* (*findThroughReceiver)(const MatchPlayer*, float, const PassScoreWeights&);
    bool (*leadSmartTarget)(const MatchPlayer*, const MatchPlayer*, Vector3*, int*, bool, bool*);
    bool (*leadThroughTarget)(const MatchPlayer*, const MatchPlayer*, Vector3*, int*, bool*);
    bool (*findLobTarget)(const MatchPlayer*, const MatchPlayer*, float, Vector3*, int*, bool*);
    bool (*isPoorPass)(const MatchPlayer*, const MatchPlayer*);
    float (*scoreLaneOpenness)(const Vector3&, const Vector3&, float, const MatchPlayer*, float,
                               bool);
};
const HumanPassChoice& HUMAN_passChoice();
void HUMAN_setPassChoice(const HumanPassChoice* choice);

} // namespace AI
