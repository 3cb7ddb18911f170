// The stadium lighting manager: the directional light sets of the current stadium and lighting
// kind, six blocks of irradiance coefficients laid over the pitch on a 2 x 3 grid, a coverage
// (shadow) map of the stadium, and the tuning that turns them into one lighting block for a
// position. Models ask it for their block every frame; the grass asks for the coverage.
//
// Files per stadium and lighting kind (codes "od", "sd", "rd", "cn", "ss", "rn", "pz"): the lights
// text "direct_<code>.ini" ("baked.ini" with baked lighting), the irradiance text
// "i_<stadium>_<kind>.irr" (else "i_xx_<kind>.irr") and the coverage map "covmap<nn>.fsh".
#pragma once
#include "platform/math_types.h"

#include <cstddef>
#include <cstdint>

struct ShapeRecord;

// The irradiance every block starts with (red, green, blue of the ten coefficients): an even,
// slightly blue sky.
extern const float kLightManStartIrradiance[10][3];

namespace RM {

class LightMan {
  public:
    static constexpr int kEntries = 10;
    using Block = float[kEntries][4];

    struct Light {
        float direction[4]; // x, y, z, 1 (normalised)
        float colour[4];    // r, g, b, 1
    };
    struct LightSet {
        Light lights[3];
        float ambient[4];
    };

    // Start values (without the irradiance table, which Init sets).
    LightMan();
    // Start values again, then the files of the world record's stadium and lighting kind.
    void Init();
    void SetStartValues();

    // Parsers of the file texts (the load callbacks use them; tests call them directly).
    void ApplyLightsSettings();
    // True when the text held every field; values read before an early end stay.
    bool ParseIrradiance(const char* text, size_t length);
    // Takes a loaded shape file as the coverage map (kept until ReleaseCoverage); false, with no
    // map, when the file is not a shape file with a first entry.
    bool SetCoverageMap(void* file, size_t size);
    void ReleaseCoverage();

    float GetCoverage(const QV::Math::Vector3& position) const;
    const float* GetLighting(const QV::Math::Vector3& position, bool useCoverage);
    // The blending weight of each irradiance block at a ground position.
    void BlockWeights(float x, float z, float out[6]) const;
    // The camera-height multiplier for an eye height.
    float HeightMultiplier(float eyeHeight) const;

    void SetOutputBlock(const float* entries);
    void ClearOverride() { override_ = 0; }
    float GetIrradianceScale() const { return irradianceScale_; }
    void SetLightLevel(float value) { lightLevel_ = value; }

    const LightSet& Set(int index) const { return sets_[index & 1]; }
    const Block& Irradiance(int block) const { return irradiance_[block]; }
    const float* OutputBlock() const { return &output_[0][0]; }
    float IrradianceScale() const { return irradianceScale_; }
    bool HasCoverageMap() const { return coverageShape_ != nullptr; }

  private:
    Block irradiance_[6];
    Block scalar_;
    Block output_;
    float x0_, x1_, z0_, z1_, z2_;
    float multiplierLow_, multiplierHigh_, multiplierLowPos_, multiplierHighPos_;
    float rimShadowBias_;
    float shadowScale_[4]; // 1.0, then red, green, blue
    float shadowToneDown_, irradianceScale_, lightLevel_;
    uint8_t override_;
    LightSet sets_[2];
    void* coverageFile_;
    ShapeRecord* coverageShape_;
    int coverageSmallest_, coverageLargest_;
    float extentFactor_[2];
};

LightMan& LIGHTMAN_instance();

} // namespace RM

// The three-letter codes of the lighting kinds 0..6 ("od" .. "pz"); null outside.
const char* LIGHTMAN_kindCode(int kind);

void LIGHTMAN_releaseCoverage();
const float* LIGHTMAN_getLighting(const QV::Math::Vector3& position, int useCoverage);
float LIGHTMAN_getCoverage(const QV::Math::Vector3& position);
void LIGHTMAN_setOutputBlock(const float* entries);
void LIGHTMAN_clearOverride();
float LIGHTMAN_getIrradianceScale();
void LIGHTMAN_setLightLevel(float value);

// The render managers' forwarders.
void RMLIGHT_purge();
const float* RMLIGHT_lightModel(const QV::Math::Vector3& position, float unused, int useCoverage);
float RMLIGHT_sampleModel(const QV::Math::Vector3& position);
void RMLIGHT_sequenceLight(const float* entries);
void RMLIGHT_reset();
float RMLIGHT_getLevel();
void RMLIGHT_setLightLevel(float value);
