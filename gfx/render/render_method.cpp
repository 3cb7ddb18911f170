/*
 * Prepares render methods for the device, runs their PCode and gives back what they hold.
 * Preparing makes the effect object first, then a table that maps effect slots to PCode sections
 * and, for non-static methods, the vertex and index buffers, whose addresses are written straight
 * into the operations' operand words. Running picks a slot, fills the runner's registers from the
 * caller's variable block and hands the section over. Instances take their own copy of the
 * parent's PCode, or wait in a pending list until PrepareAll has prepared the built-ins. Releasing
 * finds streams through the effect object and the table, so streams must go before either of them.
 */
#include "gfx/render/render_method.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/error_report.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/stage_textures.h"
#include "gfx/effect/ett.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/buffer_manager.h"
#include "gfx/render/pcode.h"
#include "gfx/render/pcode_runner.h"
#include "port/gpu/gpu_types.h"

#include <cstdlib>
#include <cstring>

namespace render_method_detail {

using namespace QVGL;
using namespace QVGL::PCode;
using QVGL::IndexBuffer;
using QVGL::VertexBuffer;

// Head of a list linked through RenderMethod::next. The list does not own its records, so a linked
// record must stay alive until ForgetRenderMethodLists drops the head.
RenderMethod* gBuiltIns = nullptr;
// Instances whose parent had no effect object yet. They use the same next link as the built-in
// list, so a record can be in only one of the two lists at a time.
RenderMethod* gPending = nullptr;
// The next link seen by the last SilenceSharedUploads call that found a change. It is kept as a
// word for comparison and is not followed as a pointer.
uint32_t gLastNextLink = 0;

constexpr uint32_t kStaticUsage = port::gpu::USAGE_WRITEONLY;
constexpr uint32_t kDynamicUsage = port::gpu::USAGE_DYNAMIC | port::gpu::USAGE_WRITEONLY;

// streamData points at the block's size word, so the first operation is one word further on. The
// pcode pointer differs: it points at the first operation and has its size word at pcode[-1].
uint32_t* streamBlock(const RenderMethod* m) {
    uint32_t* data = m->streamData.get();
    return data ? data + 1 : nullptr;
}

// The technique header's first operand tells the two kinds of section apart: nonzero means fixed
// function. The answer decides which processing the section's buffers are made for.
bool fixedFunctionOf(const uint32_t* section) {
    return section && OpOf(section[0]) == OP_TECHNIQUE && section[1] != 0;
}

// The number of table entries a copies operand asks for. The sign only tells whether the entries
// share one buffer, so -3 and 3 both give 3, and 0 gives 1.
uint32_t absCopies(uint32_t word) {
    const int32_t copies = int32_t(word);
    const uint32_t n = copies < 0 ? uint32_t(-copies) : uint32_t(copies);
    return n ? n : 1;
}

// Calls f on every operation of a section after its header, and on the operations nested in
// pass groups (f's second argument says whether the operation is at top level).
template <class F> void walkSection(uint32_t* section, bool selectVariants, F&& f) {
    if (!section) return;
    // The walk starts on the section's first word, so f also receives the header and has to pick
    // operations by their code. f may rewrite operands but must leave each length as it is,
    // because the length is read again to step on.
    for (uint32_t* p = section; *p != 0 && LengthOf(*p) != 0; p += LengthOf(*p)) {
        // The variant is selected before the code is read, so that both the group test and f see
        // the operation that was chosen.
        if (selectVariants) SelectProcessorVariant(p);
        const uint32_t op = OpOf(*p);
        if (IsGroup(op)) {
            uint32_t* end = p + LengthOf(*p);
            // Nested operations stay inside the group's own length and may also end early at a
            // zero word. The group operation itself is not passed to f.
            for (uint32_t* q = p + 1; q < end && *q != 0 && LengthOf(*q) != 0; q += LengthOf(*q)) {
                if (selectVariants) SelectProcessorVariant(q);
                f(q, false, p);
            }
        } else {
            f(p, true, p);
        }
        // The closing operation has already been given to f. Stopping here keeps the walk from
        // running on into the next section of the block.
        if (IsSectionEnd(op)) break;
    }
}

// Looks only inside one pass group. For a skinned stream nested in that group, this answer takes
// the place of the section-wide one when CreateStreams chooses the wholeBuffer argument.
bool groupHasStaticStream(const uint32_t* group) {
    const uint32_t* end = group + LengthOf(*group);
    for (const uint32_t* q = group + 1; q < end && *q != 0; q += StepOf(*q))
        if (OpOf(*q) == OP_STATIC_STREAM) return true;
    return false;
}

// Replaces the buffer operand with the address of a table that has one entry per copy. If the
// table cannot be allocated, the operation is left as it was and does not become an owner.
void createStaticStream(uint32_t* op, bool fixedFunction) {
    const uint32_t stride = op[SO_STRIDE];
    const uint32_t size = stride * op[SO_COUNT];
    const int32_t copies = int32_t(op[SO_COPIES]);
    const uint32_t entries = absCopies(op[SO_COPIES]);
    auto* table =
        static_cast<StreamEntry*>(Alloc(entries * uint32_t(sizeof(StreamEntry)), nullptr));
    if (!table) return;
    const auto* data = At<const uint8_t>(op[SO_DATA]);
    for (uint32_t k = 0; k < entries; ++k) {
        // With copies below 1 the entries after the first repeat the first buffer. Copies of -3
        // give three entries and one buffer, while 3 gives three buffers, each filled from the
        // next block of stride * count bytes. ReleaseStreams must follow the same rule, or it
        // would release one buffer several times.
        if (copies < 1 && k > 0) {
            table[k] = table[0];
            continue;
        }
        VertexBuffer* vb =
            CreateVertexBufferFromData(size, stride, kStaticUsage, op[SO_FVF], data, fixedFunction);
        table[k].baseVertexIndex = 0;
        table[k].buffer.word = vb ? WordOf(vb) : 0;
        if (data) data += size;
    }
    op[SO_BUFFER] = WordOf(table);
    op[SO_OWNED] = 1;
}

// One dynamic buffer holds the copies here, so there is no entry table, and copies below 1 count
// as one. The duplicated coordinates are kept beside it, where RefreshStreams writes fresh
// vertices.
void createSkinnedStream(uint32_t* op, bool fixedFunction, bool wholeBuffer) {
    const uint32_t stride = op[SO_STRIDE];
    const uint32_t size = stride * op[SO_COUNT];
    const int32_t copies = int32_t(op[SO_COPIES]);
    const void* data = At<const void>(op[SO_DATA]);
    DynamicVertexBuffer* vb =
        CreateDynamicVertexBuffer(copies < 1 ? 1 : uint32_t(copies), size, stride, kDynamicUsage,
                                  op[SO_FVF], data, fixedFunction, wholeBuffer ? 1 : 0);
    op[SO_BUFFER] = vb ? WordOf(vb) : kNone;
    void* duplicate = DuplicateCoordinates(copies, op[SO_FVF], stride, size, data);
    op[SO_DUPLICATE] = duplicate ? WordOf(duplicate) : 0;
    op[SO_BASE] = kNone;
    // Ownership 1 covers both the buffer and the duplicated coordinates. ShareStreams uses 2 for a
    // section that owns the buffer only, and 0 for one that borrows both.
    op[SO_OWNED] = 1;
}

void createIndexStream(uint32_t* op, bool fixedFunction) {
    // kNone marks an operation that has no buffer yet. Returning on another value keeps a buffer
    // that is already there from being overwritten and lost.
    if (op[IO_BUFFER] != kNone) return;
    const uint32_t size = op[IO_SIZE] * op[IO_COUNT];
    IndexBuffer* ib =
        CreateIndexBufferFromData(size, At<const void>(op[IO_DATA]), kStaticUsage, fixedFunction);
    op[IO_BUFFER] = ib ? WordOf(ib) : kNone;
    op[IO_OWNED] = 1;
}

uint32_t* findOp(uint32_t* section, uint32_t code, uint32_t stream, bool byStream) {
    uint32_t* found = nullptr;
    walkSection(section, false, [&](uint32_t* op, bool, uint32_t*) {
        // walkSection cannot be stopped from inside f, so this test keeps the first match and
        // ignores later ones. The stream operand is compared only when byStream is set, because
        // index operations are also searched for here.
        if (found || OpOf(*op) != code) return;
        if (!byStream || op[SO_STREAM] == stream) found = op;
    });
    return found;
}

// Gives back the buffers held in a PCode section's dynamic operations. The words are reset to
// kNone and the capacity to 0, so the operation no longer claims room in a buffer that is gone and
// a second call finds nothing to release.
void releaseDynamicOperands(uint32_t* section) {
    walkSection(section, false, [](uint32_t* op, bool topLevel, uint32_t*) {
        const uint32_t code = OpOf(*op);
        if ((code == OP_DYNAMIC_STREAM && topLevel) || code == OP_DYNAMIC_STREAM_VAR) {
            auto* vb = At<VertexBuffer>(op[SO_BUFFER]);
            if (vb) ReleaseVertexBuffer(&vb, op[SO_STREAM]);
            op[SO_BUFFER] = kNone;
            op[SO_CAPACITY] = 0;
        } else if (code == OP_DYNAMIC_INDICES && topLevel) {
            auto* ib = At<IndexBuffer>(op[2]);
            if (ib) DestroyIndexBuffer(&ib);
            op[2] = kNone;
        }
    });
}

void freeTable(RenderMethod* m) {
    // The pointer in pcodeToUse is one word past the start of the allocation, and the word in
    // front holds the size in bytes. Both are needed to free the block that buildTable allocated.
    if (uint32_t* table = m->pcodeToUse.get()) Free(table - 1, table[-1]);
    m->pcodeToUse.word = 0;
}

// Walks the slots through the section table and turns each into a section index through the effect
// object. Both must therefore still exist; without an effect object every slot gives -1 and
// nothing is released. Static methods are left alone because buildTable made no streams for them.
void releaseAllStreams(RenderMethod* m) {
    uint32_t* block = streamBlock(m);
    if (!block || m->isStatic) return;
    ETTObject* effect = m->effectObject.get();
    const uint32_t slots = m->SlotCount();
    for (uint32_t i = 0; i < slots; ++i) {
        const int32_t index = effect ? effect->GetSelectedIndex(i) : -1;
        if (index < 0) continue;
        if (i == 0)
            RenderMethod::ReleaseStreams(m->streamData.get(), FindSection(index, block));
        else
            ReleaseSectionStreams(block, index);
    }
}

// Builds the slot table and, for a non-static method, the streams. The effect object must be set
// beforehand, since it supplies the number of slots and the section index of each; without one the
// table is made with no slots.
void buildTable(RenderMethod* m, bool withOwner) {
    ETTObject* effect = m->effectObject.get();
    const uint32_t slots = effect ? effect->SlotCount() : 0;
    // One extra word in front holds the size, from which SlotCount recovers the count. Three slots
    // take 16 bytes, and 16 / 4 - 1 gives 3 again.
    const uint32_t bytes = (slots + 1) * 4;
    auto* table = static_cast<uint32_t*>(Alloc(bytes, "Pcode to Use"));
    if (!table) return;
    std::memset(table, 0, bytes);
    table[0] = bytes;
    m->pcodeToUse.set(table + 1);
    uint32_t* entries = table + 1;
    uint32_t* block = streamBlock(m);
    for (uint32_t i = 0; i < slots; ++i) {
        const int32_t index = effect->GetSelectedIndex(i);
        // A negative index means that no technique was selected for the slot. Its entry stays
        // zero, and Section then returns null for it.
        if (!m->pcode || entries[i] || index < 0) continue;
        uint32_t* section = FindSection(index, m->pcode.get());
        entries[i] = section ? WordOf(section) : 0;
        (void)withOwner; // the object loader registers the entry's address once it exists
        if (m->isStatic || !block) continue;
        uint32_t* streamSection = FindSection(index, block);
        // Slot 0 creates the buffers that the later slots borrow or derive theirs from. The loop
        // has to reach it first, or ShareStreams would find no source buffers.
        if (i == 0) {
            RenderMethod::CreateStreams(m->streamData.get(), streamSection);
        } else {
            const int32_t first = effect->GetSelectedIndex(0);
            RenderMethod::ShareStreams(m->streamData.get(), streamSection,
                                       first < 0 ? nullptr : FindSection(first, block));
        }
    }
}

// Counts the words before the closing pair of a block. A single zero word is not the end: the word
// after it must have length 0 as well. The pair is not counted, so a copy needs two more words.
uint32_t blockWords(const uint32_t* pcode) {
    const uint32_t* p = pcode;
    while (!(p[0] == 0 && LengthOf(p[1]) == 0))
        p += StepOf(*p);
    return uint32_t(p - pcode);
}

} // namespace render_method_detail

