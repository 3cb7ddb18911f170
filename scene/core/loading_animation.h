// The loading logo: the frames of "loadlogo.fsh" shown in turn, with the loading text beside
// them, while the UI shows a load.
#pragma once
#include <cstdint>

struct LoadingAnimationState {
    uint8_t* shapeFile;
    uint32_t fileSize;
    int32_t frameCount;
    uint8_t alwaysOn;
    int32_t remaining, lastTick, accumulated, frame;
    int32_t position[2];
};

constexpr int kLoadingLogoMaxFrames = 15;

// Reads the whole file; false (nothing held) when it is missing or not a shape file.
bool LoadingAnimation_load();
void LoadingAnimation_free();
void LoadingAnimation_show(int on, int x, int y);
void LoadingAnimation_showFor(int ticks, int x, int y);
uint8_t LoadingAnimation_isShown();
// The frame drawn now, or -1 when nothing is drawn (called every frame by the UI layer).
int LoadingAnimation_draw();
const LoadingAnimationState& LoadingAnimation_state();
// The clock the animation counts in (the core timer by default; tests inject one).
void LoadingAnimation_setClock(uint32_t (*ticks)());
