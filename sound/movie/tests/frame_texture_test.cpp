// Movie frames shown through the OpenGL device offscreen (EGL): the picture read back matches
// the decoded frame, MAD and VP6 frames each keep their colour range and VP6 rows come out
// upright.
#include "port/gpu/gpu_device.h"
#include "sound/movie/frame_convert.h"
#include "sound/movie/frame_texture.h"
#include "sound/movie/mad_codec.h"
#include "sound/movie/tests/movie_test_feed.h"
#include "sound/movie/vp6_codec.h"
#include "tools/lib/mad_encoder.h"
#include "tools/lib/movie_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace port::gpu;
using movie_test::ChunkFeed;

// Draws decoded movie frames into a small offscreen target and compares the pixels read back with
// colours converted directly from the same YUV values. In the two drawing tests a chunk feed
// supplies a frame source, the source decodes through a codec, and a frame texture made from that
// source and frame puts the picture on the device. The VP6 test uses a fake kit whose rows have
// known brightness, so its frame chunk needs no real picture data. The fixture skips a test when
// no device can be created.
constexpr uint32_t kFrameTexTarget = 64;

// Luma rows of a VP6 picture stored bottom-up: buffer row r holds brightness 40 + 4 r.
class FrameTexFakeKit final : public AV::Vp6Kit {
  public:
    bool Init(AV::Vp6KitAllocator* a) override {
        a_ = a;
        // This reference is given back in End.
        a_->AddRef();
        return true;
    }
    bool CreateDecoder(int w, int h) override {
        w_ = w;
        h_ = h;
        // Luma has a 48-pixel border on every side and the two chroma planes have borders half as
        // wide. For 16 x 16 that is 112 x 112 + 2 x 56 x 56 = 18816 bytes. Filling with 128 leaves
        // the chroma neutral, so the picture is grey.
        buffer_.assign(size_t((w + 96) * (h + 96) + 2 * (w / 2 + 48) * (h / 2 + 48)), 128);
        return true;
    }
    void SetOption(int) override {}
    bool Decode(const uint8_t*, int, int, int) override {
        // Visible luma starts 48 rows down and 48 pixels in, so row 0 of a 16-wide picture begins
        // at 48 x 112 + 48 = 5424. The border keeps its 128.
        for (int r = 0; r < h_; ++r)
            std::memset(&buffer_[size_t((48 + r) * (w_ + 96) + 48)], 40 + 4 * r, size_t(w_));
        return true;
    }
    bool GetPicture(AV::Vp6Picture* out) override {
        // The picture points into buffer_, so it stays valid until CreateDecoder refills the
        // vector or the kit is destroyed.
        out->buffer = buffer_.data();
        return true;
    }
    void DestroyDecoder() override {}
    void End() override {
        if (a_) a_->Release();
        a_ = nullptr;
    }
    const char* Error() const override { return "fake"; }

  private:
    AV::Vp6KitAllocator* a_ = nullptr;
    std::vector<uint8_t> buffer_;
    int w_ = 0, h_ = 0;
};

class FrameTextureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AV_useHeapHooks();
        SetBackend(Backend::OpenGL);
        d3d_ = Create(220);
        if (!d3d_) GTEST_SKIP() << "no OpenGL";
        PresentParameters p{};
        p.BackBufferWidth = kFrameTexTarget;
        p.BackBufferHeight = kFrameTexTarget;
        p.BackBufferFormat = FMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.Windowed = 1;
        if (d3d_->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MIXED_VERTEXPROCESSING, &p,
                               &device_) != D3D_OK)
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        // Opaque black makes pixels the movie does not cover read back as zero colour.
        device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp skips, so either pointer may still be null
        // here. The device goes before the object that created it.
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }
    std::vector<uint32_t> screen() {
        std::vector<uint32_t> out(kFrameTexTarget * kFrameTexTarget);
        // An ASSERT macro cannot be used in a function that returns a value, so a failed read is
        // recorded and the test continues.
        EXPECT_TRUE(ReadPixels(device_, out.data(), kFrameTexTarget, kFrameTexTarget));
        return out;
    }
    Direct3D* d3d_ = nullptr;
    Device* device_ = nullptr;
};

int frameTexChannel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xFF);
}