namespace QVGL {

using namespace render_method_detail;
using namespace QVGL::PCode;

uint32_t RenderMethod::SlotCount() const {
    const uint32_t* table = pcodeToUse.get();
    return table ? table[-1] / 4 - 1 : 0;
}

// Null covers three cases alike: no table, a slot outside it, and a slot without a technique.
// Callers therefore need only one test.
uint32_t* RenderMethod::Section(uint32_t slot) const {
    const uint32_t* table = pcodeToUse.get();
    if (!table || slot >= SlotCount()) return nullptr;
    return table[slot] ? Ptr32<uint32_t>::fromWord(table[slot]) : nullptr;
}

namespace loaded_method {

// Operand words of one operation of a loaded block. Buffers are made when the method is
// prepared: a file's buffer and ownership words are empty, or preparing and releasing would
// use them as buffers. Data words lead to aligned data inside the file that holds what the
// operation uploads.
const char* checkOperands(const uint32_t* op, const DynamicLoader* loader) {
    const uint32_t code = OpOf(*op);
    const uint32_t length = LengthOf(*op);
    auto empty = [](uint32_t word) { return word == 0 || word == kNone; };
    auto dataInside = [&](uint32_t word, uint64_t bytes) {
        // An empty data word passes: the operation then has nothing to upload from the file, so
        // there is no range to test.
        if (empty(word)) return true;
        const void* data = At<const void>(word);
        return reinterpret_cast<uintptr_t>(data) % 4 == 0 && loader->RoomAt(data) >= bytes;
    };
    switch (code) {
    case OP_STATIC_STREAM:
    case OP_SKINNED_STREAM: {
        // The length counts the operation's first word, so operand k exists only when length is
        // greater than k. Each case tests the highest operand it needs before reading one.
        if (length <= (code == OP_SKINNED_STREAM ? SO_BASE : SO_OWNED))
            return "a stream operation is too short for its operands";
        if (!empty(op[SO_BUFFER]) || op[SO_OWNED] ||
            (code == OP_SKINNED_STREAM && (!empty(op[SO_BUFFER + 1]) || op[SO_DUPLICATE])))
            return "a stream operation holds a buffer";
        // The product is formed in 64 bits: a stride of 65536 and a count of 65536 would wrap to 0
        // in 32 bits and fit into any room. A static stream reads a separate block per copy, but a
        // skinned stream uploads one block however many copies it has.
        const uint64_t bytes = uint64_t(op[SO_STRIDE]) * op[SO_COUNT] *
                               (code == OP_STATIC_STREAM ? absCopies(op[SO_COPIES]) : 1);
        if (!dataInside(op[SO_DATA], bytes))
            return "a stream operation's data does not lie aligned inside the file";
        return nullptr;
    }
    case OP_DYNAMIC_STREAM:
    case OP_DYNAMIC_STREAM_VAR:
        if (length <= (code == OP_DYNAMIC_STREAM ? SO_CAPACITY : SO_VARIABLE))
            return "a stream operation is too short for its operands";
        return empty(op[SO_BUFFER]) ? nullptr : "a stream operation holds a buffer";
    case OP_STATIC_INDICES:
        if (length <= IO_COUNT) return "an index operation is too short for its operands";
        if (!empty(op[IO_BUFFER]) || op[IO_OWNED]) return "an index operation holds a buffer";
        if (!dataInside(op[IO_DATA], uint64_t(op[IO_SIZE]) * op[IO_COUNT]))
            return "an index operation's data does not lie aligned inside the file";
        return nullptr;
    case OP_DYNAMIC_INDICES:
        if (length <= 2) return "an index operation is too short for its operands";
        return empty(op[2]) ? nullptr : "an index operation holds a buffer";
    default:
        return nullptr;
    }
}

// A PCode block behind its size word (the block's bytes, the size word among them): the size
// lies inside the file, the block ends within it and its operations' operands are sound.
const char* checkSizedBlock(const uint32_t* sizeWord, const DynamicLoader* loader,
                            const char* what) {
    const uint32_t room = loader->RoomAt(sizeWord);
    // The room is tested before the size word is read. Eight bytes are the size word and one word
    // of PCode, the least that is accepted.
    if (room < 8) return what;
    const uint32_t bytes = sizeWord[0];
    if (bytes < 8 || (bytes & 3) || bytes > room) return what;
    const uint32_t* block = sizeWord + 1;
    // The size includes its own word, so the block may use one word less than bytes / 4. A size of
    // 40 leaves 9 words. A result of 0 means that no valid end was found within them.
    const uint32_t words = BlockWords(block, bytes / 4 - 1);
    if (!words) return what;
    // BlockWords has bounded every operation and every operation of a pass group.
    for (uint32_t at = 0; at + 2 < words; at += StepOf(block[at])) {
        if (block[at] == 0) continue;
        if (const char* fault = checkOperands(block + at, loader)) return fault;
        // checkOperands looks at one operation only, so a group's nested operations need a walk of
        // their own.
        if (IsGroup(OpOf(block[at])))
            for (uint32_t q = at + 1; q < at + LengthOf(block[at]) && block[q] != 0;
                 q += LengthOf(block[q]))
                if (const char* fault = checkOperands(block + q, loader)) return fault;
    }
    return nullptr;
}

// A NUL-terminated text inside the file.
bool textInside(const char* text, const DynamicLoader* loader) {
    // The search for the closing NUL is limited to the bytes left in the file, so a text without
    // one fails here instead of being read past the end.
    const uint32_t room = loader->RoomAt(text);
    return room && std::memchr(text, 0, room);
}

// Records and PCode are read word by word: their words must be aligned.
bool aligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % 4 == 0;
}

// Compares addresses only and does not read m, so it can be asked about a pointer that has not
// been checked yet.
bool isBuiltIn(const RenderMethod* m) {
    for (const RenderMethod* b = gBuiltIns; b; b = b->next.get())
        if (b == m) return true;
    return false;
}

} // namespace loaded_method

