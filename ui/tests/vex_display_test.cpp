// Display lists, timelines, clip events, drawing and the instance members, on movies written
// from the text form in the tests' data folder and drawn through a recording host.
#include "ui/runtime/vex_draw.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shapes are the host's objects 1000 + their character index, so a trace names them.
void* DsShape(void*, int character) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(1000 + character));
}
void DsReleaseShape(void*) {}

std::vector<unsigned>& DsBackgrounds() {
    static std::vector<unsigned> colours;
    return colours;
}
void DsBackground(unsigned argb) {
    DsBackgrounds().push_back(argb);
}

int DsShapeNumber(void* geometry) {
    return geometry ? static_cast<int>(reinterpret_cast<intptr_t>(geometry) - 1000) : 0;
}

// The recording host: each shape drawn as "shape <character> <mode> @<tx>,<ty>" under the last
// matrix handed over, each custom control as "custom <type> <target> <shape> <properties>".
class RecordingDrawHost : public VexDrawHost {
  public:
    void SetMatrix(const float matrix[6]) override {
        tx_ = matrix[4];
        ty_ = matrix[5];
    }
    void SetColourTransform(const float colour[8]) override { alpha_ = colour[0]; }
    void DrawShape(void* geometry, int mode) override {
        char line[96];
        std::snprintf(line, sizeof line, "shape %d %d @%g,%g", DsShapeNumber(geometry), mode,
                      static_cast<double>(tx_), static_cast<double>(ty_));
        calls.push_back(line);
    }
    void RenderCustomControl(const char* type, const char* target, void* geometry,
                             const char* properties) override {
        calls.push_back(std::string("custom ") + type + " " + target + " " +
                        std::to_string(DsShapeNumber(geometry)) + " " + properties);
    }
    std::vector<std::string> calls;

  private:
    float tx_ = 0, ty_ = 0, alpha_ = 1;
};

class VexDisplayTest : public VexRuntimeTest {
  protected:
    void AddHostSlots(VexUserFunctions& table) override {
        table.GetShapeGeometry = DsShape;
        table.ReleaseShapeGeometry = DsReleaseShape;
        table.FrameCommandHook = DsBackground;
        DsBackgrounds().clear();
    }
    std::vector<std::string> Draw() {
        RecordingDrawHost host;
        VexPlayer::Get()->Draw(&host);
        return host.calls;
    }
    VexCIH* Named(VexCIH* parent, const char* name) {
        VexValue* v = parent->GetMemberHash()->Lookup(QVStringC(name));
        return v ? v->c_cih(false) : nullptr;
    }
    float Property(VexCIH* clip, const char* name) {
        return VexValue::ToFloat(clip->LookupMember(clip, QVStringC(name)));
    }
    // Calls a MovieClip method on a clip with arguments (the first on top of the stack).
    VexValue* CallMethod(VexCIH* clip, const char* method, std::vector<VexValue*> args) {
        VexValue* fn = clip->LookupMember(clip, QVStringC(method));
        EXPECT_TRUE(fn && fn->isNativeFunction()) << method;
        if (!fn || !fn->isNativeFunction()) return nullptr;
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        for (size_t i = args.size(); i-- > 0;)
            interp->stackPush(args[i]);
        VexValue* result = static_cast<VexNativeFunction*>(fn->c_object())
                               ->Function()(clip, static_cast<int>(args.size()));
        interp->stackPop(static_cast<int>(args.size()));
        return result;
    }
};

