/*
 * Switches the picture between the match ball and the trophy, and works out the trophy's transform
 * for each drawn frame. Event 27 sets the two visibility flags in gWVWorld and the stored angle.
 * The render step reads them later and uses the carried transform when the carrier query answers
 * true, the standing one otherwise. RMTROPHY_init has to run first, since it subscribes the
 * handler.
 */
#include "scene/rm/trophy.h"

#include "match/event_bus.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/world/world_view.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace trophy_detail {
int gAngle = 0;
TrophyCarrierQuery gCarrier = nullptr;

Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 scale(const Vector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float length(const Vector3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// A zero vector stays zero rather than becoming not-a-number.
Vector3 withLength(const Vector3& a, float l) {
    const float n = length(a);
    return n > 0.0f ? scale(a, l / n) : a;
}
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Vectors are rows: the three axes take w = 0, the position in row 3 takes w = 1.
void setRow(Matrix44* m, int row, const Vector3& v, float w) {
    m->m[row][0] = v.x, m->m[row][1] = v.y, m->m[row][2] = v.z, m->m[row][3] = w;
}
Matrix44 identity() {
    Matrix44 m;
    std::memset(&m, 0, sizeof m);
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}
} // namespace trophy_detail

void RMTROPHY_setCarrierQuery(TrophyCarrierQuery query) {
    trophy_detail::gCarrier = query;
}

int RMTROPHY_angle() {
    return trophy_detail::gAngle;
}

// The payload is read as four 32-bit integers, with kind, action and angle at 0, 1 and 3. An
// action other than 0 or 1 changes nothing.
void RMTROPHY_onTrophyEvent(int, const void* payload) {
    if (!payload) return;
    int32_t p[4];
    std::memcpy(p, payload, sizeof p);
    if (p[0] != 8) return;
    if (p[1] == 1) {
        gWVWorld.ball.bRender = 0;
        trophy_detail::gAngle = p[3];
        gWVWorld.trophy.bRender = 1;
    } else if (p[1] == 0) {
        gWVWorld.ball.bRender = 1;
        trophy_detail::gAngle = 0;
        gWVWorld.trophy.bRender = 0;
    }
}

void RMTROPHY_init(SGRObject*, void*) {
    gWVWorld.trophy.transform = trophy_detail::identity();
    gWVWorld.trophy.bRender = 0;
    trophy_detail::gAngle = 0;
    MatchEventBus::Subscribe(27, 16, &RMTROPHY_onTrophyEvent);
}

Matrix44 RMTROPHY_standingTransform(const Vector3& ball, int degrees) {
    Matrix44 m = trophy_detail::identity();
    m.Rotate(static_cast<float>(degrees), 0.0f, 1.0f, 0.0f);
    // The ball's radius: the trophy stands on the ground where the ball lies.
    m.m[3][0] = ball.x;
    m.m[3][1] = ball.y - 6.75f;
    m.m[3][2] = ball.z;
    return m;
}

Matrix44 RMTROPHY_carriedTransform(const Vector3& a, const Vector3& k, const Vector3& b) {
    using namespace trophy_detail;
    const Vector3 ab = sub(b, a);
    const Vector3 u = withLength(ab, 18.5f);
    const Vector3 w = withLength(k, 18.5f);
    // The share of k in the up axis: 0 up to 18.5 apart, 0.5 at 28.5, 1 from 38.5 on.
    float h = (length(ab) - 18.5f) * 0.05f;
    h = h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h;
    const Vector3 bl = add(scale(u, 1.0f - h), scale(w, h));
    const Vector3 up = withLength(bl, 1.0f);
    // Crossing with a vertical vector makes side horizontal. If up is vertical too, the product is
    // zero and withLength keeps it zero.
    const Vector3 side = withLength(cross(up, Vector3{0.0f, -10.0f, 0.0f}), 1.0f);
    const Vector3 fwd = withLength(cross(side, up), 1.0f);
    Matrix44 m;
    setRow(&m, 0, up, 0.0f);
    setRow(&m, 1, scale(fwd, -1.0f), 0.0f);
    setRow(&m, 2, scale(side, -1.0f), 0.0f);
    // With a = (0, 100, 0), k = (1, 0, 0) and b 60 above a, fwd is (0, -1, 0) and the position
    // (9.25, 87, 0).
    setRow(&m, 3, add(add(a, scale(bl, 0.5f)), scale(fwd, 13.0f)), 1.0f);
    return m;
}

void RMTROPHY_render(SGRObject* node, void*) {
    if (!gWVWorld.trophy.bRender) return;
    Vector3 a, k, b;
    // a, k and b hold nothing until the query returns true, so only this branch reads them.
    if (trophy_detail::gCarrier && trophy_detail::gCarrier(&a, &k, &b))
        gWVWorld.trophy.transform = RMTROPHY_carriedTransform(a, k, b);
    else
        gWVWorld.trophy.transform =
            RMTROPHY_standingTransform(gWVWorld.ball.position, trophy_detail::gAngle);
    // Stadium lighting of the model waits for the lighting manager; the reflection is fixed.
    if (node) SGR_setEnvmapAlpha(node, 0.45f);
}