// Returns null when a loaded record can be prepared, or the reason it cannot. The tests build on
// each other: the record's place and alignment come first because the later ones read its fields,
// and every block is bounded before its contents are read.
const char* RenderMethod::CheckLoaded(const RenderMethod* m, const DynamicLoader* loader) {
    using namespace loaded_method;
    if (!m || !loader || loader->RoomAt(m) < sizeof(RenderMethod))
        return "the record lies outside the file";
    if (!aligned(m) || !aligned(m->effectDescription.get()) || !aligned(m->pcode.get()) ||
        !aligned(m->streamData.get()) || !aligned(m->variableNames.get()))
        return "a word of the record or of its data is not aligned";
    // The effect object is made when the method is prepared: a file cannot hold one.
    if (m->effectObject.word) return "it holds an effect object";
    // Prepare does not build a table when this word is set, and SlotCount reads the word in front
    // of the address it holds. A value from a file would be taken for a finished table.
    if (m->pcodeToUse.word) return "it holds a section table";
    // The parent must be known by its address, either in the built-in list or among the loaded
    // render methods, because Prepare later reads and writes its fields.
    if (const RenderMethod* parent = m->parent.get())
        if (parent == m ||
            (!isBuiltIn(parent) && !DynamicLoader::IsLoadedObject(parent, "RenderMethod")))
            return "its parent is not a render method";
    if (const uint32_t* d = m->effectDescription.get()) {
        const uint32_t room = loader->RoomAt(d);
        if (!ETTObject::DescriptionWords(d, room / 4))
            return "its effect description does not end inside the file";
    }
    if (const uint32_t* pcode = m->pcode.get())
        if (const char* fault =
                checkSizedBlock(pcode - 1, loader, "its PCode does not end inside the file"))
            return fault;
    if (const uint32_t* streams = m->streamData.get())
        if (const char* fault =
                checkSizedBlock(streams, loader, "its stream block does not end inside the file"))
            return fault;
    if (const Ptr32<const char>* names = m->variableNames.get()) {
        const uint32_t room = loader->RoomAt(names) / 4;
        uint32_t i = 0;
        // The list ends with an empty word. Reaching room without finding it means that the end is
        // missing, even if the names before it were sound.
        for (; i < room && names[i].word; ++i)
            if (!textInside(names[i].get(), loader)) return "a variable name lies outside the file";
        if (i == room) return "its variable names do not end inside the file";
    }
    if (m->name.word && !textInside(m->name.get(), loader)) return "its name lies outside the file";
    return nullptr;
}

