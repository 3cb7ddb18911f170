// Links 32-bit little-endian ELF relocatable objects in place (render methods, models): the
// image must lie in the pointer cage, because every address it holds becomes a 32-bit cage word.
// Undefined symbols are resolved against the other loaded files, a caller's resolver, the
// symbol pool and run-time-allocated objects; then the relocations are applied and the typed
// objects of the file are constructed through the constructor registries.
//
// Every section, symbol, relocation and string is checked against the file. A file that fails
// a check, names a symbol nothing defines, or needs a relocation the loader cannot apply is
// refused (false, with the reason sent to the error reporter) and none of its objects is made.
#pragma once
#include <cstdint>

namespace QVGL {

class DynamicLoader;

// (name, out found flag) -> address.
using SymbolResolver = void* (*)(const char* name, uint32_t* found);

struct SymbolInfo {
    const char* name;
    const char* kind; // "" when the symbol has none
    void* address;
    uint32_t own; // 0 for symbols the file imports (resolved from elsewhere)
};

struct LoadedSection {
    uint8_t* data; // null when the section's data is not in the image
    uint32_t size;
    uint32_t type;
    uint32_t link, info;
};

struct LoadedFile {
    LoadedFile* next;
    LoadedFile* previous;
    char* strings;
    uint32_t stringsSize;
    uint32_t resolved;
    uint32_t symbolCount;
    uint8_t* symbols; // 16-byte entries inside the image
    LoadedSection* sections;
    uint32_t sectionCount;
    uint8_t* header;
    int32_t buckets[256];
    int32_t* chain;
    uint8_t* defined;
    DynamicLoader* loader;
    SymbolResolver resolver;
};

// A loader lies in the pointer cage: the render methods it prepares keep its address in a word.
class DynamicLoader {
  public:
    // A cleared loader in the cage (null when the cage is full), and its end (after Unload).
    static DynamicLoader* Create();
    static void Destroy(DynamicLoader* loader);

    // Opens the image and resolves it. False when it is refused.
    bool Load(void* image, uint32_t size, SymbolResolver resolver);
    // The same for an image in two buffers: offsets below `size` lie in the first, higher ones
    // in the second (offset - size, at most secondSize bytes). With `defer`, resolving waits
    // for Resolve.
    bool LoadSplit(void* image, uint32_t size, void* second, uint32_t secondSize, bool defer,
                   SymbolResolver resolver);
    // Resolves and relocates the opened file and constructs its objects (once). False when a
    // symbol stays unresolved or a relocation cannot be applied.
    bool Resolve();

    bool GetAddr(const char* kind, const char* name, void** address) const;
    SymbolInfo GetSymbol(uint32_t index) const;
    bool FindNextOfKind(const char* kind, uint32_t* index, SymbolInfo* info) const;
    bool FindNextAddressOfKind(const char* kind, uint32_t* index, void** address) const;
    bool AddPatchAddress(void* address);
    // Forgets the file record (its objects and destructors stay).
    static void FreeFile(DynamicLoader* loader);
    // FreeFile, then every destructor and the patch list.
    void Unload();

    bool IsResolved() const { return resolved_ != 0; }
    // The bytes from an address to the end of the data section of the loaded file that holds
    // it (0 when no data section does): the room a word of the file may point into.
    uint32_t RoomAt(const void* address) const;
    // Whether an address is that of an object of the kind defined by a loaded file.
    static bool IsLoadedObject(const void* address, const char* kind);
    // The address of the symbol of that name defined by a loaded file (the first that defines
    // it), or null: what a file loaded now would link to.
    static void* FindDefined(const char* name);
    LoadedFile* File() const { return file_; }
    uint32_t PatchCount() const { return patchCount_; }
    void* const* Patches() const { return patches_; }
    uint32_t SymbolCount() const;

  private:
    struct DestructorEntry {
        void (*destructor)(void*);
        void* object;
    };
    struct RuntimeObject {
        void (*destructor)(void*, uint32_t);
        void* object;
        uint32_t count;
        RuntimeObject* next;
    };
    bool open(SymbolResolver resolver);
    void clear();
    bool constructObjects();

    LoadedFile* file_ = nullptr;
    uint32_t destructorCount_ = 0;
    DestructorEntry* destructors_ = nullptr;
    RuntimeObject* runtime_ = nullptr;
    uint8_t* image_ = nullptr;
    uint32_t size_ = 0;
    uint8_t* second_ = nullptr;
    uint32_t secondSize_ = 0;
    SymbolResolver resolver_ = nullptr;
    uint32_t patchCount_ = 0, patchCapacity_ = 0;
    void** patches_ = nullptr;
    uint32_t resolved_ = 0;
};

// A defined symbol of that name (any kind) in the file, or null.
void* dlsym(const LoadedFile* file, const char* name);
// The standard ELF hash.
uint32_t ElfHash(const char* text);
// The newest loaded file (the global list runs newest first).
LoadedFile* LoadedFiles();

} // namespace QVGL