// A movie drawn frame by frame: placement, the first background colour after the load request, a
// sprite's own timeline moving its child and wrapping back through a rebuild, a mask at depth 3
// with clip depth 6 that masks depths 4 to 6 and is taken off before depth 7, a remove command, and
// a clip with a "_type" member that is drawn only through the custom-control call.
TEST_F(VexDisplayTest, ARecordingHostSeesTheDrawTraversalFrameByFrame) {
    LoadData("display_movie.txt");
    const std::vector<std::vector<std::string>> expected = {
        {"shape 1 0 @10,0", "shape 2 0 @100,0", "custom slider /knob 3 _value=5"},
        {"shape 1 0 @10,0", "shape 2 0 @105,0", "shape 1 1 @0,0", "shape 2 0 @0,0",
         "shape 3 0 @0,0", "shape 1 -1 @0,0", "shape 2 0 @0,50", "custom slider /knob 3 _value=5"},
        {"shape 2 0 @100,0", "shape 1 1 @0,0", "shape 2 0 @0,0", "shape 3 0 @0,0",
         "shape 1 -1 @0,0", "shape 2 0 @0,50", "custom slider /knob 3 _value=5"},
        {"shape 2 0 @105,0", "shape 1 1 @0,0", "shape 2 0 @0,0", "shape 3 0 @0,0",
         "shape 1 -1 @0,0", "shape 2 0 @0,50", "custom slider /knob 3 _value=5"},
    };
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        if (frame > 0) {
            ASSERT_TRUE(VexRuntimeAdvance(20));
        }
        EXPECT_EQ(Draw(), expected[frame]) << "frame " << frame;
    }
    EXPECT_EQ(DsBackgrounds(), std::vector<unsigned>({0xFF102030u}));
}

// Jumps rebuild the list from frame 0 and merge it into the current one: a sprite both hold
// keeps its identity and its script-set position, an instance placed by the same frame that now
// shows another character keeps its identity and takes the rebuilt content, one placed by
// another frame is replaced, a timeline depth the target frame lacks is emptied, and the clip
// attachMovie made at depth 5 (0x4005 inside; getDepth gives 5) survives a jump to frame 0. A
// change of an instance to a character of another kind is refused.
TEST_F(VexDisplayTest, AFrameJumpKeepsWhatTheTargetFrameHolds) {
    LoadData("jumps_movie.txt");
    VexCIH* level = VexLevel::Get(0);
    EXPECT_EQ(Var("d"), "5");
    VexCIH* keep = VexDisplayList::Find(level, 1);
    VexCIH* look = VexDisplayList::Find(level, 2);
    VexCIH* old = VexDisplayList::Find(level, 3);
    VexCIH* script = VexDisplayList::Find(level, 0x4005);
    ASSERT_TRUE(keep && look && old && script);
    EXPECT_EQ(Named(level, "s"), script);
    EXPECT_TRUE(keep->TransformSetByScript());
    for (VexCIH* held : {keep, look, old, script})
        held->AddRef();

    ASSERT_TRUE(level->GotoFrame(1));
    ASSERT_NE(VexDisplayList::Find(level, 10), nullptr);
    ASSERT_TRUE(level->GotoFrame(2));
    VexCIH* new3 = VexDisplayList::Find(level, 3);
    ASSERT_TRUE(new3 && new3 != old);
    EXPECT_FALSE(old->IsLive());
    EXPECT_EQ(look->Definition().index, 2);
    // A shape is not read as the sprite's record.
    EXPECT_EQ(keep->Definition().index, 3);
    EXPECT_TRUE(Traced("character 1 is not of the kind shown at depth 1"));
    new3->AddRef();

    ASSERT_TRUE(level->GotoFrame(0));
    EXPECT_EQ(VexDisplayList::Find(level, 1), keep);
    EXPECT_EQ(Property(keep, "_x"), 42.0f);
    EXPECT_EQ(VexDisplayList::Find(level, 2), look);
    EXPECT_EQ(look->Definition().index, 1);
    VexCIH* again = VexDisplayList::Find(level, 3);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, new3);
    EXPECT_FALSE(new3->IsLive());
    EXPECT_EQ(Named(level, "old"), again);
    EXPECT_EQ(Named(level, "new3"), nullptr);
    EXPECT_EQ(VexDisplayList::Find(level, 10), nullptr);
    EXPECT_EQ(Named(level, "ten"), nullptr);
    EXPECT_EQ(VexDisplayList::Find(level, 0x4005), script);
    EXPECT_TRUE(script->IsLive());
    EXPECT_EQ(VexValue::ToInteger(CallMethod(script, "getDepth", {})), 5);
    // Depths stay in ascending order through every move.
    for (int i = 1; i < level->ChildCount(); ++i)
        EXPECT_LT(level->ChildAt(i - 1)->Depth(), level->ChildAt(i)->Depth());
    for (VexCIH* held : {keep, look, old, script, new3})
        held->Release();
}

