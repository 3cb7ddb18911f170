#include "pres/presentation.h"

#include "pres/replay.h"
#include "pres/replay_director.h"

// While a replay plays back it runs at the speed its director has set; otherwise at 1.0.
int32_t PRES_getReplaySpeed() {
    if (!REPLAY_isPlaying()) return 0x10000;
    return int32_t(PRES::DIRECTOR_get().Speed() * 65536.0f);
}
