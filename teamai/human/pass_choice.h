// What human control asks of the pass choice shared with the CPU decisions: the receiver of a
// smart or through pass along the stick, the lead target that meets him, whether a pass is played
// poorly, the lob to a receiver, the clearance target, opponent pressure and the player-choice
// query from a point along a direction.
#pragma once

#include "match/match_player.h"
#include "platform/math_types.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/pass/clearance.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/lob_target.h"
#include "teamai/pass/pass_targets.h"

namespace AI {

struct MatchPlayer;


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
