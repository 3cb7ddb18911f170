// The PCode format, instances of the built-in methods and the runner on the recording device.
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/viewport.h"
#include "gfx/effect/ett.h"
#include "gfx/render/pcode.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/tests/render_method_fixture.h"

#include <cmath>

namespace {

using namespace gfx_test;
using namespace QVGL::PCode;
using QVGL::RenderMethod;

// Returns a CAGE_alloc block that the caller owns. The tests release it with CAGE_free after the
// method that points to it is gone.
uint32_t* cageWords(std::initializer_list<uint32_t> words) {
    auto* out = static_cast<uint32_t*>(CAGE_alloc(words.size() * 4));
    std::copy(words.begin(), words.end(), out);
    return out;
}

// A word's length counts the word itself, so Word(OP_TECHNIQUE, 3) is the operation and two
// operands. The draw or group that closes a section is followed by one end word, and the next
// section starts right after it.
TEST(PCodeFormat, SectionsAreFoundAfterEachDrawAndItsEndWord) {
    // Three sections ending in an indexed draw, a pass group of three words and a draw.
    uint32_t block[] = {Word(OP_TECHNIQUE, 3),
                        0,
                        kNone,
                        Word(OP_DRAW_INDICES, 1),
                        0,
                        Word(OP_TECHNIQUE, 3),
                        1,
                        kNone,
                        Word(OP_GROUP_INDICES, 3),
                        Word(OP_PASS_END, 1),
                        0,
                        0,
                        Word(OP_TECHNIQUE, 3),
                        1,
                        kNone,
                        Word(OP_DRAW_VERTICES, 1),
                        0,
                        0};
    // The expected offsets follow from the lengths: 3 for the technique, 1 for the draw and 1 end
    // word make 5. Then 3 for the technique, 3 for the group and 1 end word lead on to 12. An
    // index past the last section, a negative one and a null block all give null.
    EXPECT_EQ(FindSection(0, block), block);
    EXPECT_EQ(FindSection(1, block), block + 5);
    EXPECT_EQ(FindSection(2, block), block + 12);
    EXPECT_EQ(FindSection(3, block), nullptr);
    EXPECT_EQ(FindSection(-1, block), nullptr);
    EXPECT_EQ(FindSection(0, nullptr), nullptr);
    EXPECT_FALSE(HasStaticStream(block));
}

// Palette operations come in threes: the plain number, then the SSE form one above it and the
// 3DNow! form two above it. SelectProcessorVariant rewrites the operation in the given word and
// leaves its length alone.
TEST(PCodeFormat, PaletteOperationsTakeTheProcessorsForm) {
    struct Case {
        bool sse, k3d;
        uint32_t op, expected;
    };
    // SSE wins where both flags are set: 19 becomes 20, not 21. With no flag the operation stays
    // 19, and operation 5, which is no palette operation, stays 5 under both flags.
    const Case cases[] = {{true, true, 19, 20},  {false, true, 19, 21}, {false, false, 19, 19},
                          {true, false, 40, 41}, {false, true, 37, 39}, {true, true, 5, 5}};
    for (const Case& c : cases) {
        const ProcessorFlags flags{c.sse, c.k3d};
        SetProcessorFlagsForTests(&flags);
        uint32_t word = Word(c.op, 3);
        // The return value is the length of the word, 3 here, so a walk over the code can select
        // the form and step on in one call.
        EXPECT_EQ(SelectProcessorVariant(&word), 3u);
        EXPECT_EQ(OpOf(word), c.expected) << c.op;
    }
    // The flags of the last case must not reach the tests that run after this one.
    SetProcessorFlagsForTests(nullptr);
}

// An unknown name parses to 0, while -1 is a real value, that of PT_SPRITE, so a negative result
// does not mean failure.
TEST(PCodeFormat, GeoPrimStateTextsParseWholeNamesOnly) {
    EXPECT_EQ(QVGL::ParseGeoPrimStateValue("QVGL::PT_SPRITE"), -1);
    EXPECT_EQ(QVGL::ParseGeoPrimStateValue("QVGL::DBT_W"), 2);
    EXPECT_EQ(QVGL::ParseGeoPrimStateValue("QVGL::ATM_GEQUAL"), 7);
    // DBT_WX begins with the known name DBT_W. A parser that matched prefixes would return 2 here
    // instead of 0.
    EXPECT_EQ(QVGL::ParseGeoPrimStateValue("QVGL::DBT_WX"), 0);
    QVGL::GeoPrimState state;
    state.SetDefaults();
    // The first text names the setter and the second its value, which may be a constant's name or
    // a word such as true.
    QVGL::GeoPrimStateSetFromText(&state, "SetDepthTestMethod", "QVGL::DTM_GREATER");
    QVGL::GeoPrimStateSetFromText(&state, "SetCullEnable", "true");
    EXPECT_EQ(state.depthTestMethod, 5u);
    EXPECT_EQ(state.cullEnable, 1u);
    EXPECT_EQ(QVGL::ParseHexValue("0x00ff00ff"), 0x00FF00FFu);
}

// An instance gets its own copy of the PCode, so rewriting operations in one leaves the parent's
// code as it was. The effect object is shared with the parent, not copied.
TEST_F(RenderMethods, AnInstanceCopiesItsParentsPCodeWithBothEndWords) {
    RenderMethod* parent = RenderMethod::BuiltIn("Gouraud");
    RenderMethod* m = Instance("Gouraud");
    const uint32_t* source = parent->pcode.get();
    const uint32_t* copy = m->pcode.get();
    ASSERT_NE(copy, source);
    // The word in front of the code holds the size of the block in bytes and counts itself. Taking
    // 3 words off leaves the code without that size word and the two end words: 64 bytes are 16
    // words, 13 of them code.
    const uint32_t bytes = copy[-1];
    const uint32_t words = bytes / 4 - 3;
    EXPECT_EQ(std::memcmp(copy, source, (words + 2) * 4), 0);
    EXPECT_EQ(copy[words], 0u);
    EXPECT_EQ(LengthOf(copy[words + 1]), 0u);
    // Nothing before the end is a zero word followed by a zero-length word.
    for (const uint32_t* p = copy; p < copy + words; p += StepOf(*p))
        EXPECT_FALSE(p[0] == 0 && LengthOf(p[1]) == 0);
    // Both must point to the same object; an equal but separate effect would fail here.
    EXPECT_EQ(m->effectObject, parent->effectObject);
}

// Caller's data for the "DAGouraud" method. The slots point into this object's own arrays, so it
// has to outlive each run that uses its block, and a copy of it would still point at the original.
// There is room for 64 vertices at most.
struct DaGouraud {
    uint32_t parameters[4] = {0, 4, 0, 0};
    float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QVGL::GeoPrimState state;
    float coordinates[64][4] = {};
    uint32_t colours[64] = {};
    Block block{};

