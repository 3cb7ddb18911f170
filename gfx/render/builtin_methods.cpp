// The six built-in render methods. Each has a vertex-shader technique (section 0) and a
// fixed-function technique (section 1); the effect chooses the first that the device runs.
#include "gfx/device/texture_stage_block.h"
#include "gfx/effect/ett.h"
#include "gfx/render/builtin_sources.h"
#include "gfx/render/pcode.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "port/gpu/gpu_types.h"

#include <cstring>
#include <vector>

namespace builtin_methods_detail {

using namespace QVGL;
using namespace QVGL::PCode;
using namespace port::gpu;
using QVGL::IndexBuffer;
using QVGL::VertexBuffer;
using Words = std::vector<uint32_t>;

constexpr uint32_t N = kNone;
constexpr uint32_t kTarStride = sizeof(TAR);

void add(Words& w, std::initializer_list<uint32_t> op) {
    w.insert(w.end(), op.begin(), op.end());
}
void header(Words& w, uint32_t fixedFunction) {
    add(w, {Word(OP_TECHNIQUE, 3), fixedFunction, N});
}
// After its technique header a section holds one operation per variable, in the order of the
// method's variable list, then the draw or group. A variable that the section does not use, or
// binds inside its group, still gets a one-word placeholder, so the later operations keep their
// places.
void nop(Words& w, int n = 1) {
    for (int i = 0; i < n; ++i)
        add(w, {Word(OP_NOP, 1)});
}
// The operand is the first shader register. A matrix fills four, which is why gouraudCode spaces
// its matrices 0, 4, 8, 12.
void matrix(Words& w, uint32_t reg) {
    add(w, {Word(OP_VS_MATRIX_B, 2), reg});
}
void dynamicStream(Words& w, uint32_t stream, uint32_t stride, uint32_t fvf) {
    add(w, {Word(OP_DYNAMIC_STREAM, 6), stream, stride, fvf, N, 0});
}
// Unlike dynamicStream, this names the variable by its index in the last operand, because inside a
// group body the place of an operation no longer tells which variable it serves.
void dynamicStreamOf(Words& w, uint32_t stream, uint32_t stride, uint32_t fvf, uint32_t var) {
    add(w, {Word(OP_DYNAMIC_STREAM_VAR, 11), stream, stride, fvf, N, 0, 0, 0, 0, 0, var});
}
void indices(Words& w) {
    add(w, {Word(OP_DYNAMIC_INDICES, 3), 2, N});
}
// A section closes with a 0 word. FindSection steps over it to reach the next section, and a
// zero-length word after it marks the end of the block.
void end(Words& w) {
    w.push_back(0);
}
// A pass group drawing indexed primitives whose body binds the vertices of a variable and sets
// the world, view and projection transforms from three more.
void transformGroup(Words& w, uint32_t stride, uint32_t fvf, uint32_t vertices, uint32_t world,
                    uint32_t view, uint32_t projection) {
    // The body is built apart because the group word, which comes first, must carry its length.
    // That is 11 words of stream, 10 of transforms, lighting and pass end, and the closing 0: 22,
    // plus 1 for the group word itself, so 23.
    Words body;
    dynamicStreamOf(body, 0, stride, fvf, vertices);
    add(body, {Word(OP_WORLD, 2), world, Word(OP_VIEW, 2), view, Word(OP_PROJECTION, 2), projection,
               Word(OP_LIGHTING, 3), 0, 0, Word(OP_PASS_END, 1)});
    body.push_back(0);
    w.push_back(Word(OP_GROUP_INDICES, uint32_t(body.size() + 1)));
    w.insert(w.end(), body.begin(), body.end());
}

constexpr uint32_t kColourFvf = FVF_XYZ | FVF_DIFFUSE;                                // 16 bytes
constexpr uint32_t kTexturedFvf = FVF_XYZ | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT); // 24

Words gouraudCode() {
    Words w;
    header(w, 0);
    nop(w); // Parameters
    for (uint32_t reg : {0u, 4u, 8u, 12u})
        matrix(w, reg);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    dynamicStream(w, 0, 16, kColourFvf);
    indices(w);
    add(w, {Word(OP_DRAW_INDICES, 1)});
    end(w);
    header(w, 1);
    nop(w, 5);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    nop(w); // InterleavedVertices: bound in the group
    indices(w);
    // The last four operands are places in the variable list, counted from 0: InterleavedVertices
    // is 6, and the model, view and projection matrices are 1, 2 and 3. Moving a name in the list
    // means changing them here.
    transformGroup(w, 16, kColourFvf, 6, 1, 2, 3);
    end(w);
    return w;
}

