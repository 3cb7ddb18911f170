#include "net/net_session.h"

// The source revision the build was configured from (CMake passes it to this file alone, so
// that a new revision recompiles nothing else).
#ifndef PITCHSIDE_REVISION
#define PITCHSIDE_REVISION "unknown"
#endif

const char* NETSESSION_programRevision() {
    return "Pitchside " PITCHSIDE_REVISION;
}
