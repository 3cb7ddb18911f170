// The table of named addresses that loaded objects import, and the registries of object
// constructors built on the same table.
#pragma once
#include <cstdint>

namespace QVGL {

struct SymbolEntry {
    void* address;
    char name[1]; // the name's characters and its terminating zero follow
};

class SymbolPool {
  public:
    static constexpr uint32_t kInitialSize = 256;

    void Construct();
    // Inserts a made entry (false when memory runs out growing the table).
    bool Insert(const char* name, SymbolEntry* entry);
    // Makes an entry and inserts it; the entry's copy of the name, or null.
    const char* Add(const char* name, void* address);
    void Remove(const char* name);
    void* Find(const char* name, uint32_t* found) const;
    void Clear();
    void Destroy();
    uint32_t Count() const { return count_; }
    uint32_t Size() const { return size_; }

    static uint32_t Hash(const char* name);

    // The library's entry points on the global pool.
    static const char* AddSymbol(const char* name, void* address);
    static void RemoveSymbol(const char* name);
    static void* FindSymbol(const char* name, uint32_t* found);
    static SymbolPool& Global();

  private:
    uint32_t count_ = 0;
    uint32_t size_ = kInitialSize;
    SymbolEntry** table_ = nullptr;
};

class DynamicLoader;

class ConstructorRegistry {
  public:
    // An object that a loaded file defines is made in place: (object, its loader, its symbol
    // name); its destructor takes the object.
    using ObjectConstructor = void (*)(void* object, DynamicLoader* loader, const char* name);
    using ObjectDestructor = void (*)(void* object);
    // An object allocated for a "RUNTIME_ALLOC::" symbol: (initialiser text, loader, out count,
    // out keep flag, whole symbol name) -> the object or null; destroyed with (object, count)
    // when the keep flag was set.
    using RuntimeConstructor = void* (*)(const char* text, DynamicLoader* loader, uint32_t* count,
                                         uint8_t* keep, const char* name);
    using RuntimeDestructor = void (*)(void* object, uint32_t count);

    // Checks an object a loaded file defines before any object of the file is made: null when
    // it may be constructed, else why not (the file is refused).
    using ObjectCheck = const char* (*)(const void* object, const DynamicLoader* loader);

    bool Register(const char* kind, ObjectConstructor constructor, ObjectDestructor destructor);
    bool RegisterCheck(const char* kind, ObjectCheck check);
    ObjectCheck FindCheck(const char* kind) const {
        return reinterpret_cast<ObjectCheck>(checks_.Find(kind, nullptr));
    }
    bool Register(const char* kind, RuntimeConstructor constructor, RuntimeDestructor destructor);
    void Unregister(const char* kind);
    // The functions registered for the kind, as the type they were registered with (null when
    // none).
    template <class F> F FindConstructor(const char* kind) const {
        return reinterpret_cast<F>(constructors_.Find(kind, nullptr));
    }
    template <class F> F FindDestructor(const char* kind) const {
        return reinterpret_cast<F>(destructors_.Find(kind, nullptr));
    }
    void Destroy();

    // Objects constructed when a loaded file's objects are made, and those allocated at run
    // time ("RUNTIME_ALLOC::" symbols).
    static ConstructorRegistry& Objects();
    static ConstructorRegistry& Runtime();

  private:
    SymbolPool constructors_, destructors_, checks_;
};

} // namespace QVGL
