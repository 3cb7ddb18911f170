/*
 * Holds the sound library's one global state, gLib, and the calls that configure, start, lock and
 * stop it. Settings pass from the caller through normalise into inForce; SND_init attaches the
 * heap, works out the speaker layout from inForce and opens voices, banks and output in turn.
 * While the library runs, SND_runServices calls the added services under the library lock.
 * SND_shutdown takes it all down, the heap last, so that frees during the teardown still find
 * their blocks. Settings other than the resampling quality must be set before SND_init.
 */
#include "sound/snd/snd.h"
#include "sound/dsp/environment.h"

#include "platform/exit_list.h"
#include "platform/timer.h"
#include "port/os/thread.h"
#include "sound/dsp/kernels.h"
#include "sound/dsp/mixer.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_heap.h"
#include "sound/snd/snd_output.h"
#include "sound/snd/snd_voice.h"

#include <cstring>

namespace {

// The library's version banner.
[[maybe_unused]] const char kBanner[] = "SNDAUTHOR V8.05.01";

// edited is what SND_getConfig hands out, capabilities included; inForce is the settings half
// after normalise and what the running library reads. totalVoices doubles as a mark: SND_init
// takes zero to mean that no usable configuration has been set.
struct Library {
    bool configured = false; // defaults filled and detection run
    int detectResult = 0;
    SndConfig edited{};
    SndSettings inForce{};
    uint32_t totalVoices = 0;
    uint8_t hardwareFlags = 0;
    float cycleFraction = 0.5f;
    uint8_t cpuFlags = SND_CPU_BASE;
    bool running = false;
    SndHeap heap;
    uint32_t random[6] = {};
    uint32_t ticks = 0;
    float masterGain = 1.0f;
    int outputs = 2;
    int layout = 1;
    SndServiceFunction services[6] = {};
    SndServiceFunction shutdowns[8] = {};
    bool serviceRegistered = false;
    SndLockFunction registryLock = nullptr;
    SndLockFunction registryUnlock = nullptr;
    SndLockFunction lockFn = nullptr; // null: the library's own mutex
    SndLockFunction unlockFn = nullptr;
};
Library gLib;

port::Mutex& libraryMutex() {
    static port::Mutex mutex;
    return mutex;
}

thread_local int tLockDepth = 0;

// Rows are indexed by layout and hold degrees. The unused tail of a row is zero, so read no
// further than kAngleCounts allows. Six outputs use the five-angle row, because the low-frequency
// output has no angle.
const float kAngles[4][5] = {{0}, {90, 270}, {45, 135, 225, 315}, {0, 45, 135, 225, 315}};
const int kAngleCounts[4] = {1, 2, 4, 5};

void fillDefaults() {
    SndConfig& c = gLib.edited;
    std::memset(&c, 0, sizeof c);
    c.caps.minOutputRate = 11025;
    c.caps.maxOutputRate = 48000;
    c.caps.minOutputChannels = 1;
    c.caps.maxOutputChannels = 1;
    c.caps.maxSoftwareVoices = 128;
    gLib.detectResult = SND_detectOutput(&c.caps.maxOutputChannels, &c.caps.maxHardwareVoices,
                                         &c.caps.hardwareReverbAvailable);
    c.caps.voiceKindsOfferedCount = c.caps.maxHardwareVoices > 0 ? 3 : 1;
    c.caps.voiceKindsOffered[0] = SND_KIND_SOFTWARE;
    if (c.caps.maxHardwareVoices > 0) {
        c.caps.voiceKindsOffered[1] = SND_KIND_HARDWARE_3D;
        c.caps.voiceKindsOffered[2] = SND_KIND_HARDWARE_STREAM;
    }
    SndSettings& s = c.settings;
    s.bankSlots = 16;
    s.outputRate = 44100;
    s.softwareVoices = 32;
    // -1 is a mark that normalise turns into 20, so a caller who leaves the field alone gets the
    // default period.
    s.moduleTickPeriod = -1.0f;
    s.voiceStealing = 1;
    s.useSimdKernels = 1;
    s.useHardwareReverb = c.caps.hardwareReverbAvailable;
    s.resamplingQuality = 25;
    s.streamSlots = 16;
    s.mainOutputChannels = 2;
    s.enabledKindCount = 1;
    s.enabledKinds[0] = SND_KIND_SOFTWARE;
    gLib.configured = true;
}

template <typename T> T clampTo(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Brings the settings within the capabilities, in place, and publishes them as inForce. It also
// derives hardwareFlags, totalVoices, cycleFraction and cpuFlags, which therefore match the
// settings only after it has run.
void normalise(SndConfig& c) {
    const SndCapabilities& caps = c.caps;
    SndSettings& s = c.settings;
    gLib.hardwareFlags = 0;
    // Six main outputs are taken as five plus the low-frequency one. On a two-output device the
    // clamp then gives 2 and the low-frequency flag is cleared below, so the total is 2 and not 3.
    if (s.mainOutputChannels == 6 && !s.lowFrequencyChannel)
        s.mainOutputChannels = 5, s.lowFrequencyChannel = 1;
    s.mainOutputChannels =
        clampTo<uint8_t>(s.mainOutputChannels, caps.minOutputChannels, caps.maxOutputChannels);
    s.outputRate = clampTo<uint16_t>(s.outputRate, caps.minOutputRate, caps.maxOutputRate);
    if (s.softwareVoices > caps.maxSoftwareVoices) s.softwareVoices = caps.maxSoftwareVoices;
    if (s.hardwareVoices > caps.maxHardwareVoices) s.hardwareVoices = caps.maxHardwareVoices;
    if (s.streamSlots > 32) s.streamSlots = 32;
    if (!caps.hardwareReverbAvailable) s.useHardwareReverb = 0;
    // Only 1, 2, 4 and 6 outputs have a speaker layout: three main outputs play as two, and five
    // main outputs always take the low-frequency output (the device's six-output format).
    if (s.mainOutputChannels == 3) s.mainOutputChannels = 2;
    if (s.mainOutputChannels == 5) s.lowFrequencyChannel = 1;
    if (s.mainOutputChannels == 2 || s.mainOutputChannels == 4) s.lowFrequencyChannel = 0;
    // One main output with a low-frequency output would also leave the layouts: play it as mono.
    if (s.mainOutputChannels == 1) s.lowFrequencyChannel = 0;
    uint32_t total = uint32_t(s.softwareVoices) + s.hardwareVoices;
    // With 128 software and 200 hardware voices the sum is 328, so the hardware voices are cut to
    // 128. The software voices are not touched for the sake of this limit.
    if (total > 256) s.hardwareVoices = uint8_t(256 - s.softwareVoices), total = 256;
    if (s.enabledKindCount > 3) s.enabledKindCount = 3;
    // Drops empty kinds, and hardware kinds (bit 0x10) when there are no hardware voices, closing
    // the gap each time. After a removal the scan starts over with cleared flags, so that
    // hardwareFlags ends up describing just the kinds that remain. It ends because each restart
    // has a shorter list.
    for (int i = 0; i < s.enabledKindCount;) {
        uint16_t& kind = s.enabledKinds[i];
        if (s.hardwareVoices == 0 && (kind & 0x10) != 0) kind = 0;
        if (kind == 0) {
            for (int k = i; k + 1 < s.enabledKindCount; ++k)
                s.enabledKinds[k] = s.enabledKinds[k + 1];
            s.enabledKinds[--s.enabledKindCount] = 0;
            i = 0;
            gLib.hardwareFlags = 0;
            continue;
        }
        if ((kind & 0x10) != 0) {
            gLib.hardwareFlags |= 0x04;
            gLib.hardwareFlags |= (kind & 0x01) != 0 ? 0x01 : 0x02;
        }
        ++i;
    }
    if ((gLib.hardwareFlags & 0x04) == 0) s.hardwareVoices = 0, total = s.softwareVoices;
    gLib.totalVoices = total;
    // The negated test in the second branch sends a NaN to 10 as well. A period of 5 becomes 10
    // and one of 250 becomes 100.
    if (s.moduleTickPeriod == -1.0f)
        s.moduleTickPeriod = 20.0f;
    else if (!(s.moduleTickPeriod >= 10.0f))
        s.moduleTickPeriod = 10.0f;
    else if (s.moduleTickPeriod > 100.0f)
        s.moduleTickPeriod = 100.0f;
    // With the period held between 10 and 100 this lies between 0.1 and 1; the default of 20 gives
    // 0.5.
    gLib.cycleFraction = 10.0f / s.moduleTickPeriod;
    gLib.cpuFlags = SND_CPU_BASE;
    if (s.useSimdKernels && (SND_detectCpu() & SND_CPU_SSE) != 0)
        gLib.cpuFlags |= SND_CPU_SSE;
    else
        s.useSimdKernels = 0;
    gLib.inForce = s;
}

// The core timer keeps the machine's time. A headless run renders its sound on its own clock, and
// the output's cycles run the services then, so that streams start and are fed at the same
// points of the sound every time, not wherever the machine's ticks happen to fall.
int serviceTask(int, int) {
    if (!SND_outputOnRunClock()) SND_runServices();
    return 0;
}

void exitShutdown() {
    SND_shutdown();
}

int layoutOf(int outputs) {
    switch (outputs) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return 3;
    }
}

} // namespace

