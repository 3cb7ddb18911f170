// Dynamic vertex buffers: regions handed out per frame and reused the next, lock flags that
// never make the driver wait, growth by one region, refills after a reset, the per-copy limit.
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/render/buffer_manager.h"

namespace {

using namespace gfx_test;
using port::gpu::LOCK_NOOVERWRITE;

// Checks how a dynamic vertex buffer hands out regions of three 16-byte vertices, on a display
// that records its device calls. Each test makes a buffer, sets the frame counter, appends, and
// compares base vertices, lock flags and logged calls with the expected ones. The frame counter is
// the shared state that matters: regions pile up while it stands still and are reused from the
// first when it changes.
constexpr uint32_t kStride = 16;
constexpr uint32_t kRegion = 3 * kStride;

class DynamicBuffers : public RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
    }
    QVGL::DynamicVertexBuffer* Make(uint32_t copies, uint32_t whole = 0) {
        return QVGL::CreateDynamicVertexBuffer(copies, kRegion, kStride, 0x208, 0x42, source_, true,
                                               whole);
    }
    // Lock-appends once and returns {base, region lock flags}; the region lock is the last lock.
    std::pair<uint32_t, uint32_t> Append(QVGL::DynamicVertexBuffer* vb, uint32_t copy = 0) {
        uint8_t* out = nullptr;
        const uint32_t base = vb->LockAppend(kRegion, &out, source_, copy);
        EXPECT_NE(out, nullptr);
        vb->Unlock();
        // An empty log yields 0xDEAD, which no expected pair holds, so an append that locked
        // nothing fails the comparison.
        return {base, rec::LockLog().empty() ? 0xDEADu : rec::LockLog().back().flags};
    }
    static void Frame(uint32_t n) { QVGL::Context::SetFrameCounter(n); }
    uint8_t source_[kRegion] = {1, 2, 3};
};

TEST_F(DynamicBuffers, ThreeAppendsInAFrameGrowTwiceAndAreReusedTheNextFrame) {
    QVGL::DynamicVertexBuffer* vb = Make(1);
    Frame(5);
    rec::GetLog().clear();
    std::vector<std::pair<uint32_t, uint32_t>> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(Append(vb));
    // Bases count vertices, not bytes: a region is 48 bytes or 3 vertices, so the third starts at
    // byte 96, vertex 6. Only the frame's first lock goes without LOCK_NOOVERWRITE.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0}, {3, LOCK_NOOVERWRITE}, {6, LOCK_NOOVERWRITE}};
    EXPECT_EQ(first, expected);
    // Two, not three: the region made with the buffer serves the first append, and each of the
    // other two makes the buffer anew, one region longer.
    EXPECT_EQ(rec::GetLog().count(rec::Op::CreateVertexBuffer), 2u);
    EXPECT_EQ(vb->length, 3 * kRegion);
    EXPECT_EQ(vb->regionsMade, 3u);

    Frame(6);
    rec::GetLog().clear();
    std::vector<std::pair<uint32_t, uint32_t>> second;
    for (int i = 0; i < 3; ++i)
        second.push_back(Append(vb));
    EXPECT_EQ(second, expected);
    EXPECT_EQ(rec::GetLog().count(rec::Op::CreateVertexBuffer), 0u);
    QVGL::ReleaseDynamicVertexBuffer(&vb);
    EXPECT_EQ(vb, nullptr);
}

TEST_F(DynamicBuffers, OtherCopiesStartWithoutRegions) {
    QVGL::DynamicVertexBuffer* vb = Make(2);
    Frame(1);
    rec::GetLog().clear();
    EXPECT_EQ(Append(vb, 1).first, 1u * 3); // appended after the creation region
    EXPECT_EQ(rec::GetLog().count(rec::Op::CreateVertexBuffer), 1u);
    EXPECT_EQ(Append(vb, 0).first, 0u); // copy 0 owns the creation region
    QVGL::ReleaseDynamicVertexBuffer(&vb);
}

TEST_F(DynamicBuffers, AResetRefillsEveryRegionAtTheNextAppend) {
    QVGL::DynamicVertexBuffer* vb = Make(1);
    Frame(1);
    for (int i = 0; i < 3; ++i)
        Append(vb);
    QVGL::BufferManager::ReleaseDeviceBuffers();
    EXPECT_EQ(vb->buffer, nullptr);
    QVGL::BufferManager::RecreateDeviceBuffers();
    EXPECT_NE(vb->buffer, nullptr);
    rec::LockLog().clear();
    // The frame is still 1, yet the base is 0: after a reset the copy starts again from its first
    // region.
    EXPECT_EQ(Append(vb).first, 0u);
    const uint32_t id = rec::BufferId(vb->buffer);
    // This one append refills all three regions, in order and with flags 0, before it locks region
    // 0 for itself.
    const std::vector<rec::LockCall> expected = {{id, 0, kRegion, 0},
                                                 {id, kRegion, kRegion, 0},
                                                 {id, 2 * kRegion, kRegion, 0},
                                                 {id, 0, kRegion, 0}};
    EXPECT_EQ(rec::LockLog(), expected);
    QVGL::ReleaseDynamicVertexBuffer(&vb);
}

TEST_F(DynamicBuffers, MarkDirtyOutsideTheCopiesMarksCopyZero) {
    QVGL::DynamicVertexBuffer* vb = Make(2);
    Frame(1);
    Append(vb, 0);
    Append(vb, 1);
    ASSERT_EQ(vb->copyRecords[0].dirty, 0);
    ASSERT_EQ(vb->copyRecords[1].dirty, 0);
    // With two copies the valid indices are 0 and 1, so these lie just past either end.
    for (int32_t index : {2, -1}) {
        vb->MarkDirty(index);
        EXPECT_EQ(vb->copyRecords[0].dirty, 1) << index;
        EXPECT_EQ(vb->copyRecords[1].dirty, 0) << index;
        vb->copyRecords[0].dirty = 0;
    }
    QVGL::ReleaseDynamicVertexBuffer(&vb);
}

TEST_F(DynamicBuffers, ACopyGivesNoMoreThan128RegionsInAFrame) {
    QVGL::DynamicVertexBuffer* vb = Make(1);
    Frame(1);
    for (uint32_t i = 0; i < QVGL::DynamicCopy::kSlots; ++i)
        Append(vb);
    const uint32_t length = vb->length;
    // A non-null start value, so that the null below can only come from LockAppend. The returned 0
    // is also a valid base, so the pointer alone tells a caller that it got no region.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(vb->LockAppend(kRegion, &out, source_, 0), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vb->length, length);
    Frame(2); // the next frame starts over
    EXPECT_EQ(Append(vb).first, 0u);
    QVGL::ReleaseDynamicVertexBuffer(&vb);
}

TEST_F(DynamicBuffers, WholeBufferModeAlwaysLocksTheFirstRegion) {
    QVGL::DynamicVertexBuffer* vb = Make(1, 1);
    Frame(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Append(vb).first, 0u);
    // Three appends in one frame, and no growth.
    EXPECT_EQ(vb->length, kRegion);
    QVGL::ReleaseDynamicVertexBuffer(&vb);
}

} // namespace
