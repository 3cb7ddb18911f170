// The pitch geometry of the match: the size of the field, the goals, the penalty and goal areas,
// and the small point queries built on them. Units are pitch units of 1/48 yard; x runs across
// the pitch, z along it, y up, with the centre spot at the origin. End 0 is the goal at -z,
// end 1 the goal at +z.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct PitchGeometry {
    float width;          // touch line to touch line ("FIELD_WIDTH")
    float length;         // goal line to goal line ("FIELD_LENGTH")
    float halfWidth;      // HW
    float halfLength;     // HL
    float goalHalfWidth;  // centre to the inner face of a post
    float postThickness;  // PT
    float barThickness;   // BT
    float crossbarHeight; // CB, underside of the bar
    float netDepthTop;    // behind the goal line at the roof
    float netDepthBottom; // behind the goal line at the ground
    float penaltyAreaDepth;
    float penaltyAreaHalfWidth;
    float goalAreaDepth;
    float goalAreaHalfWidth;
    float penaltySpotDistance; // from the goal line
};

enum FieldResult : int {
    FIELD_OK = 0,
    // The size was not finite, or too small to hold both penalty areas and the centre circle;
    // the geometry is left as it was.
    FIELD_BAD_SIZE = 1,
};

// The geometry in force; before any FIELD_init it is a 105 x 68 m pitch.
const PitchGeometry& FIELD_get();
// Sets the field size (pitch units). Rejects a size that cannot hold the markings.
int FIELD_init(float width, float length);
// FIELD_init from the settings "FIELD_WIDTH" and "FIELD_LENGTH"; on FIELD_BAD_SIZE (for example
// absent keys, which read 0) the default pitch stays in force.
int FIELD_initFromSettings();
// Back to the default 105 x 68 m pitch (match shut-down and tests).
void FIELD_reset();

// z of the goal line at an end (0: -HL, 1: +HL).
float FIELD_goalLineZ(int end);
// Inside the pitch rectangle (lines included).
bool FIELD_isOnPitch(const Vector3& point);
bool FIELD_isInPenaltyArea(const Vector3& point);
bool FIELD_isInPenaltyAreaOf(int end, const Vector3& point);
bool FIELD_isInGoalArea(const Vector3& point);
// The point moved inside the pitch rectangle (y unchanged).
Vector3 FIELD_clampToPitch(const Vector3& point);
// Clamps (x, z) into the rectangle shrunk by margin on every side (a margin larger than half the
// pitch clamps to the centre line).
void FIELD_clampToPitchMargin(float* x, float* z, float margin);

} // namespace AI
