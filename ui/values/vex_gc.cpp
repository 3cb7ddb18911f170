/*
 * Implements a mark and sweep collector whose list links lie in memory just before each record, so
 * linking needs no allocation of its own. The class operators new and delete go through Allocate
 * and Free, which keep the list in step with the records' memory. A collection clears the marks,
 * marks from rooted values and from the providers' items, then walks the list and deletes what
 * stayed unmarked. The list head, the provider table and the request flag are plain globals
 * without locking, so they must not be used from several threads at once.
 */
#include "ui/values/vex_gc.h"

#include "ui/values/vex_host.h"

namespace {
VexValue* g_vexGcNewest = nullptr;
bool g_vexGcRequested = false;

struct VexGcProvider {
    void* context;
    VexGCRoots::CountFunction count;
    VexGCRoots::ItemFunction item;
};
VexGcProvider g_vexGcProviders[VexGCRoots::kMaxProviders];
int g_vexGcProviderCount = 0;

// Steps back by one Links from the record's address. The record must come from Allocate, as other
// memory has no links in front of it.
VexGCList::Links* VexGcLinksOf(const void* record) {
    return reinterpret_cast<VexGCList::Links*>(const_cast<void*>(record)) - 1;
}

// Marks a value and everything it reaches, with an explicit stack so that deep object graphs
// cannot exhaust the machine stack.
void VexGcMark(VexValue* root) {
    if (!root || root->getGCMark()) return;
    VexValueVector stack(64);
    stack.SetGrowable(true);
    // A value is marked when it is pushed, not when it is popped, so cycles end: if a and b hold
    // each other, a pushes b, and b then skips a as already marked.
    root->setGCMark(true);
    stack.PushValue(root);
    while (stack.GetNumValues() > 0) {
        VexValue* value = stack.PopValue();
        const int n = value->GetMemberCount();
        for (int i = 0; i < n; ++i) {
            VexValue* member = value->GetMemberAt(i);
            if (!member || member->getGCMark()) continue;
            member->setGCMark(true);
            if (!stack.PushValue(member)) {
                // No room to go on iteratively: finish this branch by recursion.
                VexGcMark(member);
            }
        }
    }
}
} // namespace

void* VexCollectableValue::operator new(size_t size) noexcept {
    return VexGCList::Allocate(size);
}

void VexCollectableValue::operator delete(void* block, size_t size) {
    VexGCList::Free(block, size);
}

// Only the record's address is stored here, because its constructor has not yet run when Allocate
// calls this.
void VexGCList::Link(void* record) {
    Links* links = VexGcLinksOf(record);
    auto* value = static_cast<VexValue*>(record);
    links->newer = nullptr;
    links->older = g_vexGcNewest;
    if (g_vexGcNewest) VexGcLinksOf(g_vexGcNewest)->newer = value;
    g_vexGcNewest = value;
}

void VexGCList::Unlink(void* record) {
    Links* links = VexGcLinksOf(record);
    // A null newer link normally means the head of the list. The comparison keeps a record that is
    // already off the list from changing the head.
    if (links->newer)
        VexGcLinksOf(links->newer)->older = links->older;
    else if (g_vexGcNewest == record)
        g_vexGcNewest = links->older;
    if (links->older) VexGcLinksOf(links->older)->newer = links->newer;
    links->newer = links->older = nullptr;
}

void* VexGCList::Allocate(size_t size) {
    void* block = VexHost_allocate(sizeof(Links) + size);
    if (!block) return nullptr;
    void* record = static_cast<Links*>(block) + 1;
    Link(record);
    return record;
}

void VexGCList::Free(void* record, size_t size) {
    if (!record) return;
    Unlink(record);
    // The size must be the one given to Allocate, since the host gets back the whole block, links
    // included.
    VexHost_freeSized(VexGcLinksOf(record), sizeof(Links) + size);
}

VexValue* VexGCList::Newest() {
    return g_vexGcNewest;
}

VexValue* VexGCList::Older(VexValue* value) {
    return VexGcLinksOf(value)->older;
}

int VexGCList::Count() {
    int n = 0;
    for (VexValue* v = g_vexGcNewest; v; v = Older(v))
        ++n;
    return n;
}

void VexGCRoots::Clear() {
    g_vexGcProviderCount = 0;
}

bool VexGCRoots::Add(void* context, CountFunction count, ItemFunction item) {
    if (g_vexGcProviderCount >= kMaxProviders || !count || !item) return false;
    g_vexGcProviders[g_vexGcProviderCount++] = {context, count, item};
    return true;
}

void VexGCRoots::Remove(void* context) {
    int kept = 0;
    // Compacts the table in place and keeps the order of the remaining entries.
    for (int i = 0; i < g_vexGcProviderCount; ++i)
        if (g_vexGcProviders[i].context != context) g_vexGcProviders[kept++] = g_vexGcProviders[i];
    g_vexGcProviderCount = kept;
}

int VexGCRoots::Count() {
    return g_vexGcProviderCount;
}

int VexCollectGarbage(bool shuttingDown) {
    VexValueVector* releaseList = VexReleaseAtEndList();
    if (releaseList) releaseList->ReleaseAll();
    // A mark left by an earlier collection would keep an unreachable value alive, so all marks are
    // cleared first.
    for (VexValue* v = g_vexGcNewest; v; v = VexGCList::Older(v))
        v->setGCMark(false);
    if (!shuttingDown) {
        for (VexValue* v = g_vexGcNewest; v; v = VexGCList::Older(v))
            if (v->getGCRoot() != 0 && !v->getGCMark()) VexGcMark(v);
        for (int p = 0; p < g_vexGcProviderCount; ++p) {
            const VexGcProvider& provider = g_vexGcProviders[p];
            const int n = provider.count(provider.context);
            for (int i = 0; i < n; ++i) {
                VexValue* item = provider.item(provider.context, i);
                if (item && !item->getGCMark()) VexGcMark(item);
            }
        }
    }
    int deleted = 0;
    for (VexValue* v = g_vexGcNewest; v;) {
        // The older neighbour is read before the deletion, because DeleteThis can free the block
        // that holds the link.
        VexValue* older = VexGCList::Older(v);
        if (!v->getGCMark()) {
            v->DeleteThis();
            ++deleted;
        }
        v = older;
    }
    if (deleted != 0)
        VexHost_trace("Vex-GC---------------------- Sweeping of %d objects\n", deleted);
    if (releaseList) releaseList->ReleaseAll();
    VexBoolean::EmptyFreeList();
    VexInteger::EmptyFreeList();
    VexFloat::EmptyFreeList();
    VexString::EmptyFreeList();
    return deleted;
}

// Only sets a flag. VexCollectGarbage neither reads nor clears it, so the code that acts on the
// request must clear it too.
void VEX_requestGarbageCollection() {
    g_vexGcRequested = true;
}

bool VEX_isGarbageCollectionRequested() {
    return g_vexGcRequested;
}

void VEX_clearGarbageCollectionRequest() {
    g_vexGcRequested = false;
}
