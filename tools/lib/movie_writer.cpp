/*
 * Assembles a movie in memory by appending chunks to byte vectors. The two sound functions turn
 * sample counts into start times by keeping a running total, and writeMovie uses those times to
 * merge sound into the run of video chunks. It copies finished chunks unchanged, so their tags and
 * sizes must already be in place.
 */
#include "tools/lib/movie_writer.h"

#include "sound/snd/stream_chunks.h"

#include <cstddef>

namespace Tools {

namespace {

void movieWriterPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> movieWriterChunk(const char* tag, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(tag, tag + 4);
    // The size counts the tag and itself: a 24-byte payload is stored as 32.
    movieWriterPut32(out, uint32_t(payload.size() + 8));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

std::vector<uint8_t> writeMovie(const std::vector<std::vector<uint8_t>>& videoChunks,
                                double framesPerSecond,
                                const std::vector<MovieSoundChunk>& soundChunks,
                                double leadSeconds) {
    std::vector<uint8_t> out;
    size_t s = 0;
    for (size_t i = 0; i < videoChunks.size(); ++i) {
        // Without a positive rate every frame counts as time 0, so sound starting after
        // leadSeconds ends up behind the last frame.
        const double t = framesPerSecond > 0 ? double(i) / framesPerSecond : 0;
        // Sound keeps its list order, and the scan stops at the first chunk that is not due, so
        // the list must be sorted by start time. With a lead of 0.25, frame 0 is preceded by sound
        // starting up to 0.25 s.
        while (s < soundChunks.size() && soundChunks[s].startSeconds <= t + leadSeconds) {
            out.insert(out.end(), soundChunks[s].bytes.begin(), soundChunks[s].bytes.end());
            ++s;
        }
        out.insert(out.end(), videoChunks[i].begin(), videoChunks[i].end());
    }
    // Sound that outlasts the pictures still has to be written, as does all of it when there is no
    // video.
    for (; s < soundChunks.size(); ++s)
        out.insert(out.end(), soundChunks[s].bytes.begin(), soundChunks[s].bytes.end());
    return out;
}

std::vector<uint8_t> vp6HeaderChunk(int width, int height, uint32_t rate, uint16_t scale) {
    // Fields are little-endian at fixed payload offsets and the other bytes stay zero. Only the
    // low 16 bits of width and height are kept.
    std::vector<uint8_t> payload(24, 0);
    payload[4] = uint8_t(width);
    payload[5] = uint8_t(width >> 8);
    payload[6] = uint8_t(height);
    payload[7] = uint8_t(height >> 8);
    for (int i = 0; i < 4; ++i)
        payload[size_t(16 + i)] = uint8_t(rate >> (8 * i));
    payload[20] = uint8_t(scale);
    payload[21] = uint8_t(scale >> 8);
    return movieWriterChunk("MVhd", payload);
}

std::vector<uint8_t> vp6FrameChunk(bool key, const std::vector<uint8_t>& payload) {
    return movieWriterChunk(key ? "MV0K" : "MV0F", payload);
}

std::vector<MovieSoundChunk> movieSoundChunks(const std::vector<std::vector<uint8_t>>& chunks,
                                              const std::vector<uint32_t>& samplesPerChunk,
                                              int sampleRate) {
    std::vector<MovieSoundChunk> out;
    uint64_t played = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        out.push_back({chunks[i], sampleRate > 0 ? double(played) / sampleRate : 0});
        // Added after the push, so a chunk starts where the earlier ones end: counts 0, 4410, 4410
        // at 44100 Hz give starts 0, 0 and 0.1 s. A chunk without a count takes no time.
        if (i < samplesPerChunk.size()) played += samplesPerChunk[i];
    }
    return out;
}

std::vector<MovieSoundChunk> movieSoundFromStreamFile(const std::vector<uint8_t>& file,
                                                      int sampleRate, int channels) {
    std::vector<MovieSoundChunk> out;
    uint64_t played = 0;
    for (size_t at = 0; at < file.size();) {
        const uint8_t* chunk = file.data() + at;
        const int32_t length = SND_chunkLength(chunk, uint32_t(file.size() - at));
        // A chunk cannot be shorter than its header; stopping here also keeps the loop from
        // standing still. The chunks gathered so far are dropped.
        if (length < 8) return {};
        out.push_back({std::vector<uint8_t>(chunk, chunk + length),
                       sampleRate > 0 ? double(played) / sampleRate : 0});
        SndStreamData data;
        // Only data chunks that parse move the clock; others are kept and share the start time of
        // whatever follows.
        if (SND_chunkTag(chunk) == SND_CHUNK_DATA &&
            SND_parseStreamData(chunk, uint32_t(length), channels, false, &data) == SND_CHUNK_OK)
            played += data.samples;
        at += size_t(length);
    }
    return out;
}

} // namespace Tools
