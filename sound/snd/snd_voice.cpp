/*
 * Plays the zones of sounds on a fixed table of voices, software voices first and hardware ones
 * after them. Starting a sound picks the zones its note and velocity match; each zone claims one
 * voice per channel, the first being the lead that owns the handle, pitch and backend. Each tick
 * advances envelopes, vibrato and tremolo and sends new pitch and gains, until SND_mixVoiceEnded
 * frees the voices. Zones started together share a group, so one handle controls them.
 * SND_voicesInit must come first, and only the two functions that start sounds take the library
 * lock themselves.
 */
#include "sound/snd/snd_voice.h"

#include "sound/dsp/mixer.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_backend.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// 256 x (2^(i/256) - 1), as the library has always stored it.
const uint8_t kCentsTable[256] = {
    0,   1,   2,   2,   3,   4,   4,   5,   6,   7,   7,   8,   9,   9,   10,  11,  12,  12,  13,
    14,  14,  15,  16,  17,  17,  18,  19,  20,  20,  21,  22,  23,  23,  24,  25,  26,  26,  27,
    28,  29,  30,  30,  31,  32,  33,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  41,  42,
    43,  44,  45,  45,  46,  47,  48,  49,  50,  50,  51,  52,  53,  54,  55,  55,  56,  57,  58,
    59,  60,  61,  61,  62,  63,  64,  65,  66,  67,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  86,  87,  88,  89,  90,  91,  92,
    93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
    131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 142, 143, 144, 145, 146, 147, 148, 149, 150,
    151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 163, 164, 165, 166, 167, 168, 169, 171, 172,
    173, 174, 175, 176, 178, 179, 180, 181, 182, 183, 185, 186, 187, 188, 189, 191, 192, 193, 194,
    196, 197, 198, 199, 200, 202, 203, 204, 205, 207, 208, 209, 210, 212, 213, 214, 216, 217, 218,
    219, 221, 222, 223, 225, 226, 227, 229, 230, 231, 232, 234, 235, 236, 238, 239, 240, 242, 243,
    245, 246, 247, 249, 250, 251, 253, 254, 255};

// The envelope of a zone without one: hold at 127 forever.
const uint8_t kHoldForever[8] = {0xFF, 0xFF, 0xFF, 0xFF, 127, 0, 0, 0};

// Indices 0 to software - 1 are software voices and the rest up to total hardware voices. pan
// holds, for each output, a gain 0..255 per 1/256 of the circle.
struct Voices {
    SndVoice* table = nullptr;
    int total = 0;
    int software = 0;
    // One past the highest voice that may be playing: the tick's walk stops there.
    int playingEnd = 0;
    int32_t serial = 0;
    uint8_t groupCounter = 0;
    uint8_t pan[6][256] = {};
};
Voices gV;

int32_t signedLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