    DaGouraud(RenderMethod* m, int32_t vertices) {
        state.SetDefaults();
        // Type 5 makes two primitives out of four vertices, which is where the 2 in
        // DrawPrimitive(5,0,2) comes from.
        state.SetPrimitiveType(5);
        parameters[1] = uint32_t(vertices);
        // The slot order is the one the method's operands refer to: parameters, matrix, render
        // state, then the two vertex streams. The number in front of each pointer is its element
        // count, so the streams carry the vertex count and the others 1.
        block.instance = m;
        block.slots[0] = {1, parameters};
        block.slots[1] = {1, wvp};
        block.slots[2] = {1, &state};
        block.slots[3] = {vertices, coordinates};
        block.slots[4] = {vertices, colours};
    }
};

// With a selector of -1 the method takes no technique number from the caller's data and uses what
// effect slot 0 has selected.
TEST_F(RenderMethods, SelectorMinusOneRunsSlotZerosSection) {
    RenderMethod* m = Instance("DAGouraud");
    ASSERT_EQ(m->techniqueSelector, -1);
    // No vertex shaders on this device: slot 0 holds the fixed-function technique.
    ETTObject* effect = m->effectObject.get();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetSelectedIndex(0), 1);
    // Slot 0 selected technique 1, so Section(0) must lead to the second section of the code.
    // Section takes a slot number, while FindSection takes the technique number itself.
    EXPECT_EQ(m->Section(0), FindSection(1, m->pcode.get()));
    DaGouraud draw(m, 4);
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, draw.block.get()));
    EXPECT_EQ(Calls(rec::Op::DrawPrimitive), (std::vector<std::string>{"DrawPrimitive(5,0,2)"}));
    // The order counts as well as the set: the lists are compared whole, with transform 256 before
    // 3 and 2.
    EXPECT_EQ(
        Calls(rec::Op::SetTransform),
        (std::vector<std::string>{"SetTransform(256)", "SetTransform(3)", "SetTransform(2)"}));
    // The fixed-function section passes its matrix by SetTransform, so no shader constants may be
    // uploaded.
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetVertexShaderConstant), 0u);
}

