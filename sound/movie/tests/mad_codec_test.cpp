// MAD video: the encoder's output decoded back, the code table, hand-made macroblocks, damaged
// chunks, catching up by dropping frames, and a pool that runs out.
#include "sound/movie/mad_codec.h"
#include "sound/movie/mad_tables.h"
#include "sound/movie/tests/movie_test_feed.h"
#include "tools/lib/mad_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using movie_test::ChunkFeed;
using movie_test::flatPicture;

// A picture with smooth and sharp detail whose content moves with t.
std::vector<uint8_t> madTestScene(int w, int h, int t) {
    std::vector<uint8_t> p(size_t(w * h * 3 / 2));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The wave stays between 30 and 150 and slides left by two pixels per step.
            double v = 90 + 60 * std::sin((x + 2 * t) * 0.15) * std::cos(y * 0.11);
            // A bright disc of radius 8 around (20 + t, 18) slides right by one pixel per step. It
            // moves against the wave, so no single motion vector suits the whole picture.
            if ((x - 20 - t) * (x - 20 - t) + (y - 18) * (y - 18) < 64) v = 230;
            p[size_t(y * w + x)] = uint8_t(std::lround(v));
        }
    for (int i = 0; i < w * h / 4; ++i) {
        p[size_t(w * h + i)] = uint8_t(100 + (i * 7 + t) % 50);
        p[size_t(w * h + w * h / 4 + i)] = uint8_t(140 + (i * 3) % 40);
    }
    return p;
}

// Returns the mean absolute difference per byte over all three planes. The planes must follow each
// other from s.y, and the picture must have the same size as the shape: 64 x 48 compares 4608
// bytes.
double madTestMeanError(const std::vector<uint8_t>& a, const AV::FrameShape& s) {
    const int n = s.width * s.height * 3 / 2;
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += std::abs(int(a[size_t(i)]) - int(s.y[i]));
    return e / n;
}

// Holds a chunk feed, a frame source reading from it and the MAD codec set on that source. Tests
// queue chunks in feed_, call start, then decode. feed_ is declared before source_, so it is
// destroyed after the source that points to it. codec_ is a plain pointer kept for reading the
// error text and frame count.
class MadCodecTest : public ::testing::Test {
  protected:
    void SetUp() override { AV_useHeapHooks(); }
    void start(int option = 2) {
        source_ =
            std::make_unique<AV::FrameSource>(&feed_, ChunkFeed::Next, ChunkFeed::Release, option);
        codec_ = AV_new<AV::MadCodec>();
        source_->SetCodec(codec_, nullptr);
    }
    ChunkFeed feed_;
    std::unique_ptr<AV::FrameSource> source_;
    AV::MadCodec* codec_ = nullptr;
};

TEST_F(MadCodecTest, EncodedMoviesDecodeCloseToTheirPictures) {
    const int w = 64, h = 48;
    Tools::MadEncoder enc(w, h, 25.0f, 2);
    std::vector<std::vector<uint8_t>> pictures;
    for (int t = 0; t < 6; ++t) {
        pictures.push_back(madTestScene(w, h, t));
        // Six pictures give the order key, extra, forward, extra, forward, extra, so each chunk
        // kind is decoded with moving content.
        feed_.chunks.push_back(t == 0  ? enc.key(pictures.back().data())
                               : t % 2 ? enc.extra(pictures.back().data())
                                       : enc.forward(pictures.back().data()));
    }
    start();
    for (int t = 0; t < 6; ++t) {
        AV::Frame* f = source_->Decode(t);
        ASSERT_NE(f, nullptr) << t << " " << codec_->Error();
        EXPECT_EQ(f->kind, AV::kFrameMad);
        EXPECT_LT(madTestMeanError(pictures[size_t(t)], f->shape), 3.0) << "frame " << t;
        // Frames come from a limited pool, so each is handed back before the next is decoded.
        source_->ReleaseFrame(f);
    }
    EXPECT_NEAR(codec_->FramesPerSecond(), 25.0f, 0.01f);
    EXPECT_EQ(codec_->CurrentFrame(), 6);
    EXPECT_EQ(source_->Decode(6), nullptr) << "the end of the movie";
    // An empty message separates the end of the movie from a decoding failure, as both return
    // null.
    EXPECT_STREQ(codec_->Error(), "");
}

