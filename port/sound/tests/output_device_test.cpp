// The output ring behind every device form: cursors, locked ranges, draining, loss, the virtual
// clock, and SDL2 audio on its dummy driver.
#include "port/sound/output_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using port::sound::NullOutput;

void writeFrames(port::sound::OutputDevice& d, uint32_t firstFrame,
                 const std::vector<int16_t>& samples) {
    void *a = nullptr, *b = nullptr;
    uint32_t an = 0, bn = 0;
    ASSERT_TRUE(
        d.lock(firstFrame * d.frameBytes(), uint32_t(samples.size() * 2), &a, &an, &b, &bn));
    std::memcpy(a, samples.data(), an);
    if (bn) std::memcpy(b, reinterpret_cast<const uint8_t*>(samples.data()) + an, bn);
    d.unlock(a, an, b, bn);
}

TEST(NullOutput, LocksWrapAndDrainingFollowsThePlayCursor) {
    NullOutput d;
    ASSERT_EQ(d.open(22050, 2, 16), port::sound::kOk);
    EXPECT_EQ(d.ringBytes(), 64u);
    void *a, *b;
    uint32_t an, bn;
    ASSERT_TRUE(d.lock(56, 16, &a, &an, &b, &bn));
    EXPECT_EQ(an, 8u);
    EXPECT_EQ(bn, 8u);
    EXPECT_FALSE(d.lock(64, 4, &a, &an, &b, &bn)); // outside the ring
    EXPECT_FALSE(d.lock(0, 65, &a, &an, &b, &bn));

    std::vector<int16_t> frames(32);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i + 1);
    writeFrames(d, 0, frames);
    d.keepFrames(100);
    d.advance(4); // stopped: nothing moves
    EXPECT_EQ(d.framesDrained(), 0u);
    ASSERT_TRUE(d.play());
    d.advance(20); // round the ring and on
    EXPECT_EQ(d.framesDrained(), 20u);
    ASSERT_EQ(d.kept().size(), 40u);
    EXPECT_EQ(d.kept()[0], 1);
    EXPECT_EQ(d.kept()[31], 32);
    EXPECT_EQ(d.kept()[32], 1);
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(d.cursors(&play, &write));
    EXPECT_EQ(play, 4u * 4u);
    // Past the keep limit nothing more is kept, and the cursor moves on all the same.
    d.keepFrames(3);
    d.advance(5);
    EXPECT_EQ(d.kept(), (std::vector<int16_t>{9, 10, 11, 12, 13, 14}));
    d.advance(9);
    EXPECT_EQ(d.kept().size(), 6u);
    EXPECT_EQ(d.framesDrained(), 34u);
    ASSERT_TRUE(d.cursors(&play, &write));
    EXPECT_EQ(play, 2u * 4u);

    d.loseRing();
    EXPECT_EQ(d.status(), port::sound::kStatusPlaying | port::sound::kStatusLost);
    EXPECT_FALSE(d.cursors(&play, &write));
    EXPECT_FALSE(d.lock(0, 4, &a, &an, &b, &bn));
    d.advance(4);
    EXPECT_EQ(d.framesDrained(), 34u);
    ASSERT_TRUE(d.restore());
    EXPECT_TRUE(d.cursors(&play, &write));
    d.close();
    EXPECT_EQ(d.status(), 0u);
    EXPECT_FALSE(d.play());
}

TEST(NullOutput, OnAVirtualClockDrainsTheFramesDue) {
    static uint64_t now = 0;
    NullOutput d([] { return now; });
    ASSERT_EQ(d.open(1000, 1, 64), port::sound::kOk);
    now = 5'000'000'000ull;
    ASSERT_TRUE(d.play());
    uint32_t play = 0;
    d.cursors(&play, nullptr);
    EXPECT_EQ(d.framesDrained(), 0u);
    now += 10'000'000; // 10 ms: 10 frames
    d.cursors(&play, nullptr);
    EXPECT_EQ(d.framesDrained(), 10u);
    EXPECT_EQ(play, 20u);
    now += 1'000'000'000; // a long stall plays the ring round and round
    d.cursors(&play, nullptr);
    EXPECT_EQ(d.framesDrained(), 1010u);
    EXPECT_EQ(play, (1010u % 64u) * 2u);
}

TEST(NullOutput, RefusesFormatsItCannotHold) {
    NullOutput d;
    EXPECT_EQ(d.open(22050, 7, 64), port::sound::kDeviceFailed);
    EXPECT_EQ(d.open(0, 2, 64), port::sound::kDeviceFailed);
    EXPECT_EQ(d.open(22050, 2, 0), port::sound::kDeviceFailed);
    EXPECT_FALSE(d.isOpen());
}

TEST(SdlOutput, TheDummyDriverDrainsTheRing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto d = port::sound::createSdlOutput();
    port::sound::Capabilities caps;
    ASSERT_EQ(d->detect(44100, &caps), port::sound::kOk);
    EXPECT_GE(caps.maxOutputs, 1);
    ASSERT_EQ(d->open(22050, 2, 11024), port::sound::kOk);
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(d->cursors(&play, &write));
    EXPECT_EQ(play, 0u);
    EXPECT_GT(write, play); // the callback's chunk may be in flight
    ASSERT_TRUE(d->play());
    EXPECT_EQ(d->status() & port::sound::kStatusPlaying, port::sound::kStatusPlaying);
    // The driver plays in real time: wait (bounded) until its callback has taken frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (play == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        d->cursors(&play, &write);
    }
    EXPECT_GT(play, 0u);
    EXPECT_EQ(play % d->frameBytes(), 0u);
    d->close();
    EXPECT_FALSE(d->isOpen());
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