template <typename T> T held(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// An envelope point is 8 bytes, a duration in ticks and then a level; a negative duration holds
// practically forever.
int32_t pointDuration(const SndVoice& v, int point) {
    const int32_t d = signedLe32(v.envelope + 8 * point);
    if (d < 0) return 0x7FFFFFFF;
    // A point of no duration would never run out: it is reached at the next tick.
    return d == 0 ? 1 : d;
}

// Levels are 16.16 fixed point, so slow ramps keep their fraction between ticks.
int32_t pointLevel(const SndVoice& v, int point) {
    return held<int32_t>(signedLe32(v.envelope + 8 * point + 4), 0, 127) << 16;
}

// The age becomes the time of release, by which allocate picks the voice free the longest.
// channelVoices stays, so a loop over a lead's channels may free the lead first.
void freeVoice(SndVoice& v) {
    v.state = SND_VOICE_FREE;
    v.group = 0;
    v.groupMarker = 0;
    v.age = SND_tickCount();
    v.backend = nullptr;
}

int mainOutputs() {
    const int outputs = SND_outputCount();
    return outputs == 6 ? 5 : outputs;
}

// Built only at init, from the speaker angles in force then; the search needs them ascending and
// in degrees.
void buildPanTables() {
    std::memset(gV.pan, 0, sizeof gV.pan);
    int count = 0;
    const float* angles = SND_speakerAngles(&count);
    if (count <= 1) {
        std::memset(gV.pan[0], 127, 256);
        return;
    }
    for (int i = 0; i < 256; ++i) {
        // Each direction is shared by the two speakers around it along a quarter sine, which keeps
        // the summed power even. With speakers at 90 and 270 degrees, entry 128 is 180 degrees: t
        // is 0.5 and both get 180 of 255.
        const double a = double(i) * 360.0 / 256.0;
        int lo, hi;
        double l, u;
        // Before the first speaker or past the last, the pair spans 0 degrees, so one angle is
        // shifted by 360 to keep l below u.
        if (a <= angles[0]) {
            lo = count - 1, hi = 0, l = angles[count - 1] - 360.0, u = angles[0];
        } else if (a >= angles[count - 1]) {
            lo = count - 1, hi = 0, l = angles[count - 1], u = angles[0] + 360.0;
        } else {
            lo = 0;
            while (lo + 1 < count && angles[lo + 1] < a)
                ++lo;
            hi = lo + 1, l = angles[lo], u = angles[hi];
        }
        const double t = (a - l) / (u - l);
        gV.pan[lo][i] = uint8_t(std::lround(255.0 * std::cos(t * std::numbers::pi / 2)));
        gV.pan[hi][i] = uint8_t(std::lround(255.0 * std::sin(t * std::numbers::pi / 2)));
    }
}

// The enabled kind's part that a zone may use, or 0 when it does not fit.
uint16_t fittingPart(uint16_t kind, const SndZone& z) {
    // Compares one group of bits. A zone with none set there accepts what the kind has; otherwise
    // the result is the shared bits, or -1 when none are shared.
    auto meet = [&](uint16_t mask) -> int {
        const uint16_t k = kind & mask, zone = z.kinds & mask;
        if (zone == 0) return k;
        return (k & zone) ? (k & zone) : -1;
    };
    // The kind must keep at least one bit of 0x71C, while 0xE0 may come out 0. Bits 0x03 count
    // only with 0x10, and a kind with 0x80 takes one-channel zones only. Kind 0x04 against zone
    // bits 0 gives 0x04; against zone bits 0x10 it gives 0.
    const int engine = meet(0x71C), features = meet(0xE0);
    if (engine <= 0 || features < 0) return 0;
    int buffers = 0;
    if ((kind & 0x10) != 0 && (buffers = meet(0x03)) <= 0) return 0;
    if ((kind & 0x80) != 0 && z.channels != 1) return 0;
    return uint16_t(engine | features | buffers);
}

// Allocates n voices in [first, last) with priority p: the lead's index, or -9.
int allocate(int n, int first, int last, int p) {
    gV.serial += 256;
    if (gV.serial < 0) gV.serial = 0;
    int taken[6] = {};
    int found = 0;
    auto isTaken = [&](int i) {
        for (int k = 0; k < found; ++k)
            if (taken[k] == i) return true;
        return false;
    };
    while (found < n) {
        int best = -1;
        for (int i = first; i < last; ++i)
            if (gV.table[i].state == SND_VOICE_FREE && !isTaken(i) &&
                (best < 0 || gV.table[i].age < gV.table[best].age))
                best = i;
        if (best < 0) break;
        taken[found++] = best;
    }
    // With voiceStealing 0 a voice must have a lower priority to be taken; otherwise an equal one
    // will do. For p = 50 the limit is 49 or 50.
    const int threshold = SND_settingsInForce().voiceStealing == 0 ? p - 1 : p;
    while (found < n) {
        int best = -1;
        for (int i = first; i < last; ++i) {
            const SndVoice& v = gV.table[i];
            // Priority 101, given to streams, is beyond the reach of any request.
            if (isTaken(i) || v.priority >= 101 || v.priority > threshold) continue;
            if (best < 0 || v.priority < gV.table[best].priority ||
                (v.priority == gV.table[best].priority && v.age < gV.table[best].age))
                best = i;
        }
        // Nothing has been stopped yet, so a failed request leaves the playing voices alone.
        if (best < 0) return SND_ERR_NO_SLOT;
        taken[found++] = best;
    }
    // Sorted so the lead is the lowest index and the tick's walk meets it before its channel
    // voices.
    for (int a = 1; a < n; ++a)
        for (int b = a; b > 0 && taken[b - 1] > taken[b]; --b)
            std::swap(taken[b - 1], taken[b]);
    // A chosen voice may be any channel of another zone, so the stop goes through its lead's
    // handle and reaches that whole play group. An earlier stop in this loop may already have
    // freed it.
    for (int k = 0; k < n; ++k) {
        SndVoice& v = gV.table[taken[k]];
        if (v.state == SND_VOICE_FREE) continue;
        const int lead = v.lead < 0 ? taken[k] : v.lead;
        if (gV.table[lead].handle >= 0) SND_stopHandle(gV.table[lead].handle);
    }
    for (int k = 0; k < n; ++k) {
        SndVoice& v = gV.table[taken[k]];
        std::memset(&v, 0, sizeof v);
        v.state = SND_VOICE_PLAYING;
        gV.playingEnd = std::max(gV.playingEnd, taken[k] + 1);
        v.age = SND_tickCount();
        v.priority = uint8_t(p);
        // A channel voice gets -1, which SND_resolveHandle refuses, so a handle reaches it only
        // through its lead.
        v.handle = k == 0 ? (gV.serial | taken[0]) : -1;
        v.lead = int16_t(k == 0 ? -1 : taken[0]);
        v.bank = v.sound = -1;
    }
    for (int k = 0; k < n; ++k)
        gV.table[taken[0]].channelVoices[k] = int16_t(taken[k]);
    return taken[0];
}

int32_t spread(int32_t range) {
    return SND_randomSpread(range);
}

// Starts one zone: the handle, or -9 (no kind could start it) or another error.
int startZone(int bank, int sound, const SndZone& z, const SndChannelData& data,
              const SndPlayParams& params, int32_t soundPitch, int priority) {
    const SndSettings& s = SND_settingsInForce();
    // Kinds are tried in their set order; one that does not fit, finds no voice or fails to start
    // gives way to the next.
    for (int k = 0; k < s.enabledKindCount; ++k) {
        const uint16_t part = fittingPart(s.enabledKinds[k], z);
        if (part == 0) continue;
        const bool hardware = (part & 0x10) != 0;
        const int lead = hardware ? allocate(z.channels, gV.software, gV.total, priority)
                                  : allocate(z.channels, 0, gV.software, priority);
        if (lead < 0) continue;
        SndVoice& L = gV.table[lead];
        const int pan = held<int32_t>(z.pan + spread(z.panRange), 0, 127);
        L.zonePan = SND_panToAzimuth(pan);
        // In cents: note 72 on root key 60 with fineTune 10 gives 1210 before the sound's shift
        // and the random spread.
        L.basePitch = int16_t(held<int32_t>(z.fineTune + (int(params.note) - z.rootKey) * 100 +
                                                soundPitch + spread(z.pitchRange),
                                            -32768, 32767));
        L.bendCurve = z.bendCurve;
        L.vibrato = z.vibrato;
        L.vibratoLength = z.vibratoLength;
        L.vibratoDepth = z.vibratoDepth;
        // Zone volume is scaled by velocity: 100 at velocity 64 gives 6400 / 127 = 50.
        const int volumeValue =
            held<int32_t>(z.volume + spread(z.volumeRange), 0, 127) * params.velocity / 127;
        L.bendRange = int16_t(z.bendRange * 100);
        L.bendPosition = params.bendPosition > 127 ? 127 : params.bendPosition;
        L.pitchMultiplier = params.pitchFactor;
        L.stretch = params.stretchFactor;
        // The voice keeps this pointer and reads it at each new point, so the envelope bytes must
        // outlive the voice.
        const uint8_t* envelope = z.envelope ? z.envelope : kHoldForever;
        const int points = z.envelope ? z.envelopePoints : 1;
        const int tremoloStart = z.tremolo && z.tremoloStartRange
                                     ? int(SND_random() % z.tremoloStartRange) % z.tremoloLength
                                     : 0;
        if (z.vibrato && z.vibratoRandomStart)
            L.vibratoPosition = uint8_t(SND_random() % z.vibratoLength);
        for (int i = 0; i < z.channels; ++i) {
            // Gain, envelope and tremolo are kept on each channel voice, since each computes its
            // own gain; pitch, vibrato and bend are kept on the lead.
            SndVoice& c = gV.table[L.channelVoices[i]];
            L.angleOffsets[i] = z.angleOffset[i];
            c.kind = part;
            c.sound = int16_t(sound), c.bank = int16_t(bank);
            c.channels = z.channels;
            c.sampleLength = z.length;
            c.loopEnd = uint32_t(z.loopEnd);
            c.sampleRate = z.rate;
            c.codec = z.codec;
            c.zoneVolume = uint8_t(volumeValue);
            c.level = params.level > 127 ? 127 : params.level;
            c.volume = float(params.volume > 127 ? 127 : params.volume) / 127.0f;
            c.volumeCurve = z.volumeCurve;
            c.tremolo = z.tremolo;
            c.tremoloLength = z.tremoloLength;
            c.tremoloPosition = uint8_t(tremoloStart);
            c.envelope = envelope;
            c.envPointCount = uint8_t(points);
            c.envPoint = 0;
            c.envLevel = int32_t(z.startLevel > 127 ? 127 : z.startLevel) << 16;
            // The duration, at least 1, must be set before the slope that divides by it. From 0 to
            // 127 in 10 ticks the slope is 8323072 / 10 = 832307 per tick.
            c.envTicks = pointDuration(c, 0);
            c.envIncrement = (pointLevel(c, 0) - c.envLevel) / c.envTicks;
            c.lowFrequency = i == 5 ? 1 : 0;
        }
        // Angles: a mono voice is panned; the channels of a larger zone sit at their speakers.
        const bool ignoreOffsets = z.channels == 2 && SND_outputCount() == 2;
        for (int i = 0; i < z.channels; ++i) {
            SndVoice& c = gV.table[L.channelVoices[i]];
            const int16_t offset = ignoreOffsets ? 0 : z.angleOffset[i];
            if (z.channels == 1) {
                c.panAngle = int16_t(offset + params.panAngle + L.zonePan);
                c.elevation = held<int16_t>(params.elevation, -0x4000, 0x3FFF);
            } else {
                c.panAngle = int16_t(SND_speakerAngle(z.channels, i) + offset);
                c.elevation = 0;
            }
        }
        L.zoneSend = z.send;
        L.playSend = params.send;
        int rc;
        if (hardware) {
            rc = SND_hardwareStart(lead, part, bank < 0 ? nullptr : &z);
        } else {
            rc = SND_softwareStart(lead, z, data);
            if (rc == 0) L.backend = SND_softwareBackend();
        }
        if (rc != 0) {
            // Release the group's voices and try the next kind.
            for (int i = z.channels - 1; i >= 0; --i)
                freeVoice(gV.table[L.channelVoices[i]]);
            continue;
        }
        // Pitch, gains, filters and stretch are sent before SND_softwareRun so they are in place
        // by that call; they go through the backend, which a successful start has set.
        SND_sendPitch(lead);
        for (int i = 0; i < z.channels; ++i)
            SND_placeVoice(L.channelVoices[i]);
        L.backend->lowPass(lead, params.lowPass);
        L.backend->highPass(lead, params.filter);
        L.backend->stretch(lead, L.stretch);
        SND_softwareRun(lead);
        SND_sendEffect(lead);
        return L.handle;
    }
    return SND_ERR_NO_SLOT;
}

// Calls f for every lead voice of a handle's play group that plays (or the handle's own voice).
template <typename F> int forGroupLeads(int handle, F f) {
    const int index = SND_resolveHandle(handle);
    if (index < 0) return index;
    // Copied, because f may stop this voice and clear its group during the walk.
    const uint8_t group = gV.table[index].group;
    if (group == 0) {
        f(index);
        return 0;
    }
    for (int i = 0; i < gV.total; ++i) {
        const SndVoice& v = gV.table[i];
        if (v.state == SND_VOICE_PLAYING && v.lead < 0 && v.group == group) f(i);
    }
    return 0;
}

void stopLead(int lead) {
    SndVoice& L = gV.table[lead];
    if (L.state != SND_VOICE_PLAYING) return;
    if (L.backend) {
        L.backend->stop(lead);
        return;
    }
    // Without a backend nothing would report the end, so each voice is ended here.
    for (int i = 0; i < L.channels; ++i)
        SND_mixVoiceEnded(L.channelVoices[i]);
}

} // namespace

