/*
 * Drives the stadium's scene code with chosen cameras, settings and small built models, then reads
 * back the shared world, the parts' visibility bits and the recorded draw calls. The pitch detail
 * tests need no scene; the others share a fixture that gives each test a cleared world, reset cull
 * state and a camera event hook. Where a test uses a model, it builds it under a node first, and
 * RMSTADIUM_init then finds the tagged parts and named coordinates in it. RMSTADIUM_preRender
 * stands for one frame, so a changed input is checked after calling it again.
 */
#include "scene/stadium/stadium.h"

#include "gfx/model/model.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "scene/stadium/props.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/immediate_batch.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace stadium_rm_test {

using scene_test::triangleModel;
namespace rec = port::gpu::recording;

TEST(PitchDetail, FromTheCameraHeightAndLens) {
    struct Case {
        float eye, lens;
        int value;
    };
    // The value is -s x (sqrt(0.25 + f) x 38 + 58 - 6f), cut toward zero. The third case has the
    // first one's f of 0.1, so 79.88 x 1.4 = 111.8 gives -111.
    const Case cases[] = {
        {0.0f, 1.3f, -79},     // f = 0.1, s = 1: -(sqrt(0.35) x 38 + 58 - 0.6) truncated
        {140.0f, 1.3f, -94},   // f = 1: -(sqrt(1.25) x 38 + 52)
        {0.0f, 0.5f, -111},    // a narrow lens raises s to its limit 1.4
        {99999.0f, 1.3f, -70}, // a high camera's value is held at the top of the range
    };
    for (const Case& c : cases)
        EXPECT_EQ(RMPITCH_detailFromCamera(c.eye, c.lens), c.value) << c.eye << " " << c.lens;
}

// The hook functions take no arguments, so what they answer lives in these globals and a test
// changes an answer by assigning to them.
int gStadiumTestScheme = 0;
int gStadiumTestDetail = 0;
int gStadiumTestLastEvent = 0;
int stadiumTestScheme() {
    return gStadiumTestScheme;
}
int stadiumTestDetail() {
    return gStadiumTestDetail;
}
int stadiumTestLastEvent() {
    return gStadiumTestLastEvent;
}

// Covers three sources of the value: the camera's own figure passed through unchanged, -130 when
// that figure is the neutral 0, and the height and lens formula when the scheme is 10.
TEST(PitchDetail, TheCameraCarriesItUnlessTheFreeCameraFlies) {
    StadiumHooks hooks{};
    hooks.cameraScheme = &stadiumTestScheme;
    hooks.pitchDetail = &stadiumTestDetail;
    STADIUM_setHooks(&hooks);
    gWVWorld = WVWorld{};
    gWVWorld.general.camera.y = 0.0f;
    gWVWorld.general.camera.lens = 1.3f;
    gStadiumTestScheme = 1;
    gStadiumTestDetail = -100;
    RMPITCH_updateDetail();
    EXPECT_EQ(gWVWorld.pitch.nPS2KValue, -100);
    EXPECT_FLOAT_EQ(gWVWorld.pitch.detailtransform.m[3][1], 0.5f);
    gStadiumTestDetail = 0; // neutral
    RMPITCH_updateDetail();
    EXPECT_EQ(gWVWorld.pitch.nPS2KValue, -130);
    // The hook still answers 0 here, yet -130 is not used: eye height 0 and lens 1.3 give -79, as
    // in the first case of the test above.
    gStadiumTestScheme = 10;
    RMPITCH_updateDetail();
    EXPECT_EQ(gWVWorld.pitch.nPS2KValue, -79);
    // There is no fixture to undo this, so the test removes its own hooks before another test
    // runs.
    STADIUM_setHooks(nullptr);
}

