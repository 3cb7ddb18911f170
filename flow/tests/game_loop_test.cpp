#include "flow/app_shell.h"
#include "flow/game_loop.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "port/os/clock.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Until the application shell is built the window always has the focus. Weak, so that the
// shell's own definition wins once it is linked.
__attribute__((weak)) bool APP_hasFocus() {
    return true;
}

namespace game_loop_test {

constexpr uint64_t kSecondNs = 1000000000ull;
constexpr uint64_t kFrameNs = 16666667ull; // one 60 Hz frame

struct FakeInput {
    bool refuseSample = false;
    bool refuseFetch = false;
    std::vector<int> commands; // everything but the per-tick sample and fetch
};
FakeInput gInput;

int fakeInputCommand(int command, int) {
    if (command == INPUTCMD_START_NETWORK) return gInput.refuseSample ? 0 : 1;
    if (command == INPUTCMD_FETCH_FRAME) return gInput.refuseFetch ? 0 : 1;
    gInput.commands.push_back(command);
    return 0;
}

LoopRateRecord rates(int ticksPerSecond, int stepsPerTick, int maxTicksCounted, int maxTicksRun,
                     int maxRenders) {
    LoopRateRecord r;
    r.ticksPerSecond = ticksPerSecond;
    r.stepsPerTick = stepsPerTick;
    r.maxTicksCounted = maxTicksCounted;
    r.maxTicksRun = maxTicksRun;
    r.maxRendersPerFrame = maxRenders;
    return r;
}

LoopRateRecord offlineMatchRates() {
    LoopRateRecord offline, network;
    LOOP_matchRates(offline, network);
    return offline;
}

// A loop that records its operations frame by frame. Each frame moves the injected clock by
// frameNs (in PreFrame) unless a test hook says otherwise.
class TestLoop : public GameLoop {
  public:
    struct FrameLog {
        std::vector<std::string> calls;
        float clockNow = 0.0f;
        float nextDue = 0.0f;
        int pending = 0;
        float frameTime = 0.0f;
    };

    TestLoop(const LoopRateRecord& r, int frameCount) : GameLoop(r, r), maxFrames(frameCount) {}

    std::vector<FrameLog> frames;
    std::vector<std::string> outside; // calls before the first frame
    int maxFrames;
    uint64_t frameNs = kFrameNs;
    uint64_t enterNs = 0;
    std::function<void(int frame)> beforeFrame;
    std::set<int> skipFrames;
    bool skipCatchUp = false;
    bool spreads = false;
    bool done = false;
    std::vector<uint64_t> renderNs; // the clock at every render
    uint64_t renderWorkNs = 0;      // each render's own work

    int count(int frame, const std::string& call) const {
        int n = 0;
        for (const std::string& c : frames[size_t(frame)].calls)
            n += c == call;
        return n;
    }
    int count(int from, int to, const std::string& call) const {
        int n = 0;
        for (int f = from; f < to; ++f)
            n += count(f, call);
        return n;
    }

    bool IsDone() override {
        note("IsDone");
        return done;
    }
    void Enter() override {
        note("Enter");
        port::manualClockAdvance(enterNs);
    }
    int PreFrame() override {
        frames.emplace_back();
        note("PreFrame");
        const int frame = int(frames.size()) - 1;
        port::manualClockAdvance(frameNs);
        if (beforeFrame) beforeFrame(frame);
        const bool skip = skipFrames.count(frame) != 0;
        if (skip && int(frames.size()) >= maxFrames) done = true;
        return skip ? 1 : 0;
    }
    void PostFrame() override {
        note("PostFrame");
        FrameLog& f = frames.back();
        f.clockNow = LoopClock::Now();
        f.nextDue = Ticker()->NextDue();
        f.pending = PendingTicks();
        f.frameTime = FrameTime();
        if (int(frames.size()) >= maxFrames) done = true;
    }
    int Exit() override {
        note("Exit");
        return 7;
    }
    void TickBegin() override { note("TickBegin"); }
    void Tick() override { note("Tick"); }
    void Frame() override { note("Frame"); }
    void Render() override {
        note("Render");
        port::manualClockAdvance(renderWorkNs);
        renderNs.push_back(port::manualClockNow());
    }
    void AfterRender() override { note("AfterRender"); }
    bool SkipCatchUpRender() override { return skipCatchUp; }
    bool SpreadsSteps() const override { return spreads; }