// Fills a record and puts it at the head of the built-in list, so the list runs from the newest to
// the oldest. Each record may be added only once: adding the current head again would link it to
// itself, and walks of the list would not end.
void RenderMethod::InitBuiltIn(RenderMethod* method, uint32_t* pcode, const uint32_t* description,
                               ETTObject* effect, Ptr32<const char>* names, uint32_t isStatic,
                               const char* name) {
    *method = RenderMethod{};
    method->pcode.set(pcode);
    method->effectDescription.set(description);
    method->effectObject.set(effect);
    method->variableNames.set(names);
    method->isStatic = isStatic;
    // -1 means that the caller's variables do not choose a technique, so RunPCode uses slot 0.
    method->techniqueSelector = -1;
    method->name.set(name);
    method->next.set(gBuiltIns);
    gBuiltIns = method;
}

// Makes what the method still lacks and returns the number of effect slots, or 0 without an
// effect. An effect object or table that already exists is kept, so calling it again makes no
// second set of buffers.
uint32_t RenderMethod::Prepare(RenderMethod* method, void* owner) {
    method->owner.set(owner);
    RenderMethod* parent = method->parent.get();
    if (parent && !method->isStatic) {
        // The effect object is made in the parent and only borrowed here, so methods under one
        // parent share it. Destroy follows the same rule and leaves the effect alone when the
        // method has a parent.
        if (!parent->effectObject && parent->effectDescription)
            parent->effectObject.set(ETTObject::Construct(parent->effectDescription.get()));
        method->effectObject = parent->effectObject;
    } else if (!method->effectObject && method->effectDescription) {
        method->effectObject.set(ETTObject::Construct(method->effectDescription.get()));
    }
    if (!method->pcodeToUse) buildTable(method, owner != nullptr);
    ETTObject* effect = method->effectObject.get();
    return effect ? effect->SlotCount() : 0;
}

// The parent's effect object shows whether the parent can be copied yet. Until it exists the
// instance has no PCode or table, and RunPCode refuses it.
void RenderMethod::InitFromParent(RenderMethod* instance, RenderMethod* parent) {
    *instance = RenderMethod{};
    instance->instance = 1;
    instance->parent.set(parent);
    instance->techniqueSelector = -1;
    if (parent && parent->effectObject) {
        CopyFromParent(instance);
    } else {
        instance->next.set(gPending);
        gPending = instance;
    }
}

// Shares the parent's descriptions, names, effect and stream block, but takes its own copy of the
// PCode. Dynamic operations keep their buffer addresses in their operand words, so instances
// sharing one block would overwrite each other's.
void RenderMethod::CopyFromParent(RenderMethod* instance) {
    RenderMethod* parent = instance->parent.get();
    if (!parent) return;
    instance->effectDescription = parent->effectDescription;
    instance->isStatic = parent->isStatic;
    instance->variableNames = parent->variableNames;
    instance->effectObject = parent->effectObject;
    instance->streamData = parent->streamData;
    instance->techniqueSelector = parent->techniqueSelector;
    instance->owner = parent->owner;
    instance->name = parent->name;
    if (const uint32_t* source = parent->pcode.get()) {
        const uint32_t words = blockWords(source);
        // Three words are added to the count: the size word in front and the closing pair. For 10
        // words of operations that is 52 bytes, of which the 12 words after the size word are
        // copied from the parent.
        const uint32_t bytes = (words + 3) * 4;
        auto* copy = static_cast<uint32_t*>(
            Alloc(bytes, "QVGL::RenderMethod(RenderMethod &parent) allocating PCode block"));
        // Without the copy no table is built either, so the instance has no slots and cannot be
        // drawn.
        if (!copy) return;
        copy[0] = bytes;
        std::memcpy(copy + 1, source, size_t(words + 2) * 4);
        instance->pcode.set(copy + 1);
    }
    buildTable(instance, false);
}

