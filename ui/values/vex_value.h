// Script values: every value a UI script sees is a VexValue with one 32-bit header word and a
// fixed set of virtual operations. Values are reference counted; new values live on the
// release-at-end list until somebody takes a reference, and collectable values (objects,
// functions, display instances) also sit on the garbage collector's list.
#pragma once
#include "ui/values/qv_string.h"

#include <cstddef>
#include <cstdint>

class VexHash;
class VexObject;
class VexCIH;

// The value kinds (6 bits of the header word).
enum VexVirtualFunctionTable_Indices : uint32_t {
    VEX_KIND_STRING = 1,
    VEX_KIND_NONE = 3,
    VEX_KIND_REGISTER = 4,
    VEX_KIND_BOOLEAN = 5,
    VEX_KIND_FLOAT = 6,
    VEX_KIND_INTEGER = 7,
    VEX_KIND_LOOKUP = 8,
    VEX_KIND_NATIVE_FUNCTION = 9,
    VEX_KIND_SCRIPT_FUNCTION = 10,
    VEX_KIND_EXTERN = 11,
    VEX_KIND_CIH_FIRST = 12,
    VEX_KIND_CIH_SPRITE = 13,
    VEX_KIND_CIH_MOVIE = 18,
    VEX_KIND_CIH_EMPTY_LEVEL = 19,
    VEX_KIND_FRAME_STACK = 20,
    VEX_KIND_SOUND = 21,
    VEX_KIND_ARRAY = 22,
    VEX_KIND_MATH = 23,
    VEX_KIND_KEY = 24,
    VEX_KIND_GLOBAL = 25,
    VEX_KIND_SCRIPT_COLOUR = 26,
    VEX_KIND_OBJECT = 27,
    VEX_KIND_PROTOTYPE = 28,
    VEX_KIND_DATE = 29,
    VEX_KIND_MOVIE_CLIP = 30,
    VEX_KIND_MOUSE = 31,
    VEX_KIND_XML_NODE = 32,
    VEX_KIND_XML = 33,
    VEX_KIND_XML_ATTRIBUTES = 34,
    VEX_KIND_LOAD_VARS = 35,
    VEX_KIND_TEXT_FORMAT = 36,
    VEX_KIND_GLOBAL_EXTENSION = 38,
};

class VexValue {
  public:
    static constexpr uint32_t kKindMask = 0x3F;
    static constexpr uint32_t kRootShift = 6;
    static constexpr uint32_t kRootMask = 0xFFu << kRootShift;
    static constexpr uint32_t kMarkBit = 1u << 14;
    static constexpr uint32_t kDefinedBit = 1u << 15;
    static constexpr uint32_t kRefShift = 16;
    static constexpr uint32_t kRefMask = 0xFFFu << kRefShift;
    static constexpr uint32_t kReleaseAtEndBit = 1u << 30;
    static constexpr int kMaxHeaderRefCount = 4095;
    enum CihOnlyTag { CIH_ONLY };

    // Virtual operations, in their fixed slot order.
    virtual void AddRef();
    virtual void Release();
    virtual void Destroy();
    virtual int GetMemberCount() { return 0; }
    virtual VexValue* GetMemberAt(int) { return nullptr; }
    virtual bool IsCollectable() { return false; }
    virtual VexHash* GetMemberHash() { return nullptr; }
    virtual bool IsObject() { return false; }
    virtual VexValue* LookupMember(VexValue* context, const QVStringC& name);
    virtual bool SetMember(VexValue* context, const QVStringC& name, VexValue* value);
    virtual void DeleteThis();
    virtual ~VexValue();
    virtual void PreDestroy() {}
    virtual void ReleaseMembers() {}

