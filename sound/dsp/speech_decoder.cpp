/*
 * Turns a packed bit stream into speech frames and plays them as voice sources.
 * SND_speechDecoderSetData starts the bit reader on a run of data and, when asked, reads its
 * header; SND_speechDecoderDecode then hands out samples, calling decodeFrame whenever the frame
 * in hand is used up. A frame is built as excitation with a pitch echo, then shaped by a 12-stage
 * filter whose state stays in the decoder between frames. The one-shot, looped and streamed nodes
 * differ in where they turn once the decoder runs dry, which must happen before it accepts new
 * data.
 */
#include "sound/dsp/speech_decoder.h"

#include "sound/dsp/stream_source.h"

#include "platform/error.h"
#include "sound/dsp/node.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr float kReflectionLow[32] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f, -0.958085f,
    -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f, -0.801786f, -0.775992f,
    -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f, -0.56746f,  -0.515873f, -0.464286f,
    -0.412698f, -0.361111f, -0.309524f, -0.257937f, -0.206349f, -0.154762f, -0.103175f, -0.051587f};

// The table is odd about index 32: v[33] is -kReflectionLow[31] = 0.051587 and v[63] is
// -kReflectionLow[1] = 0.996776. Indices 0 and 32 both hold 0.
struct ReflectionTable {
    float v[64];
    constexpr ReflectionTable() : v() {
        for (int i = 0; i < 32; ++i)
            v[i] = kReflectionLow[i];
        v[32] = 0.0f;
        for (int i = 1; i < 32; ++i)
            v[32 + i] = -kReflectionLow[32 - i];
    }
};
constexpr ReflectionTable kReflection;

} // namespace

const float SND_speechReflection[64] = {
#define R(i) kReflection.v[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12),
    R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25),
    R(26), R(27), R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38),
    R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51),
    R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63)
#undef R
};

// ---- bit reader ------------------------------------------------------------------------------

namespace {

// Tops the buffer up to 8..15 bits, new bytes going above those still unread, so a read of up to 8
// bits is always covered. Past the end it supplies zero bits and counts them in phantom.
void load(SndBitReader* r) {
    while (r->count < 8) {
        if (r->next < r->end)
            r->buffer |= uint32_t(*r->next++) << r->count;
        else
            r->phantom += 8;
        r->count += 8;
    }
}

} // namespace

void SND_bitReaderStart(SndBitReader* r, const uint8_t* at, const uint8_t* end) {
    r->buffer = 0;
    r->count = 0;
    r->next = at < end ? at : end;
    r->end = end;
    r->phantom = 0;
    r->overrun = 0;
    load(r);
}

// Takes the lowest bits first: from byte 0xB5 a 1-bit read gives 1 and the next 4-bit read gives
// 10. bits must not exceed 8.
uint32_t SND_bitRead(SndBitReader* r, int bits) {
    const uint32_t v = r->buffer & ((1u << bits) - 1);
    r->buffer >>= bits;
    r->count -= bits;
    // Supplied zeros sit above the real bits, so fewer bits left than phantom means some were
    // consumed. With 3 real and 8 supplied bits, reading 3 is fine and reading 4 sets overrun,
    // which stays set until the reader is started again.
    if (r->count < r->phantom) {
        r->overrun = 1;
        r->phantom = r->count;
    }
    load(r);
    return v;
}

// ---- decoder ---------------------------------------------------------------------------------

