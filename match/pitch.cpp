#include "match/pitch.h"

#include <cmath>

#include "system/settings_database.h"

namespace pitch_detail {

// 105 x 68 m in pitch units (1 m = 48 / 0.9144 units).
constexpr float kDefaultWidth = 3570.0f;
constexpr float kDefaultLength = 5512.0f;

AI::PitchGeometry make(float width, float length) {
    AI::PitchGeometry g{};
    g.width = width;
    g.length = length;
    g.halfWidth = width * 0.5f;
    g.halfLength = length * 0.5f;
    g.goalHalfWidth = 201.408f;
    g.postThickness = 9.6f;
    g.barThickness = 9.6f;
    g.crossbarHeight = 136.96f;
    g.netDepthTop = 120.0f;
    g.netDepthBottom = 120.0f;
    g.penaltyAreaDepth = 864.0f;
    g.penaltyAreaHalfWidth = 1056.0f;
    g.goalAreaDepth = 288.0f;
    g.goalAreaHalfWidth = 480.0f;
    g.penaltySpotDistance = 576.0f;
    return g;
}

AI::PitchGeometry gPitch = make(kDefaultWidth, kDefaultLength);

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace pitch_detail

namespace AI {

const PitchGeometry& FIELD_get() {
    return pitch_detail::gPitch;
}

int FIELD_init(float width, float length) {
    using namespace pitch_detail;
    // Both penalty areas and the centre circle (10 yards, 480 units) must fit; anything smaller
    // (or a missing key read as 0) would put every point of play "out".
    const float minWidth = 2.0f * 1056.0f + 2.0f;
    const float minLength = 2.0f * (864.0f + 480.0f);
    if (!std::isfinite(width) || !std::isfinite(length) || width < minWidth || length < minLength ||
        width > 100000.0f || length > 100000.0f)
        return FIELD_BAD_SIZE;
    gPitch = make(width, length);
    return FIELD_OK;
}

int FIELD_initFromSettings() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    return FIELD_init(s.GetFloat("FIELD_WIDTH"), s.GetFloat("FIELD_LENGTH"));
}

void FIELD_reset() {
    pitch_detail::gPitch =
        pitch_detail::make(pitch_detail::kDefaultWidth, pitch_detail::kDefaultLength);
}

float FIELD_goalLineZ(int end) {
    return end ? pitch_detail::gPitch.halfLength : -pitch_detail::gPitch.halfLength;
}

bool FIELD_isOnPitch(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    return std::fabs(p.x) <= g.halfWidth && std::fabs(p.z) <= g.halfLength;
}

bool FIELD_isInPenaltyAreaOf(int end, const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    if (std::fabs(p.x) >= g.penaltyAreaHalfWidth) return false;
    const float line = g.halfLength - g.penaltyAreaDepth;
    return end ? (p.z > line && p.z <= g.halfLength) : (p.z < -line && p.z >= -g.halfLength);
}

bool FIELD_isInPenaltyArea(const Vector3& p) {
    return FIELD_isInPenaltyAreaOf(0, p) || FIELD_isInPenaltyAreaOf(1, p);
}

bool FIELD_isInGoalArea(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    const float az = std::fabs(p.z);
    return std::fabs(p.x) < g.goalAreaHalfWidth && az > g.halfLength - g.goalAreaDepth &&
           az <= g.halfLength;
}

Vector3 FIELD_clampToPitch(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    return {pitch_detail::clampf(p.x, -g.halfWidth, g.halfWidth), p.y,
            pitch_detail::clampf(p.z, -g.halfLength, g.halfLength)};
}

void FIELD_clampToPitchMargin(float* x, float* z, float margin) {
    const PitchGeometry& g = pitch_detail::gPitch;
    float hw = g.halfWidth - margin, hl = g.halfLength - margin;
    if (hw < 0.0f) hw = 0.0f;
    if (hl < 0.0f) hl = 0.0f;
    *x = pitch_detail::clampf(*x, -hw, hw);
    *z = pitch_detail::clampf(*z, -hl, hl);
}

} // namespace AI
