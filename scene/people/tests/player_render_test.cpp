// The player render manager's own decisions: which of a model's levels of detail are the
// configured ones, which distant poses skip a frame, the kit's dirt and the level-of-detail scale
// of cut-scenes.
#include "scene/people/player_render.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/scene_runner.h"
#include "tools/lib/scene_writer.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/world/world_view.h"
#include "match/event_bus.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

class PlayerRender : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
        WVAllPlayers& a = gWVWorld.allplayers;
        a.high = {-1.0f, 1.0f};
        a.medium = {1.2f, 0.5f};
        a.low = {0.6f, 0.25f};
        a.superLow = {0.3f, 0.0f};
        a.headHigh = {-1.0f, 0.7f};
        a.headMedium = {0.9f, 0.25f};
        a.headLow = {0.3f, 0.0f};
        RMPLAYER_setHooks(nullptr);
        RMPLAYER_clearModelList();
    }
    void TearDown() override {
        RMPLAYER_clearModelList();
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
    }
    // A model whose body group holds the given {near, far} ranges in order.
    SGRObject* modelWithBodyRanges(const std::vector<WVRange>& ranges) {
        parts_.assign(ranges.size(), SGRPart{});
        object_ = SGRObject{};
        SGRLodGroup& g = object_.lodGroups[0];
        for (size_t i = 0; i < ranges.size(); ++i) {
            parts_[i].rangeNear = ranges[i].fNear;
            parts_[i].rangeFar = ranges[i].fFar;
            g.ranges[i] = &parts_[i];
        }
        g.count = int(ranges.size());
        return &object_;
    }
    std::vector<SGRPart> parts_;
    SGRObject object_{};
};

TEST_F(PlayerRender, OnlyARangeEqualToTheConfiguredPairCountsAsThatLevel) {
    const WVAllPlayers& a = gWVWorld.allplayers;
    // The medium range is a near miss: it is no level at all.
    SGRObject* model =
        modelWithBodyRanges({a.high, {1.2f, 0.49f}, a.low, a.superLow});
    RMPLAYER_identifyLods(3, model);
    const int* body = RMPLAYER_bodyLods(3);
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(body[1], -1);
    EXPECT_EQ(body[2], 2);
    EXPECT_EQ(body[3], 3);

    // A model without the super-low pair is never a candidate for skipping its pose, and one
    // without the high pair never counts as high.
    modelWithBodyRanges({a.medium, a.low});
    RMPLAYER_identifyLods(4, &object_);
    EXPECT_EQ(RMPLAYER_bodyLods(4)[0], -1);
    EXPECT_EQ(RMPLAYER_bodyLods(4)[3], -1);
    gWVWorld.player[4].bPoseUpdated = 1;
    for (int frame = 0; frame < 4; ++frame) {
        RMPLAYER_beginFrame();
        EXPECT_TRUE(RMPLAYER_decidePose(4, 1, 0.0f, false));
        EXPECT_TRUE(RMPLAYER_decidePose(4, -1, 0.0f, false)) << "no level at all is no match";
    }

    // The manager's ranges: high, and medium's near with super-low's far.
    modelWithBodyRanges({a.medium, {a.medium.fNear, a.superLow.fFar}, a.high});
    RMPLAYER_identifyLods(kPeopleManagerIndex, &object_);
    EXPECT_EQ(RMPLAYER_bodyLods(kPeopleManagerIndex)[0], 2);
    EXPECT_EQ(RMPLAYER_bodyLods(kPeopleManagerIndex)[1], 1);
    EXPECT_EQ(RMPLAYER_bodyLods(kPeopleManagerIndex)[2], -1);
}

// Twenty distant, slow people at the super-low level over many frames: about half skip their
// pose each frame, and nobody skips two frames in a row.
TEST_F(PlayerRender, DistantSlowPeopleShareTheirPoseUpdates) {
    const WVAllPlayers& a = gWVWorld.allplayers;
    constexpr int kPeople = 20, kSuperLow = 3;
    for (int i = 0; i < kPeople; ++i) {
        modelWithBodyRanges({a.high, a.medium, a.low, a.superLow});
        RMPLAYER_identifyLods(i, &object_);
    }
    std::vector<int> skippedLast(kPeople, 0);
    int frames = 0, skippedTotal = 0;
    for (int frame = 0; frame < 40; ++frame) {
        RMPLAYER_beginFrame();
        int skipped = 0;
        for (int i = 0; i < kPeople; ++i) {
            const bool update = RMPLAYER_decidePose(i, kSuperLow, 1.0f, false);
            gWVWorld.player[i].bPoseUpdated = update ? 1 : 0;
            if (!update) {
                EXPECT_FALSE(skippedLast[size_t(i)]) << "person " << i << " frame " << frame;
                ++skipped;
            }
            skippedLast[size_t(i)] = update ? 0 : 1;
        }
        if (frame >= 2) {
            EXPECT_NEAR(skipped, kPeople / 2, 1) << "frame " << frame;
            skippedTotal += skipped;
            ++frames;
        }
    }
    EXPECT_NEAR(double(skippedTotal) / frames, kPeople / 2.0, 0.5);

    // A fast person near the action, and anyone in a network game, is always posed.
    gWVWorld.player[0].bPoseUpdated = 1;
    RMPLAYER_beginFrame();
    for (int i = 0; i < kPeople; ++i)
        RMPLAYER_decidePose(i, kSuperLow, 1.0f, false);
    EXPECT_TRUE(RMPLAYER_decidePose(0, kSuperLow, 5.0f, true));
    PlayerRenderHooks network{};
    network.networkGame = [] { return true; };
    RMPLAYER_setHooks(&network);
    EXPECT_TRUE(RMPLAYER_decidePose(0, kSuperLow, 0.0f, false));
}

