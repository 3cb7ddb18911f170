#include "sound/snd/snd_output.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "port/os/clock.h"
#include "port/os/cpu.h"
#include "port/os/process.h"
#include "port/os/thread.h"
#include "port/sound/output_device.h"
#include "sound/dsp/mixer.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"
#include "sound/snd/snd_stream.h"
#include "sound/snd/snd_voice.h"
#include "system/settings_database.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct Output {
    std::unique_ptr<port::sound::OutputDevice> device;
    std::string wavPath; // the WAV file the device writes ("SOUND_WAV_FILE"), empty for none
    bool threadEnabled = true;
    uint32_t (*clock)() = nullptr;
    port::Thread* thread = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> alive{false};
    bool open = false;
    uint32_t bufferFrames = 0;
    uint32_t writePosition = 0;
    uint32_t rate = 0;
    int outputs = 0;
    SndOutputTiming timing;
    SndTickSchedule schedule;
    uint32_t framesLeft = 0;
    uint32_t previousStart = 0;
    uint32_t cycleStart = 0;
    uint64_t cycles = 0;
    uint64_t framesRendered = 0;
    // The processor time spent in the cycles (on the thread that ran them): what the mixer costs,
    // printed when the output closes.
    uint64_t busyNs = 0;
    // On the run's clock the cycles also run the library's services (the streams fed from their
    // files, the speech among them): their time, printed beside the mixer's.
    uint64_t servicesNs = 0;
};
Output gOut;
uint64_t (*gHeadlessClock)() = nullptr;

