#include "gfx/device/geo_prim_state.h"
#include "gfx/model/model.h"
#include "gfx/model/model_morph.h"
#include "gfx/texture/tar.h"
#include "port/gpu/gpu_types.h"
#include "port/gpu/recording_device.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "tools/lib/render_object_writer.h"

namespace {

using namespace scene_test;

std::vector<uint8_t> floatEntry(size_t count) {
    return std::vector<uint8_t>(count * 4, 0);
}

class SceneObjects : public SceneFixture {
  protected:
    // Builds a model from bytes kept alive by the test.
    SGRPart* Build(SGRObject* object, const std::vector<uint8_t>& bytes, const char* name,
                   int lodGroup = 0, int pass = 0) {
        keep_.push_back(bytes);
        return SGR_buildModel(object, lodGroup, pass, keep_.back().data(),
                              uint32_t(keep_.back().size()), nullptr, name, 0);
    }
    std::vector<std::vector<uint8_t>> keep_ = std::vector<std::vector<uint8_t>>();

    void SetUp() override {
        SceneFixture::SetUp();
        keep_.reserve(16);
    }
};

TEST(SceneObjectRanges, SizeMeasureRules) {
    struct Case {
        float rangeNear, rangeFar, size;
        bool holds;
    };
    const Case cases[] = {
        {-1, -1, -1, true},     {-1, 50, -1, true},     {10, 0, -1, false},
        {-1, 50, 50, true},     {-1, 50, 49.9f, false}, {100, 50, 50, true},
        {100, 50, 99.9f, true}, {100, 50, 100, false},  {100, 50, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SGR_rangeHolds(c.rangeNear, c.rangeFar, c.size), c.holds)
            << c.rangeNear << " " << c.rangeFar << " " << c.size;
}

// A never-culled object (negative radius), and a camera at an object's centre, measure size -1:
// only the level with no upper bound draws.
TEST_F(SceneObjects, SizeMinusOneDrawsTheUnboundedLevel) {
    for (bool cameraAtCentre : {false, true}) {
        SCOPED_TRACE(cameraAtCentre ? "camera at the centre" : "never culled");
        SGRObject* object = SGR_createObject("obj");
        Matrix44 at;
        MATRIX_identity(&at);
        at.m[3][2] = cameraAtCentre ? 100.0f : 0.0f; // the camera sits at z = 100
        SGR_setTransform(object, &at);
        const float centre[3] = {0, 0, 0};
        SGR_setBounds(object, centre, cameraAtCentre ? 0.0f : -5.0f);
        SGRPart* nearLevel = Build(object, triangleModel("near"), "near");
        SGRPart* farLevel = Build(object, triangleModel("far"), "far");
        ASSERT_TRUE(nearLevel && farLevel);
        SGR_setModelRange(farLevel, 50.0f, 0.0f);
        SGR_setModelRange(nearLevel, -1.0f, 50.0f);
        SGR_updateObject(object);
        EXPECT_EQ(object->lastSize, -1.0f);
        EXPECT_EQ(SGR_getLodCurrent(object, 0), 0);
        EXPECT_EQ(SGR_findLod(object, 50.0f, 0.0f, 0), 1);
        EXPECT_EQ(SGR_getLodCurrent(object, 1), -1);
    }
}

// The size measure picks the level whose range holds it, and keeps it while it still does.
TEST_F(SceneObjects, LevelOfDetailFollowsTheSize) {
    SGRObject* object = SGR_createObject("obj");
    Matrix44 at;
    MATRIX_identity(&at);
    SGR_setTransform(object, &at);
    SGRPart* high = Build(object, triangleModel("high"), "high");
    SGRPart* low = Build(object, triangleModel("low"), "low");
    SGR_beginFrame(1); // the view volume is the frame's
    const float measured = [&] {
        SGR_updateObject(object);
        return object->lastSize;
    }();
    ASSERT_GT(measured, 0.0f);
    SGR_setModelRange(high, -1.0f, measured * 2);
    SGR_setModelRange(low, measured * 2, 0.0f);
    SGR_updateObject(object);
    EXPECT_EQ(SGR_getLodCurrent(object, 0), 1);
    SGR_setModelRange(high, -1.0f, measured / 2);
    SGR_setModelRange(low, measured / 2, 0.0f);
    SGR_updateObject(object);
    EXPECT_EQ(SGR_getLodCurrent(object, 0), 0);
    SGR_setModelRange(high, 0.0f, 0.0f);
    SGR_setModelRange(low, 0.0f, 0.0f);
    SGR_updateObject(object);
    EXPECT_EQ(SGR_getLodCurrent(object, 0), -1);
    SGR_endFrame();
}

TEST_F(SceneObjects, LightKindsFollowTheEntriesAndTheIrradianceSwitch) {
    const auto lit = triangleModel("lit", {"body"}, {{"Light::main", floatEntry(28)}});
    const auto irrad = triangleModel(
        "irr", {"body"},
        {{"IrradLight::IrradBlock", floatEntry(40)}, {"Light::main", floatEntry(28)}});
    const auto unlit = triangleModel("unlit");
    SGRObject* object = SGR_createObject("obj");
    SGR_settings().irradianceLighting = 1; // the display allows it (shaders present)
    EXPECT_EQ(Build(object, lit, "Body_lit")->lightKind, SGR_LIGHT_DIRECTIONAL);
    EXPECT_EQ(Build(object, irrad, "Body_irr", 1)->lightKind, SGR_LIGHT_IRRADIANCE);
    EXPECT_EQ(Build(object, unlit, "Body_unlit", 2)->lightKind, SGR_LIGHT_NONE);
    SGR_setIrradianceDisabled(1);
    EXPECT_EQ(Build(object, lit, "Ball_match", 3)->lightKind, SGR_LIGHT_BALL);
    EXPECT_EQ(Build(object, irrad, "Body_irr", 4)->lightKind, SGR_LIGHT_FIXED);
    EXPECT_EQ(Build(object, unlit, "Ball_unlit", 5)->lightKind, SGR_LIGHT_NONE);
}

float gSceneObjectsMix = 1.0f;
float sceneObjectsMix(const QV::Math::Vector3&) {
    return gSceneObjectsMix;
}

// Directional lights mix set A and set B by the lighting manager's value at the part.
TEST_F(SceneObjects, DirectionalLightsMixTheTwoSets) {
    SGRObject* object = SGR_createObject("obj");
    SGRPart* part =
        Build(object, triangleModel("lit", {"body"}, {{"Light::main", floatEntry(28)}}), "lit");
    ASSERT_NE(part, nullptr);
    const float colourB[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    SGR_setLightColour(1, 0, colourB);
    SGR_setLightMixHook(sceneObjectsMix);
    const auto* entry =
        static_cast<const float*>(SGR_handleFirst(SGR_bindModelSymbol(part, "Light")));
    ASSERT_NE(entry, nullptr);
    for (float mix : {1.0f, 0.0f}) {
        gSceneObjectsMix = mix;
        SGR_lightPart(part, nullptr, part->shadeKind, 1.0f);
        const float expected[3] = {mix ? 1.0f : 0.1f, mix ? 0.93f : 0.2f, mix ? 0.81f : 0.3f};
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(entry[12 + c], expected[c]) << "mix " << mix;
        EXPECT_EQ(entry[15], 1.0f);
        EXPECT_FLOAT_EQ(entry[0], 0.98058f); // light 0's direction x
        EXPECT_EQ(entry[24], 0.2f);          // ambient unchanged
    }
}

// The models' render methods take their colours as given, so a directionally lit part has its
// vertex colours lit again whenever the lights change, and only then.
TEST_F(SceneObjects, DirectionalPartsAreRelitWhenTheLightsChange) {
    SGRObject* object = SGR_createObject("obj");
    SGRPart* part =
        Build(object, triangleModel("lit", {"body"}, {{"Light::main", floatEntry(28)}}), "lit");
    ASSERT_NE(part, nullptr);
    const auto relights = [&] {
        port::gpu::recording::LockLog().clear();
        SGR_lightPart(part, nullptr, part->shadeKind, 1.0f);
        return port::gpu::recording::LockLog().size();
    };
    EXPECT_EQ(relights(), 1u) << "first lit";
    EXPECT_EQ(relights(), 0u) << "the same lights again";
    const float night[4] = {0.4f, 0.45f, 0.55f, 1.0f};
    SGR_setLightColour(0, 0, night);
    EXPECT_EQ(relights(), 1u) << "a weaker key light";
    EXPECT_EQ(relights(), 0u);
}

// A vertex lit by an irradiance block takes its colour times the block's second-order sum along
// its normal: a constant, the squares and products of the normal's components and the
// components themselves, clamped to 0..1, the alpha kept.
TEST(SceneIrradianceVertices, ColourIsTheBlockAlongTheNormal) {
    float block[40] = {};
    const auto set = [&](int entry, float r, float g, float b) {
        block[4 * entry] = r;
        block[4 * entry + 1] = g;
        block[4 * entry + 2] = b;
    };
    set(0, 0.5f, 0.5f, 0.5f);    // constant
    set(1, 1.0f, 0.0f, 0.0f);    // x squared: red either way along x
    set(3, 0.0f, 0.25f, 0.0f);   // z squared: green
    set(7, 0.0f, 0.0f, 0.25f);   // x: blue, more along +x than along -x
    set(8, 0.75f, 0.75f, 0.75f); // y: light from above
    block[3] = 5.0f;             // the fourth channel carries no colour
    block[35] = 5.0f;
    struct Case {
        float nx, ny, nz;
        uint32_t argb, lit;
    };
    const Case cases[] = {
        {0, 1, 0, 0x80FFFFFFu, 0x80FFFFFFu},  // 1.25 clamps to 1; alpha kept
        {0, -1, 0, 0x80FFFFFFu, 0x80000000u}, // -0.25 clamps to 0
        {1, 0, 0, 0xFFFFFFFFu, 0xFFFF80BFu},  // red 1.5, green 0.5, blue 0.75
        {-1, 0, 0, 0xFFFFFFFFu, 0xFFFF8040u}, // blue 0.25
        {0, 0, 1, 0xFF808080u, 0xFF406040u},  // a grey vertex: half of 0.5, 0.75, 0.5
    };
    struct Vertex {
        float x, y, z, nx, ny, nz;
        uint32_t argb;
    };
    for (const Case& c : cases) {
        Vertex v = {0, 0, 0, c.nx, c.ny, c.nz, c.argb};
        QVGL::LightVertices(&v, &v, 1, sizeof v, 0x052, block, QVGL::VertexLighting::Irradiance);
        EXPECT_EQ(v.argb, c.lit) << std::hex << "normal " << c.nx << " " << c.ny << " " << c.nz;
    }
}

// An irradiance-lit part's colours are lit again when its block changes enough to show, and not
// for a change below an 8-bit step (the block moves a little every frame with its owner).
TEST_F(SceneObjects, IrradiancePartsAreRelitWhenTheirBlockChanges) {
    SGR_settings().irradianceLighting = 1;
    SGR_setIrradianceDisabled(0);
    SGRObject* object = SGR_createObject("obj");
    SGRPart* part =
        Build(object, triangleModel("irr", {"body"}, {{"IrradLight::IrradBlock", floatEntry(40)}}),
              "Body_irr");
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->lightKind, SGR_LIGHT_IRRADIANCE);
    float block[40] = {};
    block[0] = block[1] = block[2] = 0.8f;
    const auto relights = [&] {
        float given[40];
        std::memcpy(given, block, sizeof given);
        port::gpu::recording::LockLog().clear();
        SGR_lightPart(part, given, 3, 1.0f); // kind 3 at strength 1 leaves the block as given
        return port::gpu::recording::LockLog().size();
    };
    EXPECT_EQ(relights(), 1u) << "first lit";
    EXPECT_EQ(relights(), 0u) << "the same block again";
    block[0] += 0.0001f;
    EXPECT_EQ(relights(), 0u) << "a change that does not show";
    block[32] = 0.3f; // light from above
    EXPECT_EQ(relights(), 1u) << "a change that shows";
    EXPECT_EQ(relights(), 0u);
}

TEST_F(SceneObjects, SymbolsBindByTypeThenByOwnName) {
    SGRObject* object = SGR_createObject("obj");
    std::vector<uint8_t> one = floatEntry(1), two = floatEntry(1);
    one[0] = 1;
    two[0] = 2;
    SGRPart* part = Build(
        object, triangleModel("m", {"body"}, {{"Bone::Head", one}, {"Bone::Neck", two}}), "m");
    SGRHandle* bones = SGR_bindModelSymbol(part, "Bone");
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(*static_cast<uint8_t*>(SGR_handleFirst(bones)), 1);
    EXPECT_EQ(*static_cast<uint8_t*>(SGR_handleNext(bones)), 2);
    EXPECT_EQ(SGR_handleNext(bones), nullptr);
    SGRHandle* neck = SGR_bindModelSymbol(part, "Neck");
    ASSERT_NE(neck, nullptr);
    EXPECT_EQ(*static_cast<uint8_t*>(SGR_handleFirst(neck)), 2);
    EXPECT_EQ(SGR_handleNext(neck), nullptr);
    EXPECT_EQ(SGR_handleFromWord(SGR_handleWord(neck)), neck);
    sceneMessages().clear();
    EXPECT_EQ(SGR_bindModelSymbol(part, "Nothing"), nullptr);
    EXPECT_EQ(sceneMessages().size(), 1u);
    EXPECT_EQ(SGR_handleFirst(nullptr), nullptr);
}

// Parts sort by pass; a pass's parts are exactly those between its start and the next.
TEST_F(SceneObjects, PartsGroupByPass) {
    SGRObject* object = SGR_createObject("obj");
    const auto bytes = triangleModel("m");
    SGRPart* p5 = Build(object, bytes, "a", 0, 5);
    SGRPart* p2 = Build(object, bytes, "b", 1, 2);
    SGRPart* p5b = Build(object, bytes, "c", 2, 5);
    SGRPart* p40 = Build(object, bytes, "d", 3, 40);
    ASSERT_TRUE(p5 && p2 && p5b && p40);
    SGR_sortPartsByPass(object);
    EXPECT_EQ(object->passMask, (1u << 2) | (1u << 5));
    EXPECT_EQ(object->parts[0], p2);
    EXPECT_EQ(object->parts[1], p5);
    EXPECT_EQ(object->parts[2], p5b);
    EXPECT_EQ(object->passStart[2], 0);
    EXPECT_EQ(object->passStart[5], 1);
    EXPECT_EQ(object->passStart[6], 3);
    EXPECT_EQ(object->passStart[kSGRPasses], 3);
    EXPECT_EQ(object->parts[3], p40);
}

// Nodes given one model file draw one loaded copy of it; each part keeps its own part switches
// (a hat off for one person stays on for the other, whichever was drawn or switched last), and
// binding a symbol (its bytes written through the handle) gives the part an instance of its own.
TEST_F(SceneObjects, PartsFromOneFileShareItAndKeepTheirOwnSwitches) {
    keep_.push_back(triangleModel("m", {"body", "hat"}, {{"Bone::Head", floatEntry(1)}}));
    const std::vector<uint8_t>& bytes = keep_.back();
    SGRObject* objects[3] = {SGR_createObject("a"), SGR_createObject("b"), SGR_createObject("c")};
    SGRPart* parts[3] = {};
    for (int i = 0; i < 3; ++i)
        parts[i] =
            SGR_buildModel(objects[i], 0, 0, bytes.data(), uint32_t(bytes.size()), nullptr, "m", 0);
    ASSERT_TRUE(parts[0] && parts[1] && parts[2]);
    EXPECT_EQ(parts[1]->model, parts[0]->model);
    EXPECT_EQ(parts[2]->model, parts[0]->model);
    const auto triangles = [&](int i) {
        port::gpu::recording::GetLog().clear();
        SGR_drawPart(objects[i], parts[i]);
        const auto& log = port::gpu::recording::GetLog();
        return log.count(port::gpu::recording::Op::DrawIndexedPrimitive) +
               log.count(port::gpu::recording::Op::DrawPrimitive);
    };
    const size_t whole = triangles(0);
    ASSERT_GT(whole, 0u);
    EXPECT_EQ(SGR_setPartEnabled(parts[1], "hat", 0), 1);
    const struct {
        int part;
        bool hatless;
    } draws[] = {{1, true}, {0, false}, {1, true}, {2, false}, {0, false}, {1, true}};
    for (const auto& d : draws)
        EXPECT_EQ(triangles(d.part), d.hatless ? whole / 2 : whole) << "part " << d.part;
    SGR_setPartEnabled(parts[0], "body", 0);
    EXPECT_EQ(triangles(1), whole / 2) << "the other's switch leaves him as he was";
    ASSERT_NE(SGR_bindModelSymbol(parts[1], "Bone"), nullptr);
    EXPECT_NE(parts[1]->model, parts[0]->model);
    EXPECT_EQ(triangles(1), whole / 2) << "his own instance keeps his switches";
    EXPECT_EQ(triangles(0), whole / 2);
    EXPECT_EQ(triangles(2), whole);
}

TEST(SceneObjectColours, ClampAndPack) {
    float out[4];
    const float a[4] = {0.75f, 0.5f, 0.25f, 1.0f}, b[4] = {0.5f, 0.25f, 0.25f, 0.5f};
    SGR_colourAdd(out, a, b);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.75f);
    EXPECT_EQ(out[3], 1.0f);
    SGR_colourMultiply(out, a, b);
    EXPECT_EQ(out[0], 0.375f);
    EXPECT_EQ(SGR_colourPack(1.0f, 1.0f, 0.5f, 0.0f), 0xFFFF8000u);
    EXPECT_EQ(SGR_shadeKindForName("HUD_Ball"), 1);
    EXPECT_EQ(SGR_shadeKindForName("Ball_x"), 3);
    EXPECT_EQ(SGR_shadeKindForName("football"), 3);
    EXPECT_EQ(SGR_shadeKindForName("Head"), 2);
}

} // namespace

