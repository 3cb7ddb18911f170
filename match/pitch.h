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

    // Published for the rules, the officials and team AI.
    float penaltyAreaWidth;   // 2112
    float goalAreaWidth;      // 960
    float goalWidth;          // 402.816
    float centreCircleRadius; // 480
    float overallWidth;       // the pitch with its surrounds: W + 2112
    float overallLength;      // L + 2592
    float overallHalfWidth;
    float overallHalfLength;
    float penaltyAreaLine; // |z| beyond it lies inside an area's depth: HL - 864
    float goalAreaLine;    // HL - 288
    Vector3 centreSpot;
    Vector3 penaltySpots[2]; // by end
    // Where the referee stands before a period (the first) and the touchline marks beside it;
    // present while touchlineFlag is non-zero.
    Vector3 touchlinePoints[4];
    float touchlineFlag;
    float goalLineZs[2];  // by end: -HL, +HL
    float thirdLineZs[2]; // the borders of the middle third: -L/6, +L/6
    float inverseHalfLength;
    float fifthWidth, fifthLength, quarterWidth, quarterLength, thirdWidth, thirdLength;
    Vector3 goalCentres[2]; // by end
};

enum FieldResult : int {
    FIELD_OK = 0,
    // The size was not finite, or too small to hold both penalty areas and the centre circle;
    // the geometry is left as it was.
    FIELD_BAD_SIZE = 1,
};

// The geometry in force; before any FIELD_init it is a 105 x 68 m pitch.
const PitchGeometry& FIELD_get();
// Whether a field size (pitch units) is finite and holds both penalty areas and the centre
// circle, and no more than 100000 units either way.
bool FIELD_isPlayableSize(float width, float length);
// Sets the field size (pitch units). Rejects a size that cannot hold the markings.
int FIELD_init(float width, float length);
// FIELD_init and the start of the stadium's collision load ("coll%i.bin" of the number,
// match/environment_collision.h); the load starts even when the size is refused.
int FIELD_init(float width, float length, int collisionNumber);
// FIELD_init from the settings "FIELD_WIDTH" and "FIELD_LENGTH"; on FIELD_BAD_SIZE (for example
// absent keys, which read 0) the default pitch stays in force.
int FIELD_initFromSettings();
int FIELD_initFromSettings(int collisionNumber);
// Back to the default 105 x 68 m pitch (match shut-down and tests).
void FIELD_reset();

// z of the goal line at an end (0: -HL, 1: +HL).
float FIELD_goalLineZ(int end);
// Inside the pitch rectangle (lines included).
bool FIELD_isOnPitch(const Vector3& point);
// Beyond either area line and strictly inside the area's sides.
bool FIELD_isInPenaltyArea(const Vector3& point);
// Inside the area of the end, lines included.
bool FIELD_isInPenaltyAreaOf(int end, const Vector3& point);
// Either goal area: sides and front line included, the goal line itself not. False for null.
bool FIELD_isInGoalArea(const Vector3* point);
inline bool FIELD_isInGoalArea(const Vector3& point) {
    return FIELD_isInGoalArea(&point);
}
// The goal area of the end, lines included.
bool FIELD_isInGoalAreaOf(int end, const Vector3& point);
// Pulls the point in place 16 units inside the touch and goal lines (y unchanged).
void FIELD_clampToPitch(Vector3* point);
// How far a point lies beyond the nearer touch or goal line it is outside (0 on the pitch).
float FIELD_distanceBeyondLines(const Vector3& point);
// Clamps (x, z) into the rectangle shrunk by margin on every side (a margin larger than half the
// pitch clamps to the centre line).
void FIELD_clampToPitchMargin(float* x, float* z, float margin);
// Keeps a place a player is sent to on the pitch and at least radius from centre (a restart's
// distance; 0 for none): a place on the pitch (its lines included) and clear of the centre is
// left as it is; one off the pitch is pulled onto the pitch shrunk by margin, and one that would
// then lie (or lies) too near the centre is moved round the circle of that radius, from its own
// direction, to the nearest point of the shrunk pitch. True when the place moved.
bool FIELD_keepPlaceOnPitch(const Vector3& centre, float radius, float margin, Vector3* place);
// The point moved onto the goal line of the end, between the posts and under the bar.
void FIELD_clampToGoalMouth(const Vector3& point, int end, Vector3* out);
// Ground distance to the goal-mouth point of the goal of the half the point lies in.
float FIELD_distanceToGoal(const Vector3& point);
// min(HW - |x|, HL - |z|): 0 on a line, negative off the pitch.
float FIELD_distanceToBoundary(const Vector3& point);
// The goal-kick spot at the corner of the goal area on the reference point's side and end.
void FIELD_getGoalKickSpot(const Vector3& reference, Vector3* out);
// The corner spot nearest the reference point's quarter.
void FIELD_getCornerSpot(const Vector3& reference, Vector3* out);
// Turns a run from position towards target aside so that it stays out of the penalty area at
// the end (acts only near that area and in the ball's half).
void FIELD_keepOutOfPenaltyArea(int end, const Vector3& position, Vector3* target);

} // namespace AI
