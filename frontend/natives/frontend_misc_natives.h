// The natives of the smaller front-end features: the loading screen shown while a match loads
// (its preloaded movie, its hint texts and the loading logo), the accomplishments and the store
// they pay into, the trophy cabinet, the credits, the controller screen's sides and the match
// menu's debug entries.
#pragma once
#include "system/string.h"

#include <cstddef>

class GuiResultHandle;

// ---- Loading screens ----
// The loading screen's movie name: "loading/load37", whatever "LOADING_SCREEN" holds.
void GUI_loadingScreenName(char* name, size_t size);
bool GUI_isLoadingScreenName(const char* name);
// Starts reading the loading screen into the UI host's cache (once: nothing while the cache holds
// a name), then reads the front end's preload archive.
void GuiPreloadLoadingScreen();
// Empties the loading-screen cache (a read under way is cancelled) and frees the front end's
// preload archive.
void GuiTrashLoadingScreen();
// The loading logo for that many seconds of the core timer at (320, 415).
void GuiShowTimedPreloader(int seconds);
// "title" and "desc" of hint 0-14 ("$" and the text id); an index outside 0-14 has no reply.
void ScrollLoadingString(GuiResultHandle& result, int index);
// The hint text id of entry 0-14 (entry 14 is 11452 when scrolled, 11272 when drawn at random);
// 0 outside 0-14.
int GUI_loadingHintId(int index, bool random);
// The description text id of a hint text id.
int GUI_loadingHintDescriptionId(int hintId);
// The match loading screen's hint: a random entry set as the UI variables "title" and "desc",
// then the script function "UpdateString" called.
void GUI_showRandomLoadingHint();

// ---- Accomplishments, the store and the trophies ----
void GuiSetNewAccomplishment(SYSTEM::STRING varname);
void GuiClearNewAccomplishment();
void GuiGetAccomplishments(GuiResultHandle& result);
void GuiGetStoreItems(GuiResultHandle& result);
void GuiGetTrophies(GuiResultHandle& result);

// ---- Credits ----
// The credits file of the current language: "data/gui/fcred.txt" in French, else
// "data/gui/cred.txt".
const char* GUI_creditsFile();
// The file's body as a prepared object reply. A leading UTF-8 byte-order mark is skipped and the
// line end that closes the file dropped; nothing else of the file is lost. A missing or empty file
// is named on the error channel and gives no reply.
void GuiGetCredits(GuiResultHandle& result);

// ---- Controller sides ----
void GuiInitControllerSides();
void GuiSetMachineControllerSide(int machine, int controller, int side);
// Nothing while "SIDE_SELECT" is "--"; otherwise a connected slot's controller of this machine
// moves to the side (0 home, 1 away, 2 neither).
void GuiSetControllerSide(int slot, int side);
void GuiGetControllerSide(GuiResultHandle& result);
void GuiGetControllerCount(GuiResultHandle& result);
void GuiGetMaxControllerCount(GuiResultHandle& result);

// ---- Match debugging ----
void GuiMatchDbgEndCurrentGame();
void GuiMatchDbgGetCurrentGameInfo(GuiResultHandle& result);
// Simulates the current fixture (mode 0 home win, 1 away win, 2 draw, 3 free) and replies the
// goals of the two teams.
void GuiMatchDbgSimGame(GuiResultHandle& result, int mode);
