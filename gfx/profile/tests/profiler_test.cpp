// The frame profiler driven by a counter of the test's own: nested scopes, samples and labels,
// the tick of the display's present, and the overlay on the recording device.
#include "gfx/device/tests/recording_display.h"
#include "gfx/profile/profiler.h"
#include "gfx/render/render_layer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gfx_test::rec::Op;
using QVGL::ProfileScope;
using QVGL::ProfileTimer;
namespace Profiler = QVGL::Profiler;

uint64_t gCounter = 0;
uint64_t readCounter() {
    return gCounter;
}

class Profiling : public gfx_test::RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
        gCounter = 1000;
        Profiler::SetCounterSource(&readCounter);
        Profiler::Init();
    }
    void TearDown() override {
        Profiler::Shutdown();
        Profiler::SetCounterSource(nullptr);
        RecordingDisplay::TearDown();
    }
    // One frame of `frame` counts, `charged` of them inside a scope of the timer.
    void Frame(ProfileTimer* timer, uint64_t frame, uint64_t charged) {
        ProfileScope scope;
        scope.Begin(timer);
        gCounter += charged;
        scope.End();
        gCounter += frame - charged;
        Profiler::Tick();
    }
};

TEST_F(Profiling, TheFirstTickRecordsNothing) {
    ProfileTimer t;
    t.Init("T", 0xFFFF0000u);
    Frame(&t, 400, 100);
    EXPECT_EQ(Profiler::FrameIndex(), 0u);
    EXPECT_EQ(t.sum, 0.0f);
    EXPECT_EQ(t.ticks, 0u); // cleared by the tick all the same
    Frame(&t, 400, 100);
    EXPECT_EQ(Profiler::FrameIndex(), 1u);
    EXPECT_FLOAT_EQ(t.samples[0], 10.0f);
    t.Unlink();
}

TEST_F(Profiling, AQuarterOfEveryFrameShows25) {
    ProfileTimer t;
    t.Init("T", 0xFFFF0000u);
    Frame(&t, 400, 100); // skipped
    for (int i = 0; i < 32; ++i)
        Frame(&t, 400, 100);
    EXPECT_FLOAT_EQ(t.sum, 320.0f);
    EXPECT_FLOAT_EQ(t.peak, 10.0f);
    EXPECT_EQ(t.largestTicks, 100u);
    EXPECT_EQ(t.framesWithoutTicks, 0u);
    char label[16];
    EXPECT_EQ(Profiler::FormatPercentage(Profiler::Percentage(&t, 0.0f), label, sizeof label), 4);
    EXPECT_STREQ(label, "25");
    // A frame without ticks replaces the oldest sample with 0.
    Frame(&t, 400, 0);
    EXPECT_FLOAT_EQ(t.sum, 310.0f);
    EXPECT_EQ(t.framesWithoutTicks, 1u);
    t.Unlink();
}

TEST_F(Profiling, ScopesChargeOnlyTheirOwnTime) {
    ProfileTimer outer, inner;
    outer.Init("outer", 0);
    inner.Init("inner", 0);
    ProfileScope a, b;
    a.Begin(&outer);
    gCounter += 30;
    b.Begin(&inner); // interrupts a
    EXPECT_EQ(Profiler::CurrentScope(), &b);
    gCounter += 50;
    b.End(); // a again, from now
    EXPECT_EQ(Profiler::CurrentScope(), &a);
    gCounter += 20;
    a.End();
    EXPECT_EQ(outer.ticks, 50u);
    EXPECT_EQ(inner.ticks, 50u);
    // The scope current from start-up was stopped meanwhile and runs again.
    EXPECT_EQ(Profiler::CurrentScope()->timer, Profiler::UnprofiledTimer());
    inner.Unlink();
    outer.Unlink();
}

TEST_F(Profiling, LabelsAndTheProfilersShare) {
    const struct {
        float percent;
        const char* text;
        int shift;
    } cases[] = {{0.5f, ".50", 0},  {0.994f, ".99", 0}, {0.996f, "1.0", 0},
                 {9.94f, "9.9", 0}, {9.96f, "10", 4},   {100.0f, "100", 4}};
    for (const auto& c : cases) {
        char label[16];
        EXPECT_EQ(Profiler::FormatPercentage(c.percent, label, sizeof label), c.shift);
        EXPECT_STREQ(label, c.text);
    }
    ProfileTimer other;
    other.Init("other", 0);
    other.sum = 640.0f;
    EXPECT_FLOAT_EQ(Profiler::Percentage(&other, 100.0f), 50.0f);
    // The profiler's own label also takes what the timers drawn before it leave.
    ProfileTimer* profiler = Profiler::ProfilerTimer();
    profiler->sum = 64.0f;
    EXPECT_FLOAT_EQ(Profiler::Percentage(profiler, 1024.0f), 25.0f);
    other.Unlink();
}

TEST_F(Profiling, EveryPresentTicks) {
    display_->Present(); // the first: skipped
    display_->Present();
    display_->Present();
    EXPECT_EQ(Profiler::FrameIndex(), 2u);
}

TEST_F(Profiling, TheOverlayDrawsABoxAndBarsPerShownTimer) {
    ProfileTimer t;
    t.Init("T", 0xFFFF0000u);
    Frame(&t, 400, 100);
    Frame(&t, 400, 100);
    gfx_test::rec::GetLog().clear();
    Profiler::SetOverlayEnabled(true);
    Frame(&t, 400, 100);
    // "T" and "UNPROFILED" had ticks; "PROFILER" had none (the test's counter stands still
    // while the tick runs) and is left out: two boxes of two triangles, then 32 lines each.
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP),
              (std::vector<std::string>{"DrawPrimitiveUP(4,4,16)", "DrawPrimitiveUP(2,64,16)"}));
    t.Unlink();
}

} // namespace
