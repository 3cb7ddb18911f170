/*
 * Holds the placement and look of the ball's stars and draws them through one shared scene node.
 * The setters only store values; StarBall_draw later turns each visible star into the contents of
 * the shared symbol block and draws the node once for it. The node arrives through RMSTARBALL_init
 * and is dropped by RMSTARBALL_purge, and outside that span drawing does nothing. StarBall_init
 * leaves the stars hidden, so StarBall_showAll has to follow it before anything appears.
 * StarBall_setupSymbols registers the block's fields by name.
 */
#include "scene/transitions/star_ball.h"

#include "gfx/device/display.h"
#include "platform/maths.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/texture_pages.h"

#include <cstring>

namespace star_ball_detail {

// The offset at which a star sits exactly at its placement. StarBall_setOffsetAll shifts by the
// difference, so 7.558853 moves each star 2 units along its own z axis.
constexpr float kStarRestOffset = 5.558853f;
constexpr uint32_t kStarReflectionId = SGSM_fourCC("refl");

// Filled when the scene binds the node and cleared on purge. The pointers belong to the scene and
// are not released here.
struct StarDrawState {
    SGRObject* node = nullptr;
    SGRPart* model = nullptr;
    TextureGroup* group = nullptr;
    TexturePage* page = nullptr;
    TexturePage* boundReflection = nullptr;
};

StarBallSymbols gStarBallSymbols;
StarBall gStarBall;
StarDrawState gStarDraw;
StarBallStarDrawer gStarDrawer = nullptr;

Matrix44 starIdentity() {
    Matrix44 m;
    MATRIX_identity(&m);
    return m;
}

Matrix44 starMultiply(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    MATRIX_multiply(&a, &b, &out);
    return out;
}

// The inverse transpose of the matrix's rotation part, for normals.
Matrix44 starNormalMatrix(Matrix44 m) {
    // The translation sits in the fourth row. It is cleared first so that it can't leak into the
    // inverse and, after the transpose, into the last column.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.InvertAffine();
    m.Transpose();
    return m;
}

// Gives the symbols defined values before the first star is drawn. Drawing never writes
// params0[1], so the 0.5 set here stays in force for each star.
void starResetSymbols() {
    StarBallSymbols& s = gStarBallSymbols;
    const float p0[4] = {0.5f, 0.5f, 1.0f, 1.0f}, p1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(s.params0, p0, sizeof p0);
    std::memcpy(s.params1, p1, sizeof p1);
    s.mvp = s.mv = s.mvr = starIdentity();
}

bool starOpaque(const StarBallStar& star) {
    return star.alpha * 255.0f >= 254.0f;
}

// Overwrites the shared symbols with one star's values, so the draw at the end must happen before
// the next star is prepared.
void starDrawStar(int index) {
    StarBallStar& star = gStarBall.stars[index];
    StarBallSymbols& s = gStarBallSymbols;
    s.params0[0] = star.param;
    s.params0[2] = star.shade;
    s.params0[3] = star.alpha;
    std::memcpy(s.params1, star.colour, sizeof s.params1);
    // The texture is replaced only when it differs from the last star's. A star without a
    // reflection leaves the node's texture alone but records null, so the next star that has one
    // binds it again.
    if (star.reflection != gStarDraw.boundReflection) {
        if (star.reflection) SGR_replaceTexture(gStarDraw.node, kStarReflectionId, star.reflection);
        gStarDraw.boundReflection = star.reflection;
    }
    // The star's own matrix comes first in each product: the view leads to the screen position,
    // the model matrix and the reflection frame to the two normal matrices.
    const Matrix44 m = starMultiply(star.local, gStarBall.view);
    const Matrix44 n = starMultiply(star.local, gStarBall.model);
    const Matrix44 r = star.noReflectionFrame ? starIdentity()
                                              : starMultiply(star.local, gStarBall.reflectionFrame);
    Matrix44 projection;
    SGR_getProjectionMatrix(&projection);
    s.mvp = starMultiply(m, projection);
    s.mv = starNormalMatrix(n);
    s.mvr = starNormalMatrix(r);
    if (gStarDrawer)
        gStarDrawer(gStarDraw.node, index);
    else
        SGR_drawFirstPart(gStarDraw.node);
}

void starSetDepthWrites(int on) {
    if (QVGL::PCDisplay* display = SGR_getDisplay()) display->SetDepthWriteEnable(int8_t(on));
    if (gStarDraw.model) SGR_setModelZWrite(gStarDraw.model, on);
}

} // namespace star_ball_detail

using namespace star_ball_detail;

// Starting from a fresh state also forgets the last bound reflection, so the first star with a
// texture binds it on the new node.
void RMSTARBALL_init(SGRObject* node, void*) {
    gStarDraw = StarDrawState{};
    gStarDraw.node = node;
    gStarDraw.model = node ? SGR_getPart(node, 0) : nullptr;
    gStarDraw.group = node ? SGR_getTextureSet(node, 0) : nullptr;
    gStarDraw.page = gStarDraw.group ? SGSM_getGroupPage(gStarDraw.group, 0) : nullptr;
    // Drawn only through StarBall_draw.
    if (node) SGR_setEnabled(node, 0);
}

// Disables the node again in case it was enabled after init.
void RMSTARBALL_render(SGRObject* node, void*) {
    if (node) SGR_setEnabled(node, 0);
}

void RMSTARBALL_purge(SGRObject*, void*) {
    gStarDraw = StarDrawState{};
}

