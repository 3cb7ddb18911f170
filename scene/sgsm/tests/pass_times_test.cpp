// The match frame's timer: stages charged on an injected clock, with a finisher that stands in
// for a rasteriser doing the queued work only when the device is made to finish it.
#include "scene/sgsm/tests/scene_fixture.h"
#include "scene/system/pass_times.h"

#include <gtest/gtest.h>

namespace {

using namespace scene_test;

// Milliseconds on the fake clock, and work queued on the fake device that takes its time only
// when the device is finished.
double gPassClockMs = 0.0;
double gPassQueuedMs = 0.0;
int gPassFinishes = 0;

double passClock() {
    return gPassClockMs / 1000.0;
}
void passFinish() {
    ++gPassFinishes;
    gPassClockMs += gPassQueuedMs;
    gPassQueuedMs = 0.0;
}
// A stage that spends `cpu` ms itself and queues `raster` ms of device work.
void passWork(double cpu, double raster) {
    gPassClockMs += cpu;
    gPassQueuedMs += raster;
}

double stageMs(const char* name) {
    for (const RMPassTime& s : RMPASSTIME_get().stages)
        if (s.name == name) return s.seconds * 1000.0;
    return -1.0;
}

class PassTimes : public ::testing::Test {
  protected:
    void SetUp() override {
        gPassClockMs = gPassQueuedMs = 0.0;
        gPassFinishes = 0;
        RMPASSTIME_setClock(&passClock);
        RMPASSTIME_setFinisher(&passFinish);
    }
    void TearDown() override {
        RMPASSTIME_setMode(RMPASSTIME_OFF);
        RMPASSTIME_setClock(nullptr);
        RMPASSTIME_setFinisher(nullptr);
    }
    // Two frames of two stages: "a" spends 1 ms and queues 4 ms, "b" spends 2 ms and queues 1.
    static void playTwoFrames() {
        for (int frame = 0; frame < 2; ++frame) {
            RMPASSTIME_frameBegin();
            RMPASSTIME_mark("a");
            passWork(1.0, 4.0);
            RMPASSTIME_mark("b");
            passWork(2.0, 1.0);
            RMPASSTIME_frameEnd();
        }
    }
};

// Whole frames hold the device's work however it is charged; settled stages carry the work they
// queued, whole-frame timing leaves it to the final flush.
TEST_F(PassTimes, FramesHoldTheDevicesWorkAndSettledStagesCarryTheirOwn) {
    struct Case {
        int mode;
        double a, b, flush;
        int finishes; // per frame
    };
    const Case cases[] = {
        {RMPASSTIME_FRAMES, 1.0, 2.0, 5.0, 2},
        {RMPASSTIME_SETTLED, 5.0, 3.0, 0.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        ASSERT_TRUE(RMPASSTIME_setMode(c.mode));
        playTwoFrames();
        const RMPassTimes& t = RMPASSTIME_get();
        EXPECT_EQ(t.frames, 2u);
        EXPECT_NEAR(t.frameSeconds * 1000.0, 16.0, 1e-9);
        ASSERT_EQ(t.frameMillis.size(), 2u);
        EXPECT_NEAR(t.frameMillis[1], 8.0f, 1e-4f);
        EXPECT_NEAR(stageMs("a"), 2 * c.a, 1e-9);
        EXPECT_NEAR(stageMs("b"), 2 * c.b, 1e-9);
        EXPECT_NEAR(stageMs("flush"), 2 * c.flush, 1e-9);
        EXPECT_EQ(gPassFinishes, 2 * c.finishes);
        EXPECT_NEAR(RMPASSTIME_medianFrameMillis(), 8.0, 1e-4);
    }
}

// The report the benchmark reads: the rate, then the stages largest first with their shares.
TEST_F(PassTimes, ReportsRateAndSharesLargestFirst) {
    ASSERT_TRUE(RMPASSTIME_setMode(RMPASSTIME_SETTLED));
    playTwoFrames();
    const std::string report = RMPASSTIME_report();
    EXPECT_NE(report.find("GFX - frame times (settled at every stage): 2 frames in 0.016 s, "
                          "125.0 frames a second, median frame 8.00 ms\n"),
              std::string::npos)
        << report;
    const size_t a = report.find("GFX - pass time: a 62.50% 5.000 ms/frame\n");
    const size_t b = report.find("GFX - pass time: b 37.50% 3.000 ms/frame\n");
    EXPECT_NE(a, std::string::npos) << report;
    EXPECT_NE(b, std::string::npos) << report;
    EXPECT_LT(a, b);
}

// Off (the default) nothing is timed or reported, and the device is never made to finish; a
// mode that is not one of the three is refused.
TEST_F(PassTimes, OffTimesNothingAndUnknownModesAreRefused) {
    ASSERT_TRUE(RMPASSTIME_setMode(RMPASSTIME_OFF));
    playTwoFrames();
    EXPECT_EQ(RMPASSTIME_get().frames, 0u);
    EXPECT_TRUE(RMPASSTIME_get().stages.empty());
    EXPECT_EQ(gPassFinishes, 0);
    EXPECT_EQ(RMPASSTIME_report(), "");
    EXPECT_FALSE(RMPASSTIME_setMode(3));
    EXPECT_FALSE(RMPASSTIME_setMode(-1));
    EXPECT_EQ(RMPASSTIME_mode(), RMPASSTIME_OFF);
    // Marks outside a frame are ignored even when on.
    ASSERT_TRUE(RMPASSTIME_setMode(RMPASSTIME_FRAMES));
    EXPECT_EQ(RMPASSTIME_mark("a"), nullptr);
    EXPECT_TRUE(RMPASSTIME_get().stages.empty());
}

// The scene's passes are charged by their names inside the stage that draws them, which goes on
// after them.
class PassTimesOfScene : public SceneFixture {
  protected:
    static void passOneWork(SGRObject*, void*) { passWork(2.0, 0.0); }
    static void passTwoWork(SGRObject*, void*) { passWork(3.0, 0.0); }
    static void* resolve(const char* name) {
        if (std::strcmp(name, "one") == 0) return reinterpret_cast<void*>(&passOneWork);
        if (std::strcmp(name, "two") == 0) return reinterpret_cast<void*>(&passTwoWork);
        return nullptr;
    }
    void TearDown() override {
        RMPASSTIME_setMode(RMPASSTIME_OFF);
        RMPASSTIME_setClock(nullptr);
        RMPASSTIME_setFinisher(nullptr);
        SceneFixture::TearDown();
    }
};

TEST_F(PassTimesOfScene, EachPassIsChargedByItsName) {
    Tools::SceneSource s;
    s.passCount = 2;
    s.passNames = {"MFirst", "MSecond"};
    for (int i = 0; i < 2; ++i) {
        Tools::SceneNodeSource n;
        n.tag = i == 0 ? "one" : "two";
        n.group = "_stad";
        n.passFunction = n.tag;
        n.passFunctionPass = i;
        s.nodes.push_back(n);
        s.steps.push_back({false, uint32_t(i), ""});
    }
    SGSMScene* scene = Run(s, &resolve);
    ASSERT_NE(scene, nullptr);
    gPassClockMs = 0.0;
    RMPASSTIME_setClock(&passClock);
    RMPASSTIME_setFinisher(&passFinish);
    ASSERT_TRUE(RMPASSTIME_setMode(RMPASSTIME_FRAMES));
    RMPASSTIME_frameBegin();
    RMPASSTIME_mark("views");
    passWork(1.0, 0.0);
    SGSM_drawPasses(scene);
    passWork(4.0, 0.0);
    RMPASSTIME_frameEnd();
    EXPECT_NEAR(stageMs("MFirst"), 2.0, 1e-9);
    EXPECT_NEAR(stageMs("MSecond"), 3.0, 1e-9);
    EXPECT_NEAR(stageMs("views"), 5.0, 1e-9);
    EXPECT_NEAR(stageMs("objects"), 0.0, 1e-9);
    EXPECT_NEAR(RMPASSTIME_get().frameSeconds * 1000.0, 10.0, 1e-9);
}

} // namespace
