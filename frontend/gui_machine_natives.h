// The natives that show the menus the machines and controllers of the current game: the tick
// count, which machine drives the menus, the host and local machines, the controllers plugged
// in, and the runtime's input queue.
#pragma once

class GuiResultHandle;

int GuiGetTick();
void GuiSetControlMachineID(int machine);
int GuiGetControlMachineID();
int GuiGetHostMachineID();
int GuiGetLocalMachineID();
// Controllers of the machine in state 1 or 2 (plugged in, just plugged in), over the 4 positions
// of a LAN game or the 8 of any other.
int GuiGetNumOfPluggedInControllers(int machine);
int IsControllerPluggedIn(int machine, int controller);
bool GuiMachineOnControlSideNative();
void GuiFlushVexInput();
// "controllerState" elements 0-7: 1 for the connected positions, 0 for the rest;
// "numControllers" the connected count; "varList" "numControllers".
void GetControllerStatus(GuiResultHandle& result);
