// The volume of one channel slot of a stream (0..1) and its ramp: a new volume is reached at
// once, or over a time in equal steps at every module tick.
#pragma once
#include <cstdint>

struct SndStreamSlot {
    float volume;
    float target;
    float step;
    uint8_t ramping;
};

// volume 0..127 (held in that range; a negative volume would give a negative gain); a ramp below
// 1 ms sets it at once, cancelling a running ramp.
void SND_slotSetVolume(SndStreamSlot* slot, int volume, int rampMs, float tickPeriodMs);
// One module tick of a running ramp: adds the step and stops at the target. True when the
// volume changed (the slot's voice then takes it).
bool SND_slotRampTick(SndStreamSlot* slot);