  private:
    void note(const char* call) {
        (frames.empty() ? outside : frames.back().calls).push_back(call);
    }
};

class GameLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port::useManualClock();
        port::manualClockSet(100 * kSecondNs);
        LoopClock::SetFrameStepped(false);
        LoopCounters::Reset();
        gInput = FakeInput{};
        LOOP_setInputCommand(&fakeInputCommand);
        SettingsDatabase::Instance().ResetForTests();
    }
    void TearDown() override {
        SettingsDatabase::Instance().Shutdown();
        LOOP_setInputCommand(nullptr);
        LoopClock::SetFrameStepped(false);
        port::setClockSource(nullptr);
    }
};

// ---- Loop life cycle ------------------------------------------------------------------------

TEST_F(GameLoopTest, LoopOwnsClocksAndTickerAndIsCurrentWhileAlive) {
    EXPECT_EQ(GameLoop::current(), nullptr);
    {
        TestLoop loop(rates(30, 2, 6, 10, 2), 1);
        EXPECT_EQ(GameLoop::current(), &loop);
        EXPECT_NE(LoopClock::Instance(), nullptr);
        EXPECT_NE(DisplayClock::Instance(), nullptr);
        EXPECT_EQ(LoopTicker::First(), loop.Ticker());
        EXPECT_EQ(loop.Ticker()->Rate(), 30);
        EXPECT_EQ(loop.Ticker()->MaxTicksPerCount(), 6);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&loop) % 16, 0u);
    }
    EXPECT_EQ(GameLoop::current(), nullptr);
    EXPECT_EQ(LoopClock::Instance(), nullptr);
    EXPECT_EQ(DisplayClock::Instance(), nullptr);
    EXPECT_EQ(LoopTicker::First(), nullptr);
}

TEST_F(GameLoopTest, RunEntersEnablesInputAndReturnsExitResultWithoutCountingEnterTime) {
    TestLoop loop(rates(30, 1, 6, 10, 1), 2);
    loop.enterNs = kSecondNs / 2; // a slow Enter (loading) must not show as loop time
    EXPECT_EQ(GameLoop::run(loop), 7);
    EXPECT_EQ(loop.outside, std::vector<std::string>{"Enter"});
    EXPECT_EQ(gInput.commands, (std::vector<int>{INPUTCMD_ENABLE, INPUTCMD_CLEAR}));
    EXPECT_NEAR(loop.frames[0].clockNow, 1.0f / 60.0f, 1e-4f);
    EXPECT_EQ(loop.frames.back().calls.back(), "Exit");
}

// ---- Tick rate and catch-up limits ----------------------------------------------------------

TEST_F(GameLoopTest, SteadyOfflineMatchRunsSixtyTicksPerSecond) {
    TestLoop loop(offlineMatchRates(), 240);
    GameLoop::run(loop);
    // Seconds two to four, clear of the start.
    EXPECT_NEAR(loop.count(60, 240, "Tick"), 180, 2);
    EXPECT_NEAR(loop.count(60, 240, "TickBegin"), 90, 1);
    EXPECT_EQ(loop.count(0, 240, "Render"), 240);
    for (int f = 1; f < 240; ++f)
        EXPECT_NEAR(loop.frames[size_t(f)].frameTime, 1.0f / 60.0f, 1e-5f) << "frame " << f;

    // The framework's counters saw the same work.
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_TICK_CALLS), loop.count(0, 240, "Tick"));
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_TICKER_TICKS), loop.count(0, 240, "TickBegin"));
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_RENDERS), 240);
    EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_SAMPLED_TICKS), loop.count(0, 240, "TickBegin"));
}

