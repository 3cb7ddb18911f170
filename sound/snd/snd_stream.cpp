/*
 * Plays queued stream files through mixer voices. A service pass takes chunks from a stream's
 * reader: a header chunk sets the format and starts a voice, and data chunks go into a ring that
 * the mixer's feed callback empties channel by channel without copying samples. The mixer's
 * reports of played samples are summed and later delivered, which hands finished chunks back to
 * the reader and moves the queued requests forward. Streams live in memory given by the caller and
 * are reached through a table of indices. Entry points that change them take the library lock, and
 * some call each other while holding it.
 */
#include "sound/snd/snd_stream.h"

#include "platform/stream_buffer.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/stream_source.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"
#include "sound/snd/snd_output.h"
#include "sound/snd/snd_voice.h"
#include "sound/snd/stream_chunks.h"
#include "sound/snd/stream_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A request handle keeps the stream index in its low byte, so this count has to stay below 256.
constexpr int kMaxStreams = 32;
// Bounds the chunks taken in one service turn while no voice runs. With a running voice the free
// room in the ring is the bound instead.
constexpr int kPacketsPerTurn = 8;
// Buffered byte counts are cut to this before they are turned into milliseconds.
constexpr uint32_t kMaxBufferedBytes = 4000000;

// One queued file or reader request. It stays in use until its total has been played, its reading
// fails before a header arrives, or the stream is stopped.
struct Request {
    int32_t bufferRequest;
    int32_t handle;
    uint32_t bytesPerSecond;
    uint32_t position; // samples played
    uint32_t total;    // from its header
    uint32_t queued;   // handed to the ring and not yet played
    int32_t preroll;   // ms; -1 holds
    uint32_t order;    // queuing order
    uint8_t inUse;
    // Cleared by the request's header and set by its first data chunk that holds samples. Until it
    // is set the request cannot finish and reports no position.
    uint8_t firstData;
    uint8_t bigEndian;
};

// One data chunk on loan from the reader. The data pointers point into chunk, so it must not be
// released until the slowest channel has finished with it.
struct RingEntry {
    uint8_t* chunk;
    uint32_t samples;
    uint8_t continues; // not the request's first data chunk
    const uint8_t* data[SND_STREAM_MAX_CHANNELS];
    uint32_t bytes[SND_STREAM_MAX_CHANNELS];
};

// Sits at the start of the caller's memory, with the request array and the ring behind it in the
// same block. Nothing here is freed on destruction; the memory stays the caller's.
struct Stream {
    StreamReader* reader;
    uint8_t ownsBuffer;
    uint8_t state; // 0 idle, 1 voice running, 2 a new format waits for the voice to drain
    int32_t voice;
    int32_t serial;
    SndPlayParams params;
    uint8_t hasFormat;
    // inForce describes the running voice, last the newest header read. They differ while a new
    // format waits for the old voice to drain.
    SndStreamHeader inForce, last;
    Request* requests;
    int requestCount;
    uint32_t nextOrder;
    int inForceRequest; // -1 none
    RingEntry* ring;
    int ringLength;
    // Running counts, not ring positions: the entry is the count modulo ringLength. With a length
    // of 8, count 10 means entry 2.
    uint32_t written, released;
    // Per channel, done <= taken <= written. done trails taken by one while the mixer is still
    // reading a block.
    uint32_t taken[SND_STREAM_MAX_CHANNELS], done[SND_STREAM_MAX_CHANNELS];
    uint32_t held;          // samples handed to the ring and not yet reported played
    uint32_t playedPending; // reported by the mix, delivered after it
    int16_t mixVoice[SND_STREAM_MAX_CHANNELS];
    uint8_t* waiting; // a data chunk that found the ring full, tried again next service
    SndStreamSlot slots[6];
    char error[128];
};

// Indexed by the number callers hold; null marks a free place. Entries change under the library
// lock.
Stream* gStreams[kMaxStreams];

// The stretch data of the last header read and of the header in force, copied into the library
// heap (the header chunk goes back to the buffer at once). Kept beside the stream records, whose
// sizes callers rely on.
struct StretchCopies {
    // Waits here from the reading of a header until that header's format comes into force.
    uint8_t* last[SND_STREAM_MAX_CHANNELS];
    uint32_t lastBytes[SND_STREAM_MAX_CHANNELS];
    // The blocks a running voice was given, so they may be freed after that voice has stopped and
    // not before.
    uint8_t* inForce[SND_STREAM_MAX_CHANNELS];
    uint32_t inForceBytes[SND_STREAM_MAX_CHANNELS];
};
// Parallel to gStreams: the same index belongs to the same stream.
StretchCopies gStretch[kMaxStreams];

// Finds the copies by the stream's place in gStreams, so a stream must be in the table before its
// copies are used, and still be there when they are freed.
StretchCopies& stretchOf(const Stream* s) {
    for (int i = 0; i < kMaxStreams; ++i)
        if (gStreams[i] == s) return gStretch[i];
    static StretchCopies none;
    return none;
}

// Clears pointers and lengths as it frees, so a second call on the same arrays does nothing.
void freeStretch(uint8_t** blocks, uint32_t* bytes) {
    for (int c = 0; c < SND_STREAM_MAX_CHANNELS; ++c) {
        if (blocks[c]) SND_heapFree(blocks[c]);
        blocks[c] = nullptr;
        bytes[c] = 0;
    }
}

// The last header's copies become those in force (the voice that read the old ones is stopped).
void stretchLastInForce(Stream* s) {
    StretchCopies& k = stretchOf(s);
    freeStretch(k.inForce, k.inForceBytes);
    // Ownership moves rather than being shared: last is cleared so that the next header's
    // freeStretch does not free a block the voice is reading.
    for (int c = 0; c < SND_STREAM_MAX_CHANNELS; ++c) {
        k.inForce[c] = k.last[c];
        k.inForceBytes[c] = k.lastBytes[c];
        k.last[c] = nullptr;
        k.lastBytes[c] = 0;
    }
}

