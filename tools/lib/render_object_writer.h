// Relocatable objects of render methods and models, written with the ELF object writer and
// linked by the graphics library's loader (gfx/object/dynamic_loader.h).
//
// A render method is its 52-byte record (gfx/render/render_method.h) with the symbol
// "__RenderMethod:::" name, followed in the same section by its PCode block (a size word, the
// sections, a closing 0), its effect description, its name and its variable names.
//
// "qvglrm.o" holds the built-in methods and "ModelTexture", the method models are drawn with:
// vertices of 36 bytes (position, normal, colour, one texture coordinate; FVF 0x152) in a
// static stream, static 16-bit indices, the colour modulated by the stage-0 texture, lighting
// off (colours are lit on the processor). Its variables are those of "Texture".
//
// A model (gfx/model/model.h for the 92-byte record) is written per mesh as one render-method
// instance of "ModelTexture" with its own PCode (the stream operands point at the mesh) and an
// instance block {method, 9, 9 x {count, data}}: "Parameters" (index count, vertex count,
// primitive count, 1), the shared matrix slots by their pool names, a run-time render state,
// the texture (an imported symbol, resolved when the model is loaded), the vertices and the
// indices. Mesh data: the base copy, `copies` copies, then one changed word per copy.
#pragma once
#include "tools/lib/elf_object_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

constexpr uint32_t kModelVertexFvf = 0x152;
constexpr uint32_t kModelVertexStride = 36;
// A mesh whose vertices each follow a world matrix of their own ("ModelTexturePalette"): the
// position, four byte indices of which the first names the matrix, then as above (FVF XYZB1 with
// the last beta as UBYTE4).
constexpr uint32_t kModelPaletteVertexFvf = 0x1156;
constexpr uint32_t kModelPaletteVertexStride = 40;

struct MethodRecordSource {
    std::string name;
    std::vector<uint32_t> pcode; // the sections, without the block's closing word
    std::vector<uint32_t> description;
    std::vector<std::string> variables;
    std::string parent;      // a method of another object ("" for none)
    bool ownStreams = false; // the PCode carries the geometry (stream data = the PCode)
    // PCode words that hold addresses: {word index, target section, target offset}.
    struct Address {
        uint32_t word;
        int section;
        uint32_t offset;
    };
    std::vector<Address> addresses;
};

// Writes the record and its data at the end of `section`; the record's offset.
uint32_t writeRenderMethod(ElfObjectWriter& w, int section, const MethodRecordSource& m);

// The PCode of "ModelTexture" for a mesh (0 data words and counts for the method itself).
// With `palette`, that of "ModelTexturePalette".
std::vector<uint32_t> modelTexturePcode(uint32_t vertexCount, uint32_t indexCount, uint32_t copies,
                                        bool palette = false);
// The default render-method object "qvglrm.o".
std::vector<uint8_t> buildRenderMethodObject();

struct ModelVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t argb;
    float u, v;
};

struct ModelMesh {
    std::vector<ModelVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t copies = 1;
    // A texture of the model's own that this mesh draws with instead of `ownTexture` ("" none):
    // a further texture target of that name, so that a decal can show another page.
    std::string texture;
    // Texels of alpha one half or less are not drawn (a decal over the body).
    bool cutout = false;
    // Coordinates past 0..1 repeat the texture (a turf or a net's cords laid over a whole
    // surface) instead of stretching its edge texels across it.
    bool tiled = false;
    // The texture is sampled from the one mip level nearest the pixel's footprint instead of a
    // blend of the two round it: half the texel reads for the rasteriser, and on a soft texture
    // that fills much of the screen (the turf, the crowd) the picture stays the same.
    bool nearestMip = false;
    // Empty, or one entry a vertex: the world matrix the vertex moves by when the model is drawn
    // with indexed blending (0 the model's own matrix), so that rigid pieces of a model that
    // follow matrices of their own draw as one mesh. Drawn without blending, every vertex takes
    // the model's matrix.
    std::vector<uint8_t> pieces;
    // Texels blend over what is behind by their alpha and the depth is left as it was (a line
    // that fades out softly, a net seen from afar). Drawn after what it lies over.
    bool translucent = false;
};

struct ModelPart {
    std::string name;
    bool visible = true;
    std::vector<ModelMesh> meshes;
};

struct MorphDelta {
    uint32_t kind;       // 0 float, 1 s8, 2 s16, 3 none
    uint32_t components; // 1-4
    uint32_t elements;
    uint32_t offset; // byte offset within the element
    int32_t key;
    std::vector<uint8_t> values;
};
struct MorphBlock {
    uint32_t weightIndex;
    std::vector<MorphDelta> deltas;
};
struct MorphTarget {
    std::string name;
    std::vector<MorphBlock> blocks;
};
// A channel entry: records {start key, mesh number (in part order)}.
struct MorphChannel {
    std::string name;
    std::vector<std::pair<int32_t, uint32_t>> records;
};

// A named texture target: `copied.size()` TARs (made in the file, drawing the default image
// until a shape is given); TAR i has one record per model copy when copied[i].
struct ModelTextureTarget {
    std::string name;
    std::vector<bool> copied;
};

// A named entry of a model with data of its own (a light block, a bone number, ...).
struct ModelNamedObject {
    std::string name;
    std::vector<uint8_t> data;
};

struct ModelSource {
    std::string name;
    float sphere[4] = {0, 0, 0, 1};
    uint32_t copyCount = 1;
    uint32_t copyIndex = 0;
    uint32_t enabled = 1;
    bool namedParts = true; // false: one unnamed part (part count 0)
    std::vector<ModelPart> parts;
    std::vector<std::string> objects;           // sorted when written
    std::vector<ModelNamedObject> namedObjects; // sorted with `objects`
    std::string texture;                        // imported symbol of the TAR ("" none)
    // A texture of the model's own that every mesh draws with ("" none; `texture` then rules):
    // a texture target of this name with one TAR made in the file, so that a renderer can give
    // the model another shape by the target's name.
    std::string ownTexture;
    std::vector<ModelTextureTarget> textureTargets;
    std::vector<float> weights;
    std::vector<MorphTarget> targets;
    std::vector<MorphChannel> channels;
};

std::vector<uint8_t> buildModelObject(const std::vector<ModelSource>& models);

} // namespace Tools
