// What the front-end flow asks of the online service and the comm layer: the browser engine,
// matchmaking, link callbacks, LAN sessions and link time-outs.
#pragma once

// The comm layer's disconnect and out-of-sync callbacks (one handler for both); null removes.
using CommLinkCallback = void (*)();
void COMM_setLinkCallbacks(CommLinkCallback callback);
void COMM_removeLinkCallbacks();
bool LAN_isSessionOpen();
void LAN_closeSession();

// The online service's browser engine, lobby and matchmaking.
#include "net/online/browser_host.h"
#include "net/online/matchmaking.h"

namespace SysComm {
void ConfigureTimeouts();
}
