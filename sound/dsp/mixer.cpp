#include "sound/dsp/mixer.h"

#include "sound/dsp/environment.h"

#include "sound/dsp/stretch.h"

#include "sound/dsp/resampler.h"
#include "sound/snd/snd.h"

#include <cstring>

namespace {

struct Mixer {
    SndMixerConfig config{};
    SndKernels kernels = SND_pickKernels(0);
    SndMixVoice* voices = nullptr;
    // One past the highest voice that may be running: the cycle walks no further.
    int voiceEnd = 0;
    float* scratchA = nullptr;
    float* scratchB = nullptr;
    float* planes[SND_MAX_PLANES] = {};
    float* send = nullptr;
    float pending[SND_MAX_PLANES] = {};
    // How many leading samples of each plane are known to be zero: a plane nothing adds to
    // (the rear pair of a match without surround sound) is cleared once, not every cycle.
    int zeroed[SND_MAX_PLANES] = {};
    // The planes something added to in the cycle under way, a bit each.
    uint32_t written = 0;
    // The plane whose samples plane p holds in the cycle under way: p itself, or a lower plane
    // that every voice so far has fed exactly as it would have fed p (a centred sound puts the
    // same gain on the left and the right), so that p is neither mixed nor converted apart.
    uint8_t source[SND_MAX_PLANES] = {};
    float pendingSend = 0.0f;
    bool environmentActive = false;
    SndEnvironmentCallback environment = nullptr;
    uint32_t sendIdleBlocks = 0;
    int resampleQuality = 25;
    bool ready = false;
    // The cycle under way is heard by nobody: every voice is pulled as far as a heard cycle pulls
    // it (so it ends, loops and feeds its stream's notifications on the same frame), but nothing
    // is added, converted or sent through the environment.
    bool unheard = false;
};
Mixer gMixer;

const uint8_t kMono[1] = {0};
const uint8_t kStereo[2] = {1, 0};
const uint8_t kQuad[4] = {3, 0, 2, 1};
const uint8_t kSix[6] = {4, 1, 0, 5, 3, 2};

template <typename T> T* take(uint32_t count) {
    return static_cast<T*>(SND_heapAlloc(uint32_t(count * sizeof(T))));
}

void freeBuffers() {
    Mixer& m = gMixer;
    SND_heapFree(m.voices), m.voices = nullptr;
    SND_heapFree(m.scratchA), m.scratchA = nullptr;
    SND_heapFree(m.scratchB), m.scratchB = nullptr;
    for (float*& p : m.planes)
        SND_heapFree(p), p = nullptr;
    SND_heapFree(m.send), m.send = nullptr;
}

// The fade of a stopped voice's last value over the first 16 samples of the next block.
void applyTail(float* buffer, float& pending, int count) {
    const int n = count < 16 ? count : 16;
    for (int k = 0; k < n; ++k)
        buffer[k] += pending * float(16 - k) / 17.0f;
    pending = 0.0f;
}

bool sameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A voice about to be mixed that feeds a plane otherwise than the plane it follows: the plane
// takes its own copy of what it holds so far and is mixed apart from then on.
void separatePlanes(const SndMixVoice& v, int count) {
    Mixer& m = gMixer;
    for (int p = 1; p < m.config.channels; ++p) {
        const int q = m.source[p];
        if (q == p) continue;
        const bool same = sameBits(v.targetGain[p], v.targetGain[q]) &&
                          (!v.gainsChanged || sameBits(v.currentGain[p], v.currentGain[q]));
        if (same) continue;
        // A plane nothing has added to yet holds zeros, as p does.
        if ((m.written >> q & 1) != 0) {
            std::memcpy(m.planes[p], m.planes[q], sizeof(float) * size_t(count));
            m.written |= 1u << p;
        }
        m.source[p] = uint8_t(p);
    }
}

// The first 16 samples after a gain change: each target reached over k+1/17 steps.
int ramp(SndMixVoice& v) {
    Mixer& m = gMixer;
    const int got = SND_pull(v.chain, 16, m.scratchA, m.scratchB, v.chain->selector);
    const int outputs = m.config.channels;
    if (got < 1) {
        for (int p = 0; p < outputs; ++p)
            v.currentGain[p] = v.targetGain[p];
        v.currentSend = v.targetSend;
        return 0;
    }
    const float* s = m.scratchB;
    v.lastSample = s[15];
    if (m.unheard) {
        for (int p = 0; p < outputs; ++p)
            v.currentGain[p] = v.targetGain[p];
        v.currentSend = v.targetSend;
        if (m.environmentActive && v.targetSend != 0.0f) m.sendIdleBlocks = 0;
        return 16;
    }
    // planeBit: the plane's bit in m.written (0 for the send).
    auto mixOne = [&](float& current, float target, float* dst, uint32_t planeBit) {
        if (current != target) {
            for (int k = 0; k < 16; ++k)
                dst[k] += s[k] * (current + (target - current) * float(k + 1) / 17.0f);
            current = target;
            m.written |= planeBit;
        } else if (target != 0.0f) {
            m.kernels.mulAdd(16, target, s, dst);
            m.written |= planeBit;
        }
    };
    if (m.environmentActive) {
        mixOne(v.currentSend, v.targetSend, m.send, 0);
        if (v.targetSend != 0.0f) m.sendIdleBlocks = 0;
    }
    for (int p = 0; p < outputs; ++p) {
        if (m.source[p] == p)
            mixOne(v.currentGain[p], v.targetGain[p], m.planes[p], 1u << p);
        else if (v.currentGain[p] != v.targetGain[p])
            v.currentGain[p] = v.targetGain[p]; // its ramp went into the plane it follows
    }
    return 16;
}

} // namespace

