/*
 * Builds ELF objects that hold render methods and models, with the data of each object in a single
 * .data section. Data is appended in sequence and its offsets are kept; a table or record that
 * must point at something is written as zeros and patched, or appended after its targets. The same
 * pcode generator serves the shared parent methods and the method each mesh gets for itself, which
 * names its parent by symbol. The order of the variable names, of the pcode steps and of the slots
 * in an instance block is one agreement, so a change to one needs the same change in the others.
 * Each model's record is appended last, when the offsets it needs are known.
 */
#include "tools/lib/render_object_writer.h"

#include "gfx/render/builtin_sources.h"
#include "gfx/render/pcode.h"
#include "port/gpu/gpu_types.h"

#include <algorithm>
#include <cstring>

namespace Tools {

namespace {

using namespace QVGL::PCode;
constexpr uint32_t N = kNone;
// A multiple of the 16-byte alignment the records are appended with, so records appended one after
// another lie without gaps. The pcode hands the same size to OP_TEXTURE_B.
constexpr uint32_t kTarBytes = 48;
// Where a texture record keeps its U and V address words (little-endian, one word each).
constexpr uint32_t kTarWrapU = 28, kTarWrapV = 32, kTarMipMode = 24;
// The position in this list is the slot number: the matrices are 4, 5 and 6 in the pcode's
// OP_WORLD, OP_VIEW and OP_PROJECTION, and buildModelObject writes its nine slots in this order.
constexpr const char* kTextureVariables[] = {
    "Parameters",       "MVPMatrix",           "State",  "Texture", "ModelMatrix", "ViewMatrix",
    "ProjectionMatrix", "InterleavedVertices", "Indices"};

void add(std::vector<uint32_t>& w, std::initializer_list<uint32_t> words) {
    w.insert(w.end(), words.begin(), words.end());
}

std::vector<uint32_t> modelTextureDescription(bool palette) {
    using namespace port::gpu;
    // The elements must follow the byte order that vertexBytes produces. The palette form puts
    // four index bytes straight after the 12-byte position, which moves everything behind them by
    // 4.
    std::vector<uint32_t> declaration = {VSD_STREAM(0), VSD_REG(VSDE_POSITION, VSDT_FLOAT3)};
    if (palette) declaration.push_back(VSD_REG(VSDE_BLENDINDICES, VSDT_UBYTE4));
    for (uint32_t element :
         {VSD_REG(VSDE_NORMAL, VSDT_FLOAT3), VSD_REG(VSDE_DIFFUSE, VSDT_D3DCOLOR),
          VSD_REG(VSDE_TEXCOORD0, VSDT_FLOAT2), VSD_END})
        declaration.push_back(element);
    return QVGL::MethodEffectDescription(declaration,
                                         palette ? kModelPaletteVertexFvf : kModelVertexFvf, true);
}

// A mesh's vertices as the file holds them: as they are, or with the matrix index after the
// position.
std::vector<uint8_t> vertexBytes(const ModelMesh& mesh) {
    std::vector<uint8_t> out;
    if (mesh.pieces.empty()) {
        out.resize(mesh.vertices.size() * kModelVertexStride);
        std::memcpy(out.data(), mesh.vertices.data(), out.size());
        return out;
    }
    out.resize(mesh.vertices.size() * kModelPaletteVertexStride, 0);
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        uint8_t* d = out.data() + v * kModelPaletteVertexStride;
        const auto* s = reinterpret_cast<const uint8_t*>(&mesh.vertices[v]);
        std::memcpy(d, s, 12);
        // The index takes the first of the four bytes; bytes 13 to 15 keep the zeros of the
        // resize. A vertex beyond the end of pieces gets index 0.
        d[12] = v < mesh.pieces.size() ? mesh.pieces[v] : 0;
        // What followed the position moves from byte 12 to byte 16, so the palette stride must be
        // at least 4 more than the plain one.
        std::memcpy(d + 16, s + 12, kModelVertexStride - 12);
    }
    return out;
}

} // namespace

