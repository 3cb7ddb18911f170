// Shader records share one device shader among identical token streams and survive a reset.
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/effect/shader_records.h"

namespace {

using namespace gfx_test;
using port::gpu::VSD_END;
using port::gpu::VSD_REG;
using port::gpu::VSD_STREAM;

const uint32_t kDeclaration[] = {VSD_STREAM(0), VSD_REG(0, 2), VSD_REG(5, 4), VSD_END};
// The same as kDeclaration up to the third word, where this one ends, so a comparison has to go
// past the common start to tell them apart.
const uint32_t kOther[] = {VSD_STREAM(0), VSD_REG(0, 2), VSD_END};

class ShaderRecords : public RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
    }
};

TEST_F(ShaderRecords, IdenticalTokensShareOneDeviceShaderDeletedOnce) {
    // Taken before the records exist, so that shaders already alive after set-up do not disturb
    // the comparison at the end.
    const int live = rec::LiveShaders();
    QVGL::VertexShaderRecord a{}, b{};
    rec::GetLog().clear();
    ASSERT_TRUE(a.Init(kDeclaration, nullptr, 0));
    ASSERT_TRUE(b.Init(kDeclaration, nullptr, 0));
    EXPECT_EQ(rec::GetLog().count(rec::Op::CreateVertexShader), 1u);
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_EQ(*a.sharedCount, 2u);
    // The record that created the shader goes first: the count falls from 2 to 1 and the handle
    // must survive for b.
    a.Release();
    EXPECT_EQ(rec::GetLog().count(rec::Op::DeleteVertexShader), 0u);
    b.Release();
    EXPECT_EQ(Calls(rec::Op::DeleteVertexShader).size(), 1u);
    EXPECT_EQ(rec::LiveShaders(), live);
}

// Both functions are null with length 0, so the declarations alone keep the two records apart.
TEST_F(ShaderRecords, DifferentDeclarationsOrFunctionLengthsGetTheirOwnShaders) {
    QVGL::VertexShaderRecord a{}, b{};
    rec::GetLog().clear();
    a.Init(kDeclaration, nullptr, 0);
    b.Init(kOther, nullptr, 0);
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(rec::GetLog().count(rec::Op::CreateVertexShader), 2u);
    a.Release();
    b.Release();
}

TEST_F(ShaderRecords, AFailedCreationIsReportedAndHoldsNoHandle) {
    // The device runs no programmable vertex shaders: a function is refused.
    const uint32_t function[] = {0xFFFE0101u, 0x0000FFFFu};
    QVGL::VertexShaderRecord r{};
    EXPECT_FALSE(r.Init(kDeclaration, function, 2));
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.sharedCount, nullptr);
    // Releasing after a failed Init must be harmless: there is no count to lower and no handle to
    // delete.
    r.Release();
    EXPECT_EQ(rec::GetLog().count(rec::Op::DeleteVertexShader), 0u);
    QVGL::PixelShaderRecord p{};
    EXPECT_FALSE(p.Init(function));
    EXPECT_EQ(p.handle, 0u);
    p.Release();
    EXPECT_EQ(rec::GetLog().count(rec::Op::DeletePixelShader), 0u);
}

TEST_F(ShaderRecords, AResetSharesAgainAndLeavesExternalRecords) {
    QVGL::VertexShaderRecord a{}, b{}, external{};
    a.Init(kDeclaration, nullptr, 0);
    b.Init(kDeclaration, nullptr, 0);
    external.InitExternal(0x142);
    QVGL::ReleaseVertexShaders();
    EXPECT_EQ(a.handle, 0u);
    EXPECT_EQ(external.handle, 0x142u);
    EXPECT_EQ(rec::LiveShaders(), 0);
    QVGL::RecreateVertexShaders();
    // The external record is skipped and b, linked after a, is met first and creates the shader; a
    // then finds b's tokens and shares it, which starts a new count and brings it to 2.
    EXPECT_NE(a.handle, 0u);
    EXPECT_EQ(a.handle, b.handle);
    ASSERT_NE(a.sharedCount, nullptr);
    EXPECT_EQ(*a.sharedCount, 2u);
    EXPECT_EQ(external.handle, 0x142u);
    // The records are locals on a global list, so each must unlink itself before the test returns.
    a.Release();
    b.Release();
    external.Release();
}

} // namespace