TEST(MadTables, CoefficientCodesArePrefixFreeAndFoundAgain) {
    for (int i = 0; i < MadTables::kCodeCount; ++i) {
        const auto& c = MadTables::kCodes[i];
        int length = 0;
        // The code is moved to the top of a 16-bit window with zeros below, so a 5-bit code shifts
        // left by 11. Getting index i back shows that no other entry claims the same bits.
        EXPECT_EQ(MadTables::lookup(uint16_t(c.bits << (16 - c.length)), &length), i);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(MadTables::find(c.run, c.level), &c);
    }
    int length = 0;
    // Negative results are for bits that are not run and level entries. Sixteen zeros match no
    // code and give -3, distinct from the -1 and -2 of the other two patterns.
    EXPECT_EQ(MadTables::lookup(0x8000, &length), -1);
    EXPECT_EQ(MadTables::lookup(0x0400, &length), -2);
    EXPECT_EQ(MadTables::lookup(0x0000, &length), -3);
    EXPECT_EQ(MadTables::scale(1), 5906);
    EXPECT_EQ(MadTables::scale(63), 107619);
}

// One 16 x 16 picture chunk from hand-written macroblock bits.
std::vector<uint8_t> madTestChunk(const char* tag, Tools::MadBitWriter& bits, int q = 1) {
    std::vector<uint8_t> payload = bits.finish();
    // The header is 24 bytes: the tag at 0, the chunk size at 4, the duration at 14, width and
    // height at 16 and 18, and q at 21. The macroblock bits follow directly.
    std::vector<uint8_t> c(24, 0);
    std::memcpy(c.data(), tag, 4);
    // The size counts the header too and is stored low byte first, so 30 payload bytes are written
    // as 54, 0, 0, 0.
    const uint32_t size = uint32_t(24 + payload.size());
    for (int i = 0; i < 4; ++i)
        c[size_t(4 + i)] = uint8_t(size >> (8 * i));
    c[14] = 40; // 40/65536 ms... any positive duration
    c[16] = 16;
    c[18] = 16;
    c[21] = uint8_t(q);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

// Writes one key macroblock: four luma and two chroma blocks, each with its first byte and then
// the end code. With no further coefficients every block is flat. Key macroblocks start straight
// with block data, without the leading bit written for the MADe and MADm ones.
void madTestFlatKey(Tools::MadBitWriter& bits, int dcByte) {
    for (int b = 0; b < 6; ++b) {
        bits.put(uint32_t(dcByte), 8);
        bits.put(MadTables::kEndBits, MadTables::kEndLength);
    }
}

TEST_F(MadCodecTest, FirstBytesAloneGiveFlatBlocksAtTheRangeEnds) {
    // The first byte is signed and centred on 128: 0x80 is -128 and gives 0, 0x7F is 127 and gives
    // 255, and 0xF6 is -10 and gives 118.
    struct Case {
        int byte;
        uint8_t pixel;
    } cases[] = {{0x80, 0}, {0x7F, 255}, {0x00, 128}, {0xF6, 118}};
    for (const Case& c : cases) {
        Tools::MadBitWriter bits;
        madTestFlatKey(bits, c.byte);
        feed_.chunks.push_back(madTestChunk("MADk", bits));
    }
    start();
    for (int i = 0; i < 4; ++i) {
        AV::Frame* f = source_->Decode(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->shape.y[0], cases[i].pixel) << cases[i].byte;
        // Index 63 is the last pixel of the 8 x 8 V plane, so the sixth block is checked as well
        // as the first.
        EXPECT_EQ(f->shape.v[63], cases[i].pixel) << cases[i].byte;
        source_->ReleaseFrame(f);
    }
}

TEST_F(MadCodecTest, CopyBlocksMoveAndBrightenTheReference) {
    const std::vector<uint8_t> scene = madTestScene(16, 16, 0);
    Tools::MadEncoder enc(16, 16, 25.0f, 1);
    feed_.chunks.push_back(enc.key(scene.data()));
    // Encoding loses detail, so the reference is the picture the encoder reconstructed and not the
    // scene itself.
    const std::vector<uint8_t> ref = enc.lastPicture();
    struct Case {
        int offset; // applied to every block
    } cases[] = {{0}, {16}, {-16}};
    for (const Case& c : cases) {
        Tools::MadBitWriter bits;
        bits.put(1, 1); // all six blocks copied
        // These two values are the motion vector, here zero. One brightness offset per block
        // follows.
        Tools::madEncodeSmall(bits, 0);
        Tools::madEncodeSmall(bits, 0);
        for (int b = 0; b < 6; ++b)
            Tools::madEncodeSmall(bits, c.offset);
        feed_.chunks.push_back(madTestChunk("MADe", bits));
    }
    start();
    AV::Frame* key = source_->Decode(0);
    ASSERT_NE(key, nullptr);
    source_->ReleaseFrame(key);
    // All three expectations start from the key picture, which shows that a MADe frame does not
    // become a reference. If it did, the -16 frame would start from the one already brightened by
    // +16. Each offset counts double, so 16 adds 32 before clamping.
    for (int i = 0; i < 3; ++i) {
        AV::Frame* f = source_->Decode(i + 1);
        ASSERT_NE(f, nullptr);
        for (int p = 0; p < 16 * 16 * 3 / 2; ++p)
            ASSERT_EQ(f->shape.y[p], std::clamp(ref[size_t(p)] + 2 * cases[i].offset, 0, 255))
                << "offset " << cases[i].offset << " pixel " << p;
        source_->ReleaseFrame(f);
    }
}

TEST_F(MadCodecTest, HugeCoefficientsSaturateInsteadOfWrapping) {
    Tools::MadBitWriter bits;
    for (int b = 0; b < 6; ++b) {
        bits.put(0, 8);
        bits.put(MadTables::kEscapeBits, MadTables::kEscapeLength);
        // After the escape code come a 10-bit level and a 6-bit run. 511 is the top of a signed
        // 10-bit field, and q 255 scales it up further.
        bits.put(511, 10); // the largest level, at the first coefficient after cell 0
        bits.put(0, 6);
        bits.put(MadTables::kEndBits, MadTables::kEndLength);
    }
    feed_.chunks.push_back(madTestChunk("MADk", bits, 255));
    start();
    AV::Frame* f = source_->Decode(0);
    ASSERT_NE(f, nullptr);
    // Cell 8 (scan position 1) is the lowest horizontal frequency: bright at the left, dark at
    // the right, far beyond the pixel range either way.
    for (int r = 0; r < 8; ++r) {
        // Offsets 0 and 7 in a 16-wide row are the left and right edges of the first block.
        EXPECT_EQ(f->shape.y[r * 16], 255) << r;
        EXPECT_EQ(f->shape.y[r * 16 + 7], 0) << r;
    }
}

TEST_F(MadCodecTest, DamagedChunksStopTheMovieWithAMessage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        const char* message;
    };
    std::vector<Case> cases;
    {
        Tools::MadBitWriter bits;
        madTestFlatKey(bits, 0);
        std::vector<uint8_t> c = madTestChunk("MADk", bits);
        // The size field still states the full length, so the decoder runs out of bits inside the
        // chunk.
        c.resize(c.size() - 2);
        cases.push_back({"truncated", c, "runs past its end"});
        // Twenty bytes is less than the 24-byte header.
        cases.push_back(
            {"header only", std::vector<uint8_t>(c.begin(), c.begin() + 20), "shorter"});
    }
    {
        Tools::MadBitWriter bits;
        bits.put(0, 8);
        bits.put(0, 16); // no code starts with sixteen zeros
        cases.push_back({"unknown code", madTestChunk("MADk", bits), "unknown coefficient"});
    }
    {
        Tools::MadBitWriter bits;
        bits.put(0, 8);
        // The first run of 40 reaches position 41 and the second would reach 41 + 1 + 40 = 82,
        // past the last position, 63. The third entry just keeps data available.
        for (int i = 0; i < 3; ++i) {
            bits.put(MadTables::kEscapeBits, MadTables::kEscapeLength);
            bits.put(1, 10);
            bits.put(40, 6);
        }
        cases.push_back({"run past 63", madTestChunk("MADk", bits), "run past the block"});
    }
    {
        Tools::MadBitWriter bits;
        // The leading 1 asks for a copy, but this is the first chunk and there is no earlier
        // picture to copy from.
        bits.put(1, 1);
        Tools::madEncodeSmall(bits, 0);
        Tools::madEncodeSmall(bits, 0);
        cases.push_back({"no reference", madTestChunk("MADm", bits), "without a reference"});
    }
    // Each case has its own feed, source and codec, so one stopped movie cannot affect the next.
    for (const Case& c : cases) {
        ChunkFeed feed;
        feed.chunks.push_back(c.chunk);
        AV::FrameSource source(&feed, ChunkFeed::Next, ChunkFeed::Release, 1);
        auto* codec = AV_new<AV::MadCodec>();
        source.SetCodec(codec, nullptr);
        EXPECT_EQ(source.Decode(0), nullptr) << c.name;
        // A fragment of the message is enough, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(std::strstr(codec->Error(), c.message), nullptr)
            << c.name << ": " << codec->Error();
    }
}

