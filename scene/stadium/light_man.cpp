/*
 * Turns a stadium's light files into one block of ten four-float entries for a position. Init puts
 * back the start values and requests the files, whose callbacks write over them through the single
 * LightMan instance, so a file that fails leaves usable numbers behind. For each query GetLighting
 * hands the light sets to the renderer, blends the six irradiance blocks by ground position, then
 * scales the result by coverage, light level and camera height. The result sits in one shared
 * buffer, which the next query overwrites and which SetOutputBlock can pin until the override is
 * cleared. The free functions at the end forward to that instance.
 */
#include "scene/stadium/light_man.h"

#include "gfx/device/viewport.h"
#include "image/shape.h"
#include "platform/error.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/stadium/text_lines.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "port/os/file_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// External linkage comes from the extern declaration in the header; without it a const array at
// namespace scope would be private to its source file.
const float kLightManStartIrradiance[10][3] = {
    {1.0834f, 1.1657f, 1.2327f}, {0.0552f, 0.0450f, 0.0580f},    {-0.0552f, -0.0450f, -0.0580f},
    {0.2590f, 0.3052f, 0.5207f}, {-0.2757f, -0.2839f, -0.2583f}, {-0.0387f, -0.0432f, -0.0726f},
    {0.1081f, 0.1336f, 0.2323f}, {0.1284f, 0.0753f, -0.0934f},   {0.5903f, 0.7081f, 1.0452f},
    {0.3336f, 0.4073f, 0.7217f}};

namespace light_man {

// Indexed by the world record's lighting type and pasted into the lights file name, so the order
// and spelling have to match the files on disk.
const char* const kKindCodes[7] = {"od", "sd", "rd", "cn", "ss", "rn", "pz"};

void normalise(float* d) {
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero direction stays as it is rather than becoming not-a-number.
    if (n > 0.0f)
        for (int i = 0; i < 3; ++i)
            d[i] /= n;
}

// An absent key leaves the value untouched, which is how a lights text with only some of the keys
// keeps the other start values.
void readFloat(const SettingsDatabase& db, const char* key, float* value) {
    if (db.Exists(key)) *value = db.GetFloat(key);
}

// The names of the three files being loaded, handed to their callbacks.
char gLightsName[64] = "";
char gIrradianceName[64] = "";
char gCoverageName[64] = "";

// The user pointer is the name slot that requestIfThere filled, so a report can name the file even
// when no data arrived.
const char* nameOf(void* user) {
    return user ? static_cast<const char*>(user) : "a lighting file";
}

// Load callbacks of the three files.
void lightsLoaded(void* data, int size, int, void* user) {
    if (!data || size <= 0) {
        STADIUMFILE_report("LightMan", nameOf(user), data ? "is empty" : "cannot be read",
                           "the lights keep their start values");
    } else {
        // The settings reader names the file when it finds it damaged.
        std::string shown = port::shownPath(nameOf(user));
        // The text goes into the shared settings database first, and ApplyLightsSettings then
        // picks its keys from there; the order matters because the second call reads nothing but
        // the database.
        SettingsDatabase::Instance().LoadText(static_cast<const char*>(data), size_t(size), "",
                                              shown.c_str());
        RM::LIGHTMAN_instance().ApplyLightsSettings();
    }
    // Runs on the empty-file path too: a buffer of size 0 still has to go back to the file source.
    if (data) SGSM_getFileSource()->release(data);
}

void irradianceLoaded(void* data, int size, int, void* user) {
    const char* text = static_cast<const char*>(data);
    // The damage check comes before parsing, so a damaged text changes no value at all, while a
    // text that merely ends early has already stored its first part.
    const char* why = data ? STADIUMTEXT_damage(text, size > 0 ? size_t(size) : 0, 0) : nullptr;
    if (!data)
        STADIUMFILE_report("LightMan", nameOf(user), "cannot be read",
                           "the irradiance keeps its start values");
    else if (why)
        STADIUMFILE_report("LightMan", nameOf(user),
                           (std::string("is damaged (") + why + ")").c_str(),
                           "the irradiance keeps its start values");
    else if (!RM::LIGHTMAN_instance().ParseIrradiance(text, size_t(size)))
        STADIUMFILE_report("LightMan", nameOf(user), "ends early", "the values read are kept");
    // The parser keeps only numbers, so the text can go back whatever the outcome was.
    if (data) SGSM_getFileSource()->release(data);
}

void coverageLoaded(void* data, int size, int, void* user) {
    if (!data) {
        STADIUMFILE_report("LightMan", nameOf(user), "cannot be read",
                           "the stadium's shadow coverage is left out");
        return;
    }
    // The map stays loaded: the coverage is read from it every frame.
    if (size <= 0 || !RM::LIGHTMAN_instance().SetCoverageMap(data, size_t(size))) {
        STADIUMFILE_report("LightMan", nameOf(user), "is damaged",
                           "the stadium's shadow coverage is left out");
        // Ownership passes to LightMan only when SetCoverageMap returns true. On refusal it has
        // not stored the pointer, so the buffer is released here, and just once.
        SGSM_getFileSource()->release(data);
    }
}

// Asks for the file into the slot's name; a missing file is named with what is done instead
// unless the caller has another to try (instead null).
bool requestIfThere(char* slot, const char* name, SGSMLoadDone done, const char* instead) {
    // Returns true as soon as the file exists, even if loading it fails later. Init therefore
    // tries its second irradiance name only when the first file is missing, not when it is
    // unreadable.
    const SGSMFileSource* source = SGSM_getFileSource();
    if (!source->exists(name)) {
        if (instead) STADIUMFILE_report("LightMan", name, "is missing", instead);
        return false;
    }
    // The caller's name buffer is a local that Init reuses, so the name is copied to a slot that
    // outlives the request. Each slot must hold at least 64 characters.
    std::snprintf(slot, 64, "%s", name);
    if (source->request("Effects", name, 0, done, slot) != 0) return true;
    // A request that returns 0 is treated as not started, so the callback is run here with null
    // data and makes its usual "cannot be read" report.
    done(nullptr, 0, 0, slot);
    return true;
}

} // namespace light_man

