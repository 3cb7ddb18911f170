// What the input system asks of the comm layer: the exchange of input records and of controller
// assignments between machines.
#pragma once
#include <cstdint>

// True when the network game runs over a LAN transport (short records, 4 controllers).
bool COMM_isLanTransport();
// This machine's number (0-3) in the network game; 0 offline.
int COMM_getLocalMachineId();
// Machines in the network game (1 offline).
int COMM_getMachineCount();
// Hands this machine's input record (n bytes) to the other machines.
void COMM_sendInputRecord(const uint8_t* record, int n);
// Takes the next received packet of the four records (512 bytes, the records start at byte 8);
// false when none has arrived.
bool COMM_receiveInputRecords(uint8_t* packet);
// Comm commands: 20 sends a value to the other machines; 22 receives the value machine sent.
int COMM_command(int code, int value);
