/*
 * Writes and reads 16-bit PCM WAV data. The writer puts out a header with a zero data length,
 * appends samples while counting their bytes, then seeks back on close to fill in the two sizes. A
 * failed write is remembered in failed_ until the next open, so checking close() alone is enough
 * to learn of it. On the reading side, readWavFile loads the whole file and parseWav walks its
 * chunks in memory.
 */
#include "port/sound/wav_file.h"

#include <algorithm>
#include <cstring>

namespace port::sound {
namespace {

// Shifts fix the byte order on any host: 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

constexpr size_t kHeaderBytes = 44;

void makeHeader(uint8_t* h, int rate, int channels, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(rate));
    // Bytes per second: 22050 Hz stereo gives 22050 * 2 * 2 = 88200.
    put32(h + 28, uint32_t(rate) * uint32_t(channels) * 2u);
    put16(h + 32, uint32_t(channels) * 2u);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

} // namespace

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const std::string& path, int rate, int channels) {
    close();
    error_.clear();
    failed_ = false;
    dataBytes_ = 0;
    if (rate <= 0 || channels < 1 || channels > 8) {
        error_ = "unsupported format";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot create " + path;
        return false;
    }
    channels_ = channels;
    uint8_t h[kHeaderBytes];
    makeHeader(h, rate, channels, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    // The rate is kept in the header already; close() rewrites only the sizes.
    return !failed_;
}

bool WavWriter::write(const int16_t* interleaved, size_t frames) {
    if (!file_) return false;
    const size_t n = frames * size_t(channels_);
    // Little-endian samples whatever the host's order.
    uint8_t buffer[4096];
    size_t done = 0;
    while (done < n) {
        // At most 2048 samples fit the buffer, so 5000 samples go out as 2048, 2048 and 904.
        const size_t take = std::min(n - done, sizeof buffer / 2);
        for (size_t i = 0; i < take; ++i)
            put16(buffer + 2 * i, uint16_t(interleaved[done + i]));
        if (std::fwrite(buffer, 2, take, file_) != take) failed_ = true;
        done += take;
    }
    // The count is 64-bit, so it can pass the 32-bit limit without wrapping and be caught below.
    dataBytes_ += n * 2;
    // A RIFF size is 32 bits: what does not fit is not written as if it did.
    if (dataBytes_ > 0xFFFFFFFFull - 36) failed_ = true;
    return !failed_;
}

bool WavWriter::close() {
    // A repeated close reports the same result again, since failed_ is kept.
    if (!file_) return !failed_;
    uint8_t sizes[4];
    put32(sizes, uint32_t(36 + dataBytes_));
    // Offsets 4 and 40 are the size fields laid down by makeHeader and must move with it.
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, file_) != 4) failed_ = true;
    put32(sizes, uint32_t(dataBytes_));
    if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, file_) != 4)
        failed_ = true;
    // fclose flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_ && error_.empty()) error_ = "write failed";
    return !failed_;
}

// Fills a local result and moves it to *out on success only; on failure *out is untouched.
bool parseWav(const uint8_t* b, size_t size, WavData* out, std::string* error) {
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    size_t at = 12;
    bool haveFormat = false;
    WavData result;
    while (at + 8 <= size) {
        const uint32_t length = get32(b + at + 4);
        const uint8_t* body = b + at + 8;
        // The loop condition keeps this subtraction from going below zero; adding length to the
        // offset instead could overflow a 32-bit size_t.
        if (length > size - at - 8) return fail(error, "truncated chunk");
        if (std::memcmp(b + at, "fmt ", 4) == 0) {
            if (length < 16) return fail(error, "short format chunk");
            if (get16(body) != 1 || get16(body + 14) != 16) return fail(error, "not 16-bit PCM");
            result.channels = int(get16(body + 2));
            result.rate = int(get32(body + 4));
            // A rate with its top bit set turns negative as an int and is refused too. The channel
            // check also keeps the frame size below from being zero.
            if (result.channels < 1 || result.rate < 1) return fail(error, "bad format values");
            haveFormat = true;
        } else if (std::memcmp(b + at, "data", 4) == 0) {
            if (!haveFormat) return fail(error, "data before format");
            const size_t frameBytes = size_t(result.channels) * 2;
            if (length % frameBytes != 0) return fail(error, "partial frame in data");
            result.samples.resize(length / 2);
            for (size_t i = 0; i < result.samples.size(); ++i)
                result.samples[i] = int16_t(get16(body + 2 * i));
            *out = std::move(result);
            return true;
        }
        // Chunks are padded to even length: a 5-byte chunk advances 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
    return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool readWavFile(const std::string& path, WavData* out, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, "cannot open file");
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return parseWav(bytes.data(), bytes.size(), out, error);
}

} // namespace port::sound
