#include "flow/game_loop.h"

#include "flow/app_shell.h"
#include "flow/debug_trace.h"
#include "flow/loop_clock.h"
#include "scene/sgr/sgr.h"
#include "sound/snd/snd_output.h"
#include "net/comm.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace game_loop_detail {

GameLoop* gCurrent = nullptr;
LoopInputCommand gInputCommand = nullptr;
LoopSleep gSleep = nullptr;

int input(int command) {
    return gInputCommand ? gInputCommand(command, 0) : INPUTSYS_command(command, 0);
}

// The ticker a loop owns: it holds its ticks while the window has lost the focus or the
// connection is troubled, and otherwise counts a tick when the input system sampled one.
class OwnedTicker final : public LoopTicker {
  public:
    using LoopTicker::LoopTicker;
    bool TickDue() override {
        if (!APP_hasFocus() || COMM_isConnectionTroubled()) return false;
        LoopCounters::Count(LOOPCOUNT_SAMPLED_TICKS);
        return input(INPUTCMD_START_NETWORK) != 0;
    }
};

struct CounterRow {
    const char* name;
    int count;
    int history[LoopCounters::kHistory]; // newest first
    int filled;
};

CounterRow gRows[LOOPCOUNT_COUNT] = {
    {"render", 0, {}, 0}, {"sample", 0, {}, 0},  {"ticker", 0, {}, 0},
    {"tick", 0, {}, 0},   {"simstep", 0, {}, 0}, {"prespass", 0, {}, 0},
};
uint64_t gLastStatsUnit = 0;
// Read at every render.
CachedIntSetting gMainLoopStatistics("DEBUG_MAINLOOP", 1);

void traceRow(const CounterRow& row, int renders) {
    int minimum = row.history[0];
    int maximum = row.history[0];
    int sum = 0;
    for (int i = 0; i < row.filled; ++i) {
        sum += row.history[i];
        if (row.history[i] < minimum) minimum = row.history[i];
        if (row.history[i] > maximum) maximum = row.history[i];
    }
    const double average = row.filled > 0 ? double(sum) / row.filled : 0.0;
    char line[160];
    if (row.count > 0)
        std::snprintf(line, sizeof line, "%s %6.2f  ave%6.2f (%3d ) min%6.2f  max%6.2f", row.name,
                      double(row.count), average, row.filled, double(minimum), double(maximum));
    else
        std::snprintf(line, sizeof line, "%s    .    ave%6.2f (%3d ) min   .    max   ", row.name,
                      average, row.filled);
    DEBUG_trace(line);

    static const char kBar[] = "**********";
    const int barLength = row.count < 0 ? 0 : (row.count > 10 ? 10 : row.count);
    const double single = renders > 0 ? double(row.count) / renders : 0.0;
    std::snprintf(line, sizeof line, "%s : %d (min %2d) (max %2d) (single %4.2f): %s", row.name,
                  row.count, minimum, maximum, single, kBar + (10 - barLength));
    DEBUG_trace(line);
}

} // namespace game_loop_detail

// ---- LoopCounters --------------------------------------------------------------------------

void LoopCounters::Count(int index) {
    if (index >= 0 && index < LOOPCOUNT_COUNT) ++game_loop_detail::gRows[index].count;
}

int LoopCounters::Get(int index) {
    return index >= 0 && index < LOOPCOUNT_COUNT ? game_loop_detail::gRows[index].count : 0;
}

void LoopCounters::Reset() {
    using namespace game_loop_detail;
    for (CounterRow& row : gRows) {
        row.count = 0;
        row.filled = 0;
        std::memset(row.history, 0, sizeof row.history);
    }
    gLastStatsUnit = 0;
}

void LoopCounters::ReportStatistics() {
    using namespace game_loop_detail;
    if (gMainLoopStatistics.Get() != 1) return;
    const uint64_t unit = LoopClock::RawNow() / (LoopClock::Frequency() / 100);
    if (unit == gLastStatsUnit) return;
    gLastStatsUnit = unit;
    const int renders = gRows[LOOPCOUNT_RENDERS].count;
    for (CounterRow& row : gRows) {
        std::memmove(row.history + 1, row.history, sizeof(int) * (kHistory - 1));
        row.history[0] = row.count;
        if (row.filled < kHistory) ++row.filled;
        traceRow(row, renders);
    }
    for (CounterRow& row : gRows)
        row.count = 0;
}

void LOOP_countEvent(int index) {
    LoopCounters::Count(index);
}

void LOOP_setInputCommand(LoopInputCommand command) {
    game_loop_detail::gInputCommand = command;
}