uint32_t nowMs() {
    if (gOut.clock) return gOut.clock();
    // A headless run's cycles come at its own pace, not the machine's: the intervals between
    // them, which set how far ahead each cycle renders, are read on the same clock as its
    // device's cursors, so that the same run renders the same blocks and sounds the same.
    if (gHeadlessClock) return uint32_t(gHeadlessClock() / 1000000u);
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void chooseDevice() {
    if (gOut.device) return;
    SettingsDatabase& db = SettingsDatabase::Instance();
    const bool headless = db.GetInt("HEADLESS") == 1 || !port::displayAvailable();
    // A headless run can keep what it plays: "SOUND_WAV_FILE" names a WAV file to write.
    const char* wav = db.GetString("SOUND_WAV_FILE");
    const port::sound::NullOutput::Clock clock =
        gHeadlessClock ? gHeadlessClock : &port::clockNowNs;
    // The file is stereo, as a listener plays it, unless "SOUND_WAV_SURROUND" asks for the
    // surround layout the game mixes for.
    gOut.wavPath.clear();
    if (headless && wav && *wav) {
        gOut.device =
            port::sound::createWavOutput(wav, clock, db.GetInt("SOUND_WAV_SURROUND") ? 6 : 2);
        gOut.wavPath = wav;
    } else if (headless)
        gOut.device = std::make_unique<port::sound::NullOutput>(clock);
    else
        gOut.device = port::sound::createSdlOutput();
}

// The WAV file a headless run was asked to keep ("SOUND_WAV_FILE") cannot be made: it is named,
// and the run, which plays on without its sound kept, is not a success.
void reportUnwritableWav() {
    if (gOut.wavPath.empty()) return;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(gOut.wavPath).parent_path();
    const bool folderMissing = !folder.empty() && !std::filesystem::is_directory(folder, error);
    PRINT_printf("SND - \"SOUND_WAV_FILE\" %s cannot be written%s; the run plays without it\n",
                 gOut.wavPath.c_str(), folderMissing ? " (its folder does not exist)" : "");
    SYS_setfailure(1);
}

// Renders frames into an interleaved area, in ticks of 10 ms of output.
void render(int16_t* area, uint32_t frames) {
    const bool heard = gOut.device->heard();
    while (frames > 0) {
        if (gOut.framesLeft == 0) {
            bool moduleTick = false;
            gOut.framesLeft =
                gOut.schedule.startTick(gOut.rate, SND_moduleCycleFraction(), &moduleTick);
            SND_advanceVoices();
            if (moduleTick) {
                SND_runModuleTicks();
                SND_tickStreamRamps();
            }
            if (gOut.framesLeft == 0) gOut.framesLeft = 16; // never at rates the library accepts
        }
        const uint32_t take = gOut.framesLeft < frames ? gOut.framesLeft : frames;
        // A device nobody hears (a headless run keeping no WAV) takes no mix: the voices still
        // move on, end and feed their streams on the same frames, so the game's sound logic runs
        // as it does when heard.
        if (heard)
            SND_mixBlocks(area, int(take));
        else
            SND_mixBlocksUnheard(int(take));
        SND_deliverStreamNotifications();
        area += size_t(take) * size_t(gOut.outputs);
        frames -= take;
        gOut.framesLeft -= take;
        gOut.framesRendered += take;
    }
}

void renderSegment(uint32_t fromFrame, uint32_t frames) {
    if (frames == 0) return;
    port::sound::OutputDevice& d = *gOut.device;
    const uint32_t fb = d.frameBytes();
    void *a = nullptr, *b = nullptr;
    uint32_t an = 0, bn = 0;
    if (!d.lock(fromFrame * fb, frames * fb, &a, &an, &b, &bn)) return;
    render(static_cast<int16_t*>(a), an / fb);
    if (b && bn) render(static_cast<int16_t*>(b), bn / fb);
    d.unlock(a, an, b, bn);
}

void serviceLocked() {
    if (!gOut.open || !gOut.device) return;
    port::sound::OutputDevice& d = *gOut.device;
    ++gOut.cycles;
    const uint32_t status = d.status();
    if ((status & port::sound::kStatusLost) != 0) {
        d.restore();
        return;
    }
    if ((status & port::sound::kStatusPlaying) == 0) {
        d.play();
        return;
    }
    uint32_t playByte = 0, writeByte = 0;
    if (!d.cursors(&playByte, &writeByte)) return;
    const uint32_t cursorFrame = writeByte / d.frameBytes();
    const float ahead = (gOut.timing.baseLatency + gOut.timing.jitter) * 0.001f * float(gOut.rate);
    uint32_t target = (cursorFrame + uint32_t(ahead)) & ~15u;
    target %= gOut.bufferFrames;
    const int64_t distance = int64_t(target) - int64_t(gOut.writePosition);
    const int64_t half = gOut.bufferFrames / 2;
    if ((distance < 0 && distance > -half) || distance > half) return;
    if (distance >= 0) {
        renderSegment(gOut.writePosition, uint32_t(distance));
    } else {
        renderSegment(gOut.writePosition, gOut.bufferFrames - gOut.writePosition);
        renderSegment(0, target);
    }
    gOut.timing.update(nowMs() - gOut.previousStart);
    gOut.writePosition = target;
}

void mixerThread(void*) {
    uint32_t next = nowMs();
    gOut.cycleStart = next;
    while (gOut.running.load(std::memory_order_acquire)) {
        SND_serviceOutput();
        next += 10;
        int32_t delay = int32_t(next - nowMs());
        if (delay < 0 || delay > 200) delay = 1;
        port::threadSleepMs(uint32_t(delay));
    }
    gOut.alive.store(false, std::memory_order_release);
}

} // namespace

uint32_t SndTickSchedule::startTick(uint32_t rate, float cycleFraction, bool* moduleTickDue) {
    ++scheduleCounter;
    moduleAccumulator += cycleFraction;
    // The accumulator wraps at 30; ticks 30 and 0 are one tick, so the wrap adds no module run.
    const int tick = int(moduleAccumulator + 0.5f) % 30;
    if (moduleAccumulator > 30.0f) moduleAccumulator -= 30.0f;
    const bool due = tick != lastModuleTick;
    lastModuleTick = tick;
    if (moduleTickDue) *moduleTickDue = due;
    const uint32_t frames =
        uint32_t(uint64_t(rate) * scheduleCounter / 100 - scheduledFrames) & ~15u;
    scheduledFrames += frames;
    if (scheduleCounter > 30000) scheduleCounter = 0, scheduledFrames = 0;
    return frames;
}