class StadiumTest : public scene_test::SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it has to be asked
        // for here before going on without a scene.
        if (HasFatalFailure()) return;
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
        STDCULL_resetForTests();
        keep_.reserve(8);
        gStadiumTestLastEvent = 0;
        StadiumHooks hooks{};
        hooks.cameraLastEvent = &stadiumTestLastEvent;
        STADIUM_setHooks(&hooks);
    }
    // The stadium is purged while the scene still exists; the base fixture takes that down last.
    void TearDown() override {
        RMSTADIUM_purge(nullptr, nullptr);
        STDCULL_resetForTests();
        STADIUM_setHooks(nullptr);
        SceneFixture::TearDown();
    }
    // Builds a model under `object` from bytes that `keep_` owns, so the pointer passed on stays
    // valid until the fixture itself is destroyed, after TearDown.
    SGRPart* Build(SGRObject* object, std::vector<uint8_t> bytes, const char* name) {
        keep_.push_back(std::move(bytes));
        return SGR_buildModel(object, 0, 0, keep_.back().data(), uint32_t(keep_.back().size()),
                              nullptr, name, 0);
    }
    // A name the model does not have also reads as not visible, so a test expecting false must
    // spell the part exactly as it was given to triangleModel.
    static bool partVisible(SGRPart* part, const char* name) {
        const int index = part->model->FindPart(name);
        return index >= 0 && part->model->partVisibility.get()->Test(uint32_t(index));
    }
    std::vector<std::vector<uint8_t>> keep_;
};

// A suffix joins each group whose tag it starts with. "NE" starts with "N" and "NE" but not with
// "E", so that part counts in groups 0 and 4 while group 6 stays empty; "SW" counts in 3 and 5.
// "seats" has no tag and joins none.
TEST_F(StadiumTest, CullTagsPutPartsInEveryGroupTheirSuffixBeginsWith) {
    SettingsDatabase::Instance().SetInt("STADIUM_CULL_ENABLED", 1);
    SGRObject* node = SGR_createObject("stad");
    SGRPart* stand = Build(node,
                           triangleModel("stand",
                                         {"northeast_STDCULLNE", "corner_STDCULLSW", "seats",
                                          "mast_STDCULLX", "lights_STDCULLL"},
                                         {}, 50.0f),
                           "stand");
    ASSERT_NE(stand, nullptr);
    RMSTADIUM_init(node, nullptr);
    const int counts[kStadiumCullGroups] = {1, 0, 0, 1, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < kStadiumCullGroups; ++k)
        EXPECT_EQ(STDCULL_groupCount(k), counts[k]) << k;
    const char* name = nullptr;
    EXPECT_EQ(STDCULL_memberPart(5, 0, &name), stand);
    EXPECT_STREQ(name, "corner_STDCULLSW");

    // Manual mode: a part in two groups follows the group handled last ("S" after "SW").
    STDCULL_setAutomatic(0);
    // Group 3 is switched on and group 5 off, since 0x100 has a low byte of 0. The corner part is
    // in both, so its ending hidden shows that group 5 is applied after group 3.
    STDCULL_setGroupVisible(3, 1);
    STDCULL_setGroupVisible(5, 0x100); // only the low byte counts
    STDCULL_apply();
    EXPECT_FALSE(partVisible(stand, "corner_STDCULLSW"));
    EXPECT_TRUE(partVisible(stand, "northeast_STDCULLNE"));
    EXPECT_TRUE(partVisible(stand, "seats"));

    // Automatic: "X" always, "L" off until the camera has an event.
    STDCULL_setAutomatic(1);
    RMSTADIUM_preRender(node, nullptr);
    EXPECT_TRUE(partVisible(stand, "mast_STDCULLX"));
    EXPECT_FALSE(partVisible(stand, "lights_STDCULLL"));
    // Changing the event alone moves no visibility bit; the following preRender asks the hook
    // again and applies the answer.
    gStadiumTestLastEvent = 157;
    RMSTADIUM_preRender(node, nullptr);
    EXPECT_TRUE(partVisible(stand, "lights_STDCULLL"));
}

// Of the 32 parts, tier0 to tier29 fill group 6 in the order of the model. Hiding the group
// therefore hides tier29 but leaves tier30 and tier31, which belong to no group, as they were
// loaded.
TEST_F(StadiumTest, AGroupHoldsThirtyPartsAndTheRestStayAsLoaded) {
    SettingsDatabase::Instance().SetInt("STADIUM_CULL_ENABLED", 1);
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i)
        names.push_back("tier" + std::to_string(i) + "_STDCULLE");
    SGRObject* node = SGR_createObject("stad");
    SGRPart* stand = Build(node, triangleModel("stand", names, {}, 50.0f), "stand");
    ASSERT_NE(stand, nullptr);
    RMSTADIUM_init(node, nullptr);
    EXPECT_EQ(STDCULL_groupCount(6), kStadiumCullMembers);
    STDCULL_setAutomatic(0);
    STDCULL_setGroupVisible(6, 0);
    STDCULL_apply();
    EXPECT_FALSE(partVisible(stand, "tier29_STDCULLE"));
    EXPECT_TRUE(partVisible(stand, "tier30_STDCULLE"));
    EXPECT_TRUE(partVisible(stand, "tier31_STDCULLE"));
}

