#include "net/input_comm.h"

// Offline until the network library is built: no transport, nothing received.
bool COMM_isLanTransport() {
    return false;
}
int COMM_getLocalMachineId() {
    return 0;
}
int COMM_getMachineCount() {
    return 1;
}
void COMM_sendInputRecord(const uint8_t*, int) {}
bool COMM_receiveInputRecords(uint8_t*) {
    return false;
}
int COMM_command(int, int) {
    return 0;
}
