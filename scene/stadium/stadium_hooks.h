// What the stadium's render managers read of the presentation and the UI runtime: the camera,
// the replay clock, the scripted sequences and the UI's random generator. The layers above
// install them at start; each may be null, and the neutral answer is given beside it.
#pragma once
#include <cstdint>

struct StadiumHooks {
    bool (*cameraEye)(float eye[3]); // the current camera's eye (none: false)
    bool (*replayPlaying)();         // a replay is being played back (false)
    float (*replayTime)();           // the replay's playback time in sixtieths (0)
    bool (*sequenceOnScreen)();      // a scripted sequence owns the screen (false)
    int (*cameraScheme)();           // the camera style 0..10 (0)
    int (*pitchDetail)();            // the pitch detail value the camera carries (-130)
    int (*cameraLastEvent)();        // the camera's last event id (0)
    uint32_t (*random)();            // the UI runtime's generator (a generator of our own)
    // The replay view's goal-net state {x, y, z, vx, vy, vz (float bits), tick} (false: none).
    bool (*replayNetState)(int32_t out[7]) = nullptr;
    // The loop's tick, 60 a second (the match's time in sixtieths).
    int32_t (*loopTick)() = nullptr;
};

void STADIUM_setHooks(const StadiumHooks* hooks);
const StadiumHooks& STADIUM_hooks();
