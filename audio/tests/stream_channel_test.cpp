// Stream channels of the game audio: opening a named stream with its own buffer, volumes held in
// range, calls on a closed channel, and the near-end rule.
#include "audio/stream_channel.h"

#include "platform/mem/mem.h"
#include "sound/snd/snd_stream.h"
#include "sound/tests/snd_fixture.h"
#include "system/game_allocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StreamChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
        ASSERT_EQ(lib_.result(), 0);
    }
    void TearDown() override {
        channel_.close();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
    snd_test::Library lib_{{.rate = 22050, .mainChannels = 1}};
    AUDIO_StreamChannel channel_;
};

TEST_F(StreamChannel, OpensSilentWithItsNamedBufferAndClosesWhole) {
    ASSERT_GE(channel_.open("PBP Stream", 64, 300, 204800, 0), 0);
    EXPECT_TRUE(channel_.isOpen());
    ASSERT_NE(channel_.streamBuffer, nullptr);
    EXPECT_NE(std::string(MEM_getname(channel_.streamBuffer)).find("PBP Stream"),
              std::string::npos);
    EXPECT_GE(MEM_size(channel_.streamBuffer), SND_getStreamBufferSize(64, 300) + 204800);
    EXPECT_EQ(channel_.getVolume(), 0);
    EXPECT_TRUE(channel_.isIdle());
    EXPECT_TRUE(channel_.isNearEnd(500));
    channel_.close();
    EXPECT_FALSE(channel_.isOpen());
    EXPECT_EQ(channel_.streamBuffer, nullptr);
    // The slot is free again.
    AUDIO_StreamChannel again;
    EXPECT_GE(again.open("Radio Stream", 5, 75, 0x21800, 0), 0);
    again.close();
}

TEST_F(StreamChannel, VolumesAreHeldInRangeAndAClosedChannelIsLeftAlone) {
    ASSERT_GE(channel_.open("Shared Stream", 5, 75, 0x21800, 0), 0);
    struct Case {
        int volume, expected;
    } const cases[] = {{200, 127}, {64, 64}, {-20, 0}};
    for (const Case& c : cases) {
        channel_.setVolume(c.volume, 0);
        EXPECT_EQ(channel_.getVolume(), c.expected) << c.volume;
    }
    channel_.setVolume(127, 500); // ramps at the module tick
    EXPECT_EQ(channel_.getVolume(), 0);
    channel_.close();
    channel_.setVolume(100, 0);
    channel_.stop();
    EXPECT_FALSE(channel_.isOpen());
    EXPECT_TRUE(channel_.isIdle());
}

TEST(StreamChannelRule, NearEndAndEnding) {
    struct Case {
        int pending, limit, state, msLeft, ms;
        bool expected;
    } const cases[] = {
        {0, 1, 0, 0, 500, true},    // nothing pending
        {1, 1, 2, 400, 500, true},  // the last 400 ms play
        {1, 1, 2, 600, 500, false}, // 600 ms are left
        {1, 1, 3, 0, 500, true},    // finished or unknown
        {1, 1, 0, 0, 500, false},   // no data yet
        {1, 1, 1, 0, 500, false},   // queued behind another
        {2, 1, 2, 100, 500, false}, // isNearEnd: another request follows
        {2, 0, 2, 100, 500, true},  // isEnding asks the position with any number pending
        {3, 0, 2, 900, 500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AUDIO_streamNearEnd(c.pending, c.limit, c.state, c.msLeft, c.ms), c.expected)
            << c.pending << " " << c.limit << " " << c.state << " " << c.msLeft;
}

} // namespace
