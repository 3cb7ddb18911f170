// The comm layer as the game flow sees it: network-game state and machine synchronisation.
#pragma once
#include <cstddef>
#include <cstdint>

// True while a network game between machines is connected.
bool COMM_isNetworkGame();
// True while the connection reports trouble (the loops then run no ticks).
bool COMM_isConnectionTroubled();
void COMM_syncMachines();
void COMM_init();
void COMM_shutdown();
void COMM_setInactivityCheck(bool on);
// Leaves the network game: the links shut, this machine's controller back as machine 0's, the
// controller assignments and the disconnect and out-of-sync callbacks cleared, the network-mode
// settings ("IS_PC_LAN_GAME", ...) 0.
void COMM_leaveNetworkGame();
// Leaves a network game that is over (its match ended for every machine): the others are told
// first that this machine leaves in order, so that its link going down is no loss to them.
void COMM_finishNetworkGame();
// A lost link or lost synchronisation: said on the debug channel, "IS_DISCONNECTED" set, and the
// network game left.
void COMM_reportDisconnect();
void COMM_reportOutOfSync();

// Thin calls of the comm layer's command entry (net/comm_layer.h).
using CommSlotCallback = int (*)(int slot, int a, int b);
bool COMM_isOnlineGame();
bool COMM_isLanGame();
bool COMM_isHost();
int COMM_getHostMachineId();
unsigned COMM_getLocalAddress();
// This machine's address as dotted text (at most 63 characters and the terminator).
void COMM_getLocalAddressText(char* out, size_t room);
int COMM_getNumMachines();
void COMM_setDisconnectCallback(CommSlotCallback callback);
void COMM_setOutOfSyncCallback(CommSlotCallback callback);
void COMM_clearDisconnectCallback();
void COMM_clearOutOfSyncCallback();
void COMM_notifyFocusLost();
bool COMM_isPalVsNtsc();
// Moves length bytes so that every machine ends with the same bytes: the host's, or with
// hostSends false the other machine's. 1 when the bytes were sent or received, 0 on failure.
int COMM_exchangeBlock(void* buffer, int length, bool hostSends);

// Takes a completed block of kind 0 (chat lines), 1 or 2 (machine lists) with the link and the
// machine it came from; 0 when none is there or it is longer than the capacity.
int COMM_takeBlockFrom(int kind, void* destination, int capacity, int* senderLink, int* senderId);
// Closes one link slot and runs the comm layer's connection-lost handling for it.
void COMM_dropLink(int slot);
// The first loss of the network game (kind Comm::LOSS_NONE while there is none): which machine
// was lost or out of step and why, or which machine ended the match and what it saw.
namespace Comm {
struct LossRecord;
}
Comm::LossRecord COMM_getLoss();
void COMM_clearLoss();
// Tells the other machines that this one ends the match (kind, the machine concerned, the step)
// before it leaves.
void COMM_announceMatchEnded(int kind, int machine, uint32_t step);
// Blocks until the comm layer's next service tick (which brings the other machines' packets in)
// or the time has passed; false at once when no service ticks. What a machine waiting for its
// peers calls instead of spinning.
bool COMM_waitForPeers(int timeoutMs);
// The name this machine gives itself in a LAN lobby.
void COMM_setLocalMachineName(const char* name);
const char* COMM_getLocalMachineName();
