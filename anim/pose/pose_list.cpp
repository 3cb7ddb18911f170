/*
 * Hands out small blocks from two separate stores, each carved from one allocation, with the free
 * lists threaded through the first word of the free blocks, so freeing a block overwrites that
 * word. SmallObjectPool finds a freed block's class from its address alone, and its Alloc turns to
 * the general allocator when a class is empty. PoseList has three fixed classes, answers null
 * instead and counts the refusal. Neither store takes a lock.
 */
#include "anim/pose/pose_list.h"

#include "anim/pose/pose.h"
#include "anim/pose/pose_tree.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"

#include <cstring>

namespace Animation {

uint32_t SmallObjectPool::TotalSize(const uint32_t counts[kClasses]) {
    uint32_t total = 0;
    for (int i = 0; i < kClasses; ++i)
        total += uint32_t(4 * (i + 1)) * counts[i];
    return total;
}

// The block must hold TotalSize(counts) bytes. Call this on a pool that owns nothing: block_ is
// overwritten without a free, and owned_ is left for Setup to set, so an attached block stays the
// caller's to free.
void SmallObjectPool::BuildFreeLists(const uint32_t counts[kClasses], void* block, uint32_t size) {
    block_ = static_cast<uint8_t*>(block);
    size_ = size;
    uint32_t offset = 0;
    for (int i = 0; i < kClasses; ++i) {
        counts_[i] = counts[i];
        const uint32_t bytes = uint32_t(4 * (i + 1));
        heads_[i] = counts[i] && block_ ? block_ + offset : nullptr;
        for (uint32_t k = 0; block_ && k < counts[i]; ++k) {
            const uint32_t at = offset + k * bytes;
            SetLink(block_ + at, k + 1 < counts[i] ? block_ + at + bytes : nullptr);
        }
        offset += bytes * counts[i];
        // An empty class gets the same end as the class before it; ClassOf relies on that.
        ends_[i] = offset;
    }
}

bool SmallObjectPool::Setup(const uint32_t counts[kClasses]) {
    Destroy();
    const uint32_t total = TotalSize(counts);
    void* block = total ? MEM_alloc(tag_, int(total), 0) : nullptr;
    if (total && !block) {
        const uint32_t none[kClasses] = {};
        BuildFreeLists(none, nullptr, 0);
        return false;
    }
    BuildFreeLists(counts, block, total);
    owned_ = block != nullptr;
    return true;
}

// Free blocks link through their first word: the next block's offset in the pool block plus 1
// (0 ends the list), so that 4-byte blocks hold their link too.
void SmallObjectPool::SetLink(void* block, void* next) const {
    const uint32_t word = next ? uint32_t(static_cast<uint8_t*>(next) - block_) + 1 : 0;
    std::memcpy(block, &word, sizeof word);
}

void* SmallObjectPool::Link(const void* block) const {
    uint32_t word = 0;
    std::memcpy(&word, block, sizeof word);
    return word ? block_ + (word - 1) : nullptr;
}

void* SmallObjectPool::AllocFromClass(uint32_t size, uint32_t alignment) {
    if (size == 0) size = 1;
    // A size of 10 becomes 12 and takes index 2; 257 becomes 260, index 64, which is past the last
    // class.
    const uint32_t rounded = (size + 3) & ~3u;
    const int cls = int(rounded / 4) - 1;
    if (cls >= kClasses || !heads_[cls]) return nullptr;
    void* block = heads_[cls];
    if (alignment > 4 && reinterpret_cast<uintptr_t>(block) % alignment != 0) return nullptr;
    heads_[cls] = Link(block);
    return block;
}

void* SmallObjectPool::Alloc(uint32_t size) {
    if (void* block = AllocFromClass(size)) return block;
    return MEM_alloc(tag_, int(size ? size : 1), 0);
}

bool SmallObjectPool::Contains(const void* block) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    return block_ && p >= block_ && p < block_ + size_;
}

// Finds the highest class that ends at or before the offset; the block is in the next one. With 10
// blocks of 4 bytes, none of 8 and 4 of 12, the ends are 40, 40, 88: offset 52 stops at index 1
// and gives class 3. Scanning from the top is what skips empty classes. The block must lie inside
// the pool.
int SmallObjectPool::ClassOf(const void* block) const {
    const uint32_t offset =
        uint32_t(static_cast<const uint8_t*>(block) - static_cast<const uint8_t*>(block_));
    for (int n = kClasses - 2; n >= 0; --n)
        if (ends_[n] <= offset) return n + 2;
    return 1;
}

void SmallObjectPool::Free(void* block) {
    if (!block) return;
    if (!Contains(block)) {
        MEM_free(block);
        return;
    }
    const int cls = ClassOf(block) - 1;
    SetLink(block, heads_[cls]);
    heads_[cls] = block;
}

uint32_t SmallObjectPool::FreeCount(int sizeClass) const {
    const int cls = sizeClass - 1;
    if (cls < 0 || cls >= kClasses) return 0;
    uint32_t n = 0;
    for (const void* at = heads_[cls]; at; at = Link(at))
        ++n;
    return n;
}