void SndOutputTiming::update(uint32_t interval) {
    if (interval > 300)
        interval = longestRecent;
    else if (interval > longestRecent)
        longestRecent = interval;
    if (interval > peakInterval) {
        peakInterval = uint16_t(interval);
        jitter = float(interval);
    }
    if (--countdown <= 0) {
        if (longestRecent < peakInterval) peakInterval = uint16_t(longestRecent);
        countdown = 3000;
        longestRecent = 10;
        jitter = peakInterval < 10 ? 10.0f : float(peakInterval);
    }
    if (jitter > 200.0f) jitter = 200.0f;
}

bool SND_setOutputDevice(std::unique_ptr<port::sound::OutputDevice> device) {
    if (gOut.open) return false;
    gOut.device = std::move(device);
    return true;
}

port::sound::OutputDevice* SND_outputDevice() {
    return gOut.device.get();
}
void SND_setMixerThreadEnabled(bool enabled) {
    gOut.threadEnabled = enabled;
}
bool SND_mixerThreadRunning() {
    return gOut.alive.load(std::memory_order_acquire);
}
void SND_setOutputClock(uint32_t (*clock)()) {
    gOut.clock = clock;
}

void SND_setHeadlessClock(uint64_t (*clock)()) {
    gHeadlessClock = clock;
}

bool SND_outputOnRunClock() {
    return !gOut.threadEnabled && gHeadlessClock;
}

void SND_resetOutputChoice() {
    if (gOut.open) return;
    gOut.device.reset();
    gOut.threadEnabled = true;
    gOut.clock = nullptr;
}

int SND_detectOutput(uint8_t* maxOutputChannels, uint8_t* maxHardwareVoices, uint8_t* reverb) {
    chooseDevice();
    port::sound::Capabilities caps;
    const int rc = gOut.device->detect(44100, &caps);
    if (rc != 0) return rc;
    // Six outputs are reported as five main outputs (plus the low-frequency one).
    *maxOutputChannels = uint8_t(caps.maxOutputs >= 6   ? 5
                                 : caps.maxOutputs >= 4 ? 4
                                 : caps.maxOutputs >= 2 ? 2
                                                        : 1);
    *maxHardwareVoices = uint8_t(caps.hardwareVoices & 0xFF);
    *reverb = 0; // no output of ours has a hardware reverb
    return 0;
}

int SND_openOutput() {
    chooseDevice();
    const SndSettings& s = SND_settingsInForce();
    gOut.rate = s.outputRate;
    gOut.outputs = SND_outputCount();
    gOut.timing = SndOutputTiming{};
    if (s.latencyClass == 255)
        gOut.timing.baseLatency -= 10.0f;
    else if (s.latencyClass == 1)
        gOut.timing.baseLatency += 20.0f;
    else if (s.latencyClass == 2)
        gOut.timing.baseLatency += 50.0f;
    SndMixerConfig mc{};
    mc.outputRate = s.outputRate;
    mc.voiceCount = s.softwareVoices;
    mc.channels = uint8_t(gOut.outputs);
    mc.interleave = gOut.outputs > 1 ? 1 : 0;
    mc.cpuFlags = SND_cpuFlags();
    mc.voiceEnded = &SND_mixVoiceEnded;
    const int mixed = SND_mixerInit(mc);
    if (mixed != 0) return mixed;
    gOut.bufferFrames = (uint32_t(s.outputRate) * 500 / 16000) * 16;
    const int rc = gOut.device->open(int(gOut.rate), gOut.outputs, gOut.bufferFrames);
    if (rc != 0) {
        reportUnwritableWav();
        SND_mixerShutdown();
        return rc;
    }
    gOut.open = true;
    gOut.schedule = SndTickSchedule{};
    gOut.framesLeft = 0;
    gOut.cycles = gOut.framesRendered = gOut.busyNs = gOut.servicesNs = 0;
    port::sound::OutputDevice& d = *gOut.device;
    void *a = nullptr, *b = nullptr;
    uint32_t an = 0, bn = 0;
    if (d.lock(0, d.ringBytes(), &a, &an, &b, &bn)) {
        std::memset(a, 0, an);
        if (b) std::memset(b, 0, bn);
        d.unlock(a, an, b, bn);
    }
    d.play();
    gOut.writePosition = 0;
    gOut.previousStart = gOut.cycleStart = nowMs();
    PRINT_channel(PRINT_CHANNEL_PROGRESS,
                  "SND - output open: %u Hz, %d outputs, ring of %u frames\n", gOut.rate,
                  gOut.outputs, gOut.bufferFrames);
    if (gOut.threadEnabled) {
        gOut.running.store(true, std::memory_order_release);
        gOut.alive.store(true, std::memory_order_release);
        gOut.thread = port::threadCreate(&mixerThread, nullptr, 0, port::kPriorityTimeCritical);
        if (!gOut.thread) {
            gOut.running = false;
            gOut.alive = false;
            return SND_ERR_DEVICE;
        }
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "SND - mixer thread started\n");
    }
    return 0;
}