// Gives the step words of two techniques that differ only in the MVPMatrix step. The number in
// each Word is the length of that step in words, itself included, and must match what is written,
// since readers step over the code by it. Data addresses stay 0 here; the caller supplies them to
// writeRenderMethod.
std::vector<uint32_t> modelTexturePcode(uint32_t vertexCount, uint32_t indexCount, uint32_t copies,
                                        bool palette) {
    const uint32_t stride = palette ? kModelPaletteVertexStride : kModelVertexStride;
    const uint32_t fvf = palette ? kModelPaletteVertexFvf : kModelVertexFvf;
    std::vector<uint32_t> w;
    for (uint32_t fixedFunction : {0u, 1u}) {
        add(w, {Word(OP_TECHNIQUE, 3), fixedFunction, N});
        // From here to OP_STATIC_INDICES there is one step for each variable, in the order of
        // kTextureVariables; a variable that needs no work at this point still takes a one-word
        // OP_NOP to keep the steps lined up.
        add(w, {Word(OP_NOP, 1)}); // Parameters
        if (fixedFunction)
            add(w, {Word(OP_NOP, 1)});
        else
            add(w, {Word(OP_VS_MATRIX, 2), 0}); // MVPMatrix, shared by the parts' instances
        add(w, {Word(OP_COPY_RENDER_STATE, 1), Word(OP_TEXTURE_B, 3), 0, kTarBytes});
        add(w, {Word(OP_NOP, 1), Word(OP_NOP, 1), Word(OP_NOP, 1)});
        add(w, {Word(OP_STATIC_STREAM, 10), 0, stride, fvf, N, 0, 0, vertexCount, copies, 0});
        add(w, {Word(OP_STATIC_INDICES, 6), 2, 0, N, 0, indexCount});
        // The length 12 covers the whole nested list: 1 for the group word, 2 + 2 + 2 for the
        // matrices, 3 for lighting, 1 for the pass end and 1 for the closing 0. A walk by step
        // length therefore passes over the nested steps.
        add(w, {Word(OP_GROUP_INDICES, 12), Word(OP_WORLD, 2), 4, Word(OP_VIEW, 2), 5,
                Word(OP_PROJECTION, 2), 6, Word(OP_LIGHTING, 3), 0, 0, Word(OP_PASS_END, 1), 0});
        w.push_back(0);
    }
    return w;
}

// Appends one method with everything it refers to and returns the offset of its 52-byte record.
// The record's pointers for a missing description, variable list, parent or own streams are left
// 0.
uint32_t writeRenderMethod(ElfObjectWriter& w, int s, const MethodRecordSource& m) {
    // The record first (its words are filled once the data's offsets are known).
    const uint32_t record = w.Append(s, std::vector<uint8_t>(52, 0).data(), 52, 16);
    w.AddSymbol(ElfObjectWriter::KindName("RenderMethod", m.name), s, record, 52);
    std::vector<uint32_t> block = m.pcode;
    block.push_back(0);
    // The size is in bytes and counts this word and the closing 0: 10 words of pcode make a block
    // of 11 and a size of 48. The code itself starts one word further on.
    const uint32_t sizeWord = w.AppendWord(s, uint32_t(block.size() * 4 + 4));
    const uint32_t pcode = sizeWord + 4;
    for (uint32_t word : block)
        w.AppendWord(s, word);
    // Address positions count words from the start of m.pcode, so the size word is already allowed
    // for. They overwrite operands that were appended as 0.
    for (const MethodRecordSource::Address& a : m.addresses)
        w.PutPointer(s, pcode + a.word * 4, a.section, a.offset);
    w.PutPointer(s, record + 0, s, pcode);
    if (!m.description.empty()) {
        const uint32_t d = w.AppendWord(s, m.description[0]);
        for (size_t i = 1; i < m.description.size(); ++i)
            w.AppendWord(s, m.description[i]);
        w.PutPointer(s, record + 8, s, d);
    }
    if (!m.variables.empty()) {
        // The texts are appended before the table, so that they do not land between its words. The
        // table has one word more than there are names, and that last word stays 0.
        std::vector<uint32_t> texts;
        for (const std::string& v : m.variables)
            texts.push_back(w.AppendText(s, v));
        const uint32_t names = w.AppendWord(s, 0);
        for (size_t i = 1; i <= texts.size(); ++i)
            w.AppendWord(s, 0);
        for (size_t i = 0; i < texts.size(); ++i)
            w.PutPointer(s, names + uint32_t(i) * 4, s, texts[i]);
        w.PutPointer(s, record + 20, s, names);
    }
    if (!m.parent.empty()) {
        // The parent is named by the same KindName form that gives each method its own symbol
        // above, so it can be a method from another object and is resolved at link time.
        const int parent = w.AddUndefined(ElfObjectWriter::KindName("RenderMethod", m.parent));
        w.AddRelocation(s, record + 32, uint32_t(parent), R_32);
    }
    // Points at the size word and not at the first step, unlike the pcode pointer at the start of
    // the record.
    if (m.ownStreams) w.PutPointer(s, record + 36, s, sizeWord);
    w.PutWord(s, record + 40, uint32_t(-1)); // technique selector: always slot 0
    w.PutPointer(s, record + 44, s, w.AppendText(s, m.name));
    return record;
}