// Must run while the chunk is still held, because the offsets are relative to its start.
void copyStretch(Stream* s, const uint8_t* chunk, const SndStreamHeader& h) {
    StretchCopies& k = stretchOf(s);
    freeStretch(k.last, k.lastBytes);
    for (int c = 0; c < h.channels && c < SND_STREAM_MAX_CHANNELS; ++c) {
        // A negative offset or a length of zero means the header brings no stretch data for this
        // channel.
        if (h.stretchOffset[c] < 0 || h.stretchBytes[c] == 0) continue;
        auto* block = static_cast<uint8_t*>(SND_heapAlloc(h.stretchBytes[c]));
        if (!block) continue; // no room: this channel plays unstretched
        std::memcpy(block, chunk + h.stretchOffset[c], h.stretchBytes[c]);
        k.last[c] = block;
        k.lastBytes[c] = h.stretchBytes[c];
    }
}

// Effect nodes a header may name by id: the program registers the descriptors (a file cannot
// carry code).
constexpr int kStreamEffects = 8;
// An id of 0 marks a free entry, which is why 0 cannot be registered.
struct StreamEffect {
    int32_t id;
    SndEffectDescriptor descriptor;
};
StreamEffect gStreamEffects[kStreamEffects];

// The test for 0 keeps a search for "no effect" from matching a free entry.
const SndEffectDescriptor* streamEffect(int32_t id) {
    for (const StreamEffect& e : gStreamEffects)
        if (id != 0 && e.id == id) return &e.descriptor;
    return nullptr;
}

// The header's filter and effect settings on the voice just started. A hardware voice takes
// neither; the stream plays on without them.
void applyHeaderSettings(Stream* s, int lead) {
    const SndStreamHeader& h = s->inForce;
    if (h.hasSpeakerLevels) SND_setSpeakerLevels(lead, h.speakerLevels);
    if (h.effect == 0) return;
    const SndEffectDescriptor* d = streamEffect(h.effect);
    if (!d) {
        // The message is kept for SND_streamLastError as well as printed; the voice is left
        // running.
        std::snprintf(s->error, sizeof s->error,
                      "stream effect %d is not registered: played without it", int(h.effect));
        std::fprintf(stderr, "%s\n", s->error);
        return;
    }
    SND_addVoiceEffect(lead, d);
}

// Rounds up to a multiple of 16: 20 gives 35 & ~15 = 32, and 32 stays 32.
uint32_t align16(uint32_t n) {
    return (n + 15u) & ~15u;
}
// Size of the three parts laid end to end, each rounded to 16. create computes its request and
// ring pointers with the same sums, so both must change together.
uint32_t recordBytes(int requests, int packets) {
    return align16(sizeof(Stream)) + align16(uint32_t(requests) * sizeof(Request)) +
           align16(uint32_t(packets) * sizeof(RingEntry));
}
// Holds the configured count within 1..kMaxStreams: 0 gives 1, and 100 gives 32.
int slotCount() {
    const int n = SND_settingsInForce().streamSlots;
    return n < 1 ? 1 : n > kMaxStreams ? kMaxStreams : n;
}

// The stream of a stream index, or null.
Stream* streamAt(int index) {
    if (index < 0 || index >= kMaxStreams) return nullptr;
    return gStreams[index];
}
// The low byte picks the stream, and then the whole handle must match a request in use. A handle
// of a finished request therefore finds nothing, even when its array place has been taken again.
Request* requestOf(int handle, Stream** owner) {
    Stream* s = streamAt(handle & 0xFF);
    if (!s || handle < 0) return nullptr;
    for (int i = 0; i < s->requestCount; ++i)
        if (s->requests[i].inUse && s->requests[i].handle == handle) {
            if (owner) *owner = s;
            return &s->requests[i];
        }
    return nullptr;
}

// Pending requests in queuing order: the first, or the one after `after` (-1: the first).
int nextPending(const Stream* s, int after) {
    // Works on order numbers, since array places are reused freely. With pending orders 4, 7 and
    // 5, the request after order 4 is the one with order 5.
    const uint32_t from = after < 0 ? 0 : s->requests[after].order + 1;
    int best = -1;
    for (int i = 0; i < s->requestCount; ++i) {
        const Request& r = s->requests[i];
        if (r.inUse && r.order >= from && (best < 0 || r.order < s->requests[best].order)) best = i;
    }
    return best;
}
int pendingCount(const Stream* s) {
    int n = 0;
    for (int i = 0; i < s->requestCount; ++i)
        n += s->requests[i].inUse;
    return n;
}

void refuse(Stream* s, const char* what, int error) {
    std::snprintf(s->error, sizeof s->error, "stream chunk refused: %s (%s)", what,
                  SND_chunkErrorText(error));
    std::fprintf(stderr, "%s\n", s->error);
}

// Zero until a header is in force, which makes the loops over channels do nothing before then.
int channelsOf(const Stream* s) {
    return s->hasFormat ? s->inForce.channels : 0;
}

// Gives the slot's volume to the voice channel that plays it.
void applySlot(Stream* s, int slot) {
    if (s->voice < 0) return;
    const int channels = channelsOf(s);
    for (int c = 0; c < channels; ++c) {
        if (SND_streamChannelSlot(channels, c) != slot) continue;
        SndVoice* v = SND_voice(s->mixVoice[c]);
        // An unchanged volume is skipped, so the gain is not worked out again for nothing.
        if (!v || v->volume == s->slots[slot].volume) continue;
        v->volume = s->slots[slot].volume;
        SND_applyGain(s->mixVoice[c]);
        if (s->params.send != 0) SND_sendEffect(s->mixVoice[c]);
    }
}

