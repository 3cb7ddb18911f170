// Models loaded after "qvglrm.o" and drawn on the recording device: parts, culling, children
// of the object list, shared uploads silenced for later instances of a part, dynamic models,
// morph targets and relighting.
#include "gfx/device/viewport.h"
#include "gfx/model/model_morph.h"
#include "gfx/model/tests/model_fixture.h"
#include "gfx/render/builtin_sources.h"
#include "gfx/render/pcode.h"
#include "gfx/render/render_method.h"
#include "gfx/render/tests/render_method_fixture.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"

#include "platform/big_archive.h"

#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>

namespace {

using namespace gfx_test;
using QVGL::Model;
using Tools::ModelSource;

class Models : public RenderMethods {
  protected:
    void SetUp() override {
        RenderMethods::SetUp();
        ASSERT_NE(objects_.Load(Tools::buildRenderMethodObject()), nullptr);
    }
    void TearDown() override {
        objects_.Clear();
        RenderMethods::TearDown();
    }
    Model* LoadModel(const ModelSource& source) {
        return LoadedObjects::FirstModel(objects_.Load(Tools::buildModelObject({source})));
    }
    static size_t Draws() { return Calls(rec::Op::DrawIndexedPrimitive).size(); }
    static Matrix44 Identity() {
        Matrix44 m;
        MATRIX_identity(&m);
        return m;
    }
    LoadedObjects objects_;
};

ModelSource twoParts() {
    ModelSource s;
    s.name = "Goal";
    s.parts = {{"Posts", true, {Triangle(0xFFFFFFFF)}}, {"Net", false, {Triangle(0xFF808080)}}};
    return s;
}

TEST_F(Models, ALoadedModelDrawsItsVisiblePartsWithMethodsFromTheEarlierObject) {
    Model* model = LoadModel(twoParts());
    ASSERT_NE(model, nullptr);
    rec::GetLog().clear();
    EXPECT_EQ(model->Draw(Identity()), 1u);
    EXPECT_EQ(Draws(), 1u); // the hidden net is skipped
    const int32_t net = model->FindPart("Net");
    ASSERT_EQ(net, 1);
    EXPECT_EQ(model->FindPart("Crossbar"), -1);
    model->partVisibility->Set(uint32_t(net), true);
    rec::GetLog().clear();
    EXPECT_EQ(model->Draw(Identity()), 1u);
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(QVGL::Device::GetModelMatricesChanged(), 1);

    model->enabled = 0;
    rec::GetLog().clear();
    EXPECT_EQ(model->Draw(Identity()), 0u);
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(Models, ACulledModelDrawsNothingAndKeepsItsLastDrawnFrame) {
    ModelSource source = twoParts();
    source.sphere[2] = 10.0f; // behind a camera at the origin looking down -z
    Model* model = LoadModel(source);
    ASSERT_NE(model, nullptr);
    QVGL::Context::SetFrameCounter(40);
    model->lastDrawnFrame = 35;
    QVGL::ViewPort* viewport = display_->CreateViewPort();
    viewport->SetViewport(0, 0, 640, 480, 0, 1);
    viewport->SetPerspective(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    viewport->sphereCulling = 1;
    display_->SetCurrentViewPort(viewport);
    display_->Pump();
    QVGL::ViewPort::gpViewMatrix = Identity();
    rec::GetLog().clear();
    EXPECT_EQ(model->Draw(Identity()), 0u);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(model->lastDrawnFrame, 35u);
    // Moved in front of the camera it draws and records the frame.
    Matrix44 ahead = Identity();
    ahead.m[3][2] = -30.0f;
    EXPECT_EQ(model->Draw(ahead), 1u);
    EXPECT_EQ(model->lastDrawnFrame, 40u);
}

TEST_F(Models, LaterInstancesOfAPartSkipTheSharedUploads) {
    ModelSource source;
    source.name = "Crowd";
    source.parts = {{"Rows", true, {Triangle(0xFFFFFFFF), Triangle(0xFF00FF00)}}};
    Model* model = LoadModel(source);
    ASSERT_NE(model, nullptr);
    const uint32_t* table = model->partTable.get();
    ASSERT_EQ(table[1], 2u);
    auto firstOpOf = [](uint32_t blockWord) {
        auto* block = Ptr32<QVGL::VariableBlock>::fromWord(blockWord);
        const uint32_t* pcode = block->instance->pcode.get();
        return QVGL::PCode::OpOf(pcode[4]); // after the header and the "Parameters" no-op
    };
    EXPECT_EQ(firstOpOf(table[2]), uint32_t(QVGL::PCode::OP_VS_MATRIX));
    EXPECT_EQ(firstOpOf(table[3]), uint32_t(QVGL::PCode::OP_NOP));
}

TEST_F(Models, ObjectsOfATypeFormOneRangeOfTheSortedList) {
    ModelSource source = twoParts();
    source.objects = {"Zebra", "Light2", "IrradLight::IrradBlock", "Light1"};
    Model* model = LoadModel(source);
    ASSERT_NE(model, nullptr);
    const QVGL::ModelObject* list = model->objects.get();
    EXPECT_EQ(model->FindFirstOfType("Light") - list, 1);
    EXPECT_EQ(model->FindEndOfType("Light") - list, 3);
    EXPECT_EQ(model->FindFirstOfType("Camera") - list, 4);
}

TEST_F(Models, ReplacingATextureRepointsTheTarsOfTheCurrentCopy) {
    ModelSource source = twoParts();
    source.copyCount = 2;
    source.copyIndex = 1;
    source.textureTargets = {{"Badge", {false}}, {"Kit", {true, false}}};
    Model* model = LoadModel(source);
    ASSERT_NE(model, nullptr);
    QVGL::TextureTarget kit;
    ASSERT_TRUE(model->FindTextureTarget("Kit", &kit));
    EXPECT_EQ(kit.count, 2u);
    EXPECT_EQ(kit.copyStride, 48u);
    EXPECT_FALSE(model->FindTextureTarget("Ki", nullptr));
    auto* first = reinterpret_cast<QVGL::TAR*>(kit.tars[0].get());
    auto* second = reinterpret_cast<QVGL::TAR*>(kit.tars[1].get());
    ShapeRecord* image = QVGL::TAR::DefaultImage();
    ShapeRecord* other = QVGL::TAR::CheckImage();
    EXPECT_EQ(first[1].GetShape(), image); // made by the loader
    ASSERT_TRUE(model->ReplaceTexture("Kit", other));
    EXPECT_EQ(first[0].GetShape(), image);  // copy 0 keeps its shape
    EXPECT_EQ(first[1].GetShape(), other);  // the model's copy 1
    EXPECT_EQ(second[0].GetShape(), other); // a TAR without copies
    EXPECT_FALSE(model->ReplaceTexture("Shirt", other));
}

TEST_F(Models, ChildrenDrawWithTheirMatricesAndFixupsAreWrittenFirst) {
    Model* parent = LoadModel(twoParts());
    ModelSource childSource = twoParts();
    childSource.name = "Flag";
    Model* child = LoadModel(childSource);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    parent->children[2].set(child);
    auto* own = static_cast<Matrix44*>(CAGE_alloc(sizeof(Matrix44)));
    *own = Identity();
    own->m[3][0] = 5.0f;
    child->matrix.set(own);
    auto* fixups = static_cast<uint32_t*>(CAGE_alloc(12));
    auto* target = static_cast<uint32_t*>(CAGE_alloc(4));
    fixups[0] = 1;
    fixups[1] = Ptr32<uint32_t>::toWord(target);
    fixups[2] = 0xC0FFEEu;
    parent->fixups.set(fixups);
    Matrix44 world = Identity();
    world.m[3][1] = 2.0f;
    rec::GetLog().clear();
    EXPECT_EQ(parent->Draw(world), 1u);
    EXPECT_EQ(Draws(), 2u); // the visible part of each
    EXPECT_EQ(*target, 0xC0FFEEu);
    // The child was drawn last, with its matrix times the parent's.
    EXPECT_EQ(QVGL::ViewPort::gpModelMatrix.m[3][0], 5.0f);
    EXPECT_EQ(QVGL::ViewPort::gpModelMatrix.m[3][1], 2.0f);
    parent->children[2].set(nullptr);
    parent->fixups.set(nullptr);
    for (void* p :
         {static_cast<void*>(own), static_cast<void*>(fixups), static_cast<void*>(target)})
        CAGE_free(p);
}

TEST_F(Models, DynamicModelsHoldSixteenInstancesBeforeGrowingToThirtyTwo) {
    QVGL::DynamicModel dynamic;
    dynamic.Init();
    EXPECT_EQ(dynamic.matrix[0], 1.0f);
    EXPECT_EQ(dynamic.matrix[1], 0.0f);
    Block block{Instance("Gouraud"), {}};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dynamic.AddRenderMethod(block.get()), i);
    EXPECT_EQ(dynamic.capacity, 16u);
    EXPECT_EQ(dynamic.AddRenderMethod(block.get()), 16);
    EXPECT_EQ(dynamic.capacity, 32u);
    EXPECT_EQ(dynamic.drawArrays[16], nullptr);
    dynamic.Release();
    EXPECT_EQ(dynamic.count, 0u);
}

TEST_F(RenderMethods, TheDataSetsQvglrmLoadsWithEveryMethod) {
    const std::string path = std::string(PITCHSIDE_BUILD_DIR) + "/data/qvglrm.big";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "the default data set is not built";
    const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    uint32_t offset = 0, size = 0;
    ASSERT_NE(
        BIGFILE_archivelookup(archive.data(), uint32_t(archive.size()), "qvglrm.o", &offset, &size),
        0);
    LoadedObjects objects;
    QVGL::DynamicLoader* loader = objects.Load(
        std::vector<uint8_t>(archive.begin() + offset, archive.begin() + offset + size));
    ASSERT_NE(loader, nullptr);
    for (const char* name : {"Gouraud", "Texture", "Particle", "DAGouraud", "DATexture",
                             "TextureVex", "ModelTexture"}) {
        void* address = nullptr;
        ASSERT_TRUE(loader->GetAddr("RenderMethod", name, &address)) << name;
        auto* method = static_cast<QVGL::RenderMethod*>(address);
        EXPECT_STREQ(method->name.get(), name);
        EXPECT_NE(method->Section(0), nullptr) << name; // prepared with a technique
    }
    // Every section entry of every method was registered with the loader.
    EXPECT_GE(loader->PatchCount(), 7u);
    objects.Clear();
}

// ---- Damaged method records ----------------------------------------------------------------

// One method's object and where its record and data lie in the file.
struct MethodFile {
    std::vector<uint8_t> bytes;
    size_t record = 0;  // file offset of the record
    size_t section = 0; // file offset of the section's data
    uint32_t Word(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void Put(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
};

MethodFile methodFile() {
    const QVGL::RenderMethodSource b = QVGL::BuiltInMethodSources()[0];
    Tools::ElfObjectWriter w;
    const int s = w.AddSection(".data");
    MethodFile f;
    const uint32_t record =
        Tools::writeRenderMethod(w, s,
                                 Tools::MethodRecordSource{"Damaged",
                                                           b.pcode,
                                                           b.description,
                                                           {b.variables.begin(), b.variables.end()},
                                                           "",
                                                           true,
                                                           {}});
    f.bytes = w.Build();
    uint32_t shoff;
    std::memcpy(&shoff, f.bytes.data() + 32, 4);
    uint32_t offset;
    std::memcpy(&offset, f.bytes.data() + shoff + 40 * uint32_t(s) + 16, 4);
    f.section = offset;
    f.record = offset + record;
    return f;
}

// A method record whose words lead outside its object, or whose effect description, PCode or
// stream block do not end inside it, refuses the object: nothing is read or written outside
// it and no method of it is made.
TEST_F(RenderMethods, DamagedMethodRecordsRefuseTheirObject) {
    {
        LoadedObjects objects;
        ASSERT_NE(objects.Load(methodFile().bytes), nullptr) << "the undamaged object loads";
    }
    const MethodFile good = methodFile();
    // Words relocated against the section hold offsets into it; the others are raw cage words.
    const size_t pcode = good.section + good.Word(good.record + 0);
    const size_t description = good.section + good.Word(good.record + 8);
    const size_t techniques = description + 4 * (3 + good.Word(description + 8));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"PCode outside", good.record + 0, 0x100000},
        {"section table", good.record + 4, 0x1000},
        {"effect description outside", good.record + 8, 0x100000},
        {"effect object", good.record + 12, 0x1000},
        {"variable names outside", good.record + 20, 0x100000},
        {"parent that is no method", good.record + 32, 0x40},
        {"stream block outside", good.record + 36, 0x100000},
        {"name outside", good.record + 44, 0x100000},
        {"variable names not aligned", good.record + 20, good.Word(good.record + 20) + 2},
        {"PCode size past the file", pcode - 4, 0x7FFFFFF0},
        {"PCode that does not end in its size", pcode - 4, 8},
        {"PCode operation of length 0", pcode, 0x00010000},
        {"effect description past the file", description + 8, 1000},
        {"effect description with techniques past the file", techniques, 200},
    };
    for (const Case& c : cases) {
        MethodFile f = good;
        f.Put(c.at, c.value);
        LoadedObjects objects;
        EXPECT_EQ(objects.Load(f.bytes), nullptr) << c.what;
    }
}

// The first aligned word of the file holding `word` at or after `from`.
size_t findWord(const std::vector<uint8_t>& bytes, uint32_t word, size_t from = 0) {
    for (size_t at = from & ~size_t(3); at + 4 <= bytes.size(); at += 4)
        if (std::memcmp(bytes.data() + at, &word, 4) == 0) return at;
    ADD_FAILURE() << "no word " << word;
    return 0;
}

// PCode operands are buffers only once the method is prepared, and data words lead to what
// the operation uploads: a file whose operation holds a buffer, or whose data is unaligned
// or does not fit inside it, is refused and the fault named.
TEST_F(Models, DamagedPCodeOperandsRefuseTheirObject) {
    using namespace QVGL::PCode;
    const std::vector<uint8_t> model = Tools::buildModelObject({twoParts()});
    const MethodFile method = methodFile();
    const size_t stream = findWord(model, Word(OP_STATIC_STREAM, 10));
    const size_t indices = stream + 40;
    ASSERT_EQ(model[indices + 2], OP_STATIC_INDICES);
    const size_t dynamic = findWord(method.bytes, Word(OP_DYNAMIC_STREAM, 6), method.section);
    auto wordAt = [](const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const uint32_t data = wordAt(model, stream + 4 * SO_DATA);
    const uint32_t indexData = wordAt(model, indices + 4 * IO_DATA);
    struct Case {
        const char* what;
        bool inModel;
        size_t at;
        uint32_t value;
        const char* fault;
    };
    const Case cases[] = {
        {"static stream with a buffer", true, stream + 4 * SO_BUFFER, 0x1000, "holds a buffer"},
        {"static stream owning", true, stream + 4 * SO_OWNED, 1, "holds a buffer"},
        {"stream data unaligned", true, stream + 4 * SO_DATA, data + 2, "not lie aligned inside"},
        {"stream count past the file", true, stream + 4 * SO_COUNT, 0x01000000,
         "not lie aligned inside"},
        {"stream copies past the file", true, stream + 4 * SO_COPIES, 0xFFF00000,
         "not lie aligned inside"},
        {"index buffer", true, indices + 4 * IO_BUFFER, 0x1000, "holds a buffer"},
        {"index data unaligned", true, indices + 4 * IO_DATA, indexData + 2,
         "not lie aligned inside"},
        {"index count past the file", true, indices + 4 * IO_COUNT, 0x01000000,
         "not lie aligned inside"},
        {"dynamic stream with a buffer", false, dynamic + 4 * SO_BUFFER, 0x1000, "holds a buffer"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.inModel ? model : method.bytes;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        LoadedObjects objects;
        testing::internal::CaptureStderr();
        const bool loaded = objects.Load(bytes) != nullptr;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": " << message;
    }
}

// A model record whose part table or instance blocks lie outside its object refuses the
// object before anything is constructed.
TEST_F(Models, DamagedModelRecordsRefuseTheirObject) {
    const std::vector<uint8_t> good = Tools::buildModelObject({twoParts()});
    size_t record = 0;
    {
        LoadedObjects objects;
        QVGL::DynamicLoader* loader = objects.Load(good);
        ASSERT_NE(loader, nullptr);
        void* address = nullptr;
        ASSERT_TRUE(loader->GetAddr("Model", "Goal", &address));
        record = size_t(static_cast<uint8_t*>(address) - loader->File()->header);
    }
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* fault;
    };
    // Drawing alone follows the children, fix-ups, texture targets and matrix: they are
    // checked at load all the same.
    const Case cases[] = {
        {"part table outside", record + offsetof(Model, partTable), 0x100000, "part table"},
        {"part count past the table", record + offsetof(Model, partCount), 0x40000000,
         "part table"},
        {"child that is no model", record + offsetof(Model, children) + 4, 0x40,
         "a child is not a model"},
        {"fix-ups outside", record + offsetof(Model, fixups), 0x100000, "fix-ups"},
        {"texture targets outside", record + offsetof(Model, textureTargets), 0x100000,
         "texture targets"},
        {"matrix outside", record + offsetof(Model, matrix), 0x100000, "matrix"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        LoadedObjects objects;
        testing::internal::CaptureStderr();
        const bool loaded = objects.Load(bytes) != nullptr;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": " << message;
    }
}

// Drawing recurses into every child and walks every list of children: a model that is its
// own descendant, or a list that comes back on itself, is refused at load, with or without a
// part table.
TEST_F(Models, ChildrenThatLoopRefuseTheirObject) {
    struct Case {
        const char* what;
        uint32_t word; // the offset in the second record that points at a record
        uint32_t target;
        const char* fault;
    };
    const Case cases[] = {
        {"own child", offsetof(Model, children), 1, "lead back to itself"},
        {"child of its child", offsetof(Model, children) + 8, 0, "lead back to itself"},
        {"list that comes back", offsetof(Model, next), 1, "does not end"},
    };
    for (const Case& c : cases) {
        Tools::ElfObjectWriter w;
        const int s = w.AddSection(".data");
        const std::vector<uint8_t> zero(sizeof(Model), 0);
        uint32_t records[2];
        for (int i = 0; i < 2; ++i) {
            records[i] = w.Append(s, zero.data(), uint32_t(zero.size()), 16);
            w.AddSymbol(Tools::ElfObjectWriter::KindName("Model", i ? "Child" : "Parent"), s,
                        records[i], uint32_t(zero.size()));
        }
        w.PutPointer(s, records[0] + uint32_t(offsetof(Model, children)), s, records[1]);
        w.PutPointer(s, records[1] + c.word, s, records[c.target]);
        LoadedObjects objects;
        testing::internal::CaptureStderr();
        const bool loaded = objects.Load(w.Build()) != nullptr;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": " << message;
    }
}

// ---- Morphs --------------------------------------------------------------------------------

struct KernelCase {
    const char* what;
    uint32_t kind;
    float weight;
    int32_t start, delta, expected;
};

TEST(MorphKernels, AddTheWeightedDeltaTruncatedAndWrapped) {
    const KernelCase cases[] = {
        {"short", 2, 0.5f, 1000, -300, 850},        {"short truncates", 2, 0.5f, 0, -3, -1},
        {"short wraps", 2, 1.0f, 32767, 1, -32768}, {"byte", 1, 0.25f, 10, 100, 35},
        {"byte wraps", 1, 1.0f, -128, -1, 127},
    };
    for (const KernelCase& c : cases) {
        uint8_t element[8] = {};
        uint8_t delta[8] = {};
        if (c.kind == 2) {
            const int16_t start = int16_t(c.start), d = int16_t(c.delta);
            std::memcpy(element + 2, &start, 2);
            std::memcpy(delta, &d, 2);
            QVGL::MorphAddShorts(element, delta, 1, 1, 8, c.weight, 2, 2);
            int16_t got;
            std::memcpy(&got, element + 2, 2);
            EXPECT_EQ(got, c.expected) << c.what;
        } else {
            element[2] = uint8_t(int8_t(c.start));
            delta[0] = uint8_t(int8_t(c.delta));
            QVGL::MorphAddBytes(element, delta, 1, 1, 8, c.weight, 2, 1);
            EXPECT_EQ(int8_t(element[2]), c.expected) << c.what;
        }
    }
    float floats[4] = {1, 2, 3, 4};
    const float deltas[4] = {1, 1, 1, 1};
    QVGL::MorphAddFloats(reinterpret_cast<uint8_t*>(floats),
                         reinterpret_cast<const uint8_t*>(deltas), 2, 2, 8, 0.5f, 0, 8);
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(floats[3], 4.5f);
}

Tools::MorphDelta floatDelta(float value, int32_t key) {
    Tools::MorphDelta d{0, 1, 3, 0, key, {}};
    for (int v = 0; v < 3; ++v) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        d.values.insert(d.values.end(), bytes, bytes + 4);
    }
    return d;
}

TEST_F(Models, MorphTargetsAddTheirDeltasAndTheBaseComesBack) {
    ModelSource source = twoParts();
    source.weights = {0.5f, 2.0f};
    // The first target has no channel entry and is passed over whole; the second moves every
    // vertex of the posts by 2 x 0.25 in x; its delta for an unknown key is passed over.
    source.targets = {{"Frown", {{0, {floatDelta(100.0f, 7)}}}},
                      {"Smile", {{1, {floatDelta(9.0f, 99), floatDelta(0.25f, 7)}}}}};
    source.channels = {{"Smile", {{7, 0}}}};
    Model* model = LoadModel(source);
    ASSERT_NE(model, nullptr);
    auto* block = Ptr32<QVGL::VariableBlock>::fromWord(model->partTable.get()[2]);
    auto* vertices = static_cast<float*>(const_cast<void*>(block->slots[7].data));
    auto* changed = reinterpret_cast<uint32_t*>(vertices + 27); // after 3 vertices of 36 bytes
    ASSERT_EQ(vertices[0], -1.0f);
    model->ApplyMorphs();
    EXPECT_EQ(vertices[0], -0.5f);
    EXPECT_EQ(vertices[9], 1.5f);
    EXPECT_EQ(vertices[1], -1.0f); // y untouched
    EXPECT_EQ(*changed & 1, 1u);

    EXPECT_EQ(model->Command("PreMorph"), 0u);
    EXPECT_EQ(vertices[0], -0.5f);
    EXPECT_EQ(model->Command("Morph"), 2u);
    EXPECT_EQ(*changed & 1, 0u); // the posts' stream was uploaded again

    model->RestoreMorphBase();
    EXPECT_EQ(vertices[0], -1.0f);
    EXPECT_EQ(vertices[9], 1.0f);
}

// Morphing writes through the channel records and reads the targets' weights and deltas: a
// model whose morph words lead outside its file is refused at load, before anything morphs.
TEST_F(Models, DamagedMorphWordsRefuseTheirObject) {
    ModelSource source = twoParts();
    source.weights = {0.5f, 2.0f};
    source.targets = {{"Smile", {{1, {floatDelta(0.25f, 7)}}}}};
    source.channels = {{"Smile", {{7, 0}}}};
    const std::vector<uint8_t> good = Tools::buildModelObject({source});
    size_t record = 0, channelEntry = 0, target = 0;
    {
        LoadedObjects objects;
        QVGL::DynamicLoader* loader = objects.Load(good);
        ASSERT_NE(loader, nullptr);
        Model* model = LoadedObjects::FirstModel(loader);
        ASSERT_NE(model, nullptr);
        const uint8_t* header = loader->File()->header;
        record = size_t(reinterpret_cast<uint8_t*>(model) - header);
        channelEntry = size_t(reinterpret_cast<uint8_t*>(model->morphChannels.get() + 1) - header);
        target = size_t(reinterpret_cast<uint8_t*>(model->morphData.get() + 5) - header);
    }
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* fault;
    };
    // Channel entry: name, record count, records {start key, vertex count | layout << 16, copy
    // stride, data}. Target: name, block count, block {weight index, delta count}, delta header.
    const Case cases[] = {
        {"channel table outside", record + offsetof(Model, morphChannels), 0x100000,
         "morph channels"},
        {"channel records past the file", channelEntry + 4, 0x01000000, "morph channels"},
        {"copy stride past the file", channelEntry + 8 + 8, 0x00100000, "morph channel's data"},
        {"negative copy stride", channelEntry + 8 + 8, 0x80000000u, "morph channel's data"},
        {"vertices beyond their copy", channelEntry + 8 + 4, 0x00007FFF | (36u << 17),
         "morph channel's data"},
        {"morph data outside", record + offsetof(Model, morphData), 0x100000, "morph data"},
        {"weight index past the file", target + 8, 0x00100000, "morph weight"},
        {"deltas past the file", target + 12, 0x00100000, "morph data"},
        {"delta bytes past the file", target + 16, 0x0FFFFFFF, "morph data"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        LoadedObjects objects;
        testing::internal::CaptureStderr();
        const bool loaded = objects.Load(bytes) != nullptr;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": " << message;
    }
    LoadedObjects objects;
    EXPECT_NE(objects.Load(good), nullptr) << "the undamaged model loads";
}

// ---- Relighting ----------------------------------------------------------------------------

// Lights from +z and +x in white and red, ambient dark blue.
void lightBlock(float* l) {
    std::memset(l, 0, 28 * sizeof(float));
    l[0] = 1.0f;                              // light 0 along +x
    l[8 + 1] = 1.0f;                          // light 1 along +z
    l[12] = 1.0f;                             // light 0: red
    l[16] = l[17] = l[18] = 1.0f;             // light 1: white
    l[24] = 0.0f, l[25] = 0.0f, l[26] = 0.2f; // ambient blue
    l[27] = 1.0f;
}

TEST(Relighting, VerticesTakeTheirLightsAndABackFacingOneOnlyTheAmbient) {
    float lights[28];
    lightBlock(lights);
    struct Vertex {
        float x, y, z, nx, ny, nz;
        uint32_t argb;
    };
    Vertex v[3] = {{0, 0, 0, 0, 0, 1, 0xFF808080u},  // faces light 1
                   {0, 0, 0, 0, 0, -1, 0xFFFFFFFFu}, // faces away from both
                   {0, 0, 0, 1, 0, 0, 0xFFFFFFFFu}}; // faces light 0
    QVGL::LightVertices(v, v, 3, sizeof(Vertex), 0x052, lights);
    EXPECT_EQ(v[0].argb, 0xFF8080B3u); // grey x white + ambient blue
    EXPECT_EQ(v[1].argb, 0xFF000033u); // exactly the ambient
    EXPECT_EQ(v[2].argb, 0xFFFF0033u); // red + ambient
    // Layouts other than XYZ and XYZB1 are left alone.
    Vertex w = {0, 0, 0, 0, 0, 1, 0x12345678u};
    QVGL::LightVertices(&w, &w, 1, sizeof(Vertex), 0x054, lights);
    EXPECT_EQ(w.argb, 0x12345678u);
}

TEST_F(Models, RelightingAModelWritesItsStaticStreams) {
    Model* model = LoadModel(twoParts());
    ASSERT_NE(model, nullptr);
    float lights[28];
    lightBlock(lights);
    rec::LockLog().clear();
    EXPECT_TRUE(model->Relight(lights));
    // One lock of the visible part's three vertices; the hidden part is not relit.
    ASSERT_EQ(rec::LockLog().size(), 1u);
    EXPECT_EQ(rec::LockLog()[0].size, 3 * Tools::kModelVertexStride);
}

} // namespace
