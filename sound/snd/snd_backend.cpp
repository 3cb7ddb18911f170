/*
 * Carries out voice operations in the software mixer. Callers name a lead voice, and forChannels
 * repeats the operation on the mix voice of each of its channels, so a multichannel sound changes
 * as one. The control functions are reached through the kSoftware table, while starting and
 * running are direct calls, the start coming first. Filter nodes are made when first needed and
 * taken out when the cutoff makes them pointless.
 */
#include "sound/snd/snd_backend.h"

#include "sound/dsp/stretch.h"

#include "sound/dsp/filters.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/resampler.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_voice.h"

#include <cmath>

namespace {

// Calls f for every channel (mix) voice of a lead.
// The list is copied first: f may end and free the voices.
template <typename F> void forChannels(int lead, F f) {
    const SndVoice* v = SND_voice(lead);
    if (!v) return;
    int16_t list[6];
    const int n = v->channels < 6 ? v->channels : 6;
    for (int i = 0; i < n; ++i)
        list[i] = v->channelVoices[i];
    for (int i = 0; i < n; ++i)
        f(int(list[i]));
}

void stop(int lead) {
    forChannels(lead, [](int c) {
        SND_stopMixVoice(c);
        SND_mixVoiceEnded(c);
    });
}

void pitch(int lead, uint32_t p) {
    // May be null, but the lambda that reads it then never runs, because forChannels returns early
    // for the same lead.
    const SndVoice* v = SND_voice(lead);
    const int rate = SND_settingsInForce().outputRate;
    forChannels(lead, [&](int c) {
        SND_setVoicePitch(c, SND_pitchToStep(int(p), int(v->sampleRate), rate));
    });
}

// No time-stretch node is made for bank voices: nothing to set.
void stretch(int lead, uint16_t value) {
    forChannels(lead, [&](int c) {
        if (SndMixVoice* m = SND_getMixVoice(c); m && m->stretch)
            SND_stretchSetRatio(static_cast<SndStretchNode*>(m->stretch), value);
    });
}

void send(int lead, int level) {
    forChannels(lead, [&](int c) {
        const SndVoice* v = SND_voice(c);
        // The level is scaled by the channel's own volume: level 16384 at volume 0.5 gives about
        // 0.25.
        SND_setMixVoiceSend(c, float(level) * (v ? v->volume : 0.0f) / 32767.0f);
    });
}

void lowPass(int lead, uint32_t hz) {
    const uint32_t rate = SND_settingsInForce().outputRate;
    const double x = double(hz) / (double(rate) / 2.0);
    forChannels(lead, [&](int c) {
        SndMixVoice* m = SND_getMixVoice(c);
        if (!m || m->state == 0) return;
        // A cutoff at or above half the output rate removes the filter, for example 24000 Hz at
        // 48000.
        if (x >= 1.0) {
            if (m->lowPass) {
                SND_removeNode(&m->chain, m->lowPass);
                SND_freeChain(m->lowPass);
                m->lowPass = nullptr;
            }
            return;
        }
        if (!m->lowPass) {
            SndOnePole* p = SND_createOnePole();
            if (!p) return;
            p->priority = SND_PRIORITY_LOWPASS;
            SND_insertNode(&m->chain, p);
            m->lowPass = p;
        }
        // The first two numbers form the ratio hz / rate: 6000 Hz at 48000 gives x = 0.25, then
        // 12000 * 128 = 1536000 over 12288000, which is 0.125.
        SND_onePoleSet(static_cast<SndOnePole*>(m->lowPass),
                       uint32_t(std::lrint(x * double(rate))) * 128, rate * 256, 256);
    });
}

void highPass(int lead, uint32_t hz) {
    const uint32_t rate = SND_settingsInForce().outputRate;
    forChannels(lead, [&](int c) {
        SndMixVoice* m = SND_getMixVoice(c);
        if (!m || m->state == 0) return;
        // Zero switches the filter off. The node leaves the chain before it is freed, and the
        // cleared pointer lets a later call build a new one.
        if (hz < 1) {
            if (m->highPass) {
                SND_removeNode(&m->chain, m->highPass);
                SND_freeChain(m->highPass);
                m->highPass = nullptr;
            }
            return;
        }
        if (!m->highPass) {
            SndFir* f = SND_createFir();
            if (!f) return;
            f->priority = SND_PRIORITY_HIGHPASS;
            SND_insertNode(&m->chain, f);
            m->highPass = f;
        }
        const float f1 = SND_firFraction(hz, rate);
        SND_firSet(static_cast<SndFir*>(m->highPass), SND_FIR_HIGHPASS, f1, f1);
    });
}

// The first channel speaks for the whole voice; -1 means there is no position to read.
int32_t framesPlayed(int lead) {
    const SndVoice* v = SND_voice(lead);
    SndMixVoice* m = v ? SND_getMixVoice(v->channelVoices[0]) : nullptr;
    if (!m || !m->source || !m->positionGetter) return -1;
    return int32_t(m->positionGetter(m->source));
}

const SndBackend kSoftware = {&stop, &pitch, &stretch, &send, &lowPass, &highPass, &framesPlayed};

} // namespace

const SndBackend* SND_softwareBackend() {
    return &kSoftware;
}

int SND_softwareStart(int lead, const SndZone& z, const SndChannelData& d) {
    const SndVoice* v = SND_voice(lead);
    if (!v) return SND_ERR_NO_SLOT;
    const bool loops = z.loopEnd != -1;
    // The zone's channel count bounds the loop, so the lead must already have a channel voice for
    // each.
    for (int i = 0; i < z.channels; ++i) {
        const int rc = SND_startMixVoice(v->channelVoices[i], z.codec, d.data[i], d.loopData[i],
                                         z.channels, z.length, loops ? uint32_t(z.loopStart) : 0,
                                         loops ? uint32_t(z.loopEnd) : 0, z.stretch[i], z.storeMode,
                                         i, d.dataBytes[i], d.loopDataBytes[i], z.stretchLength[i]);
        if (rc != 0) {
            // All or nothing: the channels started before the failing one are stopped again, and
            // the caller gets -9 whatever the cause.
            for (int k = 0; k < i; ++k)
                SND_stopMixVoice(v->channelVoices[k]);
            return SND_ERR_NO_SLOT;
        }
    }
    return 0;
}

void SND_softwareRun(int lead) {
    forChannels(lead, [](int c) { SND_runMixVoice(c); });
}

// No path succeeds; only the reason differs. Without a zone, kind 0x91 is odd and gives -15, while
// 0x92 is even and gives -9. A zone with several channels gives -7 for either kind.
int SND_hardwareStart(int, uint16_t kind, const SndZone* zone) {
    if (zone && zone->channels > 1) return SND_ERR_MULTICHANNEL_HARDWARE;
    if ((kind & 0x01) != 0 && !zone) return SND_ERR_NO_HARDWARE_SAMPLE;
    return SND_ERR_NO_SLOT;
}
