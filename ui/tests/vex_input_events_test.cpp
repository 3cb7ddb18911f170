// Input events over a display list double: clip events, the press and roll-over instances,
// focused buttons and grid navigation, and the Key and Mouse listeners.
#include "ui/classes/vex_input_events.h"
#include "ui/classes/vex_input_state.h"
#include "ui/interp/vex_script_function.h"
#include "ui/runtime/vex_player.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Feeds input words to VexInput and checks what it does to a display list that the tests describe
// by hand. The world double answers questions about bounds, order and handlers from its maps, and
// writes each event, state change and queued call to a log instead of acting on it. The fixture
// places real instances in the player, queues words, processes them as one update and returns that
// update's log. Focus, press and roll-over live in VexInput and carry over from one update to the
// next within a test, so the order of updates matters.
constexpr uint32_t kButton = VEX_KIND_CIH_FIRST + 2;

// The display list as input processing sees it: bounds, drawing order, button states and
// handler masks set by the test, and a log of what was delivered, queued and played.
class IeWorldDouble : public VexInputWorld {
  public:
    struct Rect {
        int x0, y0, x1, y1;
    };
    // An instance with no entry here is never under the pointer. Tests clear the map after
    // focusing a button, so that a following key is judged without anything beneath the pointer.
    std::map<VexValue*, Rect> bounds;
    std::map<VexValue*, int> z; // higher is drawn above
    // This map and the ones for states, masks and key actions are read with operator[], so an
    // instance the test never set up reads as 0: no handlers, state 0, key code 0.
    std::map<VexValue*, uint32_t> handles;
    std::map<VexValue*, int> states;
    std::map<VexValue*, uint32_t> masks;
    std::map<VexValue*, int> keyActions;
    std::map<VexValue*, std::string> functions; // names for the log
    std::vector<std::string> log;

    static std::string Name(VexValue* v) {
        return v && v->isCIH(false) ? v->c_cih(false)->Name().c_str() : "?";
    }
    bool Dispatch(VexValue* instance, uint32_t flag, uint32_t) override {
        // Logged before the handler check, so the log also shows events the instance has no
        // handler for. The release tests depend on this: their clip handles just press and
        // roll-over.
        log.push_back(Name(instance) + " event " + std::to_string(flag));
        return HandlesEvent(instance, flag);
    }
    bool HandlesEvent(VexValue* instance, uint32_t flag) override {
        return (handles[instance] & flag) != 0;
    }
    bool IsVisible(VexValue*) override { return true; }
    bool Contains(VexValue* instance, int x, int y) override {
        auto it = bounds.find(instance);
        // The right and bottom edges are outside: {0, 0, 10, 10} holds 0 to 9 on both axes.
        return it != bounds.end() && x >= it->second.x0 && x < it->second.x1 &&
               y >= it->second.y0 && y < it->second.y1;
    }
    bool IsAncestor(VexValue* ancestor, VexValue* of) override {
        // Starts at the parent, so an instance does not count as its own ancestor.
        for (VexValue* p = Parent(of); p; p = Parent(p))
            if (p == ancestor) return true;
        return false;
    }
    bool IsAbove(VexValue* a, VexValue* b) override { return z[a] > z[b]; }
    VexValue* Parent(VexValue* instance) override {
        return instance && instance->isCIH(true) ? instance->c_cih(true)->Parent() : nullptr;
    }
    VexValue* HitTestButtons(int x, int y) override {
        VexValue* hit = nullptr;
        // Keeps the button with the highest z among those under the point. Contains looks up with
        // find and adds nothing, so bounds does not change while it is being walked.
        for (auto& [v, r] : bounds)
            if (v->getVtblIndex() == kButton && Contains(v, x, y) && (!hit || z[v] > z[hit]))
                hit = v;
        return hit;
    }
    int ButtonState(VexValue* button) override { return states[button]; }
    void SetButtonState(VexValue* button, int state) override {
        states[button] = state;
        log.push_back(Name(button) + " state " + std::to_string(state));
    }
    uint32_t HandlerMask(VexValue* instance) override { return masks[instance]; }
    void QueueButtonActions(VexValue* button, uint32_t conditions) override {
        log.push_back(Name(button) + " actions " + std::to_string(conditions));
    }
    bool QueueKeyAction(VexValue* button, int keyCode) override {
        // A button without an entry compares as key code 0, so a query with code 0 would match it.
        if (keyActions[button] != keyCode) return false;
        log.push_back(Name(button) + " key action " + std::to_string(keyCode));
        return true;
    }
    void* ButtonSound(VexValue*, int which) override {
        // Adds one so that sound 0 does not become a null pointer; IePlaySound takes the one off
        // again before logging.
        return reinterpret_cast<void*>(static_cast<uintptr_t>(which + 1));
    }
    // A listener's method arrives as a copy bound to the listener: named by its definition.
    std::string FunctionName(VexValue* self, VexValue* function) {
        // A function queued as the very object the test registered gets its plain name. A copy is
        // a different object, so it is matched below by the script record it shares with a
        // registered function.
        if (auto it = functions.find(function); it != functions.end()) return it->second;
        if (!function->isScriptFunction()) return "?";
        auto* copy = static_cast<VexScriptFunction*>(function->c_object());
        for (auto& [known, name] : functions)
            if (known && known->isScriptFunction() &&
                static_cast<VexScriptFunction*>(known->c_object())->Record() == copy->Record())
                return copy->Instance() == self ? name + " bound" : name + " unbound copy";
        return "?";
    }
    void QueueCall(VexValue* self, VexValue* function, uint32_t word, bool first) override {
        log.push_back(std::string(first ? "call first " : "call ") + FunctionName(self, function) +
                      " on " + (self->isCIH(false) ? Name(self) : std::string("object")) +
                      " word " + std::to_string(word));
    }
    // Queued calls were already logged when they arrived, so there is nothing left to run.
    void RunQueue() override {}
};

