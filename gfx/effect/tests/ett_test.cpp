// Effect objects choose, for every slot, the first technique that the device can run.
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/device/texture_stage_block.h"
#include "gfx/effect/ett.h"

#include <vector>

namespace {

using namespace gfx_test;
using Words = std::vector<uint32_t>;

// A description of one technique per entry: {slot, technique assignments, pass assignments}
// (each pass holds exactly three assignments; a 0 word is an empty one).
struct Technique {
    uint32_t slot;
    Words assignments;
    uint32_t assignmentCount;
    Words pass;
};

Words describe(uint32_t slots, const std::vector<Technique>& techniques) {
    Words w = {slots, 0, 0, uint32_t(techniques.size())};
    for (const Technique& t : techniques) {
        w.insert(w.end(), {t.slot, t.assignmentCount, 0});
        w.insert(w.end(), t.assignments.begin(), t.assignments.end());
        w.insert(w.end(), {1, 0, 0, 0, 0});
        w.insert(w.end(), t.pass.begin(), t.pass.end());
    }
    return w;
}

const Words kEmptyPass = {0, 0, 0};

class Effects : public RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
    }
    void Configure() override {
        // No destination-alpha blend factors on this adapter.
        rec::Adapter().caps.DestBlendCaps = 0x1FFF & ~(1u << 7) & ~(1u << 6);
    }
    ETTObject* Make(const Words& description) {
        ETTObject* e = ETTObject::Construct(description.data());
        effects_.push_back(e);
        return e;
    }
    void TearDown() override {
        for (ETTObject* e : effects_)
            ETTObject::Destroy(e);
        RecordingDisplay::TearDown();
    }
    std::vector<ETTObject*> effects_;
};

TEST_F(Effects, ATechniqueNeedingAMissingBlendFactorIsSkipped) {
    const Words invDestAlpha = {5, 56, 8, 0, 0};
    const Words one = {5, 56, 2, 0, 0};
    ETTObject* e = Make(describe(1, {{1, {}, 0, invDestAlpha}, {1, {}, 0, one}}));
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->TechniqueValid(0));
    EXPECT_TRUE(e->TechniqueValid(1));
    EXPECT_EQ(e->GetSelectedIndex(0), 1);
}

TEST_F(Effects, APixelShaderAboveTheDevicesVersionInvalidatesItsTechnique) {
    const Words pixelShader = {7, 0, 0x0101};
    ETTObject* e = Make(describe(1, {{1, pixelShader, 1, kEmptyPass}, {1, {}, 0, kEmptyPass}}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSelectedIndex(0), 1);
    uint32_t passes = 0;
    e->BeginTechnique(&passes, nullptr, nullptr);
    EXPECT_EQ(passes, 1u);
}

TEST_F(Effects, ASlotWithoutAValidTechniqueTakesTheNextValidOne) {
    const Words bad = {5, 56, 8, 0, 0};
    ETTObject* e = Make(describe(2, {{1, {}, 0, bad}, {2, {}, 0, kEmptyPass}}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSelectedIndex(0), 1);
    EXPECT_EQ(e->GetSelectedIndex(1), 1);
    EXPECT_EQ(e->GetSelectedIndex(2), -1);
}

// A stage block whose one stage writes its result to the temporary register.
Words tempResultBlock() {
    Words w = {4};
    Words values(QVGL::TextureStageStateBlock::kStates * QVGL::TextureStageStateBlock::kStages, 0);
    auto set = [&](int state, uint32_t v) {
        values[size_t(state * QVGL::TextureStageStateBlock::kStages)] = v;
    };
    set(0, port::gpu::TOP_SELECTARG1);
    set(1, port::gpu::TA_CURRENT);
    set(2, port::gpu::TA_DIFFUSE);
    set(3, port::gpu::TA_CURRENT);
    set(4, port::gpu::TOP_SELECTARG1);
    set(5, port::gpu::TA_CURRENT);
    set(6, port::gpu::TA_DIFFUSE);
    set(7, port::gpu::TA_CURRENT);
    set(8, port::gpu::TA_TEMP);
    w.insert(w.end(), values.begin(), values.end());
    w.push_back(0); // the last stage
    return w;
}

// The temporary register needs the device's TSSARGTEMP bit; a device that reports it runs the
// technique, one that lacks it (whatever else it reports) takes the next.
TEST_F(Effects, ATechniqueWritingTheTemporaryRegisterNeedsItsCapability) {
    ETTObject* e =
        Make(describe(1, {{1, tempResultBlock(), 1, kEmptyPass}, {1, {}, 0, kEmptyPass}}));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->TechniqueValid(0));
    EXPECT_EQ(e->GetSelectedIndex(0), 0);
}

class EffectsWithoutTemporaryRegister : public Effects {
  protected:
    void Configure() override {
        Effects::Configure();
        port::gpu::Caps& caps = rec::Adapter().caps;
        caps.PrimitiveMiscCaps &= ~port::gpu::PMISCCAPS_TSSARGTEMP;
        caps.PrimitiveMiscCaps |= 0x00010000u; // a bit that says nothing of the register
    }
};

TEST_F(EffectsWithoutTemporaryRegister, ATechniqueWritingTheTemporaryRegisterIsSkipped) {
    ETTObject* e =
        Make(describe(1, {{1, tempResultBlock(), 1, kEmptyPass}, {1, {}, 0, kEmptyPass}}));
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->TechniqueValid(0));
    EXPECT_EQ(e->GetSelectedIndex(0), 1);
}

TEST_F(Effects, APassTheDeviceCannotValidateIsInvalid) {
    rec::FailValidate(1);
    ETTObject* e = Make(describe(1, {{1, {}, 0, kEmptyPass}, {1, {}, 0, kEmptyPass}}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSelectedIndex(0), 1);
}

// A method drawn without a texture (a goal frame after a kit) must not sample the texture the
// previous draw left on the stage.
TEST_F(Effects, AStageGivenNoTextureDropsTheTextureLeftOnIt) {
    const Words stage0TakesSlot0 = {3, 0, 0, 0, 0};
    ETTObject* e = Make(describe(1, {{1, {}, 0, stage0TakesSlot0}}));
    ASSERT_NE(e, nullptr);
    int kitLeftOver = 0;
    QVGL::StageTextures::Set(0, &kitLeftOver);
    rec::GetLog().clear();
    const void* textures[8] = {};
    uint32_t passes = 0;
    e->BeginTechnique(&passes, nullptr, textures);
    ASSERT_EQ(passes, 1u);
    e->ApplyPass(0, nullptr, textures);
    EXPECT_EQ(QVGL::StageTextures::Get(0), nullptr);
    EXPECT_EQ(Calls(rec::Op::SetTexture), (std::vector<std::string>{"SetTexture(0)"}));
}

} // namespace