// A selector of zero or more names the slot of the caller's block that holds the technique number.
// A number the effect cannot serve, too high or negative, makes RunPCode return false before it
// draws.
TEST_F(RenderMethods, ATechniqueSlotFromTheCallersDataIsChecked) {
    RenderMethod* m = Instance("DAGouraud");
    DaGouraud draw(m, 4);
    int16_t selector[2] = {7, 0};
    draw.block.slots[5] = {1, selector};
    // Slot 5 is free in this block, as DaGouraud fills slots 0 to 4.
    m->techniqueSelector = 5;
    rec::GetLog().clear();
    EXPECT_FALSE(QVGL::RunPCode(m, draw.block.get()));
    selector[0] = -3;
    EXPECT_FALSE(QVGL::RunPCode(m, draw.block.get()));
    // The log is cleared just once, so this covers both refused runs, and the count of 1 further
    // down belongs to the accepted run alone.
    EXPECT_EQ(rec::GetLog().count(rec::Op::DrawPrimitive), 0u);
    selector[0] = 0;
    EXPECT_TRUE(QVGL::RunPCode(m, draw.block.get()));
    EXPECT_EQ(rec::GetLog().count(rec::Op::DrawPrimitive), 1u);
}

// A stream buffer is created for four times the vertices asked for, so small changes in count do
// not make a new one. Four vertices give room for 16, three still fit, and twenty do not.
TEST_F(RenderMethods, DynamicStreamsGrowToFourTimesTheCountAndAreKeptForSmallerOnes) {
    RenderMethod* m = Instance("DAGouraud");
    const auto creations = [] { return Calls(rec::Op::CreateVertexBuffer); };
    DaGouraud four(m, 4);
    rec::GetLog().clear();
    QVGL::RunPCode(m, four.block.get());
    ASSERT_EQ(creations().size(), 2u);
    // The check is for a prefix, as rfind from position 0 can match nowhere else; the arguments
    // after the second are left open.
    EXPECT_EQ(creations()[0].rfind("CreateVertexBuffer(256,520,", 0), 0u); // 4 x 4 x 16
    EXPECT_EQ(creations()[1].rfind("CreateVertexBuffer(64,520,", 0), 0u);  // 4 x 4 x 4
    DaGouraud three(m, 3);
    rec::GetLog().clear();
    QVGL::RunPCode(m, three.block.get());
    EXPECT_TRUE(creations().empty());
    DaGouraud twenty(m, 20);
    rec::GetLog().clear();
    QVGL::RunPCode(m, twenty.block.get());
    ASSERT_EQ(creations().size(), 2u);
    // 20 x 4 x 16 = 1280 bytes, with 16 bytes for a vertex of four floats.
    EXPECT_EQ(creations()[0].rfind("CreateVertexBuffer(1280,520,", 0), 0u);
}

