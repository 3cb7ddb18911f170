/*
 * Builds the node chains that mixer voices pull samples through and supplies the plain PCM
 * sources. A chain is a doubly linked list in priority order: the mixer pulls its head, and
 * upstream links lead towards the source. SND_createSource turns a codec and sample bounds into a
 * table slot, allocates a zeroed node of that slot's size and lets the slot's constructor fill it.
 * SND_registerSourceKinds must run first, since it fills both that table and the 8-bit conversion
 * table.
 */
#include "sound/dsp/node.h"

#include "sound/dsp/block_decoder.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/speech_decoder.h"
#include "sound/dsp/stream_source.h"
#include "sound/snd/snd.h"

#include <algorithm>
#include <cstring>

// No constructor runs, so a node type must be valid as all-zero bytes; the PCM sources rely on
// this for their starting position.
SndNode* SND_allocNode(uint32_t bytes) {
    void* p = SND_heapAlloc(bytes);
    if (!p) return nullptr;
    std::memset(p, 0, bytes);
    return static_cast<SndNode*>(p);
}

void SND_insertNode(SndNode** head, SndNode* node) {
    SndNode* prev = nullptr;
    SndNode* at = *head;
    // Strictly less, so a node of equal priority goes in front of those already there, nearer the
    // head.
    while (at && at->priority < node->priority) {
        prev = at;
        at = at->upstream;
    }
    node->upstream = at;
    node->prev = prev;
    if (at) at->prev = node;
    if (prev)
        prev->upstream = node;
    else
        *head = node;
}

// Only unlinks: the node is neither destroyed nor freed, and stays the caller's to release.
void SND_removeNode(SndNode** head, SndNode* node) {
    if (node->prev)
        node->prev->upstream = node->upstream;
    else if (*head == node)
        *head = node->upstream;
    if (node->upstream) node->upstream->prev = node->prev;
    node->upstream = node->prev = nullptr;
}

void SND_freeChain(SndNode* chain) {
    while (chain) {
        SndNode* next = chain->upstream;
        if (chain->destroy) chain->destroy(chain);
        SND_heapFree(chain);
        chain = next;
    }
}

int32_t SND_readBE(const uint8_t* b, int n) {
    switch (n) {
    case 1:
        return int8_t(b[0]);
    case 2:
        return int16_t(uint16_t(b[0] << 8 | b[1]));
    case 3:
        // The bytes fill the top of the word so that the shift back down copies the sign: FF FF FE
        // becomes FFFFFE00, then -2.
        return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8) >> 8;
    case 4:
        return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    default:
        return 0;
    }
}

// ---- PCM sources -----------------------------------------------------------------------------

