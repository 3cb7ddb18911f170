/*
 * Keeps one shared record of the field's measurements and answers point questions from it: inside
 * or outside, distance to a line or goal, restart spots, and corrected positions for players. A
 * size is checked before the record is rebuilt from it in one go, so the derived lines and spots
 * agree with the width and length. The queries read the record afresh on every call and lean on
 * its symmetry about the origin, comparing absolute coordinates or mirroring a sign to serve both
 * ends. Set the size before using the queries, otherwise they answer for the default pitch.
 */
#include "match/pitch.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/environment_collision.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/settings_database.h"

namespace pitch_detail {

// 105 x 68 m in pitch units (1 m = 48 / 0.9144 units).
constexpr float kDefaultWidth = 3570.0f;
constexpr float kDefaultLength = 5512.0f;

// Does no checking of its own: a zero length would divide by zero for inverseHalfLength, so sizes
// from outside go through FIELD_isPlayableSize first. The markings are fixed; only what hangs on
// width or length varies.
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

    g.penaltyAreaWidth = 2112.0f;
    g.goalAreaWidth = 960.0f;
    g.goalWidth = 402.816f;
    g.centreCircleRadius = 480.0f;
    // The surrounds add 1056 beyond each touch line and 1296 beyond each goal line, so the default
    // pitch gives 5682 by 8104 overall.
    g.overallWidth = width + 2112.0f;
    g.overallLength = length + 2592.0f;
    g.overallHalfWidth = g.overallWidth * 0.5f;
    g.overallHalfLength = g.overallLength * 0.5f;
    // Both lines are kept as a positive |z|. On the default pitch, with a half length of 2756,
    // they are 1892 for the penalty area and 2468 for the goal area.
    g.penaltyAreaLine = g.halfLength - g.penaltyAreaDepth;
    g.goalAreaLine = g.halfLength - g.goalAreaDepth;
    g.centreSpot = {0.0f, 0.0f, 0.0f};
    const float spot = g.halfLength - g.penaltySpotDistance;
    g.penaltySpots[0] = {0.0f, 0.0f, -spot};
    g.penaltySpots[1] = {0.0f, 0.0f, spot};
    // Match initialisation always sets the flag, so the points are always there.
    g.touchlineFlag = 1.0f;
    // All four points are on the +x side: the first pair 720 outside the touch line, the second
    // 480 inside it.
    g.touchlinePoints[0] = {g.halfWidth + 720.0f, 0.0f, -80.0f};
    g.touchlinePoints[1] = {g.halfWidth + 720.0f, 0.0f, 80.0f};
    g.touchlinePoints[2] = {g.halfWidth - 480.0f, 0.0f, -112.0f};
    g.touchlinePoints[3] = {g.halfWidth - 480.0f, 0.0f, 112.0f};
    g.goalLineZs[0] = -g.halfLength;
    g.goalLineZs[1] = g.halfLength;
    g.thirdLineZs[0] = -length / 6.0f;
    g.thirdLineZs[1] = length / 6.0f;
    g.inverseHalfLength = 1.0f / g.halfLength;
    g.fifthWidth = width / 5.0f;
    g.fifthLength = length / 5.0f;
    g.quarterWidth = width / 4.0f;
    g.quarterLength = length / 4.0f;
    g.thirdWidth = width / 3.0f;
    g.thirdLength = length / 3.0f;
    g.goalCentres[0] = {0.0f, 0.0f, -g.halfLength};
    g.goalCentres[1] = {0.0f, 0.0f, g.halfLength};
    return g;
}

AI::PitchGeometry gPitch = make(kDefaultWidth, kDefaultLength);

// Needs lo <= hi; callers that subtract a margin must floor the result at 0 first.
float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace pitch_detail