namespace {

// The shadow colour blocks render methods read: the colour, and the fade values when both are
// given (else the strength alone).
TEST_F(SceneObjects, ShadowColoursCarryTheirFade) {
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.8f};
    SGR_setShadowColour(colour, 0.25f, 4.0f);
    const float* first = SGR_shadowColourBlock(0);
    const float* second = SGR_shadowColourBlock(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first[i], colour[i]);
    EXPECT_EQ(second[0], 0.25f);
    EXPECT_FLOAT_EQ(second[1], 0.55f);
    EXPECT_EQ(second[2], 0.25f);
    EXPECT_EQ(second[3], 0.0f);
    SGR_setShadowColour(colour, 0.25f, 0.0f);
    EXPECT_EQ(second[0], 0.8f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_EQ(second[2], 0.0f);
}

} // namespace

namespace {

TEST_F(SceneObjects, ModelNamesComeFromTheirFile) {
    SGRObject* object = SGR_createObject("obj");
    SGRPart* part = Build(object, triangleModel("Body_High"), "body.o");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(SGR_getModelName(part), "Body_High");
    EXPECT_STREQ(part->name, "body.o");
    EXPECT_STREQ(part->tag, "bod");
    EXPECT_FALSE(SGR_runModelProgram(part, "PreMorph"));
    EXPECT_TRUE(SGR_runModelProgram(part, "ClearMorph"));
}

} // namespace

