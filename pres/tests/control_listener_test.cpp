/*
 * Drives the pause and presentation control code through the match event bus and checks what it
 * leaves behind. In the pause tests an encoded input frame and event 16 ask for a pause, a
 * recorder copies each menu payload sent with event 184, and event 185 closes the menu again.
 * Results are read from that recorder and from the shared control, match and camera state, so the
 * fixture resets these before each test. The closing tests call small queue, movie and asset
 * helpers directly, without the fixture.
 */
#include "pres/control_listener.h"
#include "pres/director/director.h"

#include "gfx/core/asset_pool.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "pres/camera.h"
#include "pres/camera_control.h"
#include "sound/vp6_helpers.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace control_listener_test {

// The side the ball's owner plays for, as answered by the hook below: 0 or 1, and 2 when nobody
// has the ball.
int gBallTeam = 2;
int teamOf(const AI::MatchPlayer*) {
    return gBallTeam;
}
// Only the address is used, as a non-null ball owner. It is an int and not a player, so nothing
// may read through the pointer, and teamOf ignores its argument for that reason.
int gOwnerStandIn = 0;

std::vector<PRES::MenuPayload> gMenus;
void recordMenu(int, const void* payload) {
    PRES::MenuPayload p{};
    std::memcpy(&p, payload, sizeof p);
    gMenus.push_back(p);
}

// A match in play with the listener subscribed, the pause budget fresh and the quiet counter
// past its threshold. Machines 0 and 1 each have controller 0 on sides 0 and 1.
class ControlListener : public ::testing::Test {
  protected:
    // The bus is cleared before the listener and the recorder subscribe; clearing it later would
    // drop both. The world hooks are saved before teamOf is replaced, so that TearDown can put the
    // originals back.
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        CAMERA_destroy();
        CAMERA_create();
        PRES::resetControlStateForTests();
        PRES::subscribeControlListener();
        MatchEventBus::Subscribe(184, 20, &recordMenu);
        gMenus.clear();
        INPUTSYS_reset();
        INPUTSYS_assignController(0, 0, 0);
        INPUTSYS_assignController(1, 1, 0);
        hooks_ = AI::BALL_hooks();
        AI::BallWorldHooks hooks = hooks_;
        hooks.teamOf = &teamOf;
        AI::BALL_setWorldHooks(&hooks);
        AI::BALL_get().owner = reinterpret_cast<AI::MatchPlayer*>(&gOwnerStandIn);
        gBallTeam = 0;
        SettingsDatabase::Instance().SetInt("IS_ONLINE_FLOW", 1);
    }
    void TearDown() override {
        AI::BALL_get().owner = nullptr;
        AI::BALL_setWorldHooks(&hooks_);
        MatchEventBus::Clear();
        INPUTSYS_reset();
        AI::MATCH_resetState();
    }
    // A pause request (Start) from a machine's controller 0, then the interrupt event.
    void interruptFrom(int machine, int source = 0) {
        // A frame carries a record for every machine, so the idle ones are encoded too, as zeros;
        // only the asking machine has its request and Start bits set.
        InputPadRecord records[kInputFrameRecords] = {};
        records[machine].request = 1;
        records[machine].requestSource = uint8_t(source);
        records[machine].controllers[source].state = INPUTSTATE_PRESENT | INPUTSTATE_START;
        std::vector<uint8_t> bytes(kInputFrameBytes);
        for (int m = 0; m < kInputFrameRecords; ++m)
            INPUTREC_encode(records[m], bytes.data() + kInputRecordBytes * m);
        // A failed ASSERT leaves only this helper. If the frame is refused, event 16 is not fired
        // and the calling test carries on without a pause.
        ASSERT_TRUE(INPUTSYS_acceptFrame(bytes.data(), bytes.size(), false));
        // Interrupts within 50 ticks of the last one are ignored; 100 keeps that rule out of the
        // tests that are about something else.
        PRES::controlState().quietCounter = 100;
        MatchEventBus::Fire(16, nullptr);
    }
    void closeMenu(int reason) {
        PRES::MenuPayload p{};
        p.reason = reason;
        MatchEventBus::Fire(185, &p);
    }
    AI::BallWorldHooks hooks_{};
};