TEST_F(FrameTextureTest, AMadFrameReadBackMatchesTheDecodedPicture) {
    const int w = 32, h = 32;
    std::vector<uint8_t> picture(size_t(w * h * 3 / 2));
    // The brightest pixel is 20 + 31 x 6 + 3 x 10 = 236, so the ramp fits in a byte without
    // wrapping.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[size_t(y * w + x)] = uint8_t(20 + x * 6 + (y / 8) * 10);
    // Chroma rows are 16 wide, so U rises across the picture from 90 to 150 and V falls down it
    // from 170 to 125. A swapped or flipped chroma plane would therefore show up.
    for (int i = 0; i < w * h / 4; ++i) {
        picture[size_t(w * h + i)] = uint8_t(90 + (i % 16) * 4);
        picture[size_t(w * h + w * h / 4 + i)] = uint8_t(170 - (i / 16) * 3);
    }
    Tools::MadEncoder enc(w, h, 25.0f, 1);
    ChunkFeed feed;
    feed.chunks.push_back(enc.key(picture.data()));
    AV::FrameSource source(&feed, ChunkFeed::Next, ChunkFeed::Release, 2);
    source.SetCodec(AV_new<AV::MadCodec>(), nullptr);
    AV::Frame* frame = source.Decode(0);
    ASSERT_NE(frame, nullptr);
    // What the frame should look like: its own planes converted at full range.
    std::vector<uint8_t> expected(size_t(w * h * 4));
    ASSERT_EQ(AV::YUV_convert(frame->shape.y, frame->shape.u, frame->shape.v, w, w, h,
                              expected.data(), w * 4, 1, AV::YUV_fullRangeTables()),
              0);
    const char* error = "";
    AV::FrameTexture* tex = AV::FrameTexture::Create(&source, frame, device_, kFrameTexTarget,
                                                     kFrameTexTarget, 1, &error);
    ASSERT_NE(tex, nullptr) << error;
    // (64 - 32) / 2 = 16.
    EXPECT_EQ(tex->x(), 16.0f) << "centred";
    ASSERT_TRUE(tex->Update(frame));
    const std::vector<uint32_t> px = screen();
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The centred picture starts at (16, 16), index 16 x 64 + 16 = 1040. Converted pixels
            // are stored blue, green, red, which matches shifts 0, 8 and 16 of the value read
            // back.
            const uint32_t got = px[size_t((16 + y) * kFrameTexTarget + 16 + x)];
            const uint8_t* e = &expected[size_t((y * w + x) * 4)];
            worst = std::max({worst, std::abs(frameTexChannel(got, 0) - e[0]),
                              std::abs(frameTexChannel(got, 8) - e[1]),
                              std::abs(frameTexChannel(got, 16) - e[2])});
        }
    // Expected colours come from the decoded planes, so encoder loss plays no part and the
    // allowance covers drawing differences alone.
    EXPECT_LE(worst, 2);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0u) << "outside the picture stays clear";
    AV_delete(tex);
}

TEST_F(FrameTextureTest, VP6PicturesComeOutUprightInStudioRange) {
    ChunkFeed feed;
    feed.chunks.push_back(Tools::vp6HeaderChunk(16, 16, 25, 1));
    feed.chunks.push_back(Tools::vp6FrameChunk(true, {0}));
    AV::FrameSource source(&feed, ChunkFeed::Next, ChunkFeed::Release, 2);
    source.SetCodec(AV_new<AV::Vp6Codec>(new FrameTexFakeKit()), nullptr);
    AV::Frame* frame = source.Decode(0);
    ASSERT_NE(frame, nullptr);
    const char* error = "";
    AV::FrameTexture* tex = AV::FrameTexture::Create(&source, frame, device_, kFrameTexTarget,
                                                     kFrameTexTarget, 1, &error);
    ASSERT_NE(tex, nullptr) << error;
    // Moves the picture from the centre to the corner, so screen row r is picture row r in the
    // checks below.
    tex->SetPosition(0, 0, 0);
    ASSERT_TRUE(tex->Update(frame));
    const std::vector<uint32_t> px = screen();
    // Buffer row 15 (the last) is the picture's top line: luma 100, studio range 1.164 x 84.
    uint8_t top[4];
    uint8_t bottom[4];
    AV::YUV_pixel(AV::YUV_studioTables(), 40 + 4 * 15, 128, 128, top);
    AV::YUV_pixel(AV::YUV_studioTables(), 40, 128, 128, bottom);
    EXPECT_NEAR(frameTexChannel(px[4], 8), top[1], 2);
    // The bottom line is the one that tells the ranges apart: luma 40 gives about 1.164 x 24 = 28
    // in studio range but 40 in full range. At the top, 98 against 100 would pass either way.
    EXPECT_NEAR(frameTexChannel(px[15 * kFrameTexTarget + 4], 8), bottom[1], 2);
    AV_delete(tex);
}

TEST_F(FrameTextureTest, PackedYuvTexturesAreRefused) {
    AV::Frame frame;
    frame.kind = AV::kFrameMad;
    frame.shape.width = 16;
    frame.shape.height = 16;
    const char* error = "";
    // The null source shows that texture type 4 is refused without needing one.
    EXPECT_EQ(AV::FrameTexture::Create(nullptr, &frame, device_, 64, 64, 4, &error), nullptr);
    EXPECT_NE(std::strstr(error, "packed YUV"), nullptr);
}

} // namespace