// Hands back chunks that all channels have finished. With done counts of 5 and 4 it releases up to
// 4, because the second channel may still be reading the fifth chunk.
void releaseDone(Stream* s) {
    const int channels = channelsOf(s);
    uint32_t upTo = s->written;
    for (int c = 0; c < channels; ++c)
        upTo = std::min(upTo, s->done[c]);
    for (; s->released < upTo; ++s->released)
        STRM_releasepacket(s->reader, s->ring[s->released % uint32_t(s->ringLength)].chunk);
}

// Played samples advance the requests in order; a request that reaches its total is finished.
void advanceRequests(Stream* s, uint32_t played) {
    // Spreads the samples over the pending requests, taking from each no more than it has queued.
    // With 1000 played and requests holding 600 and 900, the first drops to 0 and the second to
    // 500.
    s->held -= std::min(s->held, played);
    for (int i = nextPending(s, -1), n = 0; i >= 0 && played > 0 && n < 200; ++n) {
        Request& r = s->requests[i];
        const uint32_t t = std::min(played, r.queued);
        r.queued -= t;
        r.position += t;
        played -= t;
        const int next = nextPending(s, i);
        // A total of 0 never ends a request here; its position has nothing to reach.
        if (r.firstData && r.total > 0 && r.position >= r.total) {
            r.inUse = 0;
            // With -1 the next header goes to the oldest request still pending, as nextPending
            // then starts from the front.
            if (s->inForceRequest == i) s->inForceRequest = -1;
        }
        i = next;
    }
}

// Stops the voice before returning its chunks, since the mixer reads straight from them. The
// counts go back to zero together, so an old done count cannot be compared with a new written one.
// The state is left to the caller.
void stopVoice(Stream* s) {
    if (s->voice >= 0) SND_stopHandle(s->voice);
    s->voice = -1;
    for (; s->released < s->written; ++s->released)
        STRM_releasepacket(s->reader, s->ring[s->released % uint32_t(s->ringLength)].chunk);
    s->written = s->released = 0;
    std::memset(s->taken, 0, sizeof s->taken);
    std::memset(s->done, 0, sizeof s->done);
    // Filling the bytes with 0xFF makes each 16-bit entry -1, which stands for no mix voice.
    std::memset(s->mixVoice, -1, sizeof s->mixVoice);
    s->held = s->playedPending = 0;
}

// Expects inForce and the in-force stretch copies to be set already. On failure voice stays -1,
// and moveData then consumes the data silently instead of filling the ring.
void startVoice(Stream* s) {
    const SndStreamHeader& h = s->inForce;
    SndZone z;
    SND_zoneDefaults(&z);
    z.channels = h.channels;
    z.rate = h.rate > 0 ? uint32_t(h.rate) : 0;
    z.codec = h.codec;
    z.kinds = h.kinds;
    z.storeMode = h.storeMode;
    z.bendRange = uint8_t(h.bendRange);
    z.send = h.send;
    const StretchCopies& k = stretchOf(s);
    for (int c = 0; c < SND_STREAM_MAX_CHANNELS; ++c) {
        z.angleOffset[c] = h.angleOffset[c];
        // The zone gets the pointers themselves, so these blocks have to outlive the voice.
        z.stretch[c] = k.inForce[c];
        z.stretchLength[c] = k.inForceBytes[c];
    }
    const int handle = SND_startStreamVoice(z, &s->params);
    s->voice = handle < 0 ? -1 : handle;
    // The handle may already resolve to nothing; that is treated like a failed start.
    const int lead = handle < 0 ? -1 : SND_resolveHandle(handle);
    if (lead < 0) {
        s->voice = -1;
        return;
    }
    const SndVoice* L = SND_voice(lead);
    // A codec without a streamed source would leave a voice that never asks for data, and the
    // requests would never end: such a stream plays silent and its data are consumed.
    for (int c = 0; c < h.channels; ++c) {
        const SndMixVoice* m = SND_getMixVoice(L->channelVoices[c]);
        if (!m || !m->source) {
            SND_stopHandle(handle);
            s->voice = -1;
            std::snprintf(s->error, sizeof s->error, "stream codec %d cannot be streamed: silent",
                          int(h.codec));
            std::fprintf(stderr, "%s\n", s->error);
            return;
        }
    }
    for (int c = 0; c < h.channels; ++c) {
        // feed and played look a stream up by this number, so the mixer's requests reach the
        // stream once it is stored.
        s->mixVoice[c] = L->channelVoices[c];
        const int slot = SND_streamChannelSlot(h.channels, c);
        // Three and five channels have no slots: their voices take the stream's play volume.
        SndVoice* v = SND_voice(s->mixVoice[c]);
        // The play volume runs to 127 and the voice volume to 1: 64 gives about 0.504.
        v->volume = slot >= 0 ? s->slots[slot].volume : float(s->params.volume) / 127.0f;
        SND_applyGain(s->mixVoice[c]);
    }
    applyHeaderSettings(s, lead);
}

// False makes readHeader wait for the voice to drain. Send, bend range and angle offsets are not
// compared, so a header that differs in those alone lets the running voice go on as it was
// started. Byte order is not compared either, because it is kept per request.
bool sameFormat(const SndStreamHeader& a, const SndStreamHeader& b) {
    // The filter and effect are set up with the voice: a header that changes them waits for a
    // new one, as a new format does.
    return a.channels == b.channels && a.rate == b.rate && a.codec == b.codec &&
           a.kinds == b.kinds && a.storeMode == b.storeMode && a.effect == b.effect &&
           a.hasSpeakerLevels == b.hasSpeakerLevels &&
           std::memcmp(a.speakerLevels, b.speakerLevels, sizeof a.speakerLevels) == 0;
}

