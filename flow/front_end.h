// The front-end part of the outer loop: the UI start at start-up, then per pass enter, run (the
// front-end loop playing the menus) and leave, which turns the menu choices into the settings of
// the coming match (weather and lighting, controller sides, team sheet).
#pragma once
#include <cstdint>

void GuiInit();
void GuiShutdown();
void FrontEndEnter();
// Runs the front-end loop; true when the player asked to quit. With "SKIP_FE" 1 it returns false
// at once.
bool FrontEndRun();
void FrontEndLeave();

bool FE_isActive();
// Returns the previous state.
bool FE_setActive(bool active);
void FE_requestQuit();
// A quit request from anywhere: ends the front end and the running match (exit code 4).
void BE_setQuitRequested();
// Clears the quit flag, the active state and the browser and link flags (tests).
void FE_reset();

// The online service's browser front end.
bool FE_isBrowserRequested();
// Creates the browser engine; true (and requested) when it could be made.
bool FE_requestBrowser();
// Installs the link-lost handler as the comm layer's disconnect and out-of-sync callbacks.
void BE_installCommCallbacks();
// The handler itself: the link-lost flag, handled in the next front-end frame.
void FE_onLinkLost();
bool FE_isLinkLost();
void FE_clearOnlineFlags();
void FE_setOnlineFlags();

// The two UI fonts ("data/gui/helv_r.ttf", "data/gui/helv_b.ttf"); the number registered.
int GUI_registerFonts();
void GUI_unregisterFonts();

// The named int field of the row whose "id" equals id in a table of the meta database; -1 when
// there is no such row (or no database).
int DB_lookupIntById(const char* table, const char* field, int id);

// "SIDE_SELECT": sides[i] for device indices 1-7 ('h' 0 home, 'a' 1 away, '-' or unset -1);
// other characters are skipped. Returns the number of devices given a side.
int FE_parseSideSelect(const char* text, int sides[8]);

// Lighting of a random-weather match: overcast/night say whether the stadium has those models;
// rand is the next game random number.
int FE_randomLighting(bool overcast, bool night, bool online, uint32_t rand);
// Weather and lighting of the coming match from "STADIUM", "LIGHTING" and "OPTIONS/WEATHER_RAW",
// stored in "OPTIONS/WEATHER" and "LIGHTING".
void FE_chooseWeather();
