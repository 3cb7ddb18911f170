// The in-match menu: the match announces a menu (event 184: pause, match facts, draw, end of the
// match, practice, side select, pause message); the game pauses, brings the machines of a
// network game together, picks the menu's screens and loads the menu movie; when the menu closes
// (event 185) all of it is undone in reverse. The menu movie answers through the natives and
// script commands here. Without a menu movie the menu answers itself with the script command
// of the setting "INMATCH_MENU_SCRIPT" (default empty: the menu movie "mainbe" answers) after
// "INMATCH_MENU_FRAMES" UI frames; the game flow sets it to "game_resume" for runs that no one
// plays (headless, or ended by the automatic exit), so that they go on past their pauses.
#pragma once
#include "system/string.h"

class GuiResultHandle;

// What the menu asks of the game flow above it; installed at start-up. A hook left null is not
// called (sync falls back to the comm layer's barrier).
struct InMatchMenuHooks {
    void (*pauseMatch)();
    void (*unpauseMatch)();
    void (*setExitCode)(int code);
    // Ends the front end so that the match starts.
    void (*endFrontEnd)();
    // The barrier of a network game (answers at once offline).
    void (*syncMachines)();
};
void GUI_setInMatchMenuHooks(const InMatchMenuHooks* hooks);

// The menu event's payload: menu reason, three ints passed through, resume flag.
struct InMatchMenuPayload {
    int reason;
    int values[3];
    int resume;
};
enum InMatchMenuReason : int {
    MENU_PAUSE = 0,
    MENU_MATCH_FACTS = 1,
    MENU_DRAW = 2,
    MENU_MATCH_END = 3,
    MENU_NO_SCREEN_CHANGE = 4,
    MENU_PAUSE_5 = 5,
    MENU_PAUSE_6 = 6,
    MENU_SIDE_SELECT = 7,
    MENU_PAUSE_MESSAGE = 8,
};

// GUI::registerInMatchMenuListeners (frontend/gui_host.h) subscribes the menu listener to events
// 184 and 185 and clears the replay-paused mark.
namespace GUI {
bool isInMatchMenuOpen();
// Fires event 185 with the stored reason and resume flag.
void closeInMatchMenu();
// Once per UI frame: answers an open menu that no movie answers (see above).
void updateInMatchMenu();
} // namespace GUI

// The end-of-online-game flag the menu sets when an online match is over.
int GuiGetEndOfOnlineGame();

// Natives.
void GuiQuitGame();
void GuiResumePractice(int changed, int type, int variant, int players, int cpuPlayers);
void GuiGetPracticeInfo(GuiResultHandle& result);
int GuiIsReplayAvailable();
