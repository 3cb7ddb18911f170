// The library as a whole: configuration, heap, start and stop, and the output's write-ahead.
#include "sound/snd/snd.h"
#include "sound/snd/snd_heap.h"
#include "sound/snd/snd_output.h"
#include "port/os/clock.h"
#include "sound/tests/snd_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// A null output that offers a chosen layout and hardware voices, and logs the ranges locked.
class TestOutput : public port::sound::NullOutput {
  public:
    TestOutput(int maxOutputs, int hardwareVoices) : maxOutputs_(maxOutputs), hw_(hardwareVoices) {}
    int detect(int rate, port::sound::Capabilities* caps) override {
        *caps = {maxOutputs_, hw_, rate};
        return port::sound::kOk;
    }
    bool lock(uint32_t offset, uint32_t bytes, void** a, uint32_t* an, void** b,
              uint32_t* bn) override {
        locks.push_back({offset / frameBytes(), bytes / frameBytes()});
        return NullOutput::lock(offset, bytes, a, an, b, bn);
    }
    std::vector<std::pair<uint32_t, uint32_t>> locks; // {first frame, frames}

  private:
    int maxOutputs_, hw_;
};

SndConfig detectedConfig(int maxOutputs, int hardwareVoices = 0) {
    SND_reset();
    SND_setOutputDevice(std::make_unique<TestOutput>(maxOutputs, hardwareVoices));
    SndConfig c;
    EXPECT_EQ(SND_getConfig(&c), 0);
    return c;
}

TEST(SndConfig, DefaultsRunStereoAt44100) {
    SndConfig c = detectedConfig(2);
    EXPECT_EQ(c.settings.outputRate, 44100);
    EXPECT_EQ(c.settings.mainOutputChannels, 2);
    EXPECT_EQ(c.settings.softwareVoices, 32);
    EXPECT_EQ(c.settings.bankSlots, 16);
    EXPECT_EQ(c.settings.streamSlots, 16);
    // No prior SND_setConfig: init detects and runs with these.
    SND_setMixerThreadEnabled(false);
    std::vector<uint8_t> heap(0x40000);
    ASSERT_EQ(SND_init(heap.data(), uint32_t(heap.size()), 0x80501), 0);
    EXPECT_EQ(SND_settingsInForce().outputRate, 44100);
    EXPECT_EQ(SND_outputCount(), 2);
    EXPECT_GE(SND_shutdown(), 0);
    EXPECT_EQ(SND_shutdown(), SND_ERR_STOPPED);
    SND_reset();
}

TEST(SndConfig, OutputLayoutsAreNormalised) {
    struct Case {
        int deviceOutputs, main, lfe;
        int wantMain, wantLfe, wantOutputs, wantLayout;
    };
    const Case cases[] = {
        {6, 6, 0, 5, 1, 6, 3}, // six asked: five plus the low-frequency output
        {2, 4, 0, 2, 0, 2, 1}, // four on a stereo device
        {4, 4, 1, 4, 0, 4, 2}, // no low-frequency output beside four
        {6, 3, 0, 2, 0, 2, 1}, // three outputs have no layout: played as two
        {6, 5, 0, 5, 1, 6, 3}, // five main outputs take the low-frequency output
        {4, 5, 0, 4, 0, 4, 2}, // five on a four-output device
        {6, 1, 1, 1, 0, 1, 0}, // mono with a low-frequency output would be two outputs
    };
    for (const Case& k : cases) {
        SndConfig c = detectedConfig(k.deviceOutputs);
        c.settings.mainOutputChannels = uint8_t(k.main);
        c.settings.lowFrequencyChannel = uint8_t(k.lfe);
        SND_setConfig(&c);
        SND_getConfig(&c);
        EXPECT_EQ(c.settings.mainOutputChannels, k.wantMain) << k.main << " on " << k.deviceOutputs;
        EXPECT_EQ(c.settings.lowFrequencyChannel, k.wantLfe) << k.main << " on " << k.deviceOutputs;
        SND_setMixerThreadEnabled(false);
        std::vector<uint8_t> heap(0x40000);
        ASSERT_EQ(SND_init(heap.data(), uint32_t(heap.size()), 0), 0);
        EXPECT_EQ(SND_outputCount(), k.wantOutputs);
        EXPECT_EQ(SND_speakerLayout(), k.wantLayout);
        SND_shutdown();
    }
    SND_reset();
}

