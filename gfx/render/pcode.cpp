/*
 * Walks blocks of operation words to find sections, measure a block, choose processor variants and
 * release what a section owns; it also makes duplicate coordinates and replacement vertex buffers.
 * An operation word carries its code and length, so a walk goes from one to the next; a 0 word
 * ends a section, and a zero-length word after it ends the block. BlockWords checks lengths
 * against a given size, while FindSection and the walks over a section take no size and rely on a
 * well-formed block.
 */
#include "gfx/render/pcode.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/render/buffer_manager.h"
#include "platform/cpu.h"
#include "port/gpu/gpu_types.h"

#include <cstring>

namespace pcode_detail {
bool gFlagsOverridden = false;
QVGL::PCode::ProcessorFlags gFlags{};
} // namespace pcode_detail

namespace QVGL::PCode {

using namespace pcode_detail;

bool IsSectionEnd(uint32_t op) {
    switch (op) {
    case OP_DRAW:
    case OP_DRAW_INDEXED:
    case OP_DRAW_VERTICES:
    case OP_DRAW_INDICES:
    case OP_GROUP:
    case OP_GROUP_INDEXED:
    case OP_GROUP_VERTICES:
    case OP_GROUP_INDICES:
        return true;
    default:
        return false;
    }
}

// Depends on the group codes being consecutive, from OP_GROUP to OP_GROUP_INDICES.
bool IsGroup(uint32_t op) {
    return op >= OP_GROUP && op <= OP_GROUP_INDICES;
}

// Sections count from 0. With k = 1 the walk passes the first draw or group and the 0 after it,
// and returns the word that follows. A null block, a negative k or a section past the end gives
// null.
uint32_t* FindSection(int32_t k, uint32_t* first) {
    if (!first || k < 0) return nullptr;
    uint32_t* p = first;
    int32_t found = 0;
    while (found < k) {
        const uint32_t word = *p;
        // A block end before the section was reached: there is no such section.
        if (word == 0 && LengthOf(p[1]) == 0) return nullptr;
        if (word != 0 && IsSectionEnd(OpOf(word))) {
            p += LengthOf(word);
            ++found;
            // The 0 word that ends the section belongs to it.
            if (*p == 0) ++p;
            continue;
        }
        p += StepOf(word);
    }
    // Past the last section lies the block's zero-length end word: no section starts there.
    return LengthOf(*p) == 0 ? nullptr : p;
}

// The result is at least 1, so a scan using it advances even over a word whose length is 0.
uint32_t UploadScanStep(uint32_t word) {
    const uint32_t op = OpOf(word);
    if (word == 0) return 1;
    if (op == 16 || op == 17 || op == 18) return 2;
    return LengthOf(word) ? LengthOf(word) : 1;
}

namespace {
// The upload scan reaches the block's closing pair inside `available` words.
bool uploadScanEnds(const uint32_t* block, uint32_t available) {
    for (uint32_t at = 0; at + 1 < available; at += UploadScanStep(block[at]))
        if (block[at] == 0 && LengthOf(block[at + 1]) == 0) return true;
    return false;
}
} // namespace

// Returns the block's size with its closing pair, or 0 if it is null, does not end or has a bad
// length. A 3-word operation, a 1-word draw and two 0 words give 6: the walk stands at 3, then at
// 4, and adds 2.
uint32_t BlockWords(const uint32_t* block, uint32_t available) {
    if (!block || !uploadScanEnds(block, available)) return 0;
    for (uint32_t at = 0; at + 1 < available;) {
        const uint32_t word = block[at];
        if (word == 0) {
            if (LengthOf(block[at + 1]) == 0) return at + 2;
            ++at;
            continue;
        }
        // Every walk steps by an operation's length: a length of 0 would hold it in place.
        const uint32_t length = LengthOf(word);
        if (length == 0 || length > available - at) return 0;
        // A group's body is checked as well, because ReleaseSectionStreams can step through it by
        // the inner lengths; each operation must stay within the group.
        if (IsGroup(OpOf(word))) {
            const uint32_t end = at + length;
            for (uint32_t q = at + 1; q < end && block[q] != 0;) {
                const uint32_t inner = LengthOf(block[q]);
                if (inner == 0 || inner > end - q) return 0;
                q += inner;
            }
        }
        at += length;
    }
    return 0;
}

bool HasStaticStream(const uint32_t* section) {
    if (!section) return false;
    for (const uint32_t* p = section; *p != 0; p += StepOf(*p))
        if (OpOf(*p) == OP_STATIC_STREAM) return true;
    return false;
}

ProcessorFlags GetProcessorFlags() {
    if (gFlagsOverridden) return gFlags;
    const CpuFlags& cpu = SYS_cpuflags();
    return ProcessorFlags{cpu.sse != 0, cpu.k3d != 0};
}

void SetProcessorFlagsForTests(const ProcessorFlags* flags) {
    gFlagsOverridden = flags != nullptr;
    if (flags) gFlags = *flags;
}

// Rewrites the code in place and keeps the length. The SSE form must be numbered one above the
// plain code and the k3d form two above; SSE wins when both are present, and with neither the word
// stays.
uint32_t SelectProcessorVariant(uint32_t* word) {
    const uint32_t op = OpOf(*word);
    const uint32_t length = LengthOf(*word);
    const bool palette = op == OP_PALETTE || op == OP_SKIN_PALETTE;
    const bool paletteB = op == OP_PALETTE_B || op == OP_SKIN_PALETTE_B;
    if (palette || paletteB) {
        const ProcessorFlags flags = GetProcessorFlags();
        if (flags.sse)
            *word = Word(op + 1, length);
        else if (flags.k3d)
            *word = Word(op + 2, length);
    }
    return length;
}

// Fewer than one copy counts as one. 100 vertices in 2 copies take 200 x 16 + 32 = 3232 bytes, or
// 200 x 32 + 48 = 6448 with normals; the added 32 or 48 bytes lie past the last record.
uint32_t DuplicateSize(int32_t copies, uint32_t fvf, uint32_t stride, uint32_t byteSize) {
    const uint32_t count = copies < 1 ? 1 : uint32_t(copies);
    const uint32_t n = stride ? byteSize / stride : 0;
    if (fvf & port::gpu::FVF_NORMAL) return count * n * 32 + 48;
    return (count * n + 2) * 16;
}

uint32_t DuplicateRecordBytes(uint32_t fvf) {
    return (fvf & port::gpu::FVF_NORMAL) ? 32 : 16;
}

void* DuplicateCoordinates(int32_t copies, uint32_t fvf, uint32_t stride, uint32_t byteSize,
                           const void* vertices) {
    const uint32_t count = copies < 1 ? 1 : uint32_t(copies);
    const uint32_t n = stride ? byteSize / stride : 0;
    const bool normals = (fvf & port::gpu::FVF_NORMAL) != 0;
    const uint32_t record = DuplicateRecordBytes(fvf);
    const uint32_t size = DuplicateSize(copies, fvf, stride, byteSize);
    auto* out =
        static_cast<uint8_t*>(Alloc(size, normals ? "QVGL -- Duplicate coordinate/normals buffer"
                                                  : "QVGL -- Duplicate coordinate buffer"));
    if (!out) return nullptr;
    std::memset(out, 0, size);
    const auto* source = static_cast<const uint8_t*>(vertices);
    // A vertex shorter than the record must not be read past its end: with a stride of 12 and no
    // normals, 12 bytes are copied and the other 4 stay zero.
    const uint32_t take = record < stride ? record : stride;
    for (uint32_t c = 0; c < count && source; ++c)
        for (uint32_t v = 0; v < n; ++v)
            std::memcpy(out + (size_t(c) * n + v) * record, source + size_t(v) * stride, take);
    return out;
}

VertexBuffer* MakeProcessingVariant(const VertexBuffer* buffer, bool fixedFunction) {
    if (!buffer) return nullptr;
    const bool hardware = fixedFunction ? PC::HasHardwareTransform() : PC::UsesVertexShaders();
    const bool software = (buffer->usage & port::gpu::USAGE_SOFTWAREPROCESSING) != 0;
    // Null here means the buffer already suits the device: hardware processing with an unflagged
    // buffer, or software processing with a flagged one.
    if (hardware != software) return nullptr;
    // The new buffer takes its processing kind from the section through the creation rule.
    const uint32_t usage = buffer->usage & ~port::gpu::USAGE_SOFTWAREPROCESSING;
    // With a source the new buffer is filled from it, so that memory must still be valid. Without
    // one only the size and format carry over, not the contents.
    if (buffer->source)
        return CreateVertexBufferFromData(buffer->used, buffer->stride, usage, buffer->fvf,
                                          buffer->source, fixedFunction);
    return CreateVertexBuffer(buffer->length, buffer->stride, usage, buffer->fvf, fixedFunction, 0);
}

namespace {

// Does nothing unless the operation's owned word is set, and clears that word afterwards, so a
// second call does not free again. Static indices are released only at the top level of a section,
// not in a group body.
void releaseOwned(uint32_t* op, bool topLevel) {
    const uint32_t code = OpOf(*op);
    if (code == OP_STATIC_STREAM && op[SO_OWNED]) {
        auto* table = At<StreamEntry>(op[SO_BUFFER]);
        const int32_t copies = int32_t(op[SO_COPIES]);
        const uint32_t entries = copies < 1 ? 1 : uint32_t(copies);
        for (uint32_t i = 0; table && i < entries; ++i) {
            VertexBuffer* vb = table[i].buffer.get();
            ReleaseVertexBuffer(&vb, op[SO_STREAM]);
        }
        if (table) Free(table, uint32_t(sizeof(StreamEntry)) * (copies < 0 ? -copies : copies));
        op[SO_BUFFER] = 0;
        op[SO_OWNED] = 0;
    } else if (code == OP_SKINNED_STREAM && op[SO_OWNED]) {
        auto* vb = At<DynamicVertexBuffer>(op[SO_BUFFER]);
        ReleaseDynamicVertexBuffer(&vb);
        // A section that shares the first section's coordinates (owned 2) leaves them.
        if (op[SO_OWNED] == 1)
            if (void* duplicate = At<void>(op[SO_DUPLICATE])) Free(duplicate, 0);
        op[SO_DUPLICATE] = 0;
        op[SO_BUFFER] = kNone;
        op[SO_BUFFER + 1] = kNone;
        op[SO_OWNED] = 0;
    } else if (code == OP_STATIC_INDICES && topLevel && op[IO_OWNED]) {
        auto* ib = At<IndexBuffer>(op[IO_BUFFER]);
        DestroyIndexBuffer(&ib);
        op[IO_BUFFER] = kNone;
        op[IO_OWNED] = 0;
    }
}

} // namespace

// Also turns the palette words it passes into the processor's variant, so the block can change
// even where nothing is owned.
void ReleaseSectionStreams(uint32_t* block, int32_t section) {
    uint32_t* p = FindSection(section, block);
    if (!p) return;
    for (; *p != 0; p += StepOf(*p)) {
        SelectProcessorVariant(p);
        const uint32_t code = OpOf(*p);
        if (code == OP_GROUP || code == OP_GROUP_INDEXED) {
            uint32_t* end = p + LengthOf(*p);
            for (uint32_t* q = p + 1; q < end && *q != 0; q += StepOf(*q)) {
                SelectProcessorVariant(q);
                releaseOwned(q, false);
            }
        } else {
            releaseOwned(p, true);
        }
        // FindSection treats the 0 after a section as optional, so the walk stops at the draw or
        // group itself and does not run into the next section.
        if (IsSectionEnd(code)) break;
    }
}

} // namespace QVGL::PCode
