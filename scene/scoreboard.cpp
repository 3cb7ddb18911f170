#include "scene/scoreboard.h"

// Least body until the scoreboard is built: no banner is shown, so none is hidden.
void RMSCOREBOARD_hideBanner() {}

// Least bodies until the scoreboard is drawn: nothing is on screen to change.
void RMSCOREBOARD_showBanner(int, int, int, const char*, const char*, const char*, const char*,
                             bool) {}
void RMSCOREBOARD_showCard(int, int, int, bool) {}
