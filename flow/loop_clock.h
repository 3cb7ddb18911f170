// The game loops' sense of time: the process-wide loop clock, the fixed-rate tickers that count
// due ticks against it, and the display clock that renderers read.
#pragma once
#include <cstdint>

// The loop clock: seconds of loop time, kept small by moving back 15 seconds at a time (so that
// float times keep their precision). One per process, created by the first game loop.
//
// Raw units are nanoseconds of the 64-bit monotonic clock. In frame-stepped mode (headless runs,
// where the game runs as fast as the machine allows) every Advance adds exactly one period of the
// current loop's ticker, and the raw clock is a counter that advances by the same amount.
class alignas(16) LoopClock {
  public:
    static constexpr float kSpan = 15.0f;
    static constexpr int32_t kDivisor = 6000;

    // Creates the clock once (later calls return the existing one).
    static LoopClock* Create();
    static void Destroy();
    // The clock, or null when none exists.
    static LoopClock* Instance();

    // Loop time 0, every ticker due at 0, and the raw reference taken now.
    static void Reset();
    // Adds the raw time passed since the last call (see loop_clock.cpp for the rules).
    static void Advance();
    // Seconds of loop time; 0 without a clock.
    static float Now();
    // Real seconds left until loop time reaches `loopTime`, counting the raw time passed since the
    // last Advance; 0 when it has been reached, while frozen and without a clock.
    static double SecondsUntil(float loopTime);

    static uint64_t RawNow();
    static uint64_t Frequency();

    // While frozen the clock keeps reading the raw clock but adds nothing to loop time (the
    // online browser front end runs meanwhile).
    static void Freeze();
    static void Unfreeze();
    static void pause() { Freeze(); }
    static void resume() { Unfreeze(); }
    static bool IsFrozen();

    // Process-wide, kept across clock creation: the lead turns it on for headless runs.
    static void SetFrameStepped(bool on);
    static bool IsFrameStepped();
    // Frame-stepped only: moves the raw clock on by this many nanoseconds outside any game loop
    // (a full-screen movie owns the frames meanwhile). Loop time is not touched.
    static void StepRaw(uint64_t ns);

  private:
    LoopClock() = default;
    void rebaseIfPastSpan();

    float span_ = kSpan;
    float now_ = 0.0f;
    uint64_t lastRaw_ = 0;
    uint64_t minimumRawStep_ = 0;
    int32_t divisor_ = kDivisor;
    bool frozen_ = false;
};

// A fixed-rate ticker. All tickers form one list, newest first; the loop clock moves their due
// times when it resets or rebases.
class alignas(16) LoopTicker {
  public:
    LoopTicker(int32_t rate, int32_t maxTicksPerCount, bool dropBacklog);
    virtual ~LoopTicker();
    LoopTicker(const LoopTicker&) = delete;
    LoopTicker& operator=(const LoopTicker&) = delete;

    // Whether a tick that fell due may be counted.
    virtual bool TickDue() = 0;

    void SetRate(int32_t rate);
    bool IsDue() const;
    // Drops the backlog: the next tick falls due now.
    void ResyncToNow();
    // Counts the ticks that fell due, at most the maximum per count (which drops the rest).
    int CountDueTicks();

    float NextDue() const { return nextDue_; }
    float Period() const { return period_; }
    int32_t Rate() const { return rate_; }
    int32_t MaxTicksPerCount() const { return maxTicksPerCount_; }
    LoopTicker* Next() const { return next_; }
    static LoopTicker* First();

  private:
    friend class LoopClock;

    float nextDue_ = 0.0f;
    float period_ = 0.0f;
    int32_t rate_ = 0;
    int32_t maxTicksPerCount_ = 0;
    bool dropBacklog_ = false;
    LoopTicker* next_ = nullptr;
};

// What the display clock needs of the match: play mode, pause, hold flags and replay speeds.
struct DisplayClockMatchState {
    bool replayControlActive = false;
    int32_t playMode = 0; // BePlayMode
    bool paused = false;
    uint32_t holdFlags = 0;
    int32_t presentationReplaySpeed = 0x10000; // 16.16
    int32_t matchReplaySpeed = 0x10000;        // 16.16
};

// Time for the renderers: stops while the match is paused or held, follows the replay speed.
// One per process, created by the first game loop.
class alignas(16) DisplayClock {
  public:
    static DisplayClock* Create();
    static void Destroy();
    static DisplayClock* Instance();

    // Display time, delta and frame count 0; the last loop-clock time seen is the clock's now.
    static void Reset();
    // Follows the loop clock with the state of the match in progress.
    static void Update();
    static void UpdateWith(const DisplayClockMatchState& match);
    // The loop clock moved back by this many seconds (its rebase).
    static void Rebase(float seconds);

    // 0 without a clock.
    static float Time();
    static float LastDelta();
    // Whole 1/60-second frames elapsed in the last update.
    static int32_t FrameCount();

  private:
    DisplayClock() = default;

    float displayTime_ = 0.0f;
    float lastLoopTime_ = 0.0f;
    float lastDelta_ = 0.0f;
    int32_t frameCount_ = 0;
};

// The display clock's advance at the last render, in sixtieths of a second (0 while held).
int LOOP_getFrameSixtieths();