TEST_F(ControlListener, OfflineEveryPauseIsAllowedWithoutBudget) {
    interruptFrom(0);
    ASSERT_EQ(gMenus.size(), 1u);
    EXPECT_EQ(gMenus[0].pausesUsed, 0);
    EXPECT_EQ(gMenus[0].pausesTotal, 3);
    EXPECT_NE(AI::MATCH_state().holdFlags & AI::HOLD_PRESENTATION, 0u);
    EXPECT_EQ(PRES::controlState().channels[0].queue[0], 75);
    // 1500 ticks are 25 seconds at 60 ticks a second.
    EXPECT_EQ(PRES::controlState().autoResumeCountdown, 1500);
    closeMenu(0);
    EXPECT_EQ(AI::MATCH_state().holdFlags & AI::HOLD_PRESENTATION, 0u);
    EXPECT_EQ(PRES::controlState().autoResumeArmed, 0);
}

TEST_F(ControlListener, NetworkPauseBudgetOfThreePerSide) {
    SettingsDatabase::Instance().SetInt("FORCE_ONLINE_BE_MODE", 1);
    // Machine 1 plays for side 1, and a network pause is granted only to the side with the ball.
    gBallTeam = 1;
    for (int i = 0; i < 3; ++i) {
        interruptFrom(1);
        closeMenu(0);
        // The next interrupt must meet an idle channel, because during an active script it would
        // only set skipRequest and open no menu.
        PRES_update(); // the pause's script (hide the banner) runs
    }
    ASSERT_EQ(gMenus.size(), 3u);
    EXPECT_EQ(gMenus[2].side, 1);
    // The count in the payload already includes the pause being opened, so the third menu says 3
    // and not 2.
    EXPECT_EQ(gMenus[2].pausesUsed, 3);
    EXPECT_EQ(gMenus[2].pausesTotal, 3);
    EXPECT_EQ(PRES::controlState().pausesLeft[1], 0);
    // The fourth is refused; machine 1 is not this machine, so no notice here.
    interruptFrom(1);
    EXPECT_EQ(gMenus.size(), 3u);
    EXPECT_EQ(PRES::controlState().noPausesLeftPending, 0);
    EXPECT_EQ(PRES::controlState().quietCounter, 0) << "a handled interrupt restarts the count";
}

TEST_F(ControlListener, NetworkPauseRefusedWithoutTheBall) {
    SettingsDatabase::Instance().SetInt("FORCE_ONLINE_BE_MODE", 1);
    // Puts controller 1 of machine 0 on side 0 as well. Its request gets as far as the possession
    // check and earns a notice, unlike one from controller 0.
    INPUTSYS_assignController(0, 0, 1);
    for (int ballTeam : {1, 2}) { // the other team has the ball, or nobody has
        gBallTeam = ballTeam;
        // Cleared on each pass, or the notice from the first pass would satisfy the check in the
        // second.
        PRES::controlState().notInPossessionPending = 0;
        interruptFrom(0, 1);
        EXPECT_TRUE(gMenus.empty());
        EXPECT_EQ(PRES::controlState().pausesLeft[0], 3) << "the budget is untouched";
        EXPECT_EQ(PRES::controlState().notInPossessionPending, 1);
        EXPECT_EQ(PRES::controlState().notInPossessionSide, 0);
        EXPECT_EQ(PRES::controlState().statusRefresh, 1);
    }
    // Controller 0 of a side without the ball is not even eligible: no notice.
    PRES::controlState().notInPossessionPending = 0;
    interruptFrom(0, 0);
    EXPECT_TRUE(gMenus.empty());
    EXPECT_EQ(PRES::controlState().notInPossessionPending, 0);
}

TEST_F(ControlListener, InterruptsTooSoonOrWhileAScriptRuns) {
    interruptFrom(0);
    closeMenu(0);
    gMenus.clear();
    PRES::controlState().quietCounter = 49;
    MatchEventBus::Fire(16, nullptr);
    EXPECT_TRUE(gMenus.empty()) << "within 50 ticks of the last one";

    PRES::ControlState& s = PRES::controlState();
    s.channels[0].active = 1;
    s.channels[1].active = 0;
    // 60 is past the 50-tick limit, so only the active script can stop the menu here. Channel 1 is
    // idle and must not be asked to skip.
    s.quietCounter = 60;
    MatchEventBus::Fire(16, nullptr);
    EXPECT_TRUE(gMenus.empty()) << "the running script is skipped instead";
    EXPECT_EQ(s.channels[0].skipRequest, 1);
    EXPECT_EQ(s.channels[1].skipRequest, 0);
}

