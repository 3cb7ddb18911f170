// What surrounds the play: the stadium render manager (the sky kept centred on the eye, the two
// light sets baked into the stadium models, a flat sky colour where the stadium has no sky model,
// and the "STDCULL" groups that hide stadium sections outside the view), and the pitch's detail
// value each frame.
#pragma once
#include <cstdint>

struct SGRObject;
struct SGRPart;

constexpr int kStadiumCullGroups = 10;
constexpr int kStadiumCullMembers = 30;

// Light multipliers: LightMul0 = (r0, g0, b0, 1), LightMul1 = (r1, g1, b1, 0).
void RMSTADIUM_setLightMultipliers(float r0, float g0, float b0, float r1, float g1, float b1);
// t (clamped to 0..1) of the first baked set and 1 - t of the second.
void RMSTADIUM_setLightMix(float t);
// The sky colour (ARGB) of a lighting kind; 0 when the kind draws no sky quad.
uint32_t RMSTADIUM_skyColour(int lightingKind);

// The land round the stadium lies at this height, a square of half side "reach" round the
// pitch's centre with a hole under the grass a metre inside the grass's edge; the stadium model's
// bounding sphere is that square's circumcircle.
constexpr float kStadiumGroundY = -2.0f;
// The sky dome is two models: the dome down to this angle (radians) below the horizon, and its
// closed bottom under it (for a camera past the ground's edge).
constexpr float kSkyBandLowest = 0.25f;
// Whether the ground (with the grass over its hole) hides every direction at least
// kSkyBandLowest below the horizon from the eye, nearer than the far plane: then the sky's
// closed bottom cannot show. Never with no ground (reach 0) or the eye at or below the grass.
bool RMSTADIUM_skyBelowHidden(const float eye[3], float groundReach, float farPlane);

// The pitch's detail value from the camera (eye height in pitch units, lens angle in radians).
int RMPITCH_detailFromCamera(float eyeHeight, float lens);
void RMPITCH_updateDetail();

// Cull groups, by their name suffix: 0 "NE", 1 "NW", 2 "SE", 3 "SW", 4 "N", 5 "S", 6 "E", 7 "W",
// 8 "L", 9 "X".
void STDCULL_build(SGRObject* node);
void STDCULL_updateFrustum();
void STDCULL_apply();
void STDCULL_setAutomatic(int flag);
void STDCULL_setGroupVisible(int index, int flag);
int STDCULL_groupCount(int index);
// A member's part and part name (null past the count).
SGRPart* STDCULL_memberPart(int group, int member, const char** name);
// Whether the last apply switched the member on.
bool STDCULL_memberEnabled(int group, int member);
// The frustum rebuilds since program start (tests watch the change rule).
int STDCULL_rebuildCount();
void STDCULL_resetForTests();