void LOOP_setSleep(LoopSleep sleep) {
    game_loop_detail::gSleep = sleep;
}

// ---- GameLoop ------------------------------------------------------------------------------

GameLoop::GameLoop(const LoopRateRecord& offline, const LoopRateRecord& network)
    : offline_(offline), network_(network) {
    game_loop_detail::gCurrent = this;
    LoopClock::Create();
    DisplayClock::Create();
    const LoopRateRecord& rates = RatesInForce();
    ticker_ = new game_loop_detail::OwnedTicker(rates.ticksPerSecond, rates.maxTicksCounted, false);
    lastRenderRaw_ = LoopClock::RawNow();
}

GameLoop::~GameLoop() {
    delete ticker_;
    DisplayClock::Destroy();
    LoopClock::Destroy();
    game_loop_detail::gCurrent = nullptr;
}

GameLoop* GameLoop::current() {
    return game_loop_detail::gCurrent;
}

const LoopRateRecord& GameLoop::RatesInForce() const {
    return COMM_isNetworkGame() ? network_ : offline_;
}

int GameLoop::run(GameLoop& loop) {
    using game_loop_detail::input;
    LoopClock::Reset();
    DisplayClock::Reset();
    loop.Enter();
    // Again, so that the time spent in Enter (loading) is not counted.
    LoopClock::Reset();
    DisplayClock::Reset();
    input(INPUTCMD_ENABLE);
    input(INPUTCMD_CLEAR);

    LoopTicker& ticker = *loop.ticker_;
    bool firstFrame = true;
    do {
        if (!firstFrame) loop.waitForNextTick();
        firstFrame = false;
        loop.ticksRunThisFrame_ = 0;
        loop.rendersThisFrame_ = 0;
        const LoopRateRecord& rates = loop.RatesInForce();
        if (ticker.Rate() != rates.ticksPerSecond) ticker.SetRate(rates.ticksPerSecond);

        if (loop.PreFrame() != 0) continue;

        LoopClock::Advance();
        // A frame-stepped (headless) run has no mixer thread: the frame's sound is rendered here.
        if (LoopClock::IsFrameStepped()) SND_serviceOutput();
        const bool resync = loop.Resync();
        if (!rates.countOnlyWhenIdle || resync || loop.pendingTicks_ == 0) {
            if (resync && ticker.IsDue()) ticker.ResyncToNow();
            loop.pendingTicks_ += ticker.CountDueTicks();
        }

        DEBUG_trace();
        SYNCTASK_poll(0);
        DEBUG_trace();

        while (!loop.IsDone() && loop.ticksRunThisFrame_ < rates.maxTicksRun &&
               loop.pendingTicks_ >= 1 && input(INPUTCMD_FETCH_FRAME) != 0) {
            LoopCounters::Count(LOOPCOUNT_TICKER_TICKS);
            loop.runTickerTick(rates);
        }

        if (!loop.IsDone() && loop.rendersThisFrame_ < rates.maxRendersPerFrame) {
            if (loop.ticksRunThisFrame_ > 0 || !rates.renderOnlyAfterTick) loop.render();
        }
        loop.PostFrame();
    } while (!loop.IsDone());
    return loop.Exit();
}

// With nothing counted and waiting to run, the next frame has nothing to do before the ticker's
// next tick: sleeping until then keeps a loop on real time from holding a core busy. A frame-
// stepped loop's time does not pass by waiting, so it runs on at once.
void GameLoop::waitForNextTick() {
    // A network game that ran no tick last frame waits for the other machines: its next frame
    // of inputs (or the end of the trouble that held its ticks) can only come with the comm
    // layer's next service. It blocks until then instead of asking again at once.
    if (ticksRunThisFrame_ == 0 && COMM_isNetworkGame() &&
        (pendingTicks_ != 0 || COMM_isConnectionTroubled()) && COMM_waitForPeers(20))
        return;
    if (LoopClock::IsFrameStepped() || pendingTicks_ != 0) return;
    sleepFor(LoopClock::SecondsUntil(ticker_->NextDue()));
}

// Sleeps up to one ticker period (whatever the clock says), in whole milliseconds rounded up: a
// tick that falls due a fraction of a millisecond late is counted by loop time all the same,
// whereas rounding down would spin for the remainder. With an injected clock and no replacement
// sleep nothing waits: real time would not move that clock.
void GameLoop::sleepFor(double seconds) {
    using game_loop_detail::gSleep;
    if (!gSleep && port::clockIsInjected()) return;
    if (seconds > double(ticker_->Period())) seconds = double(ticker_->Period());
    const uint32_t ms = seconds > 0.0 ? uint32_t(std::ceil(seconds * 1000.0)) : 0u;
    if (ms == 0) return;
    if (gSleep)
        gSleep(ms);
    else
        port::sleepMs(ms);
}

