/*
 * Applies control changes to playing sounds and supplies helpers for starting them. A handle is
 * resolved to a voice, widened to its play group where it has one, and the change is stored in the
 * voice and then passed on to the mixer or the voice's back-end. The speaker matrix and effect
 * nodes take a voice index instead of a handle and reach only that voice's channels. The rest
 * turns pan, random spread, voice kind masks and tagged headers into values for the voice and
 * stream layers.
 */
#include "sound/snd/snd_control.h"

#include "sound/dsp/mixer.h"
#include "sound/dsp/node.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_backend.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_voice.h"

#include <cstring>

namespace {

// Entry 64 is straight ahead at 0 and the ends are a quarter turn to either side. Steps are about
// 400 near the centre and shrink to a few units at the ends.
const int16_t kPanAzimuth[128] = {
    -16384, -16377, -16362, -16337, -16302, -16258, -16203, -16139, -16065, -15982, -15889, -15786,
    -15674, -15552, -15421, -15281, -15132, -14973, -14806, -14629, -14444, -14250, -14047, -13836,
    -13617, -13389, -13154, -12910, -12659, -12400, -12134, -11860, -11579, -11292, -10997, -10696,
    -10388, -10074, -9755,  -9429,  -9097,  -8760,  -8418,  -8071,  -7719,  -7362,  -7001,  -6635,
    -6266,  -5893,  -5516,  -5136,  -4753,  -4367,  -3978,  -3587,  -3194,  -2799,  -2402,  -2004,
    -1605,  -1204,  -803,   -401,   0,      408,    816,    1223,   1630,   2036,   2440,   2843,
    3244,   3643,   4040,   4434,   4826,   5215,   5600,   5982,   6360,   6734,   7104,   7470,
    7831,   8187,   8538,   8884,   9224,   9559,   9887,   10210,  10526,  10835,  11138,  11434,
    11723,  12004,  12279,  12545,  12804,  13054,  13297,  13531,  13757,  13975,  14183,  14383,
    14574,  14756,  14929,  15092,  15246,  15391,  15526,  15652,  15767,  15873,  15969,  16055,
    16132,  16198,  16254,  16300,  16336,  16362,  16377,  16383};

// Applies f to the handle's voice, or (in a play group) to every active lead of the group.
template <typename F> int forHandle(int handle, F f) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    // A negative index is itself the error code and goes back to the caller unchanged.
    const int index = SND_resolveHandle(handle);
    if (index < 0) return index;
    const SndVoice* v = SND_voice(index);
    if (v->group == 0) {
        f(index);
        return 0;
    }
    // Only leads get the call, since the callbacks reach the other channels through channelVoices.
    // The handle test leaves out voices whose handle no longer leads back to them.
    for (int i = 0; i < SND_voiceCount(); ++i) {
        const SndVoice* o = SND_voice(i);
        if (o->group == v->group && o->state == SND_VOICE_PLAYING && o->lead < 0 &&
            SND_resolveHandle(o->handle) == i)
            f(i);
    }
    return 0;
}

bool softwareMixed(const SndVoice* v) {
    return v && v->state != SND_VOICE_FREE && (v->kind & 0x04) != 0;
}

} // namespace

int SND_isDone(int handle) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    // Any resolve error counts as done, so a stale handle and a finished sound look the same.
    return SND_resolveHandle(handle) < 0 ? 1 : 0;
}

int SND_setStretch(int handle, int value) {
    // Relies on entry 1 of the setter table being the stretch setter.
    return forHandle(handle, [&](int i) { SndVoiceParamSetters[1](i, value); });
}

int SND_setPan(int handle, int azimuth, int elevation) {
    if (elevation < -0x4000) elevation = -0x4000;
    if (elevation > 0x3FFF) elevation = 0x3FFF;
    return forHandle(handle, [&](int i) {
        SndVoice* L = SND_voice(i);
        for (int c = 0; c < L->channels; ++c) {
            SndVoice* v = SND_voice(L->channelVoices[c]);
            // A mono voice turns with its zone's pan; the channels of a larger zone keep their
            // places about the new direction.
            const int own = L->channels == 1 ? L->zonePan : SND_speakerAngle(L->channels, c);
            // Angles wrap at 16 bits, so azimuth needs no clamp: 28672 + 16384 = 45056 is stored
            // as -20480, the same direction.
            v->panAngle = int16_t(azimuth + own + L->angleOffsets[c]);
            v->elevation = int16_t(elevation);
            SND_placeVoice(L->channelVoices[c]);
        }
    });
}