TEST_F(MadCodecTest, AVectorLeavingThePictureIsRefused) {
    Tools::MadEncoder enc(16, 16, 25.0f, 1);
    const std::vector<uint8_t> flat = flatPicture(16, 16, 100);
    // The key frame comes first so that a reference exists and the refusal can only be about the
    // vector.
    feed_.chunks.push_back(enc.key(flat.data()));
    Tools::MadBitWriter bits;
    bits.put(1, 1);
    // The picture is exactly one macroblock in size, so any vector other than zero reaches outside
    // it.
    Tools::madEncodeSmall(bits, -3);
    Tools::madEncodeSmall(bits, 0);
    for (int b = 0; b < 6; ++b)
        Tools::madEncodeSmall(bits, 0);
    feed_.chunks.push_back(madTestChunk("MADm", bits));
    start();
    AV::Frame* key = source_->Decode(0);
    ASSERT_NE(key, nullptr);
    source_->ReleaseFrame(key);
    EXPECT_EQ(source_->Decode(1), nullptr);
    EXPECT_NE(std::strstr(codec_->Error(), "motion vector"), nullptr) << codec_->Error();
}

TEST_F(MadCodecTest, FallingBehindDropsOnlyWhatMayBeDropped) {
    // Pictures told apart by their brightness: chunk i is flat 10 * (i + 1).
    const char* kinds = "kemekmm";
    Tools::MadEncoder enc(16, 16, 25.0f, 1);
    for (int i = 0; kinds[i]; ++i) {
        const std::vector<uint8_t> p = flatPicture(16, 16, uint8_t(10 * (i + 1)));
        // An extra frame can be skipped because nothing is predicted from it. A forward frame
        // serves as reference for later ones, so skipping it is possible only by going on to a key
        // frame.
        feed_.chunks.push_back(kinds[i] == 'k'   ? enc.key(p.data())
                               : kinds[i] == 'm' ? enc.forward(p.data())
                                                 : enc.extra(p.data()));
    }
    start();
    AV::Frame* f = source_->Decode(0);
    ASSERT_NE(f, nullptr);
    source_->ReleaseFrame(f);
    // Two frames behind when "MADe" comes: it is dropped and "MADm" shown.
    f = source_->Decode(4);
    ASSERT_NE(f, nullptr);
    // Brightness 30 is chunk 2, the first forward frame. The steps of 10 between pictures are far
    // wider than the allowance of 2 for encoding loss.
    EXPECT_NEAR(f->shape.y[0], 30, 2);
    // The count is 3 because the dropped chunk 1 is included with chunks 0 and 2.
    EXPECT_EQ(codec_->CurrentFrame(), 3);
    source_->ReleaseFrame(f);
    // Three or more behind: straight to the next key frame.
    f = source_->Decode(9);
    ASSERT_NE(f, nullptr);
    // Brightness 50 is chunk 4, the second key frame. The extra frame in chunk 3 was passed over,
    // and the count of 5 again includes it.
    EXPECT_NEAR(f->shape.y[0], 50, 2);
    EXPECT_EQ(codec_->CurrentFrame(), 5);
    source_->ReleaseFrame(f);
}

TEST_F(MadCodecTest, AnEmptyPoolGivesNoFrameAndTheMovieGoesOn) {
    Tools::MadEncoder enc(16, 16, 25.0f, 1);
    const std::vector<uint8_t> p = flatPicture(16, 16, 60);
    feed_.chunks.push_back(enc.key(p.data()));
    feed_.chunks.push_back(enc.extra(p.data()));
    feed_.chunks.push_back(enc.extra(p.data()));
    feed_.chunks.push_back(enc.extra(p.data()));
    start(1); // two frames
    // Both frames of the pool stay held here, so the third decode finds none free.
    AV::Frame* a = source_->Decode(0);
    AV::Frame* b = source_->Decode(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(source_->Decode(2), nullptr);
    EXPECT_NE(std::strstr(codec_->Error(), "CreateB() out of frames"), nullptr);
    source_->ReleaseFrame(a);
    source_->ReleaseFrame(b);
    // Running out is not final: the codec has reported an error, yet decoding works again after
    // the two releases.
    AV::Frame* c = source_->Decode(3);
    ASSERT_NE(c, nullptr) << "the pool refills once frames come back";
    source_->ReleaseFrame(c);
}

} // namespace