    // Header accessors.
    uint32_t Header() const { return header_; }
    uint32_t getVtblIndex() const { return header_ & kKindMask; }
    void setVtblIndex(uint32_t kind) { header_ = (header_ & ~kKindMask) | (kind & kKindMask); }
    // The count of references. Counts above the header's 12 bits are kept exactly beside it,
    // so a value held more than 4095 times is never freed while still referenced.
    int getRefCount() const { return static_cast<int>((header_ & kRefMask) >> kRefShift); }
    int64_t TotalRefCount() const { return getRefCount() + static_cast<int64_t>(extraRefs_); }
    void setRefCount(int n);
    int getGCRoot() const { return static_cast<int>((header_ & kRootMask) >> kRootShift); }
    void setGCRoot(int n) {
        header_ = (header_ & ~kRootMask) | ((static_cast<uint32_t>(n) & 0xFF) << kRootShift);
    }
    // Both stay within 0..255: a carry would reach the mark and defined bits.
    void incGCRoot() {
        if (getGCRoot() < 255) header_ += 1u << kRootShift;
    }
    void decGCRoot() {
        if (getGCRoot() > 0) header_ -= 1u << kRootShift;
    }
    bool getGCMark() const { return (header_ & kMarkBit) != 0; }
    void setGCMark(bool mark) { header_ = mark ? (header_ | kMarkBit) : (header_ & ~kMarkBit); }
    uint32_t getIsDefined() const { return header_ & kDefinedBit; }
    void setIsDefined(int defined) {
        header_ = defined ? (header_ | kDefinedBit) : (header_ & ~kDefinedBit);
    }
    void SetReleaseAtEnd() { header_ |= kReleaseAtEndBit; }
    void ClearReleaseAtEnd() { header_ &= ~kReleaseAtEndBit; }
    bool IsReleaseAtEnd() const { return (header_ & kReleaseAtEndBit) != 0; }

    // Kind tests.
    bool kindDefined(uint32_t kind) const { return getVtblIndex() == kind && getIsDefined(); }
    bool isString() const { return kindDefined(VEX_KIND_STRING); }
    bool isRegister() const { return kindDefined(VEX_KIND_REGISTER); }
    bool isBoolean() const { return kindDefined(VEX_KIND_BOOLEAN); }
    bool isFloat() const { return kindDefined(VEX_KIND_FLOAT); }
    bool isInteger() const { return kindDefined(VEX_KIND_INTEGER); }
    bool isLookup() const { return kindDefined(VEX_KIND_LOOKUP); }
    bool isNativeFunction() const { return kindDefined(VEX_KIND_NATIVE_FUNCTION); }
    bool isScriptFunction() const { return kindDefined(VEX_KIND_SCRIPT_FUNCTION); }
    bool isExtern() const { return kindDefined(VEX_KIND_EXTERN); }
    bool isFrameStack() const { return kindDefined(VEX_KIND_FRAME_STACK); }
    bool isSound() const { return kindDefined(VEX_KIND_SOUND); }
    bool isArray() const { return kindDefined(VEX_KIND_ARRAY); }
    bool isMath() const { return kindDefined(VEX_KIND_MATH); }
    bool isKey() const { return kindDefined(VEX_KIND_KEY); }
    bool isScriptColour() const { return kindDefined(VEX_KIND_SCRIPT_COLOUR); }
    bool isObject() const { return kindDefined(VEX_KIND_OBJECT); }
    bool isPrototype() const { return kindDefined(VEX_KIND_PROTOTYPE); }
    bool isDate() const { return kindDefined(VEX_KIND_DATE); }
    bool isMovieClip() const { return kindDefined(VEX_KIND_MOVIE_CLIP); }
    bool isMouse() const { return kindDefined(VEX_KIND_MOUSE); }
    bool isTextFormat() const { return kindDefined(VEX_KIND_TEXT_FORMAT); }
    bool isNone() const { return getVtblIndex() == VEX_KIND_NONE; }
    bool isXmlNode() const { return getVtblIndex() == VEX_KIND_XML_NODE; }
    bool isXml() const { return getVtblIndex() == VEX_KIND_XML; }
    bool isXmlAttributes() const { return getVtblIndex() == VEX_KIND_XML_ATTRIBUTES; }
    bool isLoadVars() const { return getVtblIndex() == VEX_KIND_LOAD_VARS; }
    bool isUndefined() const { return getIsDefined() == 0; }
    bool isCIH(bool anyState) const {
        const uint32_t k = getVtblIndex();
        return k >= VEX_KIND_CIH_FIRST && k <= VEX_KIND_CIH_EMPTY_LEVEL &&
               (anyState || getIsDefined());
    }

