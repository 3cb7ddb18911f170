// The input system: this machine's controllers sampled into a fixed-size input record, the four
// machines' records as the one source of human input of a frame, and their conversion into the
// AI command stream. Reached through the numbered command entry plus a few direct accessors.
#pragma once
#include "system/input_record.h"

enum InputCommand : int {
    INPUTCMD_INIT = 0,
    INPUTCMD_SHUTDOWN = 1,
    INPUTCMD_SAMPLE = 2,
    INPUTCMD_READY = 3,
    INPUTCMD_SET_DONE = 4, // sets sample done and frame ready to the value
    INPUTCMD_FETCH = 5,
    INPUTCMD_COPY_UI_RECORD = 6,
    INPUTCMD_COPY_FRAME = 7,
    INPUTCMD_SET_RECORD_MODE = 8,
    INPUTCMD_GET_RECORD_MODE = 9,
    INPUTCMD_UI_MACHINE_RESET = 10,
    INPUTCMD_SET_UI_MACHINE = 11,
    INPUTCMD_GET_UI_MACHINE = 12,
    INPUTCMD_SET_UI_MACHINE_FLAG = 13,
    INPUTCMD_REQUEST_CODE = 14,
    INPUTCMD_REQUEST = 15,
    INPUTCMD_REQUEST_MACHINE = 16,
    INPUTCMD_REQUEST_SOURCE = 17,
    INPUTCMD_STOP_POLLING = 32,
    INPUTCMD_RESUME_POLLING = 33,
    INPUTCMD_PLUG_EVENT = 34,
    INPUTCMD_STATUS2 = 35,
    INPUTCMD_REMOTE_PLUG_EVENT = 36,
    INPUTCMD_REMOTE_STATUS2 = 37,
    INPUTCMD_SLOT_TABLE = 39,
    INPUTCMD_CLEAR = 40,

    // Names the game flow has used for the same commands.
    INPUTCMD_START = INPUTCMD_INIT,
    INPUTCMD_START_NETWORK = INPUTCMD_SAMPLE,
    INPUTCMD_ENABLE = INPUTCMD_SET_DONE,
    INPUTCMD_FETCH_FRAME = INPUTCMD_FETCH,
    INPUTCMD_FETCH_ALL = INPUTCMD_COPY_FRAME,
    INPUTCMD_RESET_SIDES = INPUTCMD_SET_RECORD_MODE,
};

// Record modes.
enum : int { INPUTMODE_FRONT_END = 0, INPUTMODE_OFF = 1, INPUTMODE_MATCH = 2 };
// Controller sides; 2 = unassigned.
enum : int { INPUT_SIDE_NONE = 2 };
enum : int { INPUT_CONTROL_SLOTS = 20 };

// The command entry. Unlisted codes do nothing and return 0.
int INPUTSYS_command(int command, void* pointer, int value);
// The same without a pointer.
int INPUTSYS_command(int command, int value = 0);

// One machine's controller.
struct InputController {
    int machine;
    int index;      // 0-7
    int side;       // 0, 1, 2 = unassigned
    int deviceSlot; // 0-7; -1 when no device stands behind it
    int flag;
    bool assigned;
};

int INPUTSYS_controllerCount();
void INPUTSYS_sampleToCommands();
int INPUTSYS_buildControlRecords(int flag);
int INPUTSYS_assignController(int machine, int side, int index);
int INPUTSYS_assignLocalController(int side, int index);
// Unassigns one controller (its side back to 2, its device detached); 0 when it was not assigned.
int INPUTSYS_releaseController(int machine, int index);
void INPUTSYS_dropAbsentControllers();
void INPUTSYS_resetAssignments();
void INPUTSYS_swapSides();
int INPUTSYS_getMachineSide(int machine);
int INPUTSYS_getControllerSide(int machine, int index);
const InputController* INPUTSYS_getPlayerControl(int slot);
int INPUTSYS_getControlDeviceId(int slot);
int INPUTSYS_getDeviceSide(int device);
int INPUTSYS_countPresent(int machine);
int INPUTSYS_getActiveController(int machine);
void INPUTSYS_setActiveController(int machine, int index);
int INPUTSYS_getButtonEvents(int machine, int index, int* released);
int INPUTSYS_getTypedChar();
// How many times this machine's record has been sampled (a sample's number, to tell a new
// sample from one already seen).
uint32_t INPUTSYS_sampleCount();
int INPUTSYS_getMouse(int machine, int* x, int* y);
int INPUTSYS_raiseUnplugPrompts();
const int* INPUTSYS_getControllerPresence();
void INPUTSYS_createPresenceTable();
void INPUTSYS_destroyPresenceTable();
void INPUTSYS_updatePresenceTable();
int INPUTSYS_getPresenceState(int machine, int index);
int INPUTSYS_countPresentControllers(int machine);

// A frame received from the other machines (four records, 440 bytes or 248 on a LAN): checked,
// made the current frame and the previous frame; frame ready = 1. False (nothing changed) when
// the data is too short.
bool INPUTSYS_acceptFrame(const uint8_t* data, size_t size, bool lan);
// The current frame's records (read-only; machines 0-3).
const InputPadRecord* INPUTSYS_frameRecords();
// Converts one controller entry and a camera heading into the 24 fields of a controller state.
void INPUTSYS_entryToPadState(const InputControllerEntry& entry, int heading, int16_t* fields);
// The stored camera heading (10 bits) of a view heading in radians.
int INPUTSYS_headingFromRadians(float radians);

// The game flow's per-tick and per-frame calls.
// Rebuilds the control records in the match when controller assignments changed.
void INPUTSYS_refreshControllerSides();
// Clears the per-frame flag (sample done and frame ready).
void INPUTSYS_clearFrameFlag();
// The controller plug-state (presence) table, made for the whole run.
void INPUTSYS_createPlugStateTable();
void INPUTSYS_freePlugStateTable();

// Everything back to the start state (tests).
void INPUTSYS_reset();
