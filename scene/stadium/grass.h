// The grass: six translucent shells of speckled texture a little above the pitch, drawn over the
// part of the pitch the camera sees within a fade distance, fading with distance and beyond the
// pitch's edges and shaded by the stadium's coverage map.
#pragma once
#include "platform/math_types.h"

#include <cstdint>
#include <vector>

constexpr int kGrassTextureSize = 128;
constexpr int kGrassShells = 6;
constexpr float kGrassFadeDistance = 652.0f;

// The shell texture's pixels (ARGB, row by row, 128 x 128) from the UI runtime's generator;
// returns how many speckles were drawn.
int RMGRASS_makeTexturePixels(std::vector<uint32_t>* argb);

struct GrassView {
    Matrix44 view;    // world to view, row vectors, looking down -z
    float fovDegrees; // horizontal
    float screenWidth, screenHeight;
    float nearPlane;
    float halfWidth, halfLength; // the pitch's
};
struct GrassVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// The triangle list of every shell for one view (empty when no grass is seen).
void RMGRASS_buildVertices(const GrassView& view, std::vector<GrassVertex>* out);
// A corner's opacity: c its distance in front of the near plane, faded beyond the pitch's edges.
float RMGRASS_cornerOpacity(float x, float z, float c, float halfWidth, float halfLength);

bool RMGRASS_isEnabled();
// Back to the state of program start (tests).
void RMGRASS_resetForTests();
