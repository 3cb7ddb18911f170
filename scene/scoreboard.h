// The scoreboard as the presentation's control listener uses it.
#pragma once

// Hides the score banner.
void RMSCOREBOARD_hideBanner();