// A three-frame sprite's enter-frame handler runs each step but the one that wraps it to frame
// 0; a clip made by createEmptyMovieClip gets neither load nor enter-frame events while it
// plays, and once stopped gets its load event at the next step and enter-frame events after.
TEST_F(VexDisplayTest, ClipEventsFollowTheTimeline) {
    LoadData("events_movie.txt");
    const struct {
        const char* before;
        std::vector<std::string> traces;
    } steps[] = {
        {"", {"enter 2"}}, {"", {"enter 3"}},
        {"", {}}, // wrapped to frame 0
        {"", {"enter 2"}}, {"stop e", {"enter 3", "e load"}},
        {"", {"e enter"}},
    };
    size_t seen = ScriptTraces().size();
    for (const auto& step : steps) {
        if (std::string(step.before) == "stop e") Named(VexLevel::Get(0), "e")->SetPlaying(false);
        ASSERT_TRUE(VexRuntimeAdvance(20));
        const std::vector<std::string> all = ScriptTraces();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        std::vector<std::string> expected = step.traces;
        std::sort(fresh.begin(), fresh.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fresh, expected) << "step " << (&step - steps);
    }
}

// A class registered for an exported symbol is applied when the symbol is placed: its
// constructor runs on the new clip, and its prototype's handlers reach the clip.
TEST_F(VexDisplayTest, ARegisteredClassIsAppliedToItsSymbol) {
    std::string error;
    ASSERT_TRUE(VexWriteMovieText(R"(
movie period 20 width 320 height 240
sprite 1
  frame
end
export "Ball" 1
frame
  actions
    Stop
    DefineFunction "Ball" ballEnd
      Push "made "
      Push "this"
      GetVariable
      Push "_name"
      GetMember
      Add2
      Trace
    ballEnd:
    Push "Ball"
    GetVariable
    Push "prototype"
    GetMember
    Push "onEnterFrame"
    DefineFunction "" enterEnd
      Push "enter "
      Push "this"
      GetVariable
      Push "_name"
      GetMember
      Add2
      Trace
    enterEnd:
    SetMember
    Push "Ball"
    GetVariable
    Push "Ball" 2 "registerClass"
    CallFunctionPop
    Push 1 "b" "ball" 3
    PushThis
    Push "attachMovie"
    CallMethodPop
    End
  .end
)",
                                  &host_.movies["classes"], &error))
        << error;
    VEX_loadMovie("classes", "_level0");
    Settle();
    ASSERT_TRUE(VexRuntimeAdvance(20));
    const std::vector<std::string> traces = ScriptTraces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "made b"), traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "enter b"), traces.end());
    VexCIH* b = Named(VexLevel::Get(0), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(VexPlayer::Get()->InputClips().Contains(b));
}

// Rotation and scales read from a matrix, and written back through the property cache.
TEST_F(VexDisplayTest, PropertiesReadAndWriteTheTransform) {
    Run("Stop\nEnd\n");
    VexCIH* level = VexLevel::Get(0);
    VexCIH* clip = VexDisplayList::Place(level, 1, QVStringC("c"), VexInstanceKind::kSprite);
    ASSERT_NE(clip, nullptr);
    const struct {
        float m[6];
        float xscale, yscale, rotation;
    } cases[] = {
        {{1, 0, 0, 1, 0, 0}, 100, 100, 0},
        {{0, 1, -1, 0, 0, 0}, 100, 100, 90},
        {{0, -1, 1, 0, 0, 0}, 100, 100, -90},
        {{2, 0, 0, 3, 7, 8}, 200, 300, 0},
    };
    for (const auto& c : cases) {
        clip->SetMatrix(c.m);
        EXPECT_NEAR(Property(clip, "_rotation"), c.rotation, 1e-4) << c.m[0] << c.m[1];
        EXPECT_NEAR(Property(clip, "_xscale"), c.xscale, 1e-3) << c.m[0] << c.m[1];
        EXPECT_NEAR(Property(clip, "_yscale"), c.yscale, 1e-3) << c.m[0] << c.m[1];
        EXPECT_EQ(Property(clip, "_x"), c.m[4]);
    }
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    clip->SetMatrix(identity);
    EXPECT_TRUE(clip->SetMember(clip, QVStringC("_rotation"), VexFloat::Create(270)));
    EXPECT_NEAR(clip->Matrix()[1], -1.0f, 1e-6); // 270 is taken as -90
    EXPECT_TRUE(clip->TransformSetByScript());
    // _visible hides the clip and its children without freezing the transform.
    VexCIH* other = VexDisplayList::Place(level, 2, QVStringC("o"), VexInstanceKind::kSprite);
    const float c2[6] = {1, 0, 0, 1, 3, 4};
    VexCIH* child = VexDisplayList::Place(other, 1, QVStringC(), VexInstanceKind::kSprite);
    EXPECT_TRUE(other->SetMember(other, QVStringC("_visible"), VexInteger::Create(0)));
    EXPECT_FALSE(child->IsVisible());
    EXPECT_FALSE(other->TransformSetByScript());
    other->SetMatrix(c2); // the timeline moves it: it stays hidden
    EXPECT_FALSE(other->IsVisible());
    // _width of an empty clip changes nothing.
    EXPECT_TRUE(other->SetMember(other, QVStringC("_width"), VexFloat::Create(50)));
    EXPECT_EQ(other->Matrix()[0], 1.0f);
    EXPECT_EQ(Property(other, "_width"), 0.0f);
}

