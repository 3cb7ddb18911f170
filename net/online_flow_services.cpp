#include "net/online_flow_services.h"

// Least bodies until the online service is built: no engine can be made, no session is open.
// The link callbacks are the comm layer's (net/comm.cpp).
bool LAN_isSessionOpen() {
    return false;
}
void LAN_closeSession() {}
bool FEB_createEngine() {
    return false;
}
void FEB_releaseEngine() {}
int FEB_runMatchmaking() {
    return 0;
}
int FEB_getMatchmakingState() {
    return 0;
}