// Only instances that hold a PCode copy are freed; other methods pass through untouched.
// FreeInstance clears the pcode word, so releasing the same instance twice does nothing the second
// time.
void RenderMethod::Release(RenderMethod* instance) {
    if (instance && instance->instance && instance->pcode) FreeInstance(instance);
}

void RenderMethod::FreeInstance(RenderMethod* instance) {
    const uint32_t slots = instance->SlotCount();
    // The table entries point into the PCode copy, so the dynamic buffers must be released before
    // that copy is freed.
    for (uint32_t i = 0; i < slots; ++i)
        releaseDynamicOperands(instance->Section(i));
    if (instance->streamData && !instance->isStatic) releaseAllStreams(instance);
    instance->streamData.word = 0;
    if (uint32_t* pcode = instance->pcode.get()) Free(pcode - 1, pcode[-1]);
    instance->pcode.word = 0;
    freeTable(instance);
}

// Ends a prepared method, but frees neither the record nor its PCode. The order matters:
// releaseAllStreams asks the effect object for section indices and the table for the slot count,
// so both are given up after it.
void RenderMethod::Destroy(RenderMethod* method) {
    if (!method) return;
    const uint32_t slots = method->SlotCount();
    for (uint32_t i = 0; i < slots; ++i)
        releaseDynamicOperands(method->Section(i));
    releaseAllStreams(method);
    if (!method->parent && method->effectObject) {
        ETTObject::Destroy(method->effectObject.get());
        method->effectObject.word = 0;
    }
    freeTable(method);
}

// Makes the buffers of the first slot's section and stores them in its operations. Processor
// variants are selected on the way, and ReleaseStreams selects them again so that it meets the
// same operations.
void RenderMethod::CreateStreams(uint32_t*, uint32_t* section) {
    if (!section) return;
    const bool fixedFunction = fixedFunctionOf(section);
    const bool sectionStatic = HasStaticStream(section);
    walkSection(section, true, [&](uint32_t* op, bool topLevel, uint32_t* group) {
        switch (OpOf(*op)) {
        case OP_STATIC_STREAM:
            createStaticStream(op, fixedFunction);
            break;
        case OP_SKINNED_STREAM:
            createSkinnedStream(op, fixedFunction,
                                topLevel ? sectionStatic : groupHasStaticStream(group));
            break;
        case OP_STATIC_INDICES:
            // Index streams are handled at top level only, here as well as in ShareStreams and
            // ReleaseStreams. A change in one of the three has to be made in all of them.
            if (topLevel) createIndexStream(op, fixedFunction);
            break;
        default:
            break;
        }
    });
}

// Gives a later slot's section its buffers from the first slot's section, which must have been
// through CreateStreams. A buffer is borrowed when it suits this section's vertex processing;
// otherwise the section gets one of its own.
void RenderMethod::ShareStreams(uint32_t*, uint32_t* section, uint32_t* first) {
    if (!section || !first) return;
    const bool fixedFunction = fixedFunctionOf(section);
    const bool hardware = fixedFunction ? PC::HasHardwareTransform() : PC::UsesVertexShaders();
    walkSection(section, true, [&](uint32_t* op, bool topLevel, uint32_t*) {
        const uint32_t code = OpOf(*op);
        if (code == OP_STATIC_STREAM) {
            // Static streams are matched by stream number because a section can have several.
            // Skinned and index streams take the first one found.
            uint32_t* source = findOp(first, OP_STATIC_STREAM, op[SO_STREAM], true);
            auto* table = source ? At<StreamEntry>(source[SO_BUFFER]) : nullptr;
            if (!table) return;
            VertexBuffer* vb0 = table[0].buffer.get();
            VertexBuffer* variant = MakeProcessingVariant(vb0, fixedFunction);
            // No variant means that the first section's table is used as it stands. Ownership 0
            // keeps ReleaseStreams from freeing it through this section too.
            if (!variant) {
                op[SO_BUFFER] = source[SO_BUFFER];
                op[SO_OWNED] = 0;
                return;
            }
            // The count comes from this operation while table[k] belongs to the first section's,
            // so both operations must ask for the same number of copies.
            const uint32_t entries = absCopies(op[SO_COPIES]);
            auto* mine =
                static_cast<StreamEntry*>(Alloc(entries * uint32_t(sizeof(StreamEntry)), nullptr));
            if (!mine) {
                ReleaseVertexBuffer(&variant, op[SO_STREAM]);
                return;
            }
            mine[0] = StreamEntry{0, Ptr32<VertexBuffer>(variant)};
            for (uint32_t k = 1; k < entries; ++k) {
                VertexBuffer* other =
                    int32_t(op[SO_COPIES]) < 1
                        ? variant
                        : MakeProcessingVariant(table[k].buffer.get(), fixedFunction);
                mine[k] = StreamEntry{0, Ptr32<VertexBuffer>(other ? other : variant)};
            }
            op[SO_BUFFER] = WordOf(mine);
            op[SO_OWNED] = 1;
        } else if (code == OP_SKINNED_STREAM) {
            uint32_t* source = findOp(first, OP_SKINNED_STREAM, 0, false);
            auto* vb0 = source ? At<DynamicVertexBuffer>(source[SO_BUFFER]) : nullptr;
            if (!vb0) return;
            const bool software = (vb0->usage & port::gpu::USAGE_SOFTWAREPROCESSING) != 0;
            op[SO_DUPLICATE] = source[SO_DUPLICATE];
            op[SO_BASE] = kNone;
            // The two flags are opposites, so unequal values mean a match. Hardware processing
            // (true) with a buffer not made for software (false) is borrowed; hardware with a
            // software buffer gives true and true, and a new buffer is made.
            if (hardware != software) {
                op[SO_BUFFER] = source[SO_BUFFER];
                op[SO_OWNED] = 0;
                return;
            }
            DynamicVertexBuffer* vb =
                CreateDynamicVertexBuffer(vb0->copies, vb0->regionSize, vb0->stride, kDynamicUsage,
                                          op[SO_FVF], vb0->source, fixedFunction, vb0->wholeBuffer);
            op[SO_BUFFER] = vb ? WordOf(vb) : kNone;
            // The coordinates stay with the first section; this one only borrows them.
            op[SO_OWNED] = 2;
        } else if (code == OP_STATIC_INDICES && topLevel) {
            uint32_t* source = findOp(first, OP_STATIC_INDICES, 0, false);
            auto* ib0 = source ? At<IndexBuffer>(source[IO_BUFFER]) : nullptr;
            if (!ib0) return;
            const bool software = (ib0->usage & port::gpu::USAGE_SOFTWAREPROCESSING) != 0;
            if (hardware != software) {
                op[IO_BUFFER] = source[IO_BUFFER];
                op[IO_OWNED] = 0;
                return;
            }
            IndexBuffer* ib =
                CreateIndexBufferFromData(ib0->used, ib0->source, kStaticUsage, fixedFunction);
            op[IO_BUFFER] = ib ? WordOf(ib) : kNone;
            op[IO_OWNED] = 1;
        }
    });
}