TEST(SndConfig, VoicesAndTickPeriodAreClamped) {
    SndConfig c = detectedConfig(2, 255);
    c.settings.softwareVoices = 128;
    c.settings.hardwareVoices = 200;
    c.settings.enabledKindCount = 2;
    c.settings.enabledKinds[0] = SND_KIND_SOFTWARE;
    c.settings.enabledKinds[1] = SND_KIND_HARDWARE_3D;
    SND_setConfig(&c);
    SND_getConfig(&c);
    EXPECT_EQ(c.settings.softwareVoices, 128);
    EXPECT_EQ(c.settings.hardwareVoices, 128);

    // Without hardware voices the hardware kinds go and the list closes up.
    c.settings.hardwareVoices = 0;
    c.settings.enabledKindCount = 3;
    c.settings.enabledKinds[0] = SND_KIND_HARDWARE_3D;
    c.settings.enabledKinds[1] = 0;
    c.settings.enabledKinds[2] = SND_KIND_SOFTWARE;
    SND_setConfig(&c);
    SND_getConfig(&c);
    ASSERT_EQ(c.settings.enabledKindCount, 1);
    EXPECT_EQ(c.settings.enabledKinds[0], SND_KIND_SOFTWARE);

    const std::pair<float, float> periods[] = {{5, 10}, {-1, 20}, {150, 100}, {50, 50}};
    for (auto [asked, run] : periods) {
        c.settings.moduleTickPeriod = asked;
        SND_setConfig(&c);
        SND_getConfig(&c);
        EXPECT_EQ(c.settings.moduleTickPeriod, run) << asked;
        EXPECT_FLOAT_EQ(SND_moduleCycleFraction(), 10.0f / run);
    }
    SND_reset();
}

TEST(SndConfig, WhileRunningOnlyTheResamplingQualityChanges) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SndConfig c;
    SND_getConfig(&c);
    c.settings.outputRate = 44100;
    c.settings.softwareVoices = 8;
    c.settings.resamplingQuality = 80;
    SND_setConfig(&c);
    SND_getConfig(&c);
    EXPECT_EQ(c.settings.outputRate, 22050);
    EXPECT_EQ(c.settings.softwareVoices, 32);
    EXPECT_EQ(c.settings.resamplingQuality, 80);
    EXPECT_EQ(SND_settingsInForce().resamplingQuality, 80);
}

TEST(SndHeap, ReusesGapsAndReportsItsPeak) {
    std::vector<uint8_t> block(4096);
    SndHeap heap;
    ASSERT_TRUE(heap.attach(block.data(), uint32_t(block.size())));
    void* a = heap.alloc(100);
    void* b = heap.alloc(100);
    void* c = heap.alloc(100);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 112);
    heap.free(b);
    EXPECT_EQ(heap.alloc(100), b);
    // A pointer the heap never gave is ignored.
    int outside = 0;
    heap.free(&outside);
    EXPECT_EQ(heap.blockCount(), 3u);
    // Full: null, nothing changes.
    EXPECT_EQ(heap.alloc(4000), nullptr);
    void* big = heap.alloc(3000);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(heap.peakPercent(), 80);
    heap.free(big);
    EXPECT_GE(heap.peakPercent(), 80); // the peak stays
    EXPECT_NE(heap.alloc(3000), nullptr);
}

