// What the front-end flow asks of the online service and the comm layer: the browser engine,
// matchmaking, link callbacks, LAN sessions and link time-outs.
#pragma once

// The comm layer's disconnect and out-of-sync callbacks (one handler for both); null removes.
using CommLinkCallback = void (*)();
void COMM_setLinkCallbacks(CommLinkCallback callback);
void COMM_removeLinkCallbacks();
bool LAN_isSessionOpen();
void LAN_closeSession();

// The online service's browser engine.
bool FEB_createEngine();
void FEB_releaseEngine();
// Runs the matchmaking connection until it ends; its state afterwards (1 a peer was found).
int FEB_runMatchmaking();
// The state after the browser front end ran (2 a match was agreed).
int FEB_getMatchmakingState();

namespace SysComm {
void ConfigureTimeouts();
}