namespace {

// Reads 15 bits of settings. The gain table is a geometric series that starts at 8 to 128 and
// grows by 1.04 to 1.103 per entry. Clearing the filter and the excitation history makes the
// frames that follow independent of earlier data.
void readHeader(SndSpeechDecoder* d) {
    d->halfRate = uint8_t(SND_bitRead(&d->reader, 1));
    const int c = int(SND_bitRead(&d->reader, 4));
    const int b = int(SND_bitRead(&d->reader, 4));
    const int s = int(SND_bitRead(&d->reader, 6));
    d->threshold = 32 - c;
    const float ratio = 1.04f + 0.001f * float(s);
    d->gain[0] = float((b + 1) * 8);
    for (int i = 0; i < 63; ++i)
        d->gain[i + 1] = d->gain[i] * ratio;
    std::fill(std::begin(d->k), std::end(d->k), 0.0f);
    std::fill(std::begin(d->synth), std::end(d->synth), 0.0f);
    std::fill(d->buffer, d->buffer + SND_SPEECH_HISTORY, 0.0f);
}

// One excitation value of the variable-length code; a zero run gives its length as run.
int readVariable(SndBitReader* r, int* context, int* run) {
    *run = 0;
    int ones;
    // In context 0, bits 00 give 0, 01 give -1 and 10 give 1; 11 leads on to the long codes.
    if (*context == 0) {
        if (SND_bitRead(r, 1) == 0) return SND_bitRead(r, 1) ? -1 : 0;
        if (SND_bitRead(r, 1) == 0) return 1;
    } else {
        // In context 1, bits 00 give 0, 010 give -1 and 011 give 1, all returning to context 0; a
        // first bit of 1 leads on to the long codes.
        if (SND_bitRead(r, 1) == 0) {
            if (SND_bitRead(r, 1) == 0) {
                *context = 0;
                return 0;
            }
            *context = 0;
            return SND_bitRead(r, 1) ? 1 : -1;
        }
    }
    // The number of ones selects the long code. From context 0, bits 11 110 1 count two ones here,
    // then a positive sign: +4.
    for (ones = 0; ones < 6 && SND_bitRead(r, 1); ++ones) {
    }
    // Six ones have no closing 0; the 6 bits after them give a run of 7 to 70 zeros.
    if (ones == 6) {
        *context = 0;
        *run = 7 + int(SND_bitRead(r, 6));
        return 0;
    }
    *context = 1;
    // Shorter counts stop at 6; five ones start a second count, whose n ones and sign give 7 + n
    // or its negative.
    if (ones == 5) {
        int n = 0;
        // Past the end of the data every bit reads 0, so the count ends there.
        while (SND_bitRead(r, 1))
            ++n;
        return SND_bitRead(r, 1) ? 7 + n : -(7 + n);
    }
    return SND_bitRead(r, 1) ? 2 + ones : -(2 + ones);
}

// n values into e[start], e[start + stride], ...
void readExcitation(SndSpeechDecoder* d, bool variable, float* e, int start, int stride, int n) {
    SndBitReader* r = &d->reader;
    int context = 0;
    for (int m = 0; m < n;) {
        int v, run = 0;
        if (variable)
            v = readVariable(r, &context, &run);
        else
            v = SND_bitRead(r, 1) == 0 ? 0 : SND_bitRead(r, 1) ? 2 : -2;
        if (run > 0) {
            m += std::min(run, n - m); // e is cleared beforehand
            continue;
        }
        e[start + m * stride] = float(v);
        ++m;
    }
}

// Works in place in buffer, which holds the excitation history followed by the frame. The four
// subframes are first written as excitation; the history is then moved on, and only after that is
// the frame filtered into speech.
void decodeFrame(SndSpeechDecoder* d) {
    SndBitReader* r = &d->reader;
    int first = 0;
    for (int i = 0; i < 12; ++i) {
        // The last eight coefficients have 5 bits and use indices 16 to 47, which keeps them
        // within about 0.75 of zero.
        const int code = i < 4 ? int(SND_bitRead(r, 6)) : 16 + int(SND_bitRead(r, 5));
        if (i == 0) first = code;
        // A quarter of the way to the target: going from 0 to 0.4, the four parts below use 0.1,
        // 0.2, 0.3 and 0.4, so the filter glides instead of jumping.
        d->delta[i] = (SND_speechReflection[code] - d->k[i]) * 0.25f;
    }
    const bool variable = first < d->threshold;
    float* buf = d->buffer;
    for (int j = 0; j < 4; ++j) {
        const int p = SND_SPEECH_HISTORY + SND_SPEECH_SUBFRAME * j;
        const int lag = int(SND_bitRead(r, 8));
        const float pitch = 0.06666667f * float(SND_bitRead(r, 4));
        float gain = d->gain[SND_bitRead(r, 6)];
        float e[SND_SPEECH_SUBFRAME] = {};
        if (d->halfRate) {
            const int phase = int(SND_bitRead(r, 1));
            const int noFill = int(SND_bitRead(r, 1));
            readExcitation(d, variable, e, phase, 2, SND_SPEECH_SUBFRAME / 2);
            if (!noFill) {
                // Gaps between coded values are interpolated from three coded neighbours on each
                // side, those outside the subframe counting as 0. Filled subframes play at half
                // gain; with noFill the gaps stay 0.
                auto x = [&](int i) { return i >= 0 && i < SND_SPEECH_SUBFRAME ? e[i] : 0.0f; };
                float fill[SND_SPEECH_SUBFRAME];
                for (int i = 1 - phase; i < SND_SPEECH_SUBFRAME; i += 2)
                    fill[i] = 0.01803268f * (x(i - 5) + x(i + 5)) -
                              0.11459156f * (x(i - 3) + x(i + 3)) +
                              0.59738594f * (x(i - 1) + x(i + 1));
                for (int i = 1 - phase; i < SND_SPEECH_SUBFRAME; i += 2)
                    e[i] = fill[i];
                gain *= 0.5f;
            }
        } else {
            readExcitation(d, variable, e, 0, 1, SND_SPEECH_SUBFRAME);
        }
        // The echo reaches back at least one whole subframe, so it reads only excitation finished
        // before this subframe.
        for (int i = 0; i < SND_SPEECH_SUBFRAME; ++i) {
            // A lag reaching before the history takes silence from there.
            const int from = p + i - SND_SPEECH_SUBFRAME - lag;
            buf[p + i] = gain * e[i] + pitch * (from >= 0 ? buf[from] : 0.0f);
        }
    }
    // This has to precede the filter: the next frame's echo feeds on excitation, and the filter
    // overwrites the frame with speech.
    std::memmove(buf, buf + SND_SPEECH_FRAME, SND_SPEECH_HISTORY * sizeof(float));
    float* y = buf + SND_SPEECH_HISTORY;
    // The coefficients move at samples 0, 12, 24 and 36, then hold to the end of the frame.
    static constexpr int kParts[5] = {0, 12, 24, 36, SND_SPEECH_FRAME};
    for (int part = 0; part < 4; ++part) {
        float a[13] = {}, prev[13];
        for (int i = 0; i < 12; ++i)
            d->k[i] += d->delta[i];
        // Builds direct filter coefficients from the reflection coefficients, a stage at a time.
        // Stage 2 gives a[1] = k[0] + k[1] * k[0] and a[2] = k[1]. prev is needed because a[i] and
        // a[m - i] each use the other's old value.
        for (int m = 1; m <= 12; ++m) {
            std::copy(a, a + 13, prev);
            a[m] = d->k[m - 1];
            for (int i = 1; i < m; ++i)
                a[i] = prev[i] + d->k[m - 1] * prev[m - i];
        }
        for (int n = kParts[part]; n < kParts[part + 1]; ++n) {
            float v = y[n];
            for (int i = 1; i <= 12; ++i)
                v -= a[i] * d->synth[i - 1];
            std::memmove(d->synth + 1, d->synth, 11 * sizeof(float));
            d->synth[0] = v;
            y[n] = v;
        }
    }
}

// After a marked frame: the patch (when one is pending) and the next marker.
void nextMarker(SndSpeechDecoder* d) {
    // At least 8 bits stay buffered after a read, so the byte loaded last is still wholly unread.
    // Parsing resumes at a whole byte, and the few bits left before it are dropped.
    const uint8_t* p = d->reader.lastLoaded();
    const uint8_t* end = d->reader.end;
    if (!p) {
        SND_bitReaderStart(&d->reader, end, end);
        return;
    }
    if (d->patchPending) {
        d->patchPending = 0;
        if (end - p < 4) {
            d->damaged = 1;
            SND_bitReaderStart(&d->reader, end, end);
            return;
        }
        // A patch is a big-endian start and count, then that many 16-bit samples. They replace
        // output only: neither the excitation history nor synth takes them in, so later frames are
        // unaffected.
        const int start = p[0] << 8 | p[1];
        const int n = p[2] << 8 | p[3];
        p += 4;
        if (end - p < 2 * n) {
            d->damaged = 1;
            SND_bitReaderStart(&d->reader, end, end);
            return;
        }
        // A patch reaching past the frame is cut at its end.
        float* y = d->buffer + SND_SPEECH_HISTORY;
        for (int i = 0; i < n && start + i < SND_SPEECH_FRAME; ++i)
            y[start + i] = float(int16_t(uint16_t(p[2 * i] << 8 | p[2 * i + 1])));
        p += 2 * n;
    }
    if (p >= end) {
        SND_bitReaderStart(&d->reader, end, end);
        return;
    }
    d->patchPending = *p == SND_SPEECH_PATCH_MARKER;
    SND_bitReaderStart(&d->reader, p + 1, end);
}

} // namespace