// The host's sound slot is a plain function with no object to write to, so it reaches the current
// test's list through this pointer.
std::vector<std::string>* g_ieSounds = nullptr;
void IePlaySound(void* sound, const char*) {
    g_ieSounds->push_back("sound " + std::to_string(reinterpret_cast<uintptr_t>(sound) - 1));
}

class VexInputEventsTest : public VexRuntimeTest {
  protected:
    void SetUp() override {
        // Set before the runtime starts and cleared after it has stopped, so IePlaySound has a
        // list to write to for the whole life of the runtime.
        g_ieSounds = &sounds_;
        VexRuntimeTest::SetUp();
        Run("End\n");
        // Fetched after Run, and tests that run another script fetch level 0 again instead of
        // using root_.
        root_ = VexLevel::Get(0);
        ASSERT_NE(root_, nullptr);
        VexInput::SetWorld(&world_);
    }
    void TearDown() override {
        // The world is detached before the runtime goes down, so no input reaches the double
        // during teardown.
        VexInput::SetWorld(nullptr);
        VexRuntimeTest::TearDown();
        g_ieSounds = nullptr;
    }
    void AddHostSlots(VexUserFunctions& table) override { table.PlaySound = IePlaySound; }

    VexCIH* Place(VexCIH* parent, const char* name, uint32_t kind, bool button = false) {
        // The depth grows with each call, starting at 1, and doubles as the z value: whatever is
        // placed later lies above.
        VexCIH* v = VexDisplayList::Place(parent, ++depth_, QVStringC(name), kind);
        EXPECT_NE(v, nullptr) << name;
        world_.z[v] = depth_;
        // Kind and registration are separate: HitTestButtons goes by the kind, while the player's
        // own button list is filled here.
        if (button) VexPlayer::Get()->Buttons().Insert(v);
        return v;
    }
    // Handles the words as one update; the log of what it did.
    std::vector<std::string> Update(std::initializer_list<uint32_t> words) {
        // Both logs start empty, so they hold what this update did and nothing earlier.
        world_.log.clear();
        sounds_.clear();
        // All the words are queued before any is processed. A move and a release passed together
        // are therefore handled in one pass, which the release-outside test needs.
        for (uint32_t w : words)
            VexPlayer::Get()->QueueInput(w);
        VexInput::ProcessQueue();
        return world_.log;
    }
    static bool Has(const std::vector<std::string>& log, const std::string& line) {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    }
    // Code 0 stands for the pointer's button in these tests; state 0 is down and state 1 is up.
    static uint32_t Key(int code, int state = 0) { return VexInput::KeyWord(code, state, 1); }

    IeWorldDouble world_;
    std::vector<std::string> sounds_;
    VexCIH* root_ = nullptr;
    int depth_ = 0;
};