Words texturedCode() {
    Words w;
    header(w, 0);
    nop(w);
    matrix(w, 0);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    add(w, {Word(OP_TEXTURE_B, 3), 0, kTarStride});
    nop(w, 3); // ModelMatrix, ViewMatrix, ProjectionMatrix: the shader takes the product
    dynamicStream(w, 0, 24, kTexturedFvf);
    indices(w);
    add(w, {Word(OP_DRAW_INDICES, 1)});
    end(w);
    header(w, 1);
    nop(w, 2);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    add(w, {Word(OP_TEXTURE_B, 3), 0, kTarStride});
    nop(w, 4);
    indices(w);
    transformGroup(w, 24, kTexturedFvf, 7, 4, 5, 6);
    end(w);
    return w;
}

// Takes separate streams instead of interleaved vertices and draws without indices. The two
// sections differ only in the flag and the transform: the shader takes WVP in registers from 0,
// the fixed pipeline by its place, 1, in the variable list.
Words daCode(bool textured) {
    Words w;
    for (uint32_t fixedFunction : {0u, 1u}) {
        header(w, fixedFunction);
        nop(w);
        if (fixedFunction)
            add(w, {Word(OP_WORLD_ONLY, 2), 1});
        else
            matrix(w, 0);
        add(w, {Word(OP_COPY_RENDER_STATE, 1)});
        if (textured) add(w, {Word(OP_TEXTURE_B, 3), 0, kTarStride});
        // The FVF is 0 because the streams are described by the declaration in the effect instead.
        // The strides 16, 4 and 16 have to agree with separateDeclaration.
        dynamicStream(w, 0, 16, 0);
        dynamicStream(w, 1, 4, 0);
        if (textured) dynamicStream(w, 2, 16, 0);
        add(w, {Word(OP_DRAW_VERTICES, 1)});
        end(w);
    }
    return w;
}

Words textureVexCode() {
    Words w;
    header(w, 0);
    nop(w);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    add(w, {Word(OP_TEXTURE_B, 3), 0, kTarStride});
    matrix(w, 0);
    // Registers 4, 5 and 6 lie between the two matrices, which take 0 to 3 and 7 to 10. They
    // receive ColourModulator, ColourTranslate and MatDiffuseColour.
    add(w, {Word(OP_VS_CONSTANT, 3), 4, 4, Word(OP_VS_CONSTANT, 3), 5, 4, Word(OP_VS_CONSTANT, 3),
            6, 4});
    matrix(w, 7);
    dynamicStream(w, 0, 24, kTexturedFvf);
    indices(w);
    add(w, {Word(OP_DRAW_INDICES, 1)});
    end(w);
    header(w, 1);
    nop(w);
    add(w, {Word(OP_COPY_RENDER_STATE, 1)});
    add(w, {Word(OP_TEXTURE_B, 3), 0, kTarStride});
    // Operands 3, 4 and 7 of the transform and factor operations in this section are places in the
    // variable list (MVPMatrix, ColourModulator, GeomName::TextureMatrix), not registers.
    add(w, {Word(OP_WORLD_ONLY, 2), 3});
    add(w, {Word(OP_TEXTURE_FACTOR, 2), 4});
    nop(w, 2); // ColourTranslate, MatDiffuseColour: vertex-shader constants only
    add(w, {Word(OP_TEXTURE_TRANSFORM0, 2), 7});
    dynamicStream(w, 0, 24, kTexturedFvf);
    indices(w);
    add(w, {Word(OP_DRAW_INDICES, 1)});
    end(w);
    return w;
}

// ---- Effect descriptions -------------------------------------------------------------------

enum class Stages { Diffuse, Texture, TextureFactor };