// Undoes CreateStreams and ShareStreams for one section. Static, skinned and index buffers are
// released only where the ownership word is set, and the words are cleared afterwards so that a
// repeated call does not release them again.
void RenderMethod::ReleaseStreams(uint32_t*, uint32_t* section) {
    walkSection(section, true, [](uint32_t* op, bool topLevel, uint32_t*) {
        switch (OpOf(*op)) {
        case OP_STATIC_STREAM: {
            auto* table = At<StreamEntry>(op[SO_BUFFER]);
            if (!table || !op[SO_OWNED]) break;
            const int32_t copies = int32_t(op[SO_COPIES]);
            const uint32_t entries = absCopies(op[SO_COPIES]);
            // With copies below 1 the entries all name one buffer, so it is released once. The
            // table is still freed at its full size: copies of -3 mean one release and three
            // entries.
            for (uint32_t k = 0; k < (copies < 1 ? 1 : entries); ++k) {
                VertexBuffer* vb = table[k].buffer.get();
                ReleaseVertexBuffer(&vb, op[SO_STREAM]);
            }
            Free(table, entries * uint32_t(sizeof(StreamEntry)));
            op[SO_BUFFER] = 0;
            op[SO_OWNED] = 0;
            break;
        }
        case OP_DYNAMIC_STREAM:
        case OP_DYNAMIC_STREAM_VAR: {
            auto* vb = At<VertexBuffer>(op[SO_BUFFER]);
            if (vb) ReleaseVertexBuffer(&vb, op[SO_STREAM]);
            op[SO_BUFFER] = kNone;
            break;
        }
        case OP_SKINNED_STREAM: {
            if (!op[SO_OWNED]) break;
            auto* vb = At<DynamicVertexBuffer>(op[SO_BUFFER]);
            ReleaseDynamicVertexBuffer(&vb);
            op[SO_BUFFER] = 0;
            // Only ownership 1 includes the coordinates. A section with 2 borrowed them from the
            // first section, which frees them itself.
            if (op[SO_OWNED] == 1)
                if (void* duplicate = At<void>(op[SO_DUPLICATE])) Free(duplicate, 0);
            op[SO_DUPLICATE] = 0;
            op[SO_OWNED] = 0;
            break;
        }
        case OP_STATIC_INDICES:
            if (topLevel && op[IO_OWNED]) {
                auto* ib = At<IndexBuffer>(op[IO_BUFFER]);
                DestroyIndexBuffer(&ib);
                op[IO_BUFFER] = kNone;
                op[IO_OWNED] = 0;
            }
            break;
        default:
            break;
        }
    });
}