TEST_F(GameLoopTest, StallOfFiveSecondsAddsNoTimeAndNoBurstOfTicks) {
    TestLoop loop(offlineMatchRates(), 120);
    loop.beforeFrame = [](int frame) {
        if (frame == 60) port::manualClockAdvance(5 * kSecondNs);
    };
    GameLoop::run(loop);
    // Five seconds read through a 32-bit counter would come out as a fraction of a second
    // and be added; the stall frame must not move the loop clock at all.
    EXPECT_EQ(loop.frames[60].clockNow, loop.frames[59].clockNow);
    for (int f = 60; f < 120; ++f)
        EXPECT_LE(loop.count(f, "Tick"), 2) << "frame " << f;
    EXPECT_NEAR(loop.count(61, 120, "Tick"), 59, 2);
}

TEST_F(GameLoopTest, ClockAddsOnlyStepsAboveTheMinimumAndBelowOneSecond) {
    struct Case {
        const char* name;
        std::vector<uint64_t> stepsNs; // each followed by one Advance
        float expectedNow;
    };
    const Case cases[] = {
        {"just under a second is added", {999000000}, 0.999f},
        {"a second is dropped", {kSecondNs}, 0.0f},
        {"five seconds are dropped", {5 * kSecondNs}, 0.0f},
        {"beyond 32 bits of nanoseconds is dropped", {(1ull << 32) + 1000000}, 0.0f},
        // 1/6000 s is the smallest step; smaller ones accumulate until they pass it.
        {"tiny steps wait for the minimum", {100000}, 0.0f},
        {"tiny steps accumulate", {100000, 100000}, 0.0002f},
        {"time after a dropped gap counts again", {2 * kSecondNs, kFrameNs}, 1.0f / 60.0f},
    };
    for (const Case& c : cases) {
        LoopClock::Create();
        LoopClock::Reset();
        for (uint64_t step : c.stepsNs) {
            port::manualClockAdvance(step);
            LoopClock::Advance();
        }
        EXPECT_NEAR(LoopClock::Now(), c.expectedNow, 1e-6f) << c.name;
        LoopClock::Destroy();
    }
}

TEST_F(GameLoopTest, FrozenClockReadsTimeButAddsNothing) {
    LoopClock::Create();
    LoopClock::Reset();
    LoopClock::Freeze();
    port::manualClockAdvance(kSecondNs / 2);
    LoopClock::Advance();
    EXPECT_EQ(LoopClock::Now(), 0.0f);
    LoopClock::Unfreeze();
    port::manualClockAdvance(kSecondNs / 4);
    LoopClock::Advance();
    EXPECT_NEAR(LoopClock::Now(), 0.25f, 1e-6f); // the frozen half second stays uncounted
    LoopClock::Destroy();
}

namespace {
class ScriptedTicker : public LoopTicker {
  public:
    ScriptedTicker(int rate, int max, bool drop, bool due)
        : LoopTicker(rate, max, drop), due_(due) {}
    bool TickDue() override { return due_; }

  private:
    bool due_;
};
} // namespace

TEST_F(GameLoopTest, CountDueTicksLimitsTheBacklogAndMovesTheTicker) {
    struct Case {
        const char* name;
        uint64_t elapsedNs;
        bool dropBacklog;
        bool tickDue;
        int expectedCount;
        bool movedToNowPlusPeriod;
        float expectedNextDue; // when not moved
    };
    // 30 ticks a second, at most 6 counted; the ticker is due at 0.
    const Case cases[] = {
        {"backlog beyond the maximum is dropped", 900000000, false, true, 6, true, 0.0f},
        {"three due ticks are counted", 90000000, false, true, 3, false, 0.1f},
        {"drop-backlog flag moves even a short count", 90000000, true, true, 3, true, 0.0f},
        {"refused ticks are consumed but not counted", 90000000, false, false, 0, false, 0.1f},
    };
    for (const Case& c : cases) {
        LoopClock::Create();
        LoopClock::Reset();
        {
            ScriptedTicker ticker(30, 6, c.dropBacklog, c.tickDue);
            port::manualClockAdvance(c.elapsedNs);
            LoopClock::Advance();
            EXPECT_EQ(ticker.CountDueTicks(), c.expectedCount) << c.name;
            const float expected =
                c.movedToNowPlusPeriod ? LoopClock::Now() + 1.0f / 30.0f : c.expectedNextDue;
            EXPECT_NEAR(ticker.NextDue(), expected, 1e-6f) << c.name;
        }
        LoopClock::Destroy();
    }
}

