// Score banners and the pause flow of online matches.
#pragma once

namespace PRES {
void resetPauseFlow();
// A pending player change gives its side one more pause.
void pauseFlowAddAllowance(int side);
// At the close of side 0's half-time menu in an online match, hands the menu to side 1's
// machine; false when no hand-over waits (the close then resumes play).
bool continueHalfTimeHandOver();
// The on-screen message of the online flow; null when none shows.
const char16_t* pauseMessage();
} // namespace PRES

int PRES_showBanner(int type, int totalTicks, int fadeIn, int fadeOut);
void PRES_checkOnlineFlow();
int PRES_onDisconnect();
int PRES_onOutOfSync();
int PRES_getPauseSecondsLeft();
int PRES_getLocalPausesLeft();
void PRES_stopPauseCountdown();
// Drops the pause that waits on the menu (its automatic resume) and the pause notices not yet
// shown, so that nothing of it acts after the match is left.
void PRES_clearPauseRequest();
// The pause menu step: the pause request with a reason.
void PRES_pauseMenu(int reason);
