#include "system/input_system.h"

int INPUTSYS_command(int command, int) {
    switch (command) {
    case INPUTCMD_START_NETWORK:
    case INPUTCMD_FETCH_FRAME:
        return 1;
    default:
        return 0;
    }
}
void INPUTSYS_refreshControllerSides() {}
void INPUTSYS_clearFrameFlag() {}
void INPUTSYS_swapSides() {}
void INPUTSYS_createPlugStateTable() {}
void INPUTSYS_freePlugStateTable() {}