namespace {

float gByteToFloat[256];

struct PcmSource : SndNode {
    const uint8_t* data;
    uint32_t position;
    uint32_t sampleCount;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t is16bit;
};

void convert(const PcmSource* s, uint32_t from, int count, float* out) {
    if (s->is16bit) {
        // Sample data need not be aligned in a bank image: read it through a copy.
        int16_t chunk[256];
        while (count > 0) {
            const int n = count < 256 ? count : 256;
            std::memcpy(chunk, s->data + size_t(from) * 2, size_t(n) * 2);
            SND_mixerKernels().int16ToFloat(n, chunk, out);
            out += n, from += uint32_t(n), count -= n;
        }
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = gByteToFloat[s->data[from + uint32_t(i)]];
    }
}

// A source ignores its work buffer and writes to out (which is its consumer's work).
int pcmOneShot(SndNode* node, int count, float*, float* out, int) {
    PcmSource* s = static_cast<PcmSource*>(node);
    // The end is reported one pull late: with 1000 samples and pulls of 256, the fourth writes 232
    // samples and 24 zeros and returns 1, and the fifth returns -1.
    if (s->position >= s->sampleCount) return -1;
    const uint32_t left = s->sampleCount - s->position;
    if (uint32_t(count) < left) {
        convert(s, s->position, count, out);
    } else {
        convert(s, s->position, int(left), out);
        std::memset(out + left, 0, (size_t(count) - left) * sizeof(float));
    }
    // Counts the zero padding too, so the position can end up past sampleCount.
    s->position += uint32_t(count);
    return 1;
}

int pcmLooped(SndNode* node, int count, float*, float* out, int) {
    PcmSource* s = static_cast<PcmSource*>(node);
    while (count > 0) {
        // loopEnd is itself played, hence the + 1. With loopStart 20, loopEnd 99 and position 90,
        // a pull of 16 takes samples 90 to 99, then 20 to 25.
        const uint32_t b = std::min<uint32_t>(uint32_t(count), s->loopEnd - s->position + 1);
        convert(s, s->position, int(b), out);
        out += b, count -= int(b);
        s->position += b;
        if (s->position > s->loopEnd) s->position = s->loopStart;
    }
    return 1;
}

uint32_t pcmPosition(const SndNode* node) {
    return static_cast<const PcmSource*>(node)->position;
}

bool makePcmOneShot(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    PcmSource* s = static_cast<PcmSource*>(node);
    s->process = &pcmOneShot;
    s->data = static_cast<const uint8_t*>(p.data);
    s->sampleCount = p.sampleCount;
    s->is16bit = p.is16bit;
    if (getter) *getter = &pcmPosition;
    return s->data != nullptr;
}

bool makePcmLooped(SndNode* node, const SndSourceParams& p, SndPositionGetter* getter) {
    // A loop that ends past the data or starts after its end would read outside the sample.
    if (p.loopEnd >= p.sampleCount || p.loopStart > p.loopEnd) return false;
    if (!makePcmOneShot(node, p, getter)) return false;
    PcmSource* s = static_cast<PcmSource*>(node);
    // Replaces the one-shot function that makePcmOneShot installed, so it has to follow that call.
    s->process = &pcmLooped;
    s->loopStart = p.loopStart;
    s->loopEnd = p.loopEnd;
    return true;
}

struct SourceKind {
    SndSourceConstructor make;
    uint32_t size;
};
// Indexed by kind, then variant: 0 one-shot, 1 looped, 2 no sample count. A null make marks a slot
// with no decoder.
SourceKind gKinds[8][3];

} // namespace

void SND_registerSourceKinds() {
    // Signed bytes brought to 16-bit scale: 0x80 gives -32768, 0x7F gives 32512.
    for (int b = 0; b < 256; ++b)
        gByteToFloat[b] = float(int8_t(uint8_t(b))) * 256.0f;
    // Must precede the registrations, as it wipes every slot.
    std::memset(gKinds, 0, sizeof gKinds);
    // Streams, compressed blocks and speech frames register with the layers that decode them.
    for (int kind : {0, 1}) {
        gKinds[kind][0] = {&makePcmOneShot, sizeof(PcmSource)};
        gKinds[kind][1] = {&makePcmLooped, sizeof(PcmSource)};
    }
    SND_registerBlockSources();
    SND_registerSpeechSources();
    SND_registerStreamSources();
}

void SND_setSourceKind(int kind, int variant, SndSourceConstructor make, uint32_t nodeBytes) {
    if (kind < 0 || kind >= 8 || variant < 0 || variant >= 3) return;
    gKinds[kind][variant] = {make, nodeBytes};
}

int SND_sourceKindOf(int codec, bool hardwareChain) {
    switch (codec) {
    case 8:
        return 1;
    case 10:
        return 2;
    case 4:
        return 3;
    case 22:
        return 4;
    case 16:
        return 5;
    case 23:
        return 6;
    case 64:
        return hardwareChain ? 7 : 0;
    // Unlisted codecs count as PCM; the sample width comes from is16bit, not from the kind.
    default:
        return 0;
    }
}

SndNode* SND_createSource(int codec, const SndSourceParams& p, SndPositionGetter* getter) {
    const int kind = SND_sourceKindOf(codec, false);
    // A zero sample count wins over the loop bounds, and a loopEnd of 0 means no loop.
    const int variant = p.sampleCount == 0 ? 2 : p.loopEnd > 0 ? 1 : 0;
    const SourceKind& k = gKinds[kind][variant];
    if (!k.make) return nullptr;
    SndNode* node = SND_allocNode(k.size);
    if (!node) return nullptr;
    if (!k.make(node, p, getter)) {
        // destroy is not called here, so a constructor that fails must first release anything else
        // it took.
        SND_heapFree(node);
        return nullptr;
    }
    node->selector = p.channelIndex;
    return node;
}