namespace RM {

LightMan::LightMan() {
    std::memset(irradiance_, 0, sizeof irradiance_);
    // Must be null before the first Init, because ReleaseCoverage hands any non-null pointer to
    // the file source.
    coverageFile_ = nullptr;
    coverageShape_ = nullptr;
    SetStartValues();
}

// Resets the tuning, the lights, the output block and the override, but not the coverage map; Init
// drops that separately.
void LightMan::SetStartValues() {
    for (Block& b : irradiance_)
        for (int e = 0; e < kEntries; ++e) {
            for (int c = 0; c < 3; ++c)
                b[e][c] = kLightManStartIrradiance[e][c];
            // The fourth column of the irradiance blocks stays 0 and is not blended; the fourth
            // column of the output comes from scalar_ instead.
            b[e][3] = 0.0f;
        }
    std::memset(scalar_, 0, sizeof scalar_);
    std::memset(output_, 0, sizeof output_);
    x0_ = -2200.0f, x1_ = 2200.0f, z0_ = -3000.0f, z1_ = 0.0f, z2_ = 3000.0f;
    multiplierLow_ = multiplierHigh_ = 1.0f;
    multiplierLowPos_ = multiplierHighPos_ = 0.0f;
    rimShadowBias_ = 0.0f;
    shadowScale_[0] = 1.0f, shadowScale_[1] = shadowScale_[2] = shadowScale_[3] = 0.0f;
    shadowToneDown_ = irradianceScale_ = lightLevel_ = 1.0f;
    override_ = 0;
    static const float kColours[2][3][3] = {
        {{1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.5f}, {0.2f, 0.2f, 1.0f}},
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}};
    for (int s = 0; s < 2; ++s) {
        for (int l = 0; l < 3; ++l) {
            Light& light = sets_[s].lights[l];
            for (int c = 0; c < 3; ++c) {
                // Gives the three lights of a set the x, y and z axes as directions, already of
                // unit length.
                light.direction[c] = c == l ? 1.0f : 0.0f;
                light.colour[c] = kColours[s][l][c];
            }
            light.direction[3] = light.colour[3] = 1.0f;
        }
        sets_[s].ambient[0] = sets_[s].ambient[1] = sets_[s].ambient[2] = 0.1f;
        sets_[s].ambient[3] = 1.0f;
    }
    // Holds a position at the far edge of the pitch inside the map: with 128 columns it gives 0.99
    // * 128 = 126.72, column 126, rather than 128.
    extentFactor_[0] = extentFactor_[1] = 0.99f;
}

