/*
 * Turns planar YUV pictures into MAD video chunks, each a 24-byte header followed by a bit stream
 * of 16 x 16 macroblocks. The three public frame calls share encode, which chooses for each 8 x 8
 * block between a shifted, brightness-adjusted copy of the reference and fresh DCT coefficients.
 * The finished chunk is decoded again to give the last picture and, except for extra frames, the
 * next reference. A key frame must therefore come before the first predicted one.
 */
#include "tools/lib/mad_encoder.h"

#include "sound/movie/mad_codec.h"
#include "sound/movie/mad_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace Tools {

namespace {

void madEncPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The decoder's response to a unit coefficient in each cell, in pixel units.
struct MadEncBasis {
    double b[64][64];
    double energy[64];
    // Runs the decoder's inverse transform on one coefficient at a time, so the encoder fits the
    // same patterns that playback adds up. The transform works on integers, so 1 is scaled by 2^24
    // going in and the result is divided by it.
    MadEncBasis() {
        for (int c = 0; c < 64; ++c) {
            int64_t cells[64] = {};
            cells[c] = int64_t(1) << 24;
            MadTables::inverseDct(cells);
            energy[c] = 0;
            for (int i = 0; i < 64; ++i) {
                b[c][i] = double(cells[i]) / double(int64_t(1) << 24);
                energy[c] += b[c][i] * b[c][i];
            }
        }
    }
};

const MadEncBasis& madEncBasis() {
    static const MadEncBasis basis;
    return basis;
}

uint8_t madEncClampPixel(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// Gathers bits in acc_ and stores each full word low byte first: 100000 followed by ten zeros
// makes 0x8000, stored as 00 80.
void MadBitWriter::put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
        acc_ = acc_ << 1 | ((bits >> i) & 1);
        if (++count_ == 16) {
            bytes_.push_back(uint8_t(acc_));
            bytes_.push_back(uint8_t(acc_ >> 8));
            acc_ = 0;
            count_ = 0;
        }
    }
}

std::vector<uint8_t> MadBitWriter::finish() {
    if (count_) put(0, 16 - count_);
    return bytes_;
}

// Zero takes one bit, other values six: 1 gives 100000, 16 gives 101111, -16 gives 110000 and -1
// gives 111111. Callers must keep to the range, as 17 would come out as the code of -16.
void madEncodeSmall(MadBitWriter& out, int v) {
    if (v == 0)
        out.put(0, 1);
    else if (v > 0)
        out.put(0x20 | uint32_t(v - 1), 6);
    else
        out.put(0x30 | uint32_t(v + 16), 6);
}