namespace {

TEST_F(SceneObjects, BlendAndDepthWritesChangeEveryPrimitiveState) {
    SGRObject* object = SGR_createObject("obj");
    SGRPart* part = Build(
        object,
        triangleModel("m", {"body"},
                      {{"GeoPrimState::a", floatEntry(17)}, {"GeoPrimState::b", floatEntry(17)}}),
        "m");
    ASSERT_NE(part, nullptr);
    SGRHandle* states = SGR_bindModelSymbol(part, "GeoPrimState");
    ASSERT_NE(states, nullptr);
    SGR_setModelBlend(part, 1, 1, 0, 6, 128);
    SGR_setModelZWrite(part, 0);
    for (void* p = SGR_handleFirst(states); p; p = SGR_handleNext(states)) {
        const auto* state = static_cast<const QVGL::GeoPrimState*>(p);
        EXPECT_EQ(state->transparencyMethod, 1u);
        EXPECT_EQ(state->sourceBlend, uint32_t(port::gpu::BLEND_SRCALPHA));
        EXPECT_EQ(state->destinationBlend, uint32_t(port::gpu::BLEND_INVSRCALPHA));
        EXPECT_EQ(state->alphaTestEnable, 1u);
        EXPECT_EQ(state->alphaTestMethod, uint32_t(port::gpu::CMP_GREATER));
        EXPECT_EQ(state->alphaCompareValue, 128u);
        EXPECT_EQ(state->depthWrite, 0);
    }
    SGR_setModelBlend(part, 1, 1, 3, 1, 0); // blend type 3 and compare 1 switch both off
    const auto* first = static_cast<const QVGL::GeoPrimState*>(SGR_handleFirst(states));
    EXPECT_EQ(first->transparencyMethod, 0u);
    EXPECT_EQ(first->alphaTestEnable, 0u);
}

// A texture laid over a whole surface (the turf, a net's cords) repeats past its edges; one
// mapped once (a decal) clamps, so its edge texels never bleed in from the other side. A mesh
// that asks for the nearest mip level (the turf, the crowd) gets it; the others blend two levels.
TEST_F(SceneObjects, TiledTexturesRepeatAndOthersClamp) {
    Tools::ModelSource m;
    m.name = "m";
    Tools::ModelMesh tiled, once;
    for (Tools::ModelMesh* mesh : {&tiled, &once}) {
        mesh->vertices = {{-1, 0, -1, 0, 1, 0, 0xFFFFFFFF, 0, 0},
                          {1, 0, -1, 0, 1, 0, 0xFFFFFFFF, 8, 0},
                          {0, 0, 1, 0, 1, 0, 0xFFFFFFFF, 4, 8}};
        mesh->indices = {0, 1, 2};
    }
    tiled.texture = "turf";
    tiled.tiled = true;
    tiled.nearestMip = true;
    once.texture = "decl";
    m.parts = {{"ground", true, {tiled, once}}};
    SGRPart* part = Build(SGR_createObject("obj"), Tools::buildModelObject({m}), "m");
    ASSERT_NE(part, nullptr);
    // The model's texture targets in order, one record each: the tiled texture's, then the other's.
    std::vector<const QVGL::TAR*> records;
    for (uint32_t* p = part->model->textureTargets.get(); p && p[0] != 0;) {
        const uint32_t n = p[1];
        for (uint32_t i = 0; i < n; ++i)
            records.push_back(
                reinterpret_cast<const QVGL::TAR*>(Ptr32<uint8_t>::fromWord(p[2 + i])));
        const auto* copied = reinterpret_cast<const QVGL::BitSet*>(p + 2 + n);
        p += 2 + n + (copied->ByteSize() + 3) / 4;
    }
    ASSERT_EQ(records.size(), 2u);
    const uint32_t wanted[2] = {port::gpu::TADDRESS_WRAP, port::gpu::TADDRESS_CLAMP};
    const uint32_t mips[2] = {port::gpu::TEXF_POINT, port::gpu::TEXF_LINEAR};
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_NE(records[k], nullptr);
        EXPECT_EQ(records[k]->addressU, wanted[k]) << "texture " << k;
        EXPECT_EQ(records[k]->addressV, wanted[k]) << "texture " << k;
        EXPECT_EQ(records[k]->mipFilter, mips[k]) << "texture " << k;
    }
}

} // namespace