SndChannelData SND_bankZoneData(const SndZone& z, const uint8_t* image, uint32_t bytes) {
    SndChannelData d{};
    for (int i = 0; i < z.channels && i < 6; ++i) {
        // Worked in 64 bits so the loop offset's sum cannot wrap; an offset at or past the image's
        // end leaves 0 bytes. With 1000 bytes, offset 900 leaves 100. Loop offsets count from the
        // first channel's data.
        const uint64_t at = z.dataOffset[i];
        const uint64_t loopAt = uint64_t(z.dataOffset[0]) + z.loopOffset[i];
        d.data[i] = image + z.dataOffset[i];
        d.loopData[i] = image + z.dataOffset[0] + z.loopOffset[i];
        d.dataBytes[i] = at < bytes ? uint32_t(bytes - at) : 0;
        d.loopDataBytes[i] = loopAt < bytes ? uint32_t(bytes - loopAt) : 0;
    }
    return d;
}

int SND_startStreamVoice(const SndZone& stream, const SndPlayParams* params) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    SndPlayParams defaults;
    if (!params) SND_initPlayParams(&defaults), params = &defaults;
    SndZone z = stream;
    // A stream plays from its buffers: no sample data, no length, no loop.
    z.length = 0;
    z.loopStart = z.loopEnd = -1;
    SND_lock();
    // Bank and sound -1 mark the voice as no bank's, and priority 101 keeps allocate from taking
    // it for another sound.
    const int h = startZone(-1, -1, z, SndChannelData{}, *params, 0, 101);
    SND_unlock();
    return h;
}

