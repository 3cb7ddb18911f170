#include "net/match_comm_services.h"

// Least bodies until the network library is built: offline, this machine (0) is the host.
void COMM_stampFrame(int) {}
bool COMM_isMixedVideoStandardGame() {
    return false;
}
bool COMM_isHostMachine(int machine) {
    return machine == 0;
}