// Only the last tick counted is spread: a backlog is caught up at once.
bool GameLoop::spreadsThisTick(const LoopRateRecord& rates) const {
    return rates.stepsPerTick > 1 && !rates.renderBetweenSteps && pendingTicks_ == 0 &&
           !LoopClock::IsFrameStepped() && SpreadsSteps();
}

// Step `step` of the tick now running has its share of the tick's period: the tick fell due one
// period before the ticker's next due time. The clock is brought up to date after the wait, so
// that the display clock moves on for the frame drawn after this step.
void GameLoop::waitForStep(int step, const LoopRateRecord& rates) {
    const float period = ticker_->Period();
    const float due =
        ticker_->NextDue() - period + period * float(step) / float(rates.stepsPerTick);
    sleepFor(LoopClock::SecondsUntil(due));
    LoopClock::Advance();
}

void GameLoop::runTickerTick(const LoopRateRecord& rates) {
    --pendingTicks_;
    TickBegin();
    const bool spread = spreadsThisTick(rates);
    for (int step = 0; step < rates.stepsPerTick && !IsDone(); ++step) {
        // The frame of the step before is drawn, and this step waits for its time.
        if (spread && step > 0 && rendersThisFrame_ < rates.maxRendersPerFrame - 1) {
            render();
            if (IsDone()) break;
            waitForStep(step, rates);
        }
        LoopCounters::Count(LOOPCOUNT_TICK_CALLS);
        ++ticksRunThisFrame_;
        ++ticksSinceRender_;
        Tick();
        if (rates.renderBetweenSteps && rendersThisFrame_ < rates.maxRendersPerFrame - 1) {
            if (SkipCatchUpRender())
                ++rendersThisFrame_;
            else
                render();
        }
    }
}

void GameLoop::render() {
    DisplayClock::Update();
    Frame();
    LoopCounters::Count(LOOPCOUNT_RENDERS);
    LoopCounters::ReportStatistics();
    // Every rendered frame is a frame of the scene renderer, presented at its end (nothing when
    // no display is open). A loop whose Render ends and begins frames itself is left to it: a
    // frame begun here would be presented blank by that Render, between two of its frames.
    const bool wrap = !DrawsOwnFrames();
    if (wrap) SGR_beginFrame(1);
    Render();
    if (wrap) SGR_endFrame();
    AfterRender();
    ++rendersThisFrame_;
    ticksSinceRender_ = 0;
    const uint64_t raw = LoopClock::RawNow();
    frameTime_ = float(double(raw - lastRenderRaw_) / double(LoopClock::Frequency()));
    lastRenderRaw_ = raw;
}

// ---- Rate records of the two concrete loops ------------------------------------------------

void LOOP_matchRates(LoopRateRecord& offline, LoopRateRecord& network) {
    const bool modem = SettingsDatabase::Instance().GetInt("IS_MODEM_GAME", 1) != 0;
    offline = LoopRateRecord{};
    offline.ticksPerSecond = 30;
    offline.stepsPerTick = 2;
    offline.maxTicksCounted = 6;
    offline.maxTicksRun = 10;
    offline.maxRendersPerFrame = 2;
    offline.countOnlyWhenIdle = true;

    network = LoopRateRecord{};
    network.ticksPerSecond = modem ? 20 : 30;
    network.stepsPerTick = modem ? 3 : 2;
    network.maxTicksCounted = 6;
    network.maxTicksRun = 10;
    network.maxRendersPerFrame = 2;
    network.renderOnlyAfterTick = true;
}

void LOOP_frontEndRates(LoopRateRecord& offline, LoopRateRecord& network) {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const bool video = settings.GetInt("VIDEO_MODE", 1) != 0;
    const bool fullRateOnline = settings.GetInt("ONLINE/RUN_60_FPS_FE", 1) != 0;
    offline = LoopRateRecord{};
    offline.ticksPerSecond = video ? 50 : 60;
    offline.stepsPerTick = 1;
    offline.maxTicksCounted = 1;
    offline.maxTicksRun = 1;
    offline.maxRendersPerFrame = 1;

    network = offline;
    if (!fullRateOnline) {
        network.ticksPerSecond = video ? 17 : 20;
        network.stepsPerTick = 3;
        network.maxTicksRun = 3;
    }
}