// A handler name sets the bits of its event; the focus names set the whole 24-bit mask, and
// deleting the member clears what it set. Buttons compare the names without regard to case.
TEST_F(VexDisplayTest, HandlerNamesSetTheEventMask) {
    Run("Stop\nEnd\n");
    VexCIH* clip =
        VexDisplayList::Place(VexLevel::Get(0), 1, QVStringC("c"), VexInstanceKind::kSprite);
    const struct {
        const char* name;
        uint32_t mask;
    } cases[] = {{"onPress", 0x400},        {"onEnterFrame", 0x2},   {"onSetFocus", 0xFFFFFF},
                 {"onKillFocus", 0xFFFFFF}, {"onDragOut", 0xFFFFFF}, {"onpress", 0}};
    for (const auto& c : cases) {
        clip->ChangeEventMask(QVStringC(c.name), true);
        EXPECT_EQ(clip->EventMask(), c.mask) << c.name;
        clip->ChangeEventMask(QVStringC(c.name), false);
        EXPECT_EQ(clip->EventMask(), 0u) << c.name;
    }
    // Through a script assignment, and into the input-clip table.
    clip->SetMember(clip, QVStringC("onSetFocus"), VexInteger::Create(1));
    EXPECT_EQ(clip->EventMask(), 0xFFFFFFu);
    EXPECT_TRUE(VexPlayer::Get()->InputClips().Contains(clip));
    clip->SetMember(clip, QVStringC("onSetFocus"), nullptr);
    EXPECT_EQ(clip->EventMask(), 0u);
}

// Buttons: placed in their up state, drawn into the drawn-button list with their matrices (the
// list starts afresh with each drawing), their children rebuilt for another state; a removed
// button leaves the focus, the pressed and rolled-over instances and every list.
TEST_F(VexDisplayTest, ButtonsShowTheirStateAndLeaveTheInputState) {
    LoadData("button_movie.txt");
    VexPlayer* player = VexPlayer::Get();
    VexCIH* level = VexLevel::Get(0);
    VexCIH* b = Named(level, "b");
    VexCIH* b2 = Named(level, "b2");
    ASSERT_TRUE(b && b2);
    EXPECT_EQ(b->ButtonState(), 1);
    EXPECT_TRUE(player->Buttons().Contains(b));
    EXPECT_EQ(Draw(), std::vector<std::string>({"shape 1 0 @40,0", "shape 1 0 @80,0"}));
    Draw();
    ASSERT_EQ(player->DrawnButtonCount(), 2);
    EXPECT_EQ(player->DrawnButtonAt(0).instance, b);
    EXPECT_EQ(player->DrawnButtonAt(1).matrix[4], 80.0f);
    b->SetButtonState(2);
    EXPECT_EQ(Draw(), std::vector<std::string>({"shape 2 0 @40,0", "shape 1 0 @80,0"}));

    player->SetFocus(b);
    player->SetPressed(b);
    player->SetRolledOver(b);
    b->AddRef();
    VexDisplayList::RemoveInstance(b);
    EXPECT_FALSE(b->IsLive());
    EXPECT_EQ(player->Focus(), nullptr);
    EXPECT_EQ(player->Pressed(), nullptr);
    EXPECT_EQ(player->RolledOver(), nullptr);
    EXPECT_FALSE(player->Buttons().Contains(b));
    ASSERT_EQ(player->DrawnButtonCount(), 1);
    EXPECT_EQ(player->DrawnButtonAt(0).instance, b2);
    EXPECT_EQ(Named(level, "b"), nullptr);
    b->Release();
}