int SND_getConfig(SndConfig* out) {
    if (!gLib.configured) fillDefaults();
    if (out) *out = gLib.edited;
    return gLib.detectResult;
}

int SND_setConfig(const SndConfig* in) {
    if (!in) return SND_ERR_BAD_HANDLE;
    if (!gLib.configured) fillDefaults();
    SND_setResampleQuality(in->settings.resamplingQuality);
    // While the library runs, the caller's other settings are ignored and edited is set back to
    // inForce, so a later SND_getConfig shows what is really in use.
    if (gLib.running) {
        const uint8_t quality = in->settings.resamplingQuality;
        gLib.edited.settings = gLib.inForce;
        gLib.edited.settings.resamplingQuality = quality;
        gLib.inForce.resamplingQuality = quality;
        return SND_OK;
    }
    // The capability half is the library's own: only the settings are taken.
    gLib.edited.settings = in->settings;
    normalise(gLib.edited);
    return SND_OK;
}

int SND_registerService() {
    if (gLib.serviceRegistered) return SND_OK;
    SYNCTASK_add(&serviceTask, 0, 0);
    SYS_addexit(&exitShutdown);
    gLib.serviceRegistered = true;
    return SND_OK;
}

void SND_setRegistryLock(SndLockFunction lock, SndLockFunction unlock) {
    gLib.registryLock = lock;
    gLib.registryUnlock = unlock;
}