TEST_F(GameLoopTest, CountOnlyWhenIdleHoldsNewTicksWhileTicksArePending) {
    for (bool onlyWhenIdle : {true, false}) {
        LoopRateRecord r = rates(30, 2, 6, 10, 2);
        r.countOnlyWhenIdle = onlyWhenIdle;
        TestLoop loop(r, 4);
        loop.frameNs = 90000000; // 2.7 ticks a frame: 3 due in the first, 3 more in the second
        loop.beforeFrame = [](int frame) { gInput.refuseFetch = frame < 2; };
        GameLoop::run(loop);
        SCOPED_TRACE(onlyWhenIdle ? "count only when idle" : "count always");
        EXPECT_EQ(loop.frames[0].pending, 3);
        EXPECT_EQ(loop.frames[1].pending, onlyWhenIdle ? 3 : 6);
        // Fetching again: the pending ticks run (at most 10 Tick calls a frame).
        EXPECT_EQ(loop.count(2, "Tick"), onlyWhenIdle ? 6 : 10);
        if (onlyWhenIdle) {
            // Nothing was counted while ticks were pending; now the held backlog is counted,
            // up to the maximum.
            EXPECT_EQ(loop.frames[2].pending, 0);
            EXPECT_EQ(loop.count(3, "TickBegin") + loop.frames[3].pending, 6);
        }
    }
}

TEST_F(GameLoopTest, MainLoopStatisticsStartTheCountsAgainOnlyWhenSwitchedOn) {
    for (bool on : {false, true}) {
        LoopCounters::Reset();
        SettingsDatabase::Instance().SetInt("DEBUG_MAINLOOP", on ? 1 : 0);
        TestLoop loop(rates(60, 1, 1, 1, 1), 10);
        loop.frameNs = 20000000; // every render falls in a new hundredth of a second
        GameLoop::run(loop);
        SCOPED_TRACE(on ? "statistics on" : "statistics off");
        EXPECT_EQ(loop.count(0, 10, "Render"), 10);
        EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_RENDERS), on ? 0 : 10);
        EXPECT_EQ(LoopCounters::Get(LOOPCOUNT_TICK_CALLS), on ? 0 : loop.count(0, 10, "Tick"));
    }
}

// ---- Rate records ---------------------------------------------------------------------------

