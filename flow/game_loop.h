// The loop framework: the front end and the match are each run by one loop object derived from
// GameLoop, which runs fixed-rate ticks against the loop clock and renders between them.
#pragma once
#include "flow/loop_clock.h"

#include <cstdint>

// The rates and limits of a loop; each loop has one for offline and one for network play, and
// the one in force is chosen anew at every use.
struct LoopRateRecord {
    int32_t ticksPerSecond = 0;
    int32_t stepsPerTick = 0;    // Tick calls per ticker tick
    int32_t maxTicksCounted = 0; // due ticks counted per frame; reaching it drops the backlog
    int32_t maxTicksRun = 0;     // Tick calls per frame
    int32_t maxRendersPerFrame = 0;
    bool renderOnlyAfterTick = false; // skip the end-of-frame render in a frame without a tick
    bool renderBetweenSteps = false;  // a render may follow each Tick inside a ticker tick
    bool countOnlyWhenIdle = false;   // count new ticks only when none is pending (or on Resync)
};

// The rate records of the two concrete loops, from the settings "IS_MODEM_GAME", "VIDEO_MODE"
// and "ONLINE/RUN_60_FPS_FE".
void LOOP_matchRates(LoopRateRecord& offline, LoopRateRecord& network);
void LOOP_frontEndRates(LoopRateRecord& offline, LoopRateRecord& network);

class alignas(16) GameLoop {
  public:
    GameLoop(const LoopRateRecord& offline, const LoopRateRecord& network);
    virtual ~GameLoop();
    GameLoop(const GameLoop&) = delete;
    GameLoop& operator=(const GameLoop&) = delete;

    // The operations a loop supplies, in the order of the operation table.
    virtual bool IsDone() = 0;
    virtual void Enter() {}
    // Non-zero skips the rest of the frame (no clock advance, tick, render or PostFrame).
    virtual int PreFrame() { return 0; }
    virtual void PostFrame() {}
    // Its result is the result of run.
    virtual int Exit() { return 0; }
    virtual void TickBegin() {}
    virtual void Tick() {}
    virtual void Frame() {}
    virtual void Render() = 0;
    virtual void AfterRender() {}
    // True counts a render between steps as done without drawing it.
    virtual bool SkipCatchUpRender() { return false; }
    // True drops the ticker's backlog and lets new ticks be counted.
    virtual bool Resync() { return false; }
    // True when Render ends and begins the scene renderer's frames itself (the match frame
    // presents the previous frame and begins its own); otherwise every render is wrapped in a
    // frame of its own.
    virtual bool DrawsOwnFrames() const { return false; }
    // True when a loop on real time spreads the steps of each ticker tick over the tick's period
    // and draws after each one: the match's 30 ticks of 2 steps a second come to the screen as 60
    // frames of one step each, where drawing once a tick would show two steps at a time 30 times
    // a second. A frame-stepped loop, and one catching up on a backlog of ticks, run a tick's
    // steps together as before; the steps run in the same order either way.
    virtual bool SpreadsSteps() const { return false; }

    // Runs the loop frame by frame until IsDone; returns the result of Exit.
    static int run(GameLoop& loop);
    // The loop most recently constructed and not yet destroyed, or null.
    static GameLoop* current();

    const LoopRateRecord& OfflineRates() const { return offline_; }
    const LoopRateRecord& NetworkRates() const { return network_; }
    // The network record while a network game is connected, else the offline record.
    const LoopRateRecord& RatesInForce() const;

    int32_t PendingTicks() const { return pendingTicks_; }
    int32_t TicksRunThisFrame() const { return ticksRunThisFrame_; }
    int32_t RendersThisFrame() const { return rendersThisFrame_; }
    int32_t TicksSinceRender() const { return ticksSinceRender_; }
    // Seconds between the last two renders.
    float FrameTime() const { return frameTime_; }
    LoopTicker* Ticker() const { return ticker_; }

  private:
    void runTickerTick(const LoopRateRecord& rates);
    void render();
    void waitForNextTick();
    bool spreadsThisTick(const LoopRateRecord& rates) const;
    void waitForStep(int step, const LoopRateRecord& rates);
    void sleepFor(double seconds);

    LoopRateRecord offline_;
    LoopRateRecord network_;
    int32_t pendingTicks_ = 0;
    int32_t ticksRunThisFrame_ = 0;
    int32_t rendersThisFrame_ = 0;
    int32_t ticksSinceRender_ = 0;
    float frameTime_ = 0.0f;
    uint64_t lastRenderRaw_ = 0;
    LoopTicker* ticker_ = nullptr;
};

// Process-wide counters that the framework and its users increment, with a short history for
// the main-loop statistics (shown through the trace hook when "DEBUG_MAINLOOP" is 1).
enum LoopCounter : int {
    LOOPCOUNT_RENDERS = 0,
    LOOPCOUNT_SAMPLED_TICKS = 1,
    LOOPCOUNT_TICKER_TICKS = 2,
    LOOPCOUNT_TICK_CALLS = 3,
    LOOPCOUNT_SIM_STEPS = 4,
    LOOPCOUNT_PRES_PASSES = 5,
    LOOPCOUNT_COUNT = 6,
};

class LoopCounters {
  public:
    static constexpr int kHistory = 30;

    // Adds 1; an index outside the six rows is ignored.
    static void Count(int index);
    // The count since the last statistics interval; 0 for an unknown index.
    static int Get(int index);
    // Counts and histories to 0.
    static void Reset();
    // When "DEBUG_MAINLOOP" is 1 and a new 1/100-second interval began: enters the counts into
    // the histories, hands the statistics to the trace hook and starts the counts again.
    static void ReportStatistics();
};

void LOOP_countEvent(int index);

// Tests replace the input system's command entry (to refuse samples or the lockstep frame);
// null restores it.
using LoopInputCommand = int (*)(int command, int argument);
void LOOP_setInputCommand(LoopInputCommand command);

// Between frames that have nothing to run, a loop on real time sleeps until its next tick falls
// due (a frame-stepped loop never waits). Tests replace the sleep; null restores it. With an
// injected clock and no replacement the loop does not sleep: real time would not move that clock.
using LoopSleep = void (*)(uint32_t milliseconds);
void LOOP_setSleep(LoopSleep sleep);