// Gives the header to the request queued after the one in force and then chooses between three
// courses: start a voice, go on with the running one, or wait in state 2 for it to drain.
void readHeader(Stream* s, uint8_t* chunk, uint32_t length) {
    SndStreamHeader h;
    const int rc = SND_parseStreamHeader(chunk, length, &h);
    // The copy comes before the release, after which the chunk's memory belongs to the reader
    // again.
    if (rc == SND_CHUNK_OK) copyStretch(s, chunk, h);
    STRM_releasepacket(s->reader, chunk);
    const int next = nextPending(s, s->inForceRequest);
    if (rc != SND_CHUNK_OK) {
        refuse(s, "header", rc);
        return;
    }
    // No request is waiting for a header, so it is dropped.
    if (next < 0) return;
    s->inForceRequest = next;
    Request& r = s->requests[next];
    r.total = h.totalSamples;
    r.firstData = 0;
    r.bigEndian = h.bigEndian;
    // Used to turn buffered bytes into time. An unusable rate gives 0, which switches the preroll
    // off.
    r.bytesPerSecond =
        h.rate > 0 ? SND_streamBytesPerSecond(uint32_t(h.rate), h.channels, h.codec) : 0;
    s->last = h;
    if (s->hasFormat && !sameFormat(h, s->inForce)) {
        // inForce is left alone here, since the ring still holds data in the old format and the
        // voice is still playing it.
        s->state = 2; // the change waits until the voice has drained
        return;
    }
    // Skipped while a voice goes on in the same format: it still reads the old copies. The new
    // ones then stay in last.
    if (s->state != 1 || !s->hasFormat) stretchLastInForce(s);
    s->inForce = h;
    s->hasFormat = 1;
    if (s->state != 1) {
        startVoice(s);
        s->state = 1;
    }
}

// False when the ring is full (the chunk waits).
bool moveData(Stream* s, uint8_t* chunk, uint32_t length) {
    // Data with no header in force cannot be interpreted and is handed back. Returning true tells
    // the caller the chunk is dealt with; after false the caller still owns it.
    if (s->inForceRequest < 0 || !s->hasFormat) {
        STRM_releasepacket(s->reader, chunk);
        return true;
    }
    Request& r = s->requests[s->inForceRequest];
    SndStreamData d;
    // The channel count comes from the format in force, the byte order from the request's own
    // header.
    const int rc = SND_parseStreamData(chunk, length, s->inForce.channels, r.bigEndian, &d);
    if (rc != SND_CHUNK_OK) {
        refuse(s, "data", rc);
        STRM_releasepacket(s->reader, chunk);
        return true;
    }
    // An empty chunk would take a ring entry without bringing anything to play, and does not count
    // as the request's first data.
    if (d.samples == 0) {
        STRM_releasepacket(s->reader, chunk);
        return true;
    }
    const bool continues = r.firstData != 0;
    r.firstData = 1;
    if (s->voice < 0) {
        // No voice could start: the data are consumed silently, so the requests still end.
        r.queued += d.samples;
        STRM_releasepacket(s->reader, chunk);
        // queued has to be raised before this call, because advanceRequests takes no more than is
        // queued.
        advanceRequests(s, d.samples);
        return true;
    }
    // The slowest channel decides how full the ring is. One entry is kept free, so with a length
    // of 8 the ring counts as full at 7.
    uint32_t fullest = 0;
    for (int c = 0; c < s->inForce.channels; ++c)
        fullest = std::max(fullest, s->written - s->done[c]);
    if (fullest >= uint32_t(s->ringLength - 1)) return false;
    RingEntry& e = s->ring[s->written % uint32_t(s->ringLength)];
    e.chunk = chunk;
    e.samples = d.samples;
    e.continues = continues;
    for (int c = 0; c < s->inForce.channels; ++c) {
        e.data[c] = chunk + d.offset[c];
        e.bytes[c] = d.bytes[c];
    }
    // Raised after the entry is filled, because feed treats entries below written as ready to
    // read.
    ++s->written;
    r.queued += d.samples;
    s->held += d.samples;
    return true;
}

bool hasFreeRequest(const Stream* s) {
    return pendingCount(s) < s->requestCount;
}

} // namespace

// True means keep waiting. At 88200 bytes per second and a preroll of 500 ms, 22050 bytes are 250
// ms and hold, while 44100 bytes are 500 ms and let the stream start. A stalled reader, or one
// with nothing more to come, ends a timed wait early.
bool SND_streamPrerollHolds(int prerollMs, uint32_t bufferedBytes, uint32_t bytesPerSecond,
                            bool stalled, bool moreMayCome) {
    // Tested before the negative case, so without a known rate even a preroll of -1 does not hold.
    if (bytesPerSecond == 0 || prerollMs == 0) return false;
    if (prerollMs < 0) return true;
    const uint64_t ms =
        uint64_t(std::min(bufferedBytes, kMaxBufferedBytes)) * 1000u / bytesPerSecond;
    return ms < uint64_t(prerollMs) && !stalled && moreMayCome;
}