// Change the lock only while no thread holds it: SND_unlock calls whatever function is set at that
// moment, not the partner of the one that was locked.
int SND_useDefaultLock() {
    if (!gLib.registryLock || !gLib.registryUnlock) return SND_ERR_NOTHING_BOUND;
    gLib.lockFn = gLib.registryLock;
    gLib.unlockFn = gLib.registryUnlock;
    return SND_OK;
}

// The lock must let its holder take it again: SND_holdModuleTicks, for one, calls
// SND_runModuleTicks with it held, and both lock.
int SND_lock() {
    if (gLib.lockFn)
        gLib.lockFn();
    else
        libraryMutex().lock();
    ++tLockDepth;
    return SND_OK;
}

int SND_unlock() {
    if (tLockDepth <= 0) return SND_OK; // not held by this thread
    --tLockDepth;
    if (gLib.unlockFn)
        gLib.unlockFn();
    else
        libraryMutex().unlock();
    return SND_OK;
}

// How deep the calling thread holds the lock (the output's stop lets go of it while the mixer
// thread finishes its cycle).
int SND_lockDepth() {
    return tLockDepth;
}

int SND_init(void* heap, uint32_t heapBytes, uint32_t) {
    if (gLib.running) return SND_OK;
    if (!gLib.heap.attach(heap, heapBytes)) return SND_ERR_NO_MEMORY;
    if (gLib.totalVoices == 0) {
        SndConfig c;
        const int detected = SND_getConfig(&c);
        if (detected != 0) {
            gLib.heap.detach();
            return detected;
        }
        SND_setConfig(&c);
    }
    const uint32_t seed = gLib.inForce.randomSeed;
    const uint32_t k[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                           0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
    for (int i = 0; i < 6; ++i)
        gLib.random[i] = seed + k[i];
    // SND_heapAlloc returns null until this is set, so whatever the voices, banks and output take
    // from the heap while opening depends on this order.
    gLib.running = true;
    gLib.ticks = 0;
    gLib.masterGain = 1.0f;
    std::memset(gLib.services, 0, sizeof gLib.services);
    std::memset(gLib.shutdowns, 0, sizeof gLib.shutdowns);
    gLib.outputs = gLib.inForce.mainOutputChannels + gLib.inForce.lowFrequencyChannel;
    gLib.layout = layoutOf(gLib.outputs);
    SND_lock();
    int opened = SND_voicesInit();
    if (opened == 0) opened = SND_banksInit();
    SND_unlock();
    if (opened == 0) opened = SND_openOutput();
    if (opened != 0) {
        // Also reached when SND_voicesInit alone has run, so these stop functions must cope with
        // parts that were not opened.
        SND_stopOutput();
        SND_lock();
        SND_banksShutdown();
        SND_voicesShutdown();
        SND_unlock();
        gLib.running = false;
        gLib.heap.detach();
        return opened;
    }
    return SND_OK;
}

int SND_shutdown() {
    if (!gLib.running) return SND_ERR_STOPPED;
    // The effect buses go back to none: the reverberation network is unloaded while its nodes'
    // heap is still there.
    SND_setEnvironmentBus(0, nullptr, 0);
    SND_applyEnvironment(4);
    SND_setEnvironment(false, nullptr);
    for (SndServiceFunction& f : gLib.shutdowns)
        if (f) {
            // The slot is emptied before its function runs, so a function that gets back into
            // SND_shutdown is not called a second time.
            SndServiceFunction run = f;
            f = nullptr;
            run();
        }
    SND_lock();
    SND_banksShutdown();
    SND_voicesShutdown();
    SND_unlock();
    SND_stopOutput();
    // Read before detach, which clears the counters and would make the peak 0. This is what a
    // successful SND_shutdown returns.
    const int peak = gLib.heap.peakPercent();
    SND_lock();
    // Cleared under the lock that SND_runServices holds while it tests running, so no round of
    // services is under way when the heap goes.
    gLib.running = false;
    std::memset(gLib.services, 0, sizeof gLib.services);
    gLib.heap.detach();
    SND_unlock();
    return peak;
}

int SND_isInitialised() {
    return gLib.running ? 1 : 0;
}

int SND_getOutputLatency() {
    SND_lock();
    const int ms = gLib.running ? SND_outputLatencyMs() : 0;
    SND_unlock();
    return ms;
}

const SndSettings& SND_settingsInForce() {
    return gLib.inForce;
}
uint8_t SND_cpuFlags() {
    return gLib.cpuFlags;
}
float SND_moduleCycleFraction() {
    return gLib.cycleFraction;
}
int SND_outputCount() {
    return gLib.outputs;
}
int SND_speakerLayout() {
    return gLib.layout;
}
const float* SND_speakerAngles(int* count) {
    if (count) *count = kAngleCounts[gLib.layout];
    return kAngles[gLib.layout];
}

// Neither this nor SND_heapFree locks, so callers need to hold the library lock. Freeing does not
// depend on running: it works for as long as the heap is attached.
void* SND_heapAlloc(uint32_t bytes) {
    return gLib.running ? gLib.heap.alloc(bytes) : nullptr;
}
void SND_heapFree(void* block) {
    if (block) gLib.heap.free(block);
}

// Adds a running sum up through the words from w[4] to w[0], then steps the counter in w[5]. From
// {1, 2, 3, 4, 5, 6}, w[4] becomes 11, w[3] 15, w[2] 18, w[1] 20 and w[0] 21, which is returned,
// and w[5] becomes 7. The state is shared and not locked here.
uint32_t SND_random() {
    uint32_t* w = gLib.random;
    const uint32_t t4 = w[4] + w[5];
    uint32_t c = t4 < w[4] ? 1u : 0u;
    w[4] = t4;
    uint32_t above = t4;
    for (int k = 3; k >= 1; --k) {
        const uint32_t old = w[k];
        w[k] = above + w[k] + c;
        c = w[k] < old ? 1u : 0u;
        above = w[k];
    }
    w[0] = w[0] + w[1] + c;
    // The counter word: each wrap carries into the word above.
    for (int k = 5; k >= 0; --k)
        if (++w[k] != 0 || k == 0) break;
    return w[0];
}

uint32_t SND_tickCount() {
    return gLib.ticks;
}
void SND_advanceTickCount() {
    ++gLib.ticks;
}
float SND_masterGain() {
    return gLib.masterGain;
}

// SND_init clears the slots, so services have to be added after it. A function already present
// counts as success and still runs once per round. Removal leaves a hole that the next addition
// fills, so services run in slot order, not in the order they were added.
int SND_addService(SndServiceFunction function) {
    for (SndServiceFunction f : gLib.services)
        if (f == function) return SND_OK;
    for (SndServiceFunction& f : gLib.services)
        if (!f) {
            f = function;
            return SND_OK;
        }
    return SND_ERR_NO_SLOT;
}

void SND_removeService(SndServiceFunction function) {
    for (SndServiceFunction& f : gLib.services)
        if (f == function) f = nullptr;
}

void SND_addShutdown(SndServiceFunction function) {
    for (SndServiceFunction f : gLib.shutdowns)
        if (f == function) return;
    for (SndServiceFunction& f : gLib.shutdowns)
        if (!f) {
            f = function;
            return;
        }
}

void SND_runServices() {
    SND_lock();
    if (gLib.running)
        for (SndServiceFunction f : gLib.services)
            if (f) f();
    SND_unlock();
}

int SND_reset() {
    if (gLib.running) return SND_ERR_DEVICE;
    gLib.configured = false;
    gLib.detectResult = 0;
    gLib.totalVoices = 0;
    // Goes back to the library's own mutex. The registry pair stays stored, so SND_useDefaultLock
    // can install it again.
    gLib.lockFn = gLib.unlockFn = nullptr;
    SND_resetOutputChoice();
    return SND_OK;
}