void SND_speechDecoderInit(SndSpeechDecoder* d) {
    std::memset(d, 0, sizeof *d);
    d->marked = 1;
    // Until a header is read the gain table is that of an all-zero header.
    d->threshold = 32;
    d->gain[0] = 8.0f;
    for (int i = 0; i < 63; ++i)
        d->gain[i + 1] = d->gain[i] * 1.04f;
}

// Refuses null data and a decoder that still has samples due. It clears undelivered, so a caller
// that wants the rest of the last frame must save and restore it. Marked data opens with a marker
// byte, taken before any header. readHeader is not cleared and applies to later calls until
// changed.
int SND_speechDecoderSetData(SndSpeechDecoder* d, const void* data, uint32_t bytes,
                             uint32_t samples) {
    if (!data || d->remaining > 0) return -1;
    d->remaining = int32_t(std::min<uint32_t>(samples, 0x7FFFFFFF));
    d->undelivered = 0;
    d->bytes = bytes;
    d->damaged = 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    if (d->marked && p < end) {
        d->patchPending = *p == SND_SPEECH_PATCH_MARKER;
        ++p;
    }
    SND_bitReaderStart(&d->reader, p, end);
    if (d->readHeader) readHeader(d);
    return 0;
}

uint32_t SND_speechDecoderGetState(const SndSpeechDecoder* d) {
    return d->reader.buffer;
}