void StarBall_init() {
    for (StarBallStar& star : gStarBall.stars) {
        star = StarBallStar{};
        star.placement = star.local = starIdentity();
        star.param = 2.0f;
        star.shade = 1.0f;
        star.alpha = 1.0f;
        star.colour[3] = 1.0f;
    }
    gStarBall.view = gStarBall.model = gStarBall.reflectionFrame = starIdentity();
    // One star on each face of a dodecahedron: the two poles, and two rings of five tilted 26
    // degrees above and below the equator (the upper ring mirrored so its stars face outward).
    Matrix44* p[kStarBallStars];
    for (int i = 0; i < kStarBallStars; ++i)
        p[i] = &gStarBall.stars[i].placement;
    p[0]->Rotate(90.0f, 1, 0, 0);
    // The rings are staggered by half a step: stars 1 to 5 stand at 0, 72, 144, 216 and 288
    // degrees, stars 6 to 10 at 36, 108, 180, 252 and 324.
    for (int i = 0; i < 5; ++i) {
        p[1 + i]->Rotate(float(i) * 72.0f, 0, 1, 0);
        p[1 + i]->Rotate(26.0f, 1, 0, 0);
        p[1 + i]->Scale(1.0f, -1.0f, 1.0f);
        p[6 + i]->Rotate(float(i) * 72.0f + 36.0f, 0, 1, 0);
        p[6 + i]->Rotate(-26.0f, 1, 0, 0);
    }
    p[11]->Rotate(-90.0f, 1, 0, 0);
    for (StarBallStar& star : gStarBall.stars)
        star.local = star.placement;
}

// The fields' addresses are registered, and drawing then just writes new values into them.
void StarBall_setupSymbols() {
    starResetSymbols();
    SGR_addSymbol("RM::StarBall::Params0", gStarBallSymbols.params0);
    SGR_addSymbol("RM::StarBall::Params1", gStarBallSymbols.params1);
    SGR_addSymbol("RM::StarBall::MatrixMVP", &gStarBallSymbols.mvp);
    SGR_addSymbol("RM::StarBall::MatrixMV", &gStarBallSymbols.mv);
    SGR_addSymbol("RM::StarBall::MatrixMVR", &gStarBallSymbols.mvr);
}

// The reference is writable, but the next star drawn overwrites everything in it except
// params0[1].
StarBallSymbols& StarBall_symbols() {
    return gStarBallSymbols;
}

const StarBall& StarBall_get() {
    return gStarBall;
}

float StarBall_restOffset() {
    return kStarRestOffset;
}

void StarBall_setViewMatrix(const Matrix44& matrix) {
    gStarBall.view = matrix;
}
void StarBall_setModelMatrix(const Matrix44& matrix) {
    gStarBall.model = matrix;
}
void StarBall_setReflectionFrame(const Matrix44& matrix) {
    gStarBall.reflectionFrame = matrix;
}

void StarBall_showAll() {
    for (StarBallStar& star : gStarBall.stars)
        star.visible = 1;
}

void StarBall_setOffsetAll(float offset) {
    for (StarBallStar& star : gStarBall.stars) {
        if (star.offset == offset) continue;
        star.offset = offset;
        // Along the star's own z axis: outward from the centre for larger offsets.
        Matrix44 shift = starIdentity();
        shift.Translate(0.0f, 0.0f, offset - kStarRestOffset);
        // Built from the fixed placement, not from the previous local matrix, so repeated offset
        // changes don't add up.
        star.local = starMultiply(shift, star.placement);
    }
}

void StarBall_setParamAll(float value) {
    for (StarBallStar& star : gStarBall.stars)
        star.param = value;
}

void StarBall_setAlphaAll(float value) {
    for (StarBallStar& star : gStarBall.stars)
        star.alpha = value;
}

// An index outside 0 to 11 is ignored.
void StarBall_setAlpha(int star, float value) {
    if (star >= 0 && star < kStarBallStars) gStarBall.stars[star].alpha = value;
}

// Only the pointer is stored, so the page must stay alive while the stars refer to it.
void StarBall_setReflectionAll(TexturePage* texture) {
    for (StarBallStar& star : gStarBall.stars)
        star.reflection = texture;
}

void StarBall_setColourAll(float a, float b, float c, float d) {
    for (StarBallStar& star : gStarBall.stars) {
        star.colour[0] = a;
        star.colour[1] = b;
        star.colour[2] = c;
        star.colour[3] = d;
    }
}

// Opaque stars fill the depth buffer first so that they can hide see-through ones behind them.
// See-through stars are drawn in index order, not sorted by distance.
void StarBall_draw() {
    if (!gStarDraw.node) return;
    bool seeThrough = false;
    for (int i = 0; i < kStarBallStars; ++i) {
        const StarBallStar& star = gStarBall.stars[i];
        if (!star.visible) continue;
        if (starOpaque(star))
            starDrawStar(i);
        else
            seeThrough = true;
    }
    if (!seeThrough) return;
    starSetDepthWrites(0);
    for (int i = 0; i < kStarBallStars; ++i) {
        const StarBallStar& star = gStarBall.stars[i];
        if (star.visible && !starOpaque(star)) starDrawStar(i);
    }
    // Depth writes are switched on here whatever their state was before the call.
    starSetDepthWrites(1);
}

Matrix44 StarBall_transformByMatrix(const Matrix44& a, const Matrix44& b) {
    return starMultiply(a, b);
}

void StarBall_setStarDrawer(StarBallStarDrawer drawer) {
    gStarDrawer = drawer;
}
