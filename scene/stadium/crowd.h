// The crowd in the stands wears its side's colours: the crowd's texture frames mark the texels of
// home and away shirts, and once the kits are known each frame's marked texels are painted in the
// side's shirt colour, keeping their shade. The frames themselves are swapped by the compiled
// scene as the crowd's animation channels turn (calm or lively with the match's mood).
#pragma once
#include <cstdint>

struct SGRObject;
struct ShapeRecord;

// A shirt texel's alpha: 0xC0 (home) or 0xD0 (away) with its shade 0-15 in the low four bits.
constexpr uint32_t kCrowdHomeShirtAlpha = 0xC0, kCrowdAwayShirtAlpha = 0xD0;

// Paints the marked texels of a crowd frame (32-bit ARGB shape) in the two shirt colours
// (0xRRGGBB) and rebuilds its mip levels; the marks stay, so a frame can be painted again.
// The number of texels painted.
int CROWD_paintShirts(ShapeRecord* shape, uint32_t homeShirt, uint32_t awayShirt);

// The stands the camera stands behind, which would only hide the pitch from it: bit 0 the stand
// at +x ("E"), bit 1 at -x ("W"), bit 2 at +z ("N"), bit 3 at -z ("S"); a stand counts once the
// eye is more than 2 m beyond its touch or goal line. Parts of the crowd node's models whose
// names end "_E", "_W", "_N" or "_S" belong to those stands.
int CROWD_standsBehindCamera(float eyeX, float eyeZ, float fieldWidth, float fieldLength);

void RMCROWD_init(SGRObject* node, void* user);
void RMCROWD_preRender(SGRObject* node, void* user);
void RMCROWD_purge(SGRObject* node, void* user);
