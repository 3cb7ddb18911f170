// PCode: the word format of render-method programs and the helpers that walk it. Each operation
// is one header word (operation number in the high 16 bits, length in words, header included,
// in the low 16) and its operands. A 0 word ends a section; a 0 word followed by a word whose
// low 16 bits are 0 ends the block. Operands that hold addresses are 32-bit cage words.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>

namespace QVGL {

struct VertexBuffer;
struct DynamicVertexBuffer;
struct IndexBuffer;

namespace PCode {

enum Op : uint32_t {
    OP_NOP = 1,
    OP_VS_CONSTANT = 2,
    OP_STATIC_STREAM = 4,
    OP_DYNAMIC_STREAM = 5,
    OP_STATIC_INDICES = 7,
    OP_DYNAMIC_INDICES = 8,
    OP_TEXTURE = 9,
    OP_RENDER_STATE = 10,
    OP_VS_MATRIX = 12,
    OP_DRAW = 16,
    OP_DRAW_INDEXED = 17,
    OP_DRAW_INDEXED_B = 18,
    OP_PALETTE = 19,
    OP_PALETTE_SSE = 20,
    OP_PALETTE_3DNOW = 21,
    OP_SKIN_PALETTE = 22,
    OP_SKIN_PALETTE_SSE = 23,
    OP_SKIN_PALETTE_3DNOW = 24,
    OP_SKIN_COUNTS = 28,
    OP_TEXTURE_B = 32,
    OP_COPY_RENDER_STATE = 33,
    OP_VS_MATRIX_B = 35,
    OP_PALETTE_B = 37,
    OP_PALETTE_B_SSE = 38,
    OP_PALETTE_B_3DNOW = 39,
    OP_SKIN_PALETTE_B = 40,
    OP_SKIN_PALETTE_B_SSE = 41,
    OP_SKIN_PALETTE_B_3DNOW = 42,
    OP_DRAW_VERTICES = 47,
    OP_DRAW_INDICES = 48,
    OP_DRAW_INDICES_B = 49,
    OP_LIGHTING = 50,
    OP_WORLD = 51,
    OP_VIEW = 52,
    OP_TEXTURE_TRANSFORM0 = 53,
    OP_PROJECTION = 61,
    OP_WORLD_ONLY = 62,
    OP_GROUP = 64,
    OP_GROUP_INDEXED = 65,
    OP_GROUP_VERTICES = 66,
    OP_GROUP_INDICES = 67,
    OP_PASS_END = 68,
    OP_TECHNIQUE = 69,
    OP_PS_MATRIX = 70,
    OP_PS_CONSTANT = 72,
    OP_SKINNED_STREAM = 75,
    OP_DYNAMIC_STREAM_VAR = 76,
    OP_TEXTURE_FACTOR = 77,
    OP_COUNT = 78,
};

// Operand positions (words after the header) of the stream operations.
enum StreamOperand : uint32_t {
    SO_STREAM = 1,
    SO_STRIDE = 2,
    SO_FVF = 3,
    SO_BUFFER = 4, // buffer table (4), dynamic buffer (75), vertex buffer (5, 76)
    SO_CAPACITY = 5,
    SO_DATA = 6,
    SO_COUNT = 7,
    SO_COPIES = 8,
    SO_OWNED = 9,
    SO_DUPLICATE = 10, // 75: the processor-side coordinates
    SO_BASE = 11,      // 75: the base vertex index of the last lock-append
    SO_VARIABLE = 10,  // 76: the variable it reads
};
enum IndexOperand : uint32_t {
    IO_SIZE = 1,
    IO_OWNED = 2,
    IO_BUFFER = 3,
    IO_DATA = 4,
    IO_COUNT = 5
};
constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr uint32_t Word(uint32_t op, uint32_t length) {
    return op << 16 | length;
}
inline uint32_t OpOf(uint32_t word) {
    return word >> 16;
}
inline uint32_t LengthOf(uint32_t word) {
    return word & 0xFFFF;
}
// The step from a word to the next: its length, or one word for a 0 word.
inline uint32_t StepOf(uint32_t word) {
    return word == 0 ? 1 : LengthOf(word);
}
bool IsSectionEnd(uint32_t op);
bool IsGroup(uint32_t op);

// One entry of a static stream's buffer table.
struct StreamEntry {
    uint32_t baseVertexIndex;
    Ptr32<VertexBuffer> buffer;
};

// Cage words of the operands (0 and -1 both mean none).
template <class T> T* At(uint32_t word) {
    return word == kNone ? nullptr : Ptr32<T>::fromWord(word);
}
template <class T> uint32_t WordOf(T* p) {
    return Ptr32<T>::toWord(p);
}

// Where section k starts (null for a null block or a negative k).
uint32_t* FindSection(int32_t k, uint32_t* first);
// The words of a PCode block (its sections and the closing pair of words) when the block ends
// within `available` words, every operation, and every operation of a pass group, lies inside
// it with a length of at least one word, and the upload scan ends inside it too; 0 for a block
// that does not.
uint32_t BlockWords(const uint32_t* block, uint32_t available);
// The step of the scan that silences the shared uploads of later instances: operations 16-18
// take two words whatever their length, others their length (one word for 0 or a length of 0).
uint32_t UploadScanStep(uint32_t word);
// True when a static stream stands before the section's end word.
bool HasStaticStream(const uint32_t* section);
// Rewrites the palette operations to the processor's form; returns the length in words.
uint32_t SelectProcessorVariant(uint32_t* word);
// The processor-side copy of the coordinates (and normals) that skinning reads.
void* DuplicateCoordinates(int32_t copies, uint32_t fvf, uint32_t stride, uint32_t byteSize,
                           const void* vertices);
uint32_t DuplicateSize(int32_t copies, uint32_t fvf, uint32_t stride, uint32_t byteSize);
// Bytes of one vertex in that copy: the vertex's first 32 (16 without normals) as it was loaded.
uint32_t DuplicateRecordBytes(uint32_t fvf);
// A buffer for the other kind of vertex processing, or null when this one serves.
VertexBuffer* MakeProcessingVariant(const VertexBuffer* buffer, bool fixedFunction);
// Releases what the section (of a block starting at its first word) owns.
void ReleaseSectionStreams(uint32_t* block, int32_t section);

// The processor forms the palette operations were written for; one scalar kernel serves all of
// them, but the numbering is kept. Tests override the flags.
struct ProcessorFlags {
    bool sse, k3d;
};
ProcessorFlags GetProcessorFlags();
void SetProcessorFlagsForTests(const ProcessorFlags* flags);

} // namespace PCode
} // namespace QVGL