void LightMan::Init() {
    // Has to come before the requests, since the callbacks write over these values and a callback
    // can run inside requestIfThere.
    SetStartValues();
    ReleaseCoverage();
    const int stadium = gWVWorld.stadium.nWhichStadium;
    const char* code = LIGHTMAN_kindCode(gWVWorld.general.nLightingType);
    char name[64];
    // Stadium 7 gives covmap07 here, padded to two digits, but the irradiance name below uses the
    // plain number: i_7_0 for lighting kind 0.
    std::snprintf(name, sizeof name, "data\\covmap%02d.fsh", stadium);
    light_man::requestIfThere(light_man::gCoverageName, name, &light_man::coverageLoaded,
                              "the stadium's shadow coverage is left out");
    if (SGR_isIrradianceDisabled())
        std::snprintf(name, sizeof name, "data\\baked.ini");
    else
        std::snprintf(name, sizeof name, "data\\direct_%s.ini", code ? code : "od");
    light_man::requestIfThere(light_man::gLightsName, name, &light_man::lightsLoaded,
                              "the lights keep their start values");
    std::snprintf(name, sizeof name, "data\\i_%d_%d.irr", stadium, gWVWorld.general.nLightingType);
    if (!light_man::requestIfThere(light_man::gIrradianceName, name, &light_man::irradianceLoaded,
                                   nullptr)) {
        std::snprintf(name, sizeof name, "data\\i_xx_%d.irr", gWVWorld.general.nLightingType);
        light_man::requestIfThere(light_man::gIrradianceName, name, &light_man::irradianceLoaded,
                                  "the irradiance keeps its start values");
    }
}

// Keys read set, light, component: LIGHTS/DIR_0_2_1 is the y of the third light in the first set.
// Components without a key keep their present value, so SetStartValues must have run for the
// defaults to apply.
void LightMan::ApplyLightsSettings() {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    char key[32];
    for (int s = 0; s < 2; ++s) {
        for (int l = 0; l < 3; ++l) {
            for (int c = 0; c < 3; ++c) {
                std::snprintf(key, sizeof key, "LIGHTS/DIR_%d_%d_%d", s, l, c);
                light_man::readFloat(db, key, &sets_[s].lights[l].direction[c]);
                std::snprintf(key, sizeof key, "LIGHTS/COL_%d_%d_%d", s, l, c);
                light_man::readFloat(db, key, &sets_[s].lights[l].colour[c]);
            }
            // Normalises after all three components are in, with defaults mixed in: if a file
            // gives only y = 1 for the first light, whose start is (1, 0, 0), the result is
            // (0.707, 0.707, 0).
            light_man::normalise(sets_[s].lights[l].direction);
        }
        for (int c = 0; c < 3; ++c) {
            // The ambient colour is stored under light index 3, just past the three directional
            // lights.
            std::snprintf(key, sizeof key, "LIGHTS/COL_%d_3_%d", s, c);
            light_man::readFloat(db, key, &sets_[s].ambient[c]);
        }
    }
}

