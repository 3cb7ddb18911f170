#include "sound/snd/stream_volume.h"

#include <algorithm>
#include <cmath>

void SND_slotSetVolume(SndStreamSlot* s, int volume, int rampMs, float tickPeriodMs) {
    const float target = float(std::clamp(volume, 0, 127)) / 127.0f;
    s->ramping = 0;
    if (rampMs < 1 || tickPeriodMs <= 0.0f) {
        s->volume = s->target = target;
        s->step = 0.0f;
        return;
    }
    s->target = target;
    s->step = (target - s->volume) / float(rampMs) * tickPeriodMs;
    s->ramping = s->step != 0.0f;
}

bool SND_slotRampTick(SndStreamSlot* s) {
    if (!s->ramping) return false;
    const float next = s->volume + s->step;
    // Equal steps summed in float fall a hair short of the target on the last tick; a step that
    // leaves less than a thousandth of itself to go counts as arriving.
    const float left = s->target - next;
    if ((s->step > 0.0f ? left <= 0.0f : left >= 0.0f) ||
        std::fabs(left) < std::fabs(s->step) * 1e-3f) {
        s->volume = s->target;
        s->ramping = 0;
    } else {
        s->volume = next;
    }
    return true;
}
