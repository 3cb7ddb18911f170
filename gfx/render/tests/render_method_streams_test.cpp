// Stream data: the static vertex and index buffers a method's sections describe, made at
// preparation, shared between sections of the same kind of vertex processing and released once.
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/model/model_morph.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/buffer_manager.h"
#include "gfx/render/pcode.h"
#include "gfx/render/tests/render_method_fixture.h"

#include <iterator>
#include <vector>

namespace {

using namespace gfx_test;
using namespace QVGL::PCode;
using QVGL::RenderMethod;

// Builds small render methods by hand and checks the buffers their sections get. The fixture lays
// out PCode words, an effect description and source data in cage memory and has Prepare make the
// streams. The tests then read buffer and ownership words straight out of the prepared PCode, so
// their offsets must follow the word layout of the sections. Covered are sharing and release of
// static buffers, skinning into a dynamic buffer, relighting of a skinned stream and refresh of a
// static one. Live-buffer counts and the lock log are shared, so tests take a baseline or clear
// the log first.
class MethodStreams : public RenderMethods {
  protected:
    // Two slots, one technique each, both by FVF. Section headers say which kind of vertex
    // processing each section is: 1 fixed function, 0 vertex shader.
    RenderMethod* Make(uint32_t secondKind) {
        static const uint32_t kEffect[] = {2, 0, 0, 2, 1, 1, 0, 8,    0, 0x42, 1, 0, 0, 0, 0, 0,
                                           0, 0, 2, 1, 0, 8, 0, 0x42, 1, 0,    0, 0, 0, 0, 0, 0};
        // The record holds addresses as 32-bit cage words, so whatever it points at is made with
        // CAGE_alloc; the static array has to be copied there first.
        description_ = static_cast<uint32_t*>(CAGE_alloc(sizeof kEffect));
        std::memcpy(description_, kEffect, sizeof kEffect);
        vertices_ = static_cast<float*>(CAGE_alloc(3 * 16));
        indices_ = static_cast<uint16_t*>(CAGE_alloc(8));
        const uint32_t v = WordOf(vertices_), i = WordOf(indices_);
        // Each section: header, a static stream of three vertices, static indices, a draw.
        std::vector<uint32_t> words = {0};
        for (uint32_t kind : {1u, secondKind}) {
            // The number given to Word counts the operation word too: header 3 words, stream 10,
            // indices 6, draw 1, then a closing zero. So the stream starts at word 3 and the
            // indices at word 13, the offsets the tests add.
            const uint32_t section[] = {Word(OP_TECHNIQUE, 3),
                                        kind,
                                        kNone,
                                        Word(OP_STATIC_STREAM, 10),
                                        0,
                                        16,
                                        0x42,
                                        0,
                                        0,
                                        v,
                                        3,
                                        1,
                                        0,
                                        Word(OP_STATIC_INDICES, 6),
                                        2,
                                        0,
                                        kNone,
                                        i,
                                        3,
                                        Word(OP_DRAW_INDICES, 1),
                                        0};
            words.insert(words.end(), std::begin(section), std::end(section));
        }
        words.push_back(0);
        // The size takes in its own word: 1 + 2 x 21 + 1 is 44 words, 176 bytes.
        const uint32_t bytes = uint32_t(words.size() * 4);
        block_ = static_cast<uint32_t*>(CAGE_alloc(bytes));
        std::memcpy(block_, words.data(), bytes);
        block_[0] = bytes;
        method_ = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
        *method_ = RenderMethod{};
        method_->pcode.set(block_ + 1);
        // Stream data is one word and then a PCode block, so it can start at the size word and
        // describe the same sections as pcode does.
        method_->streamData.set(block_);
        method_->effectDescription.set(description_);
        method_->techniqueSelector = -1;
        // Prepare returns the number of technique slots and makes the streams, so the buffers
        // exist once Make returns.
        EXPECT_EQ(RenderMethod::Prepare(method_, nullptr), 2u);
        return method_;
    }
    uint32_t* Section(uint32_t k) { return FindSection(int32_t(k), block_ + 1); }
    void TearDown() override {
        // Destroy goes first, as it still needs the record and the memory its words point to,
        // which are freed below.
        if (method_) RenderMethod::Destroy(method_);
        for (void* p : {static_cast<void*>(method_), static_cast<void*>(block_),
                        static_cast<void*>(description_), static_cast<void*>(vertices_),
                        static_cast<void*>(indices_)})
            CAGE_free(p);
        RenderMethods::TearDown();
    }
    RenderMethod* method_ = nullptr;
    uint32_t* block_ = nullptr;
    uint32_t* description_ = nullptr;
    float* vertices_ = nullptr;
    uint16_t* indices_ = nullptr;
};

TEST_F(MethodStreams, SectionsOfTheSameProcessingShareTheFirstSectionsBuffers) {
    const uint32_t vertexBuffers = QVGL::BufferManager::LiveVertexBuffers();
    const uint32_t indexBuffers = QVGL::BufferManager::LiveIndexBuffers();
    Make(1);
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), vertexBuffers + 1);
    EXPECT_EQ(QVGL::BufferManager::LiveIndexBuffers(), indexBuffers + 1);
    uint32_t* first = Section(0);
    uint32_t* second = Section(1);
    // Both sections name the same buffers but only the first is marked as owner, which is how a
    // shared buffer is released once.
    EXPECT_EQ(first[3 + SO_OWNED], 1u);
    EXPECT_EQ(second[3 + SO_OWNED], 0u);
    EXPECT_EQ(second[3 + SO_BUFFER], first[3 + SO_BUFFER]);
    EXPECT_EQ(second[13 + IO_BUFFER], first[13 + IO_BUFFER]);
    // TearDown destroys the same record again, so Destroy has to bear a second call.
    RenderMethod::Destroy(method_);
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), vertexBuffers);
    EXPECT_EQ(QVGL::BufferManager::LiveIndexBuffers(), indexBuffers);
}

