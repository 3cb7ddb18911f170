/*
 * Builds a stream file in memory from the inside out: small helpers append integers and tagged
 * items to a byte vector, chunk() pads a finished body and puts the tag and length before it, and
 * writeStreamFile joins the header, the data chunks in the given order and the end. The header's
 * `tagged` flag picks both the item form and the byte order of the data chunks, so a file can't
 * mix the two. For mono 16-bit samples, qvxaStreamChunks cuts and encodes, carrying the coder's
 * history from chunk to chunk. Nothing is kept between calls.
 */
#include "sound/snd/stream_file_writer.h"

#include "sound/dsp/block_decoder.h"
#include "sound/dsp/qvxa_encoder.h"
#include "sound/snd/stream_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace SoundWriter {

namespace stream_file_writer_detail {

using Bytes = std::vector<uint8_t>;

void put32le(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A tagged item with its value as a big-endian integer of the fewest bytes that hold it.
void item(Bytes& out, uint8_t tag, int64_t value) {
    // The range test is signed because items are read back as signed values: 22050 takes the two
    // bytes 56 22, but 44100 takes three, 00 AC 44, since AC 44 alone would read as negative.
    int n = 1;
    while (n < 4 && (value < -(int64_t(1) << (8 * n - 1)) || value >= (int64_t(1) << (8 * n - 1))))
        ++n;
    out.push_back(tag);
    out.push_back(uint8_t(n));
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}

// An item of raw bytes, its length in one byte or, from 0xFF on, after a 0xFF mark in four.
void blockItem(Bytes& out, uint8_t tag, const Bytes& data) {
    out.push_back(tag);
    // 36 bytes of data get the length byte 24 (hex); 300 bytes get FF 00 00 01 2C.
    if (data.size() < 0xFF) {
        out.push_back(uint8_t(data.size()));
    } else {
        out.push_back(0xFF);
        for (int i = 3; i >= 0; --i)
            out.push_back(uint8_t(data.size() >> (8 * i)));
    }
    out.insert(out.end(), data.begin(), data.end());
}

void settingItems(Bytes& out, const StreamFileHeader& h) {
    if (!h.speakerLevels.empty()) blockItem(out, SND_ITEM_SPEAKER_LEVELS, h.speakerLevels);
    if (h.effect != 0) item(out, SND_ITEM_EFFECT, h.effect);
}

// A decoder history value as the 16-bit prefix of a chunk holds it.
int16_t sample16(float v) {
    // Rounding comes before the clamp, so 32767.6 becomes 32768 and is then held at 32767 instead
    // of wrapping in the cast.
    return int16_t(std::clamp(std::lround(v), -32768l, 32767l));
}

Bytes chunk(const char* tag, Bytes body) {
    // The zeros go in before the length is taken, so the length word counts them: a 9-byte body
    // grows to 12 and the chunk gives 20.
    while (body.size() % 4)
        body.push_back(0);
    Bytes out(tag, tag + 4);
    put32le(out, uint32_t(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace stream_file_writer_detail

using namespace stream_file_writer_detail;

Bytes streamHeaderChunk(const StreamFileHeader& h) {
    if (h.tagged) {
        Bytes body = {'G', 'S', 'T', 'R', 0, 0, 0, 0};
        item(body, 0x82, h.channels);
        item(body, 0x84, h.rate);
        item(body, 0x85, h.totalSamples);
        item(body, 0xA0, h.codec);
        settingItems(body, h);
        // The end mark must follow the last item, before chunk() pads: the padding zeros would
        // otherwise stand where a tag is expected.
        body.push_back(0xFF);
        return chunk("SCHl", body);
    }
    Bytes body = {'P', 'T', 0, 0};
    item(body, 6, h.priority);
    item(body, 128, h.storeMode);
    item(body, 130, h.channels);
    item(body, 132, h.rate);
    item(body, 133, h.totalSamples);
    item(body, 160, h.codec);
    // Indexed by channel; the tags of the last two don't follow on from the first four.
    static const uint8_t kStretchTags[6] = {152, 153, 154, 155, 164, 165};
    for (size_t c = 0; c < h.stretch.size() && c < 6; ++c)
        if (!h.stretch[c].empty()) blockItem(body, kStretchTags[c], h.stretch[c]);
    settingItems(body, h);
    body.push_back(0xFF);
    return chunk("SCHl", body);
}

Bytes streamDataChunk(const StreamDataChunk& d, bool bigEndian) {
    Bytes body;
    auto put = [&](uint32_t v) {
        if (!bigEndian) return put32le(body, v);
        for (int i = 3; i >= 0; --i)
            body.push_back(uint8_t(v >> (8 * i)));
    };
    put(d.samples);
    // Offsets count from the end of the offset table: channels of 100 and 80 bytes give 0 and 100,
    // and the data starts at byte 20 of the chunk. The chunk doesn't state its channel count, so
    // d.channels must match the header's.
    uint32_t offset = 0;
    for (const Bytes& c : d.channels) {
        put(offset);
        offset += uint32_t(c.size());
    }
    for (const Bytes& c : d.channels)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("SCDl", body);
}

Bytes streamEndChunk() {
    return chunk("SCEl", {});
}

Bytes writeStreamFile(const StreamFileHeader& header, const std::vector<StreamDataChunk>& chunks) {
    Bytes out = streamHeaderChunk(header);
    for (const StreamDataChunk& d : chunks) {
        const Bytes c = streamDataChunk(d, header.tagged);
        out.insert(out.end(), c.begin(), c.end());
    }
    const Bytes end = streamEndChunk();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

std::vector<StreamDataChunk> qvxaStreamChunks(const std::vector<int16_t>& samples,
                                              int blocksPerChunk) {
    std::vector<StreamDataChunk> chunks;
    // At least one block per chunk, or the loop below would never advance.
    const size_t perChunk = size_t(std::max(blocksPerChunk, 1)) * SND_QVXA_BLOCK_SAMPLES;
    QvxaHistory history;
    for (size_t at = 0; at < samples.size(); at += perChunk) {
        const size_t n = std::min(perChunk, samples.size() - at);
        // The chunk starts from the history its prefix can hold, and is coded from that.
        const int16_t h1 = sample16(history.h1), h2 = sample16(history.h2);
        // Coding goes on from the rounded values, not the exact ones, so that a decoder starting
        // from the prefix has the same history as the coder.
        history = {float(h1), float(h2)};
        std::vector<uint8_t> data = {uint8_t(uint16_t(h1)), uint8_t(uint16_t(h1) >> 8),
                                     uint8_t(uint16_t(h2)), uint8_t(uint16_t(h2) >> 8)};
        const std::vector<uint8_t> blocks =
            encodeQvxa(samples.data() + at, n, {}, nullptr, &history);
        data.insert(data.end(), blocks.begin(), blocks.end());
        StreamDataChunk chunk;
        chunk.samples = uint32_t(n);
        chunk.channels = {std::move(data)};
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<uint8_t> writeQvxaStreamFile(const std::vector<int16_t>& samples, int rate) {
    // Channels and store mode keep their defaults, 1 and 0, which the history prefix of the chunks
    // relies on.
    StreamFileHeader header;
    header.codec = 10;
    header.rate = rate;
    header.totalSamples = uint32_t(samples.size());
    return writeStreamFile(header, qvxaStreamChunks(samples));
}

} // namespace SoundWriter
