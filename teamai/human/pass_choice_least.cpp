// Least bodies of the shared pass choice until it is built: no receiver, no lead target, the
// lob cannot be timed, the clearance goes nowhere, no pressure.
#include "teamai/human/pass_choice.h"

#include "match/match_player.h"

namespace AI {
// Null makes USERACT_smartPass play its fixed ball along the stick.
MatchPlayer* PASS_findSmartReceiver(const MatchPlayer*, float, const PassScoreWeights&) {
    return nullptr;
}
MatchPlayer* PASS_findThroughReceiver(const MatchPlayer*, float, const PassScoreWeights&) {
    return nullptr;
}
bool PASS_isPoorPass(const MatchPlayer*, const MatchPlayer*) {
    return false;
}
// Fills all three outputs although it fails, because USERACT_smartPass plays them without looking
// at the result.
bool PASS_leadSmartTarget(const MatchPlayer*, const MatchPlayer* receiver, Vector3* outTarget,
                          int* outTicks, bool, bool* outPoor) {
    *outTarget = receiver ? PLAYER_getPosition(receiver) : Vector3{};
    *outTicks = 0;
    *outPoor = false;
    return false;
}
// Leaves the outputs untouched; USERACT_throughPass reads them only on success.
bool PASS_leadThroughTarget(const MatchPlayer*, const MatchPlayer*, Vector3*, int*, bool*) {
    return false;
}
// The target must be written even on failure, since USERACT_loftedThroughPass then times the ball
// itself but keeps this target.
bool PASS_findLobTarget(const MatchPlayer*, const MatchPlayer* receiver, float, Vector3* outTarget,
                        int* outTicks, bool* outPoor) {
    *outTarget = receiver ? PLAYER_getPosition(receiver) : Vector3{};
    *outTicks = 0;
    *outPoor = false;
    return false;
}
bool PASS_chooseClearance(const MatchPlayer* player, float, Vector3* outTarget, int* outTicks) {
    *outTarget = PLAYER_getPosition(player);
    *outTicks = 0;
    return true;
}
// Equal ratings keep the manual pass on its central candidate, as only a strictly better one
// replaces it.
float PASS_scoreLaneOpenness(const Vector3&, const Vector3&, float, const MatchPlayer*, float,
                             bool) {
    return 0.0f;
}
// Both outputs are optional and may be null.
float PLAYER_getOpponentPressure(const MatchPlayer*, int, int* band, MatchPlayer** opponent) {
    if (band) *band = 0;
    if (opponent) *opponent = nullptr;
    return 0.0f;
}
// Null sends USERACT_callRun on to USERACT_findRunner.
MatchPlayer* PLAYER_findReceiverFrom(const MatchPlayer*, const Vector3&, float) {
    return nullptr;
}
} // namespace AI