// The first index of values picks the state and the second the stage. Rows 4, 6 and 7 repeat the
// operation and arguments of rows 0, 2 and 3, so both halves of a stage combine alike.
void stageBlock(Words& w, Stages kind) {
    TextureStageStateBlock b;
    b.Init();
    b.values[0][0] = kind == Stages::Diffuse ? TOP_SELECTARG1 : TOP_MODULATE;
    b.values[2][0] = kind == Stages::Diffuse ? TA_DIFFUSE : TA_TEXTURE;
    b.values[3][0] = TA_DIFFUSE;
    b.values[4][0] = b.values[0][0];
    b.values[6][0] = b.values[2][0];
    b.values[7][0] = TA_DIFFUSE;
    b.lastStage = 0;
    if (kind == Stages::TextureFactor) {
        // Stage 1 multiplies the result of stage 0 by the texture factor, giving texture x diffuse
        // x factor. That is how the fixed pipeline applies ColourModulator.
        b.values[0][1] = b.values[4][1] = TOP_MODULATE;
        b.values[2][1] = b.values[6][1] = TA_CURRENT;
        b.values[3][1] = b.values[7][1] = TA_TFACTOR;
        // Its texture matrix maps the quad's coordinates to texels: two of them are used.
        b.values[16][0] = TTFF_COUNT2;
        b.lastStage = 1;
    }
    // Each assignment opens with a word for its kind: 3 for the texture, 4 for this block, 5 for
    // the render state, and 0 alone for nothing.
    w.push_back(4);
    uint32_t words[sizeof b / 4];
    std::memcpy(words, &b, sizeof b);
    w.insert(w.end(), words, words + sizeof b / 4);
}

// A pass of three assignments: the stage texture (or nothing), the stage block and one
// render-state value (or nothing).
void pass(Words& w, Stages kind, bool particle) {
    add(w, {0, 0, 0, 0});
    if (kind == Stages::Diffuse)
        w.push_back(0);
    else
        add(w, {3, 0, 0});
    stageBlock(w, kind);
    if (particle)
        add(w, {5, 56, BLEND_ONE}); // additive: the destination keeps its colour
    else
        w.push_back(0);
}

// Lays out the declaration behind its word count, then the two techniques, each with the same
// pass. For the untextured interleaved declaration the count is 4: stream, position, colour and
// end.
Words description(const Words& declaration, uint32_t fvf, Stages kind, bool particle) {
    Words w = {1, 0, uint32_t(declaration.size())};
    w.insert(w.end(), declaration.begin(), declaration.end());
    w.push_back(2);
    // Technique 0: a vertex shader (the function tokens open with the shader version).
    add(w, {1, 1, 0, 6, 2, 0xFFFE0101u, 0x0000FFFFu, 1});
    pass(w, kind, particle);
    // Technique 1: the fixed-function pipeline, by FVF or, for separate streams, declared.
    if (fvf)
        add(w, {1, 1, 0, 8, 0, fvf, 1});
    else
        add(w, {1, 1, 0, 6, 0, 1});
    pass(w, kind, particle);
    return w;
}

Words interleavedDeclaration(bool textured) {
    Words d = {VSD_STREAM(0), VSD_REG(VSDE_POSITION, VSDT_FLOAT3),
               VSD_REG(VSDE_DIFFUSE, VSDT_D3DCOLOR)};
    if (textured) d.push_back(VSD_REG(VSDE_TEXCOORD0, VSDT_FLOAT2));
    d.push_back(VSD_END);
    return d;
}

Words separateDeclaration(bool textured) {
    // Coordinates of 16 bytes, colours of 4 and texture coordinates of 16 bytes a vertex.
    Words d = {VSD_STREAM(0), VSD_REG(VSDE_POSITION, VSDT_FLOAT3), VSD_STREAM(1),
               VSD_REG(VSDE_DIFFUSE, VSDT_D3DCOLOR)};
    // Only 8 of the 16 bytes are declared; the stride skips the rest, as it does for the last 4 of
    // each position.
    if (textured) add(d, {VSD_STREAM(2), VSD_REG(VSDE_TEXCOORD0, VSDT_FLOAT2)});
    d.push_back(VSD_END);
    return d;
}

// Returns null when the allocation fails. Otherwise the copy belongs to the caller, to be freed
// with CAGE_free.
template <class T> T* cageCopy(const T* data, size_t count) {
    auto* out = static_cast<T*>(CAGE_alloc(count * sizeof(T)));
    if (out) std::memcpy(out, data, count * sizeof(T));
    return out;
}

const char* cageText(const char* text) {
    return cageCopy(text, std::strlen(text) + 1);
}

// Holds what DestroyBuiltIns needs to free one method. nameCount leaves out the null entry that
// ends names.
struct Made {
    RenderMethod* method;
    uint32_t* pcode;
    uint32_t* description;
    Ptr32<const char>* names;
    size_t nameCount;
};
std::vector<Made> gMade;