TEST_F(MethodStreams, AnotherKindOfProcessingGetsItsOwnBuffersReleasedOnce) {
    // The device transforms in hardware but runs no vertex shaders, so the section of kind 0 needs
    // a buffer for software processing and cannot share that of kind 1.
    ASSERT_TRUE(QVGL::PC::HasHardwareTransform());
    ASSERT_FALSE(QVGL::PC::UsesVertexShaders());
    const uint32_t vertexBuffers = QVGL::BufferManager::LiveVertexBuffers();
    Make(0);
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), vertexBuffers + 2);
    uint32_t* second = Section(1);
    EXPECT_EQ(second[3 + SO_OWNED], 1u);
    auto* table = At<StreamEntry>(second[3 + SO_BUFFER]);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table[0].buffer->usage & port::gpu::USAGE_SOFTWAREPROCESSING, 0u);
    // Releases section 1 only; the buffer of section 0 stays, hence one above the baseline.
    ReleaseSectionStreams(block_ + 1, 1);
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), vertexBuffers + 1);
    ReleaseSectionStreams(block_ + 1, 1); // owned flags are clear: nothing more goes
    EXPECT_EQ(QVGL::BufferManager::LiveVertexBuffers(), vertexBuffers + 1);
}

// One section that skins `count` vertices of the layout given with one bone and draws them.
class SkinnedStreams : public MethodStreams {
  protected:
    // The result points at the skinned-stream operation inside block_, so it is good only until
    // TearDown; tests read the operation's current words through it.
    uint32_t* MakeSkinned(uint32_t fvf, uint32_t stride, const void* vertices, uint32_t count) {
        static const uint32_t kEffect[] = {1, 0, 0, 1, 1, 1, 0, 8, 0, 0x2, 1, 0, 0, 0, 0, 0, 0, 0};
        description_ = static_cast<uint32_t*>(CAGE_alloc(sizeof kEffect));
        std::memcpy(description_, kEffect, sizeof kEffect);
        vertices_ = static_cast<float*>(CAGE_alloc(stride * count));
        std::memcpy(vertices_, vertices, stride * count);
        const uint32_t words[] = {0,
                                  Word(OP_TECHNIQUE, 3),
                                  1,
                                  kNone,
                                  Word(OP_NOP, 1),
                                  Word(OP_SKIN_COUNTS, 4),
                                  0,
                                  0,
                                  1,
                                  Word(OP_SKIN_PALETTE, 1),
                                  Word(OP_SKINNED_STREAM, 12),
                                  0,
                                  stride,
                                  fvf,
                                  0,
                                  0,
                                  WordOf(vertices_),
                                  count,
                                  1,
                                  0,
                                  0,
                                  0,
                                  Word(OP_DRAW_VERTICES, 1),
                                  0,
                                  0};
        block_ = static_cast<uint32_t*>(CAGE_alloc(sizeof words));
        std::memcpy(block_, words, sizeof words);
        block_[0] = sizeof words;
        method_ = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
        *method_ = RenderMethod{};
        method_->pcode.set(block_ + 1);
        method_->streamData.set(block_);
        method_->effectDescription.set(description_);
        method_->techniqueSelector = -1;
        EXPECT_EQ(RenderMethod::Prepare(method_, nullptr), 1u);
        // One size word, then header 3, NOP 1, counts 4 and palette 1 put the stream operation at
        // word 10; the check below catches a layout that moved.
        uint32_t* skinned = block_ + 10;
        EXPECT_EQ(OpOf(*skinned), uint32_t(OP_SKINNED_STREAM));
        EXPECT_NE(At<QVGL::DynamicVertexBuffer>(skinned[SO_BUFFER]), nullptr);
        EXPECT_NE(At<void>(skinned[SO_DUPLICATE]), nullptr);
        state_.SetDefaults();
        state_.SetPrimitiveType(4);
        skinBlock_.instance = method_;
        skinBlock_.slots[0] = {1, parameters_};
        skinBlock_.slots[1] = {1, weights_};
        skinBlock_.slots[2] = {1, bone_};
        parameters_[1] = count;
        // None of the three variables supplies a render state, so the runner is pointed at state_
        // directly, which carries the primitive type to the draw.
        QVGL::Runner::Get().renderState = &state_;
        return skinned;
    }
    // One bone, given as the shader constants hold it: translation (10, 20, 30) in the last
    // column; the palette's transpose puts it in the last row.
    const float bone_[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    const uint32_t weights_[4] = {0, 0, 0, 0};
    uint32_t parameters_[4] = {0, 3, 1, 0};
    QVGL::GeoPrimState state_;
    Block skinBlock_{};
};

TEST_F(SkinnedStreams, ASkinnedStreamWritesPalettedPositionsIntoAFrameRegion) {
    // Three source vertices {x, y, z, bone 0}.
    const float source[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    // Stride 16 is three floats and a bone index; the 0 written as a float has the same bits as an
    // integer 0.
    uint32_t* skinned = MakeSkinned(0x2, 16, source, 3);
    auto* vb = At<QVGL::DynamicVertexBuffer>(skinned[SO_BUFFER]);
    ASSERT_NE(vb, nullptr);
    QVGL::Context::SetFrameCounter(3);
    // Skinning depends on this flag: with it cleared, the second run below locks nothing.
    QVGL::Device::SetModelMatricesChanged(1);
    rec::GetLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(method_, skinBlock_.get()));
    EXPECT_EQ(skinned[SO_BASE], 0u);
    EXPECT_EQ(Calls(rec::Op::DrawPrimitive), (std::vector<std::string>{"DrawPrimitive(4,0,1)"}));
    uint8_t* out = nullptr;
    ASSERT_EQ(vb->buffer->Lock(0, 48, &out, 0), 0);
    for (int v = 0; v < 3; ++v) {
        float p[4];
        std::memcpy(p, out + v * 16, 16);
        EXPECT_FLOAT_EQ(p[0], source[v][0] + 10);
        EXPECT_FLOAT_EQ(p[1], source[v][1] + 20);
        EXPECT_FLOAT_EQ(p[2], source[v][2] + 30);
        // The bone index does not survive into the output: {1, 2, 3, bone 0} comes out as {11, 22,
        // 33, 1}.
        EXPECT_FLOAT_EQ(p[3], 1.0f);
    }
    vb->buffer->Unlock();
    // Bones that did not move leave the region and its base as they were.
    QVGL::Device::SetModelMatricesChanged(0);
    rec::LockLog().clear();
    ASSERT_TRUE(QVGL::RunPCode(method_, skinBlock_.get()));
    EXPECT_TRUE(rec::LockLog().empty());
}

TEST_F(SkinnedStreams, RelightingASkinnedStreamLightsItsUnlitColoursOnceWhateverTheCount) {
    struct Vertex {
        float x, y, z;
        uint32_t bone;
        float nx, ny, nz;
        uint32_t argb;
    };
    static_assert(sizeof(Vertex) == 32);
    // One normal points along the light and the other lies at right angles to it, so a vertex
    // facing the light and one turned from it are both covered.
    const Vertex unlit[2] = {{1, 2, 3, 0, 0, 0, 1, 0xFF808080u},
                             {4, 5, 6, 0, 1, 0, 0, 0xFFFFFFFFu}};
    uint32_t* skinned = MakeSkinned(0x56, sizeof(Vertex), unlit, 2);
    // Half a white light along +z and a little grey ambient.
    float lights[28] = {};
    lights[2] = 1.0f;
    lights[12] = lights[13] = lights[14] = 0.5f;
    lights[24] = lights[25] = lights[26] = 0.25f;
    lights[27] = 1.0f;
    Vertex expected[2];
    std::memcpy(expected, unlit, sizeof expected);
    QVGL::LightVertices(expected, expected, 2, sizeof(Vertex), 0x56, lights);
    // If the light left the colour alone, the comparisons after it would hold without any
    // relighting.
    ASSERT_NE(expected[0].argb, unlit[0].argb) << "the light changes the colour";
    auto colours = [&] {
        // The data word is looked up on each call, so the colours are right even if relighting
        // puts the data elsewhere.
        const auto* v = At<const Vertex>(skinned[SO_DATA]);
        return std::vector<uint32_t>{v[0].argb, v[1].argb};
    };
    const std::vector<uint32_t> once = {expected[0].argb, expected[1].argb};
    ASSERT_TRUE(QVGL::RelightStreams(skinBlock_.get(), lights));
    EXPECT_EQ(colours(), once);
    // Lighting the result of the first pass could change the colours again, so each pass has to
    // start from the unlit ones.
    ASSERT_TRUE(QVGL::RelightStreams(skinBlock_.get(), lights));
    EXPECT_EQ(colours(), once) << "lit twice, the colours are those of once";
    // The skinning draws the lit colours.
    QVGL::Context::SetFrameCounter(5);
    QVGL::Device::SetModelMatricesChanged(1);
    ASSERT_TRUE(QVGL::RunPCode(method_, skinBlock_.get()));
    auto* vb = At<QVGL::DynamicVertexBuffer>(skinned[SO_BUFFER]);
    uint8_t* out = nullptr;
    ASSERT_EQ(vb->buffer->Lock(0, 2 * sizeof(Vertex), &out, 0), 0);
    for (int v = 0; v < 2; ++v) {
        uint32_t argb;
        // The colour is the last field: 12 bytes of position, 4 of bone and 12 of normal come
        // before it, which makes offset 28.
        std::memcpy(&argb, out + v * sizeof(Vertex) + 28, 4);
        EXPECT_EQ(argb, once[size_t(v)]) << v;
    }
    vb->buffer->Unlock();
}

TEST_F(MethodStreams, RefreshUploadsAStaticStreamOnlyWhenItsCopyIsMarkedChanged) {
    Make(1);
    uint32_t* first = Section(0);
    auto* table = At<StreamEntry>(first[3 + SO_BUFFER]);
    ASSERT_NE(table, nullptr);
    const uint32_t id = rec::BufferId(table[0].buffer->buffer);
    // The static stream is the first operation after the header: it reads variable 0, whose
    // data holds the vertices of its one copy and then that copy's change flag.
    struct {
        float vertices[3][4];
        uint32_t changed;
    } data = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}, 1};
    Block b{};
    b.instance = method_;
    b.slots[0] = {3, &data};
    rec::LockLog().clear();
    RenderMethod::RefreshStreams(method_, b.get());
    // One lock for the whole 48 bytes, although both sections describe the stream: they share the
    // buffer of the first.
    EXPECT_EQ(rec::LockLog(), (std::vector<rec::LockCall>{{id, 0, 48, 0}}));
    // The refresh clears the flag in the caller's own data, though the slot holds a const pointer,
    // so that data must be writable. A caller sets the flag again after each change to the
    // vertices.
    EXPECT_EQ(data.changed, 0u);
    rec::LockLog().clear();
    RenderMethod::RefreshStreams(method_, b.get());
    EXPECT_TRUE(rec::LockLog().empty());
}

} // namespace