void madEncodeIntraBlock(MadBitWriter& out, const uint8_t* pixels, int stride, int q) {
    double mean = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            mean += pixels[r * stride + c];
    mean /= 64.0;
    // The mean is sent as a signed byte around 128, so a mean of 200 gives 72, and is taken out of
    // the residual below.
    const int dc = std::clamp(int(std::lround(mean - 128.0)), -128, 127);
    out.put(uint32_t(uint8_t(int8_t(dc))), 8);
    // The decoder floors, so aim half a unit up.
    double residual[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            residual[8 * r + c] = pixels[r * stride + c] - 128.0 + 0.5 - dc;
    int32_t mult[64];
    MadTables::multipliers(q, mult);
    const MadEncBasis& basis = madEncBasis();
    int run = 0;
    for (int p = 1; p < 64; ++p) {
        const int cell = MadTables::kScan[p];
        double dot = 0;
        for (int i = 0; i < 64; ++i)
            dot += residual[i] * basis.b[cell][i];
        // The multiplier is 16.16 fixed point. Dividing the projection by the pattern's energy and
        // by this step gives the nearest level: 9 pixel units at a step of 2 make 4.5, rounded to
        // 5. The clamp keeps the level within the ten signed bits of the escape form.
        const double unit = double(mult[cell]) / 65536.0;
        const int level =
            std::clamp(int(std::lround(dot / (unit * basis.energy[cell]))), -512, 511);
        if (level == 0) {
            ++run;
            continue;
        }
        const MadTables::CoefficientCode* code = MadTables::find(run, std::abs(level));
        if (code) {
            out.put(code->bits, code->length);
            out.put(level < 0 ? 1 : 0, 1);
        } else {
            // A pair without a code of its own is written raw: level -3 becomes the ten bits
            // 0x3FD, and the run, at most 62, fits six.
            out.put(MadTables::kEscapeBits, MadTables::kEscapeLength);
            out.put(uint32_t(level) & 0x3FF, 10);
            out.put(uint32_t(run), 6);
        }
        run = 0;
    }
    // Zeros after the last coded level are not written; the end code stands for them.
    out.put(MadTables::kEndBits, MadTables::kEndLength);
}

MadEncoder::MadEncoder(int width, int height, float framesPerSecond, int q)
    : width_(width), height_(height), q_(q) {
    if (width <= 0 || height <= 0 || width % 16 || height % 16 || q < 1 || q > 255 ||
        framesPerSecond <= 0)
        throw std::invalid_argument("MAD encoder: size must be a multiple of 16, q 1..255");
    // Milliseconds per frame in 16.16 fixed point: 25 frames a second give 40 x 65536 = 2621440.
    duration_ = int32_t(std::lround(1000.0 / framesPerSecond * 65536.0));
}

std::vector<uint8_t> MadEncoder::key(const uint8_t* yuv) {
    return encode(AV::kTagMadKey, yuv, false);
}
std::vector<uint8_t> MadEncoder::forward(const uint8_t* yuv) {
    return encode(AV::kTagMadForward, yuv, true);
}
std::vector<uint8_t> MadEncoder::extra(const uint8_t* yuv) {
    return encode(AV::kTagMadExtra, yuv, true);
}

std::vector<uint8_t> MadEncoder::encode(uint32_t tag, const uint8_t* yuv, bool prediction) {
    if (prediction && reference_.empty())
        throw std::logic_error("MAD encoder: a predicted frame needs a key frame first");
    const int w = width_;
    const int h = height_;
    const int cw = w / 2;
    const uint8_t* planes[3] = {yuv, yuv + w * h, yuv + w * h + cw * (h / 2)};
    const uint8_t* refPlanes[3] = {nullptr, nullptr, nullptr};
    if (prediction) {
        refPlanes[0] = reference_.data();
        refPlanes[1] = refPlanes[0] + w * h;
        refPlanes[2] = refPlanes[1] + cw * (h / 2);
    }
    MadBitWriter bits;
    for (int my = 0; my < h; my += 16)
        for (int mx = 0; mx < w; mx += 16) {
            struct Block {
                const uint8_t* src;
                int stride;
                int x, y; // in its plane
                int plane;
            };
            Block blocks[6];
            for (int b = 0; b < 4; ++b)
                blocks[b] = {nullptr, w, mx + (b & 1) * 8, my + (b >> 1) * 8, 0};
            blocks[4] = {nullptr, cw, mx / 2, my / 2, 1};
            blocks[5] = {nullptr, cw, mx / 2, my / 2, 2};
            for (Block& b : blocks)
                b.src = planes[b.plane] + b.y * b.stride + b.x;
            int mask = 0;
            int bestX = 0;
            int bestY = 0;
            int offsets[6] = {};
            if (prediction) {
                // A small full search on luma, then per block a brightness offset.
                long best = -1;
                for (int vy = -4; vy <= 4; ++vy)
                    for (int vx = -4; vx <= 4; ++vx) {
                        // Vectors reaching outside the reference are skipped. The zero vector
                        // always fits, so best is always set, and on a tie the first vector tried
                        // wins.
                        if (mx + vx < 0 || my + vy < 0 || mx + vx + 16 > w || my + vy + 16 > h)
                            continue;
                        long sad = 0;
                        for (int r = 0; r < 16; ++r)
                            for (int c = 0; c < 16; ++c)
                                sad += std::abs(int(planes[0][(my + r) * w + mx + c]) -
                                                int(refPlanes[0][(my + vy + r) * w + mx + vx + c]));
                        if (best < 0 || sad < best) {
                            best = sad;
                            bestX = vx;
                            bestY = vy;
                        }
                    }
                for (int b = 0; b < 6; ++b) {
                    const Block& bl = blocks[b];
                    // Chroma planes are half size, so the vector is halved, rounding down: -3
                    // becomes -2.
                    const int rx = bl.plane ? bl.x + (bestX >> 1) : bl.x + bestX;
                    const int ry = bl.plane ? bl.y + (bestY >> 1) : bl.y + bestY;
                    const uint8_t* ref = refPlanes[bl.plane] + ry * bl.stride + rx;
                    double diff = 0;
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c)
                            diff += bl.src[r * bl.stride + c] - ref[r * bl.stride + c];
                    // An offset unit is two brightness levels, hence 64 pixels x 2 = 128. A block
                    // 10 levels brighter than its reference sums to 640 and gets offset 5.
                    const int o = std::clamp(int(std::lround(diff / 128.0)), -16, 16);
                    long err = 0;
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c)
                            err += std::abs(int(bl.src[r * bl.stride + c]) -
                                            madEncClampPixel(ref[r * bl.stride + c] + 2 * o));
                    offsets[b] = o;
                    // Prediction is accepted up to an average error of 3 per pixel.
                    if (err <= 64 * 3) mask |= 1 << b;
                }
                // The mode is 00 for no predicted block, 1 for all six, otherwise 01 and the mask:
                // blocks 0 and 2 give 0100000101. The vector follows only if some block uses it.
                if (mask == 0) {
                    bits.put(0, 2);
                } else {
                    if (mask == 0x3F)
                        bits.put(1, 1);
                    else
                        bits.put(0x100 | uint32_t(mask), 10); // "01" then 8 bits
                    madEncodeSmall(bits, bestX);
                    madEncodeSmall(bits, bestY);
                }
            }
            // A key frame has written no mode bits and left mask at 0, so here its six blocks are
            // all intra coded.
            for (int b = 0; b < 6; ++b) {
                if (mask & (1 << b))
                    madEncodeSmall(bits, offsets[b]);
                else
                    madEncodeIntraBlock(bits, blocks[b].src, blocks[b].stride, q_);
            }
        }
    std::vector<uint8_t> payload = bits.finish();
    std::vector<uint8_t> chunk;
    // Reserves four bytes for the tag, which is stored high byte first, unlike the little-endian
    // numbers after it.
    madEncPut32(chunk, 0);
    chunk[0] = uint8_t(tag >> 24);
    chunk[1] = uint8_t(tag >> 16);
    chunk[2] = uint8_t(tag >> 8);
    chunk[3] = uint8_t(tag);
    madEncPut32(chunk, uint32_t(24 + payload.size()));
    madEncPut32(chunk, 0);
    madEncPut32(chunk, uint32_t(duration_));
    chunk.push_back(uint8_t(w));
    chunk.push_back(uint8_t(w >> 8));
    chunk.push_back(uint8_t(h));
    chunk.push_back(uint8_t(h >> 8));
    chunk.push_back(0);
    chunk.push_back(uint8_t(q_));
    chunk.push_back(0);
    chunk.push_back(0);
    chunk.insert(chunk.end(), payload.begin(), payload.end());

    std::vector<uint8_t> picture(size_t(w * h * 3 / 2));
    const char* error = "";
    // Needs the reference this chunk was predicted from, so it must run before reference_ is
    // replaced. A failure throws with last_ and reference_ unchanged.
    if (!AV::MAD_decodePicture(chunk.data(), uint32_t(chunk.size()), w, h,
                               prediction ? reference_.data() : nullptr, picture.data(), prediction,
                               &error))
        throw std::logic_error(error);
    last_ = picture;
    if (tag != AV::kTagMadExtra) reference_ = picture;
    return chunk;
}

} // namespace Tools