TEST(SndTickSchedule, TicksAreWholeSixteensTenMillisecondsLong) {
    SndTickSchedule s;
    const uint32_t first[] = {208, 224, 224, 224, 208};
    uint32_t total = 0;
    for (uint32_t want : first) {
        const uint32_t got = s.startTick(22050, 0.5f, nullptr);
        EXPECT_EQ(got, want);
        total += got;
    }
    for (int i = 5; i < 100; ++i)
        total += s.startTick(22050, 0.5f, nullptr);
    EXPECT_EQ(total, 22048u);

    // Modules run every period / 10 ms render ticks.
    const std::pair<float, int> periods[] = {{20.0f, 2}, {100.0f, 10}, {10.0f, 1}};
    for (auto [period, every] : periods) {
        SndTickSchedule m;
        int runs = 0;
        for (int i = 0; i < 600; ++i) {
            bool due = false;
            m.startTick(44100, 10.0f / period, &due);
            runs += due;
        }
        // Over two wraps of the accumulator (every 30 module ticks).
        EXPECT_NEAR(runs, 600 / every, 1) << period;
    }
}

TEST(SndOutputTiming, ALateCycleRaisesTheWriteAheadUntilItPasses) {
    SndOutputTiming t;
    t.update(10);
    EXPECT_EQ(t.jitter, 10.0f);
    t.update(60);
    EXPECT_EQ(t.jitter, 60.0f);
    for (int i = 0; i < 2999; ++i)
        t.update(10);
    EXPECT_EQ(t.jitter, 60.0f); // the late cycle is still the longest of this window
    for (int i = 0; i < 3000; ++i)
        t.update(10);
    EXPECT_EQ(t.jitter, 10.0f);
    t.update(1000); // an interval beyond 300 ms counts as the longest recent one
    EXPECT_EQ(t.jitter, 10.0f);
    t.update(500);
    for (int i = 0; i < 3000; ++i)
        t.update(250);
    EXPECT_EQ(t.jitter, 200.0f); // capped
}

TEST(SndOutput, WritesAheadOfTheCursorAndWrapsInTwoSegments) {
    auto device = std::make_unique<TestOutput>(2, 0);
    TestOutput* out = device.get();
    snd_test::Library lib({}, std::move(device));
    ASSERT_EQ(lib.result(), 0);
    const uint32_t ring = SND_outputStats().bufferFrames;
    EXPECT_EQ(ring, 11024u);
    // First service: 30 ms base plus 15 ms jitter at 22050 Hz, in whole sixteens.
    out->locks.clear();
    SND_serviceOutput();
    EXPECT_EQ(SND_outputStats().writePosition, 992u);
    EXPECT_EQ(SND_getOutputLatency(), 992 * 1000 / 22050);
    ASSERT_EQ(out->locks.size(), 1u);
    // The jitter allowance fell to 10 ms: the target is behind, nothing is written.
    out->locks.clear();
    SND_serviceOutput();
    EXPECT_TRUE(out->locks.empty());
    EXPECT_EQ(SND_outputStats().writePosition, 992u);
    EXPECT_EQ(SND_outputStats().framesRendered, 992u);
    // Play on until the target wraps past the end of the ring.
    bool wrapped = false;
    for (int cycle = 0; cycle < 60 && !wrapped; ++cycle) {
        out->locks.clear();
        out->advance(450);
        SND_serviceOutput();
        if (out->locks.size() == 2) {
            wrapped = true;
            EXPECT_EQ(out->locks[0].first + out->locks[0].second, ring);
            EXPECT_EQ(out->locks[1].first, 0u);
            EXPECT_EQ(SND_outputStats().writePosition, out->locks[1].second);
        }
    }
    EXPECT_TRUE(wrapped);
    // Everything up to the write position was rendered once.
    const uint64_t played = out->framesDrained();
    const SndOutputStats s = SND_outputStats();
    EXPECT_EQ(s.framesRendered, played + (s.writePosition + ring - played % ring) % ring);
}

// A headless run injects its frame-stepped clock: the intervals between its cycles, which set how
// far ahead each renders, are read on that clock too. Read on the machine's clock they were a
// fraction of a millisecond in a run faster than real time, but longer whenever the machine was
// busy, so the same run rendered different blocks and its sound moved from run to run.
TEST(SndOutput, AHeadlessRunTimesItsCyclesByItsOwnClock) {
    static uint64_t now = 0;
    const auto clock = []() -> uint64_t { return now; };
    struct Restore {
        ~Restore() { SND_setHeadlessClock(nullptr); }
    } restore;
    SND_setHeadlessClock(clock);
    snd_test::Library lib({}, std::make_unique<port::sound::NullOutput>(clock));
    ASSERT_EQ(lib.result(), 0);
    SND_setOutputClock(nullptr); // no clock of the test's own: the headless one is read
    for (uint32_t ms : {50u, 50u, 50u, 50u}) {
        now += uint64_t(ms) * 1000000u;
        SND_serviceOutput();
    }
    EXPECT_EQ(SND_outputStats().jitter, 50.0f);
}

