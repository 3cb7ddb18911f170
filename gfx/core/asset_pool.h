// Named asset pools, assets and the references that bind to them.
//
// An AssetManager keeps a tree of pools ("/", "/AnimNode", "/AnimNode/x", ...). A pool holds
// assets: data objects that carry references (kind 0), variables published by code (1), aliases
// of other assets (2) and declared placeholders (3). Resolve binds every reference of the pools
// marked pending to the nearest asset of the same type, name and asset name, searching the
// reference's pool and then its ancestors; a placeholder on the way stops the search. An asset
// whose data lies in a registered object goes away when that object is unregistered, and the
// references bound to it are unbound.
//
// Every record here, and every data address an asset or reference holds, lies in the pointer
// cage (gfx/core/cage.h): data published as an asset must be cage memory.
#pragma once
#include "gfx/core/core_memory.h"
#include "gfx/core/core_string.h"
#include "gfx/core/object_registry.h"

#include <cstdint>

namespace QvglCore {

struct Asset;
struct AssetPool;
struct AssetManager;

// A reference to an asset by type, name and asset name (the type "ExternalVariable", 20 bytes,
// inside linked objects and in code alike).
struct AssetRef {
    String mType;
    String mName;
    AssetName mAssetName;
    uint32_t mData;     // word of the bound asset's data; 0 when unbound
    uint32_t mVariable; // 0 never bound; the asset's word | 2 (| 1 when its count is 2 or more)
                        // while bound; 2 after unbinding

    // Binds to the asset (re-reads its data when bound to it already); null unbinds and leaves
    // the data null. Writes 1 to *result when given; returns 1.
    int Set(Asset* asset, int* result = nullptr);
    // When the address differs from the data held: unbinds, then holds the address (which must
    // lie in the cage, or be null). 1.
    int SetData(void* address);
    void* Data() const { return Ptr32<char>::fromWord(mData); }
    Asset* BoundAsset() const;
};
static_assert(sizeof(AssetRef) == 20, "references are 20 bytes");

// The start of a data object that carries references: 24 bytes whose third word is the number
// of references, which follow inline, 20 bytes each.
struct AssetData {
    uint32_t type;
    uint32_t refCount;
    uint32_t count;
    uint32_t reserved[3];

    AssetRef* refs() { return reinterpret_cast<AssetRef*>(this + 1); }
    static uint32_t GetSize(const AssetData* asset);
    static uint32_t GetReferenceCount(const void* data);
    // Unbinds every reference, reading the count again after each; returns the last count read.
    static uint32_t ReleaseRefs(AssetData* asset);
};
static_assert(sizeof(AssetData) == 24, "data objects start with 24 bytes");

enum AssetKind : int32_t {
    kAssetDataObject = 0,
    kAssetVariable = 1,
    kAssetAlias = 2,
    kAssetPlaceholder = 3,
};

// A reference bound to an asset, with the pool of the asset that holds it (null for code).
struct AssetRefNode {
    Ptr32<AssetRef> reference;
    Ptr32<AssetPool> pool;
};

struct Asset {
    String type;
    String name;
    AssetName assetName;
    int32_t word;
    AddressWatch dataWatch; // target = the data address
    uint16_t elementSize;
    uint16_t count;
    int32_t kind;
    Ptr32<Asset> aliased;
    Ptr32<AssetPool> pool;
    int32_t changeCount;
    VectorAlloc<Ptr32<AssetRefNode>> references;
    VectorAlloc<Ptr32<Asset>> aliases;

    void* Data() const { return dataWatch.Target(); }
    // Removes the asset from its pool; -290 for null.
    static int Remove(Asset* asset);
};
static_assert(sizeof(Asset) == 76, "assets are 76 bytes");

struct AssetPool {
    String name;
    Ptr32<AssetPool> parent;
    Ptr32<AssetManager> manager;
    VectorAlloc<Ptr32<AssetPool>> children;
    VectorAlloc<Ptr32<Asset>> assets; // declared placeholders first
    int32_t pendingReferences;
    uint8_t inPendingList;
    uint8_t declaredCount;
    uint16_t unused;
    int32_t remaining;