namespace {

// A request whose file could not be read brings no header: dropped, so that it neither stays
// pending for ever nor takes the header of the request queued after it.
void dropFailedRequests(Stream* s) {
    for (int i = nextPending(s, s->inForceRequest); i >= 0; i = nextPending(s, s->inForceRequest)) {
        Request& r = s->requests[i];
        // Stops at the first request that has not failed. Those behind it wait for their turn, so
        // headers keep matching requests in queuing order.
        if (r.firstData || r.queued || r.total ||
            STRM_requeststate(s->reader, r.bufferRequest) != STRM_REQUEST_FAILED)
            return;
        r.inUse = 0;
    }
}

// One turn for one stream. The order matters: failed requests go first so they cannot claim a
// header, then a pending format change is completed, then the preroll is tested, and chunks are
// read last.
void serviceOne(Stream* s) {
    dropFailedRequests(s);
    if (pendingCount(s) == 0) return;
    if (s->state == 2) {
        // Old samples are still to be reported as played; reading on now would mix two formats in
        // one ring.
        if (s->held > 0) return;
        // The voice must stop before the stretch copies are swapped, as the swap frees the blocks
        // it reads. inForce has to be replaced before startVoice, which builds the zone from it.
        stopVoice(s);
        stretchLastInForce(s);
        s->inForce = s->last;
        startVoice(s);
        s->state = 1;
    }
    if (s->inForceRequest >= 0) {
        Request& r = s->requests[s->inForceRequest];
        // Everything of the request is in the buffer once its reading has ended: waiting for
        // more would hold a short request for ever.
        const int rs = STRM_requeststate(s->reader, r.bufferRequest);
        const bool readingEnded =
            rs == STRM_REQUEST_DONE || rs == STRM_REQUEST_FAILED || rs == STRM_REQUEST_CANCELLED;
        // More can arrive while a request place is free for the caller to fill or the reader still
        // has work.
        const bool moreMayCome = !readingEnded && (hasFreeRequest(s) || !STRM_isidle(s->reader));
        if (SND_streamPrerollHolds(r.preroll, uint32_t(std::max(0, STRM_buffered(s->reader))),
                                   r.bytesPerSecond, STRM_getstate(s->reader) == STRM_STALLED,
                                   moreMayCome))
            return;
        // A preroll is passed once: a later dip in the buffer does not pause the request again
        // unless SND_setStreamPreroll sets a new value.
        r.preroll = 0;
    }
    int packets = kPacketsPerTurn;
    if (s->state == 1) {
        uint32_t fullest = 0;
        for (int c = 0; c < channelsOf(s); ++c)
            fullest = std::max(fullest, s->written - s->done[c]);
        // Room left in the ring: a length of 16 with 10 entries outstanding leaves 15 - 10 = 5
        // chunks for this turn.
        packets = int(uint32_t(s->ringLength - 1) - std::min(fullest, uint32_t(s->ringLength - 1)));
        if (packets == 0) return;
    }
    for (int k = 0; k < packets; ++k) {
        // A chunk left over from an earlier turn goes first, or the data would be played out of
        // order.
        uint8_t* p = s->waiting;
        s->waiting = nullptr;
        if (!p) p = STRM_nextpacket(s->reader);
        if (!p) break;
        const uint32_t length = uint32_t(STRM_packetsize(p));
        const uint32_t tag = SND_chunkTag(p);
        if (tag == SND_CHUNK_DATA) {
            if (!moveData(s, p, length)) {
                s->waiting = p;
                break;
            }
        } else if (tag == SND_CHUNK_HEADER) {
            readHeader(s, p, length);
            // A header may change the state, the preroll and the room in the ring, so the turn
            // ends and the next one works them out afresh.
            break;
        } else {
            STRM_releasepacket(s->reader, p);
        }
    }
}

// The stream whose voice plays through mix voice mixVoice as channel c.
Stream* streamOfMixVoice(int mixVoice, int c) {
    if (c < 0 || c >= SND_STREAM_MAX_CHANNELS) return nullptr;
    for (Stream* s : gStreams)
        if (s && s->voice >= 0 && s->mixVoice[c] == mixVoice) return s;
    return nullptr;
}

// Called by the mixer when a channel wants its next block. False means there is no such stream or
// nothing is ready; the pointers handed out stay valid until the channel asks again.
bool feed(int mixVoice, int c, SndStreamBlock* out) {
    Stream* s = streamOfMixVoice(mixVoice, c);
    if (!s) return false;
    // Asking for more says the channel is done with what it took.
    s->done[c] = s->taken[c];
    // Tested after done is updated, so the last chunk can be released even when no other follows
    // it.
    if (s->taken[c] >= s->written) return false;
    const RingEntry& e = s->ring[s->taken[c]++ % uint32_t(s->ringLength)];
    out->data = e.data[c];
    out->bytes = e.bytes[c];
    out->samples = e.samples;
    out->continues = e.continues;
    return true;
}

void played(int mixVoice, int c, uint32_t samples) {
    // The first channel leads: its samples are the stream's.
    if (c != 0) return;
    // Just counted here. advanceRequests may end requests, and that is left to
    // SND_deliverStreamNotifications.
    if (Stream* s = streamOfMixVoice(mixVoice, c)) s->playedPending += samples;
}

void destroyAll() {
    for (int i = 0; i < kMaxStreams; ++i)
        if (gStreams[i]) SND_destroyStream(i);
}

// Returns the new stream's index or a negative error. Without a caller's reader, the memory behind
// the record becomes the stream's own reader and its buffer.
int create(StreamReader* callerBuffer, const SndPlayParams* params, int requests, int packets,
           void* memory, int bytes) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    // At least two ring entries are needed because one is kept free; a ring of one would count as
    // full from the start.
    if (!memory || requests < 1 || requests > 254 || packets < 2 || bytes < 0)
        return SND_ERR_NO_SLOT;
    const uint32_t record = recordBytes(requests, packets);
    // The block is aligned to 16 inside the memory given.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(memory) + 15u) & ~uintptr_t(15);
    // Bytes lost to alignment: memory at 0x1009 starts the record at 0x1010, a slack of 7.
    const uint32_t slack = uint32_t(at - reinterpret_cast<uintptr_t>(memory));
    if (uint32_t(bytes) < slack + record) return SND_ERR_NO_SLOT;
    SND_lock();
    int index = -1;
    for (int i = 0; i < slotCount() && index < 0; ++i)
        if (!gStreams[i]) index = i;
    if (index < 0) {
        SND_unlock();
        return SND_ERR_NO_SLOT;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(at);
    std::memset(base, 0, record);
    Stream* s = new (base) Stream{};
    s->requests = reinterpret_cast<Request*>(base + align16(sizeof(Stream)));
    s->requestCount = requests;
    s->ring = reinterpret_cast<RingEntry*>(base + align16(sizeof(Stream)) +
                                           align16(uint32_t(requests) * sizeof(Request)));
    s->ringLength = packets;
    if (callerBuffer) {
        // ownsBuffer stays 0, so stopping cancels this stream's requests alone and destroying
        // leaves the reader to the caller.
        s->reader = callerBuffer;
    } else {
        // These arguments must agree with the STRM_memsize call in SND_getStreamBufferSize.
        s->reader = STRM_create(requests + 2, 1, 1, base + record, bytes - int(slack + record));
        s->ownsBuffer = 1;
        if (!s->reader) {
            SND_unlock();
            return SND_ERR_NO_SLOT;
        }
        STRM_setlowwater(s->reader, STRM_ringsize(s->reader) / 3);
        // On a headless run's clock what the stream finds in its buffer must follow from its own
        // calls, not from how fast the file device read. A mixer thread keeps pace with a sound
        // card and never waits for a read.
        if (SND_outputOnRunClock()) STRM_setinstep(s->reader, 1);
    }
    s->voice = -1;
    s->inForceRequest = -1;
    std::memset(s->mixVoice, -1, sizeof s->mixVoice);
    if (params)
        s->params = *params;
    else
        SND_initPlayParams(&s->params);
    for (SndStreamSlot& slot : s->slots)
        slot.volume = slot.target = float(s->params.volume) / 127.0f;
    // Looked up before the new stream enters the table: the mixer and service hooks are installed
    // once, with the first stream.
    bool first = true;
    for (Stream* other : gStreams)
        first = first && !other;
    if (first) {
        SND_setStreamFeed(&feed, &played);
        SND_addService(&SND_serviceStreams);
        SND_addShutdown(&destroyAll);
    }
    gStreams[index] = s;
    // Comes after the table entry, since it finds the stream by index. It takes the lock already
    // held here, so the lock must allow the same thread in again.
    SND_stopStream(index);
    SND_unlock();
    return index;
}

// Runs f on the stream under the lock; -10 when the library does not run, -8 for a bad index.
template <typename F> int withStream(int index, F f) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    SND_lock();
    Stream* s = streamAt(index);
    const int rc = s ? f(s) : SND_ERR_BAD_HANDLE;
    SND_unlock();
    return rc;
}

