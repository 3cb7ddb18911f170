// Writes speech frame data (sound/dsp/speech_decoder.h) from given frame fields: the header,
// reflection codes, per subframe the lag, gains and excitation values, and patches of samples.
// It encodes what it is given; it does no analysis of a signal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// Bits packed from the least significant end of each byte, in reading order.
class BitWriter {
  public:
    void put(uint32_t value, int bits);
    // Appends a string of '0' and '1' in reading order.
    void putCode(const char* bits);
    void alignToByte();
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int used_ = 8; // bits used in the last byte
};

struct SpeechHeader {
    int halfRate = 0;
    int c = 0; // threshold 32 - c
    int b = 0; // gain base (b + 1) * 8
    int s = 0; // gain ratio 1.04 + 0.001 s
};

struct SpeechSubframe {
    int lag = 0;
    int pitchGain = 0;       // 0..15
    int gain = 0;            // 0..63
    int phase = 0;           // half-rate only
    int noFill = 1;          // half-rate only
    std::vector<int> values; // 108, or 54 at half rate; missing ones are 0
};

struct SpeechFrame {
    int k[12] = {32, 32, 32, 32, 16, 16, 16, 16, 16, 16, 16, 16}; // k = 0 everywhere
    SpeechSubframe sub[4];
    // Marked data only: samples that replace frame samples start.. of this frame.
    int patchStart = 0;
    std::vector<int16_t> patch;
};

struct SpeechWriteOptions {
    bool header = true;
    bool marked = true; // a marker byte before each frame (0xEE when the frame carries a patch)
};

// Empty, with the reason in *error, when a field is out of range (a three-level frame with a value
// other than -2, 0 or 2, a code too wide for its field).
std::vector<uint8_t> writeSpeech(const SpeechHeader& header, const std::vector<SpeechFrame>& frames,
                                 const SpeechWriteOptions& options, std::string* error = nullptr);

} // namespace Tools
