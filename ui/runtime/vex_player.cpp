#include "ui/runtime/vex_player.h"

#include "ui/values/vex_host.h"

#include <new>

namespace {
VexPlayer* g_vexPlayer = nullptr;
}

VexCIH::VexCIH(uint32_t kind, int depth, int number)
    : VexCollectableValue(kind, CIH_ONLY), number_(number), depth_(depth) {
    if (kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE) {
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        if (hash_) new (hash_) VexHash(8);
    }
}

VexCIH::~VexCIH() {
    // Untagged references and the storage of the member table and child list.
    if (hash_) {
        hash_->~VexHash();
        VexHost_freeSized(hash_, sizeof(VexHash));
        hash_ = nullptr;
    }
    if (children_) {
        delete children_;
        children_ = nullptr;
    }
}

int VexCIH::GetMemberCount() {
    return 1 + (hash_ ? hash_->SlotCount() : 0) + ChildCount();
}

VexValue* VexCIH::GetMemberAt(int index) {
    if (index == 0) return VexTagged_isCollectable(parent_) ? VexTagged_value(parent_) : nullptr;
    --index;
    const int slots = hash_ ? hash_->SlotCount() : 0;
    if (index < slots) return hash_->CollectableAt(index);
    index -= slots;
    return index < ChildCount() ? ChildAt(index) : nullptr;
}

void VexCIH::ReleaseMembers() {
    if (hash_) hash_->ReleaseMembers();
    if (children_) {
        while (children_->GetNumValues() > 0)
            children_->PopValue()->Release();
    }
    if (parent_ > 1) {
        VexValue* parent = VexTagged_value(parent_);
        parent_ = 0;
        parent->Release();
    }
}

void VexLevelCIH::Release() {
    const int count = getRefCount();
    if (extraRefs_ != 0) {
        --extraRefs_;
        return;
    }
    if (count == 0) return;
    setRefCount(count - 1);
    if (count - 1 == 0) Destroy();
}

VexCIH* VexDisplayList::Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                              int number) {
    if (!parent || !parent->hash_ || kind < VEX_KIND_CIH_FIRST || kind > VEX_KIND_CIH_EMPTY_LEVEL)
        return nullptr;
    if (!parent->children_) {
        parent->children_ = new VexValueVector(4);
        if (!parent->children_) return nullptr;
        parent->children_->SetGrowable(true);
    }
    auto* instance = new VexCIH(kind, depth, number);
    if (!instance) return nullptr;
    if (!parent->children_->PushValue(instance)) {
        instance->DeleteThis();
        return nullptr;
    }
    instance->AddRef();
    VexTagged_store(instance->parent_, parent);
    if (!name.IsEmpty()) {
        instance->name_ = name;
        parent->hash_->Set(name, instance);
    }
    return instance;
}

VexPlayer* VexPlayer::Create() {
    if (g_vexPlayer) return g_vexPlayer;
    void* block = VexHost_allocate(sizeof(VexPlayer));
    if (!block) return nullptr;
    g_vexPlayer = new (block) VexPlayer();
    VexGCRoots::Add(g_vexPlayer, &VexPlayer::GCRootCount, &VexPlayer::GCRootAt);
    return g_vexPlayer;
}

VexPlayer* VexPlayer::Get() {
    return g_vexPlayer;
}

void VexPlayer::Destroy() {
    if (!g_vexPlayer) return;
    g_vexPlayer->UnloadLevels();
    VexGCRoots::Remove(g_vexPlayer);
    g_vexPlayer->~VexPlayer();
    VexHost_freeSized(g_vexPlayer, sizeof(VexPlayer));
    g_vexPlayer = nullptr;
}

VexCIH* VexPlayer::Level(int number) const {
    for (int i = 0; i < levelCount_; ++i)
        if (levels_[i].number == number) return levels_[i].instance;
    return nullptr;
}

bool VexPlayer::InsertLevel(int number, VexCIH* instance) {
    if (number < 0 || !instance) return false;
    for (int i = 0; i < levelCount_; ++i) {
        if (levels_[i].number != number) continue;
        VexCIH* old = levels_[i].instance;
        instance->AddRef();
        levels_[i].instance = instance;
        old->Release();
        return true;
    }
    if (levelCount_ >= kMaxLevels) return false;
    instance->AddRef();
    levels_[levelCount_++] = {number, instance};
    return true;
}

VexCIH* VexPlayer::LevelOrEmpty(int number) {
    if (VexCIH* level = Level(number)) return level;
    if (number < 0 || levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_EMPTY_LEVEL, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

VexCIH* VexPlayer::CreateMovieLevel(int number) {
    if (number < 0) return nullptr;
    if (!Level(number) && levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_MOVIE, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

void VexPlayer::UnloadLevels() {
    while (levelCount_ > 0) {
        VexCIH* level = levels_[--levelCount_].instance;
        level->Release();
    }
}

int VexPlayer::GCRootCount(void* context) {
    return static_cast<VexPlayer*>(context)->levelCount_;
}

VexValue* VexPlayer::GCRootAt(void* context, int index) {
    auto* player = static_cast<VexPlayer*>(context);
    return index >= 0 && index < player->levelCount_ ? player->levels_[index].instance : nullptr;
}

VexCIH* VexValue::c_cih(bool anyState) {
    return isCIH(anyState) ? static_cast<VexCIH*>(this) : nullptr;
}
