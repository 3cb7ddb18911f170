#include "net/net_hooks.h"

#include "net/comm.h"
#include "net/input_comm.h"
#include "net/lan_session.h"
#include "pres/control_listener.h"
#include "system/input_hooks.h"

namespace {

// The input system exchanges records with the other machines in a network game, but not in the
// LAN lobby: there each machine is alone at its screens (its own input as machine 0), and the
// exchange begins with the start.
bool exchangesInput() {
    return COMM_isNetworkGame() && !COMMLAN_isLobbyOpen();
}
int inputMachineId() {
    return COMMLAN_isLobbyOpen() ? 0 : COMM_getLocalMachineId();
}

} // namespace

void NET_installHooks() {
    InputSystemHooks& input = INPUTSYS_hooks();
    input.networkGame = &exchangesInput;
    input.lanTransport = &COMM_isLanTransport;
    input.localMachineId = &inputMachineId;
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
