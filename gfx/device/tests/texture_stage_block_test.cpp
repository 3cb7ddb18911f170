// Texture-stage blocks: only changed stage states are sent, and stages past the block's last
// are switched off.
#include "gfx/device/tests/recording_display.h"
#include "gfx/device/texture_stage_block.h"

namespace {

using namespace gfx_test;

class StageBlocks : public RecordingDisplay {};

TEST_F(StageBlocks, DefaultBlockAfterAResetSendsNothing) {
    QVGL::ResetTextureStageStates();
    // The reset sends a full set of states, so the log is emptied before the block, now equal to
    // the device copy, is applied.
    rec::GetLog().clear();
    QVGL::TextureStageStateBlock block;
    block.Init();
    block.Apply();
    EXPECT_TRUE(rec::GetLog().calls.empty());
}

TEST_F(StageBlocks, SelectingDiffuseUnbindsTheStageTexture) {
    int texture = 0;
    QVGL::StageTextures::Set(1, &texture);
    QVGL::TextureStageStateBlock block;
    block.Init();
    block.lastStage = 1;
    block.values[0][1] = port::gpu::TOP_SELECTARG1; // colour operation
    block.values[2][1] = port::gpu::TA_DIFFUSE;     // colour argument 1
    block.Apply();
    // Apply walks the states in index order: the colour operation goes out first, the texture is
    // unbound at once because the block already names diffuse as argument 1, and the argument
    // itself follows.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTextureStageState(1,1,2)", "SetTexture(1)",
                                                 "SetTextureStageState(1,2,0)"}));
    EXPECT_EQ(QVGL::StageTextures::Get(1), nullptr);
}

TEST_F(StageBlocks, PixelShaderBlocksTheStages) {
    const uint32_t shader = 5;
    QVGL::Device::SetPixelShader(&shader);
    rec::GetLog().clear();
    QVGL::TextureStageStateBlock block;
    block.Init();
    block.values[0][0] = port::gpu::TOP_SELECTARG2;
    block.Apply();
    EXPECT_TRUE(rec::GetLog().calls.empty());
    // The device copy must keep the old operation too; had it taken the new one, an Apply after
    // the shader is cleared would skip the state as already sent.
    EXPECT_EQ(QVGL::DeviceTextureStageStates().values[0][0], uint32_t(port::gpu::TOP_MODULATE));
    QVGL::Device::ClearPixelShader();
}

TEST_F(StageBlocks, StagesPastTheLastAreDisabledOnlyWhenNeeded) {
    QVGL::TextureStageStateBlock two;
    two.Init();
    two.lastStage = 1;
    two.values[0][1] = port::gpu::TOP_MODULATE;
    two.Apply();
    rec::GetLog().clear();
    QVGL::TextureStageStateBlock one;
    one.Init();
    one.Apply();
    // Just the colour operation of stage 1 differs: its alpha operation, transform flags and
    // coordinate index had their switched-off values in the first block as well.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTextureStageState(1,1,1)"}));
}

class TwoStageDevice : public RecordingDisplay {
    void Configure() override { rec::Adapter().caps.MaxTextureBlendStages = 2; }
};

TEST_F(TwoStageDevice, ApplyAllSendsEveryStateOfTheAvailableStagesOnly) {
    QVGL::TextureStageStateBlock block;
    block.Init();
    block.ApplyAll();
    // Stages 0 and 1 send 17 states and the other six send three, 34 + 18 = 52 calls. Index 34 is
    // therefore the first call for stage 2.
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetTextureStageState), 2u * 17u + 6u * 3u);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls[34], "SetTextureStageState(2,1,1)");
    EXPECT_EQ(calls[35], "SetTextureStageState(2,4,1)");
    EXPECT_EQ(calls[36], "SetTextureStageState(2,11,2)");
}

} // namespace
