// Full-screen video on the OpenGL device offscreen: a movie fitted to the height of a widescreen
// picture sits between bars of the background colour (seen through a grab of the second frame),
// and an abort test ends playback after the frame it answers for.
#include "image/shape.h"
#include "gfx/texture/tar.h"
#include "platform/file_device.h"
#include "port/os/clock.h"
#include "port/os/file_lookup.h"
#include "scene/tests/offscreen_fixture.h"
#include "scene/transitions/screen_grab.h"
#include "scene/transitions/video_playback.h"
#include "sound/movie/frame_convert.h"
#include "sound/movie/movie_player.h"
#include "sound/movie/movie_types.h"
#include "tools/lib/mad_encoder.h"
#include "tools/lib/movie_writer.h"

#include <filesystem>
#include <functional>

namespace {

using scene_test::kHeight;
using scene_test::kWidth;

int gVideoAborts = 0;
int gVideoAbortAt = 1;
int videoTestAbort() {
    ++gVideoAborts;
    if (gVideoAborts == 1 && gVideoAbortAt > 1) SGSM_requestScreenGrab();
    return gVideoAborts >= gVideoAbortAt ? 1 : 0;
}

class OffscreenVideo : public scene_test::OffscreenScene {
  protected:
    void SetUp() override {
        OffscreenScene::SetUp();
        if (IsSkipped()) return;
        AV_useHeapHooks();
        port::manualClockSet(5000000000ull);
        port::useManualClock();
        if (!FILESYS_initialised()) startedFiles_ = FILESYS_start(0, 0, 0) == 1;
        // Three flat grey frames, as wide and high as the screen.
        Tools::MadEncoder encoder(kWidth, kHeight, 25.0f, 2);
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> grey(size_t(kWidth * kHeight * 3 / 2), 128);
        std::fill(grey.begin(), grey.begin() + kWidth * kHeight, uint8_t(200));
        for (int i = 0; i < 3; ++i)
            frames.push_back(i == 0 ? encoder.key(grey.data()) : encoder.forward(grey.data()));
        const std::vector<uint8_t> movie = Tools::writeMovie(frames, 25.0, {});
        path_ = (std::filesystem::temp_directory_path() / "pitchside_video_test.vp6").string();
        ASSERT_TRUE(port::writeWholeFile(path_, movie.data(), movie.size()));
        gVideoAborts = 0;
    }
    void TearDown() override {
        if (!path_.empty()) std::filesystem::remove(path_);
        SGSM_releaseScreenGrab();
        SGSM_setVideoFit(0);
        port::setClockSource(nullptr);
        // A file system left running would be taken by a later fixture as one with its archive
        // lookup in place.
        if (startedFiles_) FILESYS_shutdown();
        startedFiles_ = false;
        OffscreenScene::TearDown();
    }
    // Plays the test movie; the frames presented meanwhile.
    uint32_t Play(const char* path, int abortAt, int fitMode, uint32_t background) {
        AV::MoviePlayer* player = SGSM_openVideo(path, 0);
        gVideoAbortAt = abortAt;
        const uint32_t before = SGR_getFramesPresented();
        SGSM_playVideo(player, abortAt ? &videoTestAbort : nullptr, fitMode, background);
        SGSM_closeVideo(player);
        return SGR_getFramesPresented() - before;
    }
    std::string path_;
    bool startedFiles_ = false;
};

TEST_F(OffscreenVideo, FittedToTheHeightOfAWidescreenPictureWithBarsAtTheSides) {
    SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", 1);
    SGSM_setVideoFit(1);
    EXPECT_EQ(Play(path_.c_str(), 2, 1, 0xFF0000FFu), 4u); // two frames and two blank ones
    ASSERT_TRUE(SGSM_hasScreenGrab());
    const ShapeRecord* grab = SGSM_getScreenGrab()->GetShape();
    // The 64-pixel screen holds the movie 48 wide from x = 8: in the 256 grab, 32 to 224.
    for (int x : {4, 28, 228, 252})
        EXPECT_EQ(SHAPE_getPixel(grab, x, 128, 0) & 0xFFFFFFu, 0x0000FFu) << x;
    for (int x : {40, 128, 216}) {
        const uint32_t p = SHAPE_getPixel(grab, x, 128, 0);
        EXPECT_GT((p >> 16) & 0xFF, 150u) << x;
        EXPECT_GT((p >> 8) & 0xFF, 150u) << x;
        EXPECT_GT(p & 0xFF, 150u) << x;
    }
}

// The picture on the screen after the first frame of playback.
std::vector<uint32_t> gVideoShownPixels;
std::function<std::vector<uint32_t>()> gVideoReadBack;
int videoTestReadBackAndStop() {
    gVideoShownPixels = gVideoReadBack();
    return 1;
}

// The movie's first picture, drawn at its own size, reads back as the decoded picture converted
// to RGB (full range, as its codec decodes it), within a small tolerance.
TEST_F(OffscreenVideo, AFrameReadBackMatchesTheDecodedPicture) {
    std::vector<uint8_t> picture(size_t(kWidth * kHeight * 3 / 2));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture[size_t(y * kWidth + x)] = uint8_t(16 + x * 3 + (y / 8) * 6);
    for (int i = 0; i < kWidth * kHeight / 4; ++i) {
        picture[size_t(kWidth * kHeight + i)] = uint8_t(100 + (i % 32) * 2);
        picture[size_t(kWidth * kHeight * 5 / 4 + i)] = uint8_t(160 - (i / 32) * 2);
    }
    Tools::MadEncoder encoder(kWidth, kHeight, 25.0f, 1);
    const std::vector<uint8_t> movie = Tools::writeMovie({encoder.key(picture.data())}, 25.0, {});
    ASSERT_TRUE(port::writeWholeFile(path_, movie.data(), movie.size()));

    std::vector<uint8_t> expected(size_t(kWidth * kHeight * 4));
    {
        AV::MoviePlayer decoder;
        ASSERT_TRUE(
            decoder.Open(movie.data(), int(movie.size()), 0x10000, AV::MoviePlayer::kMemory, true));
        AV::Frame* frame = decoder.Start(1, 0);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(AV::YUV_convert(frame->shape.y, frame->shape.u, frame->shape.v, kWidth, kWidth,
                                  kHeight, expected.data(), kWidth * 4, 1,
                                  AV::YUV_fullRangeTables()),
                  0);
        decoder.ReleaseFrame(frame);
    }
    gVideoReadBack = [this] { return ReadBack(); };
    AV::MoviePlayer* player = SGSM_openVideo(path_.c_str(), 0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(SGSM_playVideo(player, &videoTestReadBackAndStop, 0, 0xFF0000FFu), 1);
    SGSM_closeVideo(player);
    ASSERT_EQ(gVideoShownPixels.size(), size_t(kWidth * kHeight));
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t got = gVideoShownPixels[size_t(y * kWidth + x)];
            const uint8_t* e = &expected[size_t((y * kWidth + x) * 4)];
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int((got >> (8 * c)) & 0xFF) - int(e[c])));
        }
    EXPECT_LE(worst, 3);
}

TEST_F(OffscreenVideo, AnAbortOnTheFirstAskEndsAfterOneFrame) {
    EXPECT_EQ(Play(path_.c_str(), 1, 0, 0xFF000000u), 3u);
    EXPECT_EQ(gVideoAborts, 1);
}

TEST_F(OffscreenVideo, AMovieWithNoFirstFrameShowsNothing) {
    // At most the two blank frames that clear the screen afterwards.
    EXPECT_LE(Play("no/such/movie.vp6", 0, 0, 0xFF000000u), 2u);
}

} // namespace