// Reads strictly by line position: 15 header lines, one skipped line, six blocks of ten colour
// rows each followed by a skipped line, then ten single numbers, 92 lines in all. A line that does
// not match its pattern is still used up and its field keeps the old value, so one bad line does
// not shift the rest.
bool LightMan::ParseIrradiance(const char* text, size_t length) {
    StadiumTextLines lines(text, length);
    const auto nextLine = [&](std::string* line) { return lines.Next(line); };
    std::string line;
    // Must stay in step with kPatterns below: entry i receives the number matched by pattern i.
    // shadowScale_[0] is not in the file and stays 1.
    float* const header[15] = {&multiplierLow_,
                               &multiplierHigh_,
                               &multiplierLowPos_,
                               &multiplierHighPos_,
                               &rimShadowBias_,
                               &shadowScale_[1],
                               &shadowScale_[2],
                               &shadowScale_[3],
                               &shadowToneDown_,
                               &irradianceScale_,
                               &x0_,
                               &x1_,
                               &z0_,
                               &z1_,
                               &z2_};
    static const char* const kPatterns[15] = {"irradMultiplierLow %f",
                                              "irradMultiplierHigh %f",
                                              "irradMultiplierLowPos %f",
                                              "irradMultiplierHighPos %f",
                                              "rimShadowBias %f",
                                              "shadowScaleR %f",
                                              "shadowScaleG %f",
                                              "shadowScaleB %f",
                                              "shadowToneDown %f",
                                              "irradianceScale %f",
                                              "x0 %f",
                                              "x1 %f",
                                              "z0 %f",
                                              "z1 %f",
                                              "z2 %f"};
    for (int i = 0; i < 15; ++i) {
        if (!nextLine(&line)) return false;
        float v;
        if (std::sscanf(line.c_str(), kPatterns[i], &v) == 1) *header[i] = v;
    }
    if (!nextLine(&line)) return false;
    for (Block& b : irradiance_) {
        for (int e = 0; e < kEntries; ++e) {
            if (!nextLine(&line)) return false;
            float r, g, bl;
            if (std::sscanf(line.c_str(), "%f, %f, %f", &r, &g, &bl) == 3)
                b[e][0] = r, b[e][1] = g, b[e][2] = bl;
        }
        // The line after each block is required, including the one after the sixth.
        if (!nextLine(&line)) return false;
    }
    for (int e = 0; e < kEntries; ++e) {
        if (!nextLine(&line)) return false;
        float v;
        // These ten numbers fill only the fourth column of scalar_; its colour columns stay 0 from
        // the start values.
        if (std::sscanf(line.c_str(), "%f", &v) == 1) scalar_[e][3] = v;
    }
    return true;
}

bool LightMan::SetCoverageMap(void* file, size_t size) {
    // The old map goes first, so a refused file leaves no map rather than the previous one.
    ReleaseCoverage();
    char error[128];
    // The caller names the file it refuses.
    if (!file || !SHAPE_checkFsh(file, size, error, sizeof error) || SHAPE_getFshCount(file) < 1)
        return false;
    ShapeRecord* shape = SHAPE_getFshEntry(file, 0);
    const int w = shape ? SHAPE_width(shape) : 0, h = shape ? SHAPE_height(shape) : 0;
    if (w <= 0 || h <= 0) return false;
    // Finds the range of the first byte of each pixel once at load time, so that GetCoverage can
    // stretch it to 0..1 without scanning the map for every query.
    int smallest = 255, largest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = SHAPE_getPixelAddress(shape, x, y, 0)[0];
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    coverageFile_ = file;
    coverageShape_ = shape;
    coverageSmallest_ = smallest;
    coverageLargest_ = largest;
    return true;
}

// Can be called repeatedly: the file pointer is cleared after release, and the shape, which was
// obtained from that file, is dropped with it.
void LightMan::ReleaseCoverage() {
    if (coverageFile_) SGSM_getFileSource()->release(coverageFile_);
    coverageFile_ = nullptr;
    coverageShape_ = nullptr;
}

float LightMan::GetCoverage(const QV::Math::Vector3& p) const {
    // Also guards coverageSmallest_ and coverageLargest_, which are set only when a map is
    // accepted.
    if (!coverageShape_) return 1.0f;
    // The map spans the pitch's extents (plus 300 across). They come from the pitch size, which
    // is there whether or not the corner flags were placed; without it there is nothing to map.
    const float L = gWVWorld.pitch.fFieldLength / 2.0f;
    const float W = std::fabs(gWVWorld.pitch.fFieldWidth) / 2.0f;
    // Written as negated comparisons so that a not-a-number size also leaves here instead of
    // reaching the divisions.
    if (!(L > 0.0f) || !(W + 300.0f > 0.0f)) return 1.0f;
    const int w = SHAPE_width(coverageShape_), h = SHAPE_height(coverageShape_);
    // Columns run along the pitch from z = +L down to z = -L, and rows run across it from x = -(W
    // + 300) upwards. At z = 0 on a map 128 wide this gives 0.5 * 0.99 * 128 = 63.36, column 63.
    const float fc = (L - p.z) / (2.0f * L) * extentFactor_[0] * float(w);
    const float fr = (W + 300.0f + p.x) / (2.0f * (W + 300.0f)) * extentFactor_[1] * float(h);
    // Clamped while still a float, so positions beyond the map take its edge pixel and the
    // conversion to int stays in range.
    const int column = int(std::clamp(fc, 0.0f, float(w - 1)));
    const int row = int(std::clamp(fr, 0.0f, float(h - 1)));
    // A map of one even value has no range, and the division below would be by zero.
    if (coverageLargest_ == coverageSmallest_) return 1.0f;
    const int v = SHAPE_getPixelAddress(coverageShape_, column, row, 0)[0];
    // Inverted: the darkest pixel gives 1 and the brightest 0. With a range of 50 to 250, a pixel
    // of 100 gives 1 - 50 / 200 = 0.75.
    return 1.0f - float(v - coverageSmallest_) / float(coverageLargest_ - coverageSmallest_);
}

