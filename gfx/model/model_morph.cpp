/*
 * Blends weighted deltas into the vertex channels of a loaded model and recomputes vertex colours
 * from normals and lights. ApplyMorphs adds to what is already there, so RestoreMorphBase normally
 * comes first to put the base vertices back; Command then has the streams of the visible instances
 * refreshed. Relighting walks the same instances down to their stream operations and lights from
 * unlit colours, so it can be repeated. These steps share the model's copy index, which selects
 * the copy of the data they change. CheckMorphWords tests the tables beforehand, because the later
 * walks follow them without bounds checks.
 */
#include "gfx/model/model_morph.h"

#include "gfx/model/model.h"
#include "gfx/model/model_parts.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/buffer_manager.h"
#include "gfx/render/pcode.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/render_method.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_types.h"

#include <cstring>
#include <type_traits>

namespace model_morph_detail {

using namespace QVGL;
using namespace QVGL::PCode;

// One run of vertices within a channel. Bit 0 of the layout says that each model copy has its own
// vertices, and the other 15 bits are the vertex stride: a layout of 65 means a stride of 32 with
// separate copies. `data` addresses the first copy, not the base.
struct ChannelRecord {
    int32_t startKey;
    int16_t vertexCount;
    int16_t layout;
    int32_t copyStride;
    uint32_t data;
};
static_assert(sizeof(ChannelRecord) == 16, "channel records are 16 bytes");

// The entry {name, f, records} of the channel table with that name, or null.
const uint32_t* findChannelEntry(const uint32_t* table, const char* name) {
    if (!table || !name) return nullptr;
    // The first word of the table is skipped, and a null name ends it. An entry is 2 words plus 4
    // per record, so one with 3 records is 14 words long.
    for (const uint32_t* p = table + 1; p[0] != 0; p += 2 + p[1] * 4)
        if (std::strcmp(Ptr32<const char>::fromWord(p[0]), name) == 0) return p;
    return nullptr;
}

// The records follow the entry's name and record count.
ChannelRecord* recordsOf(const uint32_t* entry) {
    return reinterpret_cast<ChannelRecord*>(const_cast<uint32_t*>(entry + 2));
}

// Adds weight x delta to some components of each element, in place. `offset` is where those
// components begin inside the vertex, and the deltas have a stride of their own, so they may be
// packed more tightly than the vertices. Values are moved with memcpy because neither side needs
// to be aligned for T.
template <class T>
void add(uint8_t* destination, const uint8_t* deltas, uint32_t components, uint32_t elements,
         uint32_t stride, float weight, uint32_t offset, uint32_t deltaStride) {
    for (uint32_t e = 0; e < elements; ++e)
        for (uint32_t j = 0; j < components; ++j) {
            uint8_t* at = destination + size_t(e) * stride + offset + j * sizeof(T);
            T value, delta;
            std::memcpy(&value, at, sizeof(T));
            std::memcpy(&delta, deltas + size_t(e) * deltaStride + j * sizeof(T), sizeof(T));
            if constexpr (std::is_floating_point_v<T>) {
                value += weight * delta;
            } else {
                // Fractions are lost for each target separately: a delta of -3 at weight 0.5 adds
                // -1, and two targets adding 1 at weight 0.5 add nothing at all.
                const int32_t step = int32_t(weight * float(delta)); // toward zero
                // The sum is narrowed without saturating, so a byte of 120 plus 10 becomes -126.
                value = T(uint32_t(int32_t(value)) + uint32_t(step));
            }
            std::memcpy(at, &value, sizeof(T));
        }
}

float clamp1(float v) {
    return v < 1.0f ? v : 1.0f;
}

// Packs four floats with c[0] in the top byte, the reverse of ColourToFloats. The values must
// already lie in 0 to 1: 0.5 rounds to 128, but anything clearly above 1 would spill into the byte
// of its neighbour.
uint32_t pack(const float* c) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out = out << 8 | uint32_t(c[i] * 255.0f + 0.5f);
    return out;
}

// Without a selector, or when its slot has no data, only section 0 is visited. Otherwise the
// second 16-bit value is the last section to visit, so a value of 2 gives 3 sections.
uint32_t sectionsToVisit(const RenderMethod* method, const VariableBlock* block) {
    if (method->techniqueSelector < 0) return 1;
    const auto* selector =
        static_cast<const int16_t*>(block->slots[method->techniqueSelector].data);
    return selector ? uint32_t(selector[1]) + 1 : 1;
}

