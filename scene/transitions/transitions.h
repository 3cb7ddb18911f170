// Screen transitions: the short full-screen wipes and fades that cover the presentation's cuts.
// Starting one picks a row of the transition table (the kind, the logo, the event values it
// announces); the match frame draws the running one on top of the scene each frame. Most kinds
// show the frozen picture of the screen grab.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct SGRObject;
struct TexturePage;

constexpr int kTransitionRows = 17;
struct TransitionRow {
    int32_t kind; // 0 none, 1-6
    int32_t logo; // 0 none; 1 set A for side 0, set B for side 1; 2 set A; 3 set B
    int32_t eventValue[2];
};
const TransitionRow& RMTransitions_row(int row);

// Scene entry points: the logo pages of the node's texture sets, into set A when the flag the
// user word points at is non-zero, else set B; purge forgets both sets.
void RMTransitions_Init_Textures(SGRObject* node, void* sideFlag);
void RMTransitions_Purge_Textures(SGRObject* node, void* user);

void RMTransitions_init();  // renderer start-up: binds "DISABLE_TRANSITIONS", the star ball
void RMTransitions_load();  // match scene loaded: the lengths, the star-ball wipe reset
void RMTransitions_leave(); // match left
// Starts the row's transition for a side with a value (announced as an integer on event 154);
// hold keeps the last frame instead of ending.
void RMTransitions_StartSide(int row, int side, float value, int hold);
// The presentation's form: the row for a side, with hold; the value announced is 0.
void RMTransitions_Start(int row, int side, int hold);
// The scripted sequences' form: side 0 with a value.
void RMTransitions_StartValue(int row, float value, int hold);
// Draws the running transition's current frame (clears the depth buffer first unless the caller
// has).
void RMTransitions_Draw(int depthCleared);
int RMTransitions_getLength(); // -1 when none runs
int RMTransitions_getFrame();  // the frame last drawn, -1 when none runs
int RMTransitions_getKind();   // 0 when none runs
TexturePage* RMTransitions_getLogoA(int small);
TexturePage* RMTransitions_getLogoB(int small);

// The clock frames are counted on (the core timer by default); tests inject their own.
struct TransitionClock {
    uint32_t (*ticks)();
    uint32_t (*rate)();
};
void RMTransitions_setClock(const TransitionClock* clock);
// Draws the ball model for the flying-ball wipe with the given object and view matrices (the
// ball render manager installs it; without one the wipe flies nothing).
using TransitionBallDrawer = void (*)(const Matrix44& object, const Matrix44& view);
void RMTransitions_setBallDrawer(TransitionBallDrawer drawer);
