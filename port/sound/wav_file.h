// 16-bit PCM WAV files: a writer that streams frames and completes the header when it closes,
// and a reader for checking what was written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace port::sound {

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    // False (with the reason in error()) when the file cannot be created.
    bool open(const std::string& path, int rate, int channels);
    bool write(const int16_t* interleaved, size_t frames);
    // Writes the final sizes into the header; false when any write failed.
    bool close();
    const std::string& error() const { return error_; }

  private:
    std::FILE* file_ = nullptr;
    int channels_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
    std::string error_;
};

struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved
};

// Reads a 16-bit PCM WAV image; false with a reason for anything else, truncated or malformed.
bool parseWav(const uint8_t* bytes, size_t size, WavData* out, std::string* error);
bool readWavFile(const std::string& path, WavData* out, std::string* error);

} // namespace port::sound