namespace AI {

// The reference stays valid across a later FIELD_init, but its contents change with it; copy the
// record to keep old values.
const PitchGeometry& FIELD_get() {
    return pitch_detail::gPitch;
}

bool FIELD_isPlayableSize(float width, float length) {
    // Both penalty areas and the centre circle (10 yards, 480 units) must fit; anything smaller
    // (or a missing key read as 0) would put every point of play "out".
    const float minWidth = 2.0f * 1056.0f + 2.0f;
    // At exactly this length, 2688, the penalty area line is at 1344 - 864 = 480, just touching
    // the centre circle.
    const float minLength = 2.0f * (864.0f + 480.0f);
    return std::isfinite(width) && std::isfinite(length) && width >= minWidth &&
           length >= minLength && width <= 100000.0f && length <= 100000.0f;
}

int FIELD_init(float width, float length) {
    using namespace pitch_detail;
    if (!FIELD_isPlayableSize(width, length)) return FIELD_BAD_SIZE;
    gPitch = make(width, length);
    return FIELD_OK;
}

int FIELD_init(float width, float length, int collisionNumber) {
    const int result = FIELD_init(width, length);
    FIELD_loadCollisionFile(collisionNumber);
    return result;
}

int FIELD_initFromSettings() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    return FIELD_init(s.GetFloat("FIELD_WIDTH"), s.GetFloat("FIELD_LENGTH"));
}

int FIELD_initFromSettings(int collisionNumber) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    return FIELD_init(s.GetFloat("FIELD_WIDTH"), s.GetFloat("FIELD_LENGTH"), collisionNumber);
}

void FIELD_reset() {
    pitch_detail::gPitch =
        pitch_detail::make(pitch_detail::kDefaultWidth, pitch_detail::kDefaultLength);
}

// Any non-zero end counts as end 1.
float FIELD_goalLineZ(int end) {
    return end ? pitch_detail::gPitch.halfLength : -pitch_detail::gPitch.halfLength;
}

bool FIELD_isOnPitch(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    return std::fabs(p.x) <= g.halfWidth && std::fabs(p.z) <= g.halfLength;
}

bool FIELD_isInPenaltyAreaOf(int end, const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    if (std::fabs(p.x) > g.penaltyAreaHalfWidth || std::fabs(p.z) > g.halfLength) return false;
    return end ? p.z >= g.penaltyAreaLine : p.z <= -g.penaltyAreaLine;
}

// Unlike FIELD_isInPenaltyAreaOf, there is no limit at the goal line: x 0, z 3000 on the default
// pitch is true here and false there. A point exactly on the front or side line is outside here.
bool FIELD_isInPenaltyArea(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    return std::fabs(p.z) > g.penaltyAreaLine && std::fabs(p.x) < g.penaltyAreaHalfWidth;
}

bool FIELD_isInGoalArea(const Vector3* p) {
    if (!p) return false;
    const PitchGeometry& g = pitch_detail::gPitch;
    const float az = std::fabs(p->z);
    return std::fabs(p->x) <= g.goalAreaHalfWidth && az < g.halfLength && az >= g.goalAreaLine;
}

bool FIELD_isInGoalAreaOf(int end, const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    if (std::fabs(p.x) > g.goalAreaHalfWidth || std::fabs(p.z) > g.halfLength) return false;
    return end ? p.z >= g.goalAreaLine : p.z <= -g.goalAreaLine;
}

float FIELD_distanceBeyondLines(const Vector3& point) {
    const PitchGeometry& g = FIELD_get();
    // Takes the larger overshoot, not the diagonal: 30 past the touch line and 40 past the goal
    // line gives 40.
    return std::max(0.0f,
                    std::max(std::fabs(point.x) - g.halfWidth, std::fabs(point.z) - g.halfLength));
}

void FIELD_clampToPitch(Vector3* p) {
    FIELD_clampToPitchMargin(&p->x, &p->z, 16.0f);
}

