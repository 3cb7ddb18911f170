#include "net/online_flow_services.h"

// Least bodies until the online service is built: no engine can be made. The link callbacks
// are the comm layer's (net/comm.cpp), the LAN session's calls net/lan_session.cpp's.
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
