// Playback instances: the fixed-slot pool they all come from, the interface every kind follows,
// and the counted handles through which they are shared. An instance goes back to the pool when
// its last handle goes.
#pragma once
#include <cstdint>
#include <new>

#include "platform/math_types.h"

namespace Animation {

class Sequence;
class SequenceBank;
class SequenceInstance;
struct PoseStack;
struct EvaluatorCaches;

// Kinds of playback instance (Kind()); the pool tag of a kind is its number, the transition
// node's -1.
enum InstanceKind : int32_t {
    KIND_TRANSITION = 1,
    KIND_CLIP = 2,
    KIND_MOVE_GROUP = 3,
    KIND_DRIBBLE = 4,
    KIND_TRAP = 5,
    KIND_PATH_MOVE_GROUP = 6,
    KIND_INTERCEPT = 7,
    KIND_BRANCHING_CLIP = 8,
    KIND_STEERED_MOVE_GROUP = 9,
    KIND_CONTACT_VARIANT = 10,
    KIND_CONTACT_CHILD = 11,
    KIND_CONTACT_TIMING = 12,
    KIND_MARKING = 13,
};

class SequenceInstancePool {
  public:
    static constexpr uint32_t kSlots = 200;
    // Room for the largest kind, a multiple of 8 so that every slot is aligned for it.
    static constexpr uint32_t kSlotBytes = 592;
    // The tag of a free slot; no kind uses it.
    static constexpr int32_t kFreeTag = 0;

    struct Info {
        int32_t typeTag;
        uint32_t serial;
    };

    // Makes the process-wide pool (a second call keeps the first); false when no memory.
    static bool Create(uint32_t count, uint32_t slotSize);
    static void Destroy();
    static SequenceInstancePool* Instance();

    // Takes the head of the free list and stamps it with the tag and a new serial; null when
    // every slot is in use.
    void* Alloc(int32_t typeTag);
    void Free(void* slot);
    void SetTypeTag(void* slot, int32_t typeTag);

    // Slot index of an address inside the slot block, -1 outside it.
    int32_t SlotIndex(const void* slot) const;
    Info GetInfo(int32_t index) const;
    // A 32-bit word naming a live instance: the serial's low 24 bits, then the slot index in the
    // low 8 bits. Resolve refuses a word whose slot has been freed or used again since.
    uint32_t HandleOf(const void* slot) const;
    void* Resolve(uint32_t handle) const;

    uint32_t Count() const { return count_; }
    uint32_t SlotSize() const { return slotSize_; }
    uint32_t InUse() const { return inUse_; }
    uint32_t HighWater() const { return highWater_; }

  private:
    uint32_t freeHead_ = 0; // slot index + 1, 0 when every slot is in use
    uint8_t* slots_ = nullptr;
    uint32_t count_ = 0;
    uint32_t slotSize_ = 0;
    uint32_t highWater_ = 0;
    uint32_t inUse_ = 0;
    uint32_t serial_ = 0;
    Info* info_ = nullptr;
};

// A counted handle: while it points at an instance it holds one count of it.
class SequenceInstanceRef {
  public:
    // Every step copies, moves and drops handles many times over, so these are inline; only the
    // end of an instance leaves the header.
    SequenceInstanceRef() = default;
    explicit SequenceInstanceRef(SequenceInstance* instance);
    SequenceInstanceRef(const SequenceInstanceRef& other);
    SequenceInstanceRef(SequenceInstanceRef&& other) noexcept : instance_(other.instance_) {
        other.instance_ = nullptr;
    }
    SequenceInstanceRef& operator=(const SequenceInstanceRef& other) {
        Assign(other);
        return *this;
    }
    SequenceInstanceRef& operator=(SequenceInstanceRef&& other) noexcept;
    ~SequenceInstanceRef() { Release(); }