// A vertex's normal and its colour as alpha, red, green, blue floats.
void readNormalAndColour(const uint8_t* vertex, uint32_t colourOffset, uint32_t normalOffset,
                         float normal[3], float colour[4]) {
    std::memcpy(normal, vertex + normalOffset, 3 * sizeof(float));
    uint32_t argb;
    std::memcpy(&argb, vertex + colourOffset, 4);
    ColourToFloats(argb, colour);
}

bool hasNormalAndColour(uint32_t fvf) {
    return (fvf & port::gpu::FVF_NORMAL) && (fvf & port::gpu::FVF_DIFFUSE);
}

// Returns false only for a stream that cannot be lit, either because it lacks a normal or colour
// or because a skinned stream has no unlit copy. Other operations, and streams with no data or no
// buffer yet, count as success so that the walk goes on.
bool relightOperation(uint32_t* op, const float* lights, VertexLighting kind) {
    const uint32_t code = OpOf(*op);
    if (code != OP_SKINNED_STREAM && code != OP_STATIC_STREAM) return true;
    const uint32_t stride = op[SO_STRIDE], fvf = op[SO_FVF], count = op[SO_COUNT];
    if (!hasNormalAndColour(fvf)) return false;
    auto* data = At<uint8_t>(op[SO_DATA]);
    if (!data) return true;
    if (code == OP_SKINNED_STREAM) {
        // The vertices' colours are lit in place, where the skinning takes them from, so they
        // are lit from the unlit ones kept in the stream's own copy of the coordinates: lighting
        // twice gives what lighting once gives. A stream not prepared has no copy yet and
        // nothing on the device to light.
        const auto* unlit = At<const uint8_t>(op[SO_DUPLICATE]);
        if (!unlit) return false;
        // The source and destination strides differ, since the stream's own copy holds shorter or
        // longer records than the vertices.
        LightVertexRun(unlit, DuplicateRecordBytes(fvf), data, stride, count, fvf, lights, kind);
        return true;
    }
    auto* table = At<StreamEntry>(op[SO_BUFFER]);
    if (!table) return true;
    const int32_t copies = int32_t(op[SO_COPIES]);
    const uint32_t copy = Runner::GetCopyIndex();
    // A stream without copies, or a copy index past its last one, uses entry 0: with 3 copies,
    // index 2 stays 2 and index 5 becomes 0.
    const uint32_t c = copies < 1 || copy >= uint32_t(copies) ? 0 : copy;
    VertexBuffer* vb = table[c].buffer.get();
    if (!vb || !vb->buffer) return true;
    // The copies lie back to back in the image: with a stride of 32 and 100 vertices, copy 2
    // starts at byte 6400.
    const uint8_t* source = data + (copies > 0 ? size_t(c) * stride * count : 0);
    uint8_t* out = nullptr;
    // The range begins at this stream's base vertex, as its vertices need not start at the front
    // of the buffer.
    if (vb->buffer->Lock(stride * table[c].baseVertexIndex, stride * count, &out, 0) == 0 && out) {
        // Whole vertices are copied first because lighting writes nothing but the colour. The
        // colours in `source` stay unlit, so the next relight starts from the same values.
        std::memcpy(out, source, size_t(stride) * count);
        LightVertices(source, out, count, stride, fvf, lights, kind);
        vb->buffer->Unlock();
    }
    return true;
}

// Whole words from p on that lie inside the loaded file (0 for null or unaligned).
uint64_t wordsAt(const void* p, const DynamicLoader* loader) {
    if (!p || reinterpret_cast<uintptr_t>(p) % 4) return 0;
    return loader->RoomAt(p) / 4;
}

// The search for the terminator stops at the end of the file, so a name that runs past it is
// refused.
bool nameInsideFile(uint32_t word, const DynamicLoader* loader) {
    const char* name = Ptr32<const char>::fromWord(word);
    return name && std::memchr(name, 0, loader->RoomAt(name)) != nullptr;
}

