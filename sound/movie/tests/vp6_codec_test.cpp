// The VP6 codec over a fake decoding kit (header, frame dropping, the frame pool, allocations),
// and over libavcodec where the build has it.
#include "port/video/vp6_decoder.h"
#include "sound/movie/tests/movie_test_feed.h"
#include "sound/movie/vp6_codec.h"
#include "tools/lib/movie_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using movie_test::ChunkFeed;

// Decodes a payload's first byte into a flat bordered picture of that brightness.
struct Vp6FakeKitLog {
    int decodes = 0;
    int created = 0;
    int ended = 0;
    int lastId = -1;
};
// The codec deletes its kit, so the counts live outside it and can be read afterwards. SetUp
// clears them for each test.
Vp6FakeKitLog g_vp6FakeKitLog;

// Fills the whole buffer, border included, with the first payload byte, so any pixel tells which
// frame was decoded last. It takes and returns its allocator reference as the real kit does, which
// lets the memory test count every block.
class Vp6FakeKit final : public AV::Vp6Kit {
  public:
    bool Init(AV::Vp6KitAllocator* allocator) override {
        allocator_ = allocator;
        allocator_->AddRef();
        return true;
    }
    bool CreateDecoder(int w, int h) override {
        ++g_vp6FakeKitLog.created;
        w_ = w;
        h_ = h;
        // For 32 x 16 this is 128 * 112 = 14336 bytes of luma plus 2 * 64 * 56 = 7168 of chroma,
        // 21504 in all.
        bytes_ = (w + 96) * (h + 96) + 2 * (w / 2 + 48) * (h / 2 + 48);
        buffer_ = static_cast<uint8_t*>(allocator_->Allocate(bytes_));
        return buffer_ != nullptr;
    }
    void SetOption(int) override {}
    bool Decode(const uint8_t* payload, int bytes, int, int) override {
        ++g_vp6FakeKitLog.decodes;
        // An empty payload has no first byte to read, so it counts as a failed decode.
        if (bytes < 1) return false;
        g_vp6FakeKitLog.lastId = payload[0];
        std::memset(buffer_, payload[0], size_t(bytes_));
        return true;
    }
    bool GetPicture(AV::Vp6Picture* out) override {
        out->buffer = buffer_;
        return true;
    }
    void DestroyDecoder() override {
        // The buffer goes back through the allocator, so this has to run before End drops the
        // reference.
        if (buffer_) allocator_->Free(buffer_);
        buffer_ = nullptr;
    }
    void End() override {
        ++g_vp6FakeKitLog.ended;
        if (allocator_) allocator_->Release();
        allocator_ = nullptr;
    }
    const char* Error() const override { return "fake kit failed"; }

  private:
    AV::Vp6KitAllocator* allocator_ = nullptr;
    uint8_t* buffer_ = nullptr;
    int bytes_ = 0;
    int w_ = 0, h_ = 0;
};

class Vp6CodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AV_useHeapHooks();
        g_vp6FakeKitLog = {};
    }
    // Frames 0..count-1 with a key frame every keyEvery; frame i's payload byte is i.
    void movie(int count, int keyEvery, int w = 32, int h = 16) {
        // The header is chunk 0, so frame i is chunk i + 1. The rate of 30000 / 1001 is about
        // 29.97 frames a second.
        feed_.chunks.push_back(Tools::vp6HeaderChunk(w, h, 30000, 1001));
        for (int i = 0; i < count; ++i)
            feed_.chunks.push_back(Tools::vp6FrameChunk(i % keyEvery == 0, {uint8_t(i), 0}));
    }
    // The option sets the size of the codec's frame pool, which holds option + 1 frames. The
    // source takes over the codec, and the codec takes over the kit, so codec_ may be used only
    // while source_ lives.
    void start(int option, AV::Vp6Kit* kit) {
        source_ =
            std::make_unique<AV::FrameSource>(&feed_, ChunkFeed::Next, ChunkFeed::Release, option);
        codec_ = AV_new<AV::Vp6Codec>(kit);
        source_->SetCodec(codec_, nullptr);
    }
    // Declared before source_ so that it is destroyed after it: the source keeps a pointer to the
    // feed.
    ChunkFeed feed_;
    std::unique_ptr<AV::FrameSource> source_;
    AV::Vp6Codec* codec_ = nullptr;
};

