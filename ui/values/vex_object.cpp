/*
 * Stores script object members in an open-addressing table and keeps __proto__ and prototype in
 * two fields beside it. VexHash sorts out the special names and passes the others to
 * VexNativeHash, which looks only at a small window of slots and grows when that window has no
 * room. Deleted names leave tombstones, so a search can stop at the first never-used slot.
 * References to collectable values are tagged: destructors leave them alone, and ReleaseMembers
 * gives them back explicitly, because during a sweep the values they point to may already be gone.
 */
#include "ui/values/vex_object.h"

#include "ui/values/vex_host.h"

#include <initializer_list>
#include <new>

namespace {
constexpr uint16_t kVexProtoHash = 27581;    // "__proto__"
constexpr uint16_t kVexPrototypeHash = 1689; // "prototype"

// The probe window around the home slot of a hash: visits the home slot, then forward to the
// forward end, then backward from the slot before home to the backward end. Stops when the
// visitor returns true; returns the slot it stopped at, or -1.
template <class Visitor> int VexHashVisitWindow(uint16_t hash, int capacity, Visitor visit) {
    // The mask works as a remainder only because capacities are powers of two. In tables above 16
    // slots the window has 17 slots, shifted inwards at the edges: with capacity 64, home 20
    // covers 12 to 28, home 60 covers 47 to 63 and home 3 covers 0 to 16. Tables of up to 16 slots
    // are searched whole.
    const int home = hash & (capacity - 1);
    int forwardEnd, backwardEnd;
    if (home > 7) {
        forwardEnd = home + 8 < capacity - 1 ? home + 8 : capacity - 1;
        if (home + 8 > capacity - 1)
            backwardEnd = capacity - 17 > 0 ? capacity - 17 : 0;
        else
            backwardEnd = home - 8;
    } else {
        forwardEnd = capacity > 16 ? 16 : capacity - 1;
        backwardEnd = 0;
    }
    if (visit(home)) return home;
    for (int i = home + 1; i <= forwardEnd; ++i)
        if (visit(i)) return i;
    for (int i = home - 1; i >= backwardEnd; --i)
        if (visit(i)) return i;
    return -1;
}

bool VexHashKeyMatches(const QVStringC& key, const QVStringC& name, uint16_t hash) {
    // Names that share one record are equal without comparing text. Otherwise the hashes are
    // compared first, which spares the slower comparison for most different names.
    if (key.Record() == name.Record()) return true;
    return key.GetHashValue() == hash && key.EqualNoCase(name);
}

VexHashItem* VexHashAllocateItems(int capacity) {
    const size_t bytes = sizeof(VexHashItem) * static_cast<size_t>(capacity);
    auto* items = static_cast<VexHashItem*>(VexHost_allocateZeroed(bytes));
    if (!items) return nullptr;
    for (int i = 0; i < capacity; ++i) {
        new (&items[i]) VexHashItem();
        // Puts the slot into the never-used state. A slot with an empty key would read as a
        // tombstone, and searches could not stop there.
        items[i].key.Invalidate();
        items[i].value = 0;
    }
    return items;
}

void VexHashFreeItems(VexHashItem* items, int capacity) {
    // Destroys the keys but releases no values, so the caller must have released or moved these
    // before.
    for (int i = 0; i < capacity; ++i)
        items[i].~VexHashItem();
    VexHost_freeSized(items, sizeof(VexHashItem) * static_cast<size_t>(capacity));
}

// Places a key into the first never-used slot of its window, without matching (used by growth,
// where every key is distinct). False when the window is full.
bool VexHashPlaceFresh(VexHashItem* items, int capacity, const QVStringC& key, VexTagged value) {
    // Reads the key's hash without computing it, relying on HashSet having done so before it
    // stored the name. The value is copied without counting, so the reference moves with it.
    const int slot = VexHashVisitWindow(key.GetHashValue(), capacity,
                                        [&](int i) { return !items[i].key.IsValid(); });
    if (slot < 0) return false;
    items[slot].key.Validate(key);
    items[slot].value = value;
    return true;
}
} // namespace

bool VexIsProtoName(const QVStringC& name) {
    // The hash test settles nearly every other name without a text comparison.
    return name.UpdateHashValue() == kVexProtoHash && name.EqualNoCase("__proto__");
}

bool VexIsPrototypeName(const QVStringC& name) {
    return name.UpdateHashValue() == kVexPrototypeHash && name.EqualNoCase("prototype");
}

// ---- VexNativeHash ----

VexNativeHash::VexNativeHash(int capacity) : capacity_(8) {
    // The capacity is a power of two of at least 1.
    int c = 1;
    // Rounds up to a power of two: 5 becomes 8 and 100 becomes 128, while 0 or less gives 1 and
    // anything above 65536 gives 65536. The array itself is allocated by the first HashSet.
    while (c < capacity && c < kMaxCapacity)
        c *= 2;
    capacity_ = c;
}

