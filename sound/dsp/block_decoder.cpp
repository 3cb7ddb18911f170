/*
 * Turns qvxa blocks into float samples and plays them as one-shot or looped sound sources. A
 * source hands its data to a block decoder, which then gives out any number of samples per call,
 * keeping the unused part of a block for the next call. The predictor history lives in the decoder
 * and survives a change of data, which the looped source relies on to join its passes.
 * SND_blockDecoderInit must come first, and new data is accepted only once the samples of the old
 * are used up.
 */
#include "sound/dsp/block_decoder.h"

#include "platform/error.h"
#include "sound/dsp/node.h"

#include <algorithm>
#include <cstring>

// The values are exact multiples of 1/64 (60, 115 and 98; -52 and -55), so floats hold them
// without rounding. Predictor 0 ignores the history: its samples are the steps alone.
const float SND_qvxaK1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float SND_qvxaK2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

namespace {

// Worked out once so that decoding a sample needs one lookup. Codes 8 to 15 stand for -8 to -1:
// shift 0 with code 8 gives -8 * 4096 = -32768, shift 12 with code 15 gives -1. The test on s also
// keeps the shift count from going negative.
struct StepTable {
    float v[16][16];
    StepTable() {
        for (int s = 0; s < 16; ++s)
            for (int c = 0; c < 16; ++c)
                v[s][c] = s <= 12 ? float((c >= 8 ? c - 16 : c) * (1 << (12 - s))) : 0.0f;
    }
};
const StepTable kStep;

} // namespace

float SND_qvxaStep(int shift, int code) {
    // The masks keep any argument inside the table: shift 16 reads row 0, code -1 reads column 15.
    return kStep.v[shift & 15][code & 15];
}

// n counts down in whole blocks, so an n that is no multiple of 28 would still write a full last
// block. The history and both pointers are worked on as local copies and stored back at the end,
// ready for the next call.
void SND_qvxaDecodeBlocks(SndBlockState* st, int n) {
    float h1 = st->h1, h2 = st->h2;
    const uint8_t* b = st->block;
    float* out = st->out;
    for (; n > 0; n -= SND_QVXA_BLOCK_SAMPLES, out += SND_QVXA_BLOCK_SAMPLES) {
        const ptrdiff_t left = st->end - b;
        // The marker's high half is 14, which is no predictor number, so a raw block cannot be
        // mistaken for a playable coded one. The length is tested first because b may already
        // stand at the end.
        const bool raw = left > 0 && b[0] == SND_QVXA_RAW_MARKER;
        const int p = left > 0 ? b[0] >> 4 : 0;
        if (left < (raw ? SND_QVXA_RAW_BYTES : SND_QVXA_CODED_BYTES) || (!raw && p > 3)) {
            // A block cut by the end of the data, or one whose predictor does not exist, plays
            // as silence; the history restarts from it. Nothing of the data is read beyond it.
            std::fill(out, out + SND_QVXA_BLOCK_SAMPLES, 0.0f);
            h1 = h2 = 0.0f;
            st->damaged = 1;
            // After a cut block nothing usable follows, so b goes to the end and later blocks are
            // silent too. After a bad predictor the 15 bytes are stepped over and decoding goes
            // on.
            b = left < SND_QVXA_CODED_BYTES || raw ? st->end : b + SND_QVXA_CODED_BYTES;
            continue;
        }
        if (raw) {
            // A raw block brings its own history in bytes 1 to 4, so the next coded block
            // continues from these values rather than from the samples below. Words are big-endian
            // and signed: FF 38 gives -200.
            h1 = float(int16_t(uint16_t(b[1] << 8 | b[2])));
            h2 = float(int16_t(uint16_t(b[3] << 8 | b[4])));
            for (int i = 0; i < SND_QVXA_BLOCK_SAMPLES; ++i)
                out[i] = float(int16_t(uint16_t(b[5 + 2 * i] << 8 | b[6 + 2 * i])));
            b += SND_QVXA_RAW_BYTES;
            continue;
        }
        const float k1 = SND_qvxaK1[p], k2 = SND_qvxaK2[p];
        const float* step = kStep.v[b[0] & 15];
        for (int i = 0; i < SND_QVXA_BLOCK_SAMPLES; ++i) {
            const uint8_t byte = b[1 + i / 2];
            // The high half of each byte comes first, so 14 bytes give 28 samples.
            const int c = i & 1 ? byte & 15 : byte >> 4;
            // The sum is neither rounded nor clamped, so the history keeps fractions. Header 0x1C
            // (predictor 1, shift 12) with h1 = 100 and code 15 gives 93.75 - 1 = 92.75.
            const float s = k1 * h1 + k2 * h2 + step[c];
            out[i] = s;
            h2 = h1;
            h1 = s;
        }
        b += SND_QVXA_CODED_BYTES;
    }
    st->h1 = h1, st->h2 = h2;
    st->block = b;
    st->out = out;
}

void SND_blockDecoderInit(SndBlockDecoder* d) {
    std::memset(d, 0, sizeof *d);
    // One form serves every processor: on x86-64 the plain loop already runs in SSE registers
    // and gives the values a separate SSE form would.
    d->decode = &SND_qvxaDecodeBlocks;
}

