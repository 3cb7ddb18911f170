// Input and Color through the running runtime and its own display list: a movie written from the
// text form, drawn (which fills the drawn-button list that hit tests walk), with the host's input
// queued through the game's calls and handled by the runtime's update.
#include "ui/classes/vex_input_events.h"
#include "ui/runtime/vex_display_services.h"
#include "ui/runtime/vex_draw.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class ImNullDrawHost : public VexDrawHost {
  public:
    void SetMatrix(const float[6]) override {}
    void SetColourTransform(const float[8]) override {}
    void DrawShape(void*, int) override {}
    void RenderCustomControl(const char*, const char*, void*, const char*) override {}
};

// A sound character's host object is its index, and what plays is logged.
std::vector<std::string>* g_imSounds = nullptr;
void* ImGetSound(void*, int character) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(character));
}
void ImReleaseSound(void*) {}
void ImPlaySound(void* sound, const char*) {
    if (g_imSounds) g_imSounds->push_back(std::to_string(reinterpret_cast<uintptr_t>(sound)));
}

// Key codes of the runtime.
constexpr int kImLeft = 1, kImRight = 2, kImUp = 14, kImDown = 15, kImTab = 18;

class VexInputMovieTest : public VexRuntimeTest {
  protected:
    void AddHostSlots(VexUserFunctions& table) override {
        table.GetSound = ImGetSound;
        table.ReleaseSound = ImReleaseSound;
        table.PlaySound = ImPlaySound;
    }
    void SetUp() override {
        g_imSounds = &sounds_;
        VexRuntimeTest::SetUp();
        LoadData("input_movie.txt");
        loadTraces_ = ScriptTraces();
        level_ = VexLevel::Get(0);
        for (const char* name : {"a0_0", "b1_0", "c0_1", "clip"}) {
            VexValue* v = level_->GetMemberHash()->Lookup(QVStringC(name));
            ASSERT_TRUE(v && v->isCIH(false)) << name;
        }
        Frame();
    }
    VexCIH* Named(const char* name) {
        return level_->GetMemberHash()->Lookup(QVStringC(name))->c_cih(false);
    }
    // One frame of the game: the host queues its input, the runtime handles it and steps, the
    // frame is drawn. The script traces the frame gave.
    template <class Queue> std::vector<std::string> Frame(Queue queue) {
        host_.traces.clear();
        queue();
        VexRuntimeAdvance(20);
        ImNullDrawHost host;
        VexPlayer::Get()->Draw(&host);
        return ScriptTraces();
    }
    std::vector<std::string> Frame() {
        return Frame([] {});
    }
    std::vector<std::string> Move(int x, int y) {
        return Frame([=] { VEX_queueMouseEvent(x, y); });
    }
    // A key or the pointer button (key 0): pressed (state 0) or released (state 1).
    std::vector<std::string> Key(int key, int state) {
        return Frame([=] { VEX_queueKeyEvent(key, state, 1); });
    }
    VexValue* Focus() { return VexInput::Focus(); }

    void TearDown() override {
        VexRuntimeTest::TearDown();
        g_imSounds = nullptr;
    }

    VexCIH* level_ = nullptr;
    std::vector<std::string> sounds_;
    std::vector<std::string> loadTraces_; // of the first frame's actions
};

using ImTraces = std::vector<std::string>;

// The pointer over a button, pressed and released on it, then pressed, dragged off and released
// outside: the button's records run for each transition, its state follows, and its roll-over
// sound plays.
TEST_F(VexInputMovieTest, AButtonAnswersThePointer) {
    VexCIH* a = Named("a0_0");
    EXPECT_FALSE(Traced("no display list takes input"));
    EXPECT_EQ(Move(5, 5), ImTraces({"a over"}));
    EXPECT_EQ(sounds_, std::vector<std::string>({"6"})); // its idle-to-over sound
    EXPECT_EQ(Focus(), a);
    EXPECT_EQ(a->ButtonState(), 2);
    EXPECT_EQ(Key(0, 0), ImTraces({"a press"}));
    EXPECT_EQ(a->ButtonState(), 4);
    EXPECT_EQ(Key(0, 1), ImTraces({"a release"}));
    EXPECT_EQ(a->ButtonState(), 2);
    // Off every button.
    EXPECT_EQ(Move(20, 5), ImTraces({"a out"}));
    EXPECT_EQ(Focus(), nullptr);
    EXPECT_EQ(a->ButtonState(), 1);
    EXPECT_EQ(sounds_, std::vector<std::string>({"6"})); // a has no other sound

    Move(5, 5);
    Key(0, 0);
    EXPECT_EQ(Move(25, 25), ImTraces({})); // dragged out: no record for it, state over
    EXPECT_EQ(a->ButtonState(), 2);
    EXPECT_EQ(Key(0, 1), ImTraces({"a outside", "a over"}));
}