// Call it before SND_speechDecoderSetData, which acts on readHeader. undelivered is held within
// one frame because decoding uses it as an offset into the frame.
void SND_speechDecoderSetState(SndSpeechDecoder* d, uint32_t bitBuffer, int undelivered,
                               int readHeader) {
    d->reader.buffer = bitBuffer;
    d->undelivered = std::clamp(undelivered, 0, SND_SPEECH_FRAME);
    d->readHeader = uint8_t(readHeader != 0);
}

void SND_speechDecoderSetMarked(SndSpeechDecoder* d, int flag) {
    d->marked = uint8_t(flag != 0);
}

// For a positive count, a result below count means the samples due have run out, which tells the
// sources that new data can be set.
int SND_speechDecoderDecode(SndSpeechDecoder* d, float* out, int count) {
    if (d->remaining <= 0 || count <= 0) return 0;
    count = std::min(count, int(d->remaining));
    const int wasDamaged = d->damaged;
    int n = 0;
    while (n < count) {
        if (d->undelivered == 0) {
            decodeFrame(d);
            if (d->reader.overrun) {
                // The frame ran past the data: it and what follows play as silence.
                d->damaged = 1;
                std::fill(d->buffer, std::end(d->buffer), 0.0f);
                std::fill(std::begin(d->synth), std::end(d->synth), 0.0f);
                std::fill(std::begin(d->k), std::end(d->k), 0.0f);
            } else if (d->marked) {
                nextMarker(d);
            }
            d->undelivered = SND_SPEECH_FRAME;
        }
        const int take = std::min(d->undelivered, count - n);
        // Undelivered samples are the tail of the frame: with 100 left, copying starts 100 before
        // its end.
        const float* from = d->buffer + SND_SPEECH_HISTORY + (SND_SPEECH_FRAME - d->undelivered);
        std::copy(from, from + take, out + n);
        d->undelivered -= take;
        n += take;
    }
    d->remaining -= n;
    if (d->damaged && !wasDamaged) PRINT_printf("SND - damaged speech frame: played as silence\n");
    return n;
}

