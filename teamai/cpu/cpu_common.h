// Small measures the CPU option evaluators share: the option values and tuning record in force,
// the carrier's side and opponents, the survey rows, ticks since possession began and the
// predicted ball.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuTuning;
struct CpuOption;

namespace cpu {

// "MAX_OPTION_VALUE" of the option table in force.
int maxValue();
// The tuning record in force (all zero when none is selected).
const CpuTuning& tuning();
int opponentSide(const MatchPlayer* p);
int sideOf(const MatchPlayer* p);
int now();
int ticksSincePossession();
float heading(const Vector3& from, const Vector3& to);
float distance(const Vector3& a, const Vector3& b);
float octagonal(const Vector3& a, const Vector3& b);
Vector3 moved(const Vector3& from, float distance, float heading);
// Turns between two headings, wrapped and made positive.
float angleOff(float a, float b);
bool inOwnHalf(const MatchPlayer* p, const Vector3& point);
// The controlling opponent and his survey distance (large when none).
MatchPlayer* controller(const MatchPlayer* p);
float controllerSurveyDistance(const MatchPlayer* p);
// An option record with every word cleared and the kind set.
CpuOption blankOption(int kind);
int attr(const MatchPlayer* p, int id);
int attrClass(const MatchPlayer* p, int id);

} // namespace cpu
} // namespace AI
