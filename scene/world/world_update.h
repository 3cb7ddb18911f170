// The world update of each rendered match frame: the camera, the ball and the 26 people copied
// from the replay's display frame into the scene world record, who is visible, the people kept
// bound to the players actually on the pitch, the display switches and the crowd's animation.
#pragma once
#include <cstdint>

// What the update reads of the match flow and the presentation; each may be null (neutral
// answer beside it).
struct WorldUpdateHooks {
    int (*playMode)();              // 0 play; 1 stopped, 2 replay playback, 3 paused
    int (*sequenceOwnsScreen)();    // a scripted sequence is on screen (0)
    int (*cameraLastEvent)();       // the camera's last event (0)
    uint32_t (*loopSixtieths)();    // the match loop clock in sixtieths of a second (0)
};
void MATCHSETUP_setWorldUpdateHooks(const WorldUpdateHooks* hooks);

void MATCHSETUP_updateWorld();
void MATCHSETUP_updateShadowFlags();
// The crowd channels' phases back to their start values (start-up and tests).
void MATCHSETUP_resetCrowdChannels();