void SND_stopOutput() {
    if (gOut.thread) {
        gOut.running.store(false, std::memory_order_release);
        // The thread's last cycle may wait for the lock: let go of it while the thread ends.
        const int depth = SND_lockDepth();
        for (int i = 0; i < depth; ++i)
            SND_unlock();
        port::threadRequestStop(gOut.thread);
        port::threadWait(gOut.thread, port::kWaitInfinite);
        port::threadClose(gOut.thread);
        gOut.thread = nullptr;
        for (int i = 0; i < depth; ++i)
            SND_lock();
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "SND - mixer thread ended\n");
    }
    if (gOut.open) {
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "SND - output closed: %llu cycles, %llu frames rendered, %.3f s mixing, "
                      "%.3f s in the services\n",
                      (unsigned long long)gOut.cycles, (unsigned long long)gOut.framesRendered,
                      double(gOut.busyNs) * 1e-9, double(gOut.servicesNs) * 1e-9);
        gOut.device->close();
        gOut.open = false;
    }
    SND_mixerShutdown();
}

void SND_serviceOutput() {
    // A run that never started the library (a silent one) has no output and no services to run.
    if (!gOut.open && !SND_isInitialised()) return;
    // On the run's clock the cycle is also the services' tick (the core timer's ticks fall at the
    // machine's pace, not the run's); they are not the mixer's cost.
    // Both are timed in the thread's processor time: a wait for the lock or for a processor on a
    // loaded machine is not the mixer's cost.
    if (SND_outputOnRunClock()) {
        const uint64_t served = port::threadCpuNs();
        SND_runServices();
        gOut.servicesNs += port::threadCpuNs() - served;
    }
    gOut.previousStart = gOut.cycleStart;
    gOut.cycleStart = nowMs();
    const uint64_t start = port::threadCpuNs();
    SND_lock();
    serviceLocked();
    SND_unlock();
    gOut.busyNs += port::threadCpuNs() - start;
}

int SND_outputLatencyMs() {
    if (!gOut.open || !gOut.device) return 0;
    uint32_t playByte = 0;
    if (!gOut.device->cursors(&playByte, nullptr)) return 0;
    const int64_t playFrame = playByte / 2 / uint32_t(gOut.outputs);
    int64_t ahead = int64_t(gOut.writePosition) - playFrame;
    if (ahead < 0) ahead += gOut.bufferFrames;
    return int(ahead * 1000 / gOut.rate);
}

SndOutputStats SND_outputStats() {
    return {gOut.bufferFrames, gOut.writePosition, gOut.cycles, gOut.framesRendered,
            gOut.timing.jitter};
}
