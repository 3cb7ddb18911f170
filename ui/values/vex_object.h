// Script objects and their member tables: an open-addressing table from member name to value,
// probed in a small window around the home slot, matched without regard to ASCII case, with the
// two distinguished references __proto__ and prototype kept beside it.
#pragma once
#include "ui/values/vex_gc.h"

struct VexHashItem {
    QVStringC key; // invalid (null): never used; the shared empty record: deleted (tombstone)
    VexTagged value;
};

class VexNativeHash {
  public:
    // Growth stops here: with 16-bit name hashes a larger table spreads names no further.
    static constexpr int kMaxCapacity = 65536;

    explicit VexNativeHash(int capacity);
    ~VexNativeHash();
    VexNativeHash(const VexNativeHash&) = delete;
    VexNativeHash& operator=(const VexNativeHash&) = delete;

    int Capacity() const { return capacity_; }
    VexHashItem* Items() const { return items_; }
    bool IsEmpty() const { return items_ == nullptr; }
    bool FirstAllocation();
    // The item holding the name (its hash must be computed), or null.
    VexHashItem* HashFindKey(const QVStringC& name) const;
    // Inserts or replaces; false when the name cannot be placed (allocation failure, or a full
    // window at the largest capacity).
    bool HashSet(const QVStringC& name, VexValue* value);
    // Makes the name's slot a tombstone; false when it is not in the table.
    bool HashDelete(const QVStringC& name);
    // Releases the collectable (tagged) values and clears their fields.
    void ReleaseTagged();

  private:
    bool Grow();
    int capacity_;
    VexHashItem* items_ = nullptr;
};

// The member block of an object.
class VexHash {
  public:
    explicit VexHash(int capacity = 8) : table(capacity) {}
    ~VexHash();
    VexHash(const VexHash&) = delete;
    VexHash& operator=(const VexHash&) = delete;

    VexValue* Lookup(const QVStringC& name) const;
    // A null value deletes the member; false when the member could not be stored.
    bool Set(const QVStringC& name, VexValue* value);
    void Delete(const QVStringC& name);
    void ReleaseMembers();
    VexValue* Proto() const { return VexTagged_value(proto); }
    VexValue* Prototype() const { return VexTagged_value(prototype); }
    // Member slots as the collector walks them: 0 __proto__, 1 prototype, 2.. the items.
    int SlotCount() const { return table.IsEmpty() ? 2 : table.Capacity() + 2; }
    VexValue* CollectableAt(int index) const;

    VexNativeHash table;
    VexTagged proto = 0;
    VexTagged prototype = 0;
};

// True for the two names kept beside the table (case ignored); the name's hash is computed.
bool VexIsProtoName(const QVStringC& name);
bool VexIsPrototypeName(const QVStringC& name);

class VexObject : public VexCollectableValue {
  public:
    static VexObject* Create(uint32_t kind = VEX_KIND_OBJECT, int capacity = 8);

    int GetMemberCount() override { return hash_.SlotCount(); }
    VexValue* GetMemberAt(int index) override { return hash_.CollectableAt(index); }
    VexHash* GetMemberHash() override { return &hash_; }
    bool IsObject() override { return true; }
    void ReleaseMembers() override { hash_.ReleaseMembers(); }

    VexValue* Lookup(const QVStringC& name) const { return hash_.Lookup(name); }
    bool Set(const QVStringC& name, VexValue* value) { return hash_.Set(name, value); }
    void setProto(VexValue* value) { VexTagged_store(hash_.proto, value); }
    void setPrototype(VexValue* value) { VexTagged_store(hash_.prototype, value); }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }

    // The value a bare name denotes from a scope (keywords, own members, the __proto__ chain,
    // the global extension object, _global); target defaults to the scope object.
    static VexValue* ResolveName(VexValue* scope, const QVStringC& name,
                                 VexValue* target = nullptr);
    static bool IsMovieClipDerived(VexValue* value);
    // The variables text of the members (name=value joined by "&", names and values escaped so
    // that VexParseQueryPair gives them back), without __proto__ and prototype.
    static QVStringC MembersToText(VexValue* value);
    static QVStringC ComponentParamsToText(VexValue* value);

  protected:
    VexObject(uint32_t kind, int capacity) : VexCollectableValue(kind), hash_(capacity) {}

    VexHash hash_;
    uint32_t flags_ = 0;
};

// A script-callable native: called with (this object, argument count), reads its arguments from
// the interpreter's stack and returns a value.
using VexNativeCall = VexValue* (*)(VexValue* self, int argumentCount);

class VexNativeFunction : public VexObject {
  public:
    static VexNativeFunction* Create(VexNativeCall function);
    VexNativeCall Function() const { return function_; }

  private:
    explicit VexNativeFunction(VexNativeCall function)
        : VexObject(VEX_KIND_NATIVE_FUNCTION, 8), function_(function) {}
    VexNativeCall function_;
};

// The built-in singletons (Math, Key, Mouse, _global, the global extension object): objects that
// ignore counting and are kept alive by a root count of 1.
class VexSingletonObject : public VexObject {
  public:
    static VexSingletonObject* Create(uint32_t kind);
    void AddRef() override {}
    void Release() override {}

  private:
    explicit VexSingletonObject(uint32_t kind) : VexObject(kind, 8) {}
};

// The kind-checked view of a value as an object with a member hash (null when it has none).
inline VexObject* VexValue::c_object() {
    return static_cast<VexObject*>(this);
}
