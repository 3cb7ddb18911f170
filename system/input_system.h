// The input system's command entry: the game flow drives sampling, enabling and the lockstep
// input frame through numbered commands.
#pragma once

enum InputCommand : int {
    INPUTCMD_START = 0,
    INPUTCMD_SHUTDOWN = 1,
    INPUTCMD_START_NETWORK = 2, // also: sample the pads for one ticker tick
    INPUTCMD_ENABLE = 4,
    INPUTCMD_FETCH_FRAME = 5,
    INPUTCMD_FETCH_ALL = 7,
    INPUTCMD_RESET_SIDES = 8,
    INPUTCMD_CLEAR = 40,
};

// Least form until the input system is built: sampling and fetching always succeed.
int INPUTSYS_command(int command, int argument = 0);
void INPUTSYS_refreshControllerSides();
void INPUTSYS_clearFrameFlag();
// Swaps the sides of every controller of every machine (second leg of a tie).
void INPUTSYS_swapSides();
// The controller plug-state table, made for the whole run.
void INPUTSYS_createPlugStateTable();
void INPUTSYS_freePlugStateTable();