    // Views of the record as its class; they check nothing (test the kind first).
    class VexString* c_string() {
        return reinterpret_cast<class VexString*>(this);
    }
    class VexBoolean* c_boolean() {
        return reinterpret_cast<class VexBoolean*>(this);
    }
    class VexInteger* c_integer() {
        return reinterpret_cast<class VexInteger*>(this);
    }
    class VexFloat* c_float() {
        return reinterpret_cast<class VexFloat*>(this);
    }
    class VexRegister* c_register() {
        return reinterpret_cast<class VexRegister*>(this);
    }
    class VexLookup* c_lookup() {
        return reinterpret_cast<class VexLookup*>(this);
    }
    VexObject* c_object();
    VexCIH* c_cih(bool anyState);

    // Conversions (their rules are visible to scripts).
    static int32_t ToInteger(VexValue* value);
    static float ToFloat(VexValue* value);
    static void ToString(VexValue* value, QVStringC& out);
    // The text and its zero into a buffer of bufferSize bytes; a longer text is cut at a
    // character boundary. False when the text did not fit whole.
    static bool ToText(VexValue* value, char* buffer, size_t bufferSize);
    static bool IsNotNumeric(VexValue* value);
    // The value when it is not null and collectable, else null.
    static VexValue* AsCollectable(VexValue* value) {
        return value && value->IsCollectable() ? value : nullptr;
    }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

  protected:
    explicit VexValue(uint32_t kind);
    VexValue(uint32_t kind, CihOnlyTag);

    uint32_t header_;
    uint32_t extraRefs_ = 0; // references beyond the header's 4095
};

// The member lookups and assignments of the built-in classes, installed per value kind by the
// classes above this layer; the base LookupMember and SetMember answer through them.
using VexMemberLookupHook = VexValue* (*)(VexValue* self, const QVStringC& name);
using VexMemberSetHook = bool (*)(VexValue* self, const QVStringC& name, VexValue* value);
void VexValue_setMemberHooks(uint32_t kind, VexMemberLookupHook lookup, VexMemberSetHook set);

// A growable vector of value pointers through the host's allocation callbacks.
class VexValueVector {
  public:
    explicit VexValueVector(int capacity);
    ~VexValueVector();
    VexValueVector(const VexValueVector&) = delete;
    VexValueVector& operator=(const VexValueVector&) = delete;

    // Appends; a full vector that cannot grow stores nothing and clears the value's
    // release-at-end flag. False when nothing was stored.
    bool PushValue(VexValue* value);
    VexValue* PopValue();
    bool IsVectorFull() const { return count_ >= capacity_; }
    int GetNumValues() const { return count_; }
    int Capacity() const { return capacity_; }
    VexValue* At(int i) const { return array_[i]; }
    void SetGrowable(bool growable) { growable_ = growable; }
    // The processing of the release-at-end list (see VexValue).
    void ReleaseAll();
    void FreeArray();
    void Remove(VexValue* value);
    // Inserts at a position (0..count), moving the later values up; false when it cannot grow.
    bool InsertAt(int index, VexValue* value);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size);

  private:
    bool Grow();
    int capacity_;
    int count_ = 0;
    VexValue** array_ = nullptr;
    bool growable_ = false;
};

// The release-at-end list: made by VexValues_init, processed once a frame by the host and at
// the ends of runs and statements.
VexValueVector* VexReleaseAtEndList();
// Starts the value layer (release list of the given capacity, the undefined value and the extern
// object) over the installed host table; false when the host cannot allocate.
// The release list grows when full (a temporary is never dropped unqueued, a Release never has
// to destroy at once) unless growable is false.
bool VexValues_init(int releaseCapacity, bool growable = true);
// Processes the release list, empties the pools and frees the layer's own records.
void VexValues_shutdown();

