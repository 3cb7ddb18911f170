/*
 * Formats lighting, irradiance, screen-effect and sub-surface settings as text, and packs a
 * coverage map into an image. The text writers build a string through the shared printf-style
 * format helper and have no failure path. buildCoverageMap checks its input, then passes the
 * pixels to the FSH writer and reports failure through its result. None of them opens a file; the
 * caller gets the string or bytes.
 */
#include "tools/lib/stadium_env_writer.h"

#include "tools/lib/fsh_writer.h"

#include <cstdarg>
#include <cstdio>

namespace Tools {
namespace stadium_env_writer {

// Declared apart from its definition to carry the attribute, with which GCC and Clang check the
// arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Room for 255 characters and the terminator; vsnprintf cuts off anything longer, so a pattern
    // must stay within that per call.
    char line[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

} // namespace stadium_env_writer

std::string writeLightsSettings(const LightsSettings& l) {
    using stadium_env_writer::format;
    std::string out = "[LIGHTS]\n";
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) {
                // The key numbers are set, light and component. %g keeps six significant digits,
                // so 1234567 would come out as 1.23457e+06.
                out += format("DIR_%d_%d_%d = %g\n", s, i, c, double(l.direction[s][i][c]));
                out += format("COL_%d_%d_%d = %g\n", s, i, c, double(l.colour[s][i][c]));
            }
        // The ambient colour takes the place of a fourth light, index 3, and has no DIR lines: set
        // 1 starts it with COL_1_3_0.
        for (int c = 0; c < 3; ++c)
            out += format("COL_%d_3_%d = %g\n", s, c, double(l.ambient[s][c]));
    }
    return out;
}

std::string writeIrradiance(const IrradianceSettings& r) {
    using stadium_env_writer::format;
    std::string out;
    // The table order is the order of the lines in the text, so moving a row changes the output.
    const struct {
        const char* name;
        float value;
    } header[15] = {{"irradMultiplierLow", r.multiplierLow},
                    {"irradMultiplierHigh", r.multiplierHigh},
                    {"irradMultiplierLowPos", r.multiplierLowPos},
                    {"irradMultiplierHighPos", r.multiplierHighPos},
                    {"rimShadowBias", r.rimShadowBias},
                    {"shadowScaleR", r.shadowScale[0]},
                    {"shadowScaleG", r.shadowScale[1]},
                    {"shadowScaleB", r.shadowScale[2]},
                    {"shadowToneDown", r.shadowToneDown},
                    {"irradianceScale", r.irradianceScale},
                    {"x0", r.x0},
                    {"x1", r.x1},
                    {"z0", r.z0},
                    {"z1", r.z1},
                    {"z2", r.z2}};
    for (const auto& h : header)
        out += format("%s %g\n", h.name, double(h.value));
    out += "blocks\n";
    for (int b = 0; b < 6; ++b) {
        for (const auto& e : r.blocks[b])
            out += format("%g, %g, %g\n", double(e[0]), double(e[1]), double(e[2]));
        out += format("end of block %d\n", b);
    }
    // The ten scalars carry no names, so their position after the last block is all that
    // identifies them.
    for (float v : r.scalar)
        out += format("%g\n", double(v));
    return out;
}

void setAllIrradianceBlocks(IrradianceSettings* r, const float entries[10][3]) {
    for (auto& block : r->blocks)
        for (int e = 0; e < 10; ++e)
            for (int c = 0; c < 3; ++c)
                block[e][c] = entries[e][c];
}

bool buildCoverageMap(int width, int height, const std::vector<uint8_t>& values,
                      std::vector<uint8_t>* out, std::string* error) {
    // The sign tests come first, so a negative size never reaches the casts, and the product is
    // taken in size_t rather than int.
    if (width <= 0 || height <= 0 || values.size() != size_t(width) * size_t(height)) {
        if (error) *error = "the coverage values do not fill the map";
        return false;
    }
    FshImage image;
    image.name = "covr";
    image.width = width;
    image.height = height;
    // Grey in every channel: the first byte of each pixel is the value.
    std::vector<uint32_t> argb(values.size());
    // The multiplication copies the value into red, green and blue under full alpha: 0x40 becomes
    // 0xFF404040.
    for (size_t i = 0; i < values.size(); ++i)
        argb[i] = 0xFF000000u | uint32_t(values[i]) * 0x010101u;
    // Stays alive until the return expression has been evaluated, so it spans both calls below.
    ShapeHeapScope heap;
    // buildFsh runs only once the pixels have been set; a failure of either gives false.
    return setPixelsFromArgb(&image, argb, error) && buildFsh({image}, out, error);
}

std::string writeScreenFx(const ScreenFxSettings& s) {
    using stadium_env_writer::format;
    std::string out;
    // The short form leaves out the far colour and the falloff, which makes 8 values instead of
    // 12. The defaults in the long form give "0 0 0 0 0 0 0 0 1 0 0 0".
    if (s.oneColour)
        out += format("%d %d %d %d %g %g %g %d\n", s.fogOn, s.nearColour[0], s.nearColour[1],
                      s.nearColour[2], double(s.start), double(s.end), double(s.density), s.mode);
    else
        out +=
            format("%d %d %d %d %d %d %d %g %g %g %g %d\n", s.fogOn, s.nearColour[0],
                   s.nearColour[1], s.nearColour[2], s.farColour[0], s.farColour[1], s.farColour[2],
                   double(s.start), double(s.end), double(s.falloff), double(s.density), s.mode);
    // Film grain comes before the sky gradient; the lines have no labels, so the order matters.
    for (const int* record : {s.filmGrain, s.skyGradient}) {
        for (int i = 0; i < 10; ++i)
            out += format(i ? " %d" : "%d", record[i]);
        out += "\n";
    }
    out += format("%g %g\n", double(s.grainTiling[0]), double(s.grainTiling[1]));
    return out;
}

std::string writeSubSurface(const SubSurfaceSettings& s) {
    using stadium_env_writer::format;
    // The other values are written even when enabled is 0.
    return format("enabled %d\ncolour %d %d %d\ndensity %d\nspecular %g\n", s.enabled, s.colour[0],
                  s.colour[1], s.colour[2], s.density, double(s.specular));
}

} // namespace Tools
