// The camera track player: Hermite segments between keys, the values before the first and after
// the last key, jumps at keys with two values, event keys passed by an advance, the defaults of
// empty channels and the placement in the scene (mirror, turn, offset).
#include "anim/bank/sequence.h"
#include "anim/camera/camera_track.h"
#include "anim/tests/anim_test_support.h"

#include <cmath>

using namespace anim_test;
using Animation::CameraTrackPlayer;

namespace {

class CameraTracks : public AnimTest {
  protected:
    const Animation::CameraTrackSequence* Track(const std::vector<Tools::BankCameraKey>& keys) {
        Tools::BankDesc desc;
        Tools::BankSequence s;
        s.type = 8;
        s.name = "SHOT";
        s.cameraA = 7;
        s.cameraB = 9;
        s.cameraKeys = keys;
        desc.sequences.push_back(s);
        Animation::SequenceBank* bank = Load(desc);
        EXPECT_TRUE(bank->IsLoaded());
        return static_cast<const Animation::CameraTrackSequence*>(bank->FindByName("SHOT"));
    }
    static Tools::BankCameraKey Key(uint16_t frame, uint16_t channel, float in, float out,
                                    float tin = 0.0f, float tout = 0.0f, uint16_t event = 0) {
        return {frame, 0, channel, event, in, out, tin, tout};
    }
};

TEST_F(CameraTracks, ChannelsFollowHermiteSegmentsAndHoldBeyondTheirEnds) {
    // Eye x: 10 at frame 10 rising to 30 at frame 20 (flat tangents), jumping to 100 at 20 and
    // holding 100 after the last key. Eye z keyed out of order: sorted by frame.
    const auto* track =
        Track({Key(20, 0, 30.0f, 100.0f), Key(10, 0, 10.0f, 10.0f), Key(30, 0, 100.0f, 100.0f),
               Key(5, 2, 5.0f, 5.0f, 1.0f, 1.0f), Key(0, 2, 0.0f, 0.0f, 0.0f, 1.0f)});
    ASSERT_NE(track, nullptr);
    CameraTrackPlayer player;
    player.Init(track, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_EQ(player.ValueA(), 7u);
    EXPECT_EQ(player.ValueB(), 9u);
    struct Case {
        float t;
        float eyeX;
    } cases[] = {
        {0.0f, 10.0f},   // before the first key: its arriving value
        {10.0f, 10.0f},  // at the key: its leaving value
        {15.0f, 20.0f},  // halfway between flat keys
        {19.99f, 30.0f}, // close to the arriving value of the next key
        {20.0f, 30.0f},  // the end of the pair reached from before: its arriving value
        {20.5f, 100.0f}, // past the key: the jump to its leaving value
        {25.0f, 100.0f},
        {40.0f, 100.0f},                                   // after the last key: its leaving value
        {12.0f, 10.0f + 20.0f * (3 * 0.04f - 2 * 0.008f)}, // searched again backwards
    };
    for (const Case& c : cases)
        EXPECT_NEAR(player.GetChannel(0, c.t), c.eyeX, 0.01f) << c.t;
    // Unit tangents of a straight line reproduce it.
    EXPECT_NEAR(player.GetChannel(2, 2.5f), 2.5f, 1e-4f);
    // Channels without keys read their defaults.
    EXPECT_FLOAT_EQ(player.GetChannel(1, 3.0f), 500.0f);
    EXPECT_FLOAT_EQ(player.GetChannel(6, 3.0f), 0.7853982f);
    EXPECT_FLOAT_EQ(player.GetChannel(7, 3.0f), 0.0f);
}

TEST_F(CameraTracks, AdvanceReportsEventKeysItPassesOnly) {
    const auto* track =
        Track({Key(10, 3, 0, 0, 0, 0, 1), Key(11, 4, 0, 0, 0, 0, 1), Key(15, 5, 0, 0, 0, 0, 0)});
    CameraTrackPlayer player;
    player.Init(track, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_FALSE(player.Advance(9.0f));
    EXPECT_TRUE(player.Advance(1.0f));   // (9, 10] holds the event at 10
    EXPECT_TRUE(player.Advance(1.0f));   // (10, 11]: the one at 11, not the one at 10
    EXPECT_FALSE(player.Advance(10.0f)); // the key at 15 is no event
    EXPECT_FLOAT_EQ(player.Time(), 21.0f);
}

TEST_F(CameraTracks, PlacementMirrorsTurnsAndOffsetsEyeAndTarget) {
    const auto* track = Track({Key(0, 0, 1.0f, 1.0f), Key(0, 2, 0.0f, 0.0f), Key(0, 3, 0.0f, 0.0f),
                               Key(0, 5, 2.0f, 2.0f)});
    CameraTrackPlayer player;
    // Mirror and a quarter turn: the eye (1, 0) becomes (0, 1) before the offset is added.
    player.Init(track, 0.25f, {100.0f, 10.0f, -50.0f}, true);
    EXPECT_NEAR(player.Evaluate(0, 0.0f), 100.0f, 1e-4f);
    EXPECT_NEAR(player.Evaluate(2, 0.0f), -49.0f, 1e-4f);
    EXPECT_NEAR(player.Evaluate(1, 0.0f), 510.0f, 1e-4f);
    // The target (0, 2) turns a quarter to (2, 0).
    EXPECT_NEAR(player.Evaluate(3, 0.0f), 102.0f, 1e-4f);
    EXPECT_NEAR(player.Evaluate(5, 0.0f), -50.0f, 1e-4f);
    // Without placement the track's own values.
    CameraTrackPlayer plain;
    plain.Init(track, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_FLOAT_EQ(plain.Evaluate(0, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(plain.Evaluate(5, 0.0f), 2.0f);
}

TEST_F(CameraTracks, AChannelKeepsAtMostAHundredKeys) {
    std::vector<Tools::BankCameraKey> keys;
    for (int i = 0; i < 120; ++i)
        keys.push_back(Key(uint16_t(i), 0, float(i), float(i)));
    const auto* track = Track(keys);
    CameraTrackPlayer player;
    player.Init(track, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_EQ(player.KeyCount(0), CameraTrackPlayer::kKeysPerChannel);
    EXPECT_FLOAT_EQ(player.GetChannel(0, 150.0f), 99.0f);
    // A null track plays the defaults.
    player.Init(nullptr, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_FLOAT_EQ(player.Evaluate(2, 3.0f), 1000.0f);
}

} // namespace
