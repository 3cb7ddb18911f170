// The software mixer: pulls every running voice's chain, scales it into the output planes with
// ramped gains, feeds the environment send, and converts the planes to interleaved 16-bit frames.
#pragma once
#include "sound/dsp/kernels.h"
#include "sound/dsp/node.h"

#include <cstdint>

enum { SND_MIX_BLOCK = 256, SND_MAX_PLANES = 6, SND_SCRATCH_FLOATS = 2080 };

struct SndMixerConfig {
    uint16_t outputRate;
    uint8_t voiceCount;
    uint8_t channels; // 1, 2, 4 or 6
    uint8_t interleave;
    uint8_t cpuFlags;
    void (*voiceEnded)(int mixVoice);
};

struct SndMixVoice {
    uint8_t state; // 0 free, 1 started, 2 running
    uint8_t gainsChanged;
    float currentGain[SND_MAX_PLANES];
    float targetGain[SND_MAX_PLANES];
    float currentSend;
    float targetSend;
    float lastSample;
    SndNode* chain;
    SndPositionGetter positionGetter;
    SndNode* source;
    SndNode* stretch;
    SndNode* resampler;
    SndNode* reserved;
    SndNode* lowPass;
    SndNode* highPass;
};

// 0, -6 when the library heap cannot hold the buffers, -8 for a bad configuration.
int SND_mixerInit(const SndMixerConfig& config);
void SND_mixerShutdown();
bool SND_mixerReady();
const SndKernels& SND_mixerKernels();

// Renders frames frames of interleaved 16-bit output (mono: one sample a frame).
void SND_mixBlocks(int16_t* out, int frames);
// Runs the cycles of SND_mixBlocks for frames frames with no output: each voice moves on, ends
// and loops exactly as it does there, and nothing is mixed (for a device nobody listens to).
void SND_mixBlocksUnheard(int frames);
// One block of at most 256 frames into per-plane 16-bit buffers.
void SND_mixCycle(int16_t* const planeOut[], int count);

// Interleaved slot k of a frame takes plane map[k].
const uint8_t* SND_outputPlaneMap(int channels);

// 0, -8 bad index, -6 out of memory. Builds the chain for one channel of a sample; state 1.
// Stretch data of stretchBytes bytes puts a time-stretch node after the source.
// dataBytes and loopDataBytes bound what the compressed kinds read (they refuse 0).
int SND_startMixVoice(int mixVoice, int codec, const void* data, const void* loopData, int channels,
                      uint32_t sampleCount, uint32_t loopStart, uint32_t loopEnd,
                      const void* stretchData, int storeMode, int channelIndex,
                      uint32_t dataBytes = 0, uint32_t loopDataBytes = 0,
                      uint32_t stretchBytes = 0);
void SND_runMixVoice(int mixVoice);
void SND_stopMixVoice(int mixVoice);
void SND_setMixVoiceGain(int mixVoice, int plane, float gain);
void SND_setMixVoiceSend(int mixVoice, float gain);
// Sets the voice's resampling step (16.16), making its resampler first; -6 out of memory.
int SND_setVoicePitch(int mixVoice, uint32_t step);
void SND_setResampleQuality(int quality);
SndMixVoice* SND_getMixVoice(int mixVoice);

// The environment network's hooks: its active flag and its per-block callback, which reads and
// clears the send buffer and adds its outputs into the planes.
using SndEnvironmentCallback = void (*)(int count, float* send, float* const planes[]);
void SND_setEnvironment(bool active, SndEnvironmentCallback callback);
// Blocks since a voice last fed the send (any voice writing to it resets the count to 0); the
// environment network counts it on and sleeps once it is large.
uint32_t& SND_mixSendIdle();
// The configured output planes (0 before the mixer starts).
int SND_mixerChannels();