const char* checkChannelTable(const Model* model, const DynamicLoader* loader) {
    const uint32_t* table = model->morphChannels.get();
    if (!table) return nullptr;
    const uint32_t* p = table + 1;
    for (;;) {
        // Each entry is measured before it is read: one word for a possible end mark, two for the
        // header, then four per record.
        const uint64_t room = wordsAt(p, loader);
        if (room < 1) return "its morph channels do not end inside the file";
        if (p[0] == 0) return nullptr;
        if (room < 2 || room - 2 < uint64_t(p[1]) * 4)
            return "its morph channels do not end inside the file";
        if (!nameInsideFile(p[0], loader)) return "a morph channel's name lies outside the file";
        const ChannelRecord* records = recordsOf(p);
        for (uint32_t i = 0; i < p[1]; ++i) {
            const ChannelRecord& r = records[i];
            const uint8_t* data = Ptr32<const uint8_t>::fromWord(r.data);
            // A record without data is valid; ApplyMorphs and RestoreMorphBase both skip it.
            if (!data) continue;
            // The base lies one copy stride before the data, then the copies, then one change
            // word per copy; each copy holds the record's vertices.
            const uint64_t copies = (r.layout & 1) ? model->copyCount : 1;
            const uint64_t stride = uint32_t(uint16_t(r.layout)) >> 1;
            // Negative values are refused because the later code casts both fields to unsigned
            // types. The last test keeps the subtraction below from going under address 0.
            if (r.copyStride < 0 || r.vertexCount < 0 ||
                uint64_t(r.vertexCount) * stride > uint64_t(r.copyStride) ||
                reinterpret_cast<uintptr_t>(data) < uint32_t(r.copyStride))
                return "a morph channel's data does not lie inside the file";
            const uint8_t* base = data - r.copyStride;
            // For 2 copies with a copy stride of 320 this asks for 3 x 320 bytes of vertices plus
            // 2 change words, 968 bytes counted from the base.
            if (wordsAt(base, loader) * 4 < (copies + 1) * uint64_t(r.copyStride) + copies * 4)
                return "a morph channel's data does not lie inside the file";
        }
        p += 2 + uint64_t(p[1]) * 4;
    }
}

// Walks the data just as ApplyMorphs does: a five-word header, then targets holding blocks, and
// blocks holding deltas of varying length. A delta's kind, element count and offset are not judged
// here, since ApplyMorphs passes over those that do not fit.
const char* checkMorphData(const Model* model, const DynamicLoader* loader) {
    const uint32_t* header = model->morphData.get();
    if (!header) return nullptr;
    if (wordsAt(header, loader) < 5) return "its morph data does not end inside the file";
    const float* weights = Ptr32<const float>::fromWord(header[2]);
    // The number of weights is not stored, so the words from there to the end of the file set the
    // limit for a weight index.
    const uint64_t weightCount = weights ? wordsAt(weights, loader) : 0;
    if (weights && weightCount == 0) return "its morph weights lie outside the file";
    const uint32_t* p = header + 5;
    const char* const kShort = "its morph data does not end inside the file";
    for (uint32_t t = 0; t < header[4]; ++t) {
        if (wordsAt(p, loader) < 2) return kShort;
        // A target without a name matches no channel and is passed over.
        if (p[0] && !nameInsideFile(p[0], loader))
            return "a morph target's name lies outside the file";
        const uint32_t blocks = p[1];
        p += 2;
        for (uint32_t b = 0; b < blocks; ++b) {
            if (wordsAt(p, loader) < 2) return kShort;
            // Without a weight list the index is not used, as ApplyMorphs then takes 0 for the
            // weight.
            if (weights && p[0] >= weightCount) return "a morph weight lies outside the file";
            const uint32_t deltas = p[1];
            p += 2;
            for (uint32_t k = 0; k < deltas; ++k) {
                const uint64_t room = wordsAt(p, loader);
                if (room < 4) return kShort;
                // Four header words plus the values rounded up to whole words: 10 bytes of values
                // take 3 words, 7 in all.
                const uint64_t words = 4 + ((p[0] & 0x0FFFFFFFu) + 3) / 4;
                if (room < words) return kShort;
                p += words;
            }
        }
    }
    return nullptr;
}

} // namespace model_morph_detail

