// The comm layer as the game flow sees it: network-game state and machine synchronisation.
#pragma once

// True while a network game between machines is connected.
bool COMM_isNetworkGame();
// True while the connection reports trouble (the loops then run no ticks).
bool COMM_isConnectionTroubled();
void COMM_syncMachines();
void COMM_init();
void COMM_shutdown();
void COMM_setInactivityCheck(bool on);
void COMM_leaveNetworkGame();