TEST_F(RenderMethods, TheColourOperationSetsTheTextureFactor) {
    RenderMethod* m = Instance("TextureVex");
    // Six indices, four vertices and two primitives. The last two numbers come back in
    // DrawIndexedPrimitive(4,0,4,0,2).
    uint32_t parameters[4] = {6, 4, 2, 0};
    QVGL::GeoPrimState state;
    state.SetDefaults();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float modulator[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    float vertices[4][6] = {};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {1, &state};
    // This slot has a count but no data, and the run must still succeed and draw.
    b.slots[2] = {1, nullptr};
    b.slots[3] = {1, identity};
    // Three slots get the same colour, so the expected texture factor does not depend on which of
    // them the operation reads.
    b.slots[4] = {1, modulator};
    b.slots[5] = {1, modulator};
    b.slots[6] = {1, modulator};
    b.slots[7] = {1, identity};
    b.slots[8] = {4, vertices};
    b.slots[9] = {6, indices};
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    const auto states = Calls(rec::Op::SetRenderState);
    // The colour is packed as alpha, red, green, blue, and the fraction is cut off: 0.5 x 255 =
    // 127.5 gives 7f. The ambient colour in the lighting test rounds up to 80 instead.
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(60,0xffff7f00)"),
              states.end());
    EXPECT_EQ(Calls(rec::Op::DrawIndexedPrimitive),
              (std::vector<std::string>{"DrawIndexedPrimitive(4,0,4,0,2)"}));
}

// Fog needs a viewport with a perspective, a current target and fog switched on before the first
// run. That run has to send fog states; the second, with nothing changed, must send none.
TEST_F(RenderMethods, UnchangedFogSendsNoFogStates) {
    QVGL::ViewPort* viewport = display_->CreateViewPort();
    viewport->SetViewport(0, 0, 640, 480, 0, 1);
    viewport->SetPerspective(1.0f, 4.0f / 3.0f, 1.0f, 500.0f);
    display_->SetCurrentViewPort(viewport);
    QVGL::Context::SetCurrentTarget(display_);
    display_->SetFogEnable(1);
    RenderMethod* m = Instance("DAGouraud");
    DaGouraud draw(m, 4);
    // Counts the SetRenderState calls whose state number is one of the five listed. The bracket in
    // front and the comma behind keep 28 from matching 128 or 280.
    const auto fogStates = [] {
        size_t n = 0;
        for (const std::string& c : Calls(rec::Op::SetRenderState))
            for (const char* fog : {"(28,", "(35,", "(36,", "(37,", "(140,"})
                n += c.find(fog) != std::string::npos ? 1 : 0;
        return n;
    };
    rec::GetLog().clear();
    QVGL::RunPCode(m, draw.block.get());
    // Without this check the zero expected from the second run would also hold if fog were never
    // sent at all.
    EXPECT_GT(fogStates(), 0u);
    rec::GetLog().clear();
    QVGL::RunPCode(m, draw.block.get());
    EXPECT_EQ(fogStates(), 0u);
    // Takes back the setting made on the fixture's display.
    display_->SetFogEnable(0);
}

