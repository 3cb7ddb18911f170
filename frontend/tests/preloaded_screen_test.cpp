// The preloaded loading screen: a packed archive is kept unpacked in a block of its own, a plain
// one as it came, and a damaged one is named and not kept.
#include "frontend/natives/preloaded_screen.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PreloadedScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/preloaded_screen_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        ASYNCFILE_init(8, 0);
    }
    void TearDown() override {
        GUI_releasePreloadedScreen();
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        MEM_reset();
        std::filesystem::remove_all(root_);
    }
    // Writes the bytes, loads them as the preload does and hands the finished request over.
    void load(const std::vector<uint8_t>& bytes) {
        const std::string path = root_ + "/loading.big";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const AsyncRequest h = ASYNCFILE_load(path.c_str(), 0);
        while (ASYNCFILE_isdone(h) == 0) {
        }
        GUI_onPreloadedScreenLoaded(h);
    }
    std::string root_;
};

TEST_F(PreloadedScreen, PackedIsUnpackedPlainIsKeptDamagedIsNamed) {
    std::vector<uint8_t> screen(5000);
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = uint8_t("BIGF loading screen "[i % 20]);
    const std::vector<uint8_t> packed = Tools::packData(screen.data(), screen.size());
    ASSERT_LT(packed.size(), screen.size());

    load(packed);
    size_t size = 0;
    const void* kept = GUI_preloadedScreen(&size);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(size, screen.size());
    EXPECT_EQ(std::memcmp(kept, screen.data(), size), 0);
    // Whoever takes the block frees it through the file system's hook (the sanitizer sees a
    // block of another allocator freed there).
    void* taken = GUI_takePreloadedScreen(&size);
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(GUI_preloadedScreen(nullptr), nullptr) << "handed over";
    FILESYS_free(taken);

    load(screen);
    kept = GUI_preloadedScreen(&size);
    ASSERT_EQ(size, screen.size()) << "a plain archive as it came";
    EXPECT_EQ(std::memcmp(kept, screen.data(), size), 0);

    platform_test::AlertCapture alerts;
    load(std::vector<uint8_t>(packed.begin(), packed.begin() + long(packed.size() / 2)));
    EXPECT_TRUE(alerts.saw("the preloaded loading screen is damaged"));
    EXPECT_EQ(GUI_preloadedScreen(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

} // namespace