int vp6TestPictureId(const AV::Frame* f) {
    // Row 48, column 48 is the first picture pixel inside the border.
    return f->shape.y[48 * f->shape.stride + 48];
}

TEST_F(Vp6CodecTest, TheHeaderSetsSizeRateAndTheBorderedPlanes) {
    movie(2, 10);
    start(2, new Vp6FakeKit());
    AV::Frame* f = source_->Decode(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, AV::kFrameVp6);
    EXPECT_EQ(codec_->width(), 32);
    EXPECT_EQ(codec_->height(), 16);
    EXPECT_NEAR(codec_->FramesPerSecond(), 29.97f, 0.01f);
    EXPECT_EQ(f->shape.stride, 32 + 96);
    // The Y plane with its border is 128 * 112 = 14336 bytes, and U follows it at once.
    EXPECT_EQ(f->shape.u - f->shape.y, (32 + 96) * (16 + 96));
    EXPECT_EQ(f->shape.v - f->shape.u, (16 + 48) * (8 + 48));
    EXPECT_EQ(codec_->CurrentFrame(), 2) << "header and first frame";
    source_->ReleaseFrame(f);
}

TEST_F(Vp6CodecTest, FallingBehindDropsFramesOrSkipsToAKeyFrame) {
    movie(40, 20);
    start(2, new Vp6FakeKit());
    // Counter after the first decode is 2 (header + frame 0): frame n of the movie is chunk n+1.
    AV::Frame* f = source_->Decode(0);
    ASSERT_NE(f, nullptr);
    source_->ReleaseFrame(f);
    for (int i = 1; i <= 10; ++i) {
        // Before this call the counter stands at i + 1, and taking the chunk makes it i + 2. The
        // lag is then -1, so nothing is dropped.
        f = source_->Decode(i + 1);
        ASSERT_NE(f, nullptr);
        source_->ReleaseFrame(f);
    }
    EXPECT_EQ(vp6TestPictureId(f), 10);
    // Two ahead: frame 11 is decoded without being shown, frame 12 returned.
    const int decodesBefore = g_vp6FakeKitLog.decodes;
    // The counter goes from 12 to 13 when frame 11 is taken, so the lag is 14 - 13 = 1 and that
    // one frame is dropped. It is still decoded, because frame 12 builds on it.
    f = source_->Decode(12 + 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vp6TestPictureId(f), 12);
    EXPECT_EQ(g_vp6FakeKitLog.decodes - decodesBefore, 2);
    source_->ReleaseFrame(f);
    // Far behind: every chunk up to the next key frame (20) is dropped undecoded.
    f = source_->Decode(30 + 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vp6TestPictureId(f), 20);
    // Taking frame 13 makes the counter 15, and the lag of 32 - 15 = 17 is over the limit of 16.
    // Frames 13 to 19 never reach the kit, so only frame 20 adds a decode.
    EXPECT_EQ(g_vp6FakeKitLog.decodes - decodesBefore, 3);
    EXPECT_EQ(codec_->skips(), 1);
    source_->ReleaseFrame(f);
}