int SND_setSendLevel(int handle, int send, int level) {
    if (level < 0) level = 0;
    if (level > 127) level = 127;
    return forHandle(handle, [&](int i) {
        SndVoice* v = SND_voice(i);
        // Only sends 0 and 1 have a stored level; another number leaves both as they were.
        if (send >= 0 && send < 2) v->sendLevels[send] = uint8_t(level);
        SND_sendEffect(i);
    });
}

int SND_setLowPass(int handle, int hz) {
    return forHandle(handle, [&](int i) {
        SndVoice* v = SND_voice(i);
        // A voice without a back-end is passed over, and a negative frequency is sent as 0.
        if (v->backend) v->backend->lowPass(i, uint32_t(hz < 0 ? 0 : hz));
    });
}

int SND_setHighPass(int handle, int hz) {
    return forHandle(handle, [&](int i) {
        SndVoice* v = SND_voice(i);
        if (v->backend) v->backend->highPass(i, uint32_t(hz < 0 ? 0 : hz));
    });
}

// The level is kept per channel voice, so each one is stored and has its gain worked out anew.
int SND_setVoiceLevel(int handle, int level) {
    if (level < 0) level = 0;
    if (level > 127) level = 127;
    return forHandle(handle, [&](int i) {
        SndVoice* L = SND_voice(i);
        for (int c = 0; c < L->channels; ++c) {
            SND_voice(L->channelVoices[c])->level = uint8_t(level);
            SND_applyGain(L->channelVoices[c]);
        }
    });
}

int SND_setSpeakerLevels(int voice, const uint8_t* levels) {
    SndVoice* L = SND_voice(voice);
    if (!L || L->state == SND_VOICE_FREE || !levels) return SND_ERR_BAD_HANDLE;
    if (!softwareMixed(L)) return SND_ERR_MULTICHANNEL_HARDWARE;
    for (int c = 0; c < L->channels; ++c) {
        SndVoice* v = SND_voice(L->channelVoices[c]);
        for (int j = 0; j < 6; ++j) {
            v->speakerGain[j] = float(levels[6 * c + j] > 127 ? 127 : levels[6 * c + j]) / 127.0f;
            // All six gains are stored, but only outputs that exist are set in the mixer. Level
            // 64, volume 100 and a speaker byte of 64 give 64 * 100 / 127 * 0.504, about 25.4.
            if (j < SND_outputCount())
                SND_setMixVoiceGain(L->channelVoices[c], j,
                                    float(v->level) * v->volume / 127.0f * v->speakerGain[j]);
        }
    }
    return 0;
}

// Makes a separate node for each channel, so an effect's state is not shared between channels.
// nodeSize must cover at least an SndNode, whose fields are filled in here.
int SND_addVoiceEffect(int voice, const SndEffectDescriptor* d) {
    SndVoice* L = SND_voice(voice);
    if (!L || L->state == SND_VOICE_FREE || !d || !d->process || d->nodeSize < sizeof(SndNode))
        return SND_ERR_BAD_HANDLE;
    if (!softwareMixed(L)) return SND_ERR_MULTICHANNEL_HARDWARE;
    for (int c = 0; c < L->channels; ++c) {
        SndMixVoice* m = SND_getMixVoice(L->channelVoices[c]);
        if (!m) return SND_ERR_BAD_HANDLE;
        SndNode* node = SND_allocNode(d->nodeSize);
        if (!node) return SND_ERR_NO_MEMORY;
        if (d->init) d->init(node, d->argument, c);
        // Set after init, so whatever init writes to these three fields is replaced. The node
        // joins the chain only once it is complete.
        node->priority = d->priority;
        node->process = d->process;
        node->destroy = d->destroy;
        SND_insertNode(&m->chain, node);
    }
    return 0;
}

