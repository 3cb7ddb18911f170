// One-twos (wall passes): a pass to a team-mate who plays the ball straight back into the path of
// the passer, who has run on. One match-wide record: the runner, the wall partner, the kind
// (along the ground or lobbed), the runner's target and the stage.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

enum WallPassStage : int32_t {
    WALLPASS_START = 0,   // recorded, the run not yet started
    WALLPASS_RUNNING = 1, // the runner runs and waits for the return pass
    WALLPASS_RETURNED = 2,
    WALLPASS_OVER = 3,
};

struct WallPassRecord {
    MatchPlayer* runner;
    MatchPlayer* partner;
    int32_t kind; // 1 along the ground, other values lobbed
    int32_t stage;
    Vector3 runTarget;
    float stageStart;
    uint8_t returnRequested;
    uint8_t aborted;
    float timeLimit; // ticks allowed for stage 1; stage 2 allows twice as many
};

WallPassRecord& WALLPASS_record();
// Back to no one-two (match set-up).
void WALLPASS_reset();
// A one-two kick was requested: with none running it starts one (stage 0) for the runner and the
// partner. The partner when the record has one, else null (the record is then over).
MatchPlayer* WALLPASS_begin(MatchPlayer* runner, MatchPlayer* partner, int kind);
void WALLPASS_computeRunTarget(WallPassRecord& record);
void WALLPASS_updateRun(WallPassRecord& record);
void WALLPASS_tick();
void WALLPASS_subscribe();
void WALLPASS_onEvent(int id, const void* payload);
// The player runs a one-two that is not over: his in-play state leaves him to it.
bool WALLPASS_isRunnerBusy(const MatchPlayer* player);

} // namespace AI