// Copies changed vertex data into the static and skinned streams of the method's sections, for the
// runner's current copy index. It reads the buffer words in the PCode sections, not those in the
// separate stream block.
void RenderMethod::RefreshStreams(RenderMethod* method, VariableBlock* block) {
    if (!method || !block) return;
    uint32_t slots = 1;
    if (method->techniqueSelector >= 0) {
        const auto* selector =
            static_cast<const int16_t*>(block->slots[method->techniqueSelector].data);
        // The selector's second value is the highest slot in use, so 2 refreshes slots 0, 1 and 2.
        // The loop also stops at the end of the table.
        if (selector) slots = uint32_t(selector[1]) + 1;
    }
    const uint32_t copy = Runner::GetCopyIndex();
    for (uint32_t s = 0; s < slots && s < method->SlotCount(); ++s) {
        uint32_t* section = method->Section(s);
        if (!section) continue;
        VariableSlot* current = block->slots;
        // The walk starts behind the header, and the variable slots advance with it by one for
        // each top-level operation, whatever its kind. The block needs a slot for each of them, or
        // the data would be paired with the wrong operation.
        for (uint32_t* p = section + LengthOf(*section); *p != 0 && LengthOf(*p) != 0;
             p += LengthOf(*p), ++current) {
            auto refresh = [&](uint32_t* op, const void* vertexData) {
                const uint32_t code = OpOf(*op);
                const uint32_t stride = op[SO_STRIDE], count = op[SO_COUNT];
                const int32_t copies = int32_t(op[SO_COPIES]);
                if (code == OP_STATIC_STREAM) {
                    auto* table = At<StreamEntry>(op[SO_BUFFER]);
                    if (!table || !vertexData) return;
                    // A stream without separate copies, or with fewer than the current index asks
                    // for, falls back to entry 0.
                    const uint32_t c = copies < 1 || copy >= uint32_t(copies) ? 0 : copy;
                    const uint32_t n = copies < 1 ? 1 : uint32_t(copies);
                    const auto* bytes = static_cast<const uint8_t*>(vertexData);
                    // The caller's data holds n blocks of vertices followed by one flag word per
                    // copy. With stride 32, count 100 and 3 copies, copy 1 starts at byte 3200 and
                    // the flags at byte 9600. The flags are written to below, so the data must be
                    // writable.
                    auto* flags = const_cast<uint32_t*>(
                        reinterpret_cast<const uint32_t*>(bytes + size_t(n) * stride * count));
                    VertexBuffer* vb = table[c].buffer.get();
                    // Bit 0 of the flag marks a copy whose vertices have changed. It is cleared
                    // further down, so the copy is not uploaded again until the bit is set once
                    // more.
                    if (!vb || !vb->buffer || !(flags[c] & 1)) return;
                    uint8_t* out = nullptr;
                    if (vb->buffer->Lock(stride * table[c].baseVertexIndex, stride * count, &out,
                                         0) == 0 &&
                        out) {
                        std::memcpy(out, bytes + size_t(c) * stride * count,
                                    size_t(stride) * count);
                        vb->buffer->Unlock();
                    }
                    flags[c] &= ~1u;
                } else if (code == OP_SKINNED_STREAM) {
                    auto* vb = At<DynamicVertexBuffer>(op[SO_BUFFER]);
                    auto* duplicate = At<uint8_t>(op[SO_DUPLICATE]);
                    const auto* source = At<const uint8_t>(op[SO_DATA]);
                    if (!vb || !duplicate || !source) return;
                    const bool normals = (op[SO_FVF] & port::gpu::FVF_NORMAL) != 0;
                    // The duplicate is packed into records of 32 bytes with normals or 16 without,
                    // while the source keeps the stream's own stride. In copy 1 of 100 vertices,
                    // vertex 5 with a normal goes to byte (100 + 5) * 32 = 3360.
                    const uint32_t record = normals ? 32 : 16;
                    const uint32_t n = copies < 1 ? 1 : uint32_t(copies);
                    for (uint32_t c = 0; c < n; ++c) {
                        // With normals and several copies only the current copy is rewritten;
                        // without normals every copy receives the new vertices.
                        if (normals && vb->copies > 1 && c != copy) continue;
                        for (uint32_t v = 0; v < count; ++v)
                            std::memcpy(duplicate + (size_t(c) * count + v) * record,
                                        source + size_t(v) * stride, record);
                    }
                    vb->MarkDirty(int32_t(copy));
                }
            };
            const uint32_t code = OpOf(*p);
            if (code == OP_STATIC_STREAM) refresh(p, current->data);
            if (code == OP_SKINNED_STREAM) refresh(p, nullptr);
            // Nested operations have no variable slots of their own, since the whole group takes
            // one. Their vertex data comes from the operation's data word instead.
            if (code == OP_GROUP || code == OP_GROUP_INDEXED) {
                uint32_t* end = p + LengthOf(*p);
                for (uint32_t* q = p + 1; q < end && *q != 0; q += StepOf(*q))
                    if (OpOf(*q) == OP_STATIC_STREAM || OpOf(*q) == OP_SKINNED_STREAM)
                        refresh(q, At<const void>(q[SO_DATA]));
            }
        }
    }
}

// Acts only when the method's next link equals the remembered one; a call with a different link
// just remembers it. The change is made in the PCode itself and is not undone here. A position
// below 1 changes nothing.
void RenderMethod::SilenceSharedUploads(RenderMethod* method, int32_t position) {
    if (!method) return;
    if (method->next.word != gLastNextLink) {
        gLastNextLink = method->next.word;
        return;
    }
    uint32_t* p = method->pcode.get();
    if (!p) return;
    while (!(p[0] == 0 && LengthOf(p[1]) == 0)) {
        const uint32_t op = OpOf(*p);
        const uint32_t step = UploadScanStep(*p);
        // The replacement keeps the operation's length, so the operations behind it are still
        // found when the block is walked.
        if (*p != 0 && (op == 2 || op == 10 || op == 12) && position >= 1)
            *p = Word(OP_NOP, LengthOf(*p));
        p += step;
    }
}

RenderMethod* RenderMethod::BuiltInList() {
    return gBuiltIns;
}
RenderMethod* RenderMethod::PendingList() {
    return gPending;
}

// Prepares the built-ins before it completes the pending instances, because CopyFromParent takes
// over the parent's effect object, which Prepare makes.
void RenderMethod::PrepareAll() {
    BuiltIn("Gouraud"); // makes the built-ins when they do not exist yet
    for (RenderMethod* m = gBuiltIns; m; m = m->next.get())
        if (!m->pcodeToUse) Prepare(m, nullptr);
    RenderMethod* pending = gPending;
    // The list is detached before it is worked through. Each next link is read before it is
    // cleared, or the rest of the list would be lost.
    gPending = nullptr;
    while (pending) {
        RenderMethod* next = pending->next.get();
        pending->next.word = 0;
        CopyFromParent(pending);
        pending = next;
    }
}

// Drops the list heads without touching the records, whose next links keep their old values. A
// record has to be initialised again before it rejoins a list.
void ForgetRenderMethodLists() {
    gBuiltIns = nullptr;
    gPending = nullptr;
    gLastNextLink = 0;
}

// Draws with one technique of a prepared method. False means that nothing was run: a missing
// argument, a refused selector or a slot without a section. True means only that the section was
// run, not that each operation succeeded.
bool RunPCode(RenderMethod* method, VariableBlock* block) {
    if (!method || !block) return false;
    Runner::Registers& r = Runner::Get();
    uint32_t slot = 0;
    if (method->techniqueSelector >= 0) {
        const auto* selector =
            static_cast<const int16_t*>(block->slots[method->techniqueSelector].data);
        // The slot comes from the caller's data: one outside the table is refused.
        if (!selector || *selector < 0) return false;
        slot = uint32_t(*selector);
    }
    uint32_t* section = method->Section(slot);
    if (!section) {
        ReportError(0, "INTERNAL ERROR: render method '%s' has no technique for slot %u\n",
                    method->name ? method->name.get() : "?", slot);
        return false;
    }
    // Texture pointers left by the previous run are cleared, so that this one starts without any.
    for (const void*& t : r.stageTextures)
        t = nullptr;
    r.current = r.base = block->slots;
    ETTObject* effect = method->effectObject.get();
    if (effect) effect->currentSlot = slot;
    r.effect = effect;
    // The first variable slot holds four words: index count, vertex count, primitive count and the
    // unchanged-data flag. Without data all four registers become 0 instead of keeping the last
    // run's values.
    const auto* parameters = static_cast<const uint32_t*>(block->slots[0].data);
    r.indexCount = parameters ? parameters[0] : 0;
    r.vertexCount = parameters ? parameters[1] : 0;
    r.primitiveCount = parameters ? parameters[2] : 0;
    r.dataUnchanged = parameters ? parameters[3] : 0;
    r.pc = section;
    // Handlers take no arguments and work from the registers, so these must be complete by now.
    // The header runs through its own handler first, and RunFrom continues with the operation
    // behind it.
    Runner::HandlerOf(OpOf(*r.pc))();
    Runner::RunFrom(section + LengthOf(*section), true);
    return true;
}