    // Takes a count of the other's instance first, then drops the one held.
    void Assign(const SequenceInstanceRef& other);
    void Release();
    SequenceInstance* Get() const { return instance_; }
    SequenceInstance* operator->() const { return instance_; }
    explicit operator bool() const { return instance_ != nullptr; }

  private:
    SequenceInstance* instance_ = nullptr;
};

class SequenceInstance {
  public:
    // Ends the instance; its slot goes back to the pool when the last count goes.
    virtual ~SequenceInstance();
    virtual void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers);
    virtual void Advance(float dt) = 0;
    virtual void Place(const Vector3& position, float facing) = 0;
    virtual SequenceInstanceRef CreateNext();
    virtual float BlendOutTime() const { return 0.0f; }
    virtual float ExitFacing() const { return 0.0f; }
    virtual uint16_t BlendCurve() const { return 0; }
    virtual float Rate() const { return 1.0f; }
    virtual const Animation::Sequence* GetSequence() const = 0;
    virtual float Speed() const = 0;
    virtual float TravelDirection() const = 0;
    virtual float Phase() const { return 0.0f; }
    virtual float Facing() const { return facing_; }
    virtual float Time() const { return 0.0f; }
    virtual bool SequenceId(uint32_t* out) const = 0;
    virtual float TimeLeft() const { return 3.4028235e38f; }
    virtual int32_t PlayClass() const = 0;
    virtual int32_t Kind() const = 0;
    virtual Vector3 Position() const { return position_; }
    virtual void SetPosition(const Vector3& v) { position_ = v; }
    virtual void SetFacing(float f) { facing_ = f; }
    virtual bool UsesBank(const SequenceBank* bank) const = 0;

    void AddRef() { ++refs_; }
    // Drops one count; at 0 the instance ends and its slot is freed.
    void Release() {
        if (--refs_ <= 0) End();
    }
    int32_t RefCount() const { return refs_; }

  private:
    // Destroys the instance and frees its slot.
    void End();

  protected:
    SequenceInstance() = default;
    SequenceInstance(const SequenceInstance&) = delete;
    SequenceInstance& operator=(const SequenceInstance&) = delete;

    Vector3 position_ = {0.0f, 0.0f, 0.0f};
    float facing_ = 0.0f;
    int32_t refs_ = 0;
};

inline SequenceInstanceRef::SequenceInstanceRef(SequenceInstance* instance) : instance_(instance) {
    if (instance_) instance_->AddRef();
}

inline SequenceInstanceRef::SequenceInstanceRef(const SequenceInstanceRef& other)
    : instance_(other.instance_) {
    if (instance_) instance_->AddRef();
}

inline SequenceInstanceRef& SequenceInstanceRef::operator=(SequenceInstanceRef&& other) noexcept {
    if (this != &other) {
        SequenceInstance* old = instance_;
        instance_ = other.instance_;
        other.instance_ = nullptr;
        if (old) old->Release();
    }
    return *this;
}

inline void SequenceInstanceRef::Assign(const SequenceInstanceRef& other) {
    SequenceInstance* next = other.instance_;
    // The same instance again (as a controller's running group mostly is): the counts stay.
    if (next == instance_) return;
    if (next) next->AddRef();
    SequenceInstance* old = instance_;
    instance_ = next;
    if (old) old->Release();
}

inline void SequenceInstanceRef::Release() {
    SequenceInstance* old = instance_;
    instance_ = nullptr;
    if (old) old->Release();
}

// Takes a slot and constructs a kind in it; an empty handle when the pool has no slot.
template <class T, class... Args> SequenceInstanceRef MakeInstance(Args&&... args) {
    static_assert(sizeof(T) <= SequenceInstancePool::kSlotBytes, "every kind fits one slot");
    SequenceInstancePool* pool = SequenceInstancePool::Instance();
    void* slot = pool ? pool->Alloc(-1) : nullptr;
    if (!slot) return SequenceInstanceRef();
    return SequenceInstanceRef(new (slot) T(static_cast<Args&&>(args)...));
}

} // namespace Animation
