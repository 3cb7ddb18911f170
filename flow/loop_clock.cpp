#include "flow/loop_clock.h"

#include "flow/game_loop.h"
#include "flow/match_control.h"
#include "port/os/clock.h"
#include "pres/presentation.h"

#include <cmath>

namespace loop_clock_detail {

LoopClock* gClock = nullptr;
DisplayClock* gDisplayClock = nullptr;
LoopTicker* gFirstTicker = nullptr;

// Frame-stepped mode outlives the clocks: it is a property of the run, not of one loop.
bool gFrameStepped = false;
uint64_t gSteppedRaw = 0;

// Hold flag set while the in-match menu is open: the display clock stands still.
constexpr uint32_t kHoldPresentation = 0x10;

// The two clocks are singletons made the same way: once, on the first Create, and dropped by
// Destroy. `make` runs inside the clock's own Create, where its private constructor is reachable.
template <class Clock, class Make> Clock* createOnce(Clock*& slot, Make make) {
    if (!slot) slot = make();
    return slot;
}
template <class Clock> void destroy(Clock*& slot) {
    delete slot;
    slot = nullptr;
}

float stepPeriod() {
    GameLoop* loop = GameLoop::current();
    LoopTicker* ticker = loop ? loop->Ticker() : LoopTicker::First();
    return ticker ? ticker->Period() : 0.0f;
}

} // namespace loop_clock_detail

// ---- LoopClock -----------------------------------------------------------------------------

LoopClock* LoopClock::Create() {
    return loop_clock_detail::createOnce(loop_clock_detail::gClock, [] { return new LoopClock(); });
}

void LoopClock::Destroy() {
    loop_clock_detail::destroy(loop_clock_detail::gClock);
}

LoopClock* LoopClock::Instance() {
    return loop_clock_detail::gClock;
}

void LoopClock::Reset() {
    using namespace loop_clock_detail;
    if (!gClock) return;
    gClock->lastRaw_ = RawNow();
    gClock->now_ = 0.0f;
    gClock->minimumRawStep_ = Frequency() / uint64_t(gClock->divisor_);
    for (LoopTicker* t = gFirstTicker; t; t = t->next_)
        t->nextDue_ = 0.0f;
}

void LoopClock::rebaseIfPastSpan() {
    using namespace loop_clock_detail;
    if (now_ <= span_) return;
    now_ -= span_;
    for (LoopTicker* t = gFirstTicker; t; t = t->next_)
        t->nextDue_ -= span_;
    // The display clock measures its deltas against loop time; without this it would lose the
    // frame in which the loop clock moves back.
    DisplayClock::Rebase(span_);
}

void LoopClock::Advance() {
    using namespace loop_clock_detail;
    LoopClock* c = gClock;
    if (!c) return;

    if (gFrameStepped) {
        const float period = stepPeriod();
        gSteppedRaw += uint64_t(std::llround(double(period) * double(Frequency())));
        c->lastRaw_ = gSteppedRaw;
        if (!c->frozen_) {
            c->now_ += period;
            c->rebaseIfPastSpan();
        }
        return;
    }

    // 64-bit raw values: the clock never wraps, so a stall of any length reads as what it was.
    const uint64_t raw = RawNow();
    const uint64_t passed = raw - c->lastRaw_;
    if (passed <= c->minimumRawStep_) return;
    // A gap of a second or more (the process was stopped, a debugger, a long load) is not
    // added at all: the loop carries on as if no time had passed.
    if (!c->frozen_ && passed < Frequency()) {
        c->now_ += float(double(passed) / double(Frequency()));
        c->rebaseIfPastSpan();
    }
    c->lastRaw_ = raw;
}

float LoopClock::Now() {
    using namespace loop_clock_detail;
    return gClock ? gClock->now_ : 0.0f;
}

double LoopClock::SecondsUntil(float loopTime) {
    using namespace loop_clock_detail;
    if (!gClock || gClock->frozen_) return 0.0;
    const double passed = double(RawNow() - gClock->lastRaw_) / double(Frequency());
    const double left = double(loopTime) - double(gClock->now_) - passed;
    return left > 0.0 ? left : 0.0;
}

uint64_t LoopClock::RawNow() {
    using namespace loop_clock_detail;
    return gFrameStepped ? gSteppedRaw : port::clockNowNs();
}

uint64_t LoopClock::Frequency() {
    return port::kClockFrequency;
}

void LoopClock::Freeze() {
    using namespace loop_clock_detail;
    if (gClock) gClock->frozen_ = true;
}

void LoopClock::Unfreeze() {
    using namespace loop_clock_detail;
    if (gClock) gClock->frozen_ = false;
}

bool LoopClock::IsFrozen() {
    using namespace loop_clock_detail;
    return gClock && gClock->frozen_;
}

void LoopClock::StepRaw(uint64_t ns) {
    using namespace loop_clock_detail;
    if (gFrameStepped) gSteppedRaw += ns;
}