TEST_F(PlayerRender, DirtRisesToTwoLevelsOfThreeVariants) {
    EXPECT_EQ(RMPLAYER_dirtPageId(0), 0u);
    EXPECT_EQ(RMPLAYER_dirtPageId(0 | 1 << 2), 0x44543131u); // 'DT11'
    EXPECT_EQ(RMPLAYER_dirtPageId(2 | 2 << 2), 0x44543332u); // 'DT32'

    GAMERAND_seed(7);
    WVPlayer& p = gWVWorld.player[5];
    for (int n = 0; n < 200; ++n)
        RMPLAYER_makeDirtier(&p);
    int dirty = 0;
    for (int32_t w : p.kitTextures) {
        EXPECT_LE((w >> 2) & 3, 2);
        EXPECT_LE(w & 3, 2);
        dirty += ((w >> 2) & 3) == 2;
    }
    EXPECT_EQ(dirty, 8) << "two hundred touches leave every slot at the top level";

}

// The dirt handler on the match's events: the payload's first word names the player, event 120
// names nobody while its flag word is set, and the simulation's generator gives the same numbers
// whether the match is drawn (and dirt events drawn from) or not.
TEST_F(PlayerRender, DirtEventsDirtyThePlayerTheyNameAndLeaveTheSimulationsNumbersAlone) {
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 1); // rain: every named player
    MatchEventBus::Clear();
    GAMERAND_seed(11);
    RMPLAYER_subscribeDirt();
    const struct {
        int event, word0, flag;
        int dirtied; // the record that gets dirtier, -1 none
    } posts[] = {
        {120, 3, 1, -1}, {120, 3, 0, 3}, {84, -1, 0, -1}, {134, 14, 0, 14}, {28, 40, 0, -1},
    };
    for (const auto& post : posts) {
        int32_t before[kWVPersonCount][8];
        for (int i = 0; i < kWVPersonCount; ++i)
            std::memcpy(before[i], gWVWorld.player[i].kitTextures, sizeof before[i]);
        int32_t payload[17] = {post.word0};
        payload[8] = post.flag;
        MatchEventBus::Fire(post.event, payload, int(sizeof payload));
        for (int i = 0; i < kWVPersonCount; ++i) {
            const bool changed =
                std::memcmp(before[i], gWVWorld.player[i].kitTextures, sizeof before[i]) != 0;
            EXPECT_EQ(changed, i == post.dirtied) << "event " << post.event << ", record " << i;
        }
    }
    const uint32_t afterDirt = GAMERAND_next();
    GAMERAND_seed(11);
    EXPECT_EQ(afterDirt, GAMERAND_next()) << "the simulation's first number is still its own";

    // An event that names nobody still takes its two numbers from the dirt's stream: after one,
    // the next player is dirtied as if the stream had started two numbers on.
    const auto dirtAfter = [](int skipped, bool nobodyFirst) {
        gWVWorld = WVWorld{};
        MatchEventBus::Clear();
        GAMERAND_seed(11);
        for (int k = 0; k < skipped; ++k)
            GAMERAND_next();
        RMPLAYER_subscribeDirt();
        int32_t payload[17] = {-1};
        if (nobodyFirst) MatchEventBus::Fire(84, payload, int(sizeof payload));
        payload[0] = 3;
        MatchEventBus::Fire(134, payload, int(sizeof payload));
        return std::vector<int32_t>(std::begin(gWVWorld.player[3].kitTextures),
                                    std::end(gWVWorld.player[3].kitTextures));
    };
    EXPECT_EQ(dirtAfter(0, true), dirtAfter(2, false));

    // Turned off, nobody listens.
    MatchEventBus::Clear();
    SettingsDatabase::Instance().SetInt("USER_DEFINED_PLAYERS_OFF", 1);
    RMPLAYER_subscribeDirt();
    EXPECT_EQ(MatchEventBus::HandlerCount(84), 0);
    MatchEventBus::Clear();
}

int gPlayerLightScheme = 1;