VexNativeHash::~VexNativeHash() {
    if (!items_) return;
    for (int i = 0; i < capacity_; ++i) {
        VexHashItem& item = items_[i];
        // Only counted, untagged values are released here. A tagged one may already have been
        // deleted by the sweep that is destroying this table, so touching it could reach freed
        // memory.
        if (item.value > 1 && !VexTagged_isCollectable(item.value))
            VexTagged_value(item.value)->Release();
        item.value = 0;
        if (item.key.IsValid()) item.key.Invalidate();
    }
    VexHashFreeItems(items_, capacity_);
    items_ = nullptr;
}

bool VexNativeHash::FirstAllocation() {
    if (items_) return true;
    items_ = VexHashAllocateItems(capacity_);
    return items_ != nullptr;
}

// The returned item points into the array, so it must not be kept across a HashSet, which may grow
// the table and free that array.
VexHashItem* VexNativeHash::HashFindKey(const QVStringC& name) const {
    if (!items_) return nullptr;
    const uint16_t hash = name.UpdateHashValue();
    VexHashItem* found = nullptr;
    VexHashVisitWindow(hash, capacity_, [&](int i) {
        VexHashItem& item = items_[i];
        if (!item.key.IsValid()) return true; // never used: the name is not here
        if (item.key.IsEmpty()) return false; // tombstone
        if (VexHashKeyMatches(item.key, name, hash)) {
            found = &item;
            return true;
        }
        return false;
    });
    return found;
}

bool VexNativeHash::HashSet(const QVStringC& name, VexValue* value) {
    if (!FirstAllocation()) return false;
    const uint16_t hash = name.UpdateHashValue();
    for (;;) {
        int tombstone = -1;
        VexHashItem* target = nullptr;
        bool fresh = false;
        VexHashVisitWindow(hash, capacity_, [&](int i) {
            VexHashItem& item = items_[i];
            if (!item.key.IsValid()) {
                target = &item;
                fresh = true;
                return true;
            }
            if (item.key.IsEmpty()) {
                // Remembers the first tombstone but goes on, because the name may still sit
                // further along the window. Storing it here at once could leave the same name in
                // two slots.
                if (tombstone < 0) tombstone = i;
                return false;
            }
            if (VexHashKeyMatches(item.key, name, hash)) {
                target = &item;
                return true;
            }
            return false;
        });
        if (target && !fresh) {
            VexTagged_store(target->value, value);
            return true;
        }
        // A tombstone is reused only when the window holds neither the name nor a never-used slot.
        // This puts off growth: a full window with one deleted name still takes a new one.
        if (!target && tombstone >= 0) {
            target = &items_[tombstone];
            target->key.Invalidate(); // gives up the tombstone's reference on the empty record
            fresh = true;
        }
        if (target) {
            target->key.Validate(name);
            target->value = 0;
            VexTagged_store(target->value, value);
            return true;
        }
        // Every slot of the window holds another live name. After growth the loop probes again, as
        // the home slot depends on the capacity.
        if (!Grow()) {
            VexHost_trace("Vex: member table full, \"%s\" not stored\n", name.c_str());
            return false;
        }
    }
}

bool VexNativeHash::Grow() {
    // Tries doubled sizes until every live key finds a slot in its window. Tombstones are not
    // carried over, so growth also cleans them out. The old array stays in use until a new one is
    // complete, so a failure leaves the table unchanged.
    for (int newCapacity = capacity_ * 2; newCapacity <= kMaxCapacity; newCapacity *= 2) {
        VexHashItem* grown = VexHashAllocateItems(newCapacity);
        if (!grown) return false;
        bool placed = true;
        for (int i = 0; i < capacity_ && placed; ++i) {
            const VexHashItem& item = items_[i];
            if (item.key.IsValid() && !item.key.IsEmpty())
                placed = VexHashPlaceFresh(grown, newCapacity, item.key, item.value);
        }
        if (!placed) {
            // A window of the new table is full too: try the next size. The values were moved
            // without counting, so only the keys are given back.
            for (int i = 0; i < newCapacity; ++i)
                grown[i].value = 0;
            for (int i = 0; i < newCapacity; ++i)
                if (grown[i].key.IsValid()) grown[i].key.Invalidate();
            VexHashFreeItems(grown, newCapacity);
            continue;
        }
        // The values moved with their references; the old keys are released with the array.
        for (int i = 0; i < capacity_; ++i) {
            items_[i].value = 0;
            if (items_[i].key.IsValid()) items_[i].key.Invalidate();
        }
        VexHashFreeItems(items_, capacity_);
        items_ = grown;
        capacity_ = newCapacity;
        return true;
    }
    return false;
}

