// The frame profiler: named timers charged by nested timing scopes with the processor's
// time-stamp counter, the last 32 frames of each kept as bar heights (40 = a whole frame), and
// a bar overlay of them drawn while enabled. The display's present ticks it once a frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace QVGL {

class ProfileTimer {
  public:
    static constexpr int kSamples = 32;
    static constexpr float kBarHeight = 40.0f;

    // Clears the samples and counters and links the timer first in the list.
    void Init(const char* name, uint32_t colour);
    void Unlink();
    // Turns this frame's ticks into a bar of the frame's ticks at the frame index.
    void AddSample(uint32_t frameTicks);

    const char* name = nullptr;
    float samples[kSamples] = {};
    float series[kSamples] = {}; // the ticks of each frame
    float sum = 0.0f;
    float seriesMax = 0.0f;
    uint32_t colour = 0;
    uint32_t ticks = 0; // charged this frame
    uint32_t largestTicks = 0;
    float peak = 0.0f;
    uint32_t framesWithoutTicks = kSamples;
    uint32_t triggerTime = 0; // core timer ticks, 0 = none
    ProfileTimer* next = nullptr;
};

class ProfileScope {
  public:
    // Stops the current scope (charging it) and makes this one current and running.
    void Begin(ProfileTimer* timer);
    // Charges this scope and makes the one it interrupted current again, from now.
    void End();

    ProfileTimer* timer = nullptr;
    ProfileScope* interrupted = nullptr;
    ProfileScope* interrupter = nullptr;
    uint64_t start = 0;
    uint8_t running = 0;
};

namespace Profiler {

using CounterSource = uint64_t (*)();
// The counter the scopes read (null: the processor's time-stamp counter); tests drive it.
void SetCounterSource(CounterSource source);
uint64_t ReadCounter();

// The program's two timers, "PROFILER" and "UNPROFILED" (current from now on), the skip flag
// for the first tick, and the display's present hook.
void Init();
void Shutdown();
ProfileTimer* ProfilerTimer();
ProfileTimer* UnprofiledTimer();

// Once a frame: the frame's ticks go to every timer (except on the first tick), then every
// timer's ticks are cleared.
void Tick();
void Update(uint32_t frameTicks);
// The overlay in a viewport of its own over the current target.
void Draw();

ProfileTimer* Timers();
ProfileScope* CurrentScope();
uint32_t FrameIndex();
void SetOverlayEnabled(bool on);
bool OverlayEnabled();
void SetShowCurrentOnly(bool on);
void SetAutoCycle(bool on);
void Select(ProfileTimer* timer);
ProfileTimer* Selected();

// The label of a timer: its percentage of the frame over the last 32 frames. The "PROFILER"
// timer also gets what the timers drawn before it leave of the frame.
float Percentage(const ProfileTimer* timer, float sumDrawnBefore);
// The percentage as the overlay prints it; the extra pixels to the right it is printed at.
int FormatPercentage(float percent, char* out, size_t size);

// Forgets every timer and scope (tests).
void ResetForTests();

} // namespace Profiler
} // namespace QVGL