TEST_F(GameLoopTest, RateRecordsFollowTheSettings) {
    struct Case {
        const char* name;
        bool modem, video, fullRateOnline;
        int matchNetworkRate, matchNetworkSteps;
        int frontEndOfflineRate;
        int frontEndNetworkRate, frontEndNetworkSteps;
    };
    const Case cases[] = {
        {"defaults", false, false, false, 30, 2, 60, 20, 3},
        {"modem game", true, false, false, 20, 3, 60, 20, 3},
        {"video mode", false, true, false, 30, 2, 50, 17, 3},
        {"full-rate online front end", false, false, true, 30, 2, 60, 60, 1},
        {"full-rate online front end in video mode", false, true, true, 30, 2, 50, 50, 1},
    };
    for (const Case& c : cases) {
        SettingsDatabase& settings = SettingsDatabase::Instance();
        settings.ResetForTests();
        if (c.modem) settings.SetInt("IS_MODEM_GAME", 1);
        if (c.video) settings.SetInt("VIDEO_MODE", 1);
        if (c.fullRateOnline) settings.SetInt("ONLINE/RUN_60_FPS_FE", 1);
        SCOPED_TRACE(c.name);

        LoopRateRecord offline, network;
        LOOP_matchRates(offline, network);
        EXPECT_EQ(offline.ticksPerSecond, 30);
        EXPECT_EQ(offline.stepsPerTick, 2);
        EXPECT_EQ(network.ticksPerSecond, c.matchNetworkRate);
        EXPECT_EQ(network.stepsPerTick, c.matchNetworkSteps);
        for (const LoopRateRecord* r : {&offline, &network}) {
            EXPECT_EQ(r->maxTicksCounted, 6);
            EXPECT_EQ(r->maxTicksRun, 10);
            EXPECT_EQ(r->maxRendersPerFrame, 2);
            EXPECT_FALSE(r->renderBetweenSteps);
        }
        EXPECT_TRUE(offline.countOnlyWhenIdle);
        EXPECT_FALSE(offline.renderOnlyAfterTick);
        EXPECT_TRUE(network.renderOnlyAfterTick);
        EXPECT_FALSE(network.countOnlyWhenIdle);

        LOOP_frontEndRates(offline, network);
        EXPECT_EQ(offline.ticksPerSecond, c.frontEndOfflineRate);
        EXPECT_EQ(network.ticksPerSecond, c.frontEndNetworkRate);
        EXPECT_EQ(network.stepsPerTick, c.frontEndNetworkSteps);
        EXPECT_EQ(network.maxTicksRun, c.frontEndNetworkSteps);
        for (const LoopRateRecord* r : {&offline, &network}) {
            EXPECT_EQ(r->maxTicksCounted, 1);
            EXPECT_EQ(r->maxRendersPerFrame, 1);
            EXPECT_FALSE(r->renderOnlyAfterTick || r->renderBetweenSteps || r->countOnlyWhenIdle);
        }
        EXPECT_EQ(offline.stepsPerTick, 1);
        EXPECT_EQ(offline.maxTicksRun, 1);
    }
}

// ---- Frame structure ------------------------------------------------------------------------

TEST_F(GameLoopTest, NonZeroPreFrameSkipsTheRestOfTheFrame) {
    TestLoop loop(rates(30, 2, 6, 10, 2), 5);
    loop.skipFrames = {2};
    GameLoop::run(loop);
    EXPECT_EQ(loop.frames[2].calls, (std::vector<std::string>{"PreFrame", "IsDone"}));
    // The skipped frame did not advance the clock: the next one takes both frames' time.
    EXPECT_NEAR(loop.frames[3].clockNow - loop.frames[1].clockNow, 2.0f / 60.0f, 1e-5f);
    for (int f : {1, 3, 4}) {
        EXPECT_EQ(loop.count(f, "Render"), 1) << "frame " << f;
        EXPECT_EQ(loop.count(f, "PostFrame"), 1) << "frame " << f;
    }
}

TEST_F(GameLoopTest, RefusedInputRunsNoTick) {
    struct Case {
        const char* name;
        bool refuseSample;
        bool refuseFetch;
        bool renderOnlyAfterTick;
        int expectedRenders;
        int expectedPending;
    };
    // 60 ticks a second over 10 frames of 17 ms: 11 ticks fall due.
    const Case cases[] = {
        {"fetch refused, render every frame", false, true, false, 10, 11},
        {"fetch refused, render only after a tick", false, true, true, 0, 11},
        {"sample refused: nothing is counted", true, false, false, 10, 0},
    };
    for (const Case& c : cases) {
        gInput.refuseSample = c.refuseSample;
        gInput.refuseFetch = c.refuseFetch;
        LoopRateRecord r = rates(60, 1, 6, 10, 1);
        r.renderOnlyAfterTick = c.renderOnlyAfterTick;
        TestLoop loop(r, 10);
        loop.frameNs = 17000000; // clear of tick boundaries
        GameLoop::run(loop);
        EXPECT_EQ(loop.count(0, 10, "Tick"), 0) << c.name;
        EXPECT_EQ(loop.count(0, 10, "Render"), c.expectedRenders) << c.name;
        EXPECT_EQ(loop.count(0, 10, "PostFrame"), 10) << c.name;
        EXPECT_EQ(loop.frames.back().pending, c.expectedPending) << c.name;
    }
}

