#include "net/net_hooks.h"

#include "gamedb/game_mode_hooks.h"
#include "net/comm.h"
#include "net/input_comm.h"
#include "pres/control_listener.h"
#include "system/input_hooks.h"

void NET_installHooks() {
    GAMEDB_modeHooks().networkGame = &COMM_isNetworkGame;
    InputSystemHooks& input = INPUTSYS_hooks();
    input.networkGame = &COMM_isNetworkGame;
    input.lanTransport = &COMM_isLanTransport;
    input.localMachineId = &COMM_getLocalMachineId;
    input.machineCount = &COMM_getMachineCount;
    input.sendInputRecord = &COMM_sendInputRecord;
    input.receiveInputRecords = &COMM_receiveInputRecords;
    input.command = &COMM_command;
    static constexpr PRES::NetHooks pres = {
        .networkGame = &COMM_isNetworkGame,
        .localMachineId = &COMM_getLocalMachineId,
    };
    PRES::setNetHooks(&pres);
}