namespace QVGL {

// Called by Model::CheckLoaded before the model is constructed; returns null when both tables
// hold.
const char* CheckMorphWords(const Model* model, const DynamicLoader* loader) {
    if (const char* fault = model_morph_detail::checkChannelTable(model, loader)) return fault;
    return model_morph_detail::checkMorphData(model, loader);
}

using namespace model_morph_detail;

// The deltas and the vertex components are both signed bytes. The short arguments are those of
// add, in the same order: components, elements, stride, weight, offset and delta stride.
void MorphAddBytes(uint8_t* d, const uint8_t* deltas, uint32_t c, uint32_t e, uint32_t stride,
                   float w, uint32_t o, uint32_t ds) {
    add<int8_t>(d, deltas, c, e, stride, w, o, ds);
}
void MorphAddShorts(uint8_t* d, const uint8_t* deltas, uint32_t c, uint32_t e, uint32_t stride,
                    float w, uint32_t o, uint32_t ds) {
    add<int16_t>(d, deltas, c, e, stride, w, o, ds);
}
void MorphAddFloats(uint8_t* d, const uint8_t* deltas, uint32_t c, uint32_t e, uint32_t stride,
                    float w, uint32_t o, uint32_t ds) {
    add<float>(d, deltas, c, e, stride, w, o, ds);
}

// Changes the current copy of the vertices in the loaded image; the device's buffers are not
// touched here. Calling it twice adds the deltas twice.
void Model::ApplyMorphs() {
    const uint32_t* header = morphData.get();
    if (!header || header[4] == 0) return;
    const float* weights = Ptr32<const float>::fromWord(header[2]);
    const uint32_t* table = morphChannels.get();
    const uint32_t* p = header + 5;
    for (uint32_t t = 0; t < header[4]; ++t) {
        // A target whose name matches no channel is still walked to its end, because its length is
        // known only by stepping over its deltas.
        const uint32_t* entry = findChannelEntry(table, Ptr32<const char>::fromWord(p[0]));
        const uint32_t blocks = p[1];
        p += 2;
        ChannelRecord* records = entry ? recordsOf(entry) : nullptr;
        const uint32_t recordCount = entry ? entry[1] : 0;
        // The position in the records is kept from one delta to the next, so keys that rise are
        // found without starting over.
        uint32_t current = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            const float weight = weights ? weights[p[0]] : 0.0f;
            const uint32_t deltas = p[1];
            p += 2;
            for (uint32_t k = 0; k < deltas; ++k) {
                const uint32_t h = p[0], elements = p[1], offset = p[2];
                const int32_t key = int32_t(p[3]);
                // The first word packs three things: the byte count, the kind in bits 28 and 29,
                // and the component count in the top two bits, where 0 stands for 4. 0xC0000024
                // means 36 bytes of floats with 3 components, so 3 elements of 12 bytes.
                const uint32_t bytes = h & 0x0FFFFFFFu, kind = (h >> 28) & 3;
                const uint32_t components = (h >> 30) ? (h >> 30) : 4;
                const auto* values = reinterpret_cast<const uint8_t*>(p + 4);
                // Moves on before any of the tests below can skip the delta, so p is at the next
                // header whichever way the loop continues.
                p += 4 + (bytes + 3) / 4;
                if (!records) continue;
                // This search expects records in rising order of start key. With keys 0, 100 and
                // 250, a delta for 100 followed by one for 250 moves forward, while one for 0 goes
                // back to the beginning. The key must match exactly.
                if (current < recordCount && key < records[current].startKey) current = 0;
                while (current < recordCount && records[current].startKey != key)
                    ++current;
                if (current >= recordCount) {
                    current = 0;
                    continue;
                }
                ChannelRecord& r = records[current];
                const uint32_t stride = uint32_t(uint16_t(r.layout)) >> 1;
                const uint32_t size = kind == 0 ? 4 : kind == 1 ? 1 : 2;
                // Kind 3 has no adder, and an element count of 0 would divide by zero in the next
                // test. The deltas must cover the record's vertices exactly.
                if (kind == 3 || elements == 0 || int32_t(elements) != r.vertexCount) continue;
                // Deltas that would read or write outside their element are passed over.
                if (components * size > bytes / elements || offset + components * size > stride)
                    continue;
                const bool copied = r.layout & 1;
                const uint32_t copy = copied ? copyIndex : 0;
                uint8_t* data = Ptr32<uint8_t>::fromWord(r.data);
                if (!data) continue;
                uint8_t* destination = data + size_t(copy) * uint32_t(r.copyStride);
                // The change words follow the last copy, one for each. With 3 copies and a copy
                // stride of 640, copy 1 has its vertices at byte 640 and its word at byte 1924.
                // Only bit 0 is set; the other bits are kept.
                auto* changed = reinterpret_cast<uint32_t*>(
                    data + size_t(copied ? copyCount : 1) * uint32_t(r.copyStride) + copy * 4);
                *changed |= 1;
                // Derived from the total size, so padding between the deltas of two elements is
                // stepped over.
                const uint32_t deltaStride = bytes / elements;
                if (kind == 0)
                    MorphAddFloats(destination, values, components, elements, stride, weight,
                                   offset, deltaStride);
                else if (kind == 1)
                    MorphAddBytes(destination, values, components, elements, stride, weight, offset,
                                  deltaStride);
                else
                    MorphAddShorts(destination, values, components, elements, stride, weight,
                                   offset, deltaStride);
            }
        }
    }
}

