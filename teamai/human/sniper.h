// The aimed-pass (sniper) mode of human control: the ball holder picks one of three preselected
// team-mates, steers that team-mate's run with the right stick and passes or lobs to him; and the
// fixed first leg of long kicks.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct SniperModeState {
    bool active;
    MatchPlayer* receivers[3];
    int current;
    MatchPlayer* holder;
    int32_t startTick;
    int32_t switchTick;
    int32_t steerTick;
    Vector3 steerTarget;
    float steerSpeed;
    bool runPass;
};
SniperModeState& PASS_sniperState();
void PASS_resetSniper();

void PASS_startSniperMode(MatchPlayer* holder);
// Roster indices of up to three candidates of the side (-1 where none); the count chosen.
int PASS_pickSniperReceivers(int side, int outIndices[3]);
void PASS_cycleSniperReceiver();
void PASS_updateSniperMode(MatchPlayer* holder);
void PASS_endSniperMode();
bool PASS_isSniperModeActive();
MatchPlayer* PASS_getSniperHolder();
MatchPlayer* PASS_getSniperReceiver();
bool PASS_isSniperCandidate(const MatchPlayer* player);
bool PASS_getSteeredRun(const MatchPlayer* player, Vector3* outTarget, float* outSpeed);
void PASS_showSniperIndicators(MatchPlayer* holder);
void PASS_playSniperPass(MatchPlayer* holder);
void PASS_playSniperLob(MatchPlayer* passer);
void PASS_setSniperTarget(MatchPlayer* player);
MatchPlayer* PASS_getSniperTarget();

bool PASS_isMakingForwardRun(const MatchPlayer* receiver);
void PASS_limitLeadToRegion(const MatchPlayer* receiver, Vector3* target, float minDistance);
float PASS_adjustTimeForPower(const MatchPlayer* passer, float ticks, float power);
// Shortens a long kick target to its first leg by kind (1: 720, 2: 480, 3: 1200).
void PASS_limitKickLeg(int kind, Vector3* target, int* outTicks);

} // namespace AI