// ---- speech sources --------------------------------------------------------------------------

namespace {

struct SpeechOneShot : SndNode {
    SndSpeechDecoder decoder;
    uint32_t sampleCount;
    uint32_t position;
};

// A short decode is padded with zeros and still returns 1; moving position to sampleCount makes
// the next call return -1.
int speechOneShot(SndNode* node, int count, float*, float* out, int) {
    SpeechOneShot* s = static_cast<SpeechOneShot*>(node);
    if (s->position >= s->sampleCount) return -1;
    const int got = SND_speechDecoderDecode(&s->decoder, out, count);
    std::fill(out + got, out + count, 0.0f);
    s->position += uint32_t(got);
    if (got < count) s->position = s->sampleCount;
    return 1;
}

uint32_t speechOneShotPosition(const SndNode* node) {
    return static_cast<const SpeechOneShot*>(node)->position;
}

bool makeSpeechOneShot(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    SpeechOneShot* s = static_cast<SpeechOneShot*>(node);
    if (!p.data || p.dataBytes == 0) {
        PRINT_printf("SND - speech sample without data or data size: silent\n");
        return false;
    }
    s->process = &speechOneShot;
    SND_speechDecoderInit(&s->decoder);
    // Both flags must be set before SND_speechDecoderSetData, which uses them. Without a header
    // the gain table of SND_speechDecoderInit stays in use.
    s->decoder.readHeader = p.storeMode > 1;
    s->decoder.marked = p.storeMode > 1;
    s->sampleCount = p.sampleCount;
    SND_speechDecoderSetData(&s->decoder, p.data, p.dataBytes, p.sampleCount);
    if (getter) *getter = &speechOneShotPosition;
    return true;
}

struct SpeechLooped : SndNode {
    SndSpeechDecoder decoder;
    uint32_t position;
    uint32_t loopStart;
    uint32_t loopEnd;
    const void* loopData;
    uint32_t loopDataBytes;
};

// Plays the opening data, then loopData over and over; a short decode marks the end of a pass.
// Reading the header again clears the filter, so passes do not affect each other. It returns 1
// even when silent, so the loop never reports an end.
int speechLooped(SndNode* node, int count, float*, float* out, int) {
    SpeechLooped* s = static_cast<SpeechLooped*>(node);
    int done = 0;
    // dry counts decodes in a row that gave nothing; the third ends the loop, so data without
    // samples cannot hang it.
    for (int dry = 0; done < count && dry < 3;) {
        const int got = SND_speechDecoderDecode(&s->decoder, out + done, count - done);
        done += got;
        s->position += uint32_t(got);
        if (done < count) {
            s->position = s->loopStart;
            SND_speechDecoderSetState(&s->decoder, 0, 0, 1);
            // loopEnd is inclusive: 1000 to 4999 is 4000 samples.
            SND_speechDecoderSetData(&s->decoder, s->loopData, s->loopDataBytes,
                                     s->loopEnd - s->loopStart + 1);
            dry = got > 0 ? 0 : dry + 1;
        }
    }
    std::fill(out + done, out + count, 0.0f);
    return 1;
}

uint32_t speechLoopedPosition(const SndNode* node) {
    return static_cast<const SpeechLooped*>(node)->position;
}

bool makeSpeechLooped(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    SpeechLooped* s = static_cast<SpeechLooped*>(node);
    if (!p.data || p.dataBytes == 0 || !p.loopData || p.loopDataBytes == 0 ||
        p.loopStart > p.loopEnd) {
        PRINT_printf("SND - speech loop without data, data size or a valid range: silent\n");
        return false;
    }
    s->process = &speechLooped;
    SND_speechDecoderInit(&s->decoder);
    s->decoder.readHeader = 1;
    s->loopStart = p.loopStart;
    s->loopEnd = p.loopEnd;
    s->loopData = p.loopData;
    s->loopDataBytes = p.loopDataBytes;
    // The opening data covers the samples before loopStart. With loopStart 0 it yields none, and
    // the first pull moves straight on to loopData.
    SND_speechDecoderSetData(&s->decoder, p.data, p.dataBytes, p.loopStart);
    if (getter) *getter = &speechLoopedPosition;
    return true;
}

// Plays a stream's blocks of speech frames one after the other. Each block starts with a byte
// that is not read. Plain frames (store mode 0 or 1) read a header at a request's start and run
// their bits on across its blocks; marked frames (above 1) keep the decoder's state across a
// request's blocks and start afresh, header and all, at a new request.
struct SpeechStream : SndNode {
    SndSpeechDecoder decoder;
    int voice;
    uint8_t channel;
    uint8_t storeMode;
    uint32_t produced;
};

// When the decoder runs dry the next block is fetched. If there is none, the rest is silence and 1
// is still returned, so a late block can resume the voice. Only decoded samples count as produced
// and played.
int speechStream(SndNode* node, int count, float*, float* out, int) {
    SpeechStream* s = static_cast<SpeechStream*>(node);
    int done = 0;
    for (int dry = 0; done < count && dry < 3;) {
        const int got = SND_speechDecoderDecode(&s->decoder, out + done, count - done);
        done += got;
        if (done >= count) break;
        SndStreamBlock b{};
        if (!SND_streamFeedNext(s->voice, s->channel, &b)) break;
        dry = got > 0 ? 0 : dry + 1;
        if (!b.data || b.bytes < 2) continue; // nothing after the unread byte
        SND_speechDecoderSetMarked(&s->decoder, s->storeMode > 1);
        if (b.continues) {
            // The frame in hand runs on into the new block; no header comes between.
            const int undelivered = s->decoder.undelivered;
            s->decoder.readHeader = 0;
            SND_speechDecoderSetData(&s->decoder, b.data + 1, b.bytes - 1, b.samples);
            s->decoder.undelivered = undelivered;
        } else {
            SND_speechDecoderSetState(&s->decoder, 0, 0, 1);
            SND_speechDecoderSetData(&s->decoder, b.data + 1, b.bytes - 1, b.samples);
        }
    }
    std::fill(out + done, out + count, 0.0f);
    s->produced += uint32_t(done);
    if (done > 0) SND_streamReportPlayed(s->voice, s->channel, uint32_t(done));
    return 1;
}

uint32_t speechStreamPosition(const SndNode* node) {
    return static_cast<const SpeechStream*>(node)->produced;
}

bool makeSpeechStream(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    SpeechStream* s = static_cast<SpeechStream*>(node);
    s->process = &speechStream;
    SND_speechDecoderInit(&s->decoder);
    // With nothing due, the first pull goes straight to SND_streamFeedNext.
    s->decoder.remaining = 0;
    s->voice = p.voiceIndex;
    s->channel = p.channelIndex;
    s->storeMode = p.storeMode;
    s->produced = 0;
    if (getter) *getter = &speechStreamPosition;
    return true;
}

} // namespace

// Kinds 3 and 4 share the same constructors. The size given with each must be that of the node
// type it casts to, since the node is allocated from it.
void SND_registerSpeechSources() {
    for (int kind : {3, 4}) {
        SND_setSourceKind(kind, 0, &makeSpeechOneShot, sizeof(SpeechOneShot));
        SND_setSourceKind(kind, 1, &makeSpeechLooped, sizeof(SpeechLooped));
        SND_setSourceKind(kind, 2, &makeSpeechStream, sizeof(SpeechStream));
    }
}
