// Primitive batches on the recording device: when they flush, and how strips and fans go on
// across a full buffer.
#include "gfx/device/tests/recording_display.h"
#include "gfx/draw/prim_batch.h"
#include "gfx/render/render_layer.h"
#include "gfx/texture/tar.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using gfx_test::rec::Op;
using QVGL::BatchVertex;
using QVGL::PrimBatch;
using QVGL::TexPrimBatch;

constexpr uint32_t kFull = PrimBatch::kCapacity;

class PrimBatches : public gfx_test::RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
        batch_.Init();
        ASSERT_TRUE(batch_.Create());
        textured_.Init();
        ASSERT_TRUE(textured_.Create());
        gfx_test::rec::GetLog().clear();
    }
    void TearDown() override {
        batch_.Release();
        textured_.Release();
        RecordingDisplay::TearDown();
    }
    // Vertex i of a run: its index in x, so that the vertex memory shows where it came from.
    void Add(uint32_t i) { batch_.AddVertex(float(i), 2.0f * float(i % 100), 0.5f, 1.0f, i); }
    static std::vector<std::string> Draws() { return Calls(Op::DrawPrimitiveUP); }

    PrimBatch batch_;
    TexPrimBatch textured_;
};

TEST_F(PrimBatches, PointsFlushWhenTheBufferIsFullAndTheNextWaits) {
    batch_.SetPrimType(1);
    for (uint32_t i = 0; i < kFull - 1; ++i)
        Add(i);
    EXPECT_TRUE(Draws().empty());
    Add(kFull - 1);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(1,16384,16)"});
    Add(kFull);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(batch_.Count(), 1u);
    EXPECT_EQ(batch_.Vertices()[0].x, float(kFull));
    batch_.Flush();
    EXPECT_EQ(Draws().back(), "DrawPrimitiveUP(1,1,16)");
}

TEST_F(PrimBatches, TriangleStripsJoinAcrossFlushes) {
    batch_.SetPrimType(5);
    for (uint32_t i = 0; i < kFull; ++i)
        Add(i);
    // The first draw took 16384 vertices; the next starts with the two the seam shares.
    ASSERT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(5,16382,16)"});
    ASSERT_EQ(batch_.Count(), 2u);
    EXPECT_EQ(batch_.Vertices()[0].x, float(kFull - 2));
    EXPECT_EQ(batch_.Vertices()[1].x, float(kFull - 1));
    EXPECT_EQ(batch_.Vertices()[1].colour, kFull - 1);
    for (uint32_t i = kFull; i < 20000; ++i)
        Add(i);
    batch_.End();
    // 19998 triangles in all: none lost or doubled at the seam.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawPrimitiveUP(5,16382,16)",
                                                 "DrawPrimitiveUP(5,3616,16)"}));
}

TEST_F(PrimBatches, StripsAndFansKeepTheirSharedVertices) {
    struct Case {
        uint32_t type;
        std::vector<float> kept; // x of the vertices the next draw starts with
        const char* firstDraw;
    };
    const Case cases[] = {
        {3, {float(kFull - 1)}, "DrawPrimitiveUP(3,16383,16)"},
        {6, {0.0f, float(kFull - 1)}, "DrawPrimitiveUP(6,16382,16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gfx_test::rec::GetLog().clear();
        batch_.SetPrimType(c.type);
        for (uint32_t i = 0; i < kFull; ++i)
            Add(i);
        EXPECT_EQ(Draws(), std::vector<std::string>{c.firstDraw});
        ASSERT_EQ(batch_.Count(), c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(batch_.Vertices()[k].x, c.kept[k]);
        batch_.End();
        EXPECT_EQ(batch_.Count(), 0u);
    }
}

TEST_F(PrimBatches, ListsFlushOnWholePrimitivesNearTheEnd) {
    // Triangle lists flush at 16383 (a whole number of triangles), line lists at 16384.
    const std::pair<uint32_t, const char*> cases[] = {{4, "DrawPrimitiveUP(4,5461,16)"},
                                                      {2, "DrawPrimitiveUP(2,8192,16)"}};
    for (const auto& [type, draw] : cases) {
        gfx_test::rec::GetLog().clear();
        batch_.SetPrimType(type);
        for (uint32_t i = 0; i < kFull; ++i)
            Add(i);
        EXPECT_EQ(Draws(), std::vector<std::string>{draw});
        batch_.Flush();
    }
}

TEST_F(PrimBatches, ChangesOfTypeTextureAndEndsFlush) {
    batch_.SetPrimType(2);
    Add(0);
    Add(1);
    batch_.SetPrimType(2); // the same type: nothing happens
    EXPECT_TRUE(Draws().empty());
    batch_.End(); // the untextured batch ends line lists
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP(2,1,16)"});

    gfx_test::rec::GetLog().clear();
    textured_.SetPrimType(2);
    textured_.AddVertex(0, 0, 0, 1, 0xFFFFFFFFu, 1, 1, 1);
    textured_.AddVertex(4, 0, 0, 2, 0xFFFFFFFFu, 1, 2, 2);
    textured_.End(); // the textured batch does not
    EXPECT_TRUE(Calls(Op::DrawPrimitiveUP).empty());
    // Positions are divided by w and texture coordinates by q.
    EXPECT_EQ(textured_.Vertices()[1].x, 2.0f);
    EXPECT_EQ(textured_.Vertices()[1].u, 0.5f);
    EXPECT_EQ(textured_.Vertices()[1].v, 1.0f);
    textured_.SetTexture(nullptr);
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP), std::vector<std::string>{"DrawPrimitiveUP(2,1,24)"});
    textured_.Flush(); // nothing left: no draw
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP).size(), 1u);
}

TEST_F(PrimBatches, AFlushSetsItsOwnFormatTransformsAndStates) {
    batch_.SetPrimType(4);
    for (uint32_t i = 0; i < 3; ++i)
        Add(i);
    batch_.Flush();
    const std::vector<std::string> calls = Calls();
    auto has = [&](const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) != calls.end();
    };
    EXPECT_TRUE(has("SetVertexShader(66)"));         // position and diffuse
    EXPECT_TRUE(has("SetRenderState(22,1)"));        // culling off
    EXPECT_TRUE(has("SetTextureStageState(0,1,3)")); // colour: the diffuse argument
    EXPECT_EQ(Calls(Op::SetTransform).size(), 3u);
    EXPECT_EQ(calls.back(), "DrawPrimitiveUP(4,1,16)");
}

TEST_F(PrimBatches, ATypeWithoutRulesNeverWritesPastTheBuffer) {
    batch_.SetPrimType(0); // no row in the device's table: its draws are refused
    for (uint32_t i = 0; i <= kFull; ++i)
        Add(i);
    EXPECT_EQ(batch_.Count(), 1u);
    EXPECT_TRUE(Draws().empty());
}

} // namespace
