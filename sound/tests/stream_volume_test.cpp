// Stream slot volumes: at once, or ramped in equal steps per module tick.
#include "sound/snd/stream_volume.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamSlotVolume, RampReachesItsTargetAfterRampOverTickPeriodTicks) {
    struct Case {
        int from, to, rampMs;
        float tickMs;
        int ticks;
    };
    const Case cases[] = {{0, 127, 500, 20.0f, 25},
                          {127, 0, 500, 20.0f, 25},
                          {100, 37, 300, 20.0f, 15},
                          {10, 90, 1000, 7.0f, 143}};
    for (const Case& c : cases) {
        SndStreamSlot s{};
        SND_slotSetVolume(&s, c.from, 0, c.tickMs);
        SND_slotSetVolume(&s, c.to, c.rampMs, c.tickMs);
        int ticks = 0;
        float last = s.volume;
        while (SND_slotRampTick(&s)) {
            ++ticks;
            // Every step moves toward the target and never past it.
            EXPECT_TRUE(c.to > c.from ? s.volume > last : s.volume < last) << ticks;
            last = s.volume;
            ASSERT_LT(ticks, 1000);
        }
        EXPECT_EQ(ticks, c.ticks) << c.from << " -> " << c.to;
        EXPECT_EQ(s.volume, float(c.to) / 127.0f);
    }
}

TEST(StreamSlotVolume, ShortRampsSetAtOnceAndVolumesAreHeldInRange) {
    SndStreamSlot s{};
    SND_slotSetVolume(&s, 127, 500, 20.0f);
    SND_slotRampTick(&s);
    SND_slotSetVolume(&s, 64, 0, 20.0f); // cancels the ramp
    EXPECT_EQ(s.volume, 64.0f / 127.0f);
    EXPECT_FALSE(SND_slotRampTick(&s));
    SND_slotSetVolume(&s, -50, 0, 20.0f);
    EXPECT_EQ(s.volume, 0.0f);
    SND_slotSetVolume(&s, 200, 0, 20.0f);
    EXPECT_EQ(s.volume, 1.0f);
    SND_slotSetVolume(&s, 127, 100, 20.0f); // already there: nothing to ramp
    EXPECT_FALSE(SND_slotRampTick(&s));
}

} // namespace