// Copies the base vertices, which lie one copy stride before the data, over the current copy.
// Whole vertices are restored, so this undoes earlier morphs as well as any other change made to
// those vertices. Other copies keep what they have.
void Model::RestoreMorphBase() {
    const uint32_t* table = morphChannels.get();
    if (!table) return;
    for (const uint32_t* p = table + 1; p[0] != 0; p += 2 + p[1] * 4) {
        ChannelRecord* records = recordsOf(p);
        for (uint32_t i = 0; i < p[1]; ++i) {
            const ChannelRecord& r = records[i];
            uint8_t* data = Ptr32<uint8_t>::fromWord(r.data);
            if (!data) continue;
            const uint32_t stride = uint32_t(uint16_t(r.layout)) >> 1;
            uint8_t* destination =
                data + ((r.layout & 1) ? size_t(copyIndex) * uint32_t(r.copyStride) : 0);
            std::memmove(destination, data - r.copyStride,
                         size_t(uint16_t(r.vertexCount)) * stride);
        }
    }
}

// Both texts do the same: they refresh the streams of the visible instances from the vertices as
// they are now. The vertices must therefore be changed first, by ApplyMorphs or RestoreMorphBase.
// Any other text, or null, returns 0 and does nothing.
uint32_t Model::Command(const char* text) {
    if (!text || (std::strcmp(text, "Morph") != 0 && std::strcmp(text, "ClearMorph") != 0))
        return 0;
    Runner::SetCopyIndex(copyIndex);
    forEachVisibleInstance(this, [](VariableBlock* block) {
        RenderMethod::RefreshStreams(block->instance, block);
        return true;
    });
    return partCount;
}

bool Model::Relight(const float* lights) {
    // Needed before the walk, because relightOperation asks the runner which copy to light.
    Runner::SetCopyIndex(copyIndex);
    return forEachVisibleInstance(
        this, [lights](VariableBlock* block) { return RelightStreams(block, lights); });
}

bool Model::RelightIrradiance(const float* block) {
    Runner::SetCopyIndex(copyIndex);
    // The same walk as Relight; only the kind differs, and it decides how the float block is read.
    return forEachVisibleInstance(this, [block](VariableBlock* instance) {
        return RelightStreams(instance, block, VertexLighting::Irradiance);
    });
}

// Stops at the first stream that cannot be lit. Streams before it have been lit by then and stay
// so. A missing block or method has nothing to light and counts as success.
bool RelightStreams(VariableBlock* block, const float* lights, VertexLighting kind) {
    RenderMethod* method = block ? block->instance : nullptr;
    if (!method) return true;
    const uint32_t sections = sectionsToVisit(method, block);
    // The selector's count is also held to the number of slots the method has.
    for (uint32_t s = 0; s < sections && s < method->SlotCount(); ++s) {
        uint32_t* section = method->Section(s);
        if (!section) continue;
        // The section's opening operation is stepped over, and a zero word ends the list.
        for (uint32_t* op = section + LengthOf(*section); *op != 0; op += StepOf(*op)) {
            const uint32_t code = OpOf(*op);
            if (code == OP_GROUP || code == OP_GROUP_INDEXED) {
                // A group's operations start one word after its own and end with a zero word of
                // their own. The outer loop then steps over the whole group from its first word.
                for (uint32_t* nested = op + 1; *nested != 0; nested += StepOf(*nested))
                    if (!relightOperation(nested, lights, kind)) return false;
            } else if (!relightOperation(op, lights, kind)) {
                return false;
            }
        }
    }
    return true;
}