void FIELD_clampToPitchMargin(float* x, float* z, float margin) {
    const PitchGeometry& g = pitch_detail::gPitch;
    float hw = g.halfWidth - margin, hl = g.halfLength - margin;
    // Without the floor an oversized margin would turn the bounds round, and clampf would push
    // points outwards; with it that axis collapses to 0.
    if (hw < 0.0f) hw = 0.0f;
    if (hl < 0.0f) hl = 0.0f;
    *x = pitch_detail::clampf(*x, -hw, hw);
    *z = pitch_detail::clampf(*z, -hl, hl);
}

// Tries the cheapest correction first: leave the place, then clamp it, then search the circle.
// With a radius of 0 the clamped place is always clear, so the search is never reached. The height
// of the place is not changed.
bool FIELD_keepPlaceOnPitch(const Vector3& centre, float radius, float margin, Vector3* place) {
    const PitchGeometry& g = pitch_detail::gPitch;
    const float hw = std::fmax(g.halfWidth - margin, 0.0f),
                hl = std::fmax(g.halfLength - margin, 0.0f);
    const auto onPitch = [&](float x, float z) { return std::fabs(x) <= hw && std::fabs(z) <= hl; };
    const auto clear = [&](float x, float z) {
        const float dx = x - centre.x, dz = z - centre.z;
        return dx * dx + dz * dz >= radius * radius;
    };
    // A place on the pitch, its lines included, stays (a keeper on his goal line).
    if (std::fabs(place->x) <= g.halfWidth && std::fabs(place->z) <= g.halfLength &&
        clear(place->x, place->z))
        return false;
    // Also kept as the fallback for when the whole circle misses the shrunk pitch; that result may
    // be nearer to the centre than radius.
    const float x = pitch_detail::clampf(place->x, -hw, hw);
    const float z = pitch_detail::clampf(place->z, -hl, hl);
    if (clear(x, z)) {
        place->x = x;
        place->z = z;
        return true;
    }
    // Round the circle both ways from the place's own direction (towards the middle of the pitch
    // for a place on the centre itself), a 128th of a turn at a time.
    float ux = place->x - centre.x, uz = place->z - centre.z;
    // If the centre is the origin too, this direction is also zero, and the normalising below
    // falls back to +x.
    if (ux == 0.0f && uz == 0.0f) {
        ux = -centre.x;
        uz = -centre.z;
    }
    const float length = std::sqrt(ux * ux + uz * uz);
    ux = length > 0.0f ? ux / length : 1.0f;
    uz = length > 0.0f ? uz / length : 0.0f;
    // 64 steps of a 128th of a turn make half a turn each way, so the two searches together cover
    // the full circle.
    constexpr int kSteps = 64;
    const float c = MATH_cos(1.0f / float(2 * kSteps)), s = MATH_sin(1.0f / float(2 * kSteps));
    const auto tryAt = [&](float wx, float wz) {
        const float px = centre.x + radius * wx, pz = centre.z + radius * wz;
        if (!onPitch(px, pz)) return false;
        place->x = px;
        place->z = pz;
        return true;
    };
    float ax = ux, az = uz, bx = ux, bz = uz;
    // Step 0 tries the place's own direction, so the first hit has the smallest turn. For centre
    // (1785, 0), radius 480, margin 16 and place (1800, 0) on the default pitch, clamping leaves
    // only 16 of distance; step 32 gives x 1785, still over 1769, and step 33 succeeds near (1761,
    // 479).
    for (int step = 0; step <= kSteps; ++step) {
        if (tryAt(ax, az) || tryAt(bx, bz)) return true;
        // The new pair goes into temporaries because both components need the old values; the
        // second direction turns by the same angle the other way.
        const float nax = ax * c - az * s, naz = ax * s + az * c;
        const float nbx = bx * c + bz * s, nbz = bz * c - bx * s;
        ax = nax, az = naz, bx = nbx, bz = nbz;
    }
    // No point of the circle lies on the pitch: the nearest point of the pitch.
    place->x = x;
    place->z = z;
    return true;
}