// A non-null path queues a file in the reader; otherwise bufferRequest names a request the reader
// already has. Returns the new handle or a negative error.
int queue(int index, int prerollMs, const char* path, int offset, int bufferRequest) {
    return withStream(index, [&](Stream* s) {
        // Checked before STRM_queuefile, so a refused call leaves no file behind in the reader.
        if (!hasFreeRequest(s)) return int(SND_ERR_QUEUE_FULL);
        const int handle =
            path ? STRM_queuefile(s->reader, path, offset, int32_t(SND_CHUNK_END)) : bufferRequest;
        if (handle <= 0) return -1;
        Request* r = nullptr;
        for (int i = 0; i < s->requestCount && !r; ++i)
            if (!s->requests[i].inUse) r = &s->requests[i];
        if (!r) return int(SND_ERR_QUEUE_FULL);
        std::memset(r, 0, sizeof *r);
        r->inUse = 1;
        r->bufferRequest = handle;
        r->order = s->nextOrder++;
        // Steps of 256 leave the low byte for the index: stream 3 hands out 259, then 515.
        // Stopping does not reset the serial, so handles from before a stop do not match later
        // requests.
        s->serial += 256;
        if (s->serial < 0) s->serial = 0;
        r->handle = index | s->serial;
        r->preroll = prerollMs;
        return int(r->handle);
    });
}

} // namespace

int SND_createStream(const SndPlayParams* params, int requests, int packets, void* memory,
                     int bytes) {
    return create(nullptr, params, requests, packets, memory, bytes);
}

int SND_createStreamOnBuffer(StreamReader* buffer, const SndPlayParams* params, int requests,
                             int packets, void* memory, int bytes) {
    if (!buffer) return SND_ERR_NO_SLOT;
    return create(buffer, params, requests, packets, memory, bytes);
}

// For a stream on a caller's reader. The extra 15 bytes cover the worst alignment of the memory
// given.
int SND_getStreamRecordSize(int requests, int packets) {
    if (requests < 1 || packets < 2) return 0;
    return int(recordBytes(requests, packets)) + 15;
}

// For a stream with its own reader: the record, the reader's bookkeeping and the smallest ring it
// accepts. A larger block gives the reader more to work with.
int SND_getStreamBufferSize(int requests, int packets) {
    if (requests < 1 || packets < 2) return 0;
    return SND_getStreamRecordSize(requests, packets) + STRM_memsize(requests + 2, 1, 1) +
           STRM_MIN_RING;
}

int SND_playStreamFile(int stream, int prerollMs, const char* path, int offset) {
    // Refused here because queue takes a null path to mean that a reader request is given.
    if (!path) return SND_ERR_BAD_HANDLE;
    return queue(stream, prerollMs, path, offset, 0);
}

int SND_playStreamRequest(int stream, int prerollMs, int bufferRequest) {
    return queue(stream, prerollMs, nullptr, 0, bufferRequest);
}

