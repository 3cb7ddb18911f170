// The scoreboard as the presentation's control listener uses it.
#pragma once

// Hides the score banner.
void RMSCOREBOARD_hideBanner();
// Banners of the score banner; the form decides the layout. Lines and title may be empty.
void RMSCOREBOARD_showBanner(int ticks, int fadeIn, int fadeOut, const char* line1,
                             const char* line2, const char* line3, const char* title,
                             bool logoFirst);
// The HUD's line-up card (or, full screen, its title card in competition matches) through the
// indicator list; 1 when the card was added.
int RMSCOREBOARD_showCard(int ticks, int fadeIn, int fadeOut, bool fullScreen);
// Screen transitions (wipes and fades between the match and a cut) and the screen grab they
// start from.
void RMTransitions_Start(int transition, int side, int flags);
void SGSM_requestScreenGrab();
