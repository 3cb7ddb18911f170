#include "net/online_flow_services.h"

// Least bodies until the online service is built: no engine can be made, no session is open.
void COMM_setLinkCallbacks(CommLinkCallback) {}
void COMM_removeLinkCallbacks() {}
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
namespace SysComm {
void ConfigureTimeouts() {}
} // namespace SysComm
