// The device state cache: redundant shader, stream, index and texture-factor changes are
// filtered, draws are counted, and draws on a lost device or of an unknown type are refused.
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/buffer_manager.h"

namespace {

using namespace gfx_test;
using QVGL::Device::kDeviceLost;
using QVGL::Device::kInvalidCall;

// Four floats and a 32-bit colour make 20 bytes, the stride that the expected draw calls below end
// with.
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class DeviceLayer : public RecordingDisplay {};

TEST_F(DeviceLayer, SameStreamTwiceSendsOnceAndAUserDrawForgetsStreamZero) {
    QVGL::VertexBuffer* a = QVGL::CreateVertexBuffer(256, 20, 0, 0x44, true, 0);
    ASSERT_NE(a, nullptr);
    QVGL::Device::ResetCounters();
    rec::GetLog().clear();
    QVGL::Device::SetStreamSource(0, a);
    QVGL::Device::SetStreamSource(0, a);
    // The cache is kept per stream: the same buffer on stream 1 is a new binding, so two of the
    // three calls reach the device.
    QVGL::Device::SetStreamSource(1, a);
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetStreamSource), 2u);
    EXPECT_EQ(QVGL::Device::GetStreamChanges(), 2u);

    const Vertex v[3] = {};
    QVGL::Device::SetPrimitiveType(4);
    // Direct3D unbinds stream 0 after a draw from user memory. The cache has to forget that stream
    // as well, or the next SetStreamSource would be filtered and leave the device without its
    // buffer.
    QVGL::Device::DrawPrimitiveUP(3, v, sizeof(Vertex));
    rec::GetLog().clear();
    QVGL::Device::SetStreamSource(0, a);
    QVGL::Device::SetStreamSource(1, a);
    EXPECT_EQ(Calls(rec::Op::SetStreamSource).size(), 1u);
    // A prefix match: the one call sent must be for stream 0, because stream 1 was untouched by
    // the draw and stays filtered.
    EXPECT_EQ(Calls(rec::Op::SetStreamSource)[0].rfind("SetStreamSource(0,", 0), 0u);
    QVGL::ReleaseVertexBuffer(&a, 0);
    EXPECT_EQ(a, nullptr);
}

TEST_F(DeviceLayer, IndicesAreSentWhenEitherMemberOfThePairChanges) {
    QVGL::IndexBuffer* ib = QVGL::CreateIndexBuffer(64, true, 0);
    QVGL::Device::SetIndexBuffer(ib);
    QVGL::Device::SetBaseVertexIndex(0);
    // The two setters only record what is wanted; this call compares the buffer and base index
    // with what was last applied and sends them on a difference.
    QVGL::Device::ApplyIndices();
    QVGL::Device::ApplyIndices();
    // Same buffer, new base index: this accounts for the second of the two calls expected.
    QVGL::Device::SetBaseVertexIndex(8);
    QVGL::Device::ApplyIndices();
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetIndices), 2u);
    QVGL::DestroyIndexBuffer(&ib);
    EXPECT_EQ(QVGL::Device::GetPendingIndexBuffer(), nullptr);
    // A buffer destroyed while applied is forgotten as applied too: the next buffer (whose
    // record may take the freed one's place) is sent, not taken for the one the device had.
    QVGL::IndexBuffer* next = QVGL::CreateIndexBuffer(64, true, 0);
    QVGL::Device::SetIndexBuffer(next);
    // Repeats the base index applied last, so only the new buffer can cause the third call.
    QVGL::Device::SetBaseVertexIndex(8);
    QVGL::Device::ApplyIndices();
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetIndices), 3u);
    QVGL::DestroyIndexBuffer(&next);
}

