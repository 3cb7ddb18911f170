/*
 * Charges counter ticks to timers through nested scopes, turns them into bar heights once a frame
 * and draws the bars as an overlay. Scopes add to a timer's ticks; Tick, hooked to the display's
 * present, measures the frame and hands it to Update, which stores one sample per linked timer,
 * advances the ring index and draws if the overlay is on. The shared state sits in gProfiler.
 * Timers and scopes are linked by raw pointer and owned elsewhere, so a timer must be unlinked,
 * and a scope ended, before it goes away.
 */
#include "gfx/profile/profiler.h"

#include "gfx/device/display.h"
#include "gfx/device/viewport.h"
#include "gfx/draw/prim_batch.h"
#include "image/bitfont.h"
#include "platform/cpu.h"
#include "platform/timer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace profiler_detail {

using namespace QVGL;

// The sum of a timer that took the whole of each of the last 32 frames, which Percentage reads as
// 100.
constexpr float kWholeFrame = ProfileTimer::kBarHeight * ProfileTimer::kSamples; // 1280
constexpr float kOriginX = 40.0f, kOriginY = 380.0f;
constexpr float kColumn = 34.0f, kRow = 52.0f;
constexpr float kBoxWidth = 32.0f, kBoxHeight = 40.0f;
// Half a second of the core timer at its usual 100 ticks a second.
constexpr uint32_t kBlinkTicks = 50;

struct State {
    // Head of the timer list, newest first.
    ProfileTimer* timers = nullptr;
    ProfileScope* current = nullptr;
    // The sample slot written next, which is also the oldest one held.
    uint32_t frameIndex = 0;
    uint64_t lastTick = 0;
    uint8_t skip = 1;
    bool overlay = false, currentOnly = false, autoCycle = true;
    ProfileTimer* selected = nullptr;
    uint32_t lastCycle = 0;
    PrimBatch batch{};
    bool batchMade = false;
    Profiler::CounterSource source = nullptr;
};
State gProfiler;

// The program's own timers and the scope current from start-up.
ProfileTimer gProfilerTimer, gUnprofiledTimer;
ProfileScope gUnprofiledScope;
bool gProfilerInitialised = false;

// Leaves out timers with no ticks for 32 frames. One with a trigger time whose peak has not passed
// 0.5 (1.25% of a frame) is left out too and its trigger time moved to now, so its blinking counts
// from about when the peak first passes that mark.
bool skippedTimer(ProfileTimer* t) {
    if (t->framesWithoutTicks >= ProfileTimer::kSamples) return true;
    if (t->triggerTime != 0 && t->peak <= 0.5f) {
        t->triggerTime = TIMER_getcount();
        return true;
    }
    return false;
}

// Calls place(timer, x, y) for every timer the overlay shows, in columns from the origin.
template <class Place> void layoutTimers(float screenWidth, float screenHeight, Place&& place) {
    float x = kOriginX, y = kOriginY;
    bool first = true;
    // Rows grow away from the nearer screen edge: at height 720 the origin 380 lies below the
    // middle and rows go up, at 1080 they go down.
    const float rowStep = kOriginY > screenHeight / 2.0f ? -kRow : kRow;
    for (ProfileTimer* t = gProfiler.timers; t; t = t->next) {
        if (skippedTimer(t)) continue;
        if (!first) {
            x += kColumn;
            // Wraps before a box would cross the right edge. At width 640 a row holds 17 boxes:
            // the last starts at 584, and one at 618 would end at 650.
            if (x + kBoxWidth > screenWidth) {
                x = kOriginX;
                y += rowStep;
            }
        }
        first = false;
        place(t, x, y);
    }
}

void overlayQuad(PrimBatch& b, float x0, float y0, float x1, float y1, uint32_t colour) {
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners)
        b.AddVertex(c[0], c[1], 0.0f, 1.0f, colour);
}

