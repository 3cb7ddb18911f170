// The star ball: twelve copies of one star model on the faces of a dodecahedron, each with its
// own offset from the centre, colour, transparency and reflection, drawn in 3-D for the star-ball
// wipe. The model comes from the scene node bound to RMSTARBALL, which the scene never draws by
// itself; the stars' render method reads its inputs through five named symbols.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct SGRObject;
struct TexturePage;

struct StarBallSymbols {
    float params0[4];
    float params1[4];
    Matrix44 mvp, mv, mvr;
};

struct StarBallStar {
    Matrix44 placement;
    Matrix44 local;
    uint8_t visible;
    uint8_t noReflectionFrame;
    float offset;
    float param;
    float shade;
    float alpha;
    float colour[4];
    TexturePage* reflection;
};

constexpr int kStarBallStars = 12;

struct StarBall {
    StarBallStar stars[kStarBallStars];
    Matrix44 view, model, reflectionFrame;
};

// Scene entry points.
void RMSTARBALL_init(SGRObject* node, void* user);
void RMSTARBALL_render(SGRObject* node, void* user);
void RMSTARBALL_purge(SGRObject* node, void* user);

void StarBall_init();
void StarBall_setupSymbols();
StarBallSymbols& StarBall_symbols();
const StarBall& StarBall_get();
float StarBall_restOffset();
void StarBall_setViewMatrix(const Matrix44& matrix);
void StarBall_setModelMatrix(const Matrix44& matrix);
void StarBall_setReflectionFrame(const Matrix44& matrix);
void StarBall_showAll();
void StarBall_setOffsetAll(float offset);
void StarBall_setParamAll(float value);
void StarBall_setAlphaAll(float value);
void StarBall_setAlpha(int star, float value);
void StarBall_setReflectionAll(TexturePage* texture);
void StarBall_setColourAll(float a, float b, float c, float d);
// Draws the visible stars: the opaque ones first, then the see-through ones without depth
// writes. Nothing without a bound node.
void StarBall_draw();
Matrix44 StarBall_transformByMatrix(const Matrix44& a, const Matrix44& b);

// What draws one star once its symbols are set (the node's first part by default); tests watch
// the draws through it. Null restores the default.
using StarBallStarDrawer = void (*)(SGRObject* node, int star);
void StarBall_setStarDrawer(StarBallStarDrawer drawer);