TEST_F(ControlListener, MenuHeldOpenByAnUnplugPromptAndFreedByADisconnect) {
    interruptFrom(0);
    PRES::ControlState& s = PRES::controlState();
    s.unplugInProgress = 1;
    s.unplugPromptMachine[1] = 1;
    closeMenu(0);
    EXPECT_NE(AI::MATCH_state().holdFlags & AI::HOLD_PRESENTATION, 0u) << "still paused";
    s.disconnected = 1;
    // Taken after the pause has queued its own script, so the comparison below sees only what the
    // second close adds.
    const int queued = s.channels[0].queued;
    closeMenu(0);
    EXPECT_EQ(AI::MATCH_state().holdFlags & AI::HOLD_PRESENTATION, 0u);
    EXPECT_EQ(s.unplugPromptMachine[1], -1);
    EXPECT_EQ(s.channels[0].queued, queued) << "no script after a disconnect";
}

TEST_F(ControlListener, ReplayEndRestoresTheCameraOptions) {
    const struct {
        int height;
        int expect;
    } cases[] = {{59, 6}, {58, 5}, {0, 0}};
    // The expected steps fit (value + 1) / 10 in whole numbers: 59 gives 60 / 10 = 6, 58 gives 59
    // / 10 = 5, 0 gives 0, and the zoom of 19 gives 2.
    for (const auto& c : cases) {
        SettingsDatabase::Instance().SetInt("OPTIONS/CAMERA_HEIGHT", c.height);
        SettingsDatabase::Instance().SetInt("OPTIONS/CAMERA_ZOOM", 19);
        MatchEventBus::Fire(141, nullptr);
        EXPECT_EQ(CAMERA_getParam(0), 1);
        MatchEventBus::Fire(142, nullptr);
        EXPECT_EQ(CAMERA_getParam(0), 0);
        EXPECT_EQ(CAMERA_getHeight(), c.expect) << c.height;
        EXPECT_EQ(CAMERA_getZoom(), 2);
    }
}

// Payload of a post or crossbar hit: z at bytes 12-15, the side at word 4.
std::vector<uint8_t> woodwork(float z, int32_t side) {
    // The fields are copied in by byte offset, which needs no alignment; word 4 starts at byte 4 *
    // 4 = 16.
    std::vector<uint8_t> p(24, 0);
    std::memcpy(p.data() + 12, &z, sizeof z);
    std::memcpy(p.data() + 16, &side, sizeof side);
    return p;
}

TEST_F(ControlListener, PostHitHighlightImportanceAndNoLastKicker) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::BALL_get().touchKind = 4;
    // The side has no last kicker: the pointer is null and the highlight names no player.
    AI::BALL_get().lastKickerOfTeam[1] = nullptr;
    const struct {
        int tick;
        int importance;
    } cases[] = {{36000, 200}, {900, 20}, {0, 15}};
    // The later the hit comes in the match, the more it counts; length, kind and side stay the
    // same in each row.
    for (const auto& c : cases) {
        AI::MATCH_state().tick = c.tick;
        const auto payload = woodwork(-3.0f, 1);
        MatchEventBus::Fire(65, payload.data());
        const PRES::PendingHighlight& h = PRES::controlState().highlight;
        EXPECT_EQ(h.importance, c.importance) << c.tick;
        EXPECT_EQ(h.length, 120);
        EXPECT_EQ(h.kind, 4);
        EXPECT_EQ(h.side, 1);
        EXPECT_EQ(h.endFlag, 0);
        EXPECT_EQ(h.player, -1);
    }
    // Emptied first, since the kind 4 left by the loop would hide whether event 66 stored
    // anything.
    PRES::controlState().highlight = {};
    AI::BALL_get().touchKind = 3;
    const auto payload = woodwork(5.0f, 0);
    MatchEventBus::Fire(66, payload.data());
    EXPECT_EQ(PRES::controlState().highlight.kind, 0) << "only a shot's touch kind counts";
}

