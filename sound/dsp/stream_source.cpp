#include "sound/dsp/stream_source.h"

#include "sound/dsp/block_decoder.h"
#include "sound/dsp/node.h"

#include <algorithm>

namespace {

SndStreamFeed gFeed = nullptr;
SndStreamPlayed gPlayed = nullptr;

struct StreamSource : SndNode {
    SndBlockDecoder decoder;
    const uint8_t* data;
    uint32_t bytes;
    uint32_t samples;
    uint32_t position;
    uint32_t produced;
    int voice;
    uint8_t channel;
    uint8_t format; // 0 8-bit, 1 16-bit little-endian, 2 qvxa
    // qvxa stored whole (0 or 1): each block begins with the decoder's history; stored apart
    // (above 1): the history runs on from the block before.
    uint8_t storeMode;
};

// Hands a qvxa block to the decoder: for a stream stored whole, its first four bytes are the
// history to start from, h1 then h2, signed 16-bit little-endian. False for a block too short to
// hold them, or one the decoder refuses.
bool setQvxaBlock(StreamSource* s, const SndStreamBlock& b) {
    const uint8_t* data = b.data;
    uint32_t bytes = b.bytes;
    if (s->storeMode <= 1) {
        if (!data || bytes < 4) return false;
        SND_blockDecoderSetHistory(&s->decoder, float(int16_t(uint16_t(data[0] | data[1] << 8))),
                                   float(int16_t(uint16_t(data[2] | data[3] << 8))));
        data += 4;
        bytes -= 4;
    }
    return SND_blockDecoderSetData(&s->decoder, data, bytes, b.samples) == 0;
}

// Decodes up to n samples of the block in hand; the number written.
int decode(StreamSource* s, float* out, int n) {
    const uint32_t left = s->samples - s->position;
    if (uint32_t(n) > left) n = int(left);
    switch (s->format) {
    case 0: {
        // Only whole samples inside the block's bytes are read.
        const uint32_t have = s->bytes > s->position ? s->bytes - s->position : 0;
        if (uint32_t(n) > have) n = int(have);
        for (int i = 0; i < n; ++i)
            out[i] = float(int8_t(s->data[s->position + uint32_t(i)])) * 256.0f;
        break;
    }
    case 1: {
        const uint32_t have = s->bytes / 2 > s->position ? s->bytes / 2 - s->position : 0;
        if (uint32_t(n) > have) n = int(have);
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = s->data + 2 * (s->position + uint32_t(i));
            out[i] = float(int16_t(uint16_t(p[0] | p[1] << 8)));
        }
        break;
    }
    default:
        n = SND_blockDecoderDecode(&s->decoder, out, n);
        break;
    }
    // A block whose data end early counts as played out.
    if (n == 0) s->position = s->samples;
    s->position += uint32_t(n);
    return n;
}

int streamProcess(SndNode* node, int count, float*, float* out, int) {
    StreamSource* s = static_cast<StreamSource*>(node);
    int done = 0;
    while (done < count) {
        if (s->position >= s->samples) {
            SndStreamBlock b{};
            if (!gFeed || !gFeed(s->voice, s->channel, &b)) break;
            s->data = b.data;
            s->bytes = b.bytes;
            s->samples = b.samples;
            s->position = 0;
            if (s->format == 2 && !setQvxaBlock(s, b)) s->samples = 0;
            continue;
        }
        done += decode(s, out + done, count - done);
    }
    // A pull that found no block at all gives nothing (the voice waits); one that ran dry part
    // way fills the rest with silence.
    if (done == 0) return 0;
    std::fill(out + done, out + count, 0.0f);
    s->produced += uint32_t(done);
    if (gPlayed) gPlayed(s->voice, s->channel, uint32_t(done));
    return done;
}

uint32_t streamPosition(const SndNode* node) {
    return static_cast<const StreamSource*>(node)->produced;
}

template <int Format>
bool makeStreamSource(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    StreamSource* s = static_cast<StreamSource*>(node);
    s->process = &streamProcess;
    SND_blockDecoderInit(&s->decoder);
    s->data = nullptr;
    s->bytes = s->samples = s->position = s->produced = 0;
    s->voice = p.voiceIndex;
    s->channel = p.channelIndex;
    s->format = uint8_t(Format == 1 ? (p.is16bit ? 1 : 0) : Format);
    s->storeMode = p.storeMode;
    if (getter) *getter = &streamPosition;
    return true;
}

} // namespace

bool SND_streamFeedNext(int mixVoice, int channel, SndStreamBlock* out) {
    return gFeed && gFeed(mixVoice, channel, out);
}

void SND_streamReportPlayed(int mixVoice, int channel, uint32_t samples) {
    if (gPlayed) gPlayed(mixVoice, channel, samples);
}

void SND_setStreamFeed(SndStreamFeed feed, SndStreamPlayed played) {
    gFeed = feed;
    gPlayed = played;
}

void SND_registerStreamSources() {
    SND_setSourceKind(0, 2, &makeStreamSource<1>, sizeof(StreamSource));
    SND_setSourceKind(1, 2, &makeStreamSource<1>, sizeof(StreamSource));
    SND_setSourceKind(2, 2, &makeStreamSource<2>, sizeof(StreamSource));
}
