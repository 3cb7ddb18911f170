// Processor-side edits of a model's vertex data: morph targets added to the current copy, the
// stored base copied back, and vertex colours relit from three directional lights.
//
// Morph channel table: a first word, then entries {name word, record count f, f records},
// ended by a null name. Record (16 bytes): start key (s32, ascending within an entry), vertex
// count (s16), layout (s16: bit 0 one copy per model copy, bits 1-15 element stride), copy
// stride (s32), data word. The base data lies one copy stride before the data; after the
// copies (copy count x copy stride bytes from the data) one u32 per copy whose bit 0 says
// "changed".
//
// Morph data: five header words (the third the word of the weight array, the fifth the target
// count); per target {name word, block count, blocks}; block {weight index, delta count,
// deltas}; delta {header (bits 0-27 byte count b, 28-29 kind: 0 float, 1 s8, 2 s16, 3 none,
// 30-31 components, 0 meaning 4), element count, byte offset in the element, channel key},
// then the values padded to whole words.
//
// Light block (floats): light direction x at [0..2], y at [4..6], z at [8..10]; light i's red,
// green, blue, alpha at [12 + 4i ..]; ambient red, green, blue, alpha at [24..27].
#pragma once
#include <cstdint>

namespace QVGL {

struct VariableBlock;
struct Model;
class DynamicLoader;

// The morph channel table and the morph data of a loaded model lie inside its file and name
// only what they may touch there (every record's base, copies and change words, every target's
// weights and deltas); the fault, or null when they are sound or absent.
const char* CheckMorphWords(const Model* model, const DynamicLoader* loader);

// For each element, destination component j += weight x delta j (integers: the product
// truncated toward zero, added with wrap-around).
void MorphAddBytes(uint8_t* destination, const uint8_t* deltas, uint32_t components,
                   uint32_t elements, uint32_t destinationStride, float weight, uint32_t offset,
                   uint32_t deltaStride);
void MorphAddShorts(uint8_t* destination, const uint8_t* deltas, uint32_t components,
                    uint32_t elements, uint32_t destinationStride, float weight, uint32_t offset,
                    uint32_t deltaStride);
void MorphAddFloats(uint8_t* destination, const uint8_t* deltas, uint32_t components,
                    uint32_t elements, uint32_t destinationStride, float weight, uint32_t offset,
                    uint32_t deltaStride);

// What a relighting block holds: three directional lights and an ambient (28 floats), or a
// second-order irradiance block (40 floats, the layout of LightArray).
enum class VertexLighting { Directional, Irradiance };

void LightVertex(const uint8_t* source, uint8_t* destination, uint32_t colourOffset,
                 uint32_t normalOffset, const float* lights);
// The vertex colour times the irradiance the block gives along the vertex normal.
void IrradianceVertex(const uint8_t* source, uint8_t* destination, uint32_t colourOffset,
                      uint32_t normalOffset, const float* block);
// Lights `count` vertices of an FVF with a position of XYZ or XYZB1, a normal and a colour;
// other layouts are left alone.
void LightVertices(const void* source, void* destination, uint32_t count, uint32_t stride,
                   uint32_t fvf, const float* lights,
                   VertexLighting kind = VertexLighting::Directional);
// The same from vertices of one stride into vertices of another (the normal and colour at the
// same offsets in both).
void LightVertexRun(const void* source, uint32_t sourceStride, void* destination,
                    uint32_t destinationStride, uint32_t count, uint32_t fvf, const float* lights,
                    VertexLighting kind = VertexLighting::Directional);
// Relights the processor-memory and static streams of the instance's sections from their unlit
// colours; false when a stream lacks a normal or a colour, or a skinned stream is not prepared.
bool RelightStreams(VariableBlock* instance, const float* lights,
                    VertexLighting kind = VertexLighting::Directional);

} // namespace QVGL
