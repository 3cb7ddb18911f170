// The small render managers that keep parts of the match scene moving: the advertising boards'
// texture scrolling (driven by the stadium manager), the ball's shadows and lighting, the match
// clock and score texts the HUD shows, and the four corner flags with their flutter frames.
#pragma once
#include <cstdint>

struct SGRObject;
struct SGRPart;

// ---- Advertising boards ----------------------------------------------------------------------

constexpr int kAdboardSlots = 18;

struct AdboardSlot {
    float* uv0; // first texture layer offset (x = u, y = v)
    float* uv1; // second layer
    int32_t enabled;
    int32_t state; // 0 restart, 1 scrolling, 2 holding
    int32_t frameCount;
    int32_t start;
    int32_t scrollTime;
    int32_t holdTime;
    int32_t frame;
};

// The scene variables compiled scenes may bind to.
extern float* gRmadUVOffset0[kAdboardSlots];
extern float* gRmadUVOffset1[kAdboardSlots];

void ADBOARD_init(SGRObject* stadium);
// Binds the slots from a list of model parts (what ADBOARD_init does with the node's models).
void ADBOARD_bindParts(SGRPart* const* parts, int count);
void ADBOARD_update();
// One update at an explicit time (the replay's or the match's).
void ADBOARD_updateAt(int32_t time);
void ADBOARD_free();
AdboardSlot* ADBOARD_slots(); // null before init and after free

// ---- Ball ------------------------------------------------------------------------------------

SGRObject* RMBALL_getNode();
void* RMBALL_getNodeModel(int index);

// ---- Clock -----------------------------------------------------------------------------------

const char* RMCLOCK_getHomeScoreText();
const char* RMCLOCK_getAwayScoreText();
const char* RMCLOCK_getMinutesText();
const char* RMCLOCK_getSecondsText();

// ---- Corner flags ----------------------------------------------------------------------------

// The tag of flutter frame 0..3 (the bytes "aglf" .. "dglf", read high byte first).
int32_t RMCORNER_frameTag(int frame);
// Whether the flutter runs (placed flags animate; a scene with the flags disabled has none).
bool RMCORNER_isAnimating();
// Back to the state of program start (tests).
void RMCORNER_resetForTests();
