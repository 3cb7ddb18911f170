// The natives of the online peer-to-peer set-up and of the LAN screens: thin bodies over the
// connection set-up (net/connection_setup.h) and the LAN session (net/lan_session.h).
#pragma once
#include "system/string.h"

// These signatures use the reply object only by reference, so the forward declaration is enough
// and the header does not need the class itself.
class GuiResultHandle;

// Peer-to-peer set-up.
void PeerToPeer_Init();
void PeerToPeer_ConnectToISP();
void PeerToPeer_Host();
void PeerToPeer_Client(SYSTEM::STRING address);
void PeerToPeer_HostWithClientIP(SYSTEM::STRING address);
void PeerToPeer_Reset();
void PeerToPeer_Exit();
void PeerToPeer_Cleanup();
SYSTEM::STRING PeerToPeer_GetLocalIP();
void PeerToPeer_SetDemanglerKey(SYSTEM::STRING key);
void PeerToPeer_SetDemanglerServer(SYSTEM::STRING server);
void PeerToPeer_SetLobbyServer(SYSTEM::STRING server);
void PeerToPeer_SetMachineAddrs(SYSTEM::STRING first, SYSTEM::STRING second);
// The answer comes back through the reply handle, not as a return value as in
// Network_CheckConnection.
void PeerToPeer_IsConnected(GuiResultHandle& result);

// LAN screens.
void Network_Init();
void Network_Exit();
void Network_HostGame(SYSTEM::STRING name);
// The address is the third argument here but the second in Network_DropPlayer and
// Network_EjectPlayer, so a call copied from one to another needs its arguments reordered.
int Network_JoinGame(SYSTEM::STRING gameName, int ignored, SYSTEM::STRING address,
                     SYSTEM::STRING ignoredText);
void Network_StartGame();
void Network_Reset();
void Network_LeaveGame();
int Network_CheckConnection();
// Both parameters are strings, so the compiler accepts them in either order; the address goes
// second.
int Network_DropPlayer(SYSTEM::STRING ignored, SYSTEM::STRING address);
int Network_EjectPlayer(SYSTEM::STRING ignored, SYSTEM::STRING address);
SYSTEM::STRING Network_GetLocalMachineName();
SYSTEM::STRING Network_GetLocalMachineIPAddress();
void Network_GetGameList(GuiResultHandle& result);
void Network_GetMachineListAndMessages(GuiResultHandle& result);
void Network_SendMessage(GuiResultHandle& result, SYSTEM::STRING text);
