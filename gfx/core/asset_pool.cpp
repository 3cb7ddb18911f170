/*
 * Keeps named assets in a tree of pools and connects the references inside data objects to them.
 * LoadAsset adds an asset to a pool and, if its data carries references, queues the pool on the
 * manager's pending list; Resolve walks that list, searches from the pool towards the root and
 * binds what it finds. A binding has two sides: the reference stores the asset and its address,
 * and the asset keeps a node pointing back. Unbinding undoes both, falls back to the manager's
 * global for the type and queues the referring pool again.
 */
#include "gfx/core/asset_pool.h"

#include "gfx/core/core_result.h"

#include <cstring>
#include <new>

namespace QvglCore {

namespace {

// One set serves all managers of the process. The block sizes must fit the types placed in them: a
// pending node is three 32-bit pointers, 12 bytes, and a reference node two, 8 bytes.
struct SharedPools {
    FixedPool poolNodes;
    FixedPool assets;
    FixedPool pendingNodes;
    FixedPool refNodes;
    SharedPools() {
        poolNodes.Configure(200, 48, 4);
        assets.Configure(1000, 76, 4);
        pendingNodes.Configure(100, 12, 4);
        refNodes.Configure(1000, 8, 4);
    }
};

// Built on first use, so the capacity setters at the end can still adjust it before the first
// block is taken.
SharedPools& shared() {
    static SharedPools pools;
    return pools;
}

// The type counts here, unlike in FindAsset, so an asset with the right names but another type
// does not satisfy a reference.
bool matches(const Asset* a, const AssetRef* r) {
    return a->type == r->mType && a->name == r->mName && a->assetName == r->mAssetName;
}

AssetManager* managerOf(const Asset* a) {
    AssetPool* pool = a->pool.get();
    return pool ? pool->manager.get() : nullptr;
}

// Appends the pool to the manager's list unless inPendingList says it is there already. The pool
// is null for a reference bound by hand through AssetRef::Set, and then there is nothing to queue.
void joinPending(AssetPool* pool) {
    if (!pool || pool->inPendingList) return;
    AssetManager* m = pool->manager.get();
    auto* node = static_cast<AssetPendingNode*>(shared().pendingNodes.Alloc());
    if (!node) return; // the pool is then resolved again when it next changes
    node->pool.set(pool);
    node->next = Ptr32<AssetPendingNode>();
    node->previous = m->pendingTail;
    if (m->pendingTail)
        m->pendingTail->next.set(node);
    else
        m->pendingHead.set(node);
    m->pendingTail.set(node);
    ++m->pendingCount;
    pool->inPendingList = 1;
}

// Searches from the head because the pool does not record its node. The node is freed here, so a
// caller walking the list must read the next link beforehand, as Resolve does.
void leavePending(AssetPool* pool) {
    if (!pool || !pool->inPendingList) return;
    AssetManager* m = pool->manager.get();
    AssetPendingNode* node = m->pendingHead.get();
    while (node && node->pool.get() != pool)
        node = node->next.get();
    pool->inPendingList = 0;
    if (!node) return;
    AssetPendingNode* previous = node->previous.get();
    AssetPendingNode* next = node->next.get();
    if (previous)
        previous->next.set(next);
    else
        m->pendingHead.set(next);
    if (next)
        next->previous.set(previous);
    else
        m->pendingTail.set(previous);
    --m->pendingCount;
    shared().pendingNodes.Free(node);
}

uint32_t globalWord(AssetManager* m, String type) {
    return m ? Ptr32<char>::toWord(static_cast<char*>(m->Global(type))) : 0;
}

// Does nothing to a reference that is not bound, mData included. Otherwise it removes the asset's
// node for this reference and queues the pool named in the node, so that the next Resolve looks
// for a replacement.
void unbind(AssetRef* ref) {
    Asset* a = ref->BoundAsset();
    if (!a) return;
    for (int32_t i = 0; i < a->references.count; ++i) {
        AssetRefNode* node = a->references[i].get();
        if (node->reference.get() != ref) continue;
        AssetPool* pool = node->pool.get();
        a->references.RemoveAt(i);
        shared().refNodes.Free(node);
        joinPending(pool);
        break;
    }
    // With the address bits zero, BoundAsset returns null.
    ref->mVariable = 2;
    ref->mData = globalWord(managerOf(a), ref->mType);
}

// Returns false when the reference node cannot be taken (the reference stays unbound).
bool bind(AssetRef* ref, Asset* asset, AssetPool* referringPool) {
    // Already bound to this asset: refreshing the address is enough, and the existing node stays
    // the single one for this reference.
    Asset* current = ref->BoundAsset();
    if (current == asset) {
        ref->mData = Ptr32<char>::toWord(static_cast<char*>(asset->Data()));
        return true;
    }
    // The old binding goes first, so a failure further down leaves the reference unbound on its
    // fallback address and not half bound.
    if (current) unbind(ref);
    bool listed = false;
    for (const Ptr32<AssetRefNode>& n : asset->references)
        listed = listed || n->reference.get() == ref;
    if (!listed) {
        auto* node = static_cast<AssetRefNode*>(shared().refNodes.Alloc());
        if (!node) return false;
        node->reference.set(ref);
        node->pool.set(referringPool);
        // Without a node in the asset's list, a later move or removal of the asset could not reach
        // the reference, so a failed push returns the node and binds nothing.
        if (!asset->references.PushBack(Ptr32<AssetRefNode>(node))) {
            shared().refNodes.Free(node);
            return false;
        }
    }
    ref->mData = Ptr32<char>::toWord(static_cast<char*>(asset->Data()));
    // Assets are aligned to 4 bytes, which leaves the two low bits free for flags: bit 1 is set by
    // binding, bit 0 when the asset has two or more elements. An asset at word 0x1000 with count 3
    // gives 0x1003, which BoundAsset masks back to 0x1000.
    ref->mVariable = Ptr32<Asset>::toWord(asset) | 2u | (asset->count >= 2 ? 1u : 0u);
    return true;
}

void unbindOwnReferences(Asset* a) {
    if (a->kind != kAssetDataObject || !a->Data()) return;
    AssetData* d = static_cast<AssetData*>(a->Data());
    for (uint32_t i = 0; i < d->count; ++i)
        unbind(&d->refs()[i]);
}

// Expects the asset to be out of its pool's list, with a->pool still valid because the manager is
// reached through it. Referrers fall back to the global of their type and their pools are queued,
// the aliases are removed along with the asset, and the block is given back last.
void destroyAsset(Asset* a) {
    AssetManager* m = managerOf(a);
    while (a->references.count) {
        AssetRefNode* node = a->references[a->references.count - 1].get();
        a->references.RemoveAt(a->references.count - 1);
        AssetRef* ref = node->reference.get();
        ref->mVariable = 2;
        ref->mData = globalWord(m, ref->mType);
        joinPending(node->pool.get());
        shared().refNodes.Free(node);
    }
    a->references.Clear();
    while (a->aliases.count) {
        Asset* alias = a->aliases[a->aliases.count - 1].get();
        a->aliases.RemoveAt(a->aliases.count - 1);
        // Clearing the link first keeps the nested destroyAsset of the alias from searching this
        // asset's list, where its entry is already gone.
        alias->aliased = Ptr32<Asset>();
        alias->pool->RemoveAsset(alias);
    }
    a->aliases.Clear();
    if (a->kind == kAssetAlias && a->aliased) {
        Asset* target = a->aliased.get();
        const int32_t i = target->aliases.IndexOf(Ptr32<Asset>(a));
        if (i >= 0) target->aliases.RemoveAt(i);
    }
    a->dataWatch.SetTarget(nullptr);
    a->type.Release();
    a->name.Release();
    a->assetName.Release();
    a->~Asset();
    shared().assets.Free(a);
}

// An asset does not outlive its data: unloading the watched block takes the normal removal path,
// which also deals with its referrers and aliases.
void onDataUnloaded(void* owner, void*, uint32_t) {
    Asset::Remove(static_cast<Asset*>(owner));
}

// Bindings survive a move. The nodes and mVariable stay as they are, and only the address copied
// into the bound references is rewritten.
void onDataMoved(void* owner, void* newAddress) {
    Asset* a = static_cast<Asset*>(owner);
    ++a->changeCount;
    a->dataWatch.SetTarget(newAddress);
    for (const Ptr32<AssetRefNode>& n : a->references)
        n->reference->mData = Ptr32<char>::toWord(static_cast<char*>(newAddress));
}

// The first asset matching (type, name, asset name) in the pool or above; an alias stands for
// its target, placeholders are passed over.
Asset* findSource(AssetPool* pool, String type, String name, AssetName assetName) {
    for (AssetPool* p = pool; p; p = p->parent.get())
        for (const Ptr32<Asset>& w : p->assets) {
            Asset* a = w.get();
            if (a->kind == kAssetPlaceholder || a->type != type || a->name != name ||
                !(a->assetName == assetName))
                continue;
            if (a->kind == kAssetAlias) a = a->aliased.get();
            // An alias without a target does not end the search; it goes on through this pool and
            // the ones above.
            if (a) return a;
        }
    return nullptr;
}

void destroyPoolTree(AssetPool* pool) {
    AssetManager* m = pool->manager.get();
    while (pool->children.count) {
        AssetPool* child = pool->children[pool->children.count - 1].get();
        // The child leaves the list before the recursive call, because that call frees it.
        pool->children.RemoveAt(pool->children.count - 1);
        destroyPoolTree(child);
    }
    // Releases the references of the whole pool before an asset is destroyed, so the removals
    // below find no bindings between its own data objects.
    for (const Ptr32<Asset>& a : pool->assets)
        unbindOwnReferences(a.get());
    // The count is read again each round because removing an asset also removes its aliases, which
    // may stand in this same list.
    while (pool->assets.count)
        pool->RemoveAsset(pool->assets[pool->assets.count - 1].get());
    // Must follow the unbinding, which can queue the pool again; a node left in the list would
    // point at a freed pool.
    leavePending(pool);
    pool->children.Clear();
    pool->assets.Clear();
    pool->name.Release();
    pool->~AssetPool();
    shared().poolNodes.Free(pool);
    --m->poolCount;
}

int makePool(const char* name, AssetPool* parent, AssetManager* m, AssetPool** out) {
    *out = nullptr;
    void* block = shared().poolNodes.Alloc();
    if (!block) return kOutOfMemory;
    AssetPool* pool = new (block) AssetPool{};
    // If the name or the parent's list entry cannot be stored, the block goes back and *out stays
    // null, so neither the tree nor poolCount shows the attempt.
    if (pool->name.Intern(name) != kOk ||
        (parent && !parent->children.PushBack(Ptr32<AssetPool>(pool)))) {
        pool->name.Release();
        shared().poolNodes.Free(pool);
        return kOutOfMemory;
    }
    pool->parent.set(parent);
    pool->manager.set(m);
    ++m->poolCount;
    *out = pool;
    return kOk;
}

} // namespace

// ---- References and data objects ---------------------------------------------------------------

Asset* AssetRef::BoundAsset() const {
    const uint32_t word = mVariable & ~3u;
    return word ? Ptr32<Asset>::fromWord(word) : nullptr;
}

int AssetRef::Set(Asset* asset, int* result) {
    if (asset) {
        // No referring pool is given, so when the asset goes away the reference falls back to its
        // global without queueing a pool.
        bind(this, asset, nullptr);
    } else if (BoundAsset()) {
        // A bound reference falls back to the global of its type; clearing it once more, now
        // unbound, sets the address to 0.
        unbind(this);
    } else {
        mData = 0;
    }
    if (result) *result = kOk;
    return kOk;
}

int AssetRef::SetData(void* address) {
    const uint32_t word = Ptr32<char>::toWord(static_cast<char*>(address));
    if (word == mData) return kOk;
    // Comes before the new address is stored, because unbind overwrites mData with the global's
    // address.
    unbind(this);
    mData = word;
    return kOk;
}

uint32_t AssetData::GetSize(const AssetData* asset) {
    return asset ? asset->count : 0;
}

uint32_t AssetData::GetReferenceCount(const void* data) {
    return GetSize(static_cast<const AssetData*>(data));
}

uint32_t AssetData::ReleaseRefs(AssetData* asset) {
    // The count is read again after every entry: releasing a reference may shrink the table.
    uint32_t count = GetSize(asset);
    for (uint32_t i = 0; i < count; ++i, count = GetSize(asset))
        asset->refs()[i].Set(nullptr);
    return count;
}

void ExternalVariableConstruct(void* reference) {
    // A reference in a freshly linked object is bound to nothing, whatever its file bytes say.
    AssetRef* ref = static_cast<AssetRef*>(reference);
    ref->mData = 0;
    ref->mVariable = 0;
}

// The asset's node holds the address of this reference, so it has to go before the memory does;
// otherwise moving or removing the asset later would write into freed memory.
void ExternalVariableDestruct(void* reference) {
    unbind(static_cast<AssetRef*>(reference));
}

// ---- Assets
// --------------------------------------------------------------------------------------

int Asset::Remove(Asset* asset) {
    if (!asset) return kNullAsset;
    return asset->pool->RemoveAsset(asset);
}

// Looks in this pool alone and ignores the type. LoadAsset relies on it to keep a pair of names
// unique in a pool, be it an asset, an alias or a placeholder.
int AssetPool::FindAsset(String assetNameText, AssetName assetName, Asset** out) {
    for (const Ptr32<Asset>& a : assets)
        if (a->name == assetNameText && a->assetName == assetName) {
            if (out) *out = a.get();
            return kOk;
        }
    if (out) *out = nullptr;
    return kAssetNotFound;
}

int AssetPool::LoadAsset(String type, String assetNameText, AssetName assetName, void* data,
                         uint16_t elementSize, uint16_t count, int32_t kind, Asset* aliasedAsset,
                         Asset** out) {
    if (out) *out = nullptr;
    // References keep the data address as a 32-bit word, so the data has to lie inside the cage.
    if (data && !CAGE_contains(data)) return kObjectDamaged;
    if (FindAsset(assetNameText, assetName, nullptr) == kOk) return kAssetExists;
    if (kind == kAssetPlaceholder && declaredCount == 255) return kTooManyPlaceholders;
    // Room in both lists is made before the asset is allocated, because the PushBack calls further
    // down are not checked.
    if (!assets.Grow(1)) return kOutOfMemory;
    if (kind == kAssetAlias && aliasedAsset && !aliasedAsset->aliases.Grow(1)) return kOutOfMemory;
    void* block = shared().assets.Alloc();
    if (!block) return kOutOfMemory;
    Asset* a = new (block) Asset{};
    a->type.Assign(type);
    a->name.Assign(assetNameText);
    a->assetName.Assign(assetName);
    a->word = 3;
    a->elementSize = elementSize;
    a->count = count;
    a->kind = kind;
    a->pool.set(this);
    a->dataWatch.Init(data, a, onDataUnloaded, onDataMoved);
    if (kind == kAssetAlias && aliasedAsset) {
        a->aliased.set(aliasedAsset);
        aliasedAsset->aliases.PushBack(Ptr32<Asset>(a));
    }
    AssetManager* m = manager.get();
    if (kind == kAssetDataObject && data) {
        // pendingReferences counts the references in the pool's data objects, bound or not, and
        // RemoveAsset subtracts the same number. An object without references does not queue the
        // pool.
        const int32_t n = int32_t(AssetData::GetReferenceCount(data));
        if (n > 0) {
            m->pendingReferences += n;
            pendingReferences += n;
            joinPending(this);
        }
    }
    assets.PushBack(Ptr32<Asset>(a));
    if (kind == kAssetPlaceholder) {
        // Placeholders stay at the front: the asset that stood in the new one's place moves to
        // the end.
        const int32_t at = declaredCount++;
        // With placeholders p0 and p1 in [p0, p1, x, y], a new one is appended and then changes
        // places with x: [p0, p1, new, y, x]. Resolve relies on the first declaredCount entries
        // being the placeholders.
        Ptr32<Asset> moved = assets[at];
        assets[at] = assets[assets.count - 1];
        assets[assets.count - 1] = moved;
    }
    ++m->assetCount;
    if (out) *out = a;
    return kOk;
}

// Reserves a name without data. A matching reference that reaches this pool in Resolve stops here
// and stays unresolved instead of binding to an asset further up. The name is checked before
// LoadAsset does it, so that the result is kPlaceholderExists and not kAssetExists.
int AssetPool::DeclareAsset(String type, String assetNameText, AssetName assetName, Asset** out) {
    if (out) *out = nullptr;
    if (type.Empty()) return kNullTypeName;
    if (assetNameText.Empty()) return kBadName;
    if (FindAsset(assetNameText, assetName, nullptr) == kOk) return kPlaceholderExists;
    return LoadAsset(type, assetNameText, assetName, nullptr, 0, 0, kAssetPlaceholder, nullptr,
                     out);
}

int AssetPool::CreateAlias(Asset* source, String aliasName, AssetName assetName, Asset** out) {
    if (out) *out = nullptr;
    if (!source) return kNullAsset;
    if (aliasName.Empty()) return kBadName;
    if (managerOf(source) != manager.get()) return kForeignAliasSource;
    if (FindAsset(aliasName, assetName, nullptr) == kOk) return kAliasExists;
    // Follows the chain to its end, so the new alias hangs on the real asset: if b is an alias of
    // a, an alias of b is stored as an alias of a and survives the removal of b.
    while (source->kind == kAssetAlias && source->aliased)
        source = source->aliased.get();
    return LoadAsset(source->type, aliasName, assetName, source->Data(), source->elementSize,
                     source->count, kAssetAlias, source, out);
}

int AssetPool::CreateAliasByName(String aliasName, AssetName assetName, String type,
                                 String sourceName, AssetName sourceAssetName, Asset** out) {
    if (out) *out = nullptr;
    if (aliasName.Empty()) return kBadName;
    if (type.Empty()) return kNullTypeName;
    if (FindAsset(aliasName, assetName, nullptr) == kOk) return kAliasExists;
    // The search climbs from this pool to the root, so the source may live in a pool above, and an
    // alias met on the way is already replaced by its target.
    Asset* source = findSource(this, type, sourceName, sourceAssetName);
    if (!source) return kAssetNotFound;
    return CreateAlias(source, aliasName, assetName, out);
}

int AssetPool::CreateElementAlias(String aliasName, AssetName assetName, String type,
                                  String sourceName, AssetName sourceAssetName, uint32_t index,
                                  Asset** out) {
    if (out) *out = nullptr;
    if (aliasName.Empty()) return kBadName;
    if (type.Empty()) return kNullTypeName;
    if (FindAsset(aliasName, assetName, nullptr) == kOk) return kAliasExists;
    Asset* source = findSource(this, type, sourceName, sourceAssetName);
    if (!source) return kAssetNotFound;
    // The index counts elements: index 3 with 16-byte elements starts 48 bytes into the data. The
    // product is taken in 64 bits so that it cannot wrap.
    if (index >= source->count) return kIndexOutOfRange;
    char* data = static_cast<char*>(source->Data());
    return LoadAsset(source->type, aliasName, assetName,
                     data ? data + uint64_t(index) * source->elementSize : nullptr,
                     source->elementSize, 1, kAssetAlias, source, out);
}

int AssetPool::RemoveAsset(Asset* asset) {
    if (!asset) return kNullAsset;
    const int32_t i = assets.IndexOf(Ptr32<Asset>(asset));
    if (i < 0) return kAssetNotFound;
    // Taken off the list first, so lookups made during the teardown no longer find it.
    assets.RemoveAt(i);
    AssetManager* m = manager.get();
    if (asset->kind == kAssetDataObject && asset->Data()) {
        const int32_t n = int32_t(AssetData::GetReferenceCount(asset->Data()));
        unbindOwnReferences(asset);
        m->pendingReferences -= n;
        // Unbinding the asset's references may just have queued this pool. If the asset held all
        // of the pool's references, nothing is left to resolve and the pool leaves the list;
        // otherwise the next Resolve goes over it.
        if (pendingReferences == n) leavePending(this);
        pendingReferences -= n;
    }
    // The block of placeholders at the front shrinks together with the entry removed above.
    if (asset->kind == kAssetPlaceholder) --declaredCount;
    --m->assetCount;
    destroyAsset(asset);
    return kOk;
}

// ---- Pools --------------------------------------------------------------------------------------

int AssetPool::CreateChildPool(const char* childName, AssetPool* parent, AssetPool** out) {
    if (out) *out = nullptr;
    // The slash separates the parts of a path, so a name containing one could not be reached by
    // path.
    if (!childName || std::strchr(childName, '/')) return kBadName;
    if (std::strlen(childName) >= 257) return kPoolNameTooLong;
    if (!parent) return kNullParent;
    if (parent->FindChild(childName, nullptr) == kOk) return kPoolExists;
    AssetPool* pool;
    const int r = makePool(childName, parent, parent->manager.get(), &pool);
    if (out) *out = pool;
    return r;
}

int AssetPool::FindChild(const char* childName, AssetPool** out) {
    // An empty result matches no child, which the test inside the loop makes sure of.
    const String wanted = String::Find(childName);
    for (const Ptr32<AssetPool>& c : children)
        if (!wanted.Empty() && c->name == wanted) {
            if (out) *out = c.get();
            return kOk;
        }
    if (out) *out = nullptr;
    return kPoolNotFound;
}

int AssetPool::GetChild(int32_t index, AssetPool** out) {
    if (index < 0 || index >= children.count) {
        if (out) *out = nullptr;
        return kIndexOutOfRange;
    }
    if (out) *out = children[index].get();
    return kOk;
}

int AssetPool::GetParent(AssetPool** out) {
    if (out) *out = parent.get();
    return parent ? kOk : kRootHasNoParent;
}

int AssetPool::FindPoolByRelativePath(AssetPool* pool, const char* path, AssetPool** out) {
    if (out) *out = nullptr;
    if (!path || !*path || !pool) return kBadPath;
    AssetPool* p = pool;
    char part[258];
    // Empty parts are skipped, so "a//b/" leads to the same pool as "a/b". A part that overflows
    // the buffer cannot name a pool, since CreateChildPool accepts at most 256 characters.
    for (const char* s = path; *s;) {
        const char* slash = std::strchr(s, '/');
        const size_t n = slash ? size_t(slash - s) : std::strlen(s);
        if (n >= sizeof part) return kPoolNotFound;
        if (n) {
            std::memcpy(part, s, n);
            part[n] = 0;
            if (p->FindChild(part, &p) != kOk) return kPoolNotFound;
        }
        s += n;
        if (*s == '/') ++s;
    }
    if (out) *out = p;
    return kOk;
}

// The root is refused because it goes with its manager. The pool is unhooked from its parent here,
// since destroyPoolTree frees it without touching the parent's list.
int AssetPool::DestroyPool(AssetPool* pool) {
    if (!pool) return kNullPool;
    AssetPool* parent = pool->parent.get();
    if (!parent) return kRootNotChild;
    const int32_t i = parent->children.IndexOf(Ptr32<AssetPool>(pool));
    if (i >= 0) parent->children.RemoveAt(i);
    destroyPoolTree(pool);
    return kOk;
}

int AssetPool::DestroyChildPool(const char* childName) {
    AssetPool* child;
    if (FindChild(childName, &child) != kOk) return kPoolNotFound;
    return DestroyPool(child);
}

// ---- Manager ------------------------------------------------------------------------------------

int AssetManager::Create(AssetManager** out) {
    *out = nullptr;
    void* block = QvglCore::Alloc(sizeof(AssetManager), "QvglCore::AssetManager", 0);
    if (!block) return kOutOfMemory;
    AssetManager* m = new (block) AssetManager{};
    AssetPool* root;
    if (makePool("/", nullptr, m, &root) != kOk) {
        QvglCore::Free(m, sizeof(AssetManager));
        return kOutOfMemory;
    }
    m->root.set(root);
    *out = m;
    return kOk;
}

int AssetManager::Destroy(AssetManager* m) {
    if (!m) return kOk;
    // The tree goes before the manager's own lists, because removing assets still reads the
    // globals, queues pools and updates the counters.
    if (m->root) destroyPoolTree(m->root.get());
    while (m->pendingHead)
        leavePending(m->pendingHead->pool.get());
    m->unresolved.Clear();
    for (AssetGlobal& g : m->globals)
        g.name.Release();
    m->globals.Clear();
    m->~AssetManager();
    QvglCore::Free(m, sizeof(AssetManager));
    return kOk;
}

// "/" alone is the root, and "/a/b" is looked up from the root as "a/b".
int AssetManager::FindPoolByPath(const char* path, AssetPool** out) {
    if (out) *out = nullptr;
    if (!path || path[0] != '/') return kBadPath;
    if (!path[1]) {
        if (out) *out = root.get();
        return kOk;
    }
    return AssetPool::FindPoolByRelativePath(root.get(), path + 1, out);
}

// Globals are keyed by type name and give unbound references their fallback address. A new value
// does not reach references that have already fallen back; they pick it up when a later Resolve
// fails to bind them.
int AssetManager::SetGlobal(String globalName, void* value) {
    if (value && !CAGE_contains(value)) return kObjectDamaged;
    const uint32_t word = Ptr32<char>::toWord(static_cast<char*>(value));
    for (AssetGlobal& g : globals)
        if (g.name == globalName) {
            g.value = word;
            return kOk;
        }
    AssetGlobal g{String(), word};
    g.name.Assign(globalName);
    // On success the name lives on in the list's copy and is released in Destroy, so it is
    // released here only on failure.
    if (!globals.PushBack(g)) {
        g.name.Release();
        return kOutOfMemory;
    }
    return kOk;
}

void* AssetManager::Global(String globalName) const {
    for (const AssetGlobal& g : globals)
        if (g.name == globalName) return Ptr32<char>::fromWord(g.value);
    return nullptr;
}

// Tries the references of each queued pool, bound ones included, and returns those left without an
// asset. The list belongs to the manager and the next call clears it. A pool with a miss stays
// queued, so assets loaded later can still satisfy it.
const VectorAlloc<Ptr32<AssetRef>>& AssetManager::Resolve() {
    unresolved.Clear();
    lastBound = lastPoolsPending = lastPoolsCompleted = 0;
    for (AssetPendingNode* node = pendingHead.get(); node;) {
        // leavePending frees the node when the pool is done, so the link is read first.
        AssetPendingNode* next = node->next.get();
        AssetPool* pool = node->pool.get();
        pool->remaining = pool->pendingReferences;
        // Holds the last eight assets found, the oldest being overwritten. It starts empty for
        // each pool because another pool may find a nearer asset under the same names.
        Asset* cache[8] = {};
        int cacheNext = 0;
        int32_t missed = 0;
        for (int32_t ai = 0; ai < pool->assets.count; ++ai) {
            Asset* referring = pool->assets[ai].get();
            if (referring->kind != kAssetDataObject || !referring->Data()) continue;
            AssetData* data = static_cast<AssetData*>(referring->Data());
            int32_t bound = 0;
            for (uint32_t ri = 0; ri < data->count; ++ri) {
                AssetRef* ref = &data->refs()[ri];
                Asset* found = nullptr;
                for (Asset* c : cache)
                    if (c && matches(c, ref)) {
                        found = c;
                        break;
                    }
                for (AssetPool* p = pool; !found && p; p = p->parent.get()) {
                    bool blocked = false;
                    for (int32_t k = 0; k < p->declaredCount && !blocked; ++k)
                        blocked = matches(p->assets[k].get(), ref);
                    // A matching placeholder ends the climb: neither this pool's assets nor the
                    // pools above are searched.
                    if (blocked) break;
                    for (int32_t k = p->declaredCount; k < p->assets.count; ++k) {
                        Asset* a = p->assets[k].get();
                        if (a != referring && matches(a, ref)) {
                            found = a;
                            cache[cacheNext] = a;
                            cacheNext = (cacheNext + 1) % 8;
                            break;
                        }
                    }
                }
                // The node goes to the alias's target, so it is the target's move or removal that
                // updates the reference.
                Asset* target = found && found->kind == kAssetAlias ? found->aliased.get() : found;
                // A bind that fails for lack of a node counts as a miss, so the pool is tried
                // again next time.
                if (target && bind(ref, target, pool)) {
                    ++bound;
                    continue;
                }
                unbind(ref);
                // unbind skips a reference that was not bound, so the fallback address is written
                // here for both cases.
                ref->mData = globalWord(this, ref->mType);
                unresolved.PushBack(Ptr32<AssetRef>(ref));
                ++missed;
            }
            lastBound += bound;
            pool->remaining -= bound;
        }
        if (missed == 0) {
            leavePending(pool);
            ++lastPoolsCompleted;
        }
        node = next;
    }
    for (AssetPendingNode* n = pendingHead.get(); n; n = n->next.get())
        ++lastPoolsPending;
    return unresolved;
}

// ---- Shared pools and type names ----------------------------------------------------------------

int SetPoolNodeCapacity(int32_t count) {
    if (count <= 0) return kZeroCapacity;
    FixedPool& p = shared().poolNodes;
    // The layout cannot change once blocks have been handed out, so the capacity has to be set
    // before the first pool is made. The block size must stay the one given in SharedPools.
    if (p.firstPage) return kPoolNodePoolInUse;
    p.Configure(count, 48, 4);
    return kOk;
}

int SetAssetCapacity(int32_t count) {
    if (count <= 0) return kZeroCapacity;
    FixedPool& p = shared().assets;
    // The same rule for assets: set the capacity before the first asset is loaded in any manager.
    if (p.firstPage) return kAssetPoolInUse;
    p.Configure(count, 76, 4);
    return kOk;
}

namespace TypeName {
// A getter makes its String on the first call and returns the same one afterwards, so no name
// depends on the order of static initialisation.
#define PITCHSIDE_TYPE_NAME(getter, text)                                                          \
    String getter() {                                                                              \
        static const String name = PermanentString(text);                                          \
        return name;                                                                               \
    }
PITCHSIDE_TYPE_NAME(Default, "Missing typename function")
PITCHSIDE_TYPE_NAME(Bool, "bool")
PITCHSIDE_TYPE_NAME(Float, "float")
PITCHSIDE_TYPE_NAME(Double, "double")
PITCHSIDE_TYPE_NAME(Char, "char")
PITCHSIDE_TYPE_NAME(Int, "int")
PITCHSIDE_TYPE_NAME(Long, "long")
PITCHSIDE_TYPE_NAME(UnsignedChar, "unsigned char")
PITCHSIDE_TYPE_NAME(UnsignedShort, "unsigned short")
PITCHSIDE_TYPE_NAME(UnsignedInt, "unsigned int")
PITCHSIDE_TYPE_NAME(UnsignedLong, "unsigned long")
PITCHSIDE_TYPE_NAME(DataObject, "DataObject")
PITCHSIDE_TYPE_NAME(EboFile, "EboFile")
PITCHSIDE_TYPE_NAME(ResultCodeHandlingMethod, "ResultCodeHandlingMethod")
PITCHSIDE_TYPE_NAME(ShapeArgb, "TufaShape::ARGB")
PITCHSIDE_TYPE_NAME(ShapeFile, "TufaShape::ShapeFile")
PITCHSIDE_TYPE_NAME(Shape, "TufaShape::Shape")
PITCHSIDE_TYPE_NAME(Font, "TufaFont::Font")
PITCHSIDE_TYPE_NAME(Matrix44, "QV::Math::Matrix44")
PITCHSIDE_TYPE_NAME(Vector2, "QV::Math::Vector2")
PITCHSIDE_TYPE_NAME(Vector3, "QV::Math::Vector3")
PITCHSIDE_TYPE_NAME(Vector4, "QV::Math::Vector4")
#undef PITCHSIDE_TYPE_NAME
} // namespace TypeName

} // namespace QvglCore