// Setting 0 frees a request held with -1. The value is looked at again in each service turn while
// the request is in force.
int SND_setStreamPreroll(int handle, int ms) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    SND_lock();
    Request* r = requestOf(handle, nullptr);
    if (r) r->preroll = ms;
    SND_unlock();
    return r ? SND_OK : SND_ERR_BAD_HANDLE;
}

// Drops all requests and returns the stream to idle, ready for new ones. Slot volumes and play
// parameters are kept for the next voice.
int SND_stopStream(int index) {
    return withStream(index, [](Stream* s) {
        stopVoice(s);
        // This chunk never entered the ring, so stopVoice has not returned it.
        if (s->waiting) STRM_releasepacket(s->reader, s->waiting);
        s->waiting = nullptr;
        for (int i = 0; i < s->requestCount; ++i) {
            Request& r = s->requests[i];
            // A shared reader may carry requests of others, so cancel just these; an owned one is
            // stopped as a whole below.
            if (r.inUse && !s->ownsBuffer) STRM_cancelrequest(s->reader, r.bufferRequest);
            r.inUse = 0;
        }
        if (s->ownsBuffer) STRM_stop(s->reader);
        s->inForceRequest = -1;
        s->state = 0;
        s->hasFormat = 0;
        std::memset(&s->inForce, 0, sizeof s->inForce);
        std::memset(&s->last, 0, sizeof s->last);
        StretchCopies& k = stretchOf(s);
        freeStretch(k.last, k.lastBytes);
        // The in-force copies can go because stopVoice has already ended the voice reading them.
        freeStretch(k.inForce, k.inForceBytes);
        return int(SND_OK);
    });
}

int SND_destroyStream(int index) {
    return withStream(index, [&](Stream* s) {
        // Must come while the stream is still in the table and its reader exists: it returns
        // chunks to the reader and finds the stretch copies through the table.
        SND_stopStream(index);
        if (s->ownsBuffer) STRM_destroy(s->reader);
        gStreams[index] = nullptr;
        bool last = true;
        for (Stream* other : gStreams)
            last = last && !other;
        // The last stream takes the hooks away; create installs them again when the table is next
        // empty.
        if (last) {
            SND_removeService(&SND_serviceStreams);
            SND_setStreamFeed(nullptr, nullptr);
        }
        return int(SND_OK);
    });
}

int SND_getStreamStatus(int index, SndStreamStatus* out) {
    // Cleared first, so the caller reads zeros on error returns too.
    if (out) *out = SndStreamStatus{};
    return withStream(index, [&](Stream* s) {
        if (!out) return int(SND_ERR_BAD_HANDLE);
        out->pending = pendingCount(s);
        const int first = nextPending(s, -1);
        if (first < 0) return int(SND_OK);
        out->firstHandle = s->requests[first].handle;
        if (s->hasFormat && s->inForce.rate > 0)
            out->msBuffered = int32_t(uint64_t(s->held) * 1000u / uint32_t(s->inForce.rate));
        // With nothing in the ring, the time is estimated from the bytes in the reader at the
        // first request's rate.
        const uint32_t bps = s->requests[first].bytesPerSecond;
        if (out->msBuffered == 0 && bps > 0) {
            const uint32_t b =
                std::min(uint32_t(std::max(0, STRM_buffered(s->reader))), kMaxBufferedBytes);
            out->msBuffered = int32_t(uint64_t(b) * 1000u / bps);
        }
        return int(SND_OK);
    });
}

// Reports state 0 before the first data, 1 with data but behind another request, 2 for the oldest
// pending request and 3 when the handle matches none. State 3 still returns SND_OK.
int SND_getStreamPosition(int handle, SndStreamPosition* out) {
    if (out) *out = SndStreamPosition{};
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    if (!out || !streamAt(handle & 0xFF)) return SND_ERR_BAD_HANDLE;
    SND_lock();
    Stream* s = nullptr;
    const Request* r = requestOf(handle, &s);
    if (!r) {
        out->state = 3;
    } else if (!r->firstData) {
        out->state = 0;
    } else {
        const bool playing = nextPending(s, -1) == int(r - s->requests);
        out->state = playing ? 2 : 1;
        // A request behind the first may have a format not yet in force, so its times use the
        // newest header's rate.
        const int32_t rate = playing ? s->inForce.rate : s->last.rate;
        if (rate > 0) {
            auto ms = [&](uint32_t n) { return int32_t(uint64_t(n) * 1000u / uint32_t(rate)); };
            out->msPlayed = ms(r->position);
            out->msLeft = ms(r->total > r->position ? r->total - r->position : 0);
            out->msQueued = ms(r->queued);
        }
    }
    SND_unlock();
    return SND_OK;
}

// Starts the change on all six slots. Any ramp is then carried on by SND_tickStreamRamps.
int SND_setVoiceVolume(int index, int rampMs, int volume) {
    return withStream(index, [&](Stream* s) {
        for (int slot = 0; slot < 6; ++slot) {
            SND_slotSetVolume(&s->slots[slot], volume, rampMs,
                              SND_settingsInForce().moduleTickPeriod);
            applySlot(s, slot);
        }
        return int(SND_OK);
    });
}

int SND_setStreamVolume(int index, int slot, float volume) {
    // Slot -1 stands for all six.
    if (slot < -1 || slot > 5) return SND_ERR_BAD_HANDLE;
    // Held in 0..1: a negative volume would give a negative gain.
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    return withStream(index, [&](Stream* s) {
        for (int k = slot < 0 ? 0 : slot; k <= (slot < 0 ? 5 : slot); ++k) {
            // Target and ramping are set as well, otherwise a ramp under way would move the volume
            // again at the next tick.
            s->slots[k].volume = s->slots[k].target = volume;
            s->slots[k].ramping = 0;
            applySlot(s, k);
        }
        return int(SND_OK);
    });
}

