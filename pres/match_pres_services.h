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

// The camera event of the match's current phase: the restart's situation, 0 in play, -1 for a
// phase without one.
int PRES_restartCameraEvent();
// One pass of the presentation scripts per match tick.
void PRES_tick();
// The current presentation script; 0 when none runs.
int PRES_getCurrentScript();
// Clears the crowd records (rematch); "CROWD_ATTENDANCE_PERCENT" back to 100.
void PRES_resetCrowd();
