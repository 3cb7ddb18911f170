// What match control asks of the input system during a match, beyond its command entry.
#pragma once

enum : int {
    INPUTCMD_FETCH_HOTKEY = 14,      // the local hot-key request, 0 when none
    INPUTCMD_FETCH_PAD_REQUEST = 15, // a pad request, 0 when none (see BE_handlePadRequests)
};

// Input of all machines into the AI command stream, once per simulation step.
void INPUTSYS_sampleToCommands();
// The side (0, 1; other values: none) of a machine's controller.
int INPUTSYS_getControllerSide(int machine, int controller);
// True when any button was pressed this tick.
bool INPUTSYS_anyButtonPressed();
// The callback the input system calls when a controller changes (installed at match enter).
void INPUTSYS_installMatchControllerCallback();
// Practice mode: each human controller's player bound to its side again.
void INPUTSYS_rebindPracticeControllers();