// The overlay's viewport covers the whole target. It is made for each overlay and ended with it,
// so that it never outlives the target it was made on.
ViewPort* makeOverlayViewport(RenderTarget* target, float width, float height) {
    ViewPort* viewport = target->CreateViewPort();
    if (!viewport) return nullptr;
    viewport->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
    viewport->SetOrthoProjection(0.0f, 1.0f);
    return viewport;
}

} // namespace profiler_detail

namespace QVGL {

using namespace profiler_detail;

// ---- Timers and scopes ---------------------------------------------------------------------

void ProfileTimer::Init(const char* timerName, uint32_t timerColour) {
    *this = ProfileTimer{};
    // The pointer is kept, not the text, so the name must live as long as the timer.
    name = timerName;
    colour = timerColour;
    // The timer must not be linked already: for the list's head this would make next point to
    // itself, and the walks would never end.
    next = gProfiler.timers;
    gProfiler.timers = this;
}

// Walks the links rather than the timers, so the head needs no case of its own. End the scopes
// that charge the timer first, as they keep their pointer to it.
void ProfileTimer::Unlink() {
    for (ProfileTimer** link = &gProfiler.timers; *link; link = &(*link)->next)
        if (*link == this) {
            *link = next;
            break;
        }
    if (gProfiler.selected == this) gProfiler.selected = nullptr;
    next = nullptr;
}

// Scales the ticks to a bar: 100 of 400 frame ticks give 10 of 40. A frame of zero ticks gives 0
// instead of a division by zero. The peak and the largest values only grow until Init clears them.
void ProfileTimer::AddSample(uint32_t frameTicks) {
    float bar = 0.0f;
    if (ticks > 0) {
        if (ticks > largestTicks) largestTicks = ticks;
        framesWithoutTicks = 0;
        bar = frameTicks ? float(double(ticks) / double(frameTicks) * kBarHeight) : 0.0f;
        if (bar > peak) peak = bar;
    } else if (framesWithoutTicks < kSamples) {
        framesWithoutTicks += 1;
    }
    // The mask wraps the index only because kSamples is a power of two.
    const uint32_t i = gProfiler.frameIndex & (kSamples - 1);
    // The slot still holds the sample from 32 frames ago, so adding the difference keeps the sum
    // right without adding up the ring; it must come before the slot is overwritten.
    sum += bar - samples[i];
    samples[i] = bar;
    series[i] = float(ticks);
    if (series[i] > seriesMax) seriesMax = series[i];
}

void ProfileScope::Begin(ProfileTimer* t) {
    // One reading both closes the old scope and opens the new one, so no tick between them is lost
    // or charged twice.
    const uint64_t now = Profiler::ReadCounter();
    ProfileScope* current = gProfiler.current;
    if (current && current->running) {
        if (current->timer) current->timer->ticks += uint32_t(now - current->start);
        current->running = 0;
        current->interrupter = this;
    }
    timer = t;
    interrupted = current;
    interrupter = nullptr;
    start = now;
    running = 1;
    gProfiler.current = this;
}

// Scopes must end in the reverse order of their Begin, since the interrupted scope becomes current
// whatever is current now. Its start moves to now, which keeps the inner time out of it: 30 ticks,
// an inner scope of 50, then 20 charge the outer timer 50.
void ProfileScope::End() {
    const uint64_t now = Profiler::ReadCounter();
    if (running && timer) timer->ticks += uint32_t(now - start);
    running = 0;
    ProfileScope* previous = interrupted;
    interrupted = nullptr;
    gProfiler.current = previous;
    if (previous) {
        previous->interrupter = nullptr;
        previous->start = now;
        previous->running = 1;
    }
}

// ---- Profiler ------------------------------------------------------------------------------

namespace Profiler {

void SetCounterSource(CounterSource source) {
    gProfiler.source = source;
}

uint64_t ReadCounter() {
    return gProfiler.source ? gProfiler.source() : SYS_rdtsc();
}

void Init() {
    if (gProfilerInitialised) return;
    gProfilerInitialised = true;
    // Linked before the program's other timer and any added later, so it comes after them in the
    // list and its label can count what they drew.
    gProfilerTimer.Init("PROFILER", 0xFF00AAAAu);
    gUnprofiledTimer.Init("UNPROFILED", 0xFFFFFF50u);
    // Never ended, so it lies under the other scopes and takes the time that none of them covers.
    gUnprofiledScope.Begin(&gUnprofiledTimer);
    gProfiler.skip = 1;
    SetPresentHook(&Tick);
}

void Shutdown() {
    // Unhooked first, so that no present ticks the cleared state.
    SetPresentHook(nullptr);
    ResetForTests();
}

ProfileTimer* ProfilerTimer() {
    return gProfilerInitialised ? &gProfilerTimer : nullptr;
}
ProfileTimer* UnprofiledTimer() {
    return gProfilerInitialised ? &gUnprofiledTimer : nullptr;
}

void Tick() {
    const uint64_t now = ReadCounter();
    const uint32_t frameTicks = uint32_t(now - gProfiler.lastTick);
    gProfiler.lastTick = now;
    ProfileScope scope;
    scope.Begin(&gProfilerTimer);
    // On the first tick lastTick is still 0, so the difference is not the length of a frame.
    if (gProfiler.skip)
        gProfiler.skip = 0;
    else
        Update(frameTicks);
    // Cleared before the scope ends, so this tick's own cost lands in the next frame's ticks. That
    // matches frameTicks, which runs from the start of one tick to the start of the next.
    for (ProfileTimer* t = gProfiler.timers; t; t = t->next)
        t->ticks = 0;
    scope.End();
}

void Update(uint32_t frameTicks) {
    for (ProfileTimer* t = gProfiler.timers; t; t = t->next)
        t->AddSample(frameTicks);
    // Advanced after every timer has stored its sample and before drawing, so Draw finds the
    // oldest sample at the index.
    gProfiler.frameIndex = (gProfiler.frameIndex + 1) & (ProfileTimer::kSamples - 1);
    if (gProfiler.overlay) Draw();
}

// A sum of 320 of 1280 gives 25. For "PROFILER", a sum of 64 with 1024 drawn before it becomes 64
// + 256 = 320, also 25. The timer is recognised by its name, not its address.
float Percentage(const ProfileTimer* timer, float sumDrawnBefore) {
    if (!timer) return 0.0f;
    float sum = timer->sum;
    if (timer->name && std::strcmp(timer->name, "PROFILER") == 0)
        sum += kWholeFrame - sumDrawnBefore;
    return sum * 100.0f / kWholeFrame;
}

// The limits lie where rounding would need another digit: 0.994 prints ".99" but 0.996 prints
// "1.0", and 9.94 prints "9.9" but 9.96 prints "10".
int FormatPercentage(float p, char* out, size_t size) {
    if (p < 0.995f) {
        std::snprintf(out, size, ".%02d", int(std::lround(p * 100.0f)));
        return 0;
    }
    if (p < 9.95f) {
        std::snprintf(out, size, "%.1f", double(p));
        return 0;
    }
    std::snprintf(out, size, "%.0f", double(p));
    return 4;
}

// Goes over the same layout three times, for boxes, bars and labels, so the passes must agree on
// which timers are shown.
void Draw() {
    RenderTarget* target = Context::GetCurrentTarget();
    if (!target) return;
    float width = 0.0f, height = 0.0f;
    target->GetSize(&width, &height);
    // Made on the first draw that has a target; if creation fails, the next draw tries again.
    if (!gProfiler.batchMade) {
        gProfiler.batch.Init();
        if (!gProfiler.batch.Create()) return;
        GeoPrimState state = gProfiler.batch.State();
        state.SetDepthTestMethod(8);
        gProfiler.batch.SetState(state);
        gProfiler.batchMade = true;
    }
    const uint32_t now = TIMER_getcount();
    PrimBatch& b = gProfiler.batch;
    ViewPort* viewport = makeOverlayViewport(target, width, height);
    if (!viewport) return;
    viewport->Begin();
    // Backgrounds.
    b.SetPrimType(4);
    layoutTimers(width, height, [&](ProfileTimer* t, float x, float y) {
        uint32_t colour = t == gProfiler.selected ? 0xFF505050u : 0xFF000000u;
        // Blinks for 50 core timer ticks after the trigger, red in every other span of 8: at 16 to
        // 23, not at 24 to 31.
        if (t->triggerTime != 0 && now - t->triggerTime < kBlinkTicks && (now / 8) % 2 == 0)
            colour = 0xFFAA0000u;
        overlayQuad(b, x, y, x + kBoxWidth, y + kBoxHeight, colour);
    });
    // Bars, from the bottom of each box.
    layoutTimers(width, height, [&](ProfileTimer* t, float x, float y) {
        const float bottom = y + kBoxHeight;
        if (gProfiler.currentOnly) {
            b.SetPrimType(4);
            // The mean of the 32 samples: a sum of 320 gives a bar 10 high.
            overlayQuad(b, x, bottom - t->sum / ProfileTimer::kSamples, x + kBoxWidth, bottom,
                        t->colour);
            return;
        }
        b.SetPrimType(2);
        for (int i = 0; i < ProfileTimer::kSamples; ++i) {
            // Oldest on the left, newest on the right: at frame index 5 the slots run 5 to 31,
            // then 0 to 4.
            const float h = t->samples[(gProfiler.frameIndex + uint32_t(i)) & 31u];
            b.AddVertex(x + float(i), bottom, 0.0f, 1.0f, t->colour);
            b.AddVertex(x + float(i), bottom - h, 0.0f, 1.0f, t->colour);
        }
    });
    b.Flush();
    // Labels.
    uint8_t* font = BITFONT_builtinFont();
    float drawnBefore = 0.0f;
    layoutTimers(width, height, [&](ProfileTimer* t, float x, float y) {
        char text[16];
        const int shift = FormatPercentage(Percentage(t, drawnBefore), text, sizeof text);
        // Added after the label is made, so a timer's own sum is not in what was drawn before it.
        drawnBefore += t->sum;
        if (font) BITFONT_printf(font, x + float(shift), y + kBoxHeight + 2.0f, "%s", text);
    });
    if (font && gProfiler.selected && gProfiler.selected->name)
        BITFONT_printf(font, kOriginX, kOriginY - 14.0f, "%s", gProfiler.selected->name);
    viewport->End();
    target->DestroyViewPort(viewport);
    // Moves the selection on after drawing, so it shows from the next draw. It follows the whole
    // list, including timers the overlay leaves out, and starts again at the head.
    if (gProfiler.autoCycle && now - gProfiler.lastCycle >= kBlinkTicks) {
        gProfiler.lastCycle = now;
        gProfiler.selected = gProfiler.selected && gProfiler.selected->next
                                 ? gProfiler.selected->next
                                 : gProfiler.timers;
    }
}

ProfileTimer* Timers() {
    return gProfiler.timers;
}
ProfileScope* CurrentScope() {
    return gProfiler.current;
}
uint32_t FrameIndex() {
    return gProfiler.frameIndex;
}
void SetOverlayEnabled(bool on) {
    gProfiler.overlay = on;
}
bool OverlayEnabled() {
    return gProfiler.overlay;
}
void SetShowCurrentOnly(bool on) {
    gProfiler.currentOnly = on;
}
void SetAutoCycle(bool on) {
    gProfiler.autoCycle = on;
}
// Null selects nothing. With auto-cycling on, the choice lasts only until the next step.
void Select(ProfileTimer* timer) {
    gProfiler.selected = timer;
}
ProfileTimer* Selected() {
    return gProfiler.selected;
}

void ResetForTests() {
    // Released before the state is overwritten, which would forget that the batch was made. The
    // counter source is carried over.
    if (gProfiler.batchMade) gProfiler.batch.Release();
    const CounterSource source = gProfiler.source;
    gProfiler = State{};
    gProfiler.source = source;
    gProfilerTimer = ProfileTimer{};
    gUnprofiledTimer = ProfileTimer{};
    gUnprofiledScope = ProfileScope{};
    gProfilerInitialised = false;
}

} // namespace Profiler
} // namespace QVGL
