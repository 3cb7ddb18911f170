// Text fields through the runtime: their members, the variable binding and the layout requests
// a recording text host receives.
#include "ui/runtime/vex_draw.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <algorithm>

namespace {

// The strings are copied, so a record can be examined after the request it came from is gone.
struct TfRequestSeen {
    std::string text;
    std::string font;
    uint32_t flags;
    void* previous;
    uint32_t borderColour;
};
struct TfTextHost {
    std::vector<TfRequestSeen> requests;
    std::vector<std::pair<void*, uint32_t>> releases;
    int32_t lines = 3; // the line count the host answers
    int made = 0;
    // Only the addresses of these bytes are used, as distinct non-null renderings to hand out.
    char handles[64] = {};
};
// The host callbacks receive no context argument, so they reach the current test's record through
// this pointer.
TfTextHost* g_tfHost = nullptr;

// Records the request, then answers with fixed measurements written back into it, so what a field
// reports about its layout can be predicted.
void* TfCreate(VexTextLayoutRequest* r) {
    g_tfHost->requests.push_back(
        {r->text, r->font ? r->font : "", r->changeFlags, r->previous, r->borderColour});
    r->lineCount = g_tfHost->lines;
    // Scroll is limited in place: a request for 99 with three lines goes back as 3.
    if (r->scroll > r->lineCount) r->scroll = r->lineCount;
    r->textWidth = 50;
    r->textHeight = 14;
    // An earlier rendering is kept unless a new texture is asked for; otherwise the next handle is
    // given out, wrapping round after 64.
    if (r->previous && !(r->changeFlags & VexTextChange::kNewTexture)) return r->previous;
    return &g_tfHost->handles[g_tfHost->made++ % 64];
}
void TfRelease(void* rendering, uint32_t flags) {
    g_tfHost->releases.emplace_back(rendering, flags);
}

class VexTextFieldTest : public VexRuntimeTest {
  protected:
    void SetUp() override {
        // Set before the base SetUp, so that a text callback during start-up already has somewhere
        // to record.
        g_tfHost = &text_;
        VexRuntimeTest::SetUp();
        std::string error;
        // Fields a and b place the same character, so they share one definition and the variable
        // "score". The blank field has neither text nor variable.
        ASSERT_TRUE(VexWriteMovieText(R"(
movie period 33 width 320 height 240
font 1 "Sans"
edittext 2 bounds 0 0 100 20 font 1 colour 0xFF000000 height 12 text "hello" variable "score"
edittext 3 bounds 0 0 100 20 font 1 height 12 variable "$TITLE"
edittext 4 bounds 10 10 110 30 font 1 height 12
frame
  place 1 char 2 name "a"
  place 2 char 2 name "b"
  place 3 char 3 name "title"
  place 4 char 4 name "blank"
)",
                                      &host_.movies["fields"], &error))
            << error;
        VEX_loadMovie("fields", "_level0");
        Settle();
        ASSERT_NE(Field("a"), nullptr);
    }
    void TearDown() override {
        // The pointer is cleared only after the base TearDown, since renderings released during
        // shutdown still go through TfRelease.
        VexRuntimeTest::TearDown();
        g_tfHost = nullptr;
    }
    void AddHostSlots(VexUserFunctions& table) override {
        table.CreateTextRendering = TfCreate;
        table.ReleaseTextRendering = TfRelease;
    }
    // Searches the direct children of level 0 and returns null when the level or the name is
    // absent.
    VexCIH* Field(const char* name) {
        VexCIH* level = VexLevel::Get(0);
        for (int i = 0; level && i < level->ChildCount(); ++i)
            if (std::strcmp(level->ChildAt(i)->Name().c_str(), name) == 0) return level->ChildAt(i);
        return nullptr;
    }
    // "(none)" marks a failed read, which keeps it apart from a variable that exists but is empty.
    std::string Get(const char* path) {
        char buffer[128] = {};
        return VEX_getVariable(path, buffer, sizeof buffer) ? buffer : "(none)";
    }
    TfTextHost text_;
};

