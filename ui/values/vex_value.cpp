/*
 * Implements the lifetime of script values: counting, deferred destruction, scalar pools and the
 * pointer vector behind the release list. A counted value starts with no references and is queued
 * on that list; Release queues it again when its count returns to zero. ReleaseAll later destroys
 * the queued values that are still unreferenced, which puts scalars into their pools and deletes
 * other kinds. VexValues_init must run first for the queue to exist; without it, a value is
 * destroyed as soon as its last reference goes.
 */
#include "ui/values/vex_value.h"

#include "ui/values/vex_host.h"
#include "ui/values/vex_intern.h"

#include <new>

namespace {
// Null before VexValues_init and after VexValues_shutdown, so users of the list test it. The
// release-at-end bit in a value's header records that the value is queued here.
VexValueVector* g_vexReleaseAtEnd = nullptr;
// Heads of singly linked lists through nextFree_. Waiting records stay constructed, so reusing one
// runs no constructor.
VexBoolean* g_vexFreeBooleans = nullptr;
VexInteger* g_vexFreeIntegers = nullptr;
VexFloat* g_vexFreeFloats = nullptr;
VexString* g_vexFreeStrings = nullptr;

// Queues a value that has just been made or taken from a pool.
void VexQueueNew(VexValue* value) {
    value->SetReleaseAtEnd();
    // When queuing fails the flag must go too, otherwise Release would take the value for queued
    // and never destroy it.
    if (!g_vexReleaseAtEnd || !g_vexReleaseAtEnd->PushValue(value)) value->ClearReleaseAtEnd();
}
} // namespace

VexValueVector* VexReleaseAtEndList() {
    return g_vexReleaseAtEnd;
}

bool VexValues_init(int releaseCapacity, bool growable) {
    // A second call succeeds without effect and ignores its arguments.
    if (g_vexReleaseAtEnd) return true;
    g_vexReleaseAtEnd = new VexValueVector(releaseCapacity > 0 ? releaseCapacity : 1);
    if (!g_vexReleaseAtEnd) return false;
    // Zero capacity shows that the vector exists but its array could not be allocated.
    if (g_vexReleaseAtEnd->Capacity() == 0) {
        delete g_vexReleaseAtEnd;
        g_vexReleaseAtEnd = nullptr;
        return false;
    }
    g_vexReleaseAtEnd->SetGrowable(growable);
    return true;
}

void VexValues_shutdown() {
    VexIntern::Clear();
    // This moves unreferenced scalars into the pools, so the pools are emptied afterwards. The
    // list itself goes last.
    if (g_vexReleaseAtEnd) g_vexReleaseAtEnd->ReleaseAll();
    VexBoolean::EmptyFreeList();
    VexInteger::EmptyFreeList();
    VexFloat::EmptyFreeList();
    VexString::EmptyFreeList();
    delete g_vexReleaseAtEnd;
    g_vexReleaseAtEnd = nullptr;
}

// ---- VexValue ----

VexValue::VexValue(uint32_t kind) : header_((kind & kKindMask) | kDefinedBit) {
    VexQueueNew(this);
}

// Leaves the value off the release list. The static VexNone and VexExtern instances rely on this,
// since ReleaseAll would otherwise try to destroy them.
VexValue::VexValue(uint32_t kind, CihOnlyTag) : header_((kind & kKindMask) | kDefinedBit) {}

VexValue::~VexValue() = default;

// Being noexcept, a failed allocation makes the new expression yield null without running the
// constructor; the Create functions test for that.
void* VexValue::operator new(size_t size) noexcept {
    return VexHost_allocate(size);
}

void VexValue::operator delete(void* block, size_t size) {
    VexHost_freeSized(block, size);
}

void VexValue::setRefCount(int n) {
    // A count outside the header's 12 bits is ignored, not clamped.
    if (n < 0 || n > kMaxHeaderRefCount) return;
    header_ = (header_ & ~kRefMask) | (static_cast<uint32_t>(n) << kRefShift);
    extraRefs_ = 0;
}

void VexValue::AddRef() {
    // The header fills up before extraRefs_ is used: 4097 references are stored as 4095 and 2.
    const int count = getRefCount();
    if (count < kMaxHeaderRefCount)
        header_ += 1u << kRefShift;
    else if (extraRefs_ != UINT32_MAX)
        ++extraRefs_;
}

