/*
 * Keeps the fixed block of slots that playback instances live in, and ends an instance when its
 * last count goes. Free slots form a list threaded through their own first four bytes, while a
 * separate array holds a tag and a serial for each slot. Create must run before the first instance
 * is made; Alloc pops the list head, Free pushes a slot back, and Resolve compares serials to tell
 * a slot's present instance from a former one.
 */
#include "anim/instances/sequence_instance.h"

#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"

#include <cstring>

#if defined(PITCHSIDE_ASAN)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer a free slot is poisoned past its link, so touching it there through
// a stale pointer is reported.
#define SLOT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SLOT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SLOT_POISON(p, n) ((void)(p), (void)(n))
#define SLOT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace sequence_instance_detail {
Animation::SequenceInstancePool* gPool = nullptr;

uint32_t& link(uint8_t* slot) {
    return *reinterpret_cast<uint32_t*>(slot);
}
} // namespace sequence_instance_detail

namespace Animation {

bool SequenceInstancePool::Create(uint32_t count, uint32_t slotSize) {
    using sequence_instance_detail::gPool;
    if (gPool) return true;
    // A handle keeps the slot index in 8 bits, hence at most 256 slots. A multiple of 8 keeps each
    // slot aligned for its instance.
    if (count == 0 || count > 256 || slotSize < 8 || slotSize % 8 != 0) return false;
    void* object = System::AllocTagged("Animation", "SequenceInstancePool object",
                                       int(sizeof(SequenceInstancePool)), 0, 16, 0);
    void* slots =
        System::AllocTagged("Animation", "SequenceInstancePool", int(count * slotSize), 0, 16, 0);
    void* info = System::AllocTagged("Animation", "ANIMALRT:SequenceInstancePool:Info",
                                     int(count * sizeof(Info)), 0, 16, 0);
    if (!object || !slots || !info) {
        MEM_free(object);
        MEM_free(slots);
        MEM_free(info);
        return false;
    }
    SequenceInstancePool* pool = new (object) SequenceInstancePool();
    pool->slots_ = static_cast<uint8_t*>(slots);
    pool->info_ = static_cast<Info*>(info);
    pool->count_ = count;
    pool->slotSize_ = slotSize;
    // The free list chains the slots in address order.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = pool->slots_ + size_t(i) * slotSize;
        // A link is a slot index plus one, with 0 as the end: three slots hold 2, 3 and 0, and the
        // head starts at 1.
        sequence_instance_detail::link(slot) = i + 1 < count ? i + 2 : 0;
        pool->info_[i] = {kFreeTag, 0};
        SLOT_POISON(slot + 4, slotSize - 4);
    }
    pool->freeHead_ = 1;
    gPool = pool;
    return true;
}

void SequenceInstancePool::Destroy() {
    using sequence_instance_detail::gPool;
    if (!gPool) return;
    // Free slots are still poisoned, and the block must be accessible again before the allocator
    // takes it back.
    SLOT_UNPOISON(gPool->slots_, size_t(gPool->count_) * gPool->slotSize_);
    MEM_free(gPool->info_);
    MEM_free(gPool->slots_);
    gPool->~SequenceInstancePool();
    MEM_free(gPool);
    gPool = nullptr;
}

SequenceInstancePool* SequenceInstancePool::Instance() {
    return sequence_instance_detail::gPool;
}

void* SequenceInstancePool::Alloc(int32_t typeTag) {
    // The fixed pool can run dry; the caller then plays nothing.
    if (!freeHead_) return nullptr;
    const uint32_t index = freeHead_ - 1;
    uint8_t* slot = slots_ + size_t(index) * slotSize_;
    SLOT_UNPOISON(slot, slotSize_);
    freeHead_ = sequence_instance_detail::link(slot);
    sequence_instance_detail::link(slot) = 0;
    info_[index] = {typeTag, ++serial_};
    if (++inUse_ > highWater_) highWater_ = inUse_;
    return slot;
}

void SequenceInstancePool::Free(void* slot) {
    const int32_t index = SlotIndex(slot);
    // An address that is no slot start, or a slot already free, is ignored; pushing a free slot
    // twice would make the list loop and give one slot to two instances.
    if (index < 0 || info_[index].typeTag == kFreeTag) return;
    info_[index].typeTag = kFreeTag;
    uint8_t* p = static_cast<uint8_t*>(slot);
    sequence_instance_detail::link(p) = freeHead_;
    freeHead_ = uint32_t(index) + 1;
    --inUse_;
    SLOT_POISON(p + 4, slotSize_ - 4);
}

// A live slot must not be given kFreeTag: Free would then return early and the slot would stay off
// the list.
void SequenceInstancePool::SetTypeTag(void* slot, int32_t typeTag) {
    const int32_t index = SlotIndex(slot);
    if (index >= 0) info_[index].typeTag = typeTag;
}

int32_t SequenceInstancePool::SlotIndex(const void* slot) const {
    const uint8_t* p = static_cast<const uint8_t*>(slot);
    if (!p || p < slots_ || p >= slots_ + size_t(count_) * slotSize_) return -1;
    const size_t offset = size_t(p - slots_);
    // The address has to be the start of a slot: with 592-byte slots, offset 1184 is slot 2 and
    // offset 1188 gives -1.
    return offset % slotSize_ == 0 ? int32_t(offset / slotSize_) : -1;
}

SequenceInstancePool::Info SequenceInstancePool::GetInfo(int32_t index) const {
    return index >= 0 && uint32_t(index) < count_ ? info_[index] : Info{kFreeTag, 0};
}

uint32_t SequenceInstancePool::HandleOf(const void* slot) const {
    const int32_t index = SlotIndex(slot);
    if (index < 0 || info_[index].typeTag == kFreeTag) return 0;
    // Serial 5 in slot 3 gives 0x503.
    return (info_[index].serial & 0xFFFFFFu) << 8 | uint32_t(index);
}

void* SequenceInstancePool::Resolve(uint32_t handle) const {
    const uint32_t index = handle & 0xFFu;
    if (!handle || index >= count_) return nullptr;
    const Info& info = info_[index];
    if (info.typeTag == kFreeTag || (info.serial & 0xFFFFFFu) != handle >> 8) return nullptr;
    return slots_ + size_t(index) * slotSize_;
}

// ---- Instance base -----------------------------------------------------------------------------

SequenceInstance::~SequenceInstance() = default;

void SequenceInstance::EvaluatePose(PoseStack*, EvaluatorCaches*, bool) {}

SequenceInstanceRef SequenceInstance::CreateNext() {
    return SequenceInstanceRef();
}

void SequenceInstance::End() {
    // The destructor runs first because Free writes the list link over the start of the object;
    // afterwards the pointer serves only as an address.
    this->~SequenceInstance();
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance()) pool->Free(this);
}

} // namespace Animation
