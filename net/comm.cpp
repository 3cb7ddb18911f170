#include "net/comm.h"

// Offline until the network library is built: no network game is ever connected.
bool COMM_isNetworkGame() { return false; }
bool COMM_isConnectionTroubled() { return false; }
void COMM_syncMachines() {}
void COMM_init() {}
void COMM_shutdown() {}
void COMM_setInactivityCheck(bool) {}
void COMM_leaveNetworkGame() {}