TEST(SndOutput, ALostRingIsRestoredAndAStoppedOneRestarted) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SND_serviceOutput();
    const uint64_t rendered = SND_outputStats().framesRendered;
    lib.device().loseRing();
    lib.device().advance(441); // a lost ring does not play
    EXPECT_EQ(lib.device().framesDrained(), 0u);
    SND_serviceOutput(); // restores, renders nothing
    EXPECT_EQ(SND_outputStats().framesRendered, rendered);
    lib.device().stopPlaying();
    SND_serviceOutput(); // starts it again
    lib.device().advance(2205);
    SND_serviceOutput();
    EXPECT_GT(SND_outputStats().framesRendered, rendered);
    EXPECT_EQ(lib.device().framesDrained(), 2205u);
}

TEST(SndLibrary, InitFailsCleanlyWhenTheDeviceCannotOpen) {
    class Refusing : public port::sound::NullOutput {
        int open(int, int, uint32_t) override { return port::sound::kDeviceInUse; }
    };
    snd_test::Library lib({}, std::make_unique<Refusing>());
    EXPECT_EQ(lib.result(), SND_ERR_DEVICE_IN_USE);
    EXPECT_EQ(SND_isInitialised(), 0);
    EXPECT_EQ(SND_heapAlloc(16), nullptr);
    EXPECT_EQ(SND_shutdown(), SND_ERR_STOPPED);

    // A heap too small for the mixer's buffers: out of memory, nothing left running.
    SND_reset();
    SND_setOutputDevice(std::make_unique<port::sound::NullOutput>());
    SND_setMixerThreadEnabled(false);
    std::vector<uint8_t> small(4096);
    EXPECT_EQ(SND_init(small.data(), uint32_t(small.size()), 0), SND_ERR_NO_MEMORY);
    EXPECT_EQ(SND_isInitialised(), 0);
    EXPECT_EQ(SND_init(small.data(), 16, 0), SND_ERR_NO_MEMORY);
    SND_reset();
}

TEST(SndLibrary, LockIsReentrantAndSharedWithTheRegistryOnceInstalled) {
    EXPECT_EQ(SND_useDefaultLock(), SND_ERR_NOTHING_BOUND);
    static int depth = 0;
    SND_setRegistryLock([] { ++depth; }, [] { --depth; });
    ASSERT_EQ(SND_useDefaultLock(), 0);
    SND_lock();
    SND_lock();
    EXPECT_EQ(depth, 2);
    SND_unlock();
    SND_unlock();
    EXPECT_EQ(depth, 0);
    SND_setRegistryLock(nullptr, nullptr);
    SND_reset();
}

} // namespace

namespace {

TEST(SndMixerThread, RunsItsCyclesAndStopsEvenWhileTheCallerHoldsTheLock) {
    std::vector<uint8_t> heap;
    ASSERT_EQ(snd_test::startWithMixerThread(heap), 0);
    EXPECT_TRUE(SND_mixerThreadRunning());
    // The thread works in real time: wait (bounded) for a few of its 10 ms cycles.
    uint64_t cycles = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cycles < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        SND_lock();
        cycles = SND_outputStats().cycles;
        SND_unlock();
    }
    EXPECT_GE(cycles, 3u);
    // Stopping from inside a locked section must not wait for a thread that waits for the lock.
    SND_lock();
    EXPECT_GE(SND_shutdown(), 0);
    SND_unlock();
    EXPECT_FALSE(SND_mixerThreadRunning());
    EXPECT_EQ(SND_isInitialised(), 0);
    SND_reset();
}

} // namespace