// Sums three directional lights. Their directions are stored by column: the light with i = 1 has
// its direction in L[1], L[5] and L[9], its red, green and blue in L[16] to L[18] and its alpha in
// L[19]. The ambient colour is in L[24] to L[27].
void LightVertex(const uint8_t* source, uint8_t* destination, uint32_t colourOffset,
                 uint32_t normalOffset, const float* L) {
    float n[3], base[4];
    readNormalAndColour(source, colourOffset, normalOffset, n, base);
    float sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        float l = n[0] * L[i] + n[1] * L[4 + i] + n[2] * L[8 + i];
        // A light behind the surface adds no colour. Its alpha is still added, since
        // ScaleLightColour does not scale alpha.
        if (l < 0.0f) l = 0.0f;
        float c[4];
        ScaleLightColour(c, l, L[15 + 4 * i], L[12 + 4 * i], L[13 + 4 * i], L[14 + 4 * i]);
        for (int k = 0; k < 4; ++k)
            sum[k] = clamp1(sum[k] + c[k]);
    }
    // Reordered to alpha, red, green, blue to match the other arrays.
    const float ambient[4] = {L[27], L[24], L[25], L[26]};
    float colour[4];
    for (int k = 0; k < 4; ++k)
        colour[k] = clamp1(sum[k] * base[k] + ambient[k]);
    const uint32_t packed = pack(colour);
    std::memcpy(destination + colourOffset, &packed, 4);
}

// Evaluates a quadratic polynomial of the normal for red, green and blue, and multiplies the
// vertex colour by the result. Alpha is unpacked and packed again with the same value.
void IrradianceVertex(const uint8_t* source, uint8_t* destination, uint32_t colourOffset,
                      uint32_t normalOffset, const float* E) {
    float n[3], colour[4];
    readNormalAndColour(source, colourOffset, normalOffset, n, colour);
    const float x = n[0], y = n[1], z = n[2];
    const float terms[10] = {1, x * x, y * y, z * z, x * y, x * z, y * z, x, y, z};
    // Red, green and blue of the block are lit; the fourth channel carries no colour.
    for (int c = 0; c < 3; ++c) {
        float e = 0;
        // The block is ten rows of four floats, one row per term. The green factor of x * y, with
        // i = 4 and c = 1, is E[17].
        for (int i = 0; i < 10; ++i)
            e += E[4 * i + c] * terms[i];
        const float v = colour[1 + c] * e;
        // Both ends are limited because the polynomial can go below 0 and pack accepts only 0 to
        // 1.
        colour[1 + c] = v < 0.0f ? 0.0f : clamp1(v);
    }
    const uint32_t packed = pack(colour);
    std::memcpy(destination + colourOffset, &packed, 4);
}

// For vertices of the same layout on both sides. Only the colours are written, so the destination
// must already hold the rest of each vertex.
void LightVertices(const void* source, void* destination, uint32_t count, uint32_t stride,
                   uint32_t fvf, const float* lights, VertexLighting kind) {
    LightVertexRun(source, stride, destination, stride, count, fvf, lights, kind);
}

void LightVertexRun(const void* source, uint32_t sourceStride, void* destination,
                    uint32_t destinationStride, uint32_t count, uint32_t fvf, const float* lights,
                    VertexLighting kind) {
    uint32_t normal, colour;
    const uint32_t position = fvf & port::gpu::FVF_POSITION_MASK;
    constexpr uint32_t kXyzB1 = 0x006; // a position and one blend weight
    // The offsets follow from the position: 12 bytes plus a 4-byte weight put the normal at 16,
    // and its 12 bytes put the colour at 28. Without the weight they are 12 and 24. The colour has
    // to follow the normal directly, and the same offsets hold for source and destination even
    // where the strides differ.
    if (position == kXyzB1) {
        normal = 16;
        colour = 28;
    } else if (position == port::gpu::FVF_XYZ) {
        normal = 12;
        colour = 24;
    } else {
        // For any other position format nothing is written, and the destination keeps its colours.
        return;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* from = in + size_t(v) * sourceStride;
        uint8_t* to = out + size_t(v) * destinationStride;
        if (kind == VertexLighting::Irradiance)
            IrradianceVertex(from, to, colour, normal, lights);
        else
            LightVertex(from, to, colour, normal, lights);
    }
}

} // namespace QVGL
