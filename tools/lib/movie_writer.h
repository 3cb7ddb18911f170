// Writes movie files: a sequence of chunks (four-character tag, little-endian size including the
// 8-byte header). Video chunks and the sound stream's "SC" chunks are interleaved by time so
// that the player's stream buffer always holds the sound a little ahead of the pictures.
#pragma once
#include <cstdint>
#include <vector>

namespace Tools {

struct MovieSoundChunk {
    std::vector<uint8_t> bytes; // a whole "SC.." chunk
    double startSeconds = 0;    // when its first sample plays
};

// Video chunks at framesPerSecond; sound chunks (header, data, end) are placed ahead of the
// frame they start before, by leadSeconds. Either list may be empty.
std::vector<uint8_t> writeMovie(const std::vector<std::vector<uint8_t>>& videoChunks,
                                double framesPerSecond,
                                const std::vector<MovieSoundChunk>& soundChunks,
                                double leadSeconds = 0.25);

// A VP6 stream header chunk ("MVhd") and frame chunks ("MV0K" key, "MV0F" delta).
std::vector<uint8_t> vp6HeaderChunk(int width, int height, uint32_t rate, uint16_t scale);
std::vector<uint8_t> vp6FrameChunk(bool key, const std::vector<uint8_t>& payload);

// Splits a stream file's chunks (as writeStreamFile makes them) into timed movie sound chunks;
// samples per second and the per-chunk sample counts give the times.
std::vector<MovieSoundChunk> movieSoundChunks(const std::vector<std::vector<uint8_t>>& chunks,
                                              const std::vector<uint32_t>& samplesPerChunk,
                                              int sampleRate);

// The chunks of a whole stream file (header, data chunks, end), timed by the sample counts of
// its data chunks; empty when the file is not a sequence of whole chunks.
std::vector<MovieSoundChunk> movieSoundFromStreamFile(const std::vector<uint8_t>& file,
                                                      int sampleRate, int channels = 1);

} // namespace Tools
