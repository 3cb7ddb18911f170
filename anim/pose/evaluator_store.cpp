/*
 * Serves small allocations from the size classes of one cage block and passes to the cage what the
 * pool does not take. Free asks the pool whether an address is its own, so the size argument goes
 * unused. The store deletes itself when neither references nor pool blocks remain, whichever runs
 * out last, and its destructor gives the cage block back.
 */
#include "anim/pose/evaluator_store.h"

#include "gfx/core/cage.h"

#include <new>

namespace evaluator_store_detail {

// Blocks per size: the library's strings, small arrays, bindings and evaluator records.
constexpr struct {
    uint32_t bytes, count;
} kSizes[] = {{4, 4},   {12, 16}, {16, 1500}, {20, 300}, {24, 1020}, {28, 24}, {32, 24},
              {36, 16}, {40, 8},  {44, 16},   {48, 16},  {52, 4},    {56, 4},  {64, 12},
              {76, 2},  {96, 2},  {112, 12},  {128, 28}, {168, 2},   {256, 12}};

struct Counts {
    uint32_t c[Animation::SmallObjectPool::kClasses] = {};
    constexpr Counts() {
        // A size maps to index bytes / 4 - 1: 16 goes to index 3, with 1500 blocks. Classes not
        // listed keep zero blocks.
        for (const auto& s : kSizes)
            c[s.bytes / 4 - 1] = s.count;
    }
};
constexpr Counts kTable;

uint32_t alignmentOf(const QvglCore::AllocAttr* a) {
    for (; a; a = a->next)
        if (a->kind == QvglCore::kAttrAlignment) return uint32_t(a->value);
    return 0;
}

} // namespace evaluator_store_detail

namespace Animation {

const uint32_t* EvaluatorStore::Counts() {
    return evaluator_store_detail::kTable.c;
}

EvaluatorStore* EvaluatorStore::Create() {
    const uint32_t total = SmallObjectPool::TotalSize(Counts());
    void* block = CAGE_alloc(total, 16);
    if (!block) return nullptr;
    auto* store = new (std::nothrow) EvaluatorStore();
    if (!store) {
        CAGE_free(block);
        return nullptr;
    }
    store->pool_.BuildFreeLists(Counts(), block, total);
    return store;
}

EvaluatorStore::~EvaluatorStore() {
    // The base is read before the pool is destroyed, because the block is freed afterwards.
    void* block = pool_.Base();
    pool_.Destroy();
    CAGE_free(block);
}

void* EvaluatorStore::Alloc(uint32_t size, const QvglCore::AllocAttr* attributes) {
    const uint32_t alignment = evaluator_store_detail::alignmentOf(attributes);
    if (void* block = pool_.AllocFromClass(size, alignment)) {
        ++poolOut_;
        return block;
    }
    // A request for zero bytes asks for one, and the alignment is at least 16.
    return CAGE_alloc(size ? size : 1, alignment > 16 ? alignment : 16);
}

void EvaluatorStore::Free(void* block, uint32_t) {
    if (!block) return;
    if (pool_.Contains(block)) {
        pool_.Free(block);
        --poolOut_;
        // The store may be gone after this line, so nothing below may touch a member.
        if (references_ == 0 && poolOut_ == 0) delete this;
        return;
    }
    CAGE_free(block);
}

void EvaluatorStore::Release() {
    if (references_ > 0) --references_;
    if (references_ == 0 && poolOut_ == 0) delete this;
}

EvaluatorStoreFactory::~EvaluatorStoreFactory() {
    if (store_) store_->Release();
}

QvglCore::Allocator* EvaluatorStoreFactory::Create(const QvglCore::AllocAttr*, int) {
    if (!store_) store_ = EvaluatorStore::Create();
    if (store_) store_->AddRef();
    return store_;
}

} // namespace Animation