TEST_F(VexTextFieldTest, MembersReadAsTheFieldHoldsThem) {
    struct Case {
        const char* path;
        const char* value;
    };
    // Several values are derived: length 5 counts "hello", maxscroll 3 is the line count the host
    // answers, and _width 100 comes from the bounds. The colour 0xFF000000 reads as 0 because the
    // alpha byte is left out.
    const Case cases[] = {
        {"a.text", "hello"},   {"a.type", "dynamic"},    {"a.autoSize", "none"},
        {"a.length", "5"},     {"a.variable", "score"},  {"blank.variable", "(none)"},
        {"a.border", "false"}, {"a.multiline", "false"}, {"a.textColor", "0"},
        {"a.maxscroll", "3"},  {"a._width", "100"},      {"a.hscroll", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.path), c.value) << c.path;
}

TEST_F(VexTextFieldTest, TheBoundVariableAndTheTextFollowEachOther) {
    // The field made the variable with its initial text; setting the text sets the variable.
    EXPECT_EQ(Get("score"), "hello");
    ASSERT_EQ(VEX_setVariable("a.text", "goal"), 1);
    EXPECT_EQ(Get("score"), "goal");
    // The change bits are still pending, because reading the variable does not lay the field out.
    EXPECT_EQ(VexTextField_flags(Field("a")), 0x204u);
    // And a new value of the variable reaches the field.
    ASSERT_EQ(VEX_setVariable("score", "2-1"), 1);
    EXPECT_EQ(Get("a.text"), "2-1");
    EXPECT_EQ(Get("b.text"), "2-1");
}

// Ignores drawing calls; the tests that use it look only at the text requests a draw causes.
struct TfNoDraw : VexDrawHost {
    void SetMatrix(const float*) override {}
    void SetColourTransform(const float*) override {}
    void DrawShape(void*, int) override {}
    void RenderCustomControl(const char*, const char*, void*, const char*) override {}
};

// A field already drawn shows a new value of its variable when next drawn, with no read of its
// text in between (a menu row whose script sets only the variable), and once only.
TEST_F(VexTextFieldTest, ADrawnFieldShowsANewValueOfItsVariable) {
    TfNoDraw host;
    VexPlayer::Get()->Draw(&host);
    // The first draw must lay out both a and b with the old text, otherwise the requests after the
    // change could be mistaken for first layouts.
    ASSERT_EQ(std::count_if(text_.requests.begin(), text_.requests.end(),
                            [](const TfRequestSeen& r) { return r.text == "hello"; }),
              2);
    ASSERT_EQ(VEX_setVariable("score", "185 cm"), 1);
    // Cleared after the variable is set, so that only requests made by the draw itself are
    // counted.
    text_.requests.clear();
    VexPlayer::Get()->Draw(&host);
    ASSERT_EQ(text_.requests.size(), 2u) << "both fields bound to the variable";
    for (const TfRequestSeen& r : text_.requests) {
        EXPECT_EQ(r.text, "185 cm");
        EXPECT_TRUE(r.flags & VexTextChange::kText);
    }
    text_.requests.clear();
    VexPlayer::Get()->Draw(&host);
    EXPECT_TRUE(text_.requests.empty()) << "nothing changed since";
}

TEST_F(VexTextFieldTest, ADollarNameIsShownAsItselfForTheHostToResolve) {
    EXPECT_EQ(Get("title.text"), "$TITLE");
    text_.requests.clear();
    // Reading maxscroll needs a layout, which sends the unresolved name to the host without a
    // draw.
    EXPECT_EQ(Get("title.maxscroll"), "3");
    ASSERT_FALSE(text_.requests.empty());
    EXPECT_EQ(text_.requests.back().text, "$TITLE");
    EXPECT_EQ(text_.requests.back().font, "Sans");
}

TEST_F(VexTextFieldTest, AnEmptyTextMakesNoHostCallAndAutosizesToFourByFour) {
    // The bounds are 100 by 20, so the 4 by 4 read below comes from autosizing. The text width is
    // 0, so those four units are not text.
    ASSERT_EQ(VEX_setVariable("blank.autoSize", "left"), 1);
    EXPECT_EQ(Get("blank.textWidth"), "0");
    EXPECT_EQ(Get("blank._width"), "4");
    EXPECT_EQ(Get("blank._height"), "4");
    // The list has not been cleared since SetUp, so this also covers requests made while the movie
    // loaded.
    for (const TfRequestSeen& r : text_.requests)
        EXPECT_NE(r.text, "") << "an empty text reached the host";
}

