// What match control asks of the camera, the scripted sequences and the presentation scripts
// during a match.
#pragma once

// Per-step camera update; the time step is in seconds.
void CAMERA_update(float seconds);
// Hands a game-situation event to the current shot chooser; false without a camera manager.
bool CAMERA_onEvent(int id, int argument);
// The last game-situation event handed to the camera; 0 without a camera manager.
int CAMERA_getLastEvent();
bool CAMERA_setScheme(int scheme);

// The scripted-sequence player: one step, and whether a sequence runs, owns the screen, or has
// hidden the match scene.
void NIS_update();
bool NIS_isRunning();
bool NIS_isOnScreen();
bool NIS_isMatchSceneShown();
// The sequence library and player as the presentation steps drive them.
namespace PRES {
struct SequenceEntry;
}
int NIS_libraryCount();
bool NIS_libraryEntry(int index, PRES::SequenceEntry* out);
bool NIS_request(int index);
int NIS_getState(); // PRES::SequenceState
void NIS_go(int flag);
void NIS_stop();
void NIS_restoreMatchScene();

// The camera event of the match's current phase: the restart's situation, 0 in play, -1 for a
// phase without one.
int PRES_restartCameraEvent();
// The same for a given phase.
int PRES_restartCameraEventFor(int phase);
// The flag byte of a player's team-sheet slot (its star-head byte): the goal celebrations, the
// star close-up's commentary and the sequences' player branches tell these players apart.
struct TeamSheetPlayer;
bool PRES_sheetFlag(const TeamSheetPlayer& slot);
// The current presentation script; 0 when none runs.
int PRES_getCurrentScript();