bool VexNativeHash::HashDelete(const QVStringC& name) {
    VexHashItem* item = HashFindKey(name);
    if (!item) return false;
    // The slot must not become never-used again. If A and B both have home slot 3 and B sits in 4,
    // a null key in 3 would end the search for B too early, while the tombstone lets it pass on.
    item->key.Invalidate();
    item->key.Validate(); // tombstone: the shared empty record
    VexTagged_store(item->value, nullptr);
    return true;
}

void VexNativeHash::ReleaseTagged() {
    if (!items_) return;
    for (int i = 0; i < capacity_; ++i) {
        VexTagged& value = items_[i].value;
        if (value > 1 && VexTagged_isCollectable(value)) {
            VexValue* held = VexTagged_value(value);
            // The field is cleared before the release, since the release may lead back to this
            // table through a cycle and must not find the same reference a second time.
            value = 0;
            held->Release();
        }
    }
}

// ---- VexHash ----

VexHash::~VexHash() {
    // The same rule as for the table's items: collectable values are left to the collector or to
    // an earlier ReleaseMembers.
    if (proto > 1 && !VexTagged_isCollectable(proto)) VexTagged_value(proto)->Release();
    if (prototype > 1 && !VexTagged_isCollectable(prototype)) VexTagged_value(prototype)->Release();
    proto = prototype = 0;
}

VexValue* VexHash::Lookup(const QVStringC& name) const {
    // Looks only at this object's own members; the __proto__ chain is not followed here.
    if (VexHashItem* item = table.HashFindKey(name)) return VexTagged_value(item->value);
    if (VexIsPrototypeName(name)) return Prototype();
    if (VexIsProtoName(name)) return Proto();
    return nullptr;
}

bool VexHash::Set(const QVStringC& name, VexValue* value) {
    if (!value) {
        // A null value removes the member, and this counts as success even if the name was not
        // present.
        Delete(name);
        return true;
    }
    // An empty key marks a tombstone, so an empty name must not enter the table. It is dropped,
    // yet reported as stored.
    if (name.IsEmpty()) return true;
    if (VexIsPrototypeName(name)) {
        VexTagged_store(prototype, value);
        return true;
    }
    if (VexIsProtoName(name)) {
        VexTagged_store(proto, value);
        return true;
    }
    return table.HashSet(name, value);
}

void VexHash::Delete(const QVStringC& name) {
    // The two special names are tried only when the table has no such item, in the same order as
    // in Lookup.
    if (table.HashDelete(name)) return;
    if (VexIsPrototypeName(name))
        VexTagged_store(prototype, nullptr);
    else if (VexIsProtoName(name))
        VexTagged_store(proto, nullptr);
}

void VexHash::ReleaseMembers() {
    table.ReleaseTagged();
    for (VexTagged* field : {&proto, &prototype}) {
        // Untagged values stay in place here and are released by the destructor.
        if (*field > 1 && VexTagged_isCollectable(*field)) {
            VexValue* held = VexTagged_value(*field);
            *field = 0;
            held->Release();
        }
    }
}

// Gives null for empty slots and for values that are not collectable, so the collector follows
// only references to values on its list. With a table of 8 slots, indexes 2 to 9 read items 0 to
// 7; before the first allocation only indexes 0 and 1 can give a value.
VexValue* VexHash::CollectableAt(int index) const {
    VexTagged field = 0;
    if (index == 0)
        field = proto;
    else if (index == 1)
        field = prototype;
    else if (!table.IsEmpty() && index - 2 < table.Capacity())
        field = table.Items()[index - 2].value;
    return VexTagged_isCollectable(field) ? VexTagged_value(field) : nullptr;
}

// ---- objects ----

VexObject* VexObject::Create(uint32_t kind, int capacity) {
    // The inherited operator new is noexcept, so when the host cannot allocate, the constructor is
    // skipped and the result is null. Callers must check for it.
    return new VexObject(kind, capacity);
}

VexNativeFunction* VexNativeFunction::Create(VexNativeCall function) {
    return new VexNativeFunction(function);
}

VexSingletonObject* VexSingletonObject::Create(uint32_t kind) {
    auto* object = new VexSingletonObject(kind);
    if (!object) return nullptr;
    // Singletons are never queued for release and are kept by their root count.
    if (object->IsReleaseAtEnd()) {
        // The object must leave the queue before its flag is cleared, or the list would still hold
        // an entry for an object that no longer says it is queued.
        if (VexValueVector* list = VexReleaseAtEndList()) list->Remove(object);
        object->ClearReleaseAtEnd();
    }
    object->setRefCount(kMaxHeaderRefCount);
    // The root count makes each normal collection mark the object along with what it reaches. A
    // collection at shutdown ignores root counts and deletes it as well.
    object->setGCRoot(1);
    return object;
}