TEST_F(GameLoopTest, RendersBetweenStepsUpToOneBelowTheFrameLimit) {
    for (bool skip : {false, true}) {
        LoopRateRecord r = rates(60, 3, 1, 10, 3);
        r.renderBetweenSteps = true;
        TestLoop loop(r, 3);
        loop.frameNs = 20000000; // one tick due in every frame
        loop.skipCatchUp = skip;
        GameLoop::run(loop);
        // One ticker tick of three steps: renders after the first two steps (the third would
        // reach the limit), then the end-of-frame render. Skipped catch-up renders count
        // against the limit without drawing.
        const std::vector<std::string> expected =
            skip ? std::vector<std::string>{"Tick", "Tick", "Tick", "Render"}
                 : std::vector<std::string>{"Tick", "Render", "Tick", "Render", "Tick", "Render"};
        std::vector<std::string> seen;
        for (const std::string& call : loop.frames[2].calls)
            if (call == "Tick" || call == "Render") seen.push_back(call);
        EXPECT_EQ(seen, expected) << (skip ? "skipping" : "drawing");
    }
}

// ---- Waiting for the next tick ------------------------------------------------------------

namespace {
std::vector<uint32_t> gSleeps;
// Sleeping is the only way time passes between frames besides the frames' own work.
void recordSleep(uint32_t ms) {
    gSleeps.push_back(ms);
    port::manualClockAdvance(uint64_t(ms) * 1000000ull);
}
} // namespace

TEST_F(GameLoopTest, LoopOnRealTimeSleepsUntilItsNextTickInsteadOfSpinning) {
    struct Case {
        const char* name;
        bool frameStepped;
        bool refuseSample; // no focus: no tick is counted
        bool refuseFetch;  // the lockstep frame has not come: a counted tick waits to run
        int ticksPerFrame; // Tick calls in every frame after the first
        bool sleeps;
    };
    const Case cases[] = {
        {"on real time: one ticker tick per frame, a sleep before each", false, false, false, 2,
         true},
        {"no tick counted: still sleeps between frames", false, true, false, 0, true},
        {"a tick waiting for its input frame: polls on without sleeping", false, false, true, 0,
         false},
        {"frame-stepped: runs flat out", true, false, false, 2, false},
    };
    for (const Case& c : cases) {
        gSleeps.clear();
        gInput.refuseSample = c.refuseSample;
        gInput.refuseFetch = c.refuseFetch;
        LoopClock::SetFrameStepped(c.frameStepped);
        LOOP_setSleep(&recordSleep);
        TestLoop loop(offlineMatchRates(), 60);
        loop.frameNs = 1000000; // each frame's own work takes a millisecond
        GameLoop::run(loop);
        LOOP_setSleep(nullptr);
        LoopClock::SetFrameStepped(false);
        // Spinning, time would pass a millisecond per frame: a tick every 33 frames.
        for (int f = 1; f < 60; ++f)
            EXPECT_EQ(loop.count(f, "Tick"), c.ticksPerFrame) << c.name << ", frame " << f;
        EXPECT_EQ(gSleeps.size(), c.sleeps ? 59u : 0u) << c.name;
        // Until the next tick of a 30 Hz ticker, less the frame's own work.
        for (uint32_t ms : gSleeps) {
            EXPECT_GE(ms, 31u) << c.name;
            EXPECT_LE(ms, 34u) << c.name;
        }
    }
}