// Methods of one part that share a link need their shared uploads once. From the second method on,
// the operations that would repeat them become OP_NOP of the same length, so a walk still lands on
// each following operation.
TEST_F(RenderMethods, SharedUploadsAreSilencedFromTheSecondMethodOfAPart) {
    uint32_t* pcode = cageWords({Word(OP_TECHNIQUE, 3), 1, kNone, Word(OP_VS_CONSTANT, 3), 0, 4,
                                 Word(OP_RENDER_STATE, 1), Word(OP_VS_MATRIX, 2), 8,
                                 Word(OP_DRAW, 3), 0xFFFF, 0, 0, 0});
    auto* m = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
    *m = RenderMethod{};
    m->pcode.set(pcode);
    // The link is compared with the one seen before. The first call meets it as new, so even index
    // 1 changes nothing yet.
    m->next.word = 0x1234;
    const std::vector<uint32_t> before(pcode, pcode + 14);
    RenderMethod::SilenceSharedUploads(m, 1); // a new link: only remembered
    EXPECT_EQ(std::vector<uint32_t>(pcode, pcode + 14), before);
    // Index 0 is the first method of the part, whose uploads have to stay, although the link is
    // known by now.
    RenderMethod::SilenceSharedUploads(m, 0);
    EXPECT_EQ(std::vector<uint32_t>(pcode, pcode + 14), before);
    RenderMethod::SilenceSharedUploads(m, 1);
    // Words 3, 6 and 7 are the shader constant, the render state and the shader matrix, with
    // lengths 3, 1 and 2. Only the operation changes; the draw at word 9 is kept.
    EXPECT_EQ(pcode[3], Word(OP_NOP, 3));
    EXPECT_EQ(pcode[6], Word(OP_NOP, 1));
    EXPECT_EQ(pcode[7], Word(OP_NOP, 2));
    EXPECT_EQ(pcode[9], Word(OP_DRAW, 3)); // a draw is stepped over by two words
    // Prepare was never called on this method, so the two blocks are freed directly, without
    // Destroy.
    CAGE_free(m);
    CAGE_free(pcode);
}

// Custom methods over the fixed-function effect of "DAGouraud".
class CustomMethods : public RenderMethods {
  protected:
    // Builds a method from raw words and borrows the effect description of the built-in one. It
    // keeps a single method and a single block of words, so a test calls it once; a second call
    // would drop the first pair before TearDown could free it.
    RenderMethod* Make(std::initializer_list<uint32_t> words) {
        pcode_ = cageWords(words);
        method_ = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
        *method_ = RenderMethod{};
        method_->pcode.set(pcode_);
        method_->effectDescription = RenderMethod::BuiltIn("DAGouraud")->effectDescription;
        method_->techniqueSelector = -1;
        method_->isStatic = 1;
        // Comes last because the code, the effect description and the selector have to be in place
        // by then.
        RenderMethod::Prepare(method_, nullptr);
        return method_;
    }
    // Destroy needs the method intact, so the method and its words are freed after it. The base
    // class follows last, so the fixture is still up while the method is destroyed.
    void TearDown() override {
        if (method_) {
            RenderMethod::Destroy(method_);
            CAGE_free(method_);
            CAGE_free(pcode_);
        }
        RenderMethods::TearDown();
    }
    // Stays null until Make is called, which lets TearDown skip the release.
    RenderMethod* method_ = nullptr;
    // Kept so that a test can rewrite operands between two runs, as the refused palette test does.
    uint32_t* pcode_ = nullptr;
};

// A section may end without a draw. The two zero words close it, and RunPCode still reports
// success.
TEST_F(CustomMethods, ASectionWithoutDrawsRunsItsOperationsAndStops) {
    // Technique 1 of the effect is section 1: section 0 is a stand-in.
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_TEXTURE_FACTOR, 2), 1, 0, 0});
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    uint32_t parameters[4] = {};
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {1, colour};
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    EXPECT_EQ(rec::GetLog().count(rec::Op::DrawPrimitive), 0u);
    const auto states = Calls(rec::Op::SetRenderState);
    // Slot 1 holds red 0, green 0, blue 1 and alpha 1, which pack to ff0000ff with alpha first.
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(60,0xff0000ff)"),
              states.end());
}

