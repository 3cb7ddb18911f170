// Where and which way round a scripted clip plays: clips are authored for one end and side of the
// pitch and are mirrored, turned half round and moved to where the match event happened. Also
// the clip's clock in match ticks, which a pause holds still.
#pragma once
#include "platform/math_types.h"

namespace PRES {

struct Reorientation {
    bool mirror = false;
    float headingOffset = 0.0f; // turns: 0 or 0.5
    Vector3 offset = {0.0f, 0.0f, 0.0f};
    bool lightingAllowed = true;
};

// What the re-orientation reads of the match, by script kind.
struct ReorientFacts {
    int kind = 0;
    Vector3 scorer = {0.0f, 0.0f, 0.0f};
    // Whether the goal line picked by the direction of play of the first foul player's team (or,
    // for kind 12, the set-piece taker's team) lies at positive z.
    bool foulGoalLinePositive = false;
    bool takerGoalLinePositive = false;
    Vector3 foulPosition = {0.0f, 0.0f, 0.0f};
    Vector3 restart = {0.0f, 0.0f, 0.0f};
    float ballZ = 0.0f; // the ball's z, or the engine's alternative z outside normal matches
    float halfWidth = 0.0f;
    float halfLength = 0.0f;
};

Reorientation SEQ_computeReorientation(const ReorientFacts& facts);
// Re-orients one start (an actor's, the camera origin, the ball's). `axisFlip` is the clip's
// axis-flip flag; `mirrored` tells whether the start was mirrored.
void SEQ_applyReorientation(const Reorientation& r, bool axisFlip, Vector3* position, float* facing,
                            bool* mirrored);

// A clip's clock: frames advance with match ticks; a pause moves the start and end so that the
// clip resumes where it stopped.
struct ClipClock {
    int firstFrame = 0;
    int startTick = 0;
    int endTick = 0;
    int previousFrame = 0;
    bool ended = false;

    void Start(int tick, int first, int last);
    int Frame(int tick) const { return firstFrame + tick - startTick; }
    // One update: false while frozen (nothing else should run); otherwise the clip's frame range
    // (from, to] for the tags and events of this update.
    bool Update(int tick, bool frozen, int* from, int* to);
};

} // namespace PRES