TEST_F(GameLoopTest, LoopThatSpreadsStepsDrawsEveryStepAtItsShareOfTheTick) {
    struct Case {
        const char* name;
        bool spreads;
        bool frameStepped;
        uint64_t renderWorkNs;
        int rendersPerTick; // in frames that run one tick
        double rendersPerSecond;
        bool evenly; // a frame every 1 / rendersPerSecond
    };
    const Case cases[] = {
        {"spread on real time: a frame after each of the two steps", true, false, 4000000, 2, 60,
         true},
        {"drawn once a tick", false, false, 4000000, 1, 30, true},
        {"frame-stepped: the tick's steps run together", true, true, 4000000, 1, 0, false},
        // Drawing takes longer than a step's share: no waiting, as many frames as can be drawn,
        // and the steps keep their rate by catching up.
        {"frames dearer than a step", true, false, 20000000, 2, 50, false},
    };
    for (const Case& c : cases) {
        gSleeps.clear();
        LoopClock::SetFrameStepped(c.frameStepped);
        LOOP_setSleep(&recordSleep);
        TestLoop loop(offlineMatchRates(), 120);
        loop.frameNs = 0;
        loop.renderWorkNs = c.renderWorkNs;
        loop.spreads = c.spreads;
        const uint64_t start = port::manualClockNow();
        GameLoop::run(loop);
        const double seconds = double(port::manualClockNow() - start) / double(kSecondNs);
        LOOP_setSleep(nullptr);
        LoopClock::SetFrameStepped(false);
        // The steps run in the same order, two to a tick, whatever is drawn between them.
        std::vector<std::string> expected = {"TickBegin", "Tick"};
        if (c.rendersPerTick == 2) expected.push_back("Render");
        expected.insert(expected.end(), {"Tick", "Render"});
        for (int f = 1; f < 120; ++f) {
            std::vector<std::string> seen;
            for (const std::string& call : loop.frames[size_t(f)].calls)
                if (call == "TickBegin" || call == "Tick" || call == "Render") seen.push_back(call);
            if (loop.count(f, "TickBegin") == 1) {
                EXPECT_EQ(seen, expected) << c.name << ", " << f;
            }
        }
        if (c.frameStepped) continue;
        EXPECT_NEAR(loop.count(0, 120, "Tick") / seconds, 60.0, 2.0) << c.name;
        EXPECT_NEAR(double(loop.renderNs.size()) / seconds, c.rendersPerSecond, 2.0) << c.name;
        for (size_t r = 2; c.evenly && r < loop.renderNs.size(); ++r)
            EXPECT_NEAR(double(loop.renderNs[r] - loop.renderNs[r - 1]) / double(kSecondNs),
                        1.0 / c.rendersPerSecond, 0.0015)
                << c.name << ", render " << r;
        if (!c.evenly) {
            EXPECT_TRUE(gSleeps.empty()) << c.name;
        }
    }
}

// ---- Rebase and frame-stepped time ----------------------------------------------------------

TEST_F(GameLoopTest, RebaseAfterFifteenSecondsKeepsTheTickRate) {
    TestLoop loop(rates(30, 1, 6, 10, 1), 1200); // 20 seconds
    GameLoop::run(loop);
    int rebases = 0;
    for (size_t f = 1; f < loop.frames.size(); ++f) {
        const TestLoop::FrameLog& now = loop.frames[f];
        EXPECT_LE(now.clockNow, LoopClock::kSpan) << "frame " << f;
        // The ticker moved back with the clock: the next tick is always within one period.
        EXPECT_GT(now.nextDue, now.clockNow) << "frame " << f;
        EXPECT_LE(now.nextDue - now.clockNow, 1.0f / 30.0f + 1e-5f) << "frame " << f;
        rebases += now.clockNow < loop.frames[f - 1].clockNow;
    }
    EXPECT_EQ(rebases, 1);
    for (int second = 1; second < 20; ++second)
        EXPECT_NEAR(loop.count(second * 60, second * 60 + 60, "Tick"), 30, 1) << second;
    // The display clock follows loop time across the rebase without losing a frame.
    EXPECT_NEAR(DisplayClock::Time(), 1200.0 * kFrameNs / kSecondNs, 0.005);
}