// The group's length of 4 covers its own word, the two words of the world transform and a zero
// that ends the body. The group itself makes the draw, so the code holds no separate draw
// operation.
TEST_F(CustomMethods, APassGroupWithoutPassEndRunsItsBodyOnceButDrawsEveryPass) {
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_GROUP_VERTICES, 4), Word(OP_WORLD_ONLY, 2), 1, 0, 0, 0});
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t parameters[4] = {0, 3, 1, 0};
    QVGL::GeoPrimState state;
    state.SetDefaults();
    state.SetPrimitiveType(4);
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {1, identity};
    // No operation in this code hands over a render state, so the runner gets it directly. The
    // primitive type for the draw is set in it.
    QVGL::Runner::Get().renderState = &state;
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    // The effect's technique has one pass: one draw, one world transform.
    EXPECT_EQ(rec::GetLog().count(rec::Op::DrawPrimitive), 1u);
    EXPECT_EQ(Calls(rec::Op::SetTransform).front(), "SetTransform(256)");
}

// The three counts describe the table in order: one row blending three bones, none of the middle
// kind and two rows with a single bone. The result is three palette matrices of 16 floats, each
// transposed.
TEST_F(CustomMethods, APaletteBlendsThreeWeightsAndTransposesSingleBones) {
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_SKIN_COUNTS, 4), 1, 0, 2, Word(OP_SKIN_PALETTE, 1), 0, 0});
    float bones[3][16];
    for (int b = 0; b < 3; ++b)
        for (int e = 0; e < 16; ++e)
            bones[b][e] = float(b * 16 + e);
    // Packs a weight and a bone number into one word: the low 8 bits of the float give way to the
    // number. 0.25 is 0x3E800000, so with bone 2 it becomes 0x3E800002. The weights used here have
    // zeros in those bits and lose nothing.
    auto weight = [](float w, uint32_t bone) {
        uint32_t bits;
        std::memcpy(&bits, &w, 4);
        return (bits & 0xFFFFFF00u) | bone;
    };
    // In a row with several bones each word carries its own weight and bone. The rows for single
    // bones hold just the number in the first word, without a weight.
    uint32_t table[3][4] = {
        {weight(0.5f, 0), weight(0.25f, 1), weight(0.25f, 2), 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    uint32_t parameters[4] = {};
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {3, table};
    b.slots[2] = {3, bones};
    QVGL::Device::SetModelMatricesChanged(1);
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    const float* palette = QVGL::Runner::Palette();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // e is the place in the source matrix and t the transposed one. For row 1, column 2
            // they are 6 and 9, and palette[9] must be 0.5 x 6 + 0.25 x 22 + 0.25 x 38 = 18.
            const int e = r * 4 + c, t = c * 4 + r;
            EXPECT_FLOAT_EQ(palette[t],
                            0.5f * bones[0][e] + 0.25f * bones[1][e] + 0.25f * bones[2][e]);
            EXPECT_FLOAT_EQ(palette[16 + t], bones[1][e]);
            EXPECT_FLOAT_EQ(palette[32 + t], bones[2][e]);
        }
}

// A refused palette leaves the old one untouched, but the run goes on and returns true. Each half
// of the test breaks one limit and keeps to the other.
TEST_F(CustomMethods, APaletteBeyondTheMatricesOrTheTableIsRefused) {
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_SKIN_COUNTS, 4), 0, 0, 200, Word(OP_SKIN_PALETTE, 1), 0, 0});
    float bones[2][16] = {};
    // The fill value 1 names the second of the two matrices, a valid bone, so the first run can be
    // refused for its count alone.
    std::vector<uint32_t> table(200 * 4, 1);
    uint32_t parameters[4] = {};
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {200, table.data()};
    b.slots[2] = {2, bones};
    float* palette = QVGL::Runner::Palette();
    // A marker that no matrix here contains, since the bones are all zero. If it survives, nothing
    // was written.
    palette[0] = 42.0f;
    QVGL::Device::SetModelMatricesChanged(1);
    ASSERT_TRUE(QVGL::RunPCode(m, b.get())); // 200 entries: more than the palette holds
    EXPECT_EQ(palette[0], 42.0f);
    table.assign(3 * 4, 5); // bone 5 of two matrices
    b.slots[1] = {3, table.data()};
    // Words 10 to 12 are the operands of OP_SKIN_COUNTS, after 5 words of section 0, 3 of the
    // technique, the OP_NOP and the operation's own word. They become 0, 0 and 3, a count that
    // fits, which leaves the bone number as the reason for refusal.
    std::memcpy(&pcode_[10], std::array<uint32_t, 3>{0, 0, 3}.data(), 12);
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    EXPECT_EQ(palette[0], 42.0f);
}

