// Host calls the display list makes while a movie plays: a frame's start-sound command plays
// the host's sound of the character, with no name.
#include "ui/tests/vex_runtime_fixture.h"

namespace {

// The host slots are plain function pointers with no fixture argument, so this pointer is how
// HcPlaySound reaches the running test's list. It is set before the base SetUp and cleared after
// the base TearDown, so a sound played during either still has a list to go to.
std::vector<std::pair<void*, const char*>>* g_hcPlayed = nullptr;
char g_hcSound;
// Knows character 4 alone, so the frame's second command, for character 5, takes the path where
// the host has no sound.
void* HcGetSound(void*, int character) {
    return character == 4 ? &g_hcSound : nullptr;
}
void HcPlaySound(void* sound, const char* name) {
    g_hcPlayed->emplace_back(sound, name);
}

class VexHostCallsTest : public VexRuntimeTest {
  protected:
    void SetUp() override {
        g_hcPlayed = &played_;
        VexRuntimeTest::SetUp();
    }
    void TearDown() override {
        VexRuntimeTest::TearDown();
        g_hcPlayed = nullptr;
    }
    void AddHostSlots(VexUserFunctions& table) override {
        table.GetSound = HcGetSound;
        table.PlaySound = HcPlaySound;
    }
    std::vector<std::pair<void*, const char*>> played_;
};

TEST_F(VexHostCallsTest, AStartSoundCommandPlaysTheHostsSound) {
    std::string error;
    ASSERT_TRUE(VexWriteMovieText(R"(
movie period 33 width 320 height 240
sound 4
sound 5
frame
  startsound 4
  startsound 5
)",
                                  &host_.movies["noisy"], &error))
        << error;
    VEX_loadMovie("noisy", "_level0");
    Settle();
    // One entry shows that character 5 never reached PlaySound with a null sound.
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0].first, &g_hcSound);
    EXPECT_EQ(played_[0].second, nullptr);
    bool traced = false;
    for (const std::string& line : host_.traces)
        traced |= line == "Vex: sound character 5 not started: the host has no sound\n";
    EXPECT_TRUE(traced);
}

} // namespace
