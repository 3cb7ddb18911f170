// Fixed stores of small blocks: a size-class pool carved from one block, and the pose list of the
// animation manager built on it (pose stacks, pose-tree nodes and whole poses).
#pragma once
#include <cstdint>

namespace Animation {

struct Pose;
struct PoseStack;
struct PoseNode;

// Blocks of 4i bytes for class i (1 .. 64), each class a free list inside one block.
class SmallObjectPool {
  public:
    static constexpr int kClasses = 64;

    explicit SmallObjectPool(const char* tag) : tag_(tag) {}
    ~SmallObjectPool() { Destroy(); }
    SmallObjectPool(const SmallObjectPool&) = delete;
    SmallObjectPool& operator=(const SmallObjectPool&) = delete;

    // counts[i] blocks of 4 (i + 1) bytes. Frees a block owned from an earlier set-up first.
    // False when the block cannot be had (the pool is then empty).
    bool Setup(const uint32_t counts[kClasses]);
    // The two steps of Setup for a block that the caller attaches.
    static uint32_t TotalSize(const uint32_t counts[kClasses]);
    void BuildFreeLists(const uint32_t counts[kClasses], void* block, uint32_t size);
    // A block of the size rounded up to 4; a class never borrows from a larger one. An empty
    // class, or a size above the largest class, goes to the general allocator; null when that
    // fails too.
    void* Alloc(uint32_t size);
    // A block of the size's class only: null when the class is empty (no fall-back), or when an
    // alignment above 4 is asked and the class's next block does not have it.
    void* AllocFromClass(uint32_t size, uint32_t alignment = 0);
    // Null does nothing; a block of the pool goes back to its class, any other to the allocator.
    void Free(void* block);
    // The class (1 .. 64) of a block inside the pool block.
    int ClassOf(const void* block) const;
    bool Contains(const void* block) const;
    // Blocks of a class now on its free list.
    uint32_t FreeCount(int sizeClass) const;
    void Destroy();
    void* Base() const { return block_; }

  private:
    void SetLink(void* block, void* next) const;
    void* Link(const void* block) const;
    const char* tag_;
    uint32_t counts_[kClasses] = {};
    void* heads_[kClasses] = {};
    uint32_t ends_[kClasses] = {};
    uint8_t* block_ = nullptr;
    uint32_t size_ = 0;
    bool owned_ = false;
};

// The manager's store of pose stacks (16 bytes), pose-tree nodes (28 bytes) and poses (2448
// bytes): three free lists carved from one block. An exhausted list answers null: it never hands
// out a block that is not there, nor one from elsewhere that its frees could not take back.
class PoseList {
  public:
    static constexpr uint32_t kStacks = 75;
    static constexpr uint32_t kNodes = 600;
    static constexpr uint32_t kPoses = 25;

    PoseList();
    ~PoseList();
    PoseList(const PoseList&) = delete;
    PoseList& operator=(const PoseList&) = delete;
    bool Ok() const { return block_ != nullptr; }

    PoseStack* AllocPoseStack();
    // Releases the stack's four layers first.
    void FreePoseStack(PoseStack* stack);
    PoseNode* AllocPoseNode();
    void FreePoseNode(PoseNode* node);
    Pose* AllocPose();
    // Null does nothing; a pose from elsewhere is left alone.
    void FreePose(Pose* pose);
    // Node words: the node's offset in the store (0 for none).
    uint32_t WordOf(const PoseNode* node) const;
    PoseNode* NodeAt(uint32_t word) const;

    uint32_t FreeStacks() const { return free_[0]; }
    uint32_t FreeNodes() const { return free_[1]; }
    uint32_t FreePoses() const { return free_[2]; }
    // Requests answered null because their list was empty, since the list was made.
    uint32_t Refusals() const { return refusals_; }

  private:
    static constexpr int kClasses = 3;
    void* Take(int cls);
    void Give(int cls, void* block);
    bool Inside(const void* block, int cls) const;
    uint8_t* block_ = nullptr;
    uint32_t head_[kClasses] = {}; // offset + 1 of the first free block, 0 when empty
    uint32_t start_[kClasses + 1] = {};
    uint32_t free_[kClasses] = {};
    uint32_t refusals_ = 0;
};

} // namespace Animation
