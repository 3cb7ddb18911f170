// Writes MAD video: key frames, forward-predicted frames and predicted frames that are not kept,
// each chunk carrying the full header. The encoder decodes what it writes to keep the same
// reference picture the player will have.
#pragma once
#include <cstdint>
#include <vector>

namespace Tools {

class MadEncoder {
  public:
    // width and height multiples of 16; q the quantiser scale 1..255.
    MadEncoder(int width, int height, float framesPerSecond, int q = 2);

    // Each takes planar YUV 4:2:0 (luma width x height, then U and V at half size) and returns
    // the whole chunk, header included.
    std::vector<uint8_t> key(const uint8_t* yuv);
    std::vector<uint8_t> forward(const uint8_t* yuv);
    std::vector<uint8_t> extra(const uint8_t* yuv);

    // The picture the decoder shows for the last chunk written.
    const std::vector<uint8_t>& lastPicture() const { return last_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    std::vector<uint8_t> encode(uint32_t tag, const uint8_t* yuv, bool prediction);

    int width_;
    int height_;
    int32_t duration_;
    int q_;
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> last_;
};

// Bits written most significant first into little-endian 16-bit words.
class MadBitWriter {
  public:
    void put(uint32_t bits, int count);
    // The bytes so far, padded with zeros to a whole word.
    std::vector<uint8_t> finish();

  private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

// Appends an intra block (8 x 8 pixels of the given stride).
void madEncodeIntraBlock(MadBitWriter& out, const uint8_t* pixels, int stride, int q);
// Appends the small-number code of v (-16..16).
void madEncodeSmall(MadBitWriter& out, int v);

} // namespace Tools