std::vector<uint8_t> buildRenderMethodObject() {
    ElfObjectWriter w;
    const int s = w.AddSection(".data");
    for (const QVGL::RenderMethodSource& b : QVGL::BuiltInMethodSources())
        writeRenderMethod(w, s,
                          MethodRecordSource{b.name,
                                             b.pcode,
                                             b.description,
                                             {b.variables.begin(), b.variables.end()},
                                             "",
                                             false,
                                             {}});
    // These two serve as parents for the mesh methods of buildModelObject. Their vertex and index
    // counts are 0, since each mesh's own pcode carries the real ones; the description and
    // variable names are stored only here.
    for (const bool palette : {false, true})
        writeRenderMethod(
            w, s,
            MethodRecordSource{palette ? "ModelTexturePalette" : "ModelTexture",
                               modelTexturePcode(0, 0, 1, palette),
                               modelTextureDescription(palette),
                               {std::begin(kTextureVariables), std::end(kTextureVariables)},
                               "",
                               false,
                               {}});
    return w.Build();
}

std::vector<uint8_t> buildModelObject(const std::vector<ModelSource>& models) {
    ElfObjectWriter w;
    const int s = w.AddSection(".data");
    // Imports shared by every model of the file.
    const int mvp = w.AddUndefined("QVGL::ViewPort::gpModelViewProjectionMatrix");
    const int model = w.AddUndefined("QVGL::ViewPort::gpModelMatrix");
    const int view = w.AddUndefined("QVGL::ViewPort::gpViewMatrix");
    const int projection = w.AddUndefined("QVGL::ViewPort::gpProjectionMatrix");
    // Opaque meshes draw without the alpha test: it would discard nothing of an opaque surface,
    // and a test that may discard makes a software rasteriser shade every pixel before it can
    // write depth.
    const int state = w.AddUndefined(ElfObjectWriter::KindName(
        "QVGL::GeoPrimState",
        "RUNTIME_ALLOC::UID=1;SetCullEnable=false;SetPrimitiveType=QVGL::PT_TRIANGLELIST;"
        "SetAlphaBlendMode=QVGL::ABM_OFF;SetAlphaTestEnable=false"));
    // Cut-out meshes draw with alpha testing; a file without any does not import that state.
    bool anyCutout = false;
    for (const ModelSource& src : models)
        for (const ModelPart& part : src.parts)
            for (const ModelMesh& mesh : part.meshes)
                anyCutout = anyCutout || mesh.cutout;
    // 0 stands for no symbol, which slot() below turns into a null pointer. A cut-out mesh cannot
    // meet it, because one such mesh is enough to import the state.
    const int cutoutState =
        anyCutout ? w.AddUndefined(ElfObjectWriter::KindName(
                        "QVGL::GeoPrimState",
                        "RUNTIME_ALLOC::UID=2;SetCullEnable=false;SetPrimitiveType=QVGL::PT_"
                        "TRIANGLELIST;SetAlphaBlendMode=QVGL::ABM_OFF;SetAlphaTestEnable=true;"
                        "SetAlphaTestMethod=QVGL::ATM_GREATER;SetAlphaCompareValue=128"))
                  : 0;
    bool anyTranslucent = false;
    for (const ModelSource& src : models)
        for (const ModelPart& part : src.parts)
            for (const ModelMesh& mesh : part.meshes)
                anyTranslucent = anyTranslucent || mesh.translucent;
    // Blended surfaces leave the depth buffer unwritten, so that they do not hide what is drawn
    // behind them later. As with the cut-out state, it is imported only if some mesh uses it.
    const int translucentState =
        anyTranslucent ? w.AddUndefined(ElfObjectWriter::KindName(
                             "QVGL::GeoPrimState",
                             "RUNTIME_ALLOC::UID=3;SetCullEnable=false;SetPrimitiveType=QVGL::PT_"
                             "TRIANGLELIST;SetAlphaBlendMode=QVGL::ABM_BLEND;SetTransparencyMethod="
                             "QVGL::TM_ALPHA;"
                             "PCEXTOBJ_SetZWritesEnable=false"))
                       : 0;

    for (const ModelSource& src : models) {
        struct MeshAt {
            uint32_t copy0;
            uint32_t copyBytes;
            uint32_t vertices;
            uint32_t block;
            bool palette;
        };
        // The index is the mesh number counted through all parts of the model, which is how the
        // morph channel records refer to a mesh.
        std::vector<MeshAt> meshes;
        std::vector<std::vector<uint32_t>> partInstances;
        const int texture = src.texture.empty() ? 0 : w.AddUndefined(src.texture);
        // The model's own textures come first, so that every mesh can point at them.
        std::vector<std::pair<std::string, uint32_t>> ownTars;
        // Gives the offset of the texture's record, appending it on the first request for a name.
        // The flags are gathered over the whole model, so one tiled mesh that names a texture
        // makes it repeat for every mesh sharing it.
        const auto ownTarOf = [&](const std::string& name) -> uint32_t {
            for (const auto& [n, at] : ownTars)
                if (n == name) return at;
            // The texture record's U and V address words: 1 repeats, 0 clamps; its mip word: 1
            // samples the nearest level, 0 blends two.
            std::vector<uint8_t> record(kTarBytes, 0);
            const auto anyMesh = [&](bool ModelMesh::*flag) {
                return std::any_of(src.parts.begin(), src.parts.end(), [&](const auto& p) {
                    return std::any_of(p.meshes.begin(), p.meshes.end(), [&](const ModelMesh& m) {
                        return m.*flag && m.texture == name;
                    });
                });
            };
            if (anyMesh(&ModelMesh::tiled)) record[kTarWrapU] = record[kTarWrapV] = 1;
            if (anyMesh(&ModelMesh::nearestMip)) record[kTarMipMode] = 1;
            const uint32_t at = w.Append(s, record.data(), kTarBytes, 16);
            w.AddSymbol(ElfObjectWriter::KindName("QVGL::TAR", src.name + "::" + name + "::0::0"),
                        s, at, kTarBytes);
            ownTars.emplace_back(name, at);
            return at;
        };
        // All records have to exist before the first mesh is written. The call inside the instance
        // block then only looks a name up; if it appended a record there, the record would split
        // the block's words.
        if (!src.ownTexture.empty()) ownTarOf(src.ownTexture);
        for (const ModelPart& part : src.parts)
            for (const ModelMesh& mesh : part.meshes)
                if (!mesh.texture.empty()) ownTarOf(mesh.texture);
        uint32_t meshNumber = 0;
        for (const ModelPart& part : src.parts) {
            partInstances.emplace_back();
            for (const ModelMesh& mesh : part.meshes) {
                const uint32_t copies = mesh.copies ? mesh.copies : 1;
                const uint32_t count = uint32_t(mesh.vertices.size());
                const bool palette = !mesh.pieces.empty();
                const std::vector<uint8_t> vertices = vertexBytes(mesh);
                const uint32_t bytes = uint32_t(vertices.size());
                // Base copy, the copies, the changed words.
                uint32_t base = 0;
                // Runs copies + 1 times, the first pass being the base. Only the base asks for
                // 16-byte alignment; the copies follow without padding as long as the vertex size
                // is a multiple of 4, and copy0 below depends on that. With a base at 1024 and 360
                // bytes, copy 0 is at 1384 and copy 1 at 1744.
                for (uint32_t c = 0; c <= copies; ++c) {
                    const uint32_t at = w.Append(s, vertices.data(), bytes, c ? 4 : 16);
                    if (c == 0) base = at;
                }
                for (uint32_t c = 0; c < copies; ++c)
                    w.AppendWord(s, 0);
                const uint32_t copy0 = base + bytes;
                const uint32_t indices =
                    w.Append(s, mesh.indices.data(), mesh.indices.size() * 2, 4);
                // Four words for the Parameters slot: indices, vertices, triangles and 1. A square
                // of two triangles gives 6, 4, 2, 1.
                const uint32_t parameters = w.AppendWord(s, uint32_t(mesh.indices.size()));
                w.AppendWord(s, count);
                w.AppendWord(s, uint32_t(mesh.indices.size() / 3));
                w.AppendWord(s, 1);

                // The mesh number runs on across the parts, so method names stay distinct within a
                // model even if two parts share a name.
                const std::string name =
                    src.name + "::" + part.name + "::" + std::to_string(meshNumber);
                std::vector<uint32_t> pcode =
                    modelTexturePcode(count, uint32_t(mesh.indices.size()), copies, palette);
                std::vector<MethodRecordSource::Address> addresses;
                // Going step by step keeps an operand from being taken for an opcode. Each of the
                // two techniques has one stream step and one index step, so four addresses are
                // collected.
                for (uint32_t i = 0; i < pcode.size(); i += StepOf(pcode[i])) {
                    if (OpOf(pcode[i]) == OP_STATIC_STREAM)
                        addresses.push_back({i + SO_DATA, s, copy0});
                    else if (OpOf(pcode[i]) == OP_STATIC_INDICES)
                        addresses.push_back({i + IO_DATA, s, indices});
                }
                // Description and variables are left empty because the parent method has them. The
                // counts and data addresses are this mesh's own.
                const uint32_t method = writeRenderMethod(
                    w, s,
                    MethodRecordSource{name,
                                       pcode,
                                       {},
                                       {},
                                       palette ? "ModelTexturePalette" : "ModelTexture",
                                       true,
                                       addresses});

                // The instance block.
                const uint32_t block = w.AppendPointer(s, s, method);
                w.AppendWord(s, 9);
                // Appends one slot, a count and a pointer, at the end of the section. The order of
                // the calls is thus the order of the slots, and nothing else may be appended until
                // the block is complete. Symbol 0 gives a null pointer.
                auto slot = [&](uint32_t count, int symbol, uint32_t addend) {
                    w.AppendWord(s, count);
                    if (symbol)
                        w.AppendSymbolPointer(s, symbol, addend);
                    else
                        w.AppendWord(s, 0);
                };
                w.AppendWord(s, 1);
                w.AppendPointer(s, s, parameters);
                slot(1, mvp, 0);
                // Translucent wins over cut-out when a mesh has both flags.
                slot(1, mesh.translucent ? translucentState : mesh.cutout ? cutoutState : state, 0);
                // The mesh's own texture comes first, then the model's own, then the imported
                // src.texture; with none of them the slot holds a null pointer.
                const std::string& own = mesh.texture.empty() ? src.ownTexture : mesh.texture;
                if (!own.empty()) {
                    w.AppendWord(s, 1);
                    w.AppendPointer(s, s, ownTarOf(own));
                } else {
                    slot(1, texture, 0);
                }
                slot(1, model, 0);
                slot(1, view, 0);
                slot(1, projection, 0);
                w.AppendWord(s, count);
                w.AppendPointer(s, s, copy0);
                w.AppendWord(s, uint32_t(mesh.indices.size()));
                w.AppendPointer(s, s, indices);
                partInstances.back().push_back(block);
                meshes.push_back({copy0, bytes, count, block, palette});
                ++meshNumber;
            }
        }
        // Part table, names and visibility.
        const uint32_t table = w.AppendWord(s, 0);
        auto instanceList = [&](const std::vector<uint32_t>& list) {
            w.AppendWord(s, uint32_t(list.size()));
            for (uint32_t b : list)
                w.AppendPointer(s, s, b);
        };
        if (src.namedParts) {
            for (const auto& list : partInstances)
                instanceList(list);
        } else {
            // Without named parts the meshes of all parts go into a single list, and the part
            // count below becomes 0, so no visibility bits are stored.
            std::vector<uint32_t> all;
            for (const auto& list : partInstances)
                all.insert(all.end(), list.begin(), list.end());
            instanceList(all);
        }
        const uint32_t partCount = src.namedParts ? uint32_t(src.parts.size()) : 0;
        // A 16-bit count, low byte first, then one bit a part from the lowest bit up. Ten parts
        // take 4 bytes, and part 9 is bit 1 of byte 3.
        std::vector<uint8_t> bits(2 + (partCount + 7) / 8, 0);
        bits[0] = uint8_t(partCount);
        bits[1] = uint8_t(partCount >> 8);
        for (uint32_t i = 0; i < partCount; ++i)
            if (src.parts[i].visible) bits[2 + i / 8] |= uint8_t(1u << (i % 8));
        const uint32_t visibility = w.Append(s, bits.data(), bits.size());
        std::vector<uint32_t> partNameTexts;
        for (const ModelPart& part : src.parts)
            partNameTexts.push_back(w.AppendText(s, part.name));
        const uint32_t partNames = w.AppendWord(s, 0);
        for (size_t i = 1; i < partNameTexts.size(); ++i)
            w.AppendWord(s, 0);
        for (size_t i = 0; i < partNameTexts.size(); ++i)
            w.PutPointer(s, partNames + uint32_t(i) * 4, s, partNameTexts[i]);

        // Named objects, sorted by name.
        std::vector<std::pair<std::string, const std::vector<uint8_t>*>> named;
        for (const std::string& o : src.objects)
            named.emplace_back(o, nullptr);
        for (const ModelNamedObject& o : src.namedObjects)
            named.emplace_back(o.name, &o.data);
        // Compares plain byte values, so capitals sort before small letters. Objects with equal
        // names may come out in either order.
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> objects;
        std::vector<uint32_t> objectTexts, objectData;
        for (const auto& [name, data] : named) {
            objects.push_back(name);
            objectTexts.push_back(w.AppendText(s, name));
        }
        // 0xFFFFFFFF marks an object without data, as 0 could be a real offset. Texts and data are
        // appended first to keep the table after them in one piece.
        for (const auto& [name, data] : named)
            objectData.push_back(
                data && !data->empty() ? w.Append(s, data->data(), data->size(), 16) : 0xFFFFFFFFu);
        // Two words an object, its name and its data; the second stays 0 if there is none. A model
        // without objects still gets one word here, but its record does not point at it.
        const uint32_t objectList = w.AppendWord(s, 0);
        for (size_t i = 1; i < objects.size() * 2; ++i)
            w.AppendWord(s, 0);
        for (size_t i = 0; i < objects.size(); ++i) {
            w.PutPointer(s, objectList + uint32_t(i) * 8, s, objectTexts[i]);
            if (objectData[i] != 0xFFFFFFFFu)
                w.PutPointer(s, objectList + uint32_t(i) * 8 + 4, s, objectData[i]);
        }

        // Morph channels and targets.
        uint32_t channels = 0, morph = 0;
        if (!src.channels.empty()) {
            std::vector<uint32_t> names;
            for (const MorphChannel& c : src.channels)
                names.push_back(w.AppendText(s, c.name));
            // A leading 0 word, then for each channel its name, its record count and four words a
            // record. The 0 after the loop stands where the next name pointer would be and ends
            // the list.
            channels = w.AppendWord(s, 0);
            for (size_t i = 0; i < src.channels.size(); ++i) {
                w.AppendPointer(s, s, names[i]);
                w.AppendWord(s, uint32_t(src.channels[i].records.size()));
                for (const auto& [key, mesh] : src.channels[i].records) {
                    // The mesh number is checked by at(), which throws std::out_of_range for a
                    // mesh the model does not have.
                    const MeshAt& m = meshes.at(mesh);
                    w.AppendWord(s, uint32_t(key));
                    const uint32_t stride =
                        m.palette ? kModelPaletteVertexStride : kModelVertexStride;
                    // The upper half of the word holds the stride doubled with the lowest bit set,
                    // the lower half the vertex count, which must fit 16 bits. A stride of 36 with
                    // 100 vertices would give 73 and 100, or 0x00490064.
                    const uint32_t layout = (stride << 1) | 1u;
                    w.AppendWord(s, (m.vertices & 0xFFFF) | layout << 16);
                    w.AppendWord(s, m.copyBytes);
                    w.AppendPointer(s, s, m.copy0);
                }
            }
            w.AppendWord(s, 0);
        }
        if (!src.targets.empty()) {
            std::vector<uint32_t> names;
            for (const MorphTarget& t : src.targets)
                names.push_back(w.AppendText(s, t.name));
            const uint32_t weights = w.AppendWord(s, 0);
            for (size_t i = 1; i < src.weights.size(); ++i)
                w.AppendWord(s, 0);
            for (size_t i = 0; i < src.weights.size(); ++i) {
                // The words take the float's bit pattern unchanged; a plain conversion would store
                // the rounded number instead.
                uint32_t bitsOf;
                std::memcpy(&bitsOf, &src.weights[i], 4);
                w.PutWord(s, weights + uint32_t(i) * 4, bitsOf);
            }
            // The header is five words: 0, 0, the weights, 0 and the number of targets. The
            // targets follow directly, so their names were appended beforehand.
            morph = w.AppendWord(s, 0);
            w.AppendWord(s, 0);
            w.AppendPointer(s, s, weights);
            w.AppendWord(s, 0);
            w.AppendWord(s, uint32_t(src.targets.size()));
            for (size_t t = 0; t < src.targets.size(); ++t) {
                w.AppendPointer(s, s, names[t]);
                w.AppendWord(s, uint32_t(src.targets[t].blocks.size()));
                for (const MorphBlock& b : src.targets[t].blocks) {
                    w.AppendWord(s, b.weightIndex);
                    w.AppendWord(s, uint32_t(b.deltas.size()));
                    for (const MorphDelta& d : b.deltas) {
                        // Only two bits are left for the component count, so 4 is stored as 0.
                        // With 24 bytes of values, kind 2 and 3 components the word is 0xE0000018;
                        // the byte size must stay below 2^28 to keep clear of the kind.
                        const uint32_t components = d.components == 4 ? 0 : d.components;
                        w.AppendWord(s,
                                     uint32_t(d.values.size()) | d.kind << 28 | components << 30);
                        w.AppendWord(s, d.elements);
                        w.AppendWord(s, d.offset);
                        w.AppendWord(s, uint32_t(d.key));
                        std::vector<uint8_t> padded = d.values;
                        // The size word above counts the bytes before padding: 6 bytes are
                        // announced as 6 but take 8, so a reader has to round up to reach the next
                        // delta.
                        padded.resize((padded.size() + 3) / 4 * 4, 0);
                        if (!padded.empty()) w.Append(s, padded.data(), padded.size());
                    }
                }
            }
        }

        // Texture targets: the TARs, then the table.
        uint32_t targets = 0;
        // The model's own textures come first, in the order of ownTars, each with a single entry
        // that is not copied. The loop below relies on this when it takes k as an index into
        // ownTars and reuses the record already written.
        std::vector<ModelTextureTarget> targetList;
        for (const auto& [name, at] : ownTars)
            targetList.push_back({name, {false}});
        targetList.insert(targetList.end(), src.textureTargets.begin(), src.textureTargets.end());
        if (!targetList.empty()) {
            std::vector<std::vector<uint32_t>> tars;
            std::vector<uint32_t> names;
            for (size_t k = 0; k < targetList.size(); ++k) {
                const ModelTextureTarget& t = targetList[k];
                names.push_back(w.AppendText(s, t.name));
                tars.emplace_back();
                if (k < ownTars.size()) {
                    tars.back().push_back(ownTars[k].second);
                    continue;
                }
                for (size_t i = 0; i < t.copied.size(); ++i) {
                    // A copied entry gets one record for each copy of the model, all with their
                    // own symbol, but the table points only at the first. copyCount must therefore
                    // be at least 1 here.
                    const uint32_t records = t.copied[i] ? src.copyCount : 1;
                    for (uint32_t c = 0; c < records; ++c) {
                        const uint32_t at =
                            w.Append(s, std::vector<uint8_t>(kTarBytes, 0).data(), kTarBytes, 16);
                        if (c == 0) tars.back().push_back(at);
                        w.AddSymbol(
                            ElfObjectWriter::KindName("QVGL::TAR", src.name + "::" + t.name +
                                                                       "::" + std::to_string(i) +
                                                                       "::" + std::to_string(c)),
                            s, at, kTarBytes);
                    }
                }
            }
            targets = w.AppendWord(s, 0);
            for (size_t t = 0; t < targetList.size(); ++t) {
                const std::vector<bool>& copied = targetList[t].copied;
                // The word appended to fix the table's offset is already the first entry's name
                // pointer, so that one is patched and the later ones are appended.
                if (t)
                    w.AppendPointer(s, s, names[t]);
                else
                    w.PutPointer(s, targets, s, names[t]);
                w.AppendWord(s, uint32_t(copied.size()));
                for (uint32_t tar : tars[t])
                    w.AppendPointer(s, s, tar);
                // The same form as the visibility bits, filled up to whole words so that the next
                // entry starts aligned: one entry takes 3 bytes and is stored in 4.
                std::vector<uint8_t> set(2 + (copied.size() + 7) / 8, 0);
                set[0] = uint8_t(copied.size());
                set[1] = uint8_t(copied.size() >> 8);
                for (size_t i = 0; i < copied.size(); ++i)
                    if (copied[i]) set[2 + i / 8] |= uint8_t(1u << (i % 8));
                set.resize((set.size() + 3) / 4 * 4, 0);
                w.Append(s, set.data(), set.size());
            }
            // A null name pointer closes the table.
            w.AppendWord(s, 0);
        }

        // The record.
        const uint32_t r = w.Append(s, std::vector<uint8_t>(92, 0).data(), 92, 16);
        w.AddSymbol(ElfObjectWriter::KindName("Model", src.name), s, r, 92);
        if (!objects.empty()) w.PutPointer(s, r + 0, s, objectList);
        w.PutWord(s, r + 4, uint32_t(objects.size()));
        w.PutWord(s, r + 8, src.copyCount);
        for (int i = 0; i < 4; ++i) {
            uint32_t bitsOf;
            std::memcpy(&bitsOf, &src.sphere[i], 4);
            w.PutWord(s, r + 12 + uint32_t(i) * 4, bitsOf);
        }
        // The count is 0 for a model without named parts, although the pointer to the part names
        // is still set when it has parts.
        w.PutWord(s, r + 28, partCount);
        if (!partNameTexts.empty()) w.PutPointer(s, r + 32, s, partNames);
        if (channels) w.PutPointer(s, r + 52, s, channels);
        if (targets) w.PutPointer(s, r + 56, s, targets);
        w.PutWord(s, r + 60, src.copyIndex);
        w.PutPointer(s, r + 64, s, visibility);
        w.PutWord(s, r + 68, src.enabled);
        w.PutPointer(s, r + 72, s, table);
        if (morph) w.PutPointer(s, r + 80, s, morph);
    }
    return w.Build();
}

} // namespace Tools