// Bilinear weights that add up to 1; outside the grid the nearest edge takes the full weight. With
// the start extents, x = 1100 gives 0.25 and 0.75 across, z = -1500 gives 0.5, 0.5 and 0 along,
// and so out is 0.125, 0.125, 0, 0.375, 0.375, 0.
void LightMan::BlockWeights(float x, float z, float out[6]) const {
    float wx[2], wz[3];
    if (x < x0_) {
        wx[0] = 1.0f, wx[1] = 0.0f;
    } else if (x > x1_) {
        wx[0] = 0.0f, wx[1] = 1.0f;
    } else {
        wx[0] = (x1_ - x) / (x1_ - x0_);
        wx[1] = 1.0f - wx[0];
    }
    if (z < z0_) {
        wz[0] = 1.0f, wz[1] = 0.0f, wz[2] = 0.0f;
    } else if (z > z2_) {
        wz[0] = 0.0f, wz[1] = 0.0f, wz[2] = 1.0f;
    } else if (z < z1_) {
        const float t = (z1_ - z) / (z1_ - z0_);
        wz[0] = t, wz[1] = 1.0f - t, wz[2] = 0.0f;
    } else {
        const float c = (z2_ - z) / (z2_ - z1_);
        wz[0] = 0.0f, wz[1] = c, wz[2] = 1.0f - c;
    }
    // Fixes the block order of the irradiance text: blocks 0..2 lie on the x0 side at z0, z1 and
    // z2, and blocks 3..5 on the x1 side.
    for (int k = 0; k < 6; ++k)
        out[k] = wz[k % 3] * wx[k / 3];
}

// Linear between the two heights and flat outside them. The two early returns leave only heights
// strictly between the positions, so the divisor is positive. With 1 at height 100 and 2 at height
// 500, a height of 200 gives t = 0.25 and 1.25.
float LightMan::HeightMultiplier(float h) const {
    if (h <= multiplierLowPos_) return multiplierLow_;
    if (h >= multiplierHighPos_) return multiplierHigh_;
    const float t = (h - multiplierLowPos_) / (multiplierHighPos_ - multiplierLowPos_);
    return multiplierLow_ + (multiplierHigh_ - multiplierLow_) * t;
}

