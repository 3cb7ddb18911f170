// The store of the graphics library's animation allocations while the animation manager lives:
// the size classes of "Animation::Qvgl5" (blocks of 4 to 256 bytes) carved from one block of the
// pointer cage, which the library's records require. Larger blocks, blocks of a class that is
// empty and aligned requests that the class's next block does not meet go to the cage itself.
#pragma once
#include "anim/pose/pose_list.h"
#include "gfx/core/core_memory.h"

#include <cstdint>

namespace Animation {

class EvaluatorStore final : public QvglCore::Allocator {
  public:
    // Blocks per size class (index i: 4 (i + 1) bytes).
    static const uint32_t* Counts();

    void* Alloc(uint32_t size, const QvglCore::AllocAttr* attributes) override;
    void Free(void* block, uint32_t size) override;
    void AddRef() override { ++references_; }
    // The store goes with its last reference, or, when blocks of it are still out then, with
    // the last of them.
    void Release() override;

    bool Ok() const { return pool_.Base() != nullptr; }
    const SmallObjectPool& Pool() const { return pool_; }
    // Blocks of the size classes now out.
    int32_t PoolBlocksOut() const { return poolOut_; }

    // A store with one reference; null when its block cannot be had.
    static EvaluatorStore* Create();

  private:
    EvaluatorStore() = default;
    ~EvaluatorStore();
    SmallObjectPool pool_{"Animation::Qvgl5"};
    int32_t references_ = 1;
    int32_t poolOut_ = 0;
};

// What the manager installs in the library: it hands out the one store with a reference added,
// making it on first use, and drops its own reference when it goes.
class EvaluatorStoreFactory final : public QvglCore::AllocatorFactory {
  public:
    EvaluatorStoreFactory() = default;
    ~EvaluatorStoreFactory();
    EvaluatorStoreFactory(const EvaluatorStoreFactory&) = delete;
    EvaluatorStoreFactory& operator=(const EvaluatorStoreFactory&) = delete;
    QvglCore::Allocator* Create(const QvglCore::AllocAttr* configuration, int flags) override;
    EvaluatorStore* Store() const { return store_; }

  private:
    EvaluatorStore* store_ = nullptr;
};

} // namespace Animation