// Fills in neutral values: 4096 is 1.0 in 4.12 fixed point, bend 64 is the centre, and 0xFFFF is
// the top of the low-pass range.
int SND_initPlayParams(SndPlayParams* p) {
    if (!p) return SND_ERR_BAD_HANDLE;
    std::memset(p, 0, sizeof *p);
    p->volume = 127;
    p->bendPosition = 64;
    p->note = 60;
    p->velocity = 127;
    p->level = 127;
    p->send = 127;
    p->pitchFactor = 4096;
    p->stretchFactor = 4096;
    p->reserved[0] = 4096;
    p->lowPass = 0xFFFF;
    p->filter = 0;
    return 0;
}

int SND_voicesInit() {
    const SndSettings& s = SND_settingsInForce();
    gV.software = s.softwareVoices;
    gV.total = s.softwareVoices + s.hardwareVoices;
    // A handle has 8 bits for the index, so more voices could not be named.
    if (gV.total > 256) gV.total = 256;
    gV.table = static_cast<SndVoice*>(SND_heapAlloc(uint32_t(sizeof(SndVoice) * gV.total)));
    if (!gV.table) {
        gV.total = gV.software = 0;
        return SND_ERR_NO_MEMORY;
    }
    std::memset(gV.table, 0, sizeof(SndVoice) * gV.total);
    gV.playingEnd = 0;
    gV.serial = 0;
    gV.groupCounter = 0;
    buildPanTables();
    return 0;
}

