/*
 * Small natives that answer the menus' questions about machines and controllers by passing each
 * call on to the input system, the network layer or the UI runtime. Reads of the menu machine, the
 * local machine and plug states go through the table from GUI_inputSource(), so an installed
 * source changes their answers; setting the menu machine goes straight to the input system.
 */
#include "frontend/gui_machine_natives.h"

#include "frontend/gui_input_driver.h"
#include "frontend/native_table.h"
#include "net/comm.h"
#include "platform/timer.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "ui/runtime/vex_api.h"

int GuiGetTick() {
    return static_cast<int>(TIMER_getcount());
}

void GuiSetControlMachineID(int machine) {
    INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, machine);
}

int GuiGetControlMachineID() {
    return GUI_inputSource().menuMachine();
}

// Offline the network layer is not asked, and the host is machine 0.
int GuiGetHostMachineID() {
    return COMM_isNetworkGame() ? COMM_getHostMachineId() : 0;
}

int GuiGetLocalMachineID() {
    return GUI_inputSource().localMachine();
}

int IsControllerPluggedIn(int machine, int controller) {
    const int state = GUI_inputSource().plugState(machine, controller);
    return state == 1 || state == 2 ? 1 : 0;
}

int GuiGetNumOfPluggedInControllers(int machine) {
    const int positions = GUI_inputSource().lanGame() ? kInputLanControllers : kInputControllers;
    int count = 0;
    for (int c = 0; c < positions; ++c)
        count += IsControllerPluggedIn(machine, c);
    return count;
}

bool GuiMachineOnControlSideNative() {
    return GuiMachineOnControlSide();
}

void GuiFlushVexInput() {
    VEX_flushInput();
}

// Only the count matters, not which slots are in use: 3 connected sets elements 0-2 to 1 and 3-7
// to 0.
void GetControllerStatus(GuiResultHandle& result) {
    const int connected = GuiConnectedControllerCount();
    for (int k = 0; k < kInputControllers; ++k)
        result.Field("controllerState", k).SetInt(k < connected ? 1 : 0);
    result.Field("numControllers").SetInt(connected);
    result.Field("varList").SetText("numControllers");
}