int SND_blockDecoderSetData(SndBlockDecoder* d, const void* data, uint32_t bytes,
                            uint32_t samples) {
    // The data is not copied and must stay in place while it is decoded. No samples remaining also
    // means no leftovers, so old samples cannot run into the new data.
    if (!data || d->remaining > 0) return -1;
    d->remaining = int32_t(std::min<uint32_t>(samples, 0x7FFFFFFF));
    d->bytes = bytes;
    d->state.block = static_cast<const uint8_t*>(data);
    d->state.end = d->state.block + bytes;
    d->state.damaged = 0;
    return 0;
}

// Serves leftovers first, then whole blocks straight into out, then one block through the buffer
// for the tail. With 5 left over and 40 asked for: 5 copied, 28 decoded in place, 7 taken from the
// buffer, 21 kept.
int SND_blockDecoderDecode(SndBlockDecoder* d, float* out, int count) {
    if (d->remaining <= 0 || count <= 0) return 0;
    count = std::min(count, int(d->remaining));
    const int wasDamaged = d->state.damaged;
    int n = std::min(count, d->leftover);
    std::copy(d->leftoverAt, d->leftoverAt + n, out);
    d->leftover -= n;
    d->leftoverAt += n;
    const int whole = (count - n) / SND_QVXA_BLOCK_SAMPLES * SND_QVXA_BLOCK_SAMPLES;
    if (whole > 0) {
        d->state.out = out + n;
        d->decode(&d->state, whole);
        n += whole;
    }
    if (count > n) {
        d->state.out = d->buffer;
        d->decode(&d->state, SND_QVXA_BLOCK_SAMPLES);
        const int rest = count - n;
        std::copy(d->buffer, d->buffer + rest, out + n);
        d->leftover = SND_QVXA_BLOCK_SAMPLES - rest;
        d->leftoverAt = d->buffer + rest;
        n = count;
    }
    d->remaining -= n;
    // The last block may hold more samples than the data claims: of 30 samples the second block
    // supplies 2, and its other 26 are dropped here.
    if (d->remaining < 1) d->leftover = 0;
    if (d->state.damaged && !wasDamaged)
        PRINT_printf("SND - damaged qvxa block: played as silence\n");
    return n;
}

void SND_blockDecoderGetHistory(const SndBlockDecoder* d, float* h1, float* h2) {
    *h1 = d->state.h1;
    *h2 = d->state.h2;
}

void SND_blockDecoderSetHistory(SndBlockDecoder* d, float h1, float h2) {
    d->state.h1 = h1;
    d->state.h2 = h2;
}

bool SND_blockDecoderDamaged(const SndBlockDecoder* d) {
    return d->state.damaged != 0;
}

// ---- qvxa sources ----------------------------------------------------------------------------