// setMask makes the named clip the mask of this one: the mask goes below the clip (they swap
// depths when it lay above) and masks up to the clip's depth; an undefined mask takes it off.
TEST_F(VexDisplayTest, SetMaskMakesTheNamedClipTheMaskOfThisOne) {
    LoadData("button_movie.txt");
    VexCIH* level = VexLevel::Get(0);
    const VexMovieDef* movie = level->Movie();
    VexPlaceArgs args;
    args.depth = 3;
    args.character = movie->Character(2);
    VexCIH* clip = VexDisplayList::PlaceOrModify(level, nullptr, args);
    args.depth = 5;
    args.character = movie->Character(1);
    VexCIH* mask = VexDisplayList::PlaceOrModify(level, nullptr, args);
    ASSERT_TRUE(clip && mask);
    CallMethod(clip, "setMask", {mask});
    EXPECT_EQ(mask->Depth(), 3);
    EXPECT_EQ(clip->Depth(), 5);
    EXPECT_EQ(mask->ClipDepth(), 5);
    EXPECT_EQ(Draw(),
              std::vector<std::string>({"shape 1 0 @40,0", "shape 1 0 @80,0", "shape 1 1 @0,0",
                                        "shape 2 0 @0,0", "shape 1 -1 @0,0"}));
    CallMethod(clip, "setMask", {VexNone::Get()});
    EXPECT_EQ(mask->ClipDepth(), -1);
    EXPECT_EQ(Draw(), std::vector<std::string>({"shape 1 0 @40,0", "shape 1 0 @80,0",
                                                "shape 1 0 @0,0", "shape 2 0 @0,0"}));
}

// The queue's function calls run with their this object and make their event word current;
// removing queued actions leaves calls alone.
TEST_F(VexDisplayTest, QueuedCallsRunWithTheirEventWord) {
    Run(R"(
        Stop
        DefineFunction "f" fend
          Push "word "
          Push "this"
          GetVariable
          Push "_name"
          GetMember
          Add2
          Trace
        fend:
        End
    )");
    VexPlayer* player = VexPlayer::Get();
    VexCIH* level = VexLevel::Get(0);
    VexCIH* clip = VexDisplayList::Place(level, 1, QVStringC("me"), VexInstanceKind::kSprite);
    VexValue* f = level->GetMemberHash()->Lookup(QVStringC("f"));
    ASSERT_TRUE(f && f->isScriptFunction());
    static uint32_t seen = 0;
    VexNativeFunction* probe = VexNativeFunction::Create([](VexValue*, int) -> VexValue* {
        seen = VexPlayer::Get()->CurrentEventWord();
        return VexNone::Get();
    });
    player->QueueCall(clip, f, 0, 7);
    player->QueueCall(clip, probe, 0, 0x12345);
    EXPECT_FALSE(player->RemoveQueuedActions(clip));
    player->RunQueuedActions();
    EXPECT_EQ(seen, 0x12345u);
    EXPECT_EQ(player->CurrentEventWord(), 0u);
    EXPECT_EQ(ScriptTraces().back(), "word me");
    EXPECT_EQ(VexActionInterpreter::Get()->StackDepth(), 0);
}