// View and projection are remembered over a row of world-only transforms, and a full OP_WORLD in
// between makes them go out again.
TEST_F(CustomMethods, WorldOnlyTransformsSetViewAndProjectionOnceUntilAnotherTransform) {
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_WORLD_ONLY, 2), 1, Word(OP_WORLD_ONLY, 2), 1,
              Word(OP_WORLD, 2), 1, Word(OP_WORLD_ONLY, 2), 1, 0, 0});
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t parameters[4] = {};
    Block b{};
    b.instance = m;
    // Each slot gets a matrix first, so slot 0 has to be set to the parameters after the loop.
    for (QVGL::VariableSlot& slot : b.slots)
        slot = {1, identity};
    b.slots[0] = {1, parameters};
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    // The eight calls split by operation into 3, 1, 1 and 3: world, projection and view for the
    // first, world alone for the second, world for OP_WORLD, and all three again for the last.
    EXPECT_EQ(Calls(rec::Op::SetTransform),
              (std::vector<std::string>{
                  "SetTransform(256)", "SetTransform(3)", "SetTransform(2)", "SetTransform(256)",
                  "SetTransform(256)", "SetTransform(256)", "SetTransform(3)", "SetTransform(2)"}));
}

TEST_F(CustomMethods, LightingSendsAmbientAndUpToThreeDirectionalLights) {
    RenderMethod* m =
        Make({Word(OP_TECHNIQUE, 3), 0, kNone, Word(OP_DRAW, 1), 0, Word(OP_TECHNIQUE, 3), 1, kNone,
              Word(OP_NOP, 1), Word(OP_LIGHTING, 3), 1, 1, 0, 0});
    // The ambient colour sits in floats 24 to 27. Everything before it stays zero, and still three
    // lights are expected to be set.
    float lights[28] = {};
    lights[24] = 1.0f; // ambient red
    lights[25] = 0.5f;
    lights[27] = 1.0f;
    uint32_t parameters[4] = {};
    Block b{};
    b.instance = m;
    b.slots[0] = {1, parameters};
    b.slots[1] = {1, lights};
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    const auto states = Calls(rec::Op::SetRenderState);
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(137,1)"), states.end());
    // Here 0.5 is rounded up to 80, where the texture factor cuts it to 7f.
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(139,0xffff8000)"),
              states.end());
    EXPECT_EQ(Calls(rec::Op::SetLight),
              (std::vector<std::string>{"SetLight(0,3)", "SetLight(1,3)", "SetLight(2,3)"}));
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, b.get()));
    // The header turned lighting off; the operation turns it on again, the ambient is cached.
    const auto again = Calls(rec::Op::SetRenderState);
    EXPECT_EQ(std::count(again.begin(), again.end(), "SetRenderState(139,0xffff8000)"), 0);
}

class NoHardwareTransform : public RenderMethods {
  protected:
    // Clears this one capability bit and leaves the rest of the recorded adapter as it is.
    void Configure() override {
        rec::Adapter().caps.DevCaps &= ~port::gpu::DEVCAPS_HWTRANSFORMANDLIGHT;
    }
};

// Fixed-function vertices need a processor. With the hardware transform bit gone, running the
// section has to switch state 153 on.
TEST_F(NoHardwareTransform, AFixedFunctionSectionTurnsSoftwareVertexProcessingOn) {
    RenderMethod* m = Instance("DAGouraud");
    DaGouraud draw(m, 4);
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(m, draw.block.get()));
    const auto states = Calls(rec::Op::SetRenderState);
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState(153,1)"), states.end());
}

} // namespace
