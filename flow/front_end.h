// The front-end part of the outer loop: the UI start at start-up, then per pass enter, run (the
// front-end loop playing the menus) and leave.
#pragma once

void GuiInit();
void GuiShutdown();
void FrontEndEnter();
// Runs the front-end loop; true when the player asked to quit.
bool FrontEndRun();
void FrontEndLeave();

bool FE_isActive();
// Returns the previous state.
bool FE_setActive(bool active);
void FE_requestQuit();
// A quit request from anywhere: ends the front end and the running match (exit code 4).
void BE_setQuitRequested();
// Clears the quit flag and active state (a fresh process state for tests).
void FE_reset();
