// The world update of each rendered match frame: the camera, the ball and the 26 people copied
// from the replay's display frame into the scene world record, who is visible, the people kept
// bound to the players actually on the pitch, the display switches and the crowd's animation.
#pragma once
#include <cstdint>

// What the update reads of the match flow and the presentation; each may be null (neutral
// answer beside it).
// The live camera's pose, and the replay's view of the moment being played back, as the world
// record takes them.
struct WUCameraPose {
    float eye[3];
    float heading, pitch, roll, lens, nearPlane, farPlane;
};
struct WUReplayView {
    float players[2][11][3];
    float linesmen[2][3];
    float referee[3];
    float manager[3];
    float ball[3];
    float ballOrientation[4];
    float camera[12]; // eye, target, lens, roll, near, far, heading, pitch
};

struct WorldUpdateHooks {
    int (*playMode)();           // 0 play; 1 stopped, 2 replay playback, 3 paused
    int (*sequenceOwnsScreen)(); // a scripted sequence is on screen (0)
    int (*cameraLastEvent)();    // the camera's last event (0)
    uint32_t (*loopSixtieths)(); // the match loop clock in sixtieths of a second (0)
    // The presentation's camera and replay (none: no live pose, no replay view, not playing).
    bool (*liveCamera)(WUCameraPose* out);
    bool (*replayView)(WUReplayView* out);
    bool (*replayPlaying)();
    // The presentation lets the player press through now (null: always): the controlled
    // players' markers show only then.
    bool (*userInterruptAllowed)();
};
void MATCHSETUP_setWorldUpdateHooks(const WorldUpdateHooks* hooks);

void MATCHSETUP_updateWorld();
void MATCHSETUP_updateShadowFlags();
// The crowd channels' phases back to their start values (start-up and tests).
void MATCHSETUP_resetCrowdChannels();