void LoopClock::SetFrameStepped(bool on) {
    using namespace loop_clock_detail;
    if (gFrameStepped == on) return;
    gFrameStepped = on;
    // The raw reference changes meaning with the mode; take it afresh so that the first
    // advance in the new mode does not read a jump between the two time bases.
    if (gClock) gClock->lastRaw_ = RawNow();
}

bool LoopClock::IsFrameStepped() {
    return loop_clock_detail::gFrameStepped;
}

// ---- LoopTicker ----------------------------------------------------------------------------

LoopTicker::LoopTicker(int32_t rate, int32_t maxTicksPerCount, bool dropBacklog)
    : maxTicksPerCount_(maxTicksPerCount), dropBacklog_(dropBacklog) {
    SetRate(rate);
    nextDue_ = LoopClock::Now();
    next_ = loop_clock_detail::gFirstTicker;
    loop_clock_detail::gFirstTicker = this;
}

LoopTicker::~LoopTicker() {
    for (LoopTicker** link = &loop_clock_detail::gFirstTicker; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

void LoopTicker::SetRate(int32_t rate) {
    // A rate below 1 would give an infinite period; run such a ticker at one tick a second.
    rate_ = rate;
    period_ = 1.0f / float(rate > 0 ? rate : 1);
}

bool LoopTicker::IsDue() const {
    return nextDue_ <= LoopClock::Now();
}

void LoopTicker::ResyncToNow() {
    nextDue_ = LoopClock::Now();
}

int LoopTicker::CountDueTicks() {
    const float now = LoopClock::Now();
    int i = 0;
    int counted = 0;
    while (nextDue_ <= now && i < maxTicksPerCount_) {
        nextDue_ += period_;
        ++i;
        if (TickDue()) ++counted;
    }
    if (dropBacklog_ || i >= maxTicksPerCount_) nextDue_ = now + period_;
    return counted;
}

LoopTicker* LoopTicker::First() {
    return loop_clock_detail::gFirstTicker;
}

// ---- DisplayClock --------------------------------------------------------------------------

DisplayClock* DisplayClock::Create() {
    return loop_clock_detail::createOnce(loop_clock_detail::gDisplayClock,
                                         [] { return new DisplayClock(); });
}

void DisplayClock::Destroy() {
    loop_clock_detail::destroy(loop_clock_detail::gDisplayClock);
}

DisplayClock* DisplayClock::Instance() {
    return loop_clock_detail::gDisplayClock;
}

void DisplayClock::Reset() {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    if (!d) return;
    d->displayTime_ = 0.0f;
    d->lastDelta_ = 0.0f;
    d->frameCount_ = 0;
    d->lastLoopTime_ = LoopClock::Now();
}

void DisplayClock::Update() {
    DisplayClockMatchState match;
    match.replayControlActive = BE_isReplayControlActive();
    match.playMode = BE_getPlayMode();
    match.paused = BE_isPaused();
    match.holdFlags = SIM_getHoldFlags();
    match.presentationReplaySpeed = PRES_getReplaySpeed();
    match.matchReplaySpeed = BE_getReplaySpeed();
    UpdateWith(match);
}

void DisplayClock::UpdateWith(const DisplayClockMatchState& match) {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    if (!d) return;
    const float t = LoopClock::Now();
    float delta = t - d->lastLoopTime_;
    d->lastLoopTime_ = t;
    const float previous = d->displayTime_;

    const bool pausedMode = match.playMode == BE_PLAYMODE_PAUSED;
    if (delta <= 0.0f) {
        delta = 0.0f;
    } else if (match.replayControlActive || pausedMode || match.playMode == BE_PLAYMODE_REPLAY) {
        const int32_t speed = pausedMode ? match.presentationReplaySpeed : match.matchReplaySpeed;
        d->displayTime_ += (float(speed) / 65536.0f) * delta;
    } else if (match.paused || (match.holdFlags & loop_clock_detail::kHoldPresentation) != 0) {
        delta = 0.0f;
    } else {
        d->displayTime_ += delta;
    }
    d->lastDelta_ = delta;
    d->frameCount_ =
        int32_t(std::trunc(d->displayTime_ * 60.0f)) - int32_t(std::trunc(previous * 60.0f));
}

void DisplayClock::Rebase(float seconds) {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    if (d) d->lastLoopTime_ -= seconds;
}

float DisplayClock::Time() {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    return d ? d->displayTime_ : 0.0f;
}

float DisplayClock::LastDelta() {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    return d ? d->lastDelta_ : 0.0f;
}

int32_t DisplayClock::FrameCount() {
    DisplayClock* d = loop_clock_detail::gDisplayClock;
    return d ? d->frameCount_ : 0;
}

int LOOP_getFrameSixtieths() {
    return DisplayClock::FrameCount();
}