// Copies the program, description and texts into allocations of their own, because the vectors
// they come from are gone once makeAll returns.
void make(const char* name, const Words& code, const Words& effect,
          const std::vector<const char*>& variables) {
    // Stream operands hold -1 where the Stride/FVF words were not meant as stream data; the
    // block ends with a zero-length word after the last section's end.
    Words block = code;
    block.push_back(0);
    uint32_t* pcode = cageCopy(block.data(), block.size());
    uint32_t* desc = cageCopy(effect.data(), effect.size());
    auto* names = static_cast<Ptr32<const char>*>(CAGE_alloc((variables.size() + 1) * 4));
    auto* method = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
    if (!pcode || !desc || !names || !method) return;
    size_t i = 0;
    for (const char* v : variables)
        names[i++].set(cageText(v));
    names[i].word = 0;
    RenderMethod::InitBuiltIn(method, pcode, desc, nullptr, names, 1, cageText(name));
    gMade.push_back(Made{method, pcode, desc, names, variables.size()});
}

void makeAll() {
    for (const QVGL::RenderMethodSource& m : QVGL::BuiltInMethodSources())
        make(m.name, m.pcode, m.description, m.variables);
}

} // namespace builtin_methods_detail

namespace QVGL {

using namespace builtin_methods_detail;

std::vector<RenderMethodSource> BuiltInMethodSources() {
    std::vector<RenderMethodSource> out;
    out.push_back({"Gouraud",
                   gouraudCode(),
                   description(interleavedDeclaration(false), kColourFvf, Stages::Diffuse, false),
                   {"Parameters", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix",
                    "State", "InterleavedVertices", "Indices"}});
    const std::vector<const char*> textured = {
        "Parameters",       "MVPMatrix",           "State",  "Texture", "ModelMatrix", "ViewMatrix",
        "ProjectionMatrix", "InterleavedVertices", "Indices"};
    out.push_back({"Texture", texturedCode(),
                   description(interleavedDeclaration(true), kTexturedFvf, Stages::Texture, false),
                   textured});
    out.push_back({"Particle", texturedCode(),
                   description(interleavedDeclaration(true), kTexturedFvf, Stages::Texture, true),
                   textured});
    out.push_back({"DAGouraud",
                   daCode(false),
                   description(separateDeclaration(false), 0, Stages::Diffuse, false),
                   {"Parameters", "WVP", "State", "Coordinates", "Colours"}});
    out.push_back({"DATexture",
                   daCode(true),
                   description(separateDeclaration(true), 0, Stages::Texture, false),
                   {"Parameters", "WVP", "State", "Texture", "Coordinates", "Colours", "UV"}});
    out.push_back(
        {"TextureVex",
         textureVexCode(),
         description(interleavedDeclaration(true), kTexturedFvf, Stages::TextureFactor, false),
         {"Parameters", "State", "Texture", "MVPMatrix", "ColourModulator", "ColourTranslate",
          "MatDiffuseColour", "GeomName::TextureMatrix", "InterleavedVertices", "Indices"}});
    return out;
}

// The declaration is copied whole, so it must already carry its end word.
std::vector<uint32_t> MethodEffectDescription(const std::vector<uint32_t>& declaration,
                                              uint32_t fvf, bool textured) {
    return description(declaration, fvf, textured ? Stages::Texture : Stages::Diffuse, false);
}

// The first call makes the methods, as does the first after DestroyBuiltIns. Names must match
// exactly; an unknown or null name gives null.
RenderMethod* RenderMethod::BuiltIn(const char* name) {
    if (gMade.empty()) makeAll();
    for (const Made& m : gMade)
        if (name && std::strcmp(m.method->name.get(), name) == 0) return m.method;
    return nullptr;
}

// Pointers that BuiltIn returned earlier are invalid after this.
void RenderMethod::DestroyBuiltIns() {
    for (Made& m : gMade) {
        Destroy(m.method);
        for (size_t i = 0; i < m.nameCount; ++i)
            CAGE_free(const_cast<char*>(m.names[i].get()));
        // The name is reached through the method, so it has to go before the method does, just as
        // the variable names go before their array.
        CAGE_free(const_cast<char*>(m.method->name.get()));
        CAGE_free(m.names);
        CAGE_free(m.pcode);
        CAGE_free(m.description);
        CAGE_free(m.method);
    }
    // The empty list is what makes a later BuiltIn build the methods again.
    gMade.clear();
    ForgetRenderMethodLists();
}

} // namespace QVGL