// ---- Render-state texts --------------------------------------------------------------------

namespace {
struct StateValue {
    const char* name;
    int32_t value;
};
// Names must match in full, prefix included. Entries with -1 are known names and so raise no
// error, but GeoPrimStateSetFromText passes them on as 0xFFFFFFFF.
const StateValue kStateValues[] = {
    {"QVGL::PT_POINTLIST", 1},
    {"QVGL::PT_LINELIST", 2},
    {"QVGL::PT_LINESTRIP", 3},
    {"QVGL::PT_TRIANGLELIST", 4},
    {"QVGL::PT_TRIANGLESTRIP", 5},
    {"QVGL::PT_TRIANGLEFAN", 6},
    {"QVGL::PT_LINELOOP", -1},
    {"QVGL::PT_QUADLIST", -1},
    {"QVGL::PT_QUADSTRIP", -1},
    {"QVGL::PT_POLYGON", -1},
    {"QVGL::PT_SPRITE", -1},
    {"QVGL::S_FLAT", 0},
    {"QVGL::S_GOURAUD", 1},
    {"QVGL::S_SPECULAR", 2},
    {"QVGL::ABM_OFF", 0},
    {"QVGL::ABM_BLEND", 1},
    {"QVGL::ABM_ADD", 2},
    {"QVGL::ABM_ATTENUATE", 3},
    {"QVGL::ABM_MODULATE", 4},
    {"QVGL::ABM_SUBTRACT", 5},
    {"QVGL::ABM_CUSTOM", 6},
    {"QVGL::ATM_NEVER", 1},
    {"QVGL::ATM_LESS", 2},
    {"QVGL::ATM_EQUAL", 3},
    {"QVGL::ATM_LEQUAL", 4},
    {"QVGL::ATM_GREATER", 5},
    {"QVGL::ATM_GEQUAL", 7},
    {"QVGL::ATM_NOTEQUAL", 6},
    {"QVGL::ATM_ALWAYS", 8},
    {"QVGL::TM_OPAQUE", 0},
    {"QVGL::TM_ALPHA", 1},
    {"QVGL::TM_CHROMAKEY", 2},
    {"QVGL::DTM_NEVER", 1},
    {"QVGL::DTM_LESS", 2},
    {"QVGL::DTM_EQUAL", 3},
    {"QVGL::DTM_LEQUAL", 4},
    {"QVGL::DTM_GREATER", 5},
    {"QVGL::DTM_NOTEQUAL", 6},
    {"QVGL::DTM_GEQUAL", 7},
    {"QVGL::DTM_ALWAYS", 8},
    {"QVGL::TCT_STQ", 0},
    {"QVGL::TCT_UV", 1},
    {"QVGL::CD_CLOCKWISE", 2},
    {"QVGL::CD_COUNTERCLOCKWISE", 3},
    {"QVGL::DBT_NONE", 0},
    {"QVGL::DBT_Z", 1},
    {"QVGL::DBT_W", 2},
};
} // namespace

// An unknown or null text is reported and gives 0. That is also the value of real entries such as
// QVGL::S_FLAT, so a caller cannot detect the error from the result.
int32_t ParseGeoPrimStateValue(const char* text) {
    if (text)
        for (const StateValue& v : kStateValues)
            if (std::strcmp(v.name, text) == 0) return v.value;
    ReportError(0, "INTERNAL ERROR: Invalid GeoPrimState function parameter '%s'\n",
                text ? text : "");
    return 0;
}

// Reads up to the first character that is not a hex digit and accepts a leading 0x: "0x1F" gives
// 31. Null, or text without digits, gives 0.
uint32_t ParseHexValue(const char* text) {
    return text ? uint32_t(std::strtoul(text, nullptr, 16)) : 0;
}

// Applies one named setting from text to the state. A function name that is not listed is ignored
// without a report, unlike an unknown parameter value.
void GeoPrimStateSetFromText(GeoPrimState* state, const char* function, const char* parameter) {
    if (!state || !function) return;
    auto is = [function](const char* name) { return std::strcmp(function, name) == 0; };
    // Parsing is delayed until a branch asks for it. Done up front, it would report an error for
    // parameters such as "true" or a plain number, which are not in the value table.
    auto value = [parameter] { return uint32_t(ParseGeoPrimStateValue(parameter)); };
    if (is("SetPrimitiveType"))
        state->SetPrimitiveType(value());
    else if (is("SetShading"))
        state->SetShading(value());
    else if (is("SetDepthTestMethod"))
        state->SetDepthTestMethod(value());
    else if (is("SetTransparencyMethod"))
        state->SetTransparencyMethod(value());
    else if (is("SetAlphaBlendMode"))
        state->SetAlphaBlendMode(value());
    else if (is("SetAlphaTestMethod"))
        state->SetAlphaTestMethod(value());
    else if (is("SetCullEnable"))
        state->SetCullEnable(parameter && std::strcmp(parameter, "true") == 0);
    else if (is("SetTextureEnable"))
        state->SetTextureEnable(ParseTrue(parameter));
    else if (is("SetAlphaTestEnable"))
        state->SetAlphaTestEnable(ParseTrue(parameter));
    else if (is("SetAlphaCompareValue"))
        state->SetAlphaCompareValue(parameter ? uint32_t(std::strtoul(parameter, nullptr, 10)) : 0);
    else if (is("SetTextureCoordType"))
        (void)value();
    else if (is("SetChromaColour"))
        (void)ParseHexValue(parameter);
}

} // namespace QVGL
