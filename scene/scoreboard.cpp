#include "scene/scoreboard.h"

// Least body until the scoreboard is built: no banner is shown, so none is hidden.
void RMSCOREBOARD_hideBanner() {}
