// The team manager of each side: for a computer-run side its mentality from the score and the
// match time, the formation that suits it, its attacking style, without-ball tactic and run mode
// rolled now and then, its difficulty blend and its substitutions; for a side with human
// controllers the tactics of the team sheet.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

enum CpuMentality : int {
    MENTALITY_SAFE = 0,
    MENTALITY_CONTAIN = 1,
    MENTALITY_NORMAL = 2,
    MENTALITY_ATTACK = 3,
    MENTALITY_DESPERATE = 4,
};

void CPUTEAM_init(int side);
int CPUTEAM_getMentality(int side);
int CPUTEAM_getWithoutBall(int side);
int CPUTEAM_getStyle(int side);
int CPUTEAM_getRunMode(int side);
int CPUTEAM_getStrength(int side);
float CPUTEAM_getStrengthRatio(int side, int other);
// Test hooks: set the values a side plays with.
void CPUTEAM_setValues(int side, int mentality, int style, int withoutBall, int runMode);
bool CPUTEAM_isSafeForced(const MatchPlayer* player);
void CPUTEAM_tick();
void UpdateCpuMentality(int side);
void SetMentalityFormation(int side, int mentality, int style);
void CPUTEAM_reapplyFormation(int side);
bool CPUTEAM_rollDesperate(int side, int diff, float t);
bool CPUTEAM_rollSafe(int side, int diff, float t);
void CPUTEAM_periodicRolls(int side);
void CPUTEAM_rollStyle(int side);
void CPUTEAM_rollWithoutBall(int side);
void CPUTEAM_rollRunMode(int side);
void CPUTEAM_updateDifficultyBlend(int side);
void CPUTEAM_applySheetTactics(int side);
// The match-time fraction (elapsed seconds over two halves).
float CPUTEAM_matchFraction();

// CPU substitutions.
constexpr int CPUSUB_NOTES = 11;
enum CpuSubKind : int {
    CPUSUB_MIDFIELD = 0,
    CPUSUB_ATTACKING = 1,
    CPUSUB_DEFENSIVE = 2,
    CPUSUB_ALL_OUT = 3,
};
struct CpuSubRecord {
    uint8_t done[4];
    uint8_t note[CPUSUB_NOTES];
    int32_t noteTick[CPUSUB_NOTES];
    int32_t reason;
};
const CpuSubRecord& CPUSUB_record(int side);
void CPUSUB_reset();
int CPUSUB_getReason(int side);
void CPUSUB_setReason(int side, int value);
int CPUSUB_removalScore(int side, const MatchPlayer* player);
void CPUSUB_midfieldChange(int side, int diff, int line);
void CPUSUB_attackingChange(int side, int diff);
void CpuSubstitution(int side, int diff);
void CPUSUB_allOutAttackChange(int side, int diff);
void CPUSUB_noteLeaving(const MatchPlayer* player);
void CPUSUB_pickReason(int side);
bool CPUSUB_opponentSubbedRecently(int side);
bool CPUSUB_wasPlayerSentOffRecently(int side);

} // namespace AI
