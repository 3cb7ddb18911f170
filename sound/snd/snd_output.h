// The library's output: device detection, the output ring and its write-ahead, the render loop
// in 10 ms ticks, and the mixer thread.
#pragma once
#include <cstdint>
#include <memory>

namespace port::sound {
class OutputDevice;
struct Capabilities;
} // namespace port::sound

// The device the library detects and opens next (taken over by the library). Without one it picks
// SDL2 audio when there is a display and "HEADLESS" is not 1, else a null device on the port clock
// (writing a WAV file when the setting "SOUND_WAV_FILE" names one).
// False (the device is dropped) while an output is open.
bool SND_setOutputDevice(std::unique_ptr<port::sound::OutputDevice> device);
// The device in use (null before detection).
port::sound::OutputDevice* SND_outputDevice();
// Off: SND_init starts no mixer thread and the caller services the output itself.
void SND_setMixerThreadEnabled(bool enabled);
bool SND_mixerThreadRunning();
// The millisecond clock the service times its cycles with (null: the real monotonic clock).
void SND_setOutputClock(uint32_t (*clock)());
// The nanosecond clock the headless devices drain on (null: the port clock). A headless run whose
// game time advances by whole frames installs its loop clock, so what is heard (and written to a
// WAV file) keeps the game's time however fast the game runs.
void SND_setHeadlessClock(uint64_t (*clock)());
// A headless run's output: no mixer thread, its cycles rendered on the run's own clock. The
// sound services and the streams' reads then keep that clock's pace, not the machine's.
bool SND_outputOnRunClock();

// One service of the output ring, under the lock: renders up to the write-ahead target.
void SND_serviceOutput();

// The schedule of 10 ms render ticks: each a multiple of 16 frames, the total within 16 frames of
// exact; and whether the module tick is due at each.
struct SndTickSchedule {
    uint32_t scheduleCounter = 0;
    uint32_t scheduledFrames = 0;
    float moduleAccumulator = 0.1f;
    int lastModuleTick = 0;
    // Starts a tick: its length in frames; *moduleTickDue when the modules run at it.
    uint32_t startTick(uint32_t rate, float cycleFraction, bool* moduleTickDue);
};

// The timing of the write-ahead, in milliseconds.
struct SndOutputTiming {
    float baseLatency = 30.0f;
    float jitter = 15.0f;
    uint16_t peakInterval = 15;
    uint32_t longestRecent = 10;
    int16_t countdown = 0;
    // Takes the interval since the previous cycle started.
    void update(uint32_t intervalMs);
};

struct SndOutputStats {
    uint32_t bufferFrames;
    uint32_t writePosition;
    uint64_t cycles;
    uint64_t framesRendered;
    float jitter;
};
SndOutputStats SND_outputStats();

// Used by the library: detection fills the detected capabilities; open and stop around the
// mixer thread.
int SND_detectOutput(uint8_t* maxOutputChannels, uint8_t* maxHardwareVoices, uint8_t* reverb);
int SND_openOutput();
void SND_stopOutput();
int SND_outputLatencyMs();
void SND_resetOutputChoice();
// How deep the calling thread holds the library lock.
int SND_lockDepth();