TEST_F(GameLoopTest, FrameSteppedClockAdvancesOnePeriodPerFrame) {
    LoopClock::SetFrameStepped(true);
    TestLoop loop(offlineMatchRates(), 1000); // past a rebase
    loop.frameNs = 3 * kSecondNs;             // real time is ignored, however it runs
    GameLoop::run(loop);
    EXPECT_NEAR(loop.frames[0].clockNow, 1.0f / 30.0f, 1e-6f);
    for (int f = 1; f < 1000; ++f) {
        EXPECT_EQ(loop.count(f, "Tick"), 2) << "frame " << f;
        EXPECT_NEAR(loop.frames[size_t(f)].frameTime, 1.0f / 30.0f, 1e-6f) << "frame " << f;
    }
}

// ---- Display clock --------------------------------------------------------------------------

TEST_F(GameLoopTest, DisplayClockStopsWhenPausedAndFollowsReplaySpeed) {
    struct Case {
        const char* name;
        DisplayClockMatchState match;
        int expectedFrames; // over one second of loop time
    };
    auto state = [](int mode, bool paused, uint32_t hold, int32_t presSpeed, int32_t matchSpeed,
                    bool replayActive) {
        DisplayClockMatchState s;
        s.playMode = mode;
        s.paused = paused;
        s.holdFlags = hold;
        s.presentationReplaySpeed = presSpeed;
        s.matchReplaySpeed = matchSpeed;
        s.replayControlActive = replayActive;
        return s;
    };
    const Case cases[] = {
        {"playing", state(BE_PLAYMODE_PLAY, false, 0, 0x10000, 0x10000, false), 60},
        {"paused match", state(BE_PLAYMODE_PLAY, true, 0, 0x10000, 0x10000, false), 0},
        {"in-match menu hold", state(BE_PLAYMODE_PLAY, false, 0x10, 0x10000, 0x10000, false), 0},
        {"other hold flags run", state(BE_PLAYMODE_PLAY, false, 0x08, 0x10000, 0x10000, false), 60},
        {"replay at half speed", state(BE_PLAYMODE_REPLAY, false, 0, 0x10000, 0x8000, false), 30},
        {"replay control active", state(BE_PLAYMODE_PLAY, true, 0x10, 0x10000, 0x8000, true), 30},
        {"paused mode follows the presentation speed",
         state(BE_PLAYMODE_PAUSED, true, 0, 0x8000, 0x10000, false), 30},
        {"stopped replay", state(BE_PLAYMODE_REPLAY, false, 0, 0x10000, 0, false), 0},
    };
    for (const Case& c : cases) {
        LoopClock::Create();
        DisplayClock::Create();
        LoopClock::Reset();
        DisplayClock::Reset();
        int frames = 0;
        for (int i = 0; i < 60; ++i) {
            port::manualClockAdvance(kFrameNs);
            LoopClock::Advance();
            DisplayClock::UpdateWith(c.match);
            frames += DisplayClock::FrameCount();
        }
        EXPECT_NEAR(frames, c.expectedFrames, 1) << c.name;
        DisplayClock::Destroy();
        LoopClock::Destroy();
    }
}

TEST_F(GameLoopTest, DisplayClockFollowsTheMatchStateInRenders) {
    // With the match playing (as match control reports until a match runs) every rendered
    // frame advances the display clock by one sixtieth.
    TestLoop loop(rates(60, 1, 1, 1, 1), 30);
    int sixtieths = 0;
    loop.beforeFrame = [&](int frame) {
        if (frame > 0) sixtieths += LOOP_getFrameSixtieths();
    };
    GameLoop::run(loop);
    EXPECT_NEAR(sixtieths + LOOP_getFrameSixtieths(), 30, 1);
}

} // namespace game_loop_test