void VexValue::Release() {
    // Overflow references drain first. From 4095 and 2, two releases empty extraRefs_ and the
    // third brings the header to 4094.
    if (extraRefs_ != 0) {
        // A value held beyond 2^32 times stays for good rather than be freed in use.
        if (extraRefs_ != UINT32_MAX) --extraRefs_;
        return;
    }
    const int count = getRefCount();
    // Subtracting from a zero count would borrow from the flag bits above it.
    if (count == 0) return;
    header_ -= 1u << kRefShift;
    // A value that is still queued must not be queued twice; ReleaseAll will find its count at
    // zero.
    if (count - 1 != 0 || IsReleaseAtEnd()) return;
    SetReleaseAtEnd();
    if (!g_vexReleaseAtEnd || !g_vexReleaseAtEnd->PushValue(this)) {
        ClearReleaseAtEnd();
        Destroy();
    }
}

void VexValue::Destroy() {
    // Both hooks are virtual and must run before delete, while the derived part of the object
    // still exists.
    PreDestroy();
    ReleaseMembers();
    delete this;
}

void VexValue::DeleteThis() {
    delete this;
}

namespace {
// One slot for each of the 64 kinds. Kinds without hooks keep null entries, so their lookups give
// null and their assignments false.
VexMemberLookupHook g_vexLookupHooks[VexValue::kKindMask + 1] = {};
VexMemberSetHook g_vexSetHooks[VexValue::kKindMask + 1] = {};
} // namespace

void VexValue_setMemberHooks(uint32_t kind, VexMemberLookupHook lookup, VexMemberSetHook set) {
    g_vexLookupHooks[kind & VexValue::kKindMask] = lookup;
    g_vexSetHooks[kind & VexValue::kKindMask] = set;
}

VexValue* VexValue::LookupMember(VexValue*, const QVStringC& name) {
    VexMemberLookupHook hook = g_vexLookupHooks[getVtblIndex()];
    return hook ? hook(this, name) : nullptr;
}

bool VexValue::SetMember(VexValue*, const QVStringC& name, VexValue* value) {
    VexMemberSetHook hook = g_vexSetHooks[getVtblIndex()];
    return hook ? hook(this, name, value) : false;
}

// ---- VexValueVector ----

void* VexValueVector::operator new(size_t size) noexcept {
    return VexHost_allocate(size);
}

void VexValueVector::operator delete(void* block, size_t size) {
    VexHost_freeSized(block, size);
}

VexValueVector::VexValueVector(int capacity) : capacity_(capacity > 0 ? capacity : 0) {
    if (capacity_ > 0) {
        array_ = static_cast<VexValue**>(
            VexHost_allocate(sizeof(VexValue*) * static_cast<size_t>(capacity_)));
        if (!array_) capacity_ = 0;
    }
}

VexValueVector::~VexValueVector() {
    FreeArray();
}