void SND_voicesShutdown() {
    if (!gV.table) return;
    // Voices are stopped while the table still exists, since ending one writes to it.
    for (int i = 0; i < gV.total; ++i)
        if (gV.table[i].lead < 0 && gV.table[i].state == SND_VOICE_PLAYING) stopLead(i);
    SND_heapFree(gV.table);
    gV.table = nullptr;
    gV.total = gV.software = gV.playingEnd = 0;
}

SndVoice* SND_voice(int index) {
    if (!gV.table || index < 0 || index >= gV.total) return nullptr;
    return &gV.table[index];
}
int SND_voiceCount() {
    return gV.total;
}

// The low 8 bits pick the voice and the full value must match: after 0x0305 ends and voice 5
// restarts as 0x0905, the old handle is refused. Held voices still resolve.
int SND_resolveHandle(int handle) {
    if (!gV.table || handle < 0) return SND_ERR_BAD_HANDLE;
    const int index = handle & 0xFF;
    if (index >= gV.total) return SND_ERR_BAD_HANDLE;
    const SndVoice& v = gV.table[index];
    if (v.state == SND_VOICE_FREE || v.handle != handle) return SND_ERR_BAD_HANDLE;
    return index;
}

int SND_playBankSound(int bank, int sound, const SndPlayParams* params) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    SndPlayParams defaults;
    if (!params) SND_initPlayParams(&defaults), params = &defaults;
    SND_lock();
    uint32_t bytes = 0;
    const uint32_t at = SND_checkBankId(bank) == 0 ? SND_bankSound(bank, sound) : 0;
    const uint8_t* image = at ? SND_bankImage(bank, &bytes) : nullptr;
    if (!image || !gV.table) {
        SND_unlock();
        return SND_ERR_BAD_HANDLE;
    }
    bool inUse;
    // 0 means no group, so the counter skips it when it wraps, and it passes over numbers that
    // voices still carry.
    do {
        if (++gV.groupCounter == 0) gV.groupCounter = 1;
        inUse = false;
        for (int i = 0; i < gV.total && !inUse; ++i)
            inUse = gV.table[i].state != SND_VOICE_FREE && gV.table[i].group == gV.groupCounter;
    } while (inUse);
    const uint8_t group = gV.groupCounter;
    int handles[12];
    int started = 0;
    int32_t soundPitch = 0;
    uint32_t zoneAt = at + 4;
    for (bool more = true, first = true; more && started < 12; first = false) {
        SndZone z;
        // The bank was checked whole when it was registered.
        if (SND_readZone(image, bytes, zoneAt, &z, &zoneAt, &more, nullptr) != 0) break;
        // Drawn once from the first zone, even when that zone is not played, so the layers of a
        // sound shift together.
        if (first && z.soundPitchRange != 0) soundPitch = spread(z.soundPitchRange);
        if (params->velocity < z.velocityLow || params->velocity > z.velocityHigh ||
            params->note < z.keyLow || params->note > z.keyHigh)
            continue;
        const int h = startZone(bank, sound, z, SND_bankZoneData(z, image, bytes), *params,
                                soundPitch, z.priority);
        // The sound plays whole or not at all. No group is set yet, so each started zone is
        // stopped by its own handle.
        if (h < 0) {
            for (int k = 0; k < started; ++k)
                SND_stopHandle(handles[k]);
            SND_unlock();
            return h;
        }
        handles[started++] = h;
    }
    if (started == 0) {
        SND_unlock();
        return SND_ERR_NO_SLOT;
    }
    const int last = handles[started - 1];
    // Starting a later zone can steal the voice of an earlier one, so the handles are resolved
    // again before grouping.
    int live[12], alive = 0;
    for (int k = 0; k < started; ++k)
        if (SND_resolveHandle(handles[k]) >= 0) live[alive++] = SND_resolveHandle(handles[k]);
    for (int k = 0; k < alive; ++k) {
        SndVoice& L = gV.table[live[k]];
        // A lone zone needs no group. In a group the last zone is marked: its handle is the one
        // returned, and SND_mixVoiceEnded holds it until the others end.
        L.group = alive > 1 ? group : 0;
        L.groupMarker = alive > 1 && k == alive - 1 ? 1 : 0;
    }
    SND_unlock();
    return last;
}

int SND_stopHandle(int handle) {
    return forGroupLeads(handle, [](int lead) { stopLead(lead); });
}

int SND_setHandlePitchMultiplier(int handle, uint16_t multiplier) {
    return forGroupLeads(handle, [&](int lead) {
        gV.table[lead].pitchMultiplier = multiplier;
        SND_sendPitch(lead);
    });
}