// Frame by frame: the stadium's lighting in force (a value in the block's first word), the
// camera scheme, and the first word the person's model is given.
TEST_F(PlayerRender, ModelLightServesOneMoreFrameAndACameraChangeMakesItStale) {
    StadiumHooks camera{};
    camera.cameraScheme = [] { return gPlayerLightScheme; };
    STADIUM_setHooks(&camera);
    const struct {
        float lighting;
        int scheme;
        float given;
    } frames[] = {
        {1.0f, 1, 1.0f}, // worked out and kept
        {2.0f, 1, 1.0f}, // the kept block serves one more frame
        {2.0f, 1, 2.0f}, // then it is worked out again
        {3.0f, 1, 2.0f},
        {3.0f, 4, 3.0f}, // a new camera scheme: worked out at once
        {5.0f, 4, 3.0f},
    };
    SGRObject model{};
    SGRObject other{};
    int frame = 0;
    for (const auto& f : frames) {
        float block[40] = {f.lighting};
        RMLIGHT_sequenceLight(block);
        gPlayerLightScheme = f.scheme;
        RMPLAYER_lightPerson(&model, gWVWorld.player[3]);
        RMPLAYER_lightPerson(&other, gWVWorld.player[4]);
        EXPECT_EQ(model.lightBlock[0], f.given) << "frame " << frame;
        EXPECT_EQ(other.lightBlock[0], f.given) << "frame " << frame;
        ++frame;
    }
    RMLIGHT_reset();
    STADIUM_setHooks(nullptr);
}

TEST_F(PlayerRender, ACutSceneRaisesTheLevelOfDetailScaleAndTheEarlierValueComesBack) {
    RMPLAYER_enterMatch();
    SGR_setLodScale(1.5f);
    MatchEventBus::Fire(175);
    EXPECT_FLOAT_EQ(SGR_getLodScale(), 3.0f);
    MatchEventBus::Fire(175); // already raised: not saved again
    MatchEventBus::Fire(92);
    EXPECT_FLOAT_EQ(SGR_getLodScale(), 1.5f);
    SGR_setLodScale(1.0f);
}

} // namespace

namespace {

// Head models the asset query's file source knows.
int queryAssetsExists(const char* name) {
    return name && std::strcmp(name, "head7_2_1.o") == 0;
}

// A player whose head, high-detail hair and high level of detail name no head model the scene can
// load (or who is marked for it) takes his fallback head; players with a composed face and the
// manager keep theirs.
TEST(PlayerAssetQuery, APlayerWithoutAHeadModelOfHisOwnTakesHisFallbackHead) {
    ASSERT_TRUE(SCENEBIND_build());
    Tools::SceneSource source;
    source.passCount = 1;
    Tools::SceneNodeSource node;
    node.tag = "hed";
    node.group = "_plr";
    Tools::SceneModelSource head;
    head.name = "head%d_%d_%d.o";
    head.arguments = {"player[3].nHeadTypeID", "player[3].nHairTypeHiDetID", "allplayers.nHighLOD"};
    node.models = {head};
    source.nodes = {node};
    source.steps = {{false, 0, ""}};
    const std::vector<uint8_t> image = Tools::buildCompiledScene(source);
    SGSMScene* scene = SGSM_loadScene(image.data(), image.size(), &SCENEBIND_resolve);
    ASSERT_NE(scene, nullptr) << SGSM_lastSceneError();
    SGSMFileSource files{};
    files.exists = &queryAssetsExists;
    SGSM_setFileSource(&files);

    struct Case {
        int person, headType;
        bool portra, useFallback, keeps;
    };
    const Case cases[] = {
        {3, 7, false, false, true},  // head7_2_1.o exists
        {3, 8, false, false, false}, // head8_2_1.o does not
        {3, 7, false, true, false},  // marked for the fallback
        {4, 7, false, false, false}, // the scene has no head model for player 4 at all
        {5, 8, true, false, true},   // a composed face: not asked
        {25, 8, false, false, true}, // the manager: not asked
    };
    for (const Case& c : cases) {
        gWVWorld = WVWorld{};
        gWVWorld.allplayers.nHighLOD = 1;
        WVPlayer& p = gWVWorld.player[c.person];
        p.nHeadTypeID = c.headType;
        p.nHairTypeHiDetID = 2;
        p.nHairTypeID = p.nHairTextureID = p.nHairColourID = p.nFacialHairStyleID = 9;
        p.bPortraFace = c.portra;
        p.bUseFallbackHead = c.useFallback;
        const int32_t fallback[6] = {-1, -2, -3, -4, -5, -6};
        std::memcpy(p.fallbackHead, fallback, sizeof fallback);
        RMPLAYER_queryAssets(scene);
        const int32_t now[6] = {p.nHeadTypeID,    p.nHairTypeHiDetID, p.nHairTypeID,
                                p.nHairTextureID, p.nHairColourID,    p.nFacialHairStyleID};
        if (c.keeps) {
            EXPECT_EQ(now[0], c.headType) << "person " << c.person;
            EXPECT_EQ(now[5], 9) << "person " << c.person;
        } else {
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(now[k], fallback[k]) << "person " << c.person << " value " << k;
        }
    }
    SGSM_setFileSource(nullptr);
    SGSM_destroyScene(scene);
    SCENEBIND_destroy();
    gWVWorld = WVWorld{};
}

} // namespace
