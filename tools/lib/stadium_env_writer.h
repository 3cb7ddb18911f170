// Writers of a stadium's lighting and screen-effect files: the lights settings text
// ("direct_<code>.ini", "baked.ini"), the irradiance text (".irr"), the coverage map
// ("covmap<nn>.fsh"), the screen-effects text ("scfx<n>.txt") and the sub-surface text (".skn").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct LightsSettings {
    // Per set (0, 1) and light (0..2): direction x, y, z and colour r, g, b; then the ambient.
    float direction[2][3][3];
    float colour[2][3][3];
    float ambient[2][3];
};
std::string writeLightsSettings(const LightsSettings& lights);

struct IrradianceSettings {
    float multiplierLow = 1, multiplierHigh = 1, multiplierLowPos = 0, multiplierHighPos = 0;
    float rimShadowBias = 0;
    float shadowScale[3] = {0, 0, 0};
    float shadowToneDown = 1, irradianceScale = 1;
    float x0 = -2200, x1 = 2200, z0 = -3000, z1 = 0, z2 = 3000;
    float blocks[6][10][3] = {}; // red, green, blue of entries 0-9 of each block
    float scalar[10] = {};
};
std::string writeIrradiance(const IrradianceSettings& irradiance);
// The six blocks all the same ten entries.
void setAllIrradianceBlocks(IrradianceSettings* irradiance, const float entries[10][3]);

// A coverage map: width x height values (row by row), the first byte of each pixel.
bool buildCoverageMap(int width, int height, const std::vector<uint8_t>& values,
                      std::vector<uint8_t>* out, std::string* error);

struct ScreenFxSettings {
    // Fog: the 12-value line, or with oneColour the 8-value line (the near colour alone).
    bool oneColour = false;
    int fogOn = 0;
    int nearColour[3] = {0, 0, 0}, farColour[3] = {0, 0, 0};
    float start = 0, end = 1, falloff = 0, density = 0;
    int mode = 0;
    int filmGrain[10] = {0, 0, 128, 128, 128, 0, 128, 128, 128, 0};
    int skyGradient[10] = {1, 136, 64, 64, 64, 136, 64, 64, 64, 0};
    float grainTiling[2] = {2.5f, 1.75f};
};
std::string writeScreenFx(const ScreenFxSettings& settings);

struct SubSurfaceSettings {
    int enabled = 0;
    int colour[3] = {0, 0, 0};
    int density = 0;
    float specular = 0;
};
std::string writeSubSurface(const SubSurfaceSettings& settings);

} // namespace Tools
