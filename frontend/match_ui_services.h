// What match loading and the match loop ask of the UI host: the loading screen and its logo,
// the front-end driver values, the in-match replay panel.
#pragma once
#include "frontend/natives/replay_natives.h"
#include <cstddef>

namespace GUI {
// One stand-alone UI frame (update and render) for loading screens.
void updateAndRender(int value);
void setLoadingLogo(bool on, int x, int y);
bool isLoadingLogoOn();
// Writes the name of the standard loading-screen movie.
void getDefaultLoadingScreen(char* name, size_t size);
// The name the front-end host chose for the next loading screen, or null.
const char* getChosenLoadingScreen();
bool isStandardLoadingScreen(const char* name);
// A loading screen is on its way (asked for, opening) or runs on level 0, and it is not the
// missing-screen stand-in.
bool loadingScreenPending();
int showLoadingTip();
int getDriverValue1();
int getDriverValue2();
void setDriverValue1(int value);
void setDriverValue2(int value);
} // namespace GUI