void FIELD_clampToGoalMouth(const Vector3& p, int end, Vector3* out) {
    const PitchGeometry& g = pitch_detail::gPitch;
    *out = {pitch_detail::clampf(p.x, -g.goalHalfWidth, g.goalHalfWidth),
            pitch_detail::clampf(p.y, 0.0f, g.crossbarHeight), end ? g.halfLength : -g.halfLength};
}

float FIELD_distanceToGoal(const Vector3& p) {
    Vector3 mouth;
    // A point exactly on the halfway line is measured to end 0.
    FIELD_clampToGoalMouth(p, p.z > 0.0f ? 1 : 0, &mouth);
    // Height is left out, and between the posts dx is 0, so the distance is then just the gap to
    // the goal line.
    const float dx = mouth.x - p.x, dz = mouth.z - p.z;
    return std::sqrt(dx * dx + dz * dz);
}

float FIELD_distanceToBoundary(const Vector3& p) {
    const PitchGeometry& g = pitch_detail::gPitch;
    return std::fmin(g.halfWidth - std::fabs(p.x), g.halfLength - std::fabs(p.z));
}

void FIELD_getGoalKickSpot(const Vector3& reference, Vector3* out) {
    const PitchGeometry& g = pitch_detail::gPitch;
    // 16 inside the goal area's side and 32 inside its front line.
    const float x = g.goalAreaHalfWidth - 16.0f, z = g.halfLength - (g.goalAreaDepth - 32.0f);
    *out = {reference.x < 0.0f ? -x : x, 0.0f, reference.z < 0.0f ? -z : z};
}

void FIELD_getCornerSpot(const Vector3& reference, Vector3* out) {
    const PitchGeometry& g = pitch_detail::gPitch;
    const float x = g.halfWidth - 38.0f, z = g.halfLength - 16.0f;
    *out = {reference.x < 0.0f ? -x : x, 0.0f, reference.z < 0.0f ? -z : z};
}

void FIELD_keepOutOfPenaltyArea(int end, const Vector3& position, Vector3* target) {
    const PitchGeometry& g = pitch_detail::gPitch;
    // Starts to act 144 in front of the area line, at |z| 1748 on the default pitch.
    if (std::fabs(position.z) < g.penaltyAreaLine - 144.0f) return;
    const float ballZ = BALL_get().position.z;
    // Leaves the run alone when player and ball are in opposite halves; a z of exactly 0 for
    // either does not count as opposite.
    if ((position.z < 0.0f && ballZ > 0.0f) || (position.z > 0.0f && ballZ < 0.0f)) return;
    float distance = 0.0f, heading = 0.0f;
    GEOM_distanceAndHeading(&position, target, &distance, &heading);
    Vector3 probe;
    // Looks 32 units ahead along the run, so the target changes before the player crosses the
    // line, and a run leading away from the area is left alone.
    GEOM_pointAtHeading(&position, 32.0f, heading, &probe);
    const float edge = g.penaltyAreaHalfWidth + 32.0f;
    if (std::fabs(probe.z) <= g.penaltyAreaLine - 32.0f || std::fabs(probe.x) >= edge) return;
    // A player beside the area is held 32 outside its side line and keeps his target z; this case
    // does not look at end. One in front has only z changed: at (0, 1850) heading for (0, 2300)
    // with end 1, the probe reaches 1882, past 1860, so the target z becomes 1860.
    if (std::fabs(position.x) >= g.penaltyAreaHalfWidth) {
        target->x = probe.x < 0.0f ? -edge : edge;
    } else if (end == 0 && probe.z < 0.0f) {
        target->z = -(g.penaltyAreaLine - 32.0f);
    } else if (end == 1 && probe.z > 0.0f) {
        target->z = g.penaltyAreaLine - 32.0f;
    }
}

} // namespace AI