// The returned pointer refers to the instance's own buffer of 40 floats; copy it before asking for
// another position.
const float* LightMan::GetLighting(const QV::Math::Vector3& p, bool useCoverage) {
    // An override skips everything below, including the light colours and directions sent to the
    // renderer.
    if (override_) return OutputBlock();
    for (int s = 0; s < 2; ++s) {
        for (int l = 0; l < 3; ++l) {
            const Light& light = sets_[s].lights[l];
            SGR_setLightColour(s, l, light.colour);
            // The renderer keeps one set of directions: those of the first set.
            if (s == 0)
                for (int c = 0; c < 3; ++c)
                    SGR_lightBlock()[c * 4 + l] = light.direction[c];
        }
        SGR_setLightColour(s, 3, sets_[s].ambient);
    }
    // Rotates a copy, because scalar_ must stay unrotated for the next query's view. Only the
    // fourth column of the result survives, as the colours are overwritten below.
    QVGL::LightArray rotated;
    std::memcpy(rotated.entries, scalar_, sizeof scalar_);
    Matrix44 view;
    SGR_getViewMatrix(&view);
    rotated.Rotate(view);
    std::memcpy(output_, rotated.entries, sizeof output_);

    float weights[6];
    BlockWeights(p.x, p.z, weights);
    float sum[kEntries][3] = {};
    for (int k = 0; k < 6; ++k)
        for (int e = 0; e < kEntries; ++e)
            for (int c = 0; c < 3; ++c)
                sum[e][c] += weights[k] * irradiance_[k][e][c];

    float eye[3] = {0.0f, 10.0f, 0.0f};
    const StadiumHooks& hooks = STADIUM_hooks();
    // Sets the height again after a failed hook, which may already have written to eye.
    if (!hooks.cameraEye || !hooks.cameraEye(eye)) eye[1] = 10.0f;
    // The multiplier follows the camera's height, not that of the position being lit.
    const float m = HeightMultiplier(eye[1]);
    // Without coverage d is 0, so there is neither darkening nor shadow tint, and the map is not
    // read.
    const float d = useCoverage ? GetCoverage(p) * shadowToneDown_ : 0.0f;
    float e = 1.0f - d;
    const float level = e * lightLevel_ * m;
    // Applied after level is worked out, so the bias limits the darkening of the fourth column
    // only. With d = 0.6 and a bias of 0.5, the colours are scaled by 0.4 and the fourth column by
    // 0.5.
    if (e < rimShadowBias_) e = rimShadowBias_;
    for (int i = 0; i < kEntries; ++i) {
        // The shadow tint is added to the first entry alone and grows with d; light level and
        // height do not scale it.
        for (int c = 0; c < 3; ++c)
            output_[i][c] = sum[i][c] * level + (i == 0 ? d * shadowScale_[1 + c] : 0.0f);
        output_[i][3] *= e;
    }
    return OutputBlock();
}

// Copies 40 floats, so the caller's array can go afterwards. The block is then returned for every
// position until ClearOverride or SetStartValues; a null pointer changes nothing.
void LightMan::SetOutputBlock(const float* entries) {
    if (!entries) return;
    std::memcpy(output_, entries, sizeof output_);
    override_ = 1;
}

LightMan& LIGHTMAN_instance() {
    // Built on the first call, which makes it usable whatever the order in which other globals are
    // initialised.
    static LightMan instance;
    return instance;
}

} // namespace RM

const char* LIGHTMAN_kindCode(int kind) {
    return kind >= 0 && kind < 7 ? light_man::kKindCodes[kind] : nullptr;
}

void LIGHTMAN_releaseCoverage() {
    RM::LIGHTMAN_instance().ReleaseCoverage();
}
const float* LIGHTMAN_getLighting(const QV::Math::Vector3& position, int useCoverage) {
    return RM::LIGHTMAN_instance().GetLighting(position, useCoverage != 0);
}
float LIGHTMAN_getCoverage(const QV::Math::Vector3& position) {
    return RM::LIGHTMAN_instance().GetCoverage(position);
}
void LIGHTMAN_setOutputBlock(const float* entries) {
    RM::LIGHTMAN_instance().SetOutputBlock(entries);
}
void LIGHTMAN_clearOverride() {
    RM::LIGHTMAN_instance().ClearOverride();
}
float LIGHTMAN_getIrradianceScale() {
    return RM::LIGHTMAN_instance().GetIrradianceScale();
}
void LIGHTMAN_setLightLevel(float value) {
    RM::LIGHTMAN_instance().SetLightLevel(value);
}

// Drops only the coverage map; the lights, irradiance and tuning stay as loaded.
void RMLIGHT_purge() {
    LIGHTMAN_releaseCoverage();
}
// The float argument is ignored and does not affect the result.
const float* RMLIGHT_lightModel(const QV::Math::Vector3& position, float, int useCoverage) {
    return LIGHTMAN_getLighting(position, useCoverage);
}
float RMLIGHT_sampleModel(const QV::Math::Vector3& position) {
    return LIGHTMAN_getCoverage(position);
}
// Pins the given block for all positions; pair it with RMLIGHT_reset to return to computed
// lighting.
void RMLIGHT_sequenceLight(const float* entries) {
    LIGHTMAN_setOutputBlock(entries);
}
void RMLIGHT_reset() {
    LIGHTMAN_clearOverride();
}
// Returns the irradiance scale read from the irradiance text, not the value passed to
// RMLIGHT_setLightLevel. GetLighting does not apply this scale itself.
float RMLIGHT_getLevel() {
    return LIGHTMAN_getIrradianceScale();
}
void RMLIGHT_setLightLevel(float value) {
    LIGHTMAN_setLightLevel(value);
}