const SndKernels& SND_mixerKernels() {
    return gMixer.kernels;
}
bool SND_mixerReady() {
    return gMixer.ready;
}

const uint8_t* SND_outputPlaneMap(int channels) {
    switch (channels) {
    case 1:
        return kMono;
    case 2:
        return kStereo;
    case 4:
        return kQuad;
    case 6:
        return kSix;
    default:
        return nullptr;
    }
}

int SND_mixerInit(const SndMixerConfig& config) {
    if (!SND_outputPlaneMap(config.channels) || config.voiceCount == 0 || config.outputRate == 0)
        return -8;
    SND_lock();
    SND_mixerShutdown();
    Mixer& m = gMixer;
    m.config = config;
    m.kernels = SND_pickKernels(config.cpuFlags);
    m.voices = take<SndMixVoice>(config.voiceCount);
    m.scratchA = take<float>(SND_SCRATCH_FLOATS);
    m.scratchB = take<float>(SND_SCRATCH_FLOATS);
    bool ok = m.voices && m.scratchA && m.scratchB;
    for (int p = 0; p < config.channels; ++p)
        ok = ok && (m.planes[p] = take<float>(SND_MIX_BLOCK)) != nullptr;
    ok = ok && (m.send = take<float>(SND_MIX_BLOCK)) != nullptr;
    if (!ok) {
        freeBuffers();
        SND_unlock();
        return -6;
    }
    std::memset(m.voices, 0, sizeof(SndMixVoice) * config.voiceCount);
    m.voiceEnd = 0;
    std::memset(m.send, 0, sizeof(float) * SND_MIX_BLOCK);
    std::memset(m.pending, 0, sizeof m.pending);
    std::memset(m.zeroed, 0, sizeof m.zeroed);
    m.pendingSend = 0.0f;
    m.sendIdleBlocks = 0;
    SND_registerSourceKinds();
    m.ready = true;
    SND_unlock();
    return 0;
}

void SND_mixerShutdown() {
    SND_lock();
    Mixer& m = gMixer;
    if (m.voices)
        for (int i = 0; i < m.config.voiceCount; ++i)
            if (m.voices[i].chain) SND_freeChain(m.voices[i].chain);
    freeBuffers();
    m.voiceEnd = 0;
    m.ready = false;
    m.environmentActive = false;
    m.environment = nullptr;
    SND_unlock();
}