TEST_F(DeviceLayer, UserPointerDrawsDerivePrimitiveCountsFromTheTable) {
    struct Case {
        uint32_t type, vertices, primitives;
    };
    // Per type the count is n, n/2, n-1, n/3, n-2 and n-2: six vertices make 3 primitives for type
    // 2, 2 for type 4 and 4 for type 5.
    const Case cases[] = {{1, 7, 7}, {2, 6, 3}, {3, 4, 3}, {4, 6, 2}, {5, 6, 4}, {6, 5, 3}};
    const Vertex v[8] = {};
    for (const Case& c : cases) {
        QVGL::Device::ResetCounters();
        rec::GetLog().clear();
        QVGL::Device::SetPrimitiveType(c.type);
        EXPECT_EQ(QVGL::Device::DrawPrimitiveUP(c.vertices, v, sizeof(Vertex)), 1);
        EXPECT_EQ(QVGL::Device::GetVerticesDrawn(), c.vertices);
        EXPECT_EQ(QVGL::Device::GetPrimitivesDrawn(), c.primitives) << "type " << c.type;
        EXPECT_EQ(Calls(rec::Op::DrawPrimitiveUP)[0], "DrawPrimitiveUP(" + std::to_string(c.type) +
                                                          "," + std::to_string(c.primitives) +
                                                          ",20)");
    }
}

// A type outside the table has no divisor: the draw is refused, nothing is sent or counted.
TEST_F(DeviceLayer, UnknownPrimitiveTypeIsRefusedWithoutDividing) {
    const Vertex v[6] = {};
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    // 0 and 7 lie just outside the known types 1 to 6, and the largest value catches a table
    // lookup without an upper bound.
    for (uint32_t type : {0u, 7u, 0xFFFFFFFFu}) {
        QVGL::Device::ResetCounters();
        rec::GetLog().clear();
        // Setting the type is not where the refusal is expected; each of the three draws has to
        // check it.
        QVGL::Device::SetPrimitiveType(type);
        EXPECT_EQ(QVGL::Device::DrawPrimitiveUP(6, v, sizeof(Vertex)), kInvalidCall);
        EXPECT_EQ(QVGL::Device::DrawIndexedPrimitiveUP(0, 6, v, sizeof(Vertex), 6, indices),
                  kInvalidCall);
        EXPECT_EQ(QVGL::Device::DrawPrimitive(0, 6, 2), kInvalidCall);
        EXPECT_EQ(QVGL::Device::GetDrawCalls(), 0u);
        // The log was emptied after the previous type, so even a stream or index call sent ahead
        // of the refusal would show here.
        EXPECT_TRUE(rec::GetLog().calls.empty());
    }
}

TEST_F(DeviceLayer, DrawsWhileTheDeviceIsLostAreSkippedAndNotCounted) {
    const Vertex v[3] = {};
    QVGL::Device::SetPrimitiveType(4);
    QVGL::Device::ResetCounters();
    // The device goes on answering "lost" for ten tests, so it does not come back between the two
    // draws.
    rec::LoseDevice(10);
    EXPECT_EQ(QVGL::Device::DrawPrimitiveUP(3, v, sizeof(Vertex)), kDeviceLost);
    EXPECT_EQ(QVGL::Device::DrawIndexedPrimitive(0, 3, 0, 3, 1), kDeviceLost);
    // Both draws return early, and the counters must keep to what really reached the device.
    EXPECT_EQ(QVGL::Device::GetDrawCalls(), 0u);
    EXPECT_EQ(QVGL::Device::GetVerticesDrawn(), 0u);
    EXPECT_EQ(rec::GetLog().count(rec::Op::DrawPrimitiveUP), 0u);
}

TEST_F(DeviceLayer, ShadersAndTextureFactorAreFilteredAndResetSendsTheFactor) {
    const uint32_t fvf = 0x144, ps = 0;
    QVGL::Device::ResetCounters();
    QVGL::Device::SetVertexShader(&fvf);
    // Passes by value what the line above passed by pointer. Both go through one cached value, so
    // only one change is counted.
    QVGL::Device::SetVertexShaderHandle(fvf);
    QVGL::Device::SetPixelShader(&ps); // already 0: nothing
    QVGL::Device::SetTextureFactor(0x80808080u);
    QVGL::Device::SetTextureFactor(0x80808080u);
    EXPECT_EQ(QVGL::Device::GetVertexShaderChanges(), 1u);
    EXPECT_EQ(QVGL::Device::GetPixelShaderChanges(), 0u);
    rec::GetLog().clear();
    // The reset itself sends the white factor and remembers it. The set that follows is therefore
    // filtered, and the one logged call comes from the reset.
    QVGL::Device::ResetStateCache();
    QVGL::Device::SetTextureFactor(0xFFFFFFFFu);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(60,0xffffffff)"}));
}

} // namespace
