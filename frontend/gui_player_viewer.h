// The natives of the create-a-player and create-a-manager screens that start, stop and switch
// the 3-D viewer of the person being made. The viewer shows one of two person records: the
// player (record 0) or the manager (record 1); the natives work on the current one.
#pragma once

void GuiInit3DPlayer();
void GuiInit3DManager();
// 1 while the viewer is loaded, else 0.
int GuiPZModelIsLoaded();
// The current person back to 180 cm and 75 kg (body scale recomputed); the viewer shut down.
void GuiShutdown3DPlayer();
// Flips the toggle count (1 at start) between 0 and 1 and shows that view.
void GuiCreatedPlayerToggleView();
// Menu 0: view 1 (full body); menu 6: view 0 (face); other menus leave the view.
void GuiPortraMenuOnEnter(int menu);

// Edits of the current person, each followed by a reload of the viewer's textures.
// Attributes: 0 preferred position (0 a goalkeeper: his kit, gloves and the team's goalkeeper
// kit), 1 sleeve length, 2 boot colour, 3 jersey number, 4 team (its kit and the number and name
// placements); others only reload.
void GuiSetTeamAttrib(int attribute, int value);
// Types 0..13 the accessory words, 14 the glasses style 0..4 (one pair shown), 15 the glasses
// colour; others only reload.
void GuiSetAccessory(int type, int value);
// The manager's clothing c for a team: the manager kit entry chosen for clothing kind c + 20 and
// the team, and the current person dressed in rendering kit c + 20.
void GuiSetManagerClothing(int clothing, int team);
// Item 1 the shirt name (cut to the record's field), 2 the height and 3 the weight from decimal
// text (body scale recomputed); others only reload.
void GuiSetPersonalInfo(int item, const char* text);

// The custom draw hooks "3D_player" and "3D_manager": one frame of the viewer drawn (the
// placeholder's rectangle is not used: the viewer places itself on the screen).
void GUIPLAYERVIEWER_drawHook(float left, float top, float right, float bottom);
// Where the viewer's turning input comes from each drawn frame: by default (and after null) the
// menus' machine, its controllers' right sticks and its pointer.
struct FEViewerInput;
void GUIPLAYERVIEWER_setInputSource(void (*read)(FEViewerInput* input));
// The default source: the menus' machine's right sticks, pointer and left button this frame.
void GUIPLAYERVIEWER_readMenuInput(FEViewerInput* input);

// The team whose kit the viewer dresses the person in, and the view the natives last chose.
int GUIPLAYERVIEWER_team();
void GUIPLAYERVIEWER_setTeam(int team);
// The person the natives work on (the player's or the manager's record), and whether it is the
// manager.
struct WVPlayer* GUIPLAYERVIEWER_currentPerson();
bool GUIPLAYERVIEWER_isManager();
int GUIPLAYERVIEWER_view();
// Program-start values (tests).
void GUIPLAYERVIEWER_reset();
