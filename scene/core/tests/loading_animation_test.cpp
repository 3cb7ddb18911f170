// The loading logo on the recording device: frames change every 40 ticks while it is shown, a
// timed showing runs out, and a file of more than 15 frames is never drawn.
#include "platform/file_device.h"
#include "scene/core/loading_animation.h"
#include "scene/tests/recording_scene.h"
#include "system/data_paths.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The tests' own time in ticks. SetUp starts it at 1000 and the cases move it by hand, so the
// frame changes do not depend on real time.
uint32_t gLogoTicks = 0;
uint32_t logoTestClock() {
    return gLogoTicks;
}

class LoadingLogo : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be looked for here.
        if (HasFatalFailure()) return;
        std::string pattern = "/tmp/rmlogo_XXXXXX";
        // mkdtemp writes the real directory name over the X characters, so the string must be
        // writable and holds the path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The new root is set before the data paths are set up again, so that the logo is looked
        // for in this case's directory.
        SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        gLogoTicks = 1000;
        LoadingAnimation_setClock(&logoTestClock);
    }
    void TearDown() override {
        // The animation keeps its file, its shown state and its clock outside the fixture, so they
        // are put back before the next case.
        LoadingAnimation_free();
        LoadingAnimation_show(0, 0, 0);
        LoadingAnimation_setClock(nullptr);
        FILESYS_shutdown();
        std::filesystem::remove_all(root_);
        RecordingScene::TearDown();
    }
    // Writes a logo of the given number of 8 by 4 frames, 32 opaque white pixels each. Numbering
    // from 100 keeps the names at four characters, f100 to f115 for sixteen frames.
    void WriteLogo(int frames) {
        Tools::ShapeHeapScope heap;
        std::vector<Tools::FshImage> images;
        for (int f = 0; f < frames; ++f) {
            Tools::FshImage image;
            image.name = "f" + std::to_string(100 + f);
            image.width = 8;
            image.height = 4;
            std::string error;
            ASSERT_TRUE(Tools::setPixelsFromArgb(&image, std::vector<uint32_t>(32, 0xFFFFFFFFu),
                                                 &error))
                << error;
            images.push_back(image);
        }
        std::string error;
        ASSERT_TRUE(Tools::writeFsh(root_ + "/loadlogo.fsh", images, &error)) << error;
    }
    std::string root_;
};

TEST_F(LoadingLogo, FramesTurnWhileShownAndATimedShowingRunsOut) {
    WriteLogo(3);
    ASSERT_TRUE(LoadingAnimation_load());
    EXPECT_EQ(LoadingAnimation_state().frameCount, 3);
    EXPECT_EQ(LoadingAnimation_draw(), -1) << "not shown";

    LoadingAnimation_showFor(100, 320, 415);
    std::vector<int> frames;
    // The draws fall at ticks 1030, 1060 and so on to 1180. The one at 1120 still gives frame 2,
    // and from 1150 on the showing is over.
    for (int i = 0; i < 6; ++i) {
        gLogoTicks += 30;
        frames.push_back(LoadingAnimation_draw());
    }
    // 30 ticks a call: the frame turns on the second call after each change (more than 40).
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2, -1, -1}));

    LoadingAnimation_show(1, 100, 200);
    EXPECT_EQ(LoadingAnimation_isShown(), 1);
    gLogoTicks += 41;
    namespace rec = scene_test::rec;
    // Cleared so that the count below holds the draws of the next call alone.
    rec::GetLog().clear();
    EXPECT_EQ(LoadingAnimation_draw(), 0);
    size_t draws = 0;
    // The four kinds of draw call are summed, so the case holds whichever of them the logo is
    // drawn with.
    for (rec::Op op : {rec::Op::DrawPrimitive, rec::Op::DrawIndexedPrimitive,
                       rec::Op::DrawPrimitiveUP, rec::Op::DrawIndexedPrimitiveUP})
        draws += Calls(op).size();
    EXPECT_GT(draws, 0u) << "the frame is drawn";
    LoadingAnimation_show(0, 0, 0);
    EXPECT_EQ(LoadingAnimation_draw(), -1);
}

TEST_F(LoadingLogo, AFileOfSixteenFramesOrNoneIsNeverDrawn) {
    // Sixteen is one more than can be drawn: the load still succeeds, and it is the draw that
    // answers -1.
    WriteLogo(16);
    ASSERT_TRUE(LoadingAnimation_load());
    LoadingAnimation_show(1, 320, 415);
    gLogoTicks += 100;
    EXPECT_EQ(LoadingAnimation_draw(), -1);
    LoadingAnimation_free();
    std::filesystem::remove(root_ + "/loadlogo.fsh");
    EXPECT_FALSE(LoadingAnimation_load());
    EXPECT_EQ(LoadingAnimation_draw(), -1);
}

// A logo file cut short or with a frame outside it is refused at the load, so no frame is drawn
// from beyond the file.
TEST_F(LoadingLogo, ADamagedFileIsRefused) {
    for (int damage : {0, 1}) {
        SCOPED_TRACE(damage);
        // Written afresh each round, as the round before left a damaged file.
        WriteLogo(3);
        const std::string path = root_ + "/loadlogo.fsh";
        if (damage == 0) {
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        } else {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            // 16 bytes of header, 8 for the first directory entry and 4 for the second entry's
            // name lead to byte 28.
            file.seekp(16 + 8 + 4); // the second frame's offset
            // Read as a little-endian number this is 0x10000000, an offset of 256 MB, far past the
            // end of the small file.
            const char far[4] = {0, 0, 0, 0x10};
            file.write(far, 4);
        }
        EXPECT_FALSE(LoadingAnimation_load());
        LoadingAnimation_show(1, 320, 415);
        gLogoTicks += 100;
        EXPECT_EQ(LoadingAnimation_draw(), -1);
        LoadingAnimation_free();
    }
}

} // namespace