// Return pool blocks before this: afterwards Contains no longer knows them, and Free would pass
// them to MEM_free.
void SmallObjectPool::Destroy() {
    if (owned_) MEM_free(block_);
    owned_ = false;
    block_ = nullptr;
    size_ = 0;
    for (int i = 0; i < kClasses; ++i) {
        counts_[i] = 0;
        heads_[i] = nullptr;
        ends_[i] = 0;
    }
}

namespace pose_list_detail {
constexpr uint32_t kSizes[3] = {16, 28, 2448};
static_assert(sizeof(PoseStack) == 16, "pose stacks are four node words");
static_assert(sizeof(PoseNode) == 28, "pose-tree nodes are seven words");
static_assert(sizeof(Pose) == 2448, "poses are whole");
} // namespace pose_list_detail

using namespace pose_list_detail;

PoseList::PoseList() {
    const uint32_t counts[kClasses] = {kStacks, kNodes, kPoses};
    // The classes start at 0, 1200 and 18000, and the block ends at 79200.
    for (int c = 0; c < kClasses; ++c)
        start_[c + 1] = start_[c] + kSizes[c] * counts[c];
    block_ = static_cast<uint8_t*>(
        System::AllocTagged("Animation", "PoseList", int(start_[kClasses]), 0, 16, 0));
    if (!block_) return;
    // Each list in address order: every block links to the one after it.
    for (int c = 0; c < kClasses; ++c) {
        for (uint32_t k = 0; k < counts[c]; ++k) {
            const uint32_t at = start_[c] + k * kSizes[c];
            // A link is the next block's offset plus 1: the first stack, at 0, holds 17.
            const uint32_t next = k + 1 < counts[c] ? at + kSizes[c] + 1 : 0;
            std::memcpy(block_ + at, &next, sizeof next);
        }
        head_[c] = start_[c] + 1;
        free_[c] = counts[c];
    }
}

PoseList::~PoseList() {
    MEM_free(block_);
}

void* PoseList::Take(int cls) {
    if (!block_) return nullptr;
    if (!head_[cls]) {
        // Only an empty list counts as a refusal; a store without its block returns above.
        ++refusals_;
        return nullptr;
    }
    uint8_t* block = block_ + (head_[cls] - 1);
    std::memcpy(&head_[cls], block, sizeof head_[cls]);
    --free_[cls];
    return block;
}

bool PoseList::Inside(const void* block, int cls) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!block_ || p < block_ + start_[cls] || p >= block_ + start_[cls + 1]) return false;
    // Only the exact start of a block passes, so a pointer into the middle of one never joins a
    // list.
    return (uint32_t(p - block_) - start_[cls]) % kSizes[cls] == 0;
}

void PoseList::Give(int cls, void* block) {
    std::memcpy(block, &head_[cls], sizeof head_[cls]);
    head_[cls] = uint32_t(static_cast<uint8_t*>(block) - block_) + 1;
    ++free_[cls];
}

PoseStack* PoseList::AllocPoseStack() {
    void* block = Take(0);
    if (block) std::memset(block, 0, kSizes[0]);
    return static_cast<PoseStack*>(block);
}

void PoseList::FreePoseStack(PoseStack* stack) {
    if (!stack) return;
    // The layers go first because Give overwrites the stack's first word. A stack from elsewhere
    // has its layers released too, but its memory is left alone.
    PoseStack::ReleaseAll(stack);
    if (Inside(stack, 0)) Give(0, stack);
}

PoseNode* PoseList::AllocPoseNode() {
    void* block = Take(1);
    if (!block) return nullptr;
    std::memset(block, 0, kSizes[1]);
    auto* node = static_cast<PoseNode*>(block);
    node->type = PoseNode::EMPTY;
    return node;
}

void PoseList::FreePoseNode(PoseNode* node) {
    if (!node) return;
    node->type = PoseNode::EMPTY;
    if (Inside(node, 1)) Give(1, node);
}

// Not cleared, unlike stacks and nodes: the pose still holds its old link and earlier contents, so
// the caller must fill it.
Pose* PoseList::AllocPose() {
    return static_cast<Pose*>(Take(2));
}

void PoseList::FreePose(Pose* pose) {
    if (pose && Inside(pose, 2)) Give(2, pose);
}

uint32_t PoseList::WordOf(const PoseNode* node) const {
    // Stacks come first in the block, so no node lies at offset 0.
    return Inside(node, 1) ? uint32_t(reinterpret_cast<const uint8_t*>(node) - block_) : 0;
}

PoseNode* PoseList::NodeAt(uint32_t word) const {
    // Checks the range only, not that the word falls on a node's start or that the node is in use;
    // pass words that came from WordOf.
    if (!word || !block_ || word < start_[1] || word >= start_[2]) return nullptr;
    return reinterpret_cast<PoseNode*>(block_ + word);
}

} // namespace Animation
