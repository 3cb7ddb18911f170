// The restarts staged with choreographed animation: the kick-off taker (state 8) and his partner
// (state 9), the throw-in taker (state 10), the penalty taker in the match (11) and in a
// shoot-out (12), and the goalkeeper facing a penalty (25). Each places its players, waits for
// the referee and for human input, plays the kick or throw, launches the ball at the clip's
// contact frame and hands the players back to play.
#pragma once
#include "platform/math_types.h"

namespace Animation {
class ClipSequence;
class Sequence;
} // namespace Animation

namespace AI {

struct MatchPlayer;

int STATE_kickOffTaker(MatchPlayer* player);
int STATE_kickOffPartner(MatchPlayer* player);
int STATE_throwInTaker(MatchPlayer* player);
int STATE_penaltyTaker(MatchPlayer* player);
int STATE_penaltyKeeper(MatchPlayer* player);

// The taker's team-mate in state 9, or null.
MatchPlayer* KICKOFF_findPartner(const MatchPlayer* taker);
// What starts the partner's first touch when the kick-off ball comes to him; true when it took
// over. Without one (or when it declines) he takes the ball at his feet when it reaches him.
using FirstTouchStarter = bool (*)(MatchPlayer* partner);
void KICKOFF_setFirstTouchStarter(FirstTouchStarter start);

// The ball's thrower mark: the player holding it for a throw-in (null when none).
MatchPlayer*& THROWIN_throwerMark();
// Among the thrower's human-controlled team-mates the nearest (|dx| + |dz| - half the smaller),
// else the preferred receiver chosen when the throw was set up.
MatchPlayer* THROWIN_chooseReceiver(const MatchPlayer* thrower);
// Where to throw for the receiver and in how many ticks.
void THROWIN_planThrow(const MatchPlayer* thrower, const MatchPlayer* receiver, Vector3* target,
                       int* ticks);
bool THROWIN_laneIsClear(const MatchPlayer* thrower, const MatchPlayer* receiver,
                         const Vector3& target);
// Flight ticks of a throw over a ground distance (height 0.1 d + 48 at its top).
int THROWIN_flightTicks(float distance);
// The ground distance of a throw from the ball to its target, held to 240..1440, with its ticks.
void THROWIN_limitThrow(const Vector3& ball, Vector3* target, int* ticks);

// A person's own throw, once per throw-in: kind 0 to the nearest of the throw-in's candidate
// receivers, 1 a long throw or 4 a throw by the power bar (both to his usual choice, led), with the
// power kept on the throw-in record. False when he is not a thrower still waiting to throw, or has
// already asked.
bool THROWIN_request(MatchPlayer* thrower, int kind, float power);

// Penalties.
int PENALTY_chooseResult(const MatchPlayer* taker, const MatchPlayer* keeper);
int PENALTY_readStickAim(const MatchPlayer* player);
bool PENALTY_isDecisive(const MatchPlayer* taker);
void PENALTY_resetRecord();
// The shoot-out run-up: the first existing name of the block, tried from a random variant; null
// when none of the block's four names exists.
const Animation::ClipSequence* PENALTY_shootOutRunUp(int block, bool* mirror, int* variant);
// The name and mirror flag of entry `index` (0-63) of the shoot-out run-up list.
const char* PENALTY_shootOutName(int index, bool* mirror);

// Sequence helpers.
bool SEQUENCE_findContactMarker(const Animation::Sequence* sequence, int* frame, int afterFrame);
float SEQUENCE_getDuration(const Animation::Sequence* sequence);
// A clip of the main bank by name (null when absent or not a clip).
const Animation::ClipSequence* SEQUENCE_findClip(const char* name);

} // namespace AI