// Nesting deeper than the draw stacks, or more masks than one list holds, is refused with a
// trace line; what fits is drawn.
TEST_F(VexDisplayTest, DrawStacksRefuseDeeperNesting) {
    Run("Stop\nEnd\n");
    VexCIH* level = VexLevel::Get(0);
    VexCIH* parent = level;
    for (int i = 0; i < 20; ++i)
        parent = VexDisplayList::Place(parent, 1, QVStringC(), VexInstanceKind::kSprite);
    Draw();
    EXPECT_TRUE(Traced("drawing nested deeper than 16 levels"));
    VexCIH* list = VexDisplayList::Place(level, 2, QVStringC(), VexInstanceKind::kSprite);
    for (int i = 0; i < 33; ++i)
        VexDisplayList::Place(list, i, QVStringC(), VexInstanceKind::kShape)->SetClipDepth(100);
    Draw();
    EXPECT_TRUE(Traced("more than 32 masks in one list"));
}

// A sprite whose frame places the sprite itself would nest without end: the tree stops at its
// bound with a trace line, and the movie plays on.
TEST_F(VexDisplayTest, ASpriteThatShowsItselfStopsAtTheNestingBound) {
    std::string error;
    ASSERT_TRUE(VexWriteMovieText(R"(
movie period 20 width 320 height 240
shape 1 bounds 0 0 10 10
sprite 2
  frame
    place 1 char 1
    place 2 char 2
end
frame
  place 1 char 2
)",
                                  &host_.movies["mirror"], &error))
        << error;
    VEX_loadMovie("mirror", "_level0");
    Settle();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(VexRuntimeAdvance(20));
    EXPECT_TRUE(Traced("display list nested deeper than 64"));
    int depth = 0;
    for (VexCIH* i = VexLevel::Get(0); i && i->ChildCount() > 0;
         i = i->ChildAt(i->ChildCount() - 1))
        ++depth;
    EXPECT_EQ(depth, VexDisplayList::kMaxNesting);
    Draw();
    EXPECT_TRUE(Traced("drawing nested deeper than 16 levels"));
}

// The InitList and the drawn-button list are bounded: one entry more is refused with a trace
// line, and what they hold is released with the player's levels.
TEST_F(VexDisplayTest, FullPlayerListsRefuseWithATraceLine) {
    Run("Stop\nEnd\n");
    VexPlayer* player = VexPlayer::Get();
    VexCIH* clip =
        VexDisplayList::Place(VexLevel::Get(0), 1, QVStringC("c"), VexInstanceKind::kSprite);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    const struct {
        int capacity;
        const char* trace;
        std::function<bool()> add;
    } lists[] = {
        {VexPlayer::kInitListSize, "init list full (384)",
         [&] { return player->AddToInitList(clip); }},
        {VexPlayer::kDrawnButtons, "drawn-button list full (256)",
         [&] { return player->AddDrawnButton(clip, identity); }},
    };
    for (const auto& list : lists) {
        for (int i = 0; i < list.capacity; ++i)
            ASSERT_TRUE(list.add()) << list.trace << " " << i;
        EXPECT_FALSE(Traced(list.trace));
        EXPECT_FALSE(list.add());
        EXPECT_TRUE(Traced(list.trace));
    }
    player->ClearDrawnButtons();
    EXPECT_EQ(player->DrawnButtonCount(), 0);
}

// loadMovie takes a name ending in ".swf" in any case, without those four characters; any
// other ending does nothing.
TEST_F(VexDisplayTest, LoadMovieDropsTheSwfExtension) {
    Run("Stop\nEnd\n");
    int depth = 0;
    const struct {
        const char* name;
        const char* opened; // null: nothing asked for
    } cases[] = {{"menu.SWF", "menu"}, {"pad.swf", "pad"}, {"menu.vex", nullptr}, {"swf", nullptr}};
    for (const auto& c : cases) {
        // A target of loadMovie waits for its movie as a placeholder: each case has its own.
        VexCIH* clip =
            VexDisplayList::Place(VexLevel::Get(0), ++depth, QVStringC(), VexInstanceKind::kSprite);
        host_.opens.clear();
        CallMethod(clip, "loadMovie", {VexString::Create(QVStringC(c.name))});
        VexMovieRegistry::Update();
        if (c.opened) {
            ASSERT_EQ(host_.opens.size(), 1u) << c.name;
            EXPECT_EQ(host_.opens[0].first, c.opened);
        } else {
            EXPECT_TRUE(host_.opens.empty()) << c.name;
        }
        Serve();
    }
}

} // namespace