int16_t SND_panToAzimuth(int pan) {
    return kPanAzimuth[pan < 0 ? 0 : pan > 127 ? 127 : pan];
}

int32_t SND_randomSpread(int32_t range) {
    if (range < 0) range = 0;
    // The cap keeps the product in 32 bits: 65536 * -16384 is -2^30. With range 1200, r = 8192
    // gives 600.
    if (range > 0x10000) range = 0x10000;
    const int32_t r = int32_t(SND_random() & 0x7FFF) - 0x4000;
    return (range * r) >> 14;
}

// Matches the zone's mask against the enabled kinds in three bit groups. A group left empty in the
// mask sets no limit; otherwise the two must share a bit. For kind 0x64 and mask 0x20 the result
// is 0x04 | 0x20 = 0x24.
uint16_t SND_nextRoute(int* iterator, uint16_t m, bool mono) {
    const SndSettings& s = SND_settingsInForce();
    for (int i = iterator ? *iterator : 0; i < s.enabledKindCount; ++i) {
        const uint16_t f = s.enabledKinds[i];
        uint16_t r = f & 0x71C;
        if (m & 0x71C) r &= m;
        if (r == 0) continue;
        if ((m & 0xE0) == 0) {
            r |= f & 0xE0;
        } else {
            if ((m & f & 0xE0) == 0) continue;
            r |= m & f & 0xE0;
        }
        // The lowest two bits are compared only for kinds with 0x10 set.
        if (f & 0x10) {
            if ((m & 0x03) == 0) {
                r |= f & 0x03;
            } else {
                if ((m & f & 0x03) == 0) continue;
                r |= m & f & 0x03;
            }
        }
        if (!mono && (r & 0x80)) continue;
        if (iterator) *iterator = i + 1;
        return r;
    }
    // Leaves the iterator at the end, so a further call returns 0 at once.
    if (iterator) *iterator = s.enabledKindCount;
    return 0;
}

void SND_clearSampleInfo(SndSampleInfo* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    info->volume = 127;
    info->pan = 64;
}

// Builds the results in locals and copies them out only on success, so a refused header leaves the
// caller's values untouched. The data pointers refer into the header's own bytes.
int SND_readTaggedHeader(const uint8_t* header, uint32_t bytes, SndSampleFormat* format,
                         SndSampleInfo* info, uint32_t* sampleCount) {
    if (!header || bytes < 8) return SND_ERR_BAD_HANDLE;
    SndSampleFormat f{SND_DEFAULT_SAMPLE_RATE, 1, 10};
    SndSampleInfo s;
    SND_clearSampleInfo(&s);
    uint32_t count = 0;
    int channelData = 0;
    SndItemCursor c{header + 8, header + bytes};
    SndItem it{};
    for (;;) {
        const int r = SND_nextItem(&c, &it);
        if (r <= 0) return SND_ERR_BAD_HANDLE; // damaged, or no end mark
        if (it.tag == SND_MARK_END) break;
        if (it.tag >= SND_MARK_TAG) continue;
        switch (it.tag) {
        case 0x14:
            // Data items go to channels in the order they appear; those after the sixth are
            // ignored.
            if (channelData < 6) {
                s.data[channelData] = it.data;
                s.length[channelData] = it.length;
                ++channelData;
            }
            break;
        case 0x82:
            if (it.value < 1 || it.value > 6) return SND_ERR_BAD_HANDLE;
            f.channels = uint8_t(it.value);
            break;
        case 0x84:
            // Tested before narrowing to 16 bits, where 65536 would turn into 0.
            if (it.value < 0 || it.value > 0xFFFF) return SND_ERR_BAD_HANDLE;
            f.rate = uint16_t(it.value);
            break;
        case 0x85:
            count = uint32_t(it.value);
            break;
        case 0xA0:
            f.codec = uint8_t(it.value);
            break;
        default:
            break;
        }
    }
    // Waits until all items are read, because the channel count may come after the data.
    for (int ch = 0; ch < f.channels; ++ch)
        s.angle[ch] = SND_speakerAngle(f.channels, ch);
    if (format) *format = f;
    if (info) *info = s;
    if (sampleCount) *sampleCount = count;
    return 0;
}