int SND_setHandleVolume(int handle, int volume) {
    volume = held(volume, 0, 127);
    return forGroupLeads(handle, [&](int lead) {
        SndVoice& L = gV.table[lead];
        for (int i = 0; i < L.channels; ++i) {
            gV.table[L.channelVoices[i]].volume = float(volume) / 127.0f;
            SND_applyGain(L.channelVoices[i]);
        }
    });
}

int SND_handleVolume(int handle) {
    const int index = SND_resolveHandle(handle);
    if (index < 0) return index;
    return int(std::lround(gV.table[index].volume * 127.0f));
}

int SND_pauseHandle(int handle) {
    return forGroupLeads(handle, [](int lead) {
        SndVoice& L = gV.table[lead];
        // A second pause would otherwise save 0 and lose the pitch to return to.
        if (L.pitchMultiplier != 0) L.pausedMultiplier = L.pitchMultiplier;
        SndVoiceParamSetters[2](lead, 0);
        // With a multiplier of 0, the pitch that vibrato sends each tick stays 0.
        L.pitchMultiplier = 0;
        SND_sendPitch(lead);
    });
}

int SND_resumeHandle(int handle, int pitch, int volume) {
    const int index = SND_resolveHandle(handle);
    if (index < 0) return index;
    // The multiplier comes back, so later pitch steps (vibrato) do not silence the voice again.
    forGroupLeads(handle, [](int lead) {
        SndVoice& L = gV.table[lead];
        if (L.pitchMultiplier == 0)
            L.pitchMultiplier = L.pausedMultiplier ? L.pausedMultiplier : 4096;
    });
    SndVoiceParamSetters[0](index, pitch);
    SndVoiceParamSetters[2](index, volume);
    return 0;
}

void SND_stopBankVoices(int bank) {
    if (!gV.table) return;
    for (int i = 0; i < gV.total; ++i) {
        SndVoice& v = gV.table[i];
        if (v.lead < 0 && v.bank == bank && v.state != SND_VOICE_FREE) {
            // The stop can leave a marked lead held, so the state is read again below and such a
            // voice freed.
            if (v.state == SND_VOICE_PLAYING) stopLead(i);
            if (v.state == SND_VOICE_HELD) freeVoice(v);
        }
    }
}

// Ends one voice. A marked lead that ends while others of its group play is held, so the caller's
// handle goes on controlling them; the last other to end frees it. With A, B and marked C: C ends
// and is held, A ends and is freed, then B's end frees C and B.
void SND_mixVoiceEnded(int index) {
    SndVoice* v = SND_voice(index);
    if (!v || v->state == SND_VOICE_FREE) return;
    if (v->lead < 0 && v->group != 0) {
        int others = 0, marked = -1;
        for (int i = 0; i < gV.total; ++i) {
            const SndVoice& o = gV.table[i];
            if (o.state == SND_VOICE_FREE || o.lead >= 0 || o.group != v->group) continue;
            if (o.groupMarker) marked = i;
            if (i != index && o.state == SND_VOICE_PLAYING) ++others;
        }
        if (marked == index && others > 0) {
            v->state = SND_VOICE_HELD;
            return;
        }
        if (marked >= 0 && marked != index && gV.table[marked].state == SND_VOICE_HELD &&
            others == 0)
            freeVoice(gV.table[marked]);
    }
    freeVoice(*v);
}

void SND_advanceVoices() {
    SND_advanceTickCount();
    if (!gV.table) return;
    // The end is read at every voice: one started during the walk is advanced as it would be
    // from anywhere in the table.
    for (int i = 0; i < gV.playingEnd; ++i) {
        SndVoice& v = gV.table[i];
        if (v.state != SND_VOICE_PLAYING) continue;
        bool changed = false;
        if (v.lead < 0 && v.vibrato) {
            if (++v.vibratoPosition >= v.vibratoLength) v.vibratoPosition = 0;
            v.centsCache = 0;
            SND_sendPitch(i);
        }
        if (v.tremolo) {
            if (++v.tremoloPosition >= v.tremoloLength) v.tremoloPosition = 0;
            changed = true;
        }
        if (v.envelope) {
            // For kHoldForever the slope divides at most 127 << 16 by 0x7FFFFFFF and is 0, so the
            // level stays put and causes no gain update.
            --v.envTicks;
            v.envLevel += v.envIncrement;
            if (v.envIncrement != 0) changed = true;
            if (v.envTicks <= 0) {
                if (++v.envPoint >= v.envPointCount) {
                    // The envelope's end stops the voice's own zone (its channel voices end
                    // with their lead).
                    if (v.lead < 0) stopLead(i);
                    continue;
                }
                v.envTicks = pointDuration(v, v.envPoint);
                // Measured from the level really reached, so the rounding of the last slope is not
                // carried on.
                v.envIncrement = (pointLevel(v, v.envPoint) - v.envLevel) / v.envTicks;
            }
        }
        if (changed) SND_applyGain(i);
    }
    // Lowered only from the top: a free voice below a playing one must stay inside the walk.
    while (gV.playingEnd > 0 && gV.table[gV.playingEnd - 1].state != SND_VOICE_PLAYING)
        --gV.playingEnd;
}