// SetUp resets the settings, so the key is absent here. The "L" part would be hidden with culling
// on, because the camera has no event; it stays visible since no group is filled.
TEST_F(StadiumTest, WithoutTheCullKeyEveryPartStaysAsLoaded) {
    SGRObject* node = SGR_createObject("stad");
    SGRPart* stand = Build(node, triangleModel("stand", {"a_STDCULLL"}, {}, 50.0f), "stand");
    RMSTADIUM_init(node, nullptr);
    RMSTADIUM_preRender(node, nullptr);
    EXPECT_EQ(STDCULL_groupCount(8), 0);
    EXPECT_TRUE(partVisible(stand, "a_STDCULLL"));
}

TEST_F(StadiumTest, TheFrustumIsRebuiltOnlyWhenTheViewChangesEnough) {
    SettingsDatabase::Instance().SetInt("STADIUM_CULL_ENABLED", 1);
    SGRObject* node = SGR_createObject("stad");
    Build(node, triangleModel("stand", {"a_STDCULLN"}, {}, 50.0f), "stand");
    RMSTADIUM_init(node, nullptr);
    SGR_setProjection(60.0f, 10.0f, 5000.0f);
    STDCULL_updateFrustum();
    // Later counts are compared with this one, so it does not matter how many rebuilds came
    // before.
    const int first = STDCULL_rebuildCount();
    EXPECT_GE(first, 1);
    // A rise keeps fov + 6: a view wider by less than that does not rebuild.
    SGR_setProjection(64.0f, 10.0f, 5000.0f);
    STDCULL_updateFrustum();
    EXPECT_EQ(STDCULL_rebuildCount(), first);
    // After 60 the kept angle is 66, which covers 64 but not 68. The rebuild at 68 keeps 74, so 72
    // fits again and the count stands still.
    SGR_setProjection(68.0f, 10.0f, 5000.0f);
    STDCULL_updateFrustum();
    EXPECT_EQ(STDCULL_rebuildCount(), first + 1);
    SGR_setProjection(72.0f, 10.0f, 5000.0f);
    STDCULL_updateFrustum();
    EXPECT_EQ(STDCULL_rebuildCount(), first + 1);
    // Any change of the viewport rectangle does.
    SGR_setViewportRect(SGR_getViewportIndex(), 320.0f, 240.0f, 0.0f, 0.0f);
    STDCULL_updateFrustum();
    EXPECT_EQ(STDCULL_rebuildCount(), first + 2);
}

