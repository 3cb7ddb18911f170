// The presentation scripts: fixed lists of steps that the director runs one tick at a time.
#pragma once
#include <cstdint>

namespace PRES {

enum StepKind : uint8_t {
    STEP_WAIT,
    STEP_SET_MODE,
    STEP_WAIT_KICK,
    STEP_LIVE_CAMERA,
    STEP_RESTART_CAMERA,
    STEP_CAMERA_EVENT,
    STEP_FOCUS_CAMERA,
    STEP_SCREEN_TRANSITION,
    STEP_SEQUENCE,
    STEP_SEQUENCE_PLAY,
    STEP_END_SEQUENCE,
    STEP_CLEAR_PITCH,
    STEP_RELEASE_RESTART,
    STEP_ACTION_REPLAY,
    STEP_HIGHLIGHT_REPLAY,
    STEP_HIGHLIGHTS_SHOW,
    STEP_STORE_HIGHLIGHT,
    STEP_RESET_REPLAY,
    STEP_PAUSE_RECORDING,
    STEP_SHOW_BANNER,
    STEP_HIDE_BANNER,
    STEP_CHANGE_BANNERS,
    STEP_PAUSE_MENU,
    STEP_SET_PLAY_MENU,
    STEP_SUBSTITUTE,
    STEP_FIRE_153,
    STEP_CONTINUE,
    STEP_KIND_COUNT
};

struct Step {
    StepKind kind;
    uint8_t skippable; // the channel's skip request reaches the step
    int32_t a, b;
};

struct ScriptIndex {
    int16_t first, count;
};

constexpr int kScriptCount = 81;
constexpr int kStepCount = 477;

extern const Step kSteps[kStepCount];
extern const ScriptIndex kScripts[kScriptCount];

// A step's tick counter (calls made so far) and its own sub-state; both start at 0.
struct StepContext {
    int32_t& ticks;
    int32_t& state;
    // Clears the tick counter and moves to the next sub-state.
    void advance() {
        ticks = 0;
        ++state;
    }
};

// Runs one call of a step: 1 when it is done, 0 to be called again next tick.
int runStep(const Step& step, StepContext ctx, int skip);

} // namespace PRES