// Turns cents into a 4.12 factor: whole octaves become shifts and the rest, in 1/256 octaves, a
// table entry. 2400 cents give 4096 << 2 = 16384, and -1200 give 2048.
uint32_t SND_centsFactor(int32_t c) {
    uint32_t f = 4096;
    if (c >= 1200) {
        const int32_t shift = c / 1200;
        if (shift > 19) return 0xFFFFFFFFu >> 1;
        f <<= shift;
        c %= 1200;
    } else if (c <= -1200) {
        // Brings c into -1199..0: for -1300 the shift is 1 and c becomes -100.
        const int32_t shift = (-1200 - c) / 1200 + 1;
        f = shift > 31 ? 0 : f >> shift;
        c += shift * 1200;
    }
    // 13981 / 65536 is close to 256 / 1200. The shift rounds down, so -1199 gives -256, held at
    // -255 to stay off entry 0.
    int32_t k = (c * 13981) >> 16;
    if (k < -255) k = -255;
    if (k >= 0) return uint32_t((uint64_t(f) * (kCentsTable[k] + 256u)) >> 8);
    // A negative rest reads the table from the octave below, hence the extra halving: -100 cents
    // give k = -22, entry 234, then >> 9.
    return uint32_t((uint64_t(f) * (kCentsTable[256 + k] + 256u)) >> 9);
}

void SND_sendPitch(int index) {
    SndVoice* v = SND_voice(index);
    if (!v || v->state != SND_VOICE_PLAYING) return;
    if (v->centsCache == 0) {
        int32_t cents = v->basePitch;
        if (v->bendRange != 0) {
            // 64 is the centre: with a range of 200 cents and no curve, position 0 gives -200 and
            // 127 gives 196.
            const int bend = v->bendCurve ? v->bendCurve[v->bendPosition & 127] : v->bendPosition;
            cents += ((bend - 64) * v->bendRange) >> 6;
        }
        if (v->vibrato)
            cents += ((int(v->vibrato[v->vibratoPosition]) - 64) * v->vibratoDepth) >> 6;
        v->centsCache = SND_centsFactor(cents);
    }
    // Both factors are 4.12, so their product drops 12 bits: 4096 x 8192 gives 8192. The top is
    // 0xFFFF, just under 16.0.
    const uint64_t p = (uint64_t(v->pitchMultiplier) * v->centsCache) >> 12;
    v->finalPitch = uint16_t(p > 0xFFFF ? 0xFFFF : p);
    if (v->backend) v->backend->pitch(index, v->finalPitch);
}

void SND_applyGain(int index) {
    SndVoice* v = SND_voice(index);
    if (!v || v->state == SND_VOICE_FREE) return;
    // Envelope, zone volume and volume multiply into 0..1: 127, 64 and 0.5 give about 0.25.
    float gain = float(v->envLevel >> 16) * float(v->zoneVolume) * v->volume / (127.0f * 127.0f);
    if (v->tremolo) gain = gain * float(v->tremolo[v->tremoloPosition]) / 127.0f;
    if (v->volumeCurve) {
        // The curve replaces the gain: it is rounded to 0..127, used as an index and read back as
        // 0..1.
        const int at = held(int(std::lround(gain * 127.0f)), 0, 127);
        gain = float(v->volumeCurve[at] > 127 ? 127 : v->volumeCurve[at]) / 127.0f;
    }
    v->gain = gain * SND_masterGain();
    if ((v->kind & 0x04) == 0) return; // hardware kinds never start here
    for (int k = 0; k < SND_outputCount(); ++k)
        SND_setMixVoiceGain(index, k, v->gain * float(v->level) / 127.0f * v->speakerGain[k]);
}

void SND_placeVoice(int index) {
    SndVoice* v = SND_voice(index);
    if (!v || v->state == SND_VOICE_FREE) return;
    for (float& g : v->speakerGain)
        g = 0.0f;
    if (v->lowFrequency && SND_outputCount() == 6) {
        v->speakerGain[5] = 1.0f;
    } else {
        // The top byte of the angle picks the pan entry, and the cast makes negative angles wrap:
        // 0xC000 gives 192, or 270 degrees.
        const int at = uint16_t(v->panAngle) >> 8;
        for (int k = 0; k < mainOutputs(); ++k)
            v->speakerGain[k] = float(gV.pan[k][at]) / 255.0f;
    }
    SND_applyGain(index);
}

void SND_sendEffect(int index) {
    SndVoice* v = SND_voice(index);
    if (!v || v->state != SND_VOICE_PLAYING) return;
    // The effect buses are never given a level: every effect send is 0.
    const int busLevel = 0;
    v->busSend = int16_t((busLevel * v->zoneSend * v->playSend) >> 6);
    if (v->backend) v->backend->send(index, v->busSend);
}