TEST_F(VexTextFieldTest, ScrollStaysBetweenOneAndTheMaximum) {
    struct Case {
        const char* set;
        const char* read;
    };
    // The cases run in order on one field: 0 and -4 are raised to 1, 99 is lowered to the maximum
    // of 3, and 2 is kept.
    const Case cases[] = {{"0", "1"}, {"2", "2"}, {"99", "3"}, {"-4", "1"}};
    EXPECT_EQ(Get("a.maxscroll"), "3");
    for (const Case& c : cases) {
        ASSERT_EQ(VEX_setVariable("a.scroll", c.set), 1);
        EXPECT_EQ(Get("a.scroll"), c.read) << c.set;
    }
}

TEST_F(VexTextFieldTest, MultilineIsWrittenIntoTheSharedDefinition) {
    ASSERT_EQ(VEX_setVariable("a.multiline", "1"), 1);
    // Field b changes too because it places the same character as a, while blank has its own
    // definition. A write through one instance therefore reaches its siblings.
    EXPECT_EQ(Get("b.multiline"), "true");
    EXPECT_EQ(Get("blank.multiline"), "false");
}

TEST_F(VexTextFieldTest, ABorderColourChangeReusesTheRendering) {
    // This read forces a first layout, which clears the pending bits and gives the field a
    // rendering. Without it, the colour would not be the only change below.
    EXPECT_EQ(Get("a.maxscroll"), "3");
    ASSERT_FALSE(text_.requests.empty());
    ASSERT_EQ(VEX_setVariable("a.borderColor", "255"), 1);
    EXPECT_EQ(VexTextField_flags(Field("a")), 0x100u);
    text_.requests.clear();
    // Drawing lays out what changed: only the colour, so the host keeps its rendering.
    TfNoDraw host;
    VexPlayer::Get()->Draw(&host);
    ASSERT_FALSE(text_.requests.empty());
    // Field a has the lowest depth and is drawn first, so its request is at index 0; requests for
    // other fields may follow.
    EXPECT_EQ(text_.requests[0].flags, 0x100u);
    EXPECT_NE(text_.requests[0].previous, nullptr);
    // The script value 255 is 0x0000FF, and the field adds an opaque alpha byte to make
    // 0xFF0000FF.
    EXPECT_EQ(text_.requests[0].borderColour, 0xFF0000FFu);
    for (const auto& [rendering, flags] : text_.releases)
        EXPECT_FALSE(flags & VexTextChange::kNewTexture) << "the rendering was given up";
}

TEST_F(VexTextFieldTest, ReleasingAllRenderingsRendersAgainWhenDrawn) {
    EXPECT_EQ(Get("a.maxscroll"), "3");
    // Earlier layouts may already have released something, so the test looks for growth rather
    // than an exact number.
    const size_t before = text_.releases.size();
    VEX_releaseTextRenderings();
    ASSERT_GT(text_.releases.size(), before);
    EXPECT_EQ(text_.releases.back().second, uint32_t(VexTextChange::kText));
    // The field keeps no finished layout: its pending bits make the next draw ask the host again.
    EXPECT_EQ(VexTextField_flags(Field("a")), 0x6u);
}

} // namespace