TEST_F(Vp6CodecTest, AnEmptyPoolGivesNoFrameAndTheMovieGoesOn) {
    movie(5, 10);
    start(1, new Vp6FakeKit()); // two frames
    AV::Frame* a = source_->Decode(0);
    AV::Frame* b = source_->Decode(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both frames are held, so this call finds the pool empty. It has already taken the chunk of
    // frame 2, and that frame is lost.
    EXPECT_EQ(source_->Decode(3), nullptr);
    EXPECT_NE(std::strstr(codec_->Error(), "GetFrameFromList() out of frames"), nullptr);
    source_->ReleaseFrame(a);
    AV::Frame* c = source_->Decode(4);
    ASSERT_NE(c, nullptr);
    // Releasing one frame is enough to go on, and the picture is frame 3, not the lost frame 2.
    EXPECT_EQ(vp6TestPictureId(c), 3);
}

TEST_F(Vp6CodecTest, KitMemoryComesFromTheHooksAndGoesBack) {
    // Static, because the hooks are lambdas without captures and could not reach ordinary locals.
    // Statics keep their values when the test is repeated, so they are zeroed below.
    static int allocations;
    static int frees;
    allocations = frees = 0;
    AV_memoryHooks().allocate = [](const char* name, int bytes, int, int alignment, int) -> void* {
        // Only blocks asked for under the kit allocator's name are counted; frames, codec and
        // allocator use other names.
        if (std::strcmp(name, "MyAllocator::Alloc") == 0) ++allocations;
        void* p = nullptr;
        // posix_memalign accepts no alignment smaller than a pointer, so the allocator's request
        // for 4 is raised to 8. Its blocks are returned with the ordinary free, as the other hook
        // does.
        return posix_memalign(&p, size_t(alignment < 8 ? 8 : alignment), size_t(bytes)) == 0
                   ? p
                   : nullptr;
    };
    AV_memoryHooks().free = [](void* p) {
        ++frees;
        std::free(p);
    };
    movie(1, 1);
    start(2, new Vp6FakeKit());
    AV::Frame* f = source_->Decode(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(allocations, 1);
    // Frame f was never released. The codec's destructor empties the list of used frames as well
    // as the free one, so it is freed and counted all the same.
    source_.reset();
    EXPECT_EQ(g_vp6FakeKitLog.ended, 1);
    // Picture buffer, three frames, the allocator, the codec.
    EXPECT_EQ(frees, 6);
    AV_useHeapHooks();
}

TEST_F(Vp6CodecTest, DamagedStreamsGiveAClearError) {
    struct Case {
        const char* name;
        std::vector<uint8_t> first;
        const char* message;
    } cases[] = {
        {"zero width", Tools::vp6HeaderChunk(0, 16, 25, 1), "bad picture size"},
        {"zero scale", Tools::vp6HeaderChunk(32, 16, 25, 0), "bad picture size or frame rate"},
        {"short header", std::vector<uint8_t>{'M', 'V', 'h', 'd', 12, 0, 0, 0, 1, 2, 3, 4},
         "no stream header"},
    };
    // The header is refused before the kit is asked for a decoder. Each feed is declared ahead of
    // its source and so outlives it.
    for (const Case& c : cases) {
        ChunkFeed feed;
        feed.chunks.push_back(c.first);
        feed.chunks.push_back(Tools::vp6FrameChunk(true, {1}));
        AV::FrameSource source(&feed, ChunkFeed::Next, ChunkFeed::Release, 1);
        auto* codec = AV_new<AV::Vp6Codec>(new Vp6FakeKit());
        source.SetCodec(codec, nullptr);
        EXPECT_EQ(source.Decode(0), nullptr) << c.name;
        EXPECT_NE(std::strstr(codec->Error(), c.message), nullptr)
            << c.name << ": " << codec->Error();
    }
}

// No VP6 encoder exists here and no sample ships with the system's packages: with libavcodec the
// decoder opens, and damaged frames are refused with a message instead of a picture.
TEST_F(Vp6CodecTest, LibavcodecRefusesDamagedFramesWithAMessage) {
    if (!port::vp6DecoderAvailable()) GTEST_SKIP() << "built without libavcodec";
    movie(3, 10, 64, 48);
    // Starts at 1 to leave the stream header intact, so that the decoder really opens and only the
    // frames are damaged.
    for (size_t i = 1; i < feed_.chunks.size(); ++i) {
        std::vector<uint8_t>& c = feed_.chunks[i];
        // Keeps the 8 bytes of tag and size, then adds 40 bytes of filler. The new size of 48 fits
        // in the low byte of the size word, the only one that needs changing.
        c.resize(8);
        for (int k = 0; k < 40; ++k)
            c.push_back(uint8_t(k * 37 + 11));
        c[4] = uint8_t(c.size());
    }
    start(2, AV::VP6_makeKit());
    for (int i = 0; i < 3; ++i) {
        AV::Frame* f = source_->Decode(i);
        // A decoder may still make a picture out of the filler, and that is accepted. Releasing it
        // keeps the pool from running dry, whose message does not contain the text looked for
        // below.
        if (f) {
            source_->ReleaseFrame(f);
            continue;
        }
        EXPECT_NE(std::strstr(codec_->Error(), "VP6:"), nullptr) << codec_->Error();
    }
}

} // namespace
