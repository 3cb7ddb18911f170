/*
 * Passes the front end's network calls on to the connection set-up, the LAN session and the comm
 * layer, and keeps no state of its own. The PeerToPeer functions mostly drive the connection
 * set-up, the Network ones the LAN session. Answers go back as named fields of a GuiResultHandle,
 * as text or as 1 and 0. Network_GetMachineListAndMessages is more than a read: it also takes a
 * chat line before it reports the last one.
 */
#include "frontend/natives/network_natives.h"

#include "frontend/native_table.h"
#include "net/comm.h"
#include "net/connection_setup.h"
#include "net/lan_session.h"

#include <cstdio>

void PeerToPeer_Init() {
    CONNSETUP_init();
}
// The dial-up connection of old: a network is always there.
void PeerToPeer_ConnectToISP() {}
void PeerToPeer_Host() {
    CONNSETUP_host();
}
// The address is a by-value parameter, so its c_str() can be relied on only until this function
// returns.
void PeerToPeer_Client(SYSTEM::STRING address) {
    CONNSETUP_client(address.c_str());
}
void PeerToPeer_HostWithClientIP(SYSTEM::STRING address) {
    CONNSETUP_hostWithClientIp(address.c_str());
}
void PeerToPeer_Reset() {
    CONNSETUP_reset();
}
void PeerToPeer_Exit() {
    CONNSETUP_exit();
}
void PeerToPeer_Cleanup() {
    CONNSETUP_cleanup();
}
SYSTEM::STRING PeerToPeer_GetLocalIP() {
    // Zeroed first, so the result is an empty text if the call writes nothing.
    char text[64] = {};
    COMM_getLocalAddressText(text, sizeof text);
    return SYSTEM::STRING(text);
}
void PeerToPeer_SetDemanglerKey(SYSTEM::STRING key) {
    CONNSETUP_setDemanglerKey(key.c_str());
}
void PeerToPeer_SetDemanglerServer(SYSTEM::STRING server) {
    CONNSETUP_setDemanglerServer(server.c_str());
}
void PeerToPeer_SetLobbyServer(SYSTEM::STRING server) {
    CONNSETUP_setLobbyServer(server.c_str());
}
void PeerToPeer_SetMachineAddrs(SYSTEM::STRING first, SYSTEM::STRING second) {
    CONNSETUP_setMachineAddrs(first.c_str(), second.c_str());
}
void PeerToPeer_IsConnected(GuiResultHandle& result) {
    result.Field("connected").SetInt(CONNSETUP_isConnected());
}

void Network_Init() {
    LAN_init();
}
void Network_Exit() {
    LAN_exit();
}
void Network_HostGame(SYSTEM::STRING name) {
    LAN_hostGame(name.c_str());
}
// The unnamed parameters are ignored: a game is joined by its name and address alone.
int Network_JoinGame(SYSTEM::STRING gameName, int, SYSTEM::STRING address, SYSTEM::STRING) {
    return LAN_joinGame(gameName.c_str(), address.c_str()) ? 1 : 0;
}
void Network_StartGame() {
    LAN_startGame();
}
void Network_Reset() {
    LAN_resetSession();
}
void Network_LeaveGame() {
    LAN_leaveSession();
}
int Network_CheckConnection() {
    return COMM_isNetworkGame() ? 1 : 0;
}
int Network_DropPlayer(SYSTEM::STRING, SYSTEM::STRING address) {
    return LAN_dropPlayer(address.c_str()) ? 1 : 0;
}
int Network_EjectPlayer(SYSTEM::STRING, SYSTEM::STRING address) {
    return LAN_ejectPlayer(address.c_str()) ? 1 : 0;
}
SYSTEM::STRING Network_GetLocalMachineName() {
    return SYSTEM::STRING(COMM_getLocalMachineName());
}
SYSTEM::STRING Network_GetLocalMachineIPAddress() {
    return PeerToPeer_GetLocalIP();
}
void Network_GetGameList(GuiResultHandle& result) {
    const int n = LAN_gameCount();
    result.Field("num").SetInt(n);
    for (int i = 0; i < n; ++i) {
        const LanGameEntry* game = LAN_game(i);
        result.Field("names", i).SetText(game->name);
        result.Field("numplayers", i).SetInt(game->players);
        result.Field("ips", i).SetText(game->address);
        result.Field("ports", i).SetText(game->port);
    }
}
void Network_GetMachineListAndMessages(GuiResultHandle& result) {
    // The array's size goes along as the limit, so a change of LAN_MAX_MACHINES reaches both.
    LanMachineEntry machines[LAN_MAX_MACHINES] = {};
    const int n = LAN_machines(machines, LAN_MAX_MACHINES);
    for (int i = 0; i < n; ++i) {
        result.Field("names", i).SetText(machines[i].name);
        result.Field("ips", i).SetText(machines[i].address);
    }
    result.Field("num").SetInt(n);
    // With no session open the reply ends here, holding the machines and "num" but none of the
    // chat fields or "joinlost".
    if (!COMMLAN_isSessionOpen()) return;
    LAN_takeChatLine();
    result.Field("msgstr").SetText(LAN_lastChatLine());
    result.Field("msgnum").SetInt(LAN_chatLineCount());
    // 1 once a join its host never answered was given up: the screen offers the join again.
    result.Field("joinlost").SetInt(LAN_joinLost() ? 1 : 0);
}
void Network_SendMessage(GuiResultHandle& result, SYSTEM::STRING text) {
    // Sent before the fields are read, so the reply gives the chat state as it stands after the
    // send.
    LAN_sendChatLine(text.c_str());
    result.Field("msgstr").SetText(LAN_lastChatLine());
    result.Field("msgnum").SetInt(LAN_chatLineCount());
}