uint8_t SND_panTable(int output, int index) {
    if (output < 0 || output >= 6) return 0;
    return gV.pan[output][index & 0xFF];
}

uint16_t SND_speakerAngle(int channels, int channel) {
    if (channels == 3 || channels == 5) return 0x0100;
    if (channel < 0 || channel >= channels) return 0;
    static const uint16_t two[3][6] = {
        {0xC000, 0x4000}, {0xC000, 0x4000, 0xC000, 0x4000}, {0xC000, 0, 0x4000, 0xC000, 0x4000, 0}};
    static const uint16_t more[3][6] = {
        {0xE000, 0x2000}, {0xE000, 0x2000, 0xA000, 0x6000}, {0xE000, 0, 0x2000, 0xA000, 0x6000, 0}};
    // Rows go by channel count, columns by channel. On layout 1 a stereo zone sits at 0xC000 and
    // 0x4000, 270 and 90 degrees.
    const int row = channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2 : -1;
    if (row < 0) return 0;
    switch (SND_speakerLayout()) {
    case 0:
        return 0;
    case 1:
        return two[row][channel];
    default:
        return more[row][channel];
    }
}

// ---- The voice setters -----------------------------------------------------------------------

namespace {

SndVoice* live(int index) {
    SndVoice* v = SND_voice(index);
    return v && v->state != SND_VOICE_FREE ? v : nullptr;
}

void setFinalPitch(int index, int value) {
    SndVoice* v = live(index);
    if (!v) return;
    // Goes past the cents and the multiplier, so the next SND_sendPitch replaces it.
    v->finalPitch = uint16_t(held(value, 0, 0xFFFF));
    if (v->backend) v->backend->pitch(index, v->finalPitch);
}
void setStretch(int index, int value) {
    SndVoice* v = live(index);
    if (!v) return;
    v->stretch = uint16_t(held(value, 0, 0xFFFF));
    if (v->backend) v->backend->stretch(index, v->stretch);
}
void setVolume(int index, int value) {
    SndVoice* v = live(index);
    if (!v) return;
    const float volume = float(held(value, 0, 0x7FFF)) / 32767.0f;
    // Given a lead, the volume reaches each channel of the zone; given a channel voice, just that
    // one.
    const int n = v->lead < 0 ? v->channels : 1;
    for (int i = 0; i < n; ++i) {
        const int c = v->lead < 0 ? v->channelVoices[i] : index;
        SndVoice& cv = gV.table[c];
        cv.volume = volume;
        // Applied at once without the envelope and the rest until the next tick's full gain.
        cv.gain = volume * SND_masterGain();
        if ((cv.kind & 0x04) != 0)
            for (int k = 0; k < SND_outputCount(); ++k)
                SND_setMixVoiceGain(c, k, cv.gain * float(cv.level) / 127.0f * cv.speakerGain[k]);
    }
}
void setPanAngle(int index, int value) {
    SndVoice* v = live(index);
    if (!v || v->channels != 1) return;
    v->panAngle = int16_t(value);
    SND_placeVoice(index);
}
void setElevation(int index, int value) {
    if (SndVoice* v = live(index)) v->elevation = int16_t(held(value, -0x4000, 0x3FFF));
}
void setPlaySend(int index, int value) {
    SndVoice* v = live(index);
    if (!v) return;
    v->playSend = uint8_t(held(value, 0, 0x7FFF) >> 8);
    SND_sendEffect(index);
}
void setLowPass(int index, int value) {
    SndVoice* v = live(index);
    if (v && v->backend) v->backend->lowPass(index, uint32_t(held(value, 0, 0xFFFF)));
}
void setFilter(int index, int value) {
    SndVoice* v = live(index);
    if (v && v->backend) v->backend->highPass(index, uint32_t(held(value, 0, 0xFFFF)));
}
void setLevel(int index, int value) {
    SndVoice* v = live(index);
    if (!v) return;
    const uint8_t level = uint8_t(held(value, 0, 0x7FFF) >> 8);
    const int n = v->lead < 0 ? v->channels : 1;
    for (int i = 0; i < n; ++i) {
        const int c = v->lead < 0 ? v->channelVoices[i] : index;
        gV.table[c].level = level;
        // A new level takes effect with the full gain at once, envelope included; 0x7FFF >> 8
        // gives the top level, 127.
        SND_applyGain(c);
    }
}
// Fills entries 9 to 11, so a caller may call any index below 12 without a null check.
void nothing(int, int) {}

} // namespace

// The order is fixed by index: SND_pauseHandle and SND_resumeHandle rely on 0 for pitch and 2 for
// volume, and 0 to 8 match the stream player's items.
const SndVoiceSetter SndVoiceParamSetters[12] = {
    &setFinalPitch, &setStretch, &setVolume, &setPanAngle, &setElevation, &setPlaySend,
    &setLowPass,    &setFilter,  &setLevel,  &nothing,     &nothing,      &nothing};