TEST(PresentationHelpers, RoundedIntensityAndQueueLimit) {
    const struct {
        float in;
        int out;
    } cases[] = {{2.5f, 3}, {2.49f, 2}, {4.0f, 4}, {0.0f, 0}};
    // A half rounds up: 2.5 gives 3, where rounding to even would give 2.
    for (const auto& c : cases)
        EXPECT_EQ(PRES::Choreo::RoundIntensity(c.in), c.out) << c.in;
    // The returned counts start at 1 only on an empty queue; it holds ten scripts, so the eleventh
    // call returns 0.
    PRES::resetControlStateForTests();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(PRES_queueScript(i), i + 1) << "the new count";
    EXPECT_EQ(PRES_queueScript(99), 0) << "a full queue drops the script";
    EXPECT_EQ(PRES::bannerTexts().texts[3].Length(), 0);
}

// Hands out pointers into its own vector, so chunks must not be added while a returned chunk is
// still in use. The position only moves forward, and null marks the end.
struct ListSource final : MovieChunkSource {
    std::vector<MovieChunk> chunks;
    size_t at = 0;
    const MovieChunk* NextChunk() override { return at < chunks.size() ? &chunks[at++] : nullptr; }
};

TEST(MovieHelpers, ReadersTagsAndFrameSkipping) {
    const uint8_t bytes[] = {0x4D, 0x56, 0x30, 0x4B, 0x01};
    EXPECT_EQ(VP6_readBE(bytes, 4), 0x4D56304Bu);
    // Widths of 5 and 0 bytes are not read and give 0.
    EXPECT_EQ(VP6_readBE(bytes, 5), 0u);
    EXPECT_EQ(VP6_readBE(bytes, 0), 0u);
    // Expects a little-endian host: bytes 4D 56 read as 0x564D, the reverse of the big-endian
    // reader's order.
    EXPECT_EQ(VP6_readNative(bytes, 2), 0x564Du);
    EXPECT_EQ(VP6_chunkTag(nullptr), kVp6KeyFrameTag);

    uint8_t record[24] = {};
    EXPECT_EQ(VP6_recordData(record), record + 16);
    // With 0x10 set in byte 13 the data no longer starts at the fixed offset 16 but at the offset
    // held in byte 16, here 20.
    record[13] = 0x10;
    record[16] = 20;
    EXPECT_EQ(VP6_recordData(record), record + 20);

    static const uint8_t key[] = {'M', 'V', '0', 'K'}, delta[] = {'M', 'V', '0', 'D'};
    ListSource source;
    // Chunk 30, counting from 0, is the only key frame among 40.
    for (int i = 0; i < 40; ++i)
        source.chunks.push_back({i == 30 ? key : delta, 4});
    VP6_CODEC_INTERNAL codec;
    EXPECT_EQ(codec.SetSource(&source, 123), 2);
    // Asking for frame 20 from frame 0 is a gap of more than 16, so the delta chunks are passed
    // over up to chunk 30. The frame number then stands one past it, at 31.
    const MovieChunk* c = codec.DecodeFrame(20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(VP6_chunkTag(c), kVp6KeyFrameTag) << "more than 16 behind: to the next key frame";
    EXPECT_EQ(codec.GetFrameNumber(), 31);
    codec.SetSource(&source, 0);
    EXPECT_EQ(codec.GetFrameNumber(), 0);
}

TEST(AssetHelpers, ReleaseRefsEmptiesEveryReference) {
    // ReleaseRefs gets only the header's address and finds the references behind it by count, so
    // refs must stay directly after header.
    struct {
        QvglCore::AssetData header;
        QvglCore::AssetRef refs[3];
    } asset{};
    asset.header.count = 3;
    for (auto& r : asset.refs)
        r.mData = 99;
    EXPECT_EQ(QvglCore::AssetData::ReleaseRefs(&asset.header), 3u);
    for (const auto& r : asset.refs) {
        EXPECT_EQ(r.BoundAsset(), nullptr);
        EXPECT_EQ(r.mData, 0u);
    }
    // With a count of 0 the references behind the header are not visited, and the result is 0.
    asset.header.count = 0;
    EXPECT_EQ(QvglCore::AssetData::ReleaseRefs(&asset.header), 0u);
}

} // namespace control_listener_test