namespace {

// A cycle up to the conversion: the planes hold the mixed samples as floats (count is at most
// SND_MIX_BLOCK).
void mixPlanes(int count) {
    Mixer& m = gMixer;
    const int outputs = m.config.channels;
    // A cycle nobody hears moves the voices on exactly as a heard one (the same pulls, in the
    // same pieces, the same ends) and leaves the tails, planes and environment alone; its planes
    // are then not known to be zero, so that a heard cycle after it clears them first.
    const bool heard = !m.unheard;
    if (heard) {
        if (m.environmentActive && m.pendingSend != 0.0f) applyTail(m.send, m.pendingSend, count);
    } else {
        m.pendingSend = 0.0f;
    }
    m.written = 0;
    // Planes with the same tail start the cycle with the same samples. The environment adds its
    // own outputs to each plane: then every plane is mixed apart.
    for (int p = 0; p < outputs; ++p) {
        m.source[p] = uint8_t(p);
        if (!m.environment && heard)
            for (int q = 0; q < p; ++q)
                if (m.source[q] == q && sameBits(m.pending[q], m.pending[p])) {
                    m.source[p] = uint8_t(q);
                    break;
                }
    }
    for (int p = 0; p < outputs; ++p) {
        if (!heard) {
            m.pending[p] = 0.0f;
            m.zeroed[p] = 0;
            continue;
        }
        if (m.zeroed[p] < count) std::memset(m.planes[p], 0, sizeof(float) * size_t(count));
        if (m.source[p] != p) {
            m.pending[p] = 0.0f; // its tail goes into the plane it follows
        } else if (m.pending[p] != 0.0f) {
            applyTail(m.planes[p], m.pending[p], count);
            m.written |= 1u << p;
        }
    }
    // The end is read at every voice: one started by a voice's end call during the cycle is
    // mixed in it, as it would be from anywhere in the table.
    for (int i = 0; i < m.voiceEnd; ++i) {
        SndMixVoice& v = m.voices[i];
        if (v.state != 2 || !v.chain) continue;
        if (heard) separatePlanes(v, count);
        int r = 0;
        if (v.gainsChanged) {
            r = ramp(v);
            v.gainsChanged = 0;
        }
        const int n = count - r;
        if (n <= 0) continue;
        const int got = SND_pull(v.chain, n, m.scratchA, m.scratchB, v.chain->selector);
        if (got < 0) {
            SND_stopMixVoice(i);
            if (m.config.voiceEnded) m.config.voiceEnded(i);
            continue;
        }
        if (got == 0) continue;
        // A positive result means the chain wrote all n samples.
        v.lastSample = m.scratchB[n - 1];
        if (heard)
            for (int p = 0; p < outputs; ++p)
                if (v.targetGain[p] != 0.0f && m.source[p] == p) {
                    m.kernels.mulAdd(n, v.targetGain[p], m.scratchB, m.planes[p] + r);
                    m.written |= 1u << p;
                }
        if (m.environmentActive && v.targetSend != 0.0f) {
            if (heard) m.kernels.mulAdd(n, v.targetSend, m.scratchB, m.send + r);
            m.sendIdleBlocks = 0;
        }
    }
    while (m.voiceEnd > 0 && m.voices[m.voiceEnd - 1].state != 2)
        --m.voiceEnd;
    if (!heard) {
        // The environment counts its idle blocks as a heard cycle would have it count them.
        if (m.environment && m.sendIdleBlocks < SND_ENV_IDLE_BLOCKS) m.sendIdleBlocks += 1;
        return;
    }
    // The environment's outputs may land in any plane.
    if (m.environment) {
        m.environment(count, m.send, m.planes);
        m.written = (1u << outputs) - 1;
    }
    for (int p = 0; p < outputs; ++p)
        m.zeroed[p] = (m.written >> p & 1) != 0 ? 0 : (m.zeroed[p] > count ? m.zeroed[p] : count);
}

} // namespace

void SND_mixCycle(int16_t* const planeOut[], int count) {
    Mixer& m = gMixer;
    if (count > SND_MIX_BLOCK) count = SND_MIX_BLOCK;
    mixPlanes(count);
    for (int p = 0; p < m.config.channels; ++p)
        m.kernels.floatToInt16(count, m.planes[m.source[p]], planeOut[p]);
}

void SND_mixBlocks(int16_t* out, int frames) {
    Mixer& m = gMixer;
    if (!m.ready) return;
    const int channels = m.config.channels;
    if (!m.config.interleave) {
        // One plane: each block goes straight after the one before.
        while (frames > 0) {
            const int n = frames < SND_MIX_BLOCK ? frames : SND_MIX_BLOCK;
            int16_t* planes[1] = {out};
            SND_mixCycle(planes, n);
            out += n;
            frames -= n;
        }
        return;
    }
    // Several planes: converted straight into the interleaved output, speaker k of each frame
    // from the plane the map names.
    const uint8_t* map = SND_outputPlaneMap(channels);
    const float* ordered[SND_MAX_PLANES];
    while (frames > 0) {
        const int n = frames < SND_MIX_BLOCK ? frames : SND_MIX_BLOCK;
        mixPlanes(n);
        uint32_t silent = 0;
        for (int k = 0; k < channels; ++k) {
            const int p = m.source[map[k]];
            ordered[k] = m.planes[p];
            if ((m.written >> p & 1) == 0) silent |= 1u << k;
        }
        m.kernels.floatToInt16Interleave(channels, ordered, n, out, silent);
        out += n * channels;
        frames -= n;
    }
}