// Scalar kinds, pooled on free lists.
class VexBoolean : public VexValue {
  public:
    static VexBoolean* Create(bool value);
    bool GetBool() const { return value_ != 0; }
    void Destroy() override;
    void DeleteThis() override { Destroy(); }
    static void EmptyFreeList();
    static int FreeListLength();

  private:
    VexBoolean() : VexValue(VEX_KIND_BOOLEAN) {}
    uint32_t value_ = 0;
    VexBoolean* nextFree_ = nullptr;
};

class VexInteger : public VexValue {
  public:
    static VexInteger* Create(int32_t value);
    int32_t GetInt() const { return value_; }
    void Destroy() override;
    void DeleteThis() override { Destroy(); }
    static void EmptyFreeList();
    static int FreeListLength();

  private:
    VexInteger() : VexValue(VEX_KIND_INTEGER) {}
    int32_t value_ = 0;
    VexInteger* nextFree_ = nullptr;
};

class VexFloat : public VexValue {
  public:
    static VexFloat* Create(float value);
    float GetFloat() const { return value_; }
    void Destroy() override;
    void DeleteThis() override { Destroy(); }
    static void EmptyFreeList();
    static int FreeListLength();

  private:
    VexFloat() : VexValue(VEX_KIND_FLOAT) {}
    float value_ = 0.0f;
    VexFloat* nextFree_ = nullptr;
};

class VexString : public VexValue {
  public:
    static VexString* Create();
    static VexString* Create(const QVStringC& text);
    void SetText(const char* text) { text_ = QVStringC(text); }
    void SetString(const QVStringC& text) { text_ = text; }
    const QVStringC& GetString() const { return text_; }
    QVStringC& String() { return text_; }
    void Destroy() override;
    void DestroyPooled();
    void DeleteThis() override { Destroy(); }
    static void EmptyFreeList();
    static int FreeListLength();

  private:
    VexString() : VexValue(VEX_KIND_STRING) {}
    QVStringC text_;
    VexString* nextFree_ = nullptr;
};

// References to an interpreter register and to an entry of the active constant pool.
class VexRegister : public VexValue {
  public:
    static VexRegister* Create(int number);
    int Number() const { return number_; }

  private:
    explicit VexRegister(int number) : VexValue(VEX_KIND_REGISTER), number_(number) {}
    int number_;
};

class VexLookup : public VexValue {
  public:
    static VexLookup* Create(int entry);
    int Entry() const { return entry_; }

  private:
    explicit VexLookup(int entry) : VexValue(VEX_KIND_LOOKUP), entry_(entry) {}
    int entry_;
};

// The undefined value and the extern object: single instances that ignore counting.
class VexNone : public VexValue {
  public:
    static VexNone* Get();
    void AddRef() override {}
    void Release() override {}
    VexNone() : VexValue(VEX_KIND_NONE, CIH_ONLY) { setIsDefined(0); }
};

class VexExtern : public VexValue {
  public:
    static VexExtern* Get();
    void AddRef() override {}
    void Release() override {}
    VexExtern() : VexValue(VEX_KIND_EXTERN, CIH_ONLY) { setRefCount(kMaxHeaderRefCount); }
    // Every assignment goes to the host (slot 15) as the name's and the value's texts.
    bool SetMember(VexValue* context, const QVStringC& name, VexValue* value) override;
};

namespace VexExtObject {
VexValue* GetUndefinedValue();
// Argument index of a running native (0 the first, on top of the value stack); the undefined
// value beyond the stack.
VexValue* GetParam(int index);
} // namespace VexExtObject

// Tagged value fields: a value pointer whose bit 0 says the value was collectable when stored;
// 0 is no value. Storing counts a reference on the new value and releases the old one.
using VexTagged = uintptr_t;
void VexTagged_store(VexTagged& field, VexValue* value);
inline VexValue* VexTagged_value(VexTagged field) {
    return reinterpret_cast<VexValue*>(field & ~static_cast<uintptr_t>(1));
}
inline bool VexTagged_isCollectable(VexTagged field) {
    return (field & 1) != 0;
}