    static int FindPoolByRelativePath(AssetPool* pool, const char* path, AssetPool** out);
    // 1; -294 null name or one holding "/"; -289 257 characters or more; -296 null parent;
    // -303 a child of that name exists; -98.
    static int CreateChildPool(const char* name, AssetPool* parent, AssetPool** out);
    int FindChild(const char* name, AssetPool** out);
    int GetChild(int32_t index, AssetPool** out);
    int GetParent(AssetPool** out);
    // Removes the pool from its parent and destroys it with everything below; -295 null, -297
    // the root.
    static int DestroyPool(AssetPool* pool);
    int DestroyChildPool(const char* name);

    // 1; -300 same name and asset name in the pool; -286 a 256th placeholder; -246 data outside
    // the cage; -98.
    int LoadAsset(String type, String name, AssetName assetName, void* data, uint16_t elementSize,
                  uint16_t count, int32_t kind, Asset* aliasedAsset, Asset** out);
    // A placeholder without data: -293 null type; -294 null name; -298 the name exists.
    int DeclareAsset(String type, String name, AssetName assetName, Asset** out);
    // An alias with the source's type, size and count: -290 null source; -294 null name; -288
    // a source of another manager; -299 the name exists.
    int CreateAlias(Asset* source, String name, AssetName assetName, Asset** out);
    // The source found in this pool or above (an alias stands for its target; placeholders are
    // passed over): -294, -293, -299 as above; -301 no source.
    int CreateAliasByName(String name, AssetName assetName, String type, String sourceName,
                          AssetName sourceAssetName, Asset** out);
    // An alias of element `index` of the source: -304 for an index beyond its count.
    int CreateElementAlias(String name, AssetName assetName, String type, String sourceName,
                           AssetName sourceAssetName, uint32_t index, Asset** out);
    int FindAsset(String name, AssetName assetName, Asset** out);
    int RemoveAsset(Asset* asset);
};
static_assert(sizeof(AssetPool) == 48, "pool nodes are 48 bytes");

struct AssetGlobal {
    String name;
    uint32_t value; // word
};

struct AssetPendingNode {
    Ptr32<AssetPool> pool;
    Ptr32<AssetPendingNode> previous;
    Ptr32<AssetPendingNode> next;
};

struct AssetManager {
    Ptr32<AssetPool> root;
    VectorAlloc<Ptr32<AssetRef>> unresolved;
    VectorAlloc<AssetGlobal> globals;
    int32_t poolCount;
    int32_t assetCount;
    int32_t pendingReferences;
    int32_t lastBound;
    int32_t lastPoolsPending;
    int32_t lastPoolsCompleted;
    Ptr32<AssetPendingNode> pendingHead;
    Ptr32<AssetPendingNode> pendingTail;
    int32_t pendingCount;

    // 1 and a manager with a root pool "/"; -98.
    static int Create(AssetManager** out);
    static int Destroy(AssetManager* manager);
    // "/" is the root; "/a/b" walks child a, then its child b. -292 null, empty or no leading
    // "/"; -302 (and null) when a component is missing.
    int FindPoolByPath(const char* path, AssetPool** out);
    // Adds or replaces the value a reference that finds no asset takes (by its type); the value
    // must lie in the cage. 1; -98.
    int SetGlobal(String name, void* value);
    void* Global(String name) const;
    // Binds the references of every pending pool; the references left unresolved.
    const VectorAlloc<Ptr32<AssetRef>>& Resolve();
};

// Reconfigure the shared pools of pool nodes (items of 48 bytes) and assets (76 bytes) to
// `count` items per page: -283 for 0; -285 / -284 while the pool is in use; 1.
int SetPoolNodeCapacity(int32_t count);
int SetAssetCapacity(int32_t count);

// The callbacks of the "ExternalVariable" type: construct does nothing, destruct unbinds.
void ExternalVariableConstruct(void* reference);
void ExternalVariableDestruct(void* reference);

// Pooled names under which code publishes assets; each returns the same string every time.
namespace TypeName {
String Default(); // "Missing typename function"
String Bool();
String Float();
String Double();
String Char();
String Int();
String Long();
String UnsignedChar();
String UnsignedShort();
String UnsignedInt();
String UnsignedLong();
String DataObject();
String EboFile();
String ResultCodeHandlingMethod();
String ShapeArgb();
String ShapeFile();
String Shape();
String Font();
String Matrix44();
String Vector2();
String Vector3();
String Vector4();
} // namespace TypeName

} // namespace QvglCore
