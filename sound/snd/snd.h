// The sound library: a software mixer on a thread of its own feeding one looping output ring,
// with its configuration, start-up and shut-down, lock, private heap and random generator.
#pragma once
#include <cstdint>

enum : int {
    SND_OK = 0,
    SND_ERR_DEVICE = -1,
    SND_ERR_NOTHING_BOUND = -4,
    SND_ERR_NO_MEMORY = -6,
    SND_ERR_MULTICHANNEL_HARDWARE = -7,
    SND_ERR_BAD_HANDLE = -8,
    SND_ERR_NO_SLOT = -9,
    SND_ERR_NOT_RUNNING = -10,
    SND_ERR_QUEUE_FULL = -13,
    SND_ERR_STOPPED = -14,
    SND_ERR_NO_HARDWARE_SAMPLE = -15,
    SND_ERR_DEVICE_IN_USE = -18,
    SND_ERR_BAD_DATA = -20, // a damaged image handed to the library
};

// Voice kinds: software mixed, hardware 3-D buffer, hardware streamed buffer.
enum : uint16_t {
    SND_KIND_SOFTWARE = 0x24,
    SND_KIND_HARDWARE_3D = 0x91,
    SND_KIND_HARDWARE_STREAM = 0x92
};

struct SndCapabilities {
    uint16_t minOutputRate;
    uint16_t maxOutputRate;
    uint8_t minOutputChannels;
    uint8_t maxOutputChannels; // 1, 2, 4 or 5 (five main plus a low-frequency output)
    uint8_t maxSoftwareVoices;
    uint8_t maxHardwareVoices;
    uint8_t hardwareReverbAvailable;
    uint8_t voiceKindsOfferedCount;
    uint16_t voiceKindsOffered[3];
};

struct SndSettings {
    uint32_t randomSeed;
    uint16_t bankSlots;
    uint16_t outputRate;
    uint16_t secondOutputRate;
    uint8_t softwareVoices;
    uint8_t hardwareVoices;
    float moduleTickPeriod; // ms; -1 means 20
    uint8_t latencyClass;
    uint8_t voiceStealing;
    uint8_t useSimdKernels;
    uint8_t useHardwareReverb;
    uint8_t resamplingQuality;
    uint8_t streamSlots;
    uint8_t mainOutputChannels;
    uint8_t lowFrequencyChannel;
    uint8_t enabledKindCount;
    uint16_t enabledKinds[3];
};

struct SndConfig {
    SndCapabilities caps;
    SndSettings settings;
};

int SND_getConfig(SndConfig* out);
int SND_setConfig(const SndConfig* in);
int SND_registerService();
int SND_useDefaultLock();
int SND_init(void* heap, uint32_t heapBytes, uint32_t version);
int SND_shutdown();
int SND_isInitialised();
int SND_lock();
int SND_unlock();
int SND_getOutputLatency();

// The lock pair of the audio module registry, installed by the registry; SND_useDefaultLock
// makes the library take it (-4 while none is installed).
using SndLockFunction = void (*)();
void SND_setRegistryLock(SndLockFunction lock, SndLockFunction unlock);

// The settings in force, the derived values and the outputs.
const SndSettings& SND_settingsInForce();
uint8_t SND_cpuFlags();
float SND_moduleCycleFraction();
int SND_outputCount();
// Speaker layout index 0..3 and its angles in degrees (the low-frequency output has none).
int SND_speakerLayout();
const float* SND_speakerAngles(int* count);

// Library memory: from the heap block given to SND_init; null when full or not running.
void* SND_heapAlloc(uint32_t bytes);
void SND_heapFree(void* block);
uint32_t SND_random();

// The render tick counter (advanced by the voices at every 10 ms tick) and the master gain.
uint32_t SND_tickCount();
void SND_advanceTickCount();
float SND_masterGain();

// Periodic service functions (at most six) and components' shut-down functions.
using SndServiceFunction = void (*)();
int SND_addService(SndServiceFunction function);
void SND_removeService(SndServiceFunction function);
void SND_addShutdown(SndServiceFunction function);
// Runs the service list once, under the lock (the periodic task's body).
void SND_runServices();

// Forgets the configuration and device detection, so that a test starts afresh. Refused (-1)
// while the library runs.
int SND_reset();