namespace {

struct QvxaOneShot : SndNode {
    SndBlockDecoder decoder;
    const uint8_t* data;
    uint32_t sampleCount;
    uint32_t decoded;
};

// The block in which the sound ends is filled up with silence and still counts as full; the call
// after it returns -1.
int qvxaOneShot(SndNode* node, int count, float*, float* out, int) {
    QvxaOneShot* s = static_cast<QvxaOneShot*>(node);
    if (s->decoded >= s->sampleCount) return -1;
    const int got = SND_blockDecoderDecode(&s->decoder, out, count);
    s->decoded += uint32_t(got);
    if (got < count) {
        std::fill(out + got, out + count, 0.0f);
        // The end is reached even when the data held fewer samples than it claimed.
        s->decoded = s->sampleCount;
        return count;
    }
    return got;
}

uint32_t qvxaOneShotPosition(const SndNode* node) {
    return static_cast<const QvxaOneShot*>(node)->decoded;
}

// On false the node is left without a process function or decoder. The getter is optional.
bool makeQvxaOneShot(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    QvxaOneShot* s = static_cast<QvxaOneShot*>(node);
    if (!p.data || p.dataBytes == 0) {
        PRINT_printf("SND - qvxa sample without data or data size: silent\n");
        return false;
    }
    s->process = &qvxaOneShot;
    SND_blockDecoderInit(&s->decoder);
    s->data = static_cast<const uint8_t*>(p.data);
    s->sampleCount = p.sampleCount;
    SND_blockDecoderSetData(&s->decoder, s->data, p.dataBytes, p.sampleCount);
    if (getter) *getter = &qvxaOneShotPosition;
    return true;
}

// With storeMode above 1 the intro and the loop are separate data; otherwise both lie in one
// stream. loopEnd is the last sample played, so a pass has loopEnd - loopStart + 1 samples.
struct QvxaLooped : SndNode {
    SndBlockDecoder decoder;
    uint32_t position;
    uint32_t loopStart;
    uint32_t loopEnd;
    const uint8_t* loopData;
    uint32_t loopDataBytes;
    uint8_t storeMode;
    const uint8_t* data;
    uint32_t dataBytes;
    uint32_t sampleCount;
    uint8_t loopEntered;
    uint8_t introStarted;
    float savedH1, savedH2;
};

// The decoder ran dry: start the loop (again).
void restartLoop(QvxaLooped* s) {
    // The loop data starts on its own block, and the history simply runs on from the samples
    // decoded last.
    if (s->storeMode > 1) {
        s->position = s->loopStart;
        SND_blockDecoderSetData(&s->decoder, s->loopData, s->loopDataBytes,
                                s->loopEnd - s->loopStart + 1);
        return;
    }
    // Decoding can only start at a block, so the pass begins e samples early. With loopStart 100
    // and loopEnd 199: e = 16, first = 84, offset = 3 * 15 = 45 bytes, and 100 + 16 = 116 samples
    // are set.
    const uint32_t e = s->loopStart % SND_QVXA_BLOCK_SAMPLES;
    const uint32_t first = s->loopStart - e;
    s->position = first;
    const uint32_t offset = first / SND_QVXA_BLOCK_SAMPLES * SND_QVXA_CODED_BYTES;
    SND_blockDecoderSetData(&s->decoder, s->data + offset, s->dataBytes - offset,
                            s->loopEnd - s->loopStart + 1 + e);
    // The intro stopped at this same block boundary, so the history is the right one for it and is
    // saved for later passes. The e samples before loopStart still belong to the intro and are
    // played.
    if (!s->loopEntered) {
        s->loopEntered = 1;
        SND_blockDecoderGetHistory(&s->decoder, &s->savedH1, &s->savedH2);
        return;
    }
    // Later passes restore that history, then decode and drop the e lead-in samples, so sound
    // resumes exactly at loopStart.
    SND_blockDecoderSetHistory(&s->decoder, s->savedH1, s->savedH2);
    float skip[SND_QVXA_BLOCK_SAMPLES];
    if (e > 0) SND_blockDecoderDecode(&s->decoder, skip, int(e));
    s->position = s->loopStart;
}

int qvxaLooped(SndNode* node, int count, float*, float* out, int) {
    QvxaLooped* s = static_cast<QvxaLooped*>(node);
    // A loopStart below 28 in a single stream gives an intro of no samples; the first decode then
    // returns 0 and the loop starts at once.
    if (!s->introStarted) {
        s->introStarted = 1;
        if (s->storeMode > 1)
            SND_blockDecoderSetData(&s->decoder, s->data, s->dataBytes, s->loopStart);
        else
            SND_blockDecoderSetData(&s->decoder, s->data, s->dataBytes,
                                    s->loopStart / SND_QVXA_BLOCK_SAMPLES * SND_QVXA_BLOCK_SAMPLES);
    }
    int done = 0;
    // A loop whose every pass yields nothing (damaged or empty data) is bounded by this count.
    for (int dry = 0; done < count && dry < 3;) {
        const int got = SND_blockDecoderDecode(&s->decoder, out + done, count - done);
        done += got;
        s->position += uint32_t(got);
        if (done < count) {
            restartLoop(s);
            dry = got > 0 ? 0 : dry + 1;
        }
    }
    std::fill(out + done, out + count, 0.0f);
    return count;
}

uint32_t qvxaLoopedPosition(const SndNode* node) {
    return static_cast<const QvxaLooped*>(node)->position;
}

bool makeQvxaLooped(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    QvxaLooped* s = static_cast<QvxaLooped*>(node);
    if (!p.data || p.dataBytes == 0 || p.loopStart > p.loopEnd ||
        (p.storeMode > 1 && (!p.loopData || p.loopDataBytes == 0))) {
        PRINT_printf("SND - qvxa loop without data, data size or a valid range: silent\n");
        return false;
    }
    // The loop's first byte must lie inside the data, or dataBytes - offset in restartLoop would
    // wrap around. The product is 64-bit so that a large loopStart cannot overflow it.
    if (p.storeMode <= 1 &&
        uint64_t(p.loopStart / SND_QVXA_BLOCK_SAMPLES) * SND_QVXA_CODED_BYTES >= p.dataBytes) {
        PRINT_printf("SND - qvxa loop starts past its data: silent\n");
        return false;
    }
    s->process = &qvxaLooped;
    SND_blockDecoderInit(&s->decoder);
    s->loopStart = p.loopStart;
    s->loopEnd = p.loopEnd;
    s->loopData = static_cast<const uint8_t*>(p.loopData);
    s->loopDataBytes = p.loopDataBytes;
    s->storeMode = p.storeMode;
    s->data = static_cast<const uint8_t*>(p.data);
    s->dataBytes = p.dataBytes;
    s->sampleCount = p.sampleCount;
    if (getter) *getter = &qvxaLoopedPosition;
    return true;
}

} // namespace

void SND_registerBlockSources() {
    // The sizes are those of the derived structs, because the make functions cast the node they
    // get to them.
    SND_setSourceKind(2, 0, &makeQvxaOneShot, sizeof(QvxaOneShot));
    SND_setSourceKind(2, 1, &makeQvxaLooped, sizeof(QvxaLooped));
}