void VexValueVector::FreeArray() {
    if (array_) VexHost_freeSized(array_, sizeof(VexValue*) * static_cast<size_t>(capacity_));
    array_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

bool VexValueVector::Grow() {
    // The limit keeps the doubled capacity within int. On failure the old array stays in use.
    if (!growable_ || capacity_ >= (1 << 28)) return false;
    const int newCapacity = capacity_ > 0 ? capacity_ * 2 : 16;
    auto* grown = static_cast<VexValue**>(
        VexHost_allocate(sizeof(VexValue*) * static_cast<size_t>(newCapacity)));
    if (!grown) return false;
    for (int i = 0; i < count_; ++i)
        grown[i] = array_[i];
    if (array_) VexHost_freeSized(array_, sizeof(VexValue*) * static_cast<size_t>(capacity_));
    array_ = grown;
    capacity_ = newCapacity;
    return true;
}

bool VexValueVector::PushValue(VexValue* value) {
    if (count_ >= capacity_ && !Grow()) {
        if (value) value->ClearReleaseAtEnd();
        return false;
    }
    array_[count_++] = value;
    return true;
}

VexValue* VexValueVector::PopValue() {
    if (count_ <= 0) return nullptr;
    return array_[--count_];
}

void VexValueVector::Remove(VexValue* value) {
    // Searches from the end, so of duplicates only the last is removed. The order of the others is
    // kept, and neither count nor flag of the value changes.
    for (int i = count_ - 1; i >= 0; --i) {
        if (array_[i] != value) continue;
        for (int j = i; j + 1 < count_; ++j)
            array_[j] = array_[j + 1];
        --count_;
        return;
    }
}

bool VexValueVector::InsertAt(int index, VexValue* value) {
    if (index < 0 || index > count_) return false;
    // The push only makes room. Inserting x at 1 in a, b, c gives a, b, c, x, then the shift a, b,
    // b, c, and finally a, x, b, c.
    if (!PushValue(value)) return false;
    for (int j = count_ - 1; j > index; --j)
        array_[j] = array_[j - 1];
    array_[index] = value;
    return true;
}

void VexValueVector::ReleaseAll() {
    // The count is read again on each pass because Destroy can release members, which queues them
    // here; they are handled in the same call.
    while (count_ > 0) {
        VexValue* value = array_[--count_];
        if (value->getRefCount() != 0) {
            // Somebody holds the value, so it only leaves the list. With the flag cleared, its
            // last Release can queue it again.
            value->ClearReleaseAtEnd();
            continue;
        }
        value->Destroy();
    }
}

// ---- Scalars ----

#define VEX_SCALAR_POOL(Class, list)                                                               \
    void Class::Destroy() {                                                                        \
        nextFree_ = list;                                                                          \
        list = this;                                                                               \
    }                                                                                              \
    void Class::EmptyFreeList() {                                                                  \
        while (list) {                                                                             \
            Class* record = list;                                                                  \
            list = record->nextFree_;                                                              \
            record->ReleaseMembers();                                                              \
            delete record;                                                                         \
        }                                                                                          \
    }                                                                                              \
    int Class::FreeListLength() {                                                                  \
        int n = 0;                                                                                 \
        for (Class* r = list; r; r = r->nextFree_)                                                 \
            ++n;                                                                                   \
        return n;                                                                                  \
    }

// Destroy links the record into its pool; only EmptyFreeList frees the memory. For VexString the
// generated Destroy is renamed DestroyPooled, so that its own Destroy can drop a large buffer
// first.
VEX_SCALAR_POOL(VexBoolean, g_vexFreeBooleans)
VEX_SCALAR_POOL(VexInteger, g_vexFreeIntegers)
VEX_SCALAR_POOL(VexFloat, g_vexFreeFloats)
#define Destroy DestroyPooled
VEX_SCALAR_POOL(VexString, g_vexFreeStrings)
#undef Destroy
#undef VEX_SCALAR_POOL

void VexString::Destroy() {
    // Pooled strings keep small buffers only.
    if (text_.GetInternalMaxSize() > 33) text_.Clear();
    DestroyPooled();
}

VexBoolean* VexBoolean::Create(bool value) {
    VexBoolean* record = g_vexFreeBooleans;
    if (record) {
        g_vexFreeBooleans = record->nextFree_;
        record->nextFree_ = nullptr;
        // A reused record skips the constructor, which queues new ones, so it is queued here.
        // Either way the caller gets an unreferenced temporary.
        VexQueueNew(record);
    } else {
        record = new VexBoolean();
        if (!record) return nullptr;
    }
    record->value_ = value ? 1 : 0;
    return record;
}

VexInteger* VexInteger::Create(int32_t value) {
    VexInteger* record = g_vexFreeIntegers;
    if (record) {
        g_vexFreeIntegers = record->nextFree_;
        record->nextFree_ = nullptr;
        VexQueueNew(record);
    } else {
        record = new VexInteger();
        if (!record) return nullptr;
    }
    record->value_ = value;
    return record;
}

VexFloat* VexFloat::Create(float value) {
    VexFloat* record = g_vexFreeFloats;
    if (record) {
        g_vexFreeFloats = record->nextFree_;
        record->nextFree_ = nullptr;
        VexQueueNew(record);
    } else {
        record = new VexFloat();
        if (!record) return nullptr;
    }
    record->value_ = value;
    return record;
}

VexString* VexString::Create() {
    VexString* record = g_vexFreeStrings;
    if (record) {
        g_vexFreeStrings = record->nextFree_;
        record->nextFree_ = nullptr;
        // DestroyPooled leaves short texts in place, so the old text is cleared on reuse.
        if (!record->text_.IsEmpty()) record->text_.Clear();
        VexQueueNew(record);
        return record;
    }
    return new VexString();
}

VexString* VexString::Create(const QVStringC& text) {
    VexString* record = Create();
    if (record) record->text_ = text;
    return record;
}

// Registers and lookups have no pool: they inherit the base Destroy, which deletes them.
VexRegister* VexRegister::Create(int number) {
    return new VexRegister(number);
}

VexLookup* VexLookup::Create(int entry) {
    return new VexLookup(entry);
}

VexNone* VexNone::Get() {
    // Built on first use and shared by all callers. AddRef and Release do nothing on it, so it
    // never reaches the release list.
    static VexNone none;
    return &none;
}

VexExtern* VexExtern::Get() {
    static VexExtern externObject;
    return &externObject;
}

VexValue* VexExtObject::GetUndefinedValue() {
    return VexNone::Get();
}

void VexTagged_store(VexTagged& field, VexValue* value) {
    // The new value is counted before the old one is released, so storing the value a field
    // already holds cannot drop its count to zero in between.
    if (value) value->AddRef();
    if (field > 1) VexTagged_value(field)->Release();
    // Alignment leaves bit 0 of the pointer free for the tag: a collectable value at 0x1000 is
    // stored as 0x1001.
    field = value ? (reinterpret_cast<uintptr_t>(value) | (value->IsCollectable() ? 1u : 0u)) : 0;
}
