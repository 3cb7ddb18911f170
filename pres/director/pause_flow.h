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

// What the online pause flow asks of the network above it (installed by the game flow; none:
// the match hears of no loss).
struct PresNetworkHooks {
    // Installs PRES_onDisconnect and PRES_onOutOfSync as the comm layer's disconnect and
    // out-of-sync handlers.
    void (*installLinkHandlers)() = nullptr;
    // A lost link or lost synchronisation reported to the comm layer: the game flow says so and
    // leaves the network game.
    void (*reportDisconnect)() = nullptr;
    void (*reportOutOfSync)() = nullptr;
};
void PRES_setNetworkHooks(const PresNetworkHooks* hooks);
// The presentation's start for a match installs its link handlers (PRES_init calls it).
void PRES_installLinkHandlers();

int PRES_showBanner(int type, int totalTicks, int fadeIn, int fadeOut);
void PRES_checkOnlineFlow();
// The comm layer's handlers: they run on the comm layer's thread and only mark the loss, which
// the next online check (on the match's thread) handles.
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
