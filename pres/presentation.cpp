#include "pres/presentation.h"

// Least body until the presentation is built: no replay plays back.
int32_t PRES_getReplaySpeed() {
    return 0x10000;
}
