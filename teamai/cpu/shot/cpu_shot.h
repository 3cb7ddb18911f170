// The CPU ball carrier's shot option and clearance options, the aiming of CPU shots (shared with
// the kick code, including the off-target aim by which difficulty makes CPU shots miss), the
// chip over an advancing goalkeeper and the clearance kick.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuOption;

// Evaluators of the decision hub: each writes up to room options and returns how many.
int CPU_evaluateShot(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
int CPU_scoreShot(const MatchPlayer* player, const MatchPlayer* keeper, int blockers,
                  bool firstTouch);
int CPU_evaluateFirstTouchClearance(MatchPlayer* player, CpuOption* out, int room);
int CPU_evaluateClearance(MatchPlayer* player, CpuOption* out, int room);
bool CPU_isInGoalDangerZone(const MatchPlayer* player);
// Requests the clearance kick; a clearance is one shot attempt however often the hub renews its
// request before the ball is struck.
void CPU_playClearance(MatchPlayer* player);
void CPU_resetClearanceCount();

bool CPU_tryChipOverKeeper(MatchPlayer* player, int touchCount);
bool CPU_wantsChipShot(const MatchPlayer* player);

// Aim: the point on (or at) the attacked goal line and the power.
float CPU_aimShotAtGoalLine(const MatchPlayer* player, Vector3* target, bool firstTouch);
void CPU_aimShot(const MatchPlayer* player, Vector3* target, float* power, bool firstTouch);
bool CPU_aimShotOffTarget(const MatchPlayer* player, int missChance, Vector3* target, float* power,
                          bool firstTouch);
// The kick code's aim of a CPU shot: the heading to shoot along (power rewritten, aimX out).
float CPU_aimKickShot(const MatchPlayer* player, float heading, float* power, float* aimX);
// The aim of a shot he takes: off target by the difficulty's bad-shot chance, else his corner
// with the miss roll of pressure and range; returns the power.
float CPU_chooseShotAim(MatchPlayer* player, Vector3* target, bool firstTouch);
// Aims at the goal line and shoots.
void CPU_aimAndShoot(MatchPlayer* player, bool firstTouch);

void CPU_shootAt(MatchPlayer* player, const Vector3& target, float power);
void CPU_requestShot(MatchPlayer* player, float heading, float power);
float CPU_shotPowerFactor(const MatchPlayer* player);
// The share of the strength window a shot of that power ratio takes, for a shooter's power
// factor (unclamped: below 0 or above 1 when the ratio runs past the window).
float CPU_shotStrengthShare(float factor, float ratio);
// The kick strength for a power ratio; clamped to [0.8, 1.2] x reference when reference > 0.
float CPU_shotPowerInWindow(const MatchPlayer* player, float ratio, float reference);
float CPU_aimHeightFactor(const MatchPlayer* player, const Vector3& target);

} // namespace AI
