// What the HUD, the indicators and the score banner ask of the layers above scene rendering
// (the presentation, the UI, the network, the story) and of the timer. The presentation installs
// them at start; each may be null, which answers "no" (0, false, null) and, for the timer, the
// core timer itself.
#pragma once
#include <cstdint>

struct ShapeRecord;

struct HudHooks {
    int (*inMatchMenuOpen)() = nullptr;  // the in-match menu is open
    int (*sequenceOnScreen)() = nullptr; // a scripted sequence owns the screen
    int (*replayPlaying)() = nullptr;    // a replay is playing
    int (*highlightsShow)() = nullptr;   // the highlights show runs
    // The first-person view shows this person (team, slot) as the controlled player on the ball
    // ("FPS_VIEW/FPS_MODE" set, the view active this step, not at a corner kick).
    int (*firstPersonOwnPlayer)(int team, int slot) = nullptr;
    int (*networkGame)() = nullptr;
    int (*localMachineSide)() = nullptr; // 0, 1, or 2 for none
    // Player ids of the story's open objectives that show a marker now; the count.
    int (*storyObjectivePlayers)(int* playerIds, int max) = nullptr;
    // The team's logo (side 0 home, 1 away; small: the crest) from the screen transitions.
    ShapeRecord* (*teamLogo)(int side, int small) = nullptr;
    // A side's set-play menu: four text ids (-1 none) and four button codes (6..9).
    bool (*setPlayMenu)(int screenSide, int textIds[4], int buttons[4]) = nullptr;
    uint32_t (*timerTicks)() = nullptr;
    uint32_t (*timerRate)() = nullptr;
};
void HUD_setHooks(const HudHooks* hooks);
const HudHooks& HUD_hooks();