// The hit area is each button's triangles under its drawn matrix: points just past a button's
// triangles miss it.
TEST_F(VexInputMovieTest, HitTestsUseTheDrawnMatrixAndTheTriangles) {
    const struct {
        int x, y;
        const char* hit;
    } cases[] = {
        {0, 0, "a0_0"},   {9, 9, "a0_0"},  {10, 5, nullptr}, {45, 5, "b1_0"},
        {39, 5, nullptr}, {5, 45, "c0_1"}, {5, 51, nullptr}, {150, 150, nullptr},
    };
    for (const auto& c : cases) {
        Move(c.x, c.y);
        VexValue* expected = c.hit ? Named(c.hit) : nullptr;
        EXPECT_EQ(Focus(), expected) << c.x << "," << c.y;
    }
}

// Arrow keys move the focus over the grid names: the first arrow gives it to the first grid
// button (a0_0) and moves on from there to b1_0; down from there finds c0_1 (score 11), up a0_0
// (score 1 against b1_0's 11); left finds nothing. Tab is no focus move: it reaches the button
// key record for it and the key listener.
TEST_F(VexInputMovieTest, ArrowsMoveTheFocusOverTheGridAndTabRunsItsKeyRecord) {
    const struct {
        int key;
        ImTraces traces;
        const char* focus;
    } cases[] = {
        {kImRight, {"a over", "a out", "b over", "down 39"}, "b1_0"},
        {kImDown, {"b out", "c over", "down 40"}, "c0_1"},
        {kImUp, {"c out", "a over", "down 38"}, "a0_0"},
        {kImLeft, {"down 37"}, "a0_0"},
        {kImTab, {"a tab", "down 9"}, "a0_0"},
    };
    for (const auto& c : cases) {
        ImTraces traces = Key(c.key, 0);
        std::sort(traces.begin(), traces.end());
        ImTraces expected = c.traces;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(traces, expected) << c.key;
        EXPECT_EQ(Focus(), Named(c.focus)) << c.key;
        Key(c.key, 1);
    }
    EXPECT_EQ(Named("a0_0")->ButtonState(), 2);
    EXPECT_EQ(Named("b1_0")->ButtonState(), 1);
    // Select on the focused button presses and releases it.
    EXPECT_EQ(Key(0, 0), ImTraces({"a press"}));
    EXPECT_EQ(Key(0, 1), ImTraces({"a release"}));
}

// The key listener's method is a function the level defined: it runs bound to the listener, so
// a variable it sets lands on the listener, not on the level.
TEST_F(VexInputMovieTest, AKeyListenerRunsBoundToItself) {
    EXPECT_EQ(Key('k', 0), ImTraces({"down 75"}));
    EXPECT_EQ(Var("l.seen"), "here");
    EXPECT_EQ(Var("seen"), "");
    EXPECT_EQ(Key('k', 1), ImTraces({})); // no onKeyUp
}

// A clip with press, release and release-outside clip actions: pressed and released on it, then
// pressed and released away from it.
TEST_F(VexInputMovieTest, AClipGetsPressReleaseAndReleaseOutside) {
    Move(105, 105);
    EXPECT_EQ(Key(0, 0), ImTraces({"clip press"}));
    EXPECT_EQ(Key(0, 1), ImTraces({"clip release"}));
    Key(0, 0);
    Move(200, 200);
    EXPECT_EQ(Key(0, 1), ImTraces({"clip outside"}));
    EXPECT_EQ(VexInput::Pressed(), nullptr);
}

// Color on a real clip: setRGB writes the clip's colour transform (offsets, the colour
// multipliers 0, alpha kept) and getRGB reads it back; the transform is then the script's.
TEST_F(VexInputMovieTest, ColorSetsAndReadsTheClipsTransform) {
    EXPECT_EQ(loadTraces_, ImTraces({"rgb 1193046"}));
    VexCIH* clip = Named("clip");
    const float* colour = clip->ColourTransform();
    const float expected[8] = {1, 0, 0, 0, 0, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(colour[k], expected[k], 1e-6) << k;
    EXPECT_TRUE(clip->TransformSetByScript());
    EXPECT_FALSE(Traced("no colour transform yet"));
}

TEST(VexDisplayServicesTest, PointInTriangleCountsSharedEdgesOnce) {
    const float lower[6] = {0, 0, 10, 0, 10, 10};
    const float upper[6] = {0, 0, 10, 10, 0, 10};
    const struct {
        float x, y;
        int hits; // of the two triangles that share the diagonal
    } cases[] = {{8, 2, 1}, {2, 8, 1}, {5, 5, 1}, {11, 5, 0}, {5, -0.5f, 0}, {5, 10.5f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(int(VexDisplayServices_pointInTriangle(lower, c.x, c.y)) +
                      int(VexDisplayServices_pointInTriangle(upper, c.x, c.y)),
                  c.hits)
            << c.x << "," << c.y;
}

} // namespace