void SND_mixBlocksUnheard(int frames) {
    Mixer& m = gMixer;
    if (!m.ready) return;
    m.unheard = true;
    while (frames > 0) {
        const int n = frames < SND_MIX_BLOCK ? frames : SND_MIX_BLOCK;
        mixPlanes(n);
        frames -= n;
    }
    m.unheard = false;
}

SndMixVoice* SND_getMixVoice(int i) {
    if (!gMixer.ready || i < 0 || i >= gMixer.config.voiceCount) return nullptr;
    return &gMixer.voices[i];
}

int SND_startMixVoice(int mixVoice, int codec, const void* data, const void* loopData, int channels,
                      uint32_t sampleCount, uint32_t loopStart, uint32_t loopEnd,
                      const void* stretchData, int storeMode, int channelIndex, uint32_t dataBytes,
                      uint32_t loopDataBytes, uint32_t stretchBytes) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v) return -8;
    if (v->chain) SND_freeChain(v->chain);
    std::memset(v, 0, sizeof *v);
    SndSourceParams p{};
    p.data = data;
    p.loopData = loopData;
    p.channels = uint8_t(channels);
    p.sampleCount = sampleCount;
    p.loopStart = loopStart;
    p.loopEnd = loopEnd;
    p.is16bit = codec == 9 ? 0 : 1;
    p.channelIndex = uint8_t(channelIndex);
    p.voiceIndex = mixVoice;
    p.cpuFlags = gMixer.config.cpuFlags;
    p.storeMode = uint8_t(storeMode);
    p.dataBytes = dataBytes;
    p.loopDataBytes = loopDataBytes;
    // A kind with no decoder leaves the voice without a source: it plays nothing.
    if (SndNode* source = SND_createSource(codec, p, &v->positionGetter)) {
        source->priority = SND_PRIORITY_SOURCE;
        SND_insertNode(&v->chain, source);
        v->source = source;
        if (stretchData && stretchBytes > 0) {
            if (SndStretchNode* stretch =
                    SND_createStretch(static_cast<const uint8_t*>(stretchData), stretchBytes)) {
                stretch->priority = SND_PRIORITY_STRETCH;
                SND_insertNode(&v->chain, stretch);
                v->stretch = stretch;
            }
        }
    }
    v->state = 1;
    return 0;
}

void SND_runMixVoice(int mixVoice) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v || v->state == 0) return;
    v->state = 2;
    if (mixVoice >= gMixer.voiceEnd) gMixer.voiceEnd = mixVoice + 1;
    v->lastSample = 0.0f;
    v->gainsChanged = 0;
    for (int p = 0; p < SND_MAX_PLANES; ++p)
        v->currentGain[p] = v->targetGain[p];
    v->currentSend = v->targetSend;
}

void SND_stopMixVoice(int mixVoice) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v || v->state == 0) return;
    Mixer& m = gMixer;
    if (v->state == 2) {
        for (int p = 0; p < m.config.channels; ++p)
            m.pending[p] += v->currentGain[p] * v->lastSample;
        m.pendingSend += v->currentSend * v->lastSample;
    }
    SND_freeChain(v->chain);
    std::memset(v, 0, sizeof *v);
}

void SND_setMixVoiceGain(int mixVoice, int plane, float gain) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v || plane < 0 || plane >= gMixer.config.channels) return;
    if (v->targetGain[plane] != gain) v->gainsChanged = 1;
    v->targetGain[plane] = gain;
}

void SND_setMixVoiceSend(int mixVoice, float gain) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v) return;
    if (v->targetSend != gain) v->gainsChanged = 1;
    v->targetSend = gain;
}

int SND_setVoicePitch(int mixVoice, uint32_t step) {
    SndMixVoice* v = SND_getMixVoice(mixVoice);
    if (!v || v->state == 0) return -8;
    if (!v->resampler) {
        SndResampler* r = SND_createResampler(gMixer.resampleQuality, gMixer.config.cpuFlags);
        if (!r) return -6;
        SND_insertNode(&v->chain, r);
        v->resampler = r;
    }
    SND_setResamplerStep(static_cast<SndResampler*>(v->resampler), step);
    return 0;
}

void SND_setResampleQuality(int quality) {
    gMixer.resampleQuality = quality;
}

uint32_t& SND_mixSendIdle() {
    return gMixer.sendIdleBlocks;
}

int SND_mixerChannels() {
    return gMixer.ready ? gMixer.config.channels : 0;
}

void SND_setEnvironment(bool active, SndEnvironmentCallback callback) {
    gMixer.environmentActive = active;
    gMixer.environment = callback;
}