namespace {

TEST_F(VexTextFieldTest, TextFormatsReadAndChangeTheField) {
    std::string error;
    // Arguments are pushed first, then their count, then the object and the method name. The
    // script stores the format of f in "tf", traces four members, tries to write "bold", then
    // changes size and align and passes "tf" back as the single argument of setTextFormat.
    ASSERT_TRUE(VexWriteMovieText(R"(
movie period 33 width 320 height 240
font 1 "Sans"
edittext 2 bounds 0 0 100 20 font 1 colour 0xFF00FF00 height 14 text "hi"
frame
  place 1 char 2 name "f"
  actions
    Push "tf"
    Push 0 "f"
    GetVariable
    Push "getTextFormat"
    CallMethod
    SetVariable
    Push "tf"
    GetVariable
    Push "font"
    GetMember
    Trace
    Push "tf"
    GetVariable
    Push "size"
    GetMember
    Trace
    Push "tf"
    GetVariable
    Push "color"
    GetMember
    Trace
    Push "tf"
    GetVariable
    Push "align"
    GetMember
    Trace
    Push "tf"
    GetVariable
    Push "bold"
    Push 1
    SetMember
    Push "tf"
    GetVariable
    Push "bold"
    GetMember
    Trace
    Push "tf"
    GetVariable
    Push "size"
    Push 20
    SetMember
    Push "tf"
    GetVariable
    Push "align"
    Push "center"
    SetMember
    Push "tf"
    GetVariable
    Push 1 "f"
    GetVariable
    Push "setTextFormat"
    CallMethodPop
    End
  .end
)",
                                  &host_.movies["formats"], &error))
        << error;
    // Loads into level 0 in place of the movie from SetUp, so the earlier fields cannot be used
    // from here on.
    VEX_loadMovie("formats", "_level0");
    Settle();
    VexRuntimeAdvance(0);
    // The other names of the class ("bold") keep no value.
    const std::vector<std::string> expected = {"Sans", "14", "65280", "left", ""};
    // The colour 0xFF00FF00 loses its alpha byte and reads as 0x00FF00, which is 65280. The final
    // empty string is the attempt to read "bold" back after writing 1.
    EXPECT_EQ(ScriptTraces(), expected);
    // setTextFormat changed the font height and the alignment, and the layout is due.
    EXPECT_EQ(VexTextField_flags(Field("f")) & 0x30004u, 0x30004u);
    text_.requests.clear();
    // Both changes are taken up by one layout, made when maxscroll is read.
    EXPECT_EQ(Get("f.maxscroll"), "3");
    ASSERT_EQ(text_.requests.size(), 1u);
}

} // namespace

namespace {

TEST_F(VexTextFieldTest, CreateTextFieldMakesAFieldOfItsOwn) {
    std::string error;
    // Arguments are pushed last to first, so the first call is name "made", depth 1, x 10, y 20,
    // width 80, height 16. The second call passes five values without a name, so its first
    // argument is the depth 2.
    ASSERT_TRUE(VexWriteMovieText(R"(
movie period 33 width 320 height 240
font 1 "Sans"
frame
  actions
    Push 16 80 20 10 1 "made" 6
    PushThis
    Push "createTextField"
    CallMethodPop
    Push 16 80 20 10 2 5
    PushThis
    Push "createTextField"
    CallMethodPop
    Push "made"
    GetVariable
    Push "text"
    Push "new text"
    SetMember
    Push 0 "made"
    GetVariable
    Push "getDepth"
    CallMethod
    Trace
    End
  .end
)",
                                  &host_.movies["creates"], &error))
        << error;
    VEX_loadMovie("creates", "_level0");
    Settle();
    VexRuntimeAdvance(0);
    EXPECT_EQ(ScriptTraces(), std::vector<std::string>{"1"});
    EXPECT_EQ(VexLevel::Get(0)->ChildCount(), 1) << "five arguments make nothing";
    struct Case {
        const char* path;
        const char* value;
    };
    // Cleared here so that only layouts caused by the reads below are counted.
    text_.requests.clear();
    const Case cases[] = {{"made.text", "new text"}, {"made._x", "10"},
                          {"made._y", "20"},         {"made._width", "80"},
                          {"made._height", "16"},    {"made.multiline", "false"},
                          {"made.border", "false"},  {"made.textColor", "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.path), c.value) << c.path;
    // Eight reads cause one request, because a finished layout is kept until something changes.
    ASSERT_EQ(text_.requests.size(), 1u) << "laid out once, for its size";
    EXPECT_EQ(text_.requests[0].font, "Sans") << "the movie's first font";
    EXPECT_EQ(text_.requests[0].text, "new text");
}

} // namespace
