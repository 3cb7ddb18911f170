// Draw arrays on the recording device: variables bound by name, the counts each draw hands the
// method, the limits, and refusals.
#include "gfx/device/viewport.h"
#include "gfx/draw/draw_array.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/tests/render_method_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using gfx_test::rec::Op;
using QVGL::DrawArray;

class DrawArrays : public gfx_test::RenderMethods {
  protected:
    void SetUp() override {
        RenderMethods::SetUp();
        array_.Init();
        ASSERT_TRUE(array_.SetRenderMethod(Instance("Gouraud")));
        ASSERT_EQ(array_.VariableCount(), 8u);
        ASSERT_TRUE(array_.SetDrawInfoVariable("Parameters"));
        ASSERT_TRUE(array_.SetIndexCountVariable("Indices"));
        state_.SetDefaults();
        state_.SetPrimitiveType(4);
        ASSERT_TRUE(array_.SetUserVariable("State", &state_, 0));
        for (const char* m : {"ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix"})
            ASSERT_TRUE(array_.SetUserVariable(m, identity_, 0));
        ASSERT_TRUE(array_.SetUserVariable("InterleavedVertices", vertices_.data(), 16));
        ASSERT_TRUE(array_.SetUserVariable("Indices", indices_.data(), 2));
        ASSERT_EQ(array_.SetPrimType(4), 1);
        gfx_test::rec::GetLog().clear();
    }
    void TearDown() override {
        array_.Release();
        RenderMethods::TearDown();
    }
    int32_t CountOf(int variable) const { return array_.Block()->slots[variable].count; }
    bool Drew(const std::string& call) const {
        const std::vector<std::string> draws = Calls(Op::DrawIndexedPrimitive);
        return std::find(draws.begin(), draws.end(), call) != draws.end();
    }

    DrawArray array_;
    QVGL::GeoPrimState state_;
    const float identity_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<float> vertices_ = std::vector<float>(4 * 20000, 0.0f);
    std::vector<uint16_t> indices_ = std::vector<uint16_t>(20000, 0);
};

TEST_F(DrawArrays, PrimitiveTypesAndTheVerticesTheyShare) {
    const struct {
        uint32_t type;
        int result;
        uint32_t shared;
    } cases[] = {{1, 1, 0}, {2, 1, 0}, {4, 1, 0}, {3, 1, 1}, {5, 1, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(array_.SetPrimType(c.type), c.result);
        EXPECT_EQ(array_.PrimType(), c.type);
        EXPECT_EQ(array_.SharedVertices(), c.shared);
        EXPECT_EQ(array_.StripLimit(), DrawArray::kLimit - c.shared);
    }
    for (uint32_t refused : {0u, 6u, 7u}) {
        EXPECT_EQ(array_.SetPrimType(refused), 0);
        EXPECT_EQ(array_.PrimType(), 5u);
    }
}

TEST_F(DrawArrays, DrawsHandTheMethodTheirCounts) {
    ASSERT_TRUE(array_.Draw(100, 0));
    // An index count of 0 takes the vertex count; the arrays changed since the last draw.
    EXPECT_EQ(std::vector<uint32_t>(array_.DrawCounts(), array_.DrawCounts() + 4),
              (std::vector<uint32_t>{100, 100, 0, 0}));
    EXPECT_EQ(CountOf(6), 100); // InterleavedVertices
    EXPECT_EQ(CountOf(7), 100); // Indices
    EXPECT_EQ(CountOf(5), 1);   // State: a single value
    EXPECT_TRUE(Drew("DrawIndexedPrimitive(4,0,100,0,33)"));

    gfx_test::rec::GetLog().clear();
    ASSERT_TRUE(array_.Draw(20000, 300));
    EXPECT_EQ(array_.VertexCount(), 20000u);
    EXPECT_EQ(array_.DrawCounts()[1], 16384u);
    EXPECT_EQ(array_.DrawCounts()[0], 300u);
    EXPECT_EQ(array_.DrawCounts()[3], 1u); // nothing changed since the last draw
    EXPECT_EQ(CountOf(6), 16384);
    EXPECT_EQ(CountOf(7), 300);
    EXPECT_TRUE(Drew("DrawIndexedPrimitive(4,0,16384,0,100)"));
}

TEST_F(DrawArrays, RefusalsChangeNothing) {
    array_.Lock();
    EXPECT_FALSE(array_.Draw(10, 0));
    array_.Unlock();
    EXPECT_TRUE(array_.Draw(10, 0));
    EXPECT_EQ(array_.DrawCounts()[3], 0u); // the lock marked the arrays changed
    EXPECT_FALSE(array_.SetUserVariable("Colours", vertices_.data(), 4));
    EXPECT_FALSE(array_.SetDrawInfoVariable("parameters")); // names match exactly
    EXPECT_FALSE(array_.SetIndexCountVariable(nullptr));
}

TEST_F(DrawArrays, TheArraysMatrixIsTheModelMatrixOfItsDraws) {
    Matrix44 world;
    QVGL::MatrixSetTranslation(&world, 1.0f, 2.0f, 3.0f);
    array_.SetMatrix(world);
    ASSERT_TRUE(array_.Draw(3, 0));
    EXPECT_EQ(QVGL::ViewPort::gpModelMatrix.m[3][1], 2.0f);
    EXPECT_EQ(QVGL::Runner::GetCopyIndex(), 0u);
}

TEST_F(DrawArrays, AnArrayHeldByAnotherModelDrawsUnderItsMatrixWithTheLastCounts) {
    ASSERT_TRUE(array_.Draw(100, 0));
    QVGL::DynamicModel outer;
    outer.Init();
    outer.matrix[13] = 7.0f; // a translation along y
    const int32_t index = outer.AddRenderMethod(nullptr);
    ASSERT_GE(index, 0);
    outer.drawArrays[index] = &array_;
    gfx_test::rec::GetLog().clear();
    outer.Submit();
    // One draw, with the counts of the array's last draw: the array is not drawn again
    // through its own model.
    EXPECT_EQ(Calls(Op::DrawIndexedPrimitive),
              std::vector<std::string>{"DrawIndexedPrimitive(4,0,100,0,33)"});
    EXPECT_EQ(QVGL::ViewPort::gpModelMatrix.m[3][1], 7.0f);
    EXPECT_EQ(array_.GetModel().matrix[13], 7.0f); // kept for the array's own later draws
    EXPECT_EQ(array_.DrawCounts()[3], 1u);
    // Releasing the model releases the arrays it holds.
    outer.Release();
    EXPECT_EQ(array_.Block(), nullptr);
    EXPECT_EQ(array_.GetModel().count, 0u);
}

} // namespace