TEST_F(StadiumTest, LightMultipliersAndTheSkyFollowTheView) {
    const std::vector<uint8_t> zero(16, 0);
    SGRObject* node = SGR_createObject("stad");
    SGRPart* stand =
        Build(node,
              triangleModel("stand", {"body"},
                            {{"Coordinate4::LightMul0", zero}, {"Coordinate4::LightMul1", zero}}),
              "stand");
    ASSERT_NE(stand, nullptr);
    RMSTADIUM_init(node, nullptr);
    SGRHandle* mul0 = SGR_bindModelSymbol(stand, "Coordinate4::LightMul0");
    SGRHandle* mul1 = SGR_bindModelSymbol(stand, "Coordinate4::LightMul1");
    // These point at the model's own data, so the later checks see each new weight without binding
    // again. The data starts as zeros, which means the ones read below were written by
    // RMSTADIUM_init.
    const float* m0 = static_cast<const float*>(SGR_handleFirst(mul0));
    const float* m1 = static_cast<const float*>(SGR_handleFirst(mul1));
    ASSERT_TRUE(m0 && m1);
    EXPECT_FLOAT_EQ(m0[0], 1.0f);
    EXPECT_FLOAT_EQ(m0[3], 1.0f);
    EXPECT_FLOAT_EQ(m1[2], 0.0f);
    RMSTADIUM_setLightMix(1.7f); // clamped to 1
    EXPECT_FLOAT_EQ(m0[1], 1.0f);
    EXPECT_FLOAT_EQ(m1[1], 0.0f);

    // With no rotation the eye is the negated translation, and the sky's matrix must carry that
    // position so that the dome stays centred on the camera.
    Matrix44 view;
    MATRIX_identity(&view);
    view.m[3][0] = -10.0f, view.m[3][1] = -200.0f, view.m[3][2] = 30.0f; // eye at (10, 200, -30)
    SGR_setViewMatrix(&view);
    RMSTADIUM_preRender(node, nullptr);
    // The second baked set at full weight every frame.
    EXPECT_FLOAT_EQ(m0[0], 0.0f);
    EXPECT_FLOAT_EQ(m0[3], 1.0f);
    EXPECT_FLOAT_EQ(m1[0], 1.0f);
    EXPECT_FLOAT_EQ(m1[3], 0.0f);
    const Matrix44& sky = gWVWorld.stadium.skytransform;
    EXPECT_FLOAT_EQ(sky.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(sky.m[3][1], 200.0f);
    EXPECT_FLOAT_EQ(sky.m[3][2], -30.0f);
    EXPECT_FLOAT_EQ(sky.m[0][0], 1.0f);
}

TEST_F(StadiumTest, BoardSlotsBindTheirCoordinatesByName) {
    const std::vector<uint8_t> zero(16, 0);
    SGRObject* node = SGR_createObject("stad");
    Build(node,
          triangleModel("boards", {"body"},
                        {{"Coordinate4::BoardA::UVOffset0", zero},
                         {"Coordinate4::BoardA::UVOffset1", zero},
                         {"Coordinate4::BoardB::UVOffset0", zero},
                         {"Coordinate4::Other", zero}}),
          "boards");
    RMSTADIUM_init(node, nullptr);
    const AdboardSlot* slots = ADBOARD_slots();
    ASSERT_NE(slots, nullptr);
    EXPECT_NE(slots[0].uv0, nullptr);
    EXPECT_NE(slots[0].uv1, nullptr);
    EXPECT_NE(slots[1].uv0, nullptr);
    EXPECT_EQ(slots[1].uv1, nullptr); // counted apart: board B has no second layer
    EXPECT_EQ(gRmadUVOffset0[1], slots[1].uv0);
    // TearDown purges once more after this, so the purge has to accept a stadium that is already
    // gone.
    RMSTADIUM_purge(node, nullptr);
    EXPECT_EQ(ADBOARD_slots(), nullptr);
}

TEST_F(StadiumTest, TheSkyQuadFillsTheScreenWhereThereIsNoSkyModel) {
    ASSERT_TRUE(SGSM_initImmediateBatch());
    struct Case {
        int kind, skyModel;
        bool drawn;
    };
    // Kind 3 is tried with and without a sky model, which alone stops the quad; kind 6 gets none
    // even without a model.
    const Case cases[] = {{3, 0, true}, {3, 1, false}, {6, 0, false}, {1, 0, true}};
    for (const Case& c : cases) {
        gWVWorld.general.nLightingType = c.kind;
        gWVWorld.stadium.nSkyEnable = c.skyModel;
        // Clearing the log for each case keeps an earlier case's draw from counting as this one's.
        rec::GetLog().clear();
        RMSTADIUM_renderSkyQuad(nullptr, nullptr);
        const std::vector<PlainVertex> v = LastPlainVertices();
        const bool drawn = !Calls(rec::Op::DrawPrimitiveUP).empty();
        EXPECT_EQ(drawn, c.drawn) << c.kind << " " << c.skyModel;
        if (!drawn) continue;
        // Two triangles of three corners each, the last corner being the screen's far one.
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[0].colour, RMSTADIUM_skyColour(c.kind));
        EXPECT_FLOAT_EQ(v[5].x, SGR_getScreenWidth());
        EXPECT_FLOAT_EQ(v[5].y, SGR_getScreenHeight());
    }
    EXPECT_EQ(RMSTADIUM_skyColour(3), 0xFF191926u);
    SGSM_releaseImmediateBatch();
}

} // namespace stadium_rm_test