int SND_getVolume(int index) {
    return withStream(index, [](Stream* s) {
        if (s->voice >= 0) {
            const int v = SND_handleVolume(s->voice);
            if (v >= 0) return v;
        }
        // Without a voice to ask, slot 0 answers on the 127 scale: 0.5 gives 63.5, rounded to 64.
        return int(std::lround(s->slots[0].volume * 127.0f));
    });
}

namespace {

// Stores a value in the stream's play parameters (so a later voice starts with it) and hands it
// to the running voice through its setter.
template <typename F> int storeAndApply(int index, F store, int setter, int value) {
    return withStream(index, [&](Stream* s) {
        store(s->params);
        // The voice may have ended by itself; then the value is just stored for the next one.
        const int lead = s->voice >= 0 ? SND_resolveHandle(s->voice) : -1;
        if (lead >= 0 && setter >= 0) SndVoiceParamSetters[setter](lead, value);
        return int(SND_OK);
    });
}

} // namespace

int SND_setStreamPitch(int index, int factor) {
    const int held = std::clamp(factor, 0, 0x4000);
    return withStream(index, [&](Stream* s) {
        s->params.pitchFactor = uint16_t(held);
        if (s->voice >= 0) SND_setHandlePitchMultiplier(s->voice, uint16_t(held));
        return int(SND_OK);
    });
}

int SND_setStreamPan(int index, int angle, int elevation) {
    return withStream(index, [&](Stream* s) {
        // Keeps the low 16 bits, so -1 is stored as 0xFFFF.
        s->params.panAngle = uint16_t(angle);
        s->params.elevation = int16_t(std::clamp(elevation, -0x4000, 0x3FFF));
        const int lead = s->voice >= 0 ? SND_resolveHandle(s->voice) : -1;
        if (lead >= 0) {
            SndVoiceParamSetters[3](lead, angle);
            SndVoiceParamSetters[4](lead, elevation);
        }
        return int(SND_OK);
    });
}

int SND_setStreamSend(int index, int bus, int level) {
    // One effect bus is mixed.
    if (bus != 0) return SND_ERR_BAD_HANDLE;
    // Stored as 0..127 but handed to the running voice shifted up by 8 bits: 64 goes out as 16384.
    const int held = std::clamp(level, 0, 127);
    return storeAndApply(
        index, [&](SndPlayParams& p) { p.send = uint8_t(held); }, 5, held << 8);
}

int SND_setStreamStretch(int index, int value) {
    const int held = std::clamp(value, 0, 0xFFFF);
    return storeAndApply(
        index, [&](SndPlayParams& p) { p.stretchFactor = uint16_t(held); }, 1, held);
}

int SND_setStreamLowPass(int index, int value) {
    const int held = std::clamp(value, 0, 0xFFFF);
    return storeAndApply(
        index, [&](SndPlayParams& p) { p.lowPass = uint16_t(held); }, 6, held);
}

int SND_setStreamFilter(int index, int value) {
    const int held = std::clamp(value, 0, 0xFFFF);
    return storeAndApply(
        index, [&](SndPlayParams& p) { p.filter = uint16_t(held); }, 7, held);
}

int SND_setStreamLevel(int index, int level) {
    // Uses the same two scales as the send: 0..127 in the parameters, 256 times that for the
    // setter.
    const int held = std::clamp(level, 0, 127);
    return storeAndApply(
        index, [&](SndPlayParams& p) { p.level = uint8_t(held); }, 8, held << 8);
}

// The service create registers with the first stream; it keeps the rings filled ahead of the
// mixer.
void SND_serviceStreams() {
    SND_lock();
    for (Stream* s : gStreams)
        if (s) serviceOne(s);
    SND_unlock();
}

// Moves the slot ramps one step on and passes a volume to the voice when SND_slotRampTick returns
// true.
void SND_tickStreamRamps() {
    SND_lock();
    for (Stream* s : gStreams)
        if (s)
            for (int slot = 0; slot < 6; ++slot)
                if (s->slots[slot].ramping && SND_slotRampTick(&s->slots[slot])) applySlot(s, slot);
    SND_unlock();
}

// The second half of feed and played: returns finished chunks to the readers, then applies the
// summed samples. Until it runs, requests do not advance and a drain in state 2 cannot complete.
void SND_deliverStreamNotifications() {
    SND_lock();
    for (Stream* s : gStreams) {
        if (!s) continue;
        releaseDone(s);
        const uint32_t n = s->playedPending;
        s->playedPending = 0;
        if (n > 0) advanceRequests(s, n);
    }
    SND_unlock();
}

// The text lies inside the stream's record, so the pointer is good no longer than the caller's
// memory.
const char* SND_streamLastError(int index) {
    const Stream* s = streamAt(index);
    return s ? s->error : "";
}

// A descriptor adds or replaces the entry for id; null removes it, and removing an unknown id
// succeeds. SND_ERR_NO_SLOT means all eight entries are taken.
int SND_registerStreamEffect(int32_t id, const SndEffectDescriptor* descriptor) {
    if (id == 0) return SND_ERR_BAD_HANDLE;
    StreamEffect* free = nullptr;
    for (StreamEffect& e : gStreamEffects) {
        if (e.id == id) {
            if (descriptor)
                e.descriptor = *descriptor;
            else
                e = StreamEffect{};
            return 0;
        }
        // The first free entry is remembered while the search goes on, since the same id may be
        // registered further along.
        if (!free && e.id == 0) free = &e;
    }
    if (!descriptor) return 0;
    if (!free) return SND_ERR_NO_SLOT;
    *free = StreamEffect{id, *descriptor};
    return 0;
}