TEST(VexGridTest, NamesAndDistances) {
    int c = -1, r = -1;
    EXPECT_TRUE(VexInput::GridName("btn3_12", &c, &r));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r, 12);
    // Each name breaks one part of the pattern: no row digits, no column digits, no underscore, or
    // something after the row.
    for (const char* bad : {"btn3_", "btn_12", "btn312", "3_12x", "", "_1"})
        EXPECT_FALSE(VexInput::GridName(bad, &c, &r)) << bad;
    EXPECT_TRUE(VexInput::GridName("7_1", &c, &r)); // the prefix may be empty
    EXPECT_EQ(c * 10 + r, 71);
    // Steps along the direction count 1 and steps across it count 10: direction 15 to column 2,
    // row 3 gives 3 + 2 * 10 = 23. A target that is not ahead gives -1, such as column 0 for
    // direction 2. The directions are 1 left, 2 right, 14 up and 15 down; 7 is none of them and
    // also gives -1.
    const struct {
        int direction, column, row, score;
    } cases[] = {
        {2, 2, 0, 2},  {2, 1, 1, 11},  {2, 0, 0, -1},  {1, -1, 0, 1},  {1, 1, 0, -1},
        {15, 0, 1, 1}, {15, 2, 3, 23}, {14, 0, -2, 2}, {14, 0, 1, -1}, {7, 1, 1, -1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(VexInput::GridDistance(k.direction, k.column, k.row, 0, 0), k.score)
            << k.direction << " " << k.column << "," << k.row;
}

TEST_F(VexInputEventsTest, DirectionKeysMoveTheFocusOnTheGrid) {
    VexCIH* menu = Place(root_, "menu", VEX_KIND_CIH_SPRITE);
    VexCIH* a = Place(menu, "item0_0", kButton, true);
    VexCIH* right = Place(menu, "item1_0", kButton, true);
    VexCIH* below = Place(menu, "item0_1", kButton, true);
    // The first direction key gives the focus to the first grid button, then moves it.
    Update({Key(15)});
    EXPECT_EQ(VexInput::Focus(), below);
    const struct {
        int key;
        VexCIH* from;
        VexCIH* to;
    } cases[] = {
        {2, a, right}, {15, a, below}, {14, below, a}, {1, right, a},
        {1, a, a},     {14, a, a}, // nothing there: the search climbs and finds nothing
    };
    for (const auto& k : cases) {
        // Focus by pointing, then the key.
        world_.bounds = {{k.from, {0, 0, 10, 10}}};
        Update({VexInput::MoveWord(5, 5)});
        ASSERT_EQ(VexInput::Focus(), k.from);
        world_.bounds.clear();
        const auto log = Update({Key(k.key)});
        EXPECT_EQ(VexInput::Focus(), k.to) << k.key << " from " << k.from->Name().c_str();
        if (k.to != k.from) {
            // The button losing the focus queues actions with condition 2, and the one gaining it
            // goes to state 2.
            EXPECT_TRUE(Has(log, IeWorldDouble::Name(k.from) + " actions 2"));
            EXPECT_TRUE(Has(log, IeWorldDouble::Name(k.to) + " state 2"));
        }
    }
    // From (0,1) right: (1,1) scores 1 and beats (1,0) and (2,0) a row up.
    Place(menu, "item2_0", kButton, true);
    VexCIH* diagonal = Place(menu, "item1_1", kButton, true);
    world_.bounds = {{below, {0, 0, 10, 10}}};
    Update({VexInput::MoveWord(5, 5)});
    world_.bounds.clear();
    Update({Key(2)});
    EXPECT_EQ(VexInput::Focus(), diagonal);
}

// The lowest score wins, not the nearest column: g1_1 is one column away but costs 1 + 10 = 11,
// while g2_0 costs 2.
TEST_F(VexInputEventsTest, TwoColumnsRightInTheRowBeatOneRightAndOneDown) {
    VexCIH* grid = Place(root_, "grid", VEX_KIND_CIH_SPRITE);
    VexCIH* from = Place(grid, "g0_0", kButton, true);
    Place(grid, "g1_1", kButton, true);
    VexCIH* twoRight = Place(grid, "g2_0", kButton, true);
    world_.bounds = {{from, {0, 0, 10, 10}}};
    Update({VexInput::MoveWord(5, 5)});
    world_.bounds.clear();
    Update({Key(2)});
    EXPECT_EQ(VexInput::Focus(), twoRight); // score 2 against 11
}

TEST_F(VexInputEventsTest, TheParentsOverrideSendsOrConsumesTheKey) {
    VexCIH* a = Place(root_, "b0_0", kButton, true);
    VexCIH* far = Place(root_, "b5_5", kButton, true);
    // By distance this neighbour would win with a score of 1 against 5 + 50 = 55 for b5_5, so only
    // the override can explain the focus going to b5_5.
    Place(root_, "b1_0", kButton, true);
    world_.bounds = {{a, {0, 0, 10, 10}}};
    Update({VexInput::MoveWord(5, 5)});
    world_.bounds.clear();
    ASSERT_EQ(VexInput::Focus(), a);
    // The override is a member of the buttons' parent, named after the direction, and a string
    // value names the sibling to focus.
    root_->GetMemberHash()->Set(QVStringC("_right"), VexString::Create(QVStringC("b5_5")));
    Update({Key(2)});
    EXPECT_EQ(VexInput::Focus(), far);
    // A function that answers a number consumes the key: the focus stays.
    Run("DefineFunction \"r\" e\nPush 3\nReturn\ne:\nPush \"_down\"\nPush \"r\"\nGetVariable\n"
        "SetVariable\nEnd\n");
    VexCIH* level = VexLevel::Get(0);
    VexCIH* b = Place(level, "c0_0", kButton, true);
    // Directly below c0_0, so the focus would move here if the function in _down did not take the
    // key.
    Place(level, "c0_1", kButton, true);
    world_.bounds = {{b, {0, 0, 10, 10}}};
    Update({VexInput::MoveWord(5, 5)});
    world_.bounds.clear();
    ASSERT_EQ(VexInput::Focus(), b);
    Update({Key(15)});
    EXPECT_EQ(VexInput::Focus(), b);
}

TEST_F(VexInputEventsTest, APressReleasedOutsideIsAReleaseOutside) {
    VexCIH* clip = Place(root_, "clip", VEX_KIND_CIH_SPRITE);
    // The clip is registered with the player's input clips, as it is a sprite and not in the
    // button list.
    VexPlayer::Get()->InputClips().Insert(clip);
    world_.handles[clip] = VexClipEvent::kPress | VexClipEvent::kRollOver;
    world_.bounds[clip] = {0, 0, 10, 10};
    // One move into the bounds rolls over at once: the test uses where the pointer is now.
    auto log = Update({VexInput::MoveWord(5, 5)});
    EXPECT_TRUE(Has(log, "clip event 8192"));
    EXPECT_EQ(VexInput::RolledOver(), clip);
    log = Update({Key(0, 0)});
    EXPECT_TRUE(Has(log, "clip event 1024"));
    EXPECT_EQ(VexInput::Pressed(), clip);
    // Away and released: release-outside; the pressed instance is kept to the queue's end.
    log = Update({VexInput::MoveWord(50, 50), Key(0, 1)});
    EXPECT_TRUE(Has(log, "clip event 4096"));
    EXPECT_FALSE(Has(log, "clip event 2048"));
    EXPECT_EQ(VexInput::Pressed(), nullptr);
    // Scripts read where the pointer went.
    EXPECT_EQ(VexValue::ToInteger(clip->LookupMember(clip, QVStringC("_xmouse"))), 50);
    EXPECT_EQ(VexValue::ToInteger(clip->LookupMember(clip, QVStringC("_ymouse"))), 50);
    // Pressed and released inside: release.
    Update({VexInput::MoveWord(5, 5), Key(0, 0)});
    log = Update({Key(0, 1)});
    EXPECT_TRUE(Has(log, "clip event 2048"));
    // Words of kinds 2 and 3 do nothing.
    EXPECT_TRUE(Update({Key(0, 0) + 1, Key(0, 0) + 2}).empty());
}

TEST_F(VexInputEventsTest, AFocusedButtonIsPressedAndReleasedWithHandlersAndSounds) {
    Run("DefineFunction \"onPress\" e\ne:\nEnd\n");
    VexCIH* level = VexLevel::Get(0);
    VexCIH* button = Place(level, "go", kButton, true);
    world_.bounds = {{button, {0, 0, 10, 10}}};
    // The mask says that the button has a press handler, but the function itself is defined on its
    // parent, the level.
    world_.masks[button] = VexClipEvent::kPress;
    // Registers the function under the pointer found in the level's members, so the log can name
    // it when it is queued.
    world_.functions[level->GetMemberHash()->Lookup(QVStringC("onPress"))] = "onPress";
    // Pointing at the button focuses it: state 2 and sound 1. Pressing then gives state 4,
    // condition 4 and sound 2; releasing gives condition 8 and sound 3.
    auto log = Update({VexInput::MoveWord(5, 5)});
    EXPECT_TRUE(Has(log, "go state 2"));
    EXPECT_EQ(sounds_, std::vector<std::string>({"sound 1"}));
    log = Update({Key(0, 0)});
    EXPECT_TRUE(Has(log, "go state 4"));
    EXPECT_TRUE(Has(log, "go actions 4"));
    // The handler is found in the parent and queued first with the code word of state 0.
    EXPECT_TRUE(Has(log, "call first onPress on go word 5"));
    EXPECT_EQ(sounds_, std::vector<std::string>({"sound 2"}));
    log = Update({Key(0, 1)});
    EXPECT_TRUE(Has(log, "go actions 8"));
    EXPECT_EQ(sounds_, std::vector<std::string>({"sound 3"}));
    // Held, dragged off and back: drag-out then drag-over, without sounds.
    Update({Key(0, 0)});
    log = Update({VexInput::MoveWord(50, 50)});
    EXPECT_TRUE(Has(log, "go actions 16"));
    log = Update({VexInput::MoveWord(5, 5)});
    EXPECT_TRUE(Has(log, "go actions 32"));
    EXPECT_TRUE(sounds_.empty());
}

TEST_F(VexInputEventsTest, ListenersHearTheirEvents) {
    // Builds one object l with handlers for key down, key up, mouse down and mouse move, then adds
    // it to both Key and Mouse. The same function serves both mouse handlers, so a move that was
    // delivered would be logged as a call to mouse.
    Run(R"(
        DefineFunction "down" e1
        e1:
        DefineFunction "up" e2
        e2:
        DefineFunction "mouse" e3
        e3:
        Push "l", "onKeyDown", "down"
        GetVariable
        Push 1
        InitObject
        SetVariable
        Push "l.onKeyUp", "up"
        GetVariable
        SetVariable
        Push "l.onMouseDown", "mouse"
        GetVariable
        SetVariable
        Push "l.onMouseMove", "mouse"
        GetVariable
        SetVariable
        Push "l"
        GetVariable
        Push 1, "Key"
        GetVariable
        Push "addListener"
        CallMethodPop
        Push "l"
        GetVariable
        Push 1, "Mouse"
        GetVariable
        Push "addListener"
        CallMethodPop
        End
    )");
    VexCIH* level = VexLevel::Get(0);
    for (const char* name : {"down", "up", "mouse"})
        world_.functions[level->GetMemberHash()->Lookup(QVStringC(name))] = name;
    const uint32_t a = Key('a');
    // Sent with state 1, which for an ordinary key means up, yet the call expected below is the
    // key-down handler.
    const uint32_t stickUp = VexInput::KeyWord(VexInput::kAnalogStick1, 1, 1);
    const struct {
        uint32_t word;
        std::vector<std::string> calls;
    } cases[] = {
        {a, {"call down bound on object word " + std::to_string(a)}},
        {Key('a', 1), {"call up bound on object word " + std::to_string(Key('a', 1))}},
        // The sticks are always key-down, never key-up.
        {stickUp, {"call down bound on object word " + std::to_string(stickUp)}},
        {Key(0, 0), {"call mouse bound on object word " + std::to_string(Key(0, 0))}},
        {VexInput::MoveWord(3, 4), {}}, // mouse listeners never hear moves
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        for (const std::string& line : Update({c.word}))
            if (line.rfind("call", 0) == 0) calls.push_back(line);
        EXPECT_EQ(calls, c.calls) << c.word;
    }
}

TEST_F(VexInputEventsTest, KeyActionsOfButtonsAnswerKeysNotThePointer) {
    VexCIH* b = Place(root_, "b", kButton, true);
    // The pointer's button also has code 0, so if a press were offered as a key, this record would
    // match and be logged.
    world_.keyActions[b] = 0; // a record without a key code
    EXPECT_FALSE(Has(Update({Key(0, 0)}), "b key action 0"));
    world_.keyActions[b] = 'x';
    // 'x' is 120, the number in the log line. The action follows the key going down and not its
    // release.
    EXPECT_TRUE(Has(Update({Key('x', 0)}), "b key action 120"));
    EXPECT_FALSE(Has(Update({Key('x', 1)}), "b key action 120"));
}

TEST_F(VexInputEventsTest, WithoutADisplayListInputIsDroppedWithATraceLine) {
    VexInput::SetWorld(nullptr);
    VexPlayer::Get()->QueueInput(Key('a'));
    VexInput::ProcessQueue();
    // The word is taken off the queue even though nobody handles it, so input does not pile up
    // until a display list is set.
    EXPECT_EQ(VexPlayer::Get()->InputCount(), 0);
    EXPECT_TRUE(Traced("no display list takes input"));
}

} // namespace
